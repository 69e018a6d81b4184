#pragma once
// The laurel wreath of a plain group: a left branch and its mirror image drawn beside the text
// the group contains, sized from the height of that text. The spec is a value with its own
// JSON; the branch paths are built once per (text ink rectangle, spec) pair and shared through
// a process-wide memo.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

class EditorLayer;
class GroupLayer;

enum class LaurelStyle { classic, slim, olive };
std::string_view laurelStyleName(LaurelStyle style);
// The style of that name; anything else gives classic.
LaurelStyle laurelStyleFromName(std::string_view name);

struct LaurelSpec {
  LaurelStyle style = LaurelStyle::classic;
  int leafPairs = 7;         // 3..12
  double curve = 0.55;       // 0..1, how far the branch bows outward
  double gap = 0.25;         // 0..2, text to branch, in text heights
  double heightScale = 1.25; // 0.6..2.5, branch height in text heights
  double tilt = 0.0;         // -45..45 degrees
  toolkit::Color color{0xFF3A3A3A};

  struct Changes {
    std::optional<LaurelStyle> style{};
    std::optional<int> leafPairs{};
    std::optional<double> curve{};
    std::optional<double> gap{};
    std::optional<double> heightScale{};
    std::optional<double> tilt{};
    std::optional<toolkit::Color> color{};
  };
  // The changes applied, then leaf pairs, curve, gap, height scale and tilt held to their
  // ranges, given or carried over, so a copy always lies within them.
  LaurelSpec copyWith(const Changes& changes) const;

  // "style", "leafPairs", "curve", "gap", "heightScale", "tilt" (only when not 0), "color".
  nlohmann::ordered_json toJson() const;
  // None only for a non-object. Every bad or missing value reads as its default, and the
  // result is held to the ranges. Throws JsonFormatError for a "style" that is present and
  // not a string.
  static std::optional<LaurelSpec> fromJson(const nlohmann::ordered_json& value);

  bool operator==(const LaurelSpec&) const = default;
};

// The two branches placed around a text ink rectangle, filled non-zero.
struct LaurelPaths {
  toolkit::Path left;
  toolkit::Path right;
  Rect bounds;  // both paths' bounds
};

// The branches around `ink`: the left one ends at gap x ink height left of the ink, its middle
// on the ink's vertical centre, its height heightScale x ink height; the right one is its
// mirror image about the ink's vertical centre line. Equal pairs share one result; the memo is
// emptied when it holds more than 64 pairs at a miss. Paths handed out stay valid.
std::shared_ptr<const LaurelPaths> laurelBranchPaths(const Rect& ink, const LaurelSpec& spec);

// The text of a layer that shows text, as the laurel reads it; null for every other layer. The
// text layer kind installs its reader; while none is installed no layer counts as text.
using LaurelTextContentReader = std::function<const std::string*(const EditorLayer& layer)>;
void setLaurelTextContentReader(LaurelTextContentReader reader);

// The box of the visible text with non-blank content inside the group, in the group's own
// coordinates (its own transform left out), through nested groups and frames down to the
// deepest nesting a document file can hold; none when no such text exists.
std::optional<Rect> laurelTextInk(const EditorLayer& group);

// The group's wreath: none without a laurel or without text ink.
std::shared_ptr<const LaurelPaths> laurelPathsOf(const GroupLayer& group);

// Empties the laurel memo, so a test starts from a known state.
void resetLaurelMemoForTesting();

}  // namespace kestrune

template <>
struct std::hash<kestrune::LaurelSpec> {
  std::size_t operator()(const kestrune::LaurelSpec& spec) const noexcept;
};

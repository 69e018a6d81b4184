#pragma once
// Styled ranges of a text layer's content. A run sets some of eight style properties over a
// range of code units [s, e); every property it leaves unset comes from the layer (false is a
// set value). A layer keeps its runs as one sorted list without overlaps; the operations here
// bring any list into that shape, slice it and query it. They take values and return values:
// none changes its input.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/color/color.h"
#include "app/core/fill_style.h"
#include "app/core/shared_list.h"
#include "toolkit/canvas/paragraph.h"

namespace kestrune {

enum class TextRunProperty { fontFamily, fontSize, fontWeight, fontStyle, fill, letterSpacing, underline, lineThrough };

const char* textRunPropertyName(TextRunProperty property);
std::string toString(TextRunProperty property);  // "TextRunProperty.fill"

struct TextStyleRun {
  int s = 0;  // first code unit, inclusive
  int e = 0;  // end, exclusive
  std::optional<std::string> fontFamily{};  // an empty name is kept but styles nothing
  std::optional<double> fontSize{};
  std::optional<int> fontWeight{};  // 100..900
  std::optional<toolkit::FontStyle> fontStyle{};
  FillStylePtr fill{};  // null: unset
  std::optional<double> letterSpacing{};
  std::optional<bool> underline{};
  std::optional<bool> lineThrough{};

  // The single colour: a solid fill's, a gradient's first stop; none without a fill or stops.
  std::optional<Color> color() const;
  // True when the eight properties are pairwise equal (fills by value); ranges not compared.
  bool sameStyleAs(const TextStyleRun& other) const;
  // True when at least one property is set.
  bool hasStyle() const;
  // A copy of the same range with the given properties unset.
  TextStyleRun without(const std::set<TextRunProperty>& properties) const;
  // A copy with the range [s, e) and every property.
  TextStyleRun withRange(int start, int end) const;

  // "TextStyleRun(0..4, size: 24.0, weight: 700, fill: ffff0000)".
  std::string toString() const;

  // The stored form; keys in the order of the fields, each only when set, with "color"
  // beside a fill that gives a colour.
  nlohmann::ordered_json toJson() const;

  bool operator==(const TextStyleRun& other) const { return s == other.s && e == other.e && sameStyleAs(other); }
};

using TextRunList = SharedList<TextStyleRun>;

// Brings runs into the normalised shape for a content of `length` code units: ranges clamped
// into 0..length, empty ranges and runs without style dropped, later runs laid over earlier
// ones (wholesale: what the later run leaves unset over its range falls back to the layer),
// sorted, and touching runs of equal style merged.
TextRunList normalizeRuns(const std::vector<TextStyleRun>& runs, int length);
inline TextRunList normalizeRuns(const TextRunList& runs, int length) { return normalizeRuns(runs.items(), length); }

// The runs overlapping [start, end), clipped to it and shifted so that `start` becomes 0. A
// run that only touches the range is left out.
std::vector<TextStyleRun> runsInRange(const std::vector<TextStyleRun>& runs, int start, int end);

// The run whose range holds `index` in a sorted list, or none.
const TextStyleRun* runAt(const std::vector<TextStyleRun>& runs, int index);

// The runs with the given properties unset, runs left without style dropped and touching
// runs of equal style merged. An empty list or an empty set gives the very list back.
TextRunList clearRunProperties(const TextRunList& runs, const std::set<TextRunProperty>& properties);

// The non-empty families the runs set, in first-seen order.
std::vector<std::string> runFontFamilies(const std::vector<TextStyleRun>& runs);

// The runs of a stored list for a content of `length` code units: a value that is not a
// list gives none; elements that are not objects or lack a numeric "s" or "e" are skipped;
// an unknown weight reads as 400, a style index is held to 0..1, a fill that cannot be read
// falls back to the stored "color"; the result is normalised.
TextRunList textRunsFromJson(const nlohmann::ordered_json& value, int length);
// The stored list of the runs.
nlohmann::ordered_json textRunsToJson(const TextRunList& runs);

}  // namespace kestrune

template <>
struct std::hash<kestrune::TextStyleRun> {
  std::size_t operator()(const kestrune::TextStyleRun& run) const noexcept;
};

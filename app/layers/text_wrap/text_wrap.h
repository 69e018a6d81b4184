#pragma once
// The wrap spec of a layer that text flows around: how the obstacle's shape is taken, how far
// text keeps from it and on which side text may flow. Specs enter documents only through the
// layer records.
#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrune {

enum class TextWrapMode { boundingBox, contour, jumpObject };
// Where text may flow beside the obstacle: both sides, only left of it, only right of it, or
// on the wider side.
enum class TextWrapSide { both, left, right, largest };

const char* textWrapModeName(TextWrapMode mode);
std::string toString(TextWrapMode mode);  // "TextWrapMode.contour"
const char* textWrapSideName(TextWrapSide side);
std::string toString(TextWrapSide side);  // "TextWrapSide.largest"

struct WrapInsets {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  bool operator==(const WrapInsets&) const = default;
};

class TextWrap {
 public:
  TextWrap(TextWrapMode mode, double offset, std::optional<WrapInsets> edges = std::nullopt,
           TextWrapSide side = TextWrapSide::both)
      : mode(mode), offset(offset), edges(edges), side(side) {}

  TextWrapMode mode;
  double offset;                     // the distance kept on every side, in document units
  std::optional<WrapInsets> edges;  // per-edge distances that replace `offset`
  TextWrapSide side;

  // `edges` when present, else `offset` on all four sides.
  WrapInsets resolvedOffsets() const;

  // {"mode", "offset" (always), "edges" as [top, left, bottom, right] when present, "side"
  // unless both}.
  nlohmann::ordered_json toJson() const;
  // A spec from a stored value, or none when it is not an object or names no known mode. An
  // offset that is not a number reads as 12; edges are used only as a list of four numbers;
  // an unknown side reads as both.
  static std::optional<TextWrap> fromJson(const nlohmann::ordered_json& value);

  bool operator==(const TextWrap&) const = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::TextWrap> {
  std::size_t operator()(const kestrune::TextWrap& wrap) const noexcept;
};

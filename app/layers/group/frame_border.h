#pragma once
// The border of a frame group: a stroke along the outline of the frame's mask layer, solid or
// evenly dashed, short-dashed or dotted. On a closed outline the dashes are spread so the
// pattern closes without a stub.
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

enum class FrameBorderStyle { solid, dashed, shortDashed, dotted };
std::string_view frameBorderStyleName(FrameBorderStyle style);
// The style of that name; any other name gives solid.
FrameBorderStyle frameBorderStyleFromName(std::string_view name);

struct FrameBorder {
  FrameBorderStyle style = FrameBorderStyle::solid;
  double width = 1;  // in the frame's units; the reader keeps it within 1..50
  toolkit::Color color{0xFF000000};

  // {"style", "width", "color" (ARGB integer)}, always all three.
  nlohmann::ordered_json toJson() const;
  // None for a non-object, a "width" that is not a number above 0, or a "color" that is not an
  // integer. The width is clamped to 1..50; a missing or unknown style reads as solid. Throws
  // JsonFormatError for a "style" that is present and not a string.
  static std::optional<FrameBorder> fromJson(const nlohmann::ordered_json& value);

  // A new stroke paint of the border's width and colour, anti-aliased, with round joins; round
  // caps for dotted (each dot a disc of the width), butt caps for the others.
  toolkit::Paint paint() const;
  // The path to stroke along an outline: the outline itself for solid; even dashes of 4w with
  // gaps of 2w (dashed), of 2w with gaps of 1.2w (short-dashed), or dots every 2w (dotted).
  toolkit::Path strokePath(const toolkit::Path& outline) const;

  bool operator==(const FrameBorder&) const = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::FrameBorder> {
  std::size_t operator()(const kestrune::FrameBorder& border) const noexcept;
};

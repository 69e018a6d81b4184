#pragma once
// How the shape and vector icon layers paint an outline with their fill and stroke styles, and
// the copy rule of those styles.
#include <optional>

#include "app/core/fill_style.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/path.h"

namespace toolkit {
class Canvas;
}

namespace kestrune {

// `outline` filled with `fill` when it is set, then stroked with `stroke` when it is set and
// `strokeWidth` is a number greater than 0: a stroke of that width centred on the outline, with
// round joins and butt caps. Gradients of both passes are laid out on `box`.
void paintFillThenStroke(toolkit::Canvas& canvas, const toolkit::Path& outline, const FillStylePtr& fill,
                         const FillStylePtr& stroke, double strokeWidth, const toolkit::Rect& box);

// A style after a copy's arguments: none when `clear` is set, else the given one (a given null
// included), else the current one.
inline FillStylePtr changedFill(const FillStylePtr& current, const std::optional<FillStylePtr>& given, bool clear) {
  if (clear) return nullptr;
  return given ? *given : current;
}

}  // namespace kestrune

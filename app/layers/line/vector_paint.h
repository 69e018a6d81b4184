#pragma once
// What the vector layers (lines, paths, pen strokes) share in painting: fill styles in paints,
// the caps at the ends of a stroke, and the copy rule of their clearable fields.
#include <optional>

#include "app/core/fill_style.h"
#include "app/core/geometry.h"
#include "app/layers/line/arrow_cap.h"
#include "toolkit/canvas/paint.h"

namespace toolkit {
class Canvas;
}

namespace kestrune {

// A solid fill sets the paint's colour; a gradient becomes its shader laid out on `box`.
void applyFillToPaint(const FillStyle& fill, const toolkit::Rect& box, toolkit::Paint& paint);

// The colour of arrow caps under a stroke: a solid fill's colour, or the first stop of a
// gradient; none for a gradient without stops (its caps are not drawn).
std::optional<toolkit::Color> capColorOf(const FillStyle& fill);

// One end of a stroked line: its cap, the tip, the direction from the tip into the line, and
// the cap's length and width.
struct CapEnd {
  ArrowCap cap;
  Point tip;
  Point direction;
  double length;
  double width;
};

// The larger reach of the two ends' caps; a reach that is not finite counts as 0.
double largerCapReach(ArrowCap startCap, double startLength, double startWidth, ArrowCap endCap, double endLength,
                      double endWidth);

// Both caps in the stroke's cap colour, start first, never dashed.
void drawEndCaps(toolkit::Canvas& canvas, const FillStyle& stroke, double lineWidth, const CapEnd& start,
                 const CapEnd& end);

// A clearable field of a copy: emptied when `clear` is set, else the given value, else kept.
template <typename T>
void applyChange(std::optional<T>& field, const std::optional<T>& given, bool clear) {
  if (clear) {
    field.reset();
  } else if (given) {
    field = *given;
  }
}

}  // namespace kestrune

/*
 * Draws the outline at most twice, fill first and stroke on top, so the inner half of the stroke
 * lies over the edge of the fill.
 */
#include "app/layers/shape/outline_paint.h"

#include <cmath>

#include "app/layers/line/vector_paint.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {

void paintFillThenStroke(toolkit::Canvas& canvas, const toolkit::Path& outline, const FillStylePtr& fill,
                         const FillStylePtr& stroke, double strokeWidth, const toolkit::Rect& box) {
  if (fill) {
    toolkit::Paint paint;
    applyFillToPaint(*fill, box, paint);
    canvas.drawPath(outline, paint);
  }
  // A NaN width fails the comparison and an infinite one fails isfinite.
  if (stroke && strokeWidth > 0 && std::isfinite(strokeWidth)) {
    toolkit::Paint paint;
    paint.style = toolkit::PaintingStyle::stroke;
    paint.strokeWidth = strokeWidth;
    paint.strokeJoin = toolkit::StrokeJoin::round;
    applyFillToPaint(*stroke, box, paint);
    canvas.drawPath(outline, paint);
  }
}

}  // namespace kestrune

/*
 * Turns fill styles into paint settings and draws the arrow caps at the two ends of a stroke. A
 * stroke's body can carry a gradient shader, while its caps take one flat colour, which
 * drawEndCaps gets from capColorOf before it hands each end to drawArrowCap.
 */
#include "app/layers/line/vector_paint.h"

#include <algorithm>
#include <cmath>

#include "toolkit/canvas/canvas.h"

namespace kestrune {

// A fill that is neither solid nor gradient leaves the paint as the caller set it up.
void applyFillToPaint(const FillStyle& fill, const toolkit::Rect& box, toolkit::Paint& paint) {
  if (const auto* solid = dynamic_cast<const SolidFill*>(&fill)) {
    paint.color = toolkit::Color(solid->color.toArgb());
  } else if (const auto* gradient = dynamic_cast<const GradientFill*>(&fill)) {
    paint.shader = gradient->toCanvasGradient(box);
  }
}

std::optional<toolkit::Color> capColorOf(const FillStyle& fill) {
  if (const auto* solid = dynamic_cast<const SolidFill*>(&fill)) return toolkit::Color(solid->color.toArgb());
  if (const auto* gradient = dynamic_cast<const GradientFill*>(&fill)) {
    if (!gradient->stops.empty()) return toolkit::Color(gradient->stops.front().color.toArgb());
  }
  return std::nullopt;
}

double largerCapReach(ArrowCap startCap, double startLength, double startWidth, ArrowCap endCap, double endLength,
                      double endWidth) {
  // Filtered before the comparison, because std::max with NaN as its first argument returns NaN.
  const auto finiteOrZero = [](double v) { return std::isfinite(v) ? v : 0.0; };
  return std::max(finiteOrZero(arrowCapReach(startCap, startLength, startWidth)),
                  finiteOrZero(arrowCapReach(endCap, endLength, endWidth)));
}

void drawEndCaps(toolkit::Canvas& canvas, const FillStyle& stroke, double lineWidth, const CapEnd& start,
                 const CapEnd& end) {
  if (start.cap == ArrowCap::none && end.cap == ArrowCap::none) return;
  const std::optional<toolkit::Color> color = capColorOf(stroke);
  if (!color) return;
  for (const CapEnd* e : {&start, &end}) {
    // Tested per end, so a line with one cap draws just that one.
    if (e->cap != ArrowCap::none) drawArrowCap(canvas, e->cap, *color, e->tip, e->direction, e->length, lineWidth, e->width);
  }
}

}  // namespace kestrune

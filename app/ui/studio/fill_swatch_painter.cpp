/*
 * Chooses how to draw by the fill's runtime type, solid before gradient; a null fill, an empty box
 * or another fill type leaves the canvas untouched.
 */
#include "app/ui/studio/fill_swatch_painter.h"

namespace kestrune {

void FillSwatchPainter::paint(toolkit::Canvas& canvas, toolkit::Size size) const {
  const toolkit::Rect box = toolkit::Rect::fromLTWH(0, 0, size.width, size.height);
  if (box.isEmpty() || !fill_) return;
  if (const auto* solid = dynamic_cast<const SolidFill*>(fill_.get())) {
    canvas.drawRect(box, toolkit::Paint(toolkit::Color(solid->color.toArgb())));
    return;
  }
  if (const auto* gradient = dynamic_cast<const GradientFill*>(fill_.get())) {
    // Without stops a gradient has no colour to lay over the box.
    if (gradient->stops.empty()) return;
    toolkit::Paint paint;
    paint.shader = gradient->toCanvasGradient(box);
    canvas.drawRect(box, paint);
  }
}

}  // namespace kestrune

/*
 * Fills a rectangle with one draw call whose paint is chosen by the runtime type of the fill.
 */
#include "app/editor/canvas/document_background_painter.h"

#include "toolkit/canvas/paint.h"

namespace kestrune {

void paintDocumentBackground(toolkit::Canvas& canvas, const toolkit::Rect& rect, const FillStyle& fill) {
  toolkit::Paint paint;
  if (const auto* solid = dynamic_cast<const SolidFill*>(&fill)) {
    paint.color = toolkit::Color(solid->color.toArgb());
  } else if (const auto* gradient = dynamic_cast<const GradientFill*>(&fill)) {
    paint.color = toolkit::Color(0xFFFFFFFF);
    paint.shader = gradient->toCanvasGradient(rect);
  } else {
    // Any other kind of fill draws nothing, so the canvas keeps what it held.
    return;
  }
  canvas.drawRect(rect, paint);
}

}  // namespace kestrune

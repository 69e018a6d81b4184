/*
 * Draws a diamond and a capsule-shaped progress bar on a canvas, using only the painter's own
 * fields and the size passed in. Each shouldRepaint compares the fields its paint reads, so a new
 * field that affects the drawing must be compared there too.
 */
#include "app/ui/showcase/showcase_keyframe_painters.h"

#include <algorithm>

#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

void ShowcaseDiamondPainter::paint(toolkit::Canvas& canvas, toolkit::Size size) const {
  const double s = std::min(size.width, size.height);
  if (!(s > 0)) return;
  const double cx = size.width / 2;
  const double cy = size.height / 2;
  toolkit::Path diamond;
  // For a size of 12 by 20, s is 12 and the centre (6, 10), giving corners (6, 4), (12, 10), (6,
  // 16) and (0, 10).
  diamond.moveTo(cx, cy - s / 2);
  diamond.lineTo(cx + s / 2, cy);
  diamond.lineTo(cx, cy + s / 2);
  diamond.lineTo(cx - s / 2, cy);
  diamond.close();
  toolkit::Paint paint;
  paint.color = color;
  if (!filled) {
    paint.style = toolkit::PaintingStyle::stroke;
    paint.strokeWidth = 1.5;
  }
  canvas.drawPath(diamond, paint);
}

bool ShowcaseDiamondPainter::shouldRepaint(const ShowcaseDiamondPainter& old) const {
  return old.color.value != color.value || old.filled != filled;
}

void ShowcaseBarPainter::paint(toolkit::Canvas& canvas, toolkit::Size size) const {
  if (!(size.width > 0) || !(size.height > 0)) return;
  const double radius = size.height / 2;
  toolkit::Paint track;
  track.color = trackColor;
  canvas.drawRRect(toolkit::RRect::fromRectXY(toolkit::Rect::fromLTWH(0, 0, size.width, size.height), radius, radius),
                   track);
  const double filledWidth = size.width * fraction;
  // The negated test also stops a NaN fraction, since NaN > 0 is false; the track is already drawn
  // by then.
  if (!(filledWidth > 0) || fill.colors.empty()) return;
  toolkit::Paint bar;
  // The shader spans the whole bar, so a short fill shows the gradient's start.
  bar.shader = toolkit::Shader::linear({0, 0}, {size.width, 0}, fill.colors, fill.stops);
  // A fraction above 1 is capped here: 1.2 of a 100 wide bar gives 120, drawn as 100.
  canvas.drawRRect(toolkit::RRect::fromRectXY(toolkit::Rect::fromLTWH(0, 0, std::min(filledWidth, size.width), size.height),
                                             radius, radius),
                   bar);
}

bool ShowcaseBarPainter::shouldRepaint(const ShowcaseBarPainter& old) const {
  return old.fraction != fraction || old.trackColor.value != trackColor.value || !(old.fill == fill);
}

}  // namespace kestrune

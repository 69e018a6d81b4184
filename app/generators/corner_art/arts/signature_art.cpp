/*
 * Draws one stroke that runs from left to right through points at even horizontal steps and random
 * heights. The points are made first, then joined into a spline and stroked once in the first ramp
 * colour, all inside withAnchor. The seed alone decides the heights, one draw per point in order,
 * so an extra draw would change existing pictures.
 */
#include "app/generators/corner_art/arts/signature_art.h"

#include <algorithm>

#include "app/core/random/seeded_random.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {

const BoundParamsSchema<SignatureArt, CornerArt>& SignatureArt::typeSchema() {
  using A = SignatureArt;
  static const BoundParamsSchema<A, CornerArt> schema(
      ParamsSchema<A>("signature", A{},
                      {
                          fields::enumeration<A>("anchor", artAnchorChoices(), &A::anchor),
                          fields::integer<A>("complexity", &A::complexity),
                          fields::real<A>("thickness", &A::thickness),
                      }));
  return schema;
}

void SignatureArt::paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const {
  withAnchor(canvas, size, anchor, [&] { _draw(canvas, size, style, seed); });
}

toolkit::Path SignatureArt::catmullRom(const std::vector<toolkit::Offset>& points) {
  toolkit::Path path;
  // Needed because the next line reads the first point.
  if (points.empty()) return path;
  path.moveTo(points[0].dx, points[0].dy);
  appendCatmullRomSpline(path, points);
  return path;
}

void SignatureArt::_draw(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const {
  requireRamp(style);
  // Seed 0 draws the same picture as seed 11259375.
  SeededRandom random(seed == 0 ? 11259375 : seed);
  // At least 4 points also keeps the division by n - 1 below from reaching zero.
  const std::int64_t n = std::clamp<std::int64_t>(complexity, 4, 16);
  const double w = size.width, h = size.height;
  const double s = std::min(w, h);
  std::vector<toolkit::Offset> points;
  for (std::int64_t i = 0; i < n; ++i) {
    const double u = random.nextDouble();
    // Points span 0.08 to 0.92 of the width and 0.2 to 0.8 of the height; with 9 points, i = 4
    // lands at half the width. The spline may swing slightly past these heights between points.
    points.emplace_back((static_cast<double>(i) / static_cast<double>(n - 1) * 0.84 + 0.08) * w,
                        ((u - 0.5) * 0.6 + 0.5) * h);
  }
  toolkit::Paint paint(applyOpacity(firstRampColor(style), style.opacity));
  paint.style = toolkit::PaintingStyle::stroke;
  paint.strokeWidth = std::max(thickness * s, 0.8);
  paint.strokeCap = toolkit::StrokeCap::round;
  paint.strokeJoin = toolkit::StrokeJoin::round;
  canvas.drawPath(catmullRom(points), paint);
}

}  // namespace kestrune

/*
 * Strokes a set of cubic curves that share one shape and differ in vertical offset, colour and
 * opacity. One random draw shifts the whole set and a further draw per curve jitters its offset,
 * so the shift has to be drawn before the loop. The _draw method works in the space that
 * withAnchor prepares and checks the ramp before it draws.
 */
#include "app/generators/corner_art/arts/swoosh_art.h"

#include <algorithm>

#include "app/core/random/seeded_random.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

const BoundParamsSchema<SwooshArt, CornerArt>& SwooshArt::typeSchema() {
  using A = SwooshArt;
  static const BoundParamsSchema<A, CornerArt> schema(
      ParamsSchema<A>("swoosh", A{},
                      {
                          fields::enumeration<A>("anchor", artAnchorChoices(), &A::anchor),
                          fields::integer<A>("lineCount", &A::lineCount),
                          fields::real<A>("curvature", &A::curvature),
                          fields::real<A>("thickness", &A::thickness),
                          fields::real<A>("spread", &A::spread),
                      }));
  return schema;
}

void SwooshArt::paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const {
  withAnchor(canvas, size, anchor, [&] { _draw(canvas, size, style, seed); });
}

void SwooshArt::_draw(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const {
  requireRamp(style);
  SeededRandom random(seed == 0 ? 19088743 : seed);
  const double w = size.width, h = size.height;
  const double s = std::min(w, h);
  const std::int64_t n = std::clamp<std::int64_t>(lineCount, 1, 12);
  const double k = std::clamp(curvature, 0.0, 1.0);
  toolkit::Paint paint;
  paint.style = toolkit::PaintingStyle::stroke;
  paint.strokeWidth = std::max(thickness * s, 0.8);
  paint.strokeCap = toolkit::StrokeCap::round;
  const double shift = random.nextDouble();
  const double step = spread * s / static_cast<double>(n);
  for (std::int64_t i = 0; i < n; ++i) {
    const double d = random.nextDouble();
    // The offset is even spacing, plus a shared shift of up to half a step, plus a jitter of up to
    // a quarter step times the curvature. With the defaults at s = 64 the step is 2.88, the shift
    // at most 1.44 and the jitter at most 0.43.
    const double o = step * i + (shift - 0.5) * step + (d - 0.5) * step * 0.5 * k;
    toolkit::Path path;
    path.moveTo(0, 0.42 * h + o);
    // Curvature lifts only the two control points; both ends stay where the offset puts them.
    path.cubicTo(0.3 * w, (0.42 - 0.3 * k) * h + o, 0.62 * w, (0.18 - 0.1 * k) * h + o, 0.96 * w, 0.05 * h + o);
    // The factor stays above 0.375 for any count, so the last curve is still visible: with 4
    // curves it is 1 - 3 / 6.4 = 0.53.
    const double fade = 1 - static_cast<double>(i) / (1.6 * static_cast<double>(n));
    paint.color = applyOpacity(rampColorCycling(style, static_cast<std::size_t>(i)), fade * style.opacity);
    canvas.drawPath(path, paint);
  }
}

}  // namespace kestrune

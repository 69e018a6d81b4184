/*
 * Strokes concentric wavy rings from the innermost outwards, each fainter than the one before. The
 * ramp is checked before the canvas is used, then withAnchor runs the drawing step, which turns
 * shares of the shorter side into pixels and builds a path for each ring. Nothing is kept between
 * calls.
 */
#include "app/generators/corner_art/arts/ripples_art.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {

const BoundParamsSchema<RipplesArt, CornerArt>& RipplesArt::typeSchema() {
  using A = RipplesArt;
  static const BoundParamsSchema<A, CornerArt> schema(
      ParamsSchema<A>("ripplesArt", A{},
                      {
                          fields::enumeration<A>("anchor", artAnchorChoices(), &A::anchor),
                          fields::integer<A>("ringCount", &A::ringCount),
                          fields::real<A>("spacing", &A::spacing),
                          fields::real<A>("thickness", &A::thickness),
                          fields::real<A>("waviness", &A::waviness),
                          fields::integer<A>("waveCount", &A::waveCount),
                          fields::boolean<A>("fullCircle", &A::fullCircle),
                      }));
  return schema;
}

toolkit::Path RipplesArt::wavyCircle(toolkit::Offset centre, std::int64_t waves, double radius, double amplitude) {
  toolkit::Path path;
  const double n = static_cast<double>(waves);
  // Steps of 2 degrees. With a whole number of waves the sine is back at 0 after a full turn, so
  // the last point meets the first and closing adds no visible edge.
  for (int i = 0; i <= 180; ++i) {
    const double theta = i / 180.0 * 2 * std::numbers::pi;
    const double rho = radius + amplitude * std::sin(n * theta);
    const double x = centre.dx + rho * std::cos(theta), y = centre.dy + rho * std::sin(theta);
    if (i == 0) {
      path.moveTo(x, y);
    } else {
      path.lineTo(x, y);
    }
  }
  path.close();
  return path;
}

void RipplesArt::paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t) const {
  requireRamp(style);
  withAnchor(canvas, size, anchor, [&] { _draw(canvas, size, style); });
}

void RipplesArt::_draw(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style) const {
  const double s = std::min(size.width, size.height);
  const toolkit::Offset c = fullCircle ? toolkit::Offset(size.width / 2, size.height / 2) : toolkit::Offset();
  // std::max returns its first argument when that is NaN, so a NaN spacing survives to end the
  // loop below; with the arguments swapped it would become 2.
  const double b = std::max(spacing * s, 2.0);
  const double w = std::clamp(waviness, 0.0, 1.0);
  const toolkit::Color colour = applyOpacity(firstRampColor(style), style.opacity);
  const double k = fullCircle ? 0.55 : 1.1;
  toolkit::Paint paint;
  paint.style = toolkit::PaintingStyle::stroke;
  paint.strokeWidth = std::max(thickness * s, 0.6);
  // The fade reaches 0 by the ring at k x s, so the rings end there whatever the count says; a
  // fade that is not a number (a spacing that is not one) ends them too.
  for (std::int64_t i = 0; i < ringCount; ++i) {
    // Corner rings start two spacings out, centred ones at one: 11.52 and 5.76 for a shorter side
    // of 64 and a spacing of 0.09.
    const double r = static_cast<double>(fullCircle ? i + 1 : i + 2) * b;
    const double g = std::clamp(1 - r / (k * s), 0.0, 1.0);
    if (!(g > 0)) break;
    paint.color = applyOpacity(colour, g);
    // The rings swing in step, so neighbours stay b apart at every angle.
    canvas.drawPath(wavyCircle(c, waveCount, r, w * b * 0.5), paint);
  }
}

}  // namespace kestrune

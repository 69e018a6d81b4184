/*
 * Scatters filled circles whose position, size and opacity come from a seeded random stream, so a
 * seed and a set of parameters reproduce the same picture. The ramp is checked before withAnchor
 * touches the canvas, then _draw runs in the anchored space with its corner at the origin.
 */
#include "app/generators/corner_art/arts/speckles_art.h"

#include <algorithm>

#include "app/core/random/seeded_random.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {

const BoundParamsSchema<SpecklesArt, CornerArt>& SpecklesArt::typeSchema() {
  using A = SpecklesArt;
  static const BoundParamsSchema<A, CornerArt> schema(
      ParamsSchema<A>("speckles", A{},
                      {
                          fields::enumeration<A>("anchor", artAnchorChoices(), &A::anchor),
                          fields::integer<A>("count", &A::count),
                          fields::real<A>("minSize", &A::minSize),
                          fields::real<A>("maxSize", &A::maxSize),
                          fields::real<A>("scatter", &A::scatter),
                      }));
  return schema;
}

void SpecklesArt::paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const {
  requireRamp(style);
  withAnchor(canvas, size, anchor, [&] { _draw(canvas, size, style, seed); });
}

void SpecklesArt::_draw(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const {
  SeededRandom random(seed == 0 ? 5614165 : seed);
  const double s = std::min(size.width, size.height);
  const double q = std::clamp(scatter, 0.1, 1.0);
  const toolkit::Color colour = applyOpacity(firstRampColor(style), style.opacity);
  toolkit::Paint paint;
  const std::int64_t n = std::clamp<std::int64_t>(count, 1, 500);
  for (std::int64_t i = 0; i < n; ++i) {
    // Five draws per speckle in this fixed order; the tests replay them, and changing the order
    // changes the picture of every seed.
    const double d1 = random.nextDouble(), d2 = random.nextDouble(), d3 = random.nextDouble(),
                 d4 = random.nextDouble(), d5 = random.nextDouble();
    // Products of two draws crowd the speckles towards the corner.
    const double fx = d1 * d2 * q, fy = d3 * d4 * q;
    // The fade uses the products before the scatter is applied, so it spans the same range for any
    // scatter. Products of 0.3 and 0.1 give an opacity factor of 0.7.
    const double g = std::clamp(1 - std::max(d1 * d2, d3 * d4), 0.2, 1.0);
    // Works with the sizes in either order. At s = 64 the default low end is 0.256 and is raised
    // to 0.4.
    const double radius = std::max((d5 * (maxSize - minSize) + minSize) * s, 0.4);
    paint.color = applyOpacity(colour, g);
    canvas.drawCircle(toolkit::Offset(fx * size.width, fy * size.height), radius, paint);
  }
}

}  // namespace kestrune

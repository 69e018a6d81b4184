/*
 * Paints a grid of dots that fade with distance from one corner, and describes the art's fields to
 * the parameter schema. paint checks the ramp and hands the anchor to withAnchor, then _draw walks
 * the grid with the origin taken as the corner, so it never reads the anchor itself. Each grid
 * point gets an opacity from its distance and a shift along its ray before its circle is drawn.
 */
#include "app/generators/corner_art/arts/dot_field_art.h"

#include <algorithm>
#include <cmath>

#include "app/generators/decorative_math.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {

const BoundParamsSchema<DotFieldArt, CornerArt>& DotFieldArt::typeSchema() {
  using A = DotFieldArt;
  static const BoundParamsSchema<A, CornerArt> schema(
      ParamsSchema<A>("dotFieldArt", A{},
                      {
                          fields::enumeration<A>("anchor", artAnchorChoices(), &A::anchor),
                          fields::real<A>("spacing", &A::spacing),
                          fields::real<A>("dotSize", &A::dotSize),
                          fields::real<A>("reach", &A::reach),
                          fields::real<A>("waviness", &A::waviness),
                          fields::integer<A>("waveCount", &A::waveCount),
                      }));
  return schema;
}

void DotFieldArt::paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t) const {
  requireRamp(style);
  withAnchor(canvas, size, anchor, [&] { _draw(canvas, size, style); });
}

void DotFieldArt::_draw(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style) const {
  const double s = std::min(size.width, size.height);
  // std::max keeps its first argument when the comparison is false, so a NaN spacing comes through
  // here as NaN.
  const double b = std::max(spacing * s, 3.0);
  // A step that is not a number leaves no grid point.
  if (!(b >= 3.0)) return;
  const double radius = std::max(dotSize * s, 0.6);
  const double w = std::clamp(waviness, 0.0, 1.0);
  const double waves = static_cast<double>(waveCount);
  const toolkit::Color colour = applyOpacity(firstRampColor(style), style.opacity);
  const double fade = reach * s;
  toolkit::Paint paint;
  // Grid points are counted, not summed, so the last row and column do not drift. Points at the
  // fade distance or beyond (along either axis) have faded out, so the grid stops there too.
  const auto inside = [&](std::int64_t k, double extent) {
    const double v = static_cast<double>(k) * b;
    return v < 0.7 * extent && v < fade;
  };
  for (std::int64_t row = 1; inside(row, size.height); ++row) {
    const double y = static_cast<double>(row) * b;
    for (std::int64_t column = 1; inside(column, size.width); ++column) {
      const double x = static_cast<double>(column) * b;
      const double f = radialFalloff(std::sqrt(x * x + y * y), fade);
      // The loop limits work per axis, so points near the diagonal can still lie past the fade
      // distance: with step 16 and fade 57.6, (48, 32) is 57.7 away.
      if (f < 0.03) continue;
      const double theta = std::atan2(y, x);
      // At most one step either way. With 6 waves the sine is -1 at 45 degrees, so waviness 0.5
      // pulls that dot half a step towards the corner.
      const double delta = w * b * std::sin(waves * theta);
      paint.color = applyOpacity(colour, f);
      canvas.drawCircle(toolkit::Offset(x + delta * std::cos(theta), y + delta * std::sin(theta)), radius, paint);
    }
  }
}

}  // namespace kestrune

/*
 * Paints one blurred oval whose size and blur both scale with the shorter side of the area. The
 * paint method lets withAnchor set up the canvas for the chosen anchor and then runs _draw inside
 * it, which checks the ramp before its single draw call.
 */
#include "app/generators/corner_art/arts/soft_glow_art.h"

#include <algorithm>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {

const BoundParamsSchema<SoftGlowArt, CornerArt>& SoftGlowArt::typeSchema() {
  using A = SoftGlowArt;
  static const BoundParamsSchema<A, CornerArt> schema(
      ParamsSchema<A>("softGlow", A{},
                      {
                          fields::enumeration<A>("anchor", artAnchorChoices(), &A::anchor),
                          fields::real<A>("radius", &A::radius),
                          fields::real<A>("softness", &A::softness),
                      }));
  return schema;
}

void SoftGlowArt::paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t) const {
  withAnchor(canvas, size, anchor, [&] { _draw(canvas, size, style); });
}

void SoftGlowArt::_draw(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style) const {
  requireRamp(style);
  const double s = std::min(size.width, size.height);
  const toolkit::Offset centre =
      anchor == ArtAnchor::center ? toolkit::Offset(size.width / 2, size.height / 2) : toolkit::Offset();
  const double r = std::clamp(radius, 0.05, 1.0) * s;
  const double f = std::clamp(softness, 0.0, 1.0);
  toolkit::Paint paint(applyOpacity(firstRampColor(style), style.opacity));
  // The blur grows with the oval: on a 96 by 64 area the defaults give r = 26.88 and a blur of
  // 0.85 * 26.88 * 0.6 = 13.7. The floor of 0.5 keeps the edge smooth at softness 0.
  paint.maskFilter = toolkit::MaskFilter::blur(toolkit::BlurStyle::normal, std::max(f * r * 0.6, 0.5));
  canvas.drawOval(toolkit::Rect::fromLTWH(centre.dx - 0.8 * r, centre.dy - 0.65 * r, 1.6 * r, 1.3 * r), paint);
}

}  // namespace kestrune

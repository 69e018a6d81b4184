/*
 * Draws a grid of equal dots that fade with their distance from an origin. The lengths are first
 * turned from fractions into pixels, with lower limits that keep the grid finite and the dots
 * visible. The background is written before the dots, because they are composited over the bytes
 * already there. The seed is not read.
 */
#include "app/generators/pixel/dot_field_generator.h"

#include <algorithm>
#include <cmath>

#include "app/core/held_number.h"
#include "app/generators/color_math.h"
#include "app/generators/decorative_math.h"
#include "app/generators/pixel/pixel_bands.h"

namespace kestrune {

// Copies the whole set and overwrites only the fields that are set, so a change to 0 is applied
// and not mistaken for an absent one.
DotFieldParams DotFieldParams::copyWith(const Changes& c) const {
  DotFieldParams p = *this;
  if (c.colorA) p.colorA = *c.colorA;
  if (c.colorB) p.colorB = *c.colorB;
  if (c.spacing) p.spacing = *c.spacing;
  if (c.dotSize) p.dotSize = *c.dotSize;
  if (c.originX) p.originX = *c.originX;
  if (c.originY) p.originY = *c.originY;
  if (c.reach) p.reach = *c.reach;
  if (c.waviness) p.waviness = *c.waviness;
  if (c.waveCount) p.waveCount = *c.waveCount;
  return p;
}

const BoundParamsSchema<DotFieldParams, GeneratorParams>& DotFieldParams::typeSchema() {
  using P = DotFieldParams;
  static const BoundParamsSchema<P, GeneratorParams> schema(ParamsSchema<P>("dotField", P{},
                                                                            {
                                                                                fields::color<P>("colorA", &P::colorA),
                                                                                fields::color<P>("colorB", &P::colorB),
                                                                                fields::real<P>("spacing", &P::spacing),
                                                                                fields::real<P>("dotSize", &P::dotSize),
                                                                                fields::real<P>("originX", &P::originX),
                                                                                fields::real<P>("originY", &P::originY),
                                                                                fields::real<P>("reach", &P::reach),
                                                                                fields::real<P>("waviness", &P::waviness),
                                                                                fields::integer<P>("waveCount",
                                                                                                   &P::waveCount),
                                                                            }));
  return schema;
}

std::vector<std::uint8_t> DotFieldGenerator::generate(const GenContext& ctx) const {
  const auto& p = dynamic_cast<const DotFieldParams&>(*ctx.params);
  std::vector<std::uint8_t> out = allocatePixels(ctx);
  const int W = ctx.width, H = ctx.height;
  std::uint8_t* bytes = out.data();
  // The buffer holds premultiplied colour, so a half-transparent background has its channels
  // scaled down here.
  for (std::size_t o = 0; o < out.size(); o += 4) writePremultipliedArgb(bytes, o, p.colorB);

  const double S = std::max(W, H);
  // At 1000 x 500 the defaults give a pitch of 30, a dot radius of 4.8 and a reach of 800 pixels.
  // The floor of 2 pixels bounds the number of dots.
  const double P = std::max(heldOrHigh(p.spacing, 0.004, 0.5) * S, 2.0);
  const double r = std::max(heldOrHigh(p.dotSize, 0.02, 1.0) * 0.5 * P, 0.4);
  const double R = std::max(heldOrHigh(p.reach, 0.05, 2.0) * S, 1.0);
  // At most half a pitch, so a dot moves no further than that from its grid place.
  const double amp = heldOrHigh(p.waviness, 0, 1) * P * 0.5;
  // The origin is not clamped and may lie outside the picture.
  const double ox = p.originX * W, oy = p.originY * H;
  const double dotAlpha = argbA(p.colorA) / 255.0;
  const int red = argbR(p.colorA), green = argbG(p.colorA), blue = argbB(p.colorA);
  // For a width of 1000 and a pitch of 30 this is 34, and the inclusive loop visits 35 columns.
  // The last centre lies beyond the edge, from where a wave can push its dot back inside.
  const auto cols = static_cast<std::int64_t>(std::ceil(W / P)), rows = static_cast<std::int64_t>(std::ceil(H / P));

  for (std::int64_t i = 0; i <= rows; ++i) {
    for (std::int64_t j = 0; j <= cols; ++j) {
      double cx = (j + 0.5) * P, cy = (i + 0.5) * P;
      const double dx = cx - ox, dy = cy - oy;
      // Measured from the grid place before the wave moves the dot, so waviness does not change a
      // dot's opacity.
      const double f = radialFalloff(std::sqrt(dx * dx + dy * dy), R);
      // Beyond the reach, and for an origin that is not a number.
      if (!(f > 0.01)) continue;
      if (amp != 0) {
        const double phi = std::atan2(dy, dx);
        // With six waves, a dot at 45 degrees gets sin(270 degrees) = -1 and moves inwards by the
        // full amplitude. A dot on the origin has angle 0 and stays put.
        const double wave = std::sin(static_cast<double>(p.waveCount) * phi) * amp;
        cx += std::cos(phi) * wave;
        cy += std::sin(phi) * wave;
      }
      overDisc(bytes, W, H, cx, cy, r, red, green, blue, dotAlpha * f, 0.0);
    }
  }
  return out;
}

}  // namespace kestrune

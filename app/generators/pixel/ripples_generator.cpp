/*
 * Renders rings by working out each pixel separately from its distance to the origin. The size
 * fractions become pixel lengths once, before the row bands start, and the bands then only read
 * them. No pixel depends on another, so the rows can be filled in any order.
 */
#include "app/generators/pixel/ripples_generator.h"

#include <algorithm>
#include <cmath>

#include "app/core/held_number.h"
#include "app/generators/color_math.h"
#include "app/generators/decorative_math.h"
#include "app/generators/pixel/pixel_bands.h"

namespace kestrune {

RipplesParams RipplesParams::copyWith(const Changes& c) const {
  // Starts from a full copy and tests whether each change is present, not its value, so a change
  // to 0 is applied. Values are not limited here; generate does that.
  RipplesParams p = *this;
  if (c.colorA) p.colorA = *c.colorA;
  if (c.colorB) p.colorB = *c.colorB;
  if (c.spacing) p.spacing = *c.spacing;
  if (c.thickness) p.thickness = *c.thickness;
  if (c.originX) p.originX = *c.originX;
  if (c.originY) p.originY = *c.originY;
  if (c.reach) p.reach = *c.reach;
  if (c.waviness) p.waviness = *c.waviness;
  if (c.waveCount) p.waveCount = *c.waveCount;
  return p;
}

const BoundParamsSchema<RipplesParams, GeneratorParams>& RipplesParams::typeSchema() {
  using P = RipplesParams;
  static const BoundParamsSchema<P, GeneratorParams> schema(
      ParamsSchema<P>("ripples", P{},
                      {
                          fields::color<P>("colorA", &P::colorA),
                          fields::color<P>("colorB", &P::colorB),
                          fields::real<P>("spacing", &P::spacing),
                          fields::real<P>("thickness", &P::thickness),
                          fields::real<P>("originX", &P::originX),
                          fields::real<P>("originY", &P::originY),
                          fields::real<P>("reach", &P::reach),
                          fields::real<P>("waviness", &P::waviness),
                          fields::integer<P>("waveCount", &P::waveCount),
                      }));
  return schema;
}

std::vector<std::uint8_t> RipplesGenerator::generate(const GenContext& ctx) const {
  // Throws std::bad_cast for another parameter type, and needs non-null params; runGenerator
  // ensures both.
  const auto& p = dynamic_cast<const RipplesParams&>(*ctx.params);
  std::vector<std::uint8_t> out = allocatePixels(ctx);
  const int W = ctx.width, H = ctx.height;
  const double S = std::max(W, H);
  const double P = std::max(heldOrHigh(p.spacing, 0.005, 0.5) * S, 2.0);
  // The 0.6 pixel minimum applies to the full width: 0.004 of 100 pixels is 0.4, raised to 0.6, so
  // halfT is 0.3.
  const double halfT = std::max(heldOrHigh(p.thickness, 0.0005, 0.1) * S, 0.6) / 2;
  const double R = std::max(heldOrHigh(p.reach, 0.05, 2.0) * S, 1.0);
  const double amp = heldOrHigh(p.waviness, 0, 1) * P * 0.5;
  const double ox = p.originX * W, oy = p.originY * H;
  const double waves = static_cast<double>(p.waveCount);
  const double ringAlpha = argbA(p.colorA) / 255.0;
  const int red = argbR(p.colorA), green = argbG(p.colorA), blue = argbB(p.colorA);
  std::uint8_t* bytes = out.data();
  fillRowBands(H, W, [&](int top, int bottom) {
    for (int i = top; i < bottom; ++i) {
      const double dy = i - oy;
      for (int j = 0; j < W; ++j) {
        const std::size_t o = (static_cast<std::size_t>(W) * i + j) * 4;
        // Written first because the ring is blended over the bytes already there.
        writePremultipliedArgb(bytes, o, p.colorB);
        const double dx = j - ox;
        const double d = std::sqrt(dx * dx + dy * dy);
        // A whole number of waves makes the sine meet itself where atan2 jumps from pi to -pi, so
        // rings close without a seam.
        const double rr = amp != 0 ? d + std::sin(std::atan2(dy, dx) * waves) * amp : d;
        // Distance to the nearest ring: with P = 6 and rr = 31, 31 / 6 is 0.167 from 5, giving 1
        // pixel.
        const double fr = std::abs(rr / P - std::round(rr / P)) * P;
        double ring = 0;
        if (fr < halfT) {
          const double k = 1 - fr / halfT;
          ring = k * k * (3 - 2 * k);
        }
        if (ring == 0) continue;
        const double a = ring * radialFalloff(d, R) * ringAlpha;
        if (a > 0) compositeOver(bytes, o, red, green, blue, a);
      }
    }
  });
  return out;
}

}  // namespace kestrune

/*
 * Turns each pixel's angle around the source into a ray brightness and its distance into a fade,
 * and writes the product as the alpha of one premultiplied colour. The seed acts twice: it builds
 * the value noise and picks the phase that shifts the fan. Noise, phase and length are fixed
 * before the row bands start, so the bands share them read-only and write separate rows.
 */
#include "app/generators/pixel/light_rays_generator.h"

#include <cmath>
#include <numbers>

#include "app/core/held_number.h"
#include "app/generators/color_math.h"
#include "app/generators/noise/perlin.h"
#include "app/generators/pixel/pixel_bands.h"

namespace kestrune {

LightRaysParams LightRaysParams::copyWith(const Changes& c) const {
  LightRaysParams p = *this;
  if (c.sourceX) p.sourceX = *c.sourceX;
  if (c.sourceY) p.sourceY = *c.sourceY;
  if (c.density) p.density = *c.density;
  if (c.length) p.length = *c.length;
  if (c.intensity) p.intensity = *c.intensity;
  if (c.color) p.color = *c.color;
  return p;
}

const BoundParamsSchema<LightRaysParams, GeneratorParams>& LightRaysParams::typeSchema() {
  using P = LightRaysParams;
  static const BoundParamsSchema<P, GeneratorParams> schema(
      ParamsSchema<P>("lightRays", P{},
                      {
                          fields::real<P>("sourceX", &P::sourceX),
                          fields::real<P>("sourceY", &P::sourceY),
                          fields::real<P>("density", &P::density),
                          fields::real<P>("length", &P::length),
                          fields::real<P>("intensity", &P::intensity),
                          fields::color<P>("color", &P::color),
                      }));
  return schema;
}

std::vector<std::uint8_t> LightRaysGenerator::generate(const GenContext& ctx) const {
  const auto& p = dynamic_cast<const LightRaysParams&>(*ctx.params);
  std::vector<std::uint8_t> out = allocatePixelsOrEmpty(ctx);
  if (out.empty()) return out;
  const ValueNoise noise(ctx.seed);
  const std::int64_t remainder = ctx.seed % 97;
  // The % operator keeps the sign of the seed, so negative remainders are moved into 0..96: seed
  // -1 samples at 96.5. The added 0.5 reads between lattice points.
  const double phase = noise.noise2(static_cast<double>(remainder < 0 ? remainder + 97 : remainder) + 0.5, 0.5) *
                       2 * std::numbers::pi;
  const std::int64_t rgb = p.color & 0xFFFFFF;
  // Keeps the division r / L below defined when the length is zero or negative.
  const double L = p.length <= 0 ? 0.001 : p.length;
  const int W = ctx.width, H = ctx.height;
  std::uint8_t* bytes = out.data();
  fillRowBands(H, W, [&](int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
      const double dy = (y + 0.5) / H - p.sourceY;
      for (int x = 0; x < W; ++x) {
        const double dx = (x + 0.5) / W - p.sourceX;
        const double theta = std::atan2(dy, dx);
        const double r = std::sqrt(dx * dx + dy * dy);
        // Both coordinates are checked before the noise lookup, so a source that is not finite
        // stops here.
        const double nx = finiteOrFail(2 * theta + phase, "light rays noise coordinate");
        const double ny = finiteOrFail(3 * r, "light rays noise coordinate");
        // The noise moves the phase of the sine, which bends the ray edges with angle and
        // distance.
        const double wave = std::sin(theta * p.density + phase + 0.6 * noise.noise2(nx, ny));
        const double base = 0.5 + 0.5 * wave;
        const double base2 = base * base;
        // The sixth power narrows the rays: a base of 0.5 drops to 1/64, while the peak stays at
        // 1.
        const double ray = base2 * base2 * base2;
        // Pixels beyond L would go negative, and squaring would light them again; holding at 0
        // prevents that. With L = 0.9, r = 0.45 gives 0.5, which counts as 0.25 once squared.
        const double fade = heldOrHigh(1 - r / L, 0, 1);
        // A density or intensity that is not finite skips the coordinate checks and is caught
        // here.
        const int A = channelByte(ray * fade * fade * p.intensity * 255, "light rays alpha");
        writePremultipliedArgb(bytes, (static_cast<std::size_t>(W) * y + x) * 4, (std::int64_t{A} << 24) | rgb);
      }
    }
  });
  return out;
}

}  // namespace kestrune

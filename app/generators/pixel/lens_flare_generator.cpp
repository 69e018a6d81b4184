/*
 * Computes an alpha for each pixel by summing Gaussian spots and a star, then writes the single
 * colour premultiplied by it. The ghost positions are worked out once from the flare centre; the
 * row bands then only read them and write separate rows of the shared buffer. Distances are
 * measured in units of the image height, which keeps the spots round on any aspect ratio.
 */
#include "app/generators/pixel/lens_flare_generator.h"

#include <cmath>
#include <iterator>

#include "app/generators/color_math.h"
#include "app/generators/pixel/pixel_bands.h"

namespace kestrune {

LensFlareParams LensFlareParams::copyWith(const Changes& c) const {
  LensFlareParams p = *this;
  if (c.centerX) p.centerX = *c.centerX;
  if (c.centerY) p.centerY = *c.centerY;
  if (c.brightness) p.brightness = *c.brightness;
  if (c.color) p.color = *c.color;
  return p;
}

const BoundParamsSchema<LensFlareParams, GeneratorParams>& LensFlareParams::typeSchema() {
  using P = LensFlareParams;
  static const BoundParamsSchema<P, GeneratorParams> schema(
      ParamsSchema<P>("lensFlare", P{},
                      {
                          fields::real<P>("centerX", &P::centerX),
                          fields::real<P>("centerY", &P::centerY),
                          fields::real<P>("brightness", &P::brightness),
                          fields::color<P>("color", &P::color),
                      }));
  return schema;
}

std::vector<std::uint8_t> LensFlareGenerator::generate(const GenContext& ctx) const {
  const auto& p = dynamic_cast<const LensFlareParams&>(*ctx.params);
  std::vector<std::uint8_t> out = allocatePixelsOrEmpty(ctx);
  if (out.empty()) return out;
  const int W = ctx.width, H = ctx.height;
  const std::int64_t rgb = p.color & 0xFFFFFF;
  // On a 100 x 50 image this is 2, so a step of 0.1 of the width counts as 0.2 of the height.
  const double aspect = static_cast<double>(W) / H;
  const double cx = p.centerX, cy = p.centerY;
  struct Ghost {
    double x, y, twoRadiusSquared, weight;
  };
  Ghost ghosts[std::size(kLensFlareGhosts)];
  for (std::size_t g = 0; g < std::size(kLensFlareGhosts); ++g) {
    const LensFlareGhost& row = kLensFlareGhosts[g];
    // Values of t above 1 pass the image centre: with cx = 0.35 and t = 1.35, x is 0.35 + 1.35 *
    // 0.15 = 0.5525. The first row has t = 0 and forms the main glow.
    ghosts[g] = {row.t * (0.5 - cx) + cx, row.t * (0.5 - cy) + cy, 2 * row.radius * row.radius, row.weight};
  }
  std::uint8_t* bytes = out.data();
  fillRowBands(H, W, [&](int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
      const double v = (y + 0.5) / H;
      for (int x = 0; x < W; ++x) {
        const double u = (x + 0.5) / W;
        double sum = 0;
        for (const Ghost& g : ghosts) {
          const double dx = (u - g.x) * aspect, dy = v - g.y;
          sum += g.weight * std::exp(-(dx * dx + dy * dy) / g.twoRadiusSquared);
        }
        const double sx = (u - cx) * aspect, sy = v - cy;
        const double rho = std::sqrt(sx * sx + sy * sy);
        // |cos 3a| peaks six times per turn, and the power of 22 narrows the peaks: 5 degrees off
        // a spike it leaves about 0.47. The exact centre is skipped because it has no direction.
        if (rho > 0) sum += 0.6 * std::pow(std::abs(std::cos(3 * std::atan2(sy, sx))), 22) * std::exp(-6 * rho);
        const int A = channelByte(sum * p.brightness * 255, "lens flare alpha");
        // Pixels with alpha 0 keep the zero bytes of the allocation, which already mean
        // transparent.
        if (A > 0) writePremultipliedArgb(bytes, (static_cast<std::size_t>(W) * y + x) * 4, (std::int64_t{A} << 24) | rgb);
      }
    }
  });
  return out;
}

}  // namespace kestrune

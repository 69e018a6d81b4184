/*
 * Paints 2 to 12 round blobs over a flat opaque background. A run fills the background, then takes
 * four random numbers per blob for its centre, outer radius and core radius. Blobs are mixed one
 * after another into the same 8-bit buffer, so a later one tints or covers an earlier one, and
 * both the order of the draws and the order of the blobs decide the picture.
 */
#include "app/generators/pixel/blobs_generator.h"

#include <algorithm>
#include <cmath>

#include "app/core/held_number.h"
#include "app/core/random/seeded_random.h"
#include "app/generators/color_math.h"

namespace kestrune {

// A field left unset in the changes keeps its value. A list that is set but empty does replace the
// palette, which leaves only the background to draw.
BlobsParams BlobsParams::copyWith(const Changes& c) const {
  BlobsParams p = *this;
  if (c.colors) p.colors = *c.colors;
  if (c.bgColor) p.bgColor = *c.bgColor;
  if (c.count) p.count = *c.count;
  if (c.size) p.size = *c.size;
  if (c.softness) p.softness = *c.softness;
  return p;
}

const BoundParamsSchema<BlobsParams, GeneratorParams>& BlobsParams::typeSchema() {
  using P = BlobsParams;
  // Built once, on the first call. The signature lists the name and the fields in this order, so
  // reordering them changes it.
  static const BoundParamsSchema<P, GeneratorParams> schema(ParamsSchema<P>("blobs", P{},
                                                                            {
                                                                                fields::colorList<P>("colors", &P::colors),
                                                                                fields::color<P>("bgColor", &P::bgColor),
                                                                                fields::integer<P>("count", &P::count),
                                                                                fields::real<P>("size", &P::size),
                                                                                fields::real<P>("softness", &P::softness),
                                                                            }));
  return schema;
}

std::vector<std::uint8_t> BlobsGenerator::generate(const GenContext& ctx) const {
  // The reference cast throws std::bad_cast when the context carries the parameters of another
  // generator.
  const auto& p = dynamic_cast<const BlobsParams&>(*ctx.params);
  std::vector<std::uint8_t> out = allocatePixelsOrEmpty(ctx);
  if (out.empty()) return out;
  std::uint8_t* bytes = out.data();
  for (std::size_t o = 0; o < out.size(); o += 4) {
    bytes[o] = static_cast<std::uint8_t>(argbR(p.bgColor));
    bytes[o + 1] = static_cast<std::uint8_t>(argbG(p.bgColor));
    bytes[o + 2] = static_cast<std::uint8_t>(argbB(p.bgColor));
    bytes[o + 3] = 255;
  }
  // Must come before the loop, which takes the blob index modulo the number of colours.
  if (p.colors.empty()) return out;
  const int W = ctx.width, H = ctx.height;
  const double m = std::max(W, H);
  const double S = heldOrHigh(p.size, 0.05, 1.0) * m;
  const double soft = heldOrHigh(p.softness, 0, 1);
  const auto n = std::clamp<std::int64_t>(p.count, 2, 12);
  SeededRandom random(ctx.seed == 0 ? 1 : ctx.seed);
  for (std::int64_t i = 0; i < n; ++i) {
    // All four numbers are drawn before any pixel is tested, so a blob uses up the same share of
    // the sequence whatever its size or place.
    const double u1 = random.nextDouble();
    const double u2 = random.nextDouble();
    const double u3 = random.nextDouble();
    const double u4 = random.nextDouble();
    const std::int64_t colour = p.colors[static_cast<std::size_t>(i) % p.colors.size()];
    const double fresh[3] = {static_cast<double>(argbR(colour)), static_cast<double>(argbG(colour)),
                             static_cast<double>(argbB(colour))};
    const double cx = u1 * W, cy = u2 * H;
    // Between 0.7 and 1.3 times S: a size of 0.45 on a longer side of 1000 gives S = 450 and radii
    // from 315 to 585.
    const double R = (0.6 * u3 + 0.7) * S;
    const double core = (1 - soft) * S * (0.6 * u4 + 0.7);
    double edge = R - core;
    // The core has its own random factor, so at low softness it can reach past R. The blob then
    // has no soft rim.
    if (edge <= 0) edge = 1;
    const int y0 = static_cast<int>(std::max(std::floor(cy - R), 0.0));
    const int y1 = static_cast<int>(std::min(std::ceil(cy + R), H - 1.0));
    const int x0 = static_cast<int>(std::max(std::floor(cx - R), 0.0));
    const int x1 = static_cast<int>(std::min(std::ceil(cx + R), W - 1.0));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
        if (d >= R) continue;
        double w = 1;
        if (d > core) {
          const double q = (R - d) / edge;
          // Smoothstep from 0 at R to 1 at the core: q = 0.25 gives 0.0625 * 2.5 = 0.156, and q =
          // 0.5 gives 0.5.
          w = q * q * (3 - 2 * q);
        }
        if (!(w > 0)) continue;
        std::uint8_t* px = bytes + (static_cast<std::size_t>(W) * y + x) * 4;
        for (int c = 0; c < 3; ++c) {
          px[c] = static_cast<std::uint8_t>(std::clamp(std::round(px[c] * (1 - w) + fresh[c] * w), 0.0, 255.0));
        }
      }
    }
  }
  return out;
}

}  // namespace kestrune

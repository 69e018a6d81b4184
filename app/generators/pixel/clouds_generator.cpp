/*
 * Draws clouds by adding octaves of value noise and using the result to blend two colours. Column
 * and row coordinates are worked out and checked first, then bands of rows read these shared
 * tables and the noise while writing only their own rows. A pixel depends on nothing but its
 * coordinates, so the split into bands does not affect the picture.
 */
#include "app/generators/pixel/clouds_generator.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/generators/color_math.h"
#include "app/generators/noise/perlin.h"
#include "app/generators/pixel/pixel_bands.h"

namespace kestrune {

CloudsParams CloudsParams::copyWith(const Changes& c) const {
  CloudsParams p = *this;
  if (c.scale) p.scale = *c.scale;
  if (c.octaves) p.octaves = *c.octaves;
  if (c.roughness) p.roughness = *c.roughness;
  if (c.fgColor) p.fgColor = *c.fgColor;
  if (c.bgColor) p.bgColor = *c.bgColor;
  if (c.difference) p.difference = *c.difference;
  return p;
}

const BoundParamsSchema<CloudsParams, GeneratorParams>& CloudsParams::typeSchema() {
  using P = CloudsParams;
  static const BoundParamsSchema<P, GeneratorParams> schema(
      ParamsSchema<P>("clouds", P{},
                      {
                          fields::real<P>("scale", &P::scale),
                          fields::integer<P>("octaves", &P::octaves),
                          fields::real<P>("roughness", &P::roughness),
                          fields::color<P>("fgColor", &P::fgColor),
                          fields::color<P>("bgColor", &P::bgColor),
                          fields::boolean<P>("difference", &P::difference),
                      }));
  return schema;
}

std::vector<std::uint8_t> CloudsGenerator::generate(const GenContext& ctx) const {
  const auto& p = dynamic_cast<const CloudsParams&>(*ctx.params);
  std::vector<std::uint8_t> out = allocatePixelsOrEmpty(ctx);
  if (out.empty()) return out;
  const ValueNoise noise(ctx.seed);
  const int W = ctx.width, H = ctx.height;
  const double m = std::max(W, H);
  // A scale that is not a number fails this comparison, passes through unchanged and is caught by
  // the coordinate check below.
  const double s = p.scale <= 0 ? 0.001 : p.scale;
  const int octaves = static_cast<int>(std::clamp<std::int64_t>(p.octaves, 1, 8));
  const double roughness = p.roughness;
  const double topFrequency = std::ldexp(1.0, octaves - 1);
  // x / m / s for every column and row, checked once with the highest frequency: every noise
  // coordinate is one of these times a power of two no larger.
  auto axis = [&](int count) {
    std::vector<double> coordinates(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
      // Both axes divide by the longer side, so the features are not stretched. With a longer side
      // of 1000 and a scale of 0.3, column 300 lands on 1.0: one noise cell is 300 pixels wide.
      coordinates[static_cast<std::size_t>(k)] = k / m / s;
      // Tested at the top frequency, 16 for five octaves, so the pixel loop needs no check of its
      // own.
      finiteOrFail(coordinates[static_cast<std::size_t>(k)] * topFrequency, "clouds noise coordinate");
    }
    return coordinates;
  };
  const std::vector<double> xs = axis(W), ys = axis(H);
  std::uint8_t* bytes = out.data();
  fillRowBands(H, W, [&](int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
      const double ny = ys[static_cast<std::size_t>(y)];
      for (int x = 0; x < W; ++x) {
        const double nx = xs[static_cast<std::size_t>(x)];
        double f = 1, a = 1, total = 0, sum = 0;
        for (int o = 0; o < octaves; ++o) {
          total += a * noise.noise2(nx * f, ny * f);
          sum += a;
          f *= 2;
          a *= roughness;
        }
        // Dividing by the summed amplitudes makes the value a weighted mean: a roughness of 0.5
        // over three octaves divides by 1.75. Two octaves with a roughness of -1 sum to 0, hence
        // the guard.
        double v = sum == 0 ? 0 : total / sum;
        // Folds the middle down to 0 and both ends up to 1: 0.5 gives 0, 0.75 gives 0.5 and 0
        // gives 1.
        if (p.difference) v = std::abs(2 * (v - 0.5));
        writeLerpArgb(bytes, (static_cast<std::size_t>(W) * y + x) * 4, p.bgColor, p.fgColor, v);
      }
    }
  });
  return out;
}

}  // namespace kestrune

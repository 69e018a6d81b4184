/*
 * Draws fibres from two octaves of value noise whose frequencies differ between the axes, which
 * stretches the noise into streaks. The parameters set the two frequencies and the contrast, and
 * coordinate tables are filled and checked before the bands of rows start. The bands share the
 * tables and the noise read-only and write separate rows.
 */
#include "app/generators/pixel/fibers_generator.h"

#include <algorithm>
#include <vector>

#include "app/generators/color_math.h"
#include "app/generators/noise/perlin.h"
#include "app/generators/pixel/pixel_bands.h"

namespace kestrune {

FibersParams FibersParams::copyWith(const Changes& c) const {
  FibersParams p = *this;
  if (c.variance) p.variance = *c.variance;
  if (c.strength) p.strength = *c.strength;
  if (c.fgColor) p.fgColor = *c.fgColor;
  if (c.bgColor) p.bgColor = *c.bgColor;
  return p;
}

const BoundParamsSchema<FibersParams, GeneratorParams>& FibersParams::typeSchema() {
  using P = FibersParams;
  // The order here is the order in which the fields are declared to the schema, apart from how
  // copyWith treats them.
  static const BoundParamsSchema<P, GeneratorParams> schema(
      ParamsSchema<P>("fibers", P{},
                      {
                          fields::real<P>("variance", &P::variance),
                          fields::real<P>("strength", &P::strength),
                          fields::color<P>("fgColor", &P::fgColor),
                          fields::color<P>("bgColor", &P::bgColor),
                      }));
  return schema;
}

std::vector<std::uint8_t> FibersGenerator::generate(const GenContext& ctx) const {
  const auto& p = dynamic_cast<const FibersParams&>(*ctx.params);
  std::vector<std::uint8_t> out = allocatePixelsOrEmpty(ctx);
  if (out.empty()) return out;
  const ValueNoise noise(ctx.seed);
  const int W = ctx.width, H = ctx.height;
  // A variance of 0.5 gives 190 noise cells across the width and a contrast of 2.25. A strength of
  // 1 leaves only 2 cells down the height, against 8 for a strength of 0, so the streaks grow
  // longer.
  const double kx = 260 * p.variance + 60;
  const double ky = 8 - 6 * p.strength;
  const double contrast = 2.5 * p.variance + 1;
  // The first- and second-octave coordinates of every column and row, checked once.
  struct Coordinates {
    std::vector<double> first, second;
  };
  auto axis = [](int count, double frequency) {
    Coordinates c{std::vector<double>(static_cast<std::size_t>(count)), std::vector<double>(static_cast<std::size_t>(count))};
    for (int k = 0; k < count; ++k) {
      // A fraction of the axis's own length, so the number of cells does not depend on the picture
      // size.
      const double u = static_cast<double>(k) / count;
      // A frequency that is not finite already fails at k = 0, since 0 times infinity is not a
      // number. That also keeps a variance that is not finite away from the contrast.
      c.first[static_cast<std::size_t>(k)] = finiteOrFail(u * frequency, "fibers noise coordinate");
      c.second[static_cast<std::size_t>(k)] = finiteOrFail(2 * u * frequency, "fibers noise coordinate");
    }
    return c;
  };
  const Coordinates xs = axis(W, kx), ys = axis(H, ky);
  std::uint8_t* bytes = out.data();
  fillRowBands(H, W, [&](int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
      const auto row = static_cast<std::size_t>(y);
      for (int x = 0; x < W; ++x) {
        const auto column = static_cast<std::size_t>(x);
        const double total = noise.noise2(xs.first[column], ys.first[row]) +
                             0.5 * noise.noise2(xs.second[column], ys.second[row]);
        // 1.5 is the sum of the two octave weights, 1 and 0.5.
        const double t = total / 1.5;
        // Spreads values away from the middle: at a contrast of 2.25, 0.6 becomes 0.725, while 0.8
        // would reach 1.175 and is held to 1.
        const double boosted = std::clamp((t - 0.5) * contrast + 0.5, 0.0, 1.0);
        writeLerpArgb(bytes, (static_cast<std::size_t>(W) * y + x) * 4, p.bgColor, p.fgColor, boosted);
      }
    }
  });
  return out;
}

}  // namespace kestrune

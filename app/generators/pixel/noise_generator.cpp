/*
 * Fills an opaque image with random grain. The params choose one of four instances of a single
 * fill template, which draws from one seeded stream in pixel order, scales each sample and turns
 * it into a byte. The output depends on the exact sequence of draws, so adding, dropping or
 * reordering a draw changes the image for a given seed.
 */
#include "app/generators/pixel/noise_generator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/core/random/seeded_random.h"

namespace kestrune {

NoiseParams NoiseParams::copyWith(const Changes& c) const {
  NoiseParams p = *this;
  if (c.amount) p.amount = *c.amount;
  if (c.monochrome) p.monochrome = *c.monochrome;
  if (c.gaussian) p.gaussian = *c.gaussian;
  return p;
}

const BoundParamsSchema<NoiseParams, GeneratorParams>& NoiseParams::typeSchema() {
  using P = NoiseParams;
  // Built once, on the first call. The signature lists the fields in this order, so moving one
  // changes it.
  static const BoundParamsSchema<P, GeneratorParams> schema(
      ParamsSchema<P>("noise", P{},
                      {
                          fields::real<P>("amount", &P::amount),
                          fields::boolean<P>("monochrome", &P::monochrome),
                          fields::boolean<P>("gaussian", &P::gaussian),
                      }));
  return schema;
}

namespace {

// 0 below 0 (and for a sample that is not a number), 255 above 255, else rounded half away
// from zero.
std::uint8_t sampleByte(double sample) {
  // Written as a negation so that not a number, which fails every comparison, ends here. Both
  // range checks must precede the cast, which is undefined for a value that does not fit a byte.
  if (!(sample >= 0)) return 0;
  if (sample > 255) return 255;
  return static_cast<std::uint8_t>(std::round(sample));
}

template <bool Gaussian, bool Monochrome>
void fill(std::uint8_t* out, std::size_t pixels, SeededRandom& random, double scale) {
  auto sample = [&random, scale]() {
    double n;
    if constexpr (Gaussian) {
      // Box-Muller transform, two draws a sample. The lower bound keeps log away from 0 and limits
      // n to about 2.15 either way; the division by 3 puts three standard deviations at 1.
      const double u1 = std::clamp(random.nextDouble(), 1e-9, 1.0);
      const double u2 = random.nextDouble();
      n = std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2) / 3;
    } else {
      // Spreads the draw over -1..1: 0.75 gives 0.5, which at amount 0.5 (scale 127.5) becomes 64.
      n = 2 * random.nextDouble() - 1;
    }
    return sampleByte(scale * n);
  };
  for (std::size_t i = 0; i < pixels; ++i, out += 4) {
    if constexpr (Monochrome) {
      const std::uint8_t v = sample();
      out[0] = v;
      out[1] = v;
      out[2] = v;
    } else {
      out[0] = sample();
      out[1] = sample();
      out[2] = sample();
    }
    out[3] = 255;
  }
}

}  // namespace

std::vector<std::uint8_t> NoiseGenerator::generate(const GenContext& ctx) const {
  const auto& p = dynamic_cast<const NoiseParams&>(*ctx.params);
  std::vector<std::uint8_t> out = allocatePixels(ctx);
  SeededRandom random(ctx.seed == 0 ? 1 : ctx.seed);
  const double scale = p.amount * 255;
  const std::size_t pixels = out.size() / 4;
  if (p.gaussian) {
    p.monochrome ? fill<true, true>(out.data(), pixels, random, scale)
                 : fill<true, false>(out.data(), pixels, random, scale);
  } else {
    p.monochrome ? fill<false, true>(out.data(), pixels, random, scale)
                 : fill<false, false>(out.data(), pixels, random, scale);
  }
  return out;
}

}  // namespace kestrune

/*
 * Compares the tabled and the exact gradient fragment byte by byte over random ramps. randomRamp
 * fills the float slots, both forms shade the same fragment centres from them, and the stored
 * 8-bit channels are compared. The worst difference and the share of differing channels are each
 * held to a limit.
 */
#include "toolkit/shaders/gradient_ramp_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace toolkit {
namespace {

// The 108 floats of a random ramp in one of the shapes and interpolations, in slot order.
std::vector<float> randomRamp(std::mt19937& rng, int shape, int interpolation) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> f(108, 0.0f);
  // Origin and end point come from separate ranges, about 20 or more apart in x, so the axis has a
  // length and both lie within the 110 by 110 area sampled.
  f[0] = 10 + 30 * unit(rng), f[1] = 10 + 30 * unit(rng);
  f[2] = 60 + 40 * unit(rng), f[3] = 50 + 50 * unit(rng);
  f[4] = static_cast<float>(shape);
  f[5] = unit(rng) < 0.3f ? 1.0f : 0.0f;
  f[6] = 0;
  f[7] = static_cast<float>(interpolation);
  const int colours = 1 + static_cast<int>(rng() % 12), opacities = 1 + static_cast<int>(rng() % 12);
  f[8] = static_cast<float>(colours), f[9] = static_cast<float>(opacities);
  f[11] = 0.5f + unit(rng);
  auto positions = [&](int first, int count) {
    std::vector<float> p(static_cast<std::size_t>(count));
    for (float& v : p) v = unit(rng);
    // spanOf stops at the first position not below t and so relies on ascending order.
    std::sort(p.begin(), p.end());
    for (int i = 0; i < count; ++i) f[static_cast<std::size_t>(first + i)] = p[static_cast<std::size_t>(i)];
  };
  // Half the spans ease by their midpoint (ln 0.5 / ln m for m in 0.05 .. 0.95), half do not.
  auto exponents = [&](int first) {
    for (int i = 0; i < 12; ++i) {
      f[static_cast<std::size_t>(first + i)] = unit(rng) < 0.5f ? 1.0f : 0.23f + 4.0f * unit(rng);
    }
  };
  positions(12, colours);
  exponents(24);
  for (int i = 0; i < 36; ++i) f[static_cast<std::size_t>(36 + i)] = static_cast<float>(rng() % 256) / 255.0f;
  positions(72, opacities);
  exponents(84);
  for (int i = 0; i < 12; ++i) f[static_cast<std::size_t>(96 + i)] = unit(rng);
  return f;
}

TEST(GradientRampKernel, TabledCurvesStayWithinALevelOfTheExactOnes) {
  std::mt19937 rng(20240611);
  int worst = 0;
  long differing = 0, total = 0;
  for (int ramp = 0; ramp < 60; ++ramp) {
    for (int shape = 0; shape < 5; ++shape) {
      // A third of the ramps, those with interpolation 2, use no curves, so there both forms must
      // agree exactly.
      for (int interpolation = 0; interpolation < 3; ++interpolation) {
        const std::vector<float> floats = randomRamp(rng, shape, interpolation);
        const FragmentInputs in{floats.data(), 108, nullptr, 0};
        // 37 by 37 fragments for each of 900 ramps make 4,928,400 channels, so the limit of 0.01
        // below lets fewer than 49,284 differ.
        for (int y = 0; y < 110; y += 3) {
          for (int x = 0; x < 110; x += 3) {
            const glsl::vec2 at(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            std::uint8_t tabled[4], exact[4];
            storeFragment(gradientRampFragment(in, at), tabled);
            storeFragment(gradientRampFragmentExact(in, at), exact);
            for (int ch = 0; ch < 4; ++ch) {
              const int d = std::abs(tabled[ch] - exact[ch]);
              worst = std::max(worst, d);
              differing += d != 0;
              ++total;
            }
          }
        }
      }
    }
  }
  EXPECT_LE(worst, 1);
  // A level apart only where a value lies within a hair of a rounding edge.
  EXPECT_LT(static_cast<double>(differing) / static_cast<double>(total), 0.01);
}

}  // namespace
}  // namespace toolkit

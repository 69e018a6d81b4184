/*
 * Checks the fibres by rendering small images through runParams and reading bytes back. It
 * compares brightness changes along both axes, recomputes two pixels straight from ValueNoise, and
 * covers failing parameters and the seed. The noise test builds its own ValueNoise with the run's
 * seed, 6, so both sides read the same permutation.
 */
#include "app/generators/pixel/fibers_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "app/generators/noise/perlin.h"
#include "app/generators/pixel/generator_test_support.h"

namespace kestrune {
namespace {

using gentest::pixelAt;
using gentest::runParams;

// White over black makes each colour byte 255 times the blend value, so a test can read the noise
// from channel 0.
const FibersParams kFibersGeneratorGrey = FibersParams{}.copyWith({.fgColor = 0xFFFFFFFF, .bgColor = 0xFF000000});

TEST(FibersGeneratorTest, FibersRunDownTheImage) {
  const auto bytes = runParams(kFibersGeneratorGrey, 64, 64, 3);
  double across = 0, down = 0;
  for (int y = 0; y + 1 < 64; ++y) {
    for (int x = 0; x + 1 < 64; ++x) {
      across += std::abs(pixelAt(bytes, 64, x + 1, y)[0] - pixelAt(bytes, 64, x, y)[0]);
      down += std::abs(pixelAt(bytes, 64, x, y + 1)[0] - pixelAt(bytes, 64, x, y)[0]);
    }
  }
  // Both sums cover the same 63 x 63 starting pixels, so they compare directly.
  EXPECT_GT(across, 4 * down);
}

TEST(FibersGeneratorTest, NoVarianceAndNoStrengthArePlainTwoOctaveNoise) {
  // kx = 60, ky = 8 and contrast 1: at the origin both octaves read the lattice value.
  const ValueNoise noise(6);
  const auto bytes = runParams(kFibersGeneratorGrey.copyWith({.variance = 0.0, .strength = 0.0}), 30, 20, 6);
  // Two equal octaves v average back to v: (v + 0.5v) / 1.5.
  EXPECT_EQ(bytes[0], noise.perm[noise.perm[0]]);
  // Pixel (1, 0) lies at u = 1/30: the first octave at 2, the second at 4, both lattice points.
  const double t = (noise.noise2(2, 0) + 0.5 * noise.noise2(4, 0)) / 1.5;
  EXPECT_EQ(pixelAt(bytes, 30, 1, 0)[0], static_cast<int>(std::round(255 * t)));
}

TEST(FibersGeneratorTest, ParametersThatAreNotFiniteFailTheRun) {
  EXPECT_THROW(runParams(FibersParams{}.copyWith({.variance = std::numeric_limits<double>::infinity()}), 8, 8),
               std::domain_error);
  // NaN and infinity take separate parameters here, so both frequency inputs are covered.
  EXPECT_THROW(runParams(FibersParams{}.copyWith({.strength = std::nan("")}), 8, 8), std::domain_error);
}

TEST(FibersGeneratorTest, TheSeedChoosesTheNoise) {
  const auto bytes = runParams(FibersParams{}, 32, 32, 4);
  EXPECT_EQ(runParams(FibersParams{}, 32, 32, 4), bytes);
  EXPECT_NE(runParams(FibersParams{}, 32, 32, 5), bytes);
  EXPECT_EQ(FibersParams{}.signature(), "fibers|variance=0.5|strength=0.5|fgColor=4280296492|bgColor=4293454060");
}

}  // namespace
}  // namespace kestrune

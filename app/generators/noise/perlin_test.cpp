/*
 * Checks the permutation table first and then the noise built on it. Expected values come from the
 * table itself through a small helper, so the tests hold for whatever shuffle a seed gives.
 */
#include "app/generators/noise/perlin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrune {
namespace {

// Recomputes a lattice value without the blending. Converting to unsigned before masking wraps
// negative coordinates as the noise does: -1 becomes 255 and -300 becomes 212.
double lattice(const ValueNoise& n, long long i, long long j) {
  return n.perm[n.perm[static_cast<unsigned long long>(i) & 255] + (static_cast<unsigned long long>(j) & 255)] / 255.0;
}

TEST(ValueNoiseTest, ThePermutationHoldsEveryByteOnceAndRepeats) {
  for (const std::int64_t seed : {0ll, 1ll, 12345ll, -7ll}) {
    const auto perm = ValueNoise::buildPerm(seed);
    std::array<int, 256> seen{};
    for (int k = 0; k < 256; ++k) ++seen[perm[k]];
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; })) << seed;
    for (int k = 0; k < 256; ++k) EXPECT_EQ(perm[k], perm[k + 256]);
  }
}

TEST(ValueNoiseTest, SeedsCountByTheirLowThirtyOneBitsAndZeroHasItsOwn) {
  // 506952121 is 0x1E3779B9, which is 0x9E3779B9 without its top bit. The pairs for 77 likewise
  // differ in bit 31 or higher alone.
  EXPECT_EQ(ValueNoise::buildPerm(0), ValueNoise::buildPerm(506952121));
  EXPECT_EQ(ValueNoise::buildPerm(0), ValueNoise::buildPerm(0x9E3779B9));
  EXPECT_EQ(ValueNoise::buildPerm(77), ValueNoise::buildPerm(77 + (1ll << 31)));
  EXPECT_EQ(ValueNoise::buildPerm(77), ValueNoise::buildPerm(77 + (5ll << 40)));
  EXPECT_NE(ValueNoise::buildPerm(77), ValueNoise::buildPerm(78));
  // The first step of seed 1 swaps entry 255, which no later step touches.
  std::uint64_t s = 1;
  s ^= (s << 13) & 0x7FFFFFFF;
  s ^= s >> 7;
  s ^= (s << 17) & 0x7FFFFFFF;
  // The shuffle starts at entry 255 of a table still in order, so that entry receives the index
  // drawn, s % 256. For seed 1 this is 65.
  EXPECT_EQ(ValueNoise::buildPerm(1)[255], s % 256);
}

TEST(ValueNoiseTest, NoiseMeetsTheLatticeAtIntegersAndIsContinuous) {
  const ValueNoise noise(42);
  for (long long i = -3; i <= 3; ++i) {
    // Steps of 150 up to 300 either side of zero pass the table's period of 256 in both
    // directions.
    for (long long j = -300; j <= 300; j += 150) {
      EXPECT_DOUBLE_EQ(noise.noise2(static_cast<double>(i), static_cast<double>(j)), lattice(noise, i, j));
    }
  }
  for (double x = -2.0; x < 2.0; x += 0.5) {
    const double border = std::floor(x) + 1;
    // A point just inside a cell and one on its border use different corners, yet must nearly
    // agree.
    EXPECT_NEAR(noise.noise2(border - 1e-9, 0.3), noise.noise2(border, 0.3), 1e-6);
    EXPECT_NEAR(noise.noise2(0.7, border - 1e-9), noise.noise2(0.7, border), 1e-6);
  }
  // Halfway across a cell: the plain average of the corners (the smoothstep of 0.5 is 0.5).
  const double mid = (lattice(noise, 0, 0) + lattice(noise, 1, 0) + lattice(noise, 0, 1) + lattice(noise, 1, 1)) / 4;
  EXPECT_NEAR(noise.noise2(0.5, 0.5), mid, 1e-12);
}

TEST(ValueNoiseTest, NoiseStaysInTheUnitRangeAndFarOrNonFiniteCoordinatesAreSafe) {
  const ValueNoise noise(9);
  for (double x = -40; x < 40; x += 0.37) {
    for (double y = -40; y < 40; y += 1.13) {
      const double v = noise.noise2(x, y);
      ASSERT_GE(v, 0.0);
      ASSERT_LE(v, 1.0);
    }
  }
  // Doubles this large have no fraction and their lattice byte is 0, so the result is the value at
  // the origin.
  EXPECT_DOUBLE_EQ(noise.noise2(1e300, -1e300), lattice(noise, 0, 0));
  EXPECT_DOUBLE_EQ(noise.noise2(std::nan(""), 1), 0.0);
  EXPECT_DOUBLE_EQ(noise.noise2(1, std::numeric_limits<double>::infinity()), 0.0);
}

}  // namespace
}  // namespace kestrune

/*
 * Pins the generator in two ways: literal draws for a few seeds, and properties of the derived
 * draws. The property tests often run two generators from the same seed, one through the method
 * under test and one through nextBits(), so that they can compare both the values and the number
 * of raw draws used.
 */
#include "app/core/random/seeded_random.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <stdexcept>

namespace kestrune {
namespace {

// Stored designs are re-drawn from their seeds: these sequences must never change.
TEST(SeededRandomTest, TheFirstDrawsOfASeedAreFixed) {
  struct Case {
    std::int64_t seed;
    std::array<std::uint64_t, 3> bits;
  };
  const Case cases[] = {
      {0, {0x99ec5f36cb75f2b4ull, 0xbf6e1f784956452aull, 0x1a5f849d4933e6e0ull}},
      {1, {0xb3f2af6d0fc710c5ull, 0x853b559647364ceaull, 0x92f89756082a4514ull}},
      {42, {0x15780b2e0c2ec716ull, 0x6104d9866d113a7eull, 0xae17533239e499a1ull}},
      {-1, {0x8f5520d52a7ead08ull, 0xc476a018caa1802dull, 0x81de31c0d260469eull}},
      {19088743, {0xf218131b635e4c60ull, 0x1edec408677c214aull, 0x2946672b237bb3d9ull}},
  };
  for (const Case& c : cases) {
    SeededRandom random(c.seed);
    for (std::uint64_t expected : c.bits) EXPECT_EQ(random.nextBits(), expected) << "seed " << c.seed;
  }
  // Seed 42 again, so these reals come from the raw draws listed above: 0x15780b2e0c2ec716 without
  // its low 11 bits, over 2^53, is about 0.08386.
  SeededRandom reals(42);
  EXPECT_DOUBLE_EQ(reals.nextDouble(), 0.08386297105988216);
  EXPECT_DOUBLE_EQ(reals.nextDouble(), 0.3789802506626686);
  EXPECT_DOUBLE_EQ(reals.nextDouble(), 0.6800434110281394);
}

TEST(SeededRandomTest, RealsStayInTheHalfOpenUnitRange) {
  SeededRandom random(7);
  for (int i = 0; i < 100000; ++i) {
    const double d = random.nextDouble();
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
  }
}

TEST(SeededRandomTest, BooleansTakeTheTopBitOfOneDraw) {
  SeededRandom random(1), twin(1);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(random.nextBool(), (twin.nextBits() >> 63) != 0);
}

TEST(SeededRandomTest, IntegersAreBelowTheBoundAndThrowAwayTheIncompleteLastRound) {
  SeededRandom small(3);
  std::set<std::int64_t> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::int64_t v = small.nextInt(3);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 3);
    seen.insert(v);
  }
  // All of 0, 1 and 2 must have turned up, not just values in range.
  EXPECT_EQ(seen.size(), 3u);
  SeededRandom one(5);
  // For a bound of 1 the threshold is 0, so no draw is rejected and the remainder is 0.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(one.nextInt(1), 0);

  // With a bound of 3 * 2^61, 2^64 mod the bound is 2^62: draws below it are drawn again, so a
  // quarter of the raw draws are skipped and none maps to a value twice as often as another.
  const std::int64_t bound = 3ll << 61;
  int skipped = 0;
  for (std::int64_t seed = 0; seed < 200; ++seed) {
    // `raw` repeats the rejection by hand; the extra nextBits() after it agrees only if both
    // generators stand at the same place.
    SeededRandom random(seed), raw(seed);
    std::uint64_t bits = raw.nextBits();
    while (bits < (1ull << 62)) {
      bits = raw.nextBits();
      ++skipped;
    }
    EXPECT_EQ(random.nextInt(bound), static_cast<std::int64_t>(bits % static_cast<std::uint64_t>(bound)));
    EXPECT_EQ(random.nextBits(), raw.nextBits()) << "the same number of draws was taken";
  }
  // A rejected quarter means about one skip for every three accepted draws, near 67 for 200 seeds.
  // The low limit only makes sure that the rejection path really ran.
  EXPECT_GT(skipped, 20);
}

TEST(SeededRandomTest, ABoundBelowOneIsRefused) {
  SeededRandom random(0);
  EXPECT_THROW(random.nextInt(0), std::invalid_argument);
  EXPECT_THROW(random.nextInt(-4), std::invalid_argument);
}

}  // namespace
}  // namespace kestrune

/*
 * Checks the clouds through a black-to-white palette that lets the tests read noise values
 * straight from the red byte. The cases cover the first lattice value, the limits on octaves and
 * scale, the fold, the seed and the signature.
 */
#include "app/generators/pixel/clouds_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "app/generators/noise/perlin.h"
#include "app/generators/pixel/generator_test_support.h"

namespace kestrune {
namespace {

using gentest::runParams;

// Black at noise 0, white at noise 1: a pixel's red byte is its noise value times 255.
const CloudsParams kGrey = CloudsParams{}.copyWith({.fgColor = 0xFFFFFFFF, .bgColor = 0xFF000000});

// Pixel (0, 0) has noise coordinates 0, 0 whatever the scale, so nothing is interpolated and its
// byte is the table entry itself. A negative seed is included.
TEST(CloudsGeneratorTest, OneOctaveAtTheOriginIsTheLatticeValue) {
  for (const std::int64_t seed : {0, 7, -3}) {
    const ValueNoise noise(seed);
    const auto bytes = runParams(kGrey.copyWith({.octaves = 1}), 16, 16, seed);
    EXPECT_EQ(bytes[0], noise.perm[noise.perm[0]]) << seed;
    EXPECT_EQ(bytes[3], 255);
  }
}

TEST(CloudsGeneratorTest, OctavesAreHeldToOneToEightAndRoughnessZeroKeepsTheFirst) {
  const auto one = runParams(kGrey.copyWith({.octaves = 1}), 40, 24, 5);
  EXPECT_EQ(runParams(kGrey.copyWith({.octaves = 0}), 40, 24, 5), one);
  EXPECT_EQ(runParams(kGrey.copyWith({.octaves = -4}), 40, 24, 5), one);
  // With a roughness of 0 the second and later octaves have amplitude 0, so they add nothing to
  // the total or to the sum.
  EXPECT_EQ(runParams(kGrey.copyWith({.roughness = 0.0}), 40, 24, 5), one);
  EXPECT_EQ(runParams(kGrey.copyWith({.octaves = 12}), 40, 24, 5), runParams(kGrey.copyWith({.octaves = 8}), 40, 24, 5));
  EXPECT_NE(runParams(kGrey.copyWith({.octaves = 2}), 40, 24, 5), one);
  // A negative roughness can make the amplitudes sum to 0: the value is then 0.
  const auto cancelled = runParams(kGrey.copyWith({.octaves = 2, .roughness = -1.0}), 8, 8, 5);
  for (std::size_t o = 0; o < cancelled.size(); o += 4) ASSERT_EQ(cancelled[o], 0);
}

// A noise value v folds to |2v - 1|, which in bytes is |2b - 255|: a plain 191 becomes 127. The
// plain byte has already lost its fraction before it is doubled here, so a difference of 2 is
// allowed.
TEST(CloudsGeneratorTest, DifferenceFoldsTheNoiseAroundItsMiddle) {
  const auto plain = runParams(kGrey, 48, 32, 9);
  const auto folded = runParams(kGrey.copyWith({.difference = true}), 48, 32, 9);
  for (std::size_t o = 0; o < plain.size(); o += 4) {
    ASSERT_LE(std::abs(folded[o] - std::abs(2 * plain[o] - 255)), 2) << "byte " << o;
  }
}

// A scale of -1 or 0 is replaced by 0.001. The value 1e-320 is above zero, so it is not replaced
// and must fail in the coordinate check instead.
TEST(CloudsGeneratorTest, AScaleNotAboveZeroIsATinyOneAndAScaleThatIsNotFiniteFailsTheRun) {
  const auto tiny = runParams(CloudsParams{}.copyWith({.scale = 0.001}), 20, 20, 2);
  EXPECT_EQ(runParams(CloudsParams{}.copyWith({.scale = -1.0}), 20, 20, 2), tiny);
  EXPECT_EQ(runParams(CloudsParams{}.copyWith({.scale = 0.0}), 20, 20, 2), tiny);
  EXPECT_THROW(runParams(CloudsParams{}.copyWith({.scale = std::nan("")}), 20, 20, 2), std::domain_error);
  // So small that x / m / s overflows.
  EXPECT_THROW(runParams(CloudsParams{}.copyWith({.scale = 1e-320}), 20, 20, 2), std::domain_error);
}

// Running the same seed twice must give the same bytes, also with the rows filled in bands.
TEST(CloudsGeneratorTest, TheSeedChoosesTheNoise) {
  const auto bytes = runParams(CloudsParams{}, 32, 32, 4);
  EXPECT_EQ(runParams(CloudsParams{}, 32, 32, 4), bytes);
  EXPECT_NE(runParams(CloudsParams{}, 32, 32, 5), bytes);
}

// Pins the field order and the text form of reals, decimal colours and booleans.
TEST(CloudsGeneratorTest, SchemaSignature) {
  EXPECT_EQ(CloudsParams{}.signature(),
            "clouds|scale=0.3|octaves=5|roughness=0.5|fgColor=4281023061|bgColor=4294967295|difference=false");
}

}  // namespace
}  // namespace kestrune

/*
 * Renders small flares and checks them by relations between pixels more than by fixed bytes. The
 * cases cover the exact link between alpha and colour, the placement of the glow and ghosts,
 * inputs that are not finite, and the unused seed. Default parameters are mostly kept, with
 * copyWith changing just what a case needs.
 */
#include "app/generators/pixel/lens_flare_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "app/generators/pixel/generator_test_support.h"

namespace kestrune {
namespace {

using gentest::allPixelsAre;
using gentest::Pixel;
using gentest::pixelAt;
using gentest::runParams;

TEST(LensFlareGeneratorTest, NoBrightnessIsTransparentAndTheColourIsPremultiplied) {
  EXPECT_TRUE(allPixelsAre(runParams(LensFlareParams{}.copyWith({.brightness = 0.0}), 32, 16), Pixel{0, 0, 0, 0}));
  const auto bytes = runParams(LensFlareParams{}, 64, 32);
  for (std::size_t o = 0; o < bytes.size(); o += 4) {
    const int a = bytes[o + 3];
    ASSERT_EQ(bytes[o], a);
    // Integer division truncates, as premultiplying must: alpha 100 gives 240 * 100 / 255 = 94.
    // Red is 0xFF, so it equals the alpha.
    ASSERT_EQ(bytes[o + 1], 0xF0 * a / 255);
    ASSERT_EQ(bytes[o + 2], 0xD0 * a / 255);
  }
  EXPECT_EQ(runParams(LensFlareParams{}.copyWith({.color = 0x10FFF0D0}), 64, 32), bytes) << "its alpha is not used";
}

TEST(LensFlareGeneratorTest, TheGlowSitsOnTheCentreAndGhostsFollowTheLineThroughTheImageCentre) {
  // Flare on the centre of pixel (20, 25) of a wide image: the ghosts lie on that row.
  const LensFlareParams p = LensFlareParams{}.copyWith({.centerX = 0.205, .centerY = 0.51, .brightness = 1.0});
  const auto bytes = runParams(p, 100, 50);
  // Pixel (20, 25) has its centre at 20.5/100 and 25.5/50, exactly the flare centre, where the
  // main glow alone already contributes its full weight of 1.
  EXPECT_EQ(pixelAt(bytes, 100, 20, 25)[3], 255) << "the main glow and the ghosts add up beyond 1";
  EXPECT_LT(pixelAt(bytes, 100, 20, 40)[3], 255);
  // The ghost beyond the image centre at t = 1.35 (x = 0.605) outshines the rows above it.
  EXPECT_GT(pixelAt(bytes, 100, 60, 25)[3], pixelAt(bytes, 100, 60, 5)[3]);
  // Comparing along the same row shows that the light is a local spot and not a bright band.
  EXPECT_GT(pixelAt(bytes, 100, 60, 25)[3], pixelAt(bytes, 100, 95, 25)[3]);
}

TEST(LensFlareGeneratorTest, ValuesThatAreNotFiniteFailTheRun) {
  // A NaN centre spreads through the ghost distances into the alpha, which is where the run fails.
  EXPECT_THROW(runParams(LensFlareParams{}.copyWith({.centerX = std::nan("")}), 8, 8), std::domain_error);
  EXPECT_THROW(runParams(LensFlareParams{}.copyWith({.brightness = std::numeric_limits<double>::infinity()}), 8, 8),
               std::domain_error);
  EXPECT_EQ(runParams(LensFlareParams{}, 16, 8, 0), runParams(LensFlareParams{}, 16, 8, 3)) << "the seed is not used";
  EXPECT_EQ(LensFlareParams{}.signature(), "lensFlare|centerX=0.35|centerY=0.35|brightness=0.8|color=4294963408");
}

}  // namespace
}  // namespace kestrune

/*
 * Runs the rays with chosen sources, lengths and seeds. Exact bytes are expected only where the
 * fade forces transparency or where colour follows from alpha; elsewhere the noise decides the
 * brightness, so the tests count lit pixels or compare whole images. The last cases cover
 * repeatable seeds, a negative seed and inputs that are not finite.
 */
#include "app/generators/pixel/light_rays_generator.h"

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

TEST(LightRaysGeneratorTest, NoLengthLightsOnlyThePixelAtTheSource) {
  // The source on the centre of pixel (32, 32); every other centre is 1/64 or more away.
  const LightRaysParams p =
      LightRaysParams{}.copyWith({.sourceX = 32.5 / 64, .sourceY = 32.5 / 64, .length = 0.0, .intensity = 1.0});
  // Both values draw as length 0.001. The nearest neighbour is 1/64 = 0.0156 away, so its fade is
  // held at 0.
  for (const double length : {0.0, -2.0}) {
    const auto bytes = runParams(p.copyWith({.length = length}), 64, 64, 1);
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        // The source pixel has full fade, but its brightness still depends on the seeded phase, so
        // no value is asserted for it.
        if (x != 32 || y != 32) {
          ASSERT_EQ(pixelAt(bytes, 64, x, y), (Pixel{0, 0, 0, 0})) << x << "," << y;
        }
      }
    }
  }
}

TEST(LightRaysGeneratorTest, RaysFadeOutAndKeepTheirColourPremultiplied) {
  const auto bytes = runParams(LightRaysParams{}, 64, 64, 2);
  // The corner centre is about 0.492 across and 0.792 down from the source, a distance of 0.93,
  // just over the default length of 0.9.
  EXPECT_EQ(pixelAt(bytes, 64, 0, 63), (Pixel{0, 0, 0, 0})) << "beyond the length";
  EXPECT_EQ(pixelAt(bytes, 64, 63, 63), (Pixel{0, 0, 0, 0}));
  int lit = 0;
  for (std::size_t o = 0; o < bytes.size(); o += 4) {
    const int a = bytes[o + 3];
    lit += a > 0;
    ASSERT_EQ(bytes[o], 255 * a / 255);
    ASSERT_EQ(bytes[o + 1], 0xF4 * a / 255);
    ASSERT_EQ(bytes[o + 2], 0xD6 * a / 255);
  }
  // Asks for more than 512 of the 4096 pixels, so an almost empty image cannot pass on the colour
  // checks alone.
  EXPECT_GT(lit, 64 * 64 / 8);
  // The colour's alpha byte is not used.
  EXPECT_EQ(runParams(LightRaysParams{}.copyWith({.color = 0x00FFF4D6}), 64, 64, 2), bytes);
  EXPECT_TRUE(allPixelsAre(runParams(LightRaysParams{}.copyWith({.intensity = 0.0}), 16, 16, 2), Pixel{0, 0, 0, 0}));
}

TEST(LightRaysGeneratorTest, ASourceOutsideTheImageStillShinesIn) {
  const auto bytes = runParams(LightRaysParams{}.copyWith({.sourceX = -0.3, .sourceY = -0.2}), 32, 32, 2);
  int lit = 0;
  for (std::size_t o = 3; o < bytes.size(); o += 4) lit += bytes[o] > 0;
  // The first pixel centre is about 0.38 from the source, well within the length of 0.9, so some
  // rays must reach the image.
  EXPECT_GT(lit, 0);
}

TEST(LightRaysGeneratorTest, TheSeedTurnsTheFan) {
  const auto bytes = runParams(LightRaysParams{}, 32, 32, 10);
  EXPECT_EQ(runParams(LightRaysParams{}, 32, 32, 10), bytes);
  EXPECT_NE(runParams(LightRaysParams{}, 32, 32, 11), bytes);
  // Seed -1 has to use remainder 96 after the wrap, not share the picture of seed 0.
  EXPECT_NE(runParams(LightRaysParams{}, 32, 32, -1), runParams(LightRaysParams{}, 32, 32, 0));
}

TEST(LightRaysGeneratorTest, ValuesThatAreNotFiniteFailTheRun) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_THROW(runParams(LightRaysParams{}.copyWith({.sourceX = std::nan("")}), 8, 8), std::domain_error);
  // An infinite source still has a finite angle; it is the distance that fails the coordinate
  // check.
  EXPECT_THROW(runParams(LightRaysParams{}.copyWith({.sourceY = inf}), 8, 8), std::domain_error);
  // Density and intensity do not enter the noise coordinates, so these two runs fail at the alpha
  // instead.
  EXPECT_THROW(runParams(LightRaysParams{}.copyWith({.density = std::nan("")}), 8, 8), std::domain_error);
  EXPECT_THROW(runParams(LightRaysParams{}.copyWith({.intensity = std::nan("")}), 8, 8), std::domain_error);
  EXPECT_EQ(LightRaysParams{}.signature(),
            "lightRays|sourceX=0.5|sourceY=0.2|density=18.0|length=0.9|intensity=0.7|color=4294964438");
}

}  // namespace
}  // namespace kestrune

/*
 * Renders small images and compares chosen pixels with values worked out from the ring pitch,
 * width and falloff. Further cases cover waviness, a transparent ring colour, blending,
 * independence from the seed and the parameter signature.
 */
#include "app/generators/pixel/ripples_generator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/generators/pixel/generator_test_support.h"

namespace kestrune {
namespace {

using gentest::allPixelsAre;
using gentest::Pixel;
using gentest::pixelAt;
using gentest::runParams;

TEST(RipplesGeneratorTest, TheDefaultRingsCircleTheTopRightCorner) {
  // 100 x 100: rings every 6 pixels from (100, 0), 0.6 pixels wide, full up to 36 and gone at 90.
  const auto bytes = runParams(RipplesParams{}, 100, 100);
  EXPECT_EQ(pixelAt(bytes, 100, 94, 0), (Pixel{255, 255, 255, 255}));
  // The fifth ring, 30 pixels out and still inside the full-strength zone.
  EXPECT_EQ(pixelAt(bytes, 100, 70, 0), (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(pixelAt(bytes, 100, 97, 0), (Pixel{0, 0, 0, 0})) << "between two rings";
  // The distance is 70.7; the nearest ring, at 72, is 1.3 pixels away, beyond the half width of
  // 0.3.
  EXPECT_EQ(pixelAt(bytes, 100, 50, 50), (Pixel{0, 0, 0, 0}));
  // At 60 pixels the falloff is the smoothstep of 1 - (60 / 90 - 0.4) / 0.6.
  const double u = 1 - (60.0 / 90 - 0.4) / 0.6;
  // u is 0.556, so a is 149.
  const int a = static_cast<int>(std::round(255 * u * u * (3 - 2 * u)));
  EXPECT_EQ(pixelAt(bytes, 100, 40, 0), (Pixel{a, a, a, a}));
  for (int x = 0; x <= 10; ++x) EXPECT_EQ(pixelAt(bytes, 100, x, 0), (Pixel{0, 0, 0, 0})) << x;
}

TEST(RipplesGeneratorTest, TheRingAtRadiusZeroIsADotAtTheOrigin) {
  const auto bytes = runParams(RipplesParams{}.copyWith({.originX = 0.5, .originY = 0.5}), 20, 20);
  EXPECT_EQ(pixelAt(bytes, 20, 10, 10), (Pixel{255, 255, 255, 255}));
  // The pitch of 0.06 x 20 = 1.2 is raised to 2, so this pixel lies midway between the dot and the
  // first ring.
  EXPECT_EQ(pixelAt(bytes, 20, 11, 10), (Pixel{0, 0, 0, 0}));
}

TEST(RipplesGeneratorTest, WavyRingsMoveButFadeByTheUnwavedDistance) {
  const auto plain = runParams(RipplesParams{}, 64, 64);
  const auto wavy = runParams(RipplesParams{}.copyWith({.waviness = 1.0}), 64, 64);
  EXPECT_NE(wavy, plain);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Waves shift rings by up to 1.92 pixels here, so a fade that followed the shifted distance
      // could light pixels past 57.6.
      if (std::hypot(x - 64.0, y) >= 0.9 * 64) {
        ASSERT_EQ(pixelAt(wavy, 64, x, y)[3], 0) << x << "," << y;
      }
    }
  }
}

TEST(RipplesGeneratorTest, ColoursAndSeeds) {
  // Ring alpha 0 leaves only the background, premultiplied by 128 / 255: 255, 128, 64 become 128,
  // 64, 32.
  EXPECT_TRUE(allPixelsAre(runParams(RipplesParams{}.copyWith({.colorA = 0x00FFFFFF, .colorB = 0x80FF8040}), 16, 16),
                           Pixel{128, 64, 32, 128}));
  EXPECT_EQ(runParams(RipplesParams{}, 32, 24, 0), runParams(RipplesParams{}, 32, 24, 77));
  // A ring over a translucent background blends with the arithmetic of source-over.
  const auto over = runParams(RipplesParams{}.copyWith({.colorA = 0xFFFF0000, .colorB = 0x80000080}), 100, 100);
  EXPECT_EQ(pixelAt(over, 100, 94, 0), (Pixel{255, 0, 0, 255}));
}

TEST(RipplesGeneratorTest, SchemaSignature) {
  EXPECT_EQ(RipplesParams{}.signature(),
            "ripples|colorA=4294967295|colorB=0|spacing=0.06|thickness=0.004|originX=1.0|originY=0.0|reach=0.9|"
            "waviness=0.0|waveCount=6");
}

}  // namespace
}  // namespace kestrune

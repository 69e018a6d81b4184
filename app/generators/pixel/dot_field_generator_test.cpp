#include "app/generators/pixel/dot_field_generator.h"

#include <gtest/gtest.h>

#include "app/generators/pixel/generator_test_support.h"

namespace kestrune {
namespace {

using gentest::allPixelsAre;
using gentest::Pixel;
using gentest::pixelAt;
using gentest::runParams;

// Dots of radius 2 every 8 pixels of 64 x 64, centred at 4 + 8k; the reach is 51.2 pixels.
const DotFieldParams kGrid = DotFieldParams{}.copyWith({.spacing = 0.125, .dotSize = 0.5});

TEST(DotFieldGeneratorTest, APlainGridFadesWithTheDistanceFromTheOrigin) {
  const auto bytes = runParams(kGrid, 64, 64);
  EXPECT_EQ(pixelAt(bytes, 64, 4, 4), (Pixel{255, 255, 255, 255})) << "a dot within 40 % of the reach";
  EXPECT_EQ(pixelAt(bytes, 64, 0, 0), (Pixel{0, 0, 0, 0})) << "between the dots";
  EXPECT_EQ(pixelAt(bytes, 64, 7, 4), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(pixelAt(bytes, 64, 60, 60), (Pixel{0, 0, 0, 0})) << "beyond the reach";
  EXPECT_EQ(pixelAt(bytes, 64, 36, 36), (Pixel{0, 0, 0, 0})) << "a falloff below 0.01 draws nothing";
  // Every dot has the same radius; only its opacity falls.
  const int near = pixelAt(bytes, 64, 12, 12)[3], middle = pixelAt(bytes, 64, 28, 20)[3],
            far = pixelAt(bytes, 64, 28, 28)[3];
  EXPECT_EQ(near, 255);
  EXPECT_GT(near, middle);
  EXPECT_GT(middle, far);
  EXPECT_GT(far, 0);
  EXPECT_EQ(pixelAt(bytes, 64, 28, 25)[3], 0) << "the far dot is as small as the near one";
  EXPECT_EQ(pixelAt(bytes, 64, 12, 9)[3], 0);
}

TEST(DotFieldGeneratorTest, WavinessPushesDotsAlongTheirRays) {
  // With six waves the diagonal (45 degrees) is a trough: the dot at (12, 12) moves half a
  // pitch towards the origin.
  const auto bytes = runParams(kGrid.copyWith({.waviness = 1.0}), 64, 64);
  EXPECT_EQ(pixelAt(bytes, 64, 9, 9), (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(pixelAt(bytes, 64, 12, 12), (Pixel{0, 0, 0, 0}));
  EXPECT_NE(bytes, runParams(kGrid, 64, 64));
  // No waves at all: waveCount 0 leaves the grid plain.
  EXPECT_EQ(runParams(kGrid.copyWith({.waviness = 1.0, .waveCount = 0}), 64, 64), runParams(kGrid, 64, 64));
}

TEST(DotFieldGeneratorTest, ColoursSeedsAndTinyOutputs) {
  EXPECT_TRUE(allPixelsAre(runParams(kGrid.copyWith({.colorA = 0x00FFFFFF, .colorB = 0x80FF8040}), 16, 16),
                           Pixel{128, 64, 32, 128}))
      << "a transparent dot colour draws nothing over a premultiplied background";
  EXPECT_EQ(runParams(kGrid, 32, 24, 0), runParams(kGrid, 32, 24, 77)) << "the seed is not used";
  // An output smaller than one pitch still gets the dot at (P / 2, P / 2), clipped.
  const auto tiny = runParams(DotFieldParams{}.copyWith({.dotSize = 1.0, .reach = 2.0}), 1, 1);
  ASSERT_EQ(tiny.size(), 4u);
  EXPECT_GT(tiny[3], 0);
}

TEST(DotFieldGeneratorTest, SchemaSignature) {
  EXPECT_EQ(DotFieldParams{}.signature(),
            "dotField|colorA=4294967295|colorB=0|spacing=0.03|dotSize=0.32|originX=0.0|originY=0.0|reach=0.8|"
            "waviness=0.0|waveCount=6");
}

}  // namespace
}  // namespace kestrune

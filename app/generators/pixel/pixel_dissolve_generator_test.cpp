#include "app/generators/pixel/pixel_dissolve_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "app/generators/pixel/generator_test_support.h"

namespace kestrune {
namespace {

using gentest::Pixel;
using gentest::pixelAt;
using gentest::runParams;

TEST(PixelDissolveGeneratorTest, TheCellHashWrapsIn64Bits) {
  // Worked out with unbounded integers reduced to 64-bit two's complement after every step.
  struct Case {
    std::int64_t i, j, seed;
    int hash;  // K x 65535
  };
  for (const Case& c : {Case{0, 0, 0, 0}, Case{3, 5, 7, 5208}, Case{1, 0, 0, 48644}, Case{0, 1, 0, 44491},
                        Case{12, 34, -9, 16747}, Case{100000, 7, INT64_MAX, 60718}, Case{5, 5, -1, 22359}}) {
    EXPECT_DOUBLE_EQ(pixelDissolveHash(c.i, c.j, c.seed), c.hash / 65535.0) << c.i << "," << c.j << "," << c.seed;
  }
}

TEST(PixelDissolveGeneratorTest, DensityZeroKeepsOnlyCellsWhoseHashIsZero) {
  // On 16 x 16 the pitch is 2 pixels and the reach 9.6; of the cells visited only (0, 0) hashes
  // to 0 with seed 0. It is inset by 0.118 (rounded away) and faded to 1 - d / 2.
  const PixelDissolveParams p = PixelDissolveParams{}.copyWith({.originX = 0.0, .density = 0.0});
  const auto bytes = runParams(p, 16, 16, 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const Pixel expected = x < 2 && y < 2 ? Pixel{236, 236, 236, 236} : Pixel{0, 0, 0, 0};
      EXPECT_EQ(pixelAt(bytes, 16, x, y), expected) << x << "," << y;
    }
  }
}

TEST(PixelDissolveGeneratorTest, DensityTwoFillsTheInnerHalfAndNothingLiesBeyondTheReach) {
  // No shrink: kept squares are whole cells and touch; no fade: they are opaque.
  const PixelDissolveParams p = PixelDissolveParams{}.copyWith({.density = 2.0, .shrink = 0.0, .fade = 0.0});
  constexpr int side = 64;
  const auto bytes = runParams(p, side, side, 3);
  const double reach = 0.6 * side, pitch = 2;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const double d = std::hypot(x + 0.5 - side, y + 0.5);
      const Pixel px = pixelAt(bytes, side, x, y);
      if (d < 0.5 * reach - 2 * pitch) {
        EXPECT_EQ(px, (Pixel{255, 255, 255, 255})) << x << "," << y;
      } else if (d > reach + 2 * pitch) {
        EXPECT_EQ(px, (Pixel{0, 0, 0, 0})) << x << "," << y;
      }
      ASSERT_TRUE(px[3] == 0 || px[3] == 255) << "squares at rotation 0 have hard edges";
    }
  }
  // Shrunk squares have fractional sides: hard at rotation 0, anti-aliased at any other
  // rotation, even a full turn.
  const PixelDissolveParams shrunk = p.copyWith({.shrink = 0.8});
  auto partial = [](const std::vector<std::uint8_t>& bytes) {
    int count = 0;
    for (std::size_t o = 3; o < bytes.size(); o += 4) count += bytes[o] > 0 && bytes[o] < 255;
    return count;
  };
  EXPECT_EQ(partial(runParams(shrunk, side, side, 3)), 0);
  EXPECT_GT(partial(runParams(shrunk.copyWith({.rotation = 2 * std::numbers::pi}), side, side, 3)), 0);
}

TEST(PixelDissolveGeneratorTest, TheKeptCellsDependOnTheHashNotOnTheColours) {
  const PixelDissolveParams p{};
  const auto white = runParams(p, 48, 40, 8);
  const auto coloured =
      runParams(p.copyWith({.paletteColors = std::vector<std::int64_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF}}), 48, 40, 8);
  bool someColour = false;
  for (std::size_t o = 0; o < white.size(); o += 4) {
    ASSERT_EQ(white[o + 3] > 0, coloured[o + 3] > 0) << "byte " << o;
    someColour = someColour || coloured[o] != coloured[o + 1];
  }
  EXPECT_TRUE(someColour);
  EXPECT_EQ(runParams(p, 48, 40, 8), white);
  EXPECT_NE(runParams(p, 48, 40, 9), white);
  // The default origin is the top-right corner; the bottom left stays colorB.
  EXPECT_EQ(pixelAt(white, 48, 0, 39), (Pixel{0, 0, 0, 0}));
}

TEST(PixelDissolveGeneratorTest, TrianglesPointUpAndCirclesAreRound) {
  // One cell of 12.8 pixels at the origin, kept whole and opaque.
  const PixelDissolveParams big = PixelDissolveParams{}.copyWith(
      {.originX = 0.0, .pixelSize = 0.2, .reach = 2.0, .density = 2.0, .shrink = 0.0, .fade = 0.0});
  const auto triangle = runParams(big.copyWith({.shape = 1}), 64, 64, 0);
  EXPECT_EQ(pixelAt(triangle, 64, 6, 1)[3], 255) << "below the apex";
  EXPECT_EQ(pixelAt(triangle, 64, 0, 0)[3], 0) << "beside the apex";
  EXPECT_EQ(pixelAt(triangle, 64, 1, 11)[3], 255) << "the base's left end";
  const auto circle = runParams(big.copyWith({.shape = 2}), 64, 64, 0);
  EXPECT_EQ(pixelAt(circle, 64, 6, 6)[3], 255);
  EXPECT_EQ(pixelAt(circle, 64, 0, 0)[3], 0);
  EXPECT_GT(pixelAt(circle, 64, 2, 1)[3], 0) << "the rim is anti-aliased";
  EXPECT_LT(pixelAt(circle, 64, 2, 1)[3], 255);
}

TEST(PixelDissolveGeneratorTest, ATinyOutputWritesItsOnePixel) {
  const auto bytes = runParams(
      PixelDissolveParams{}.copyWith({.originX = 0.0, .reach = 2.0, .density = 2.0, .shrink = 0.0}), 1, 1, 0);
  ASSERT_EQ(bytes.size(), 4u);
  EXPECT_GT(bytes[3], 0);
}

TEST(PixelDissolveGeneratorTest, ABadShapeIndexOrARotationThatIsNotFiniteFailsTheRun) {
  EXPECT_THROW(runParams(PixelDissolveParams{}.copyWith({.shape = 3}), 8, 8), std::out_of_range);
  EXPECT_THROW(runParams(PixelDissolveParams{}.copyWith({.shape = -1}), 8, 8), std::out_of_range);
  for (const std::int64_t shape : {0, 1}) {
    EXPECT_THROW(runParams(PixelDissolveParams{}.copyWith({.shape = shape, .rotation = std::nan("")}), 8, 8),
                 std::domain_error);
  }
  // An origin that is not a number keeps no cell.
  EXPECT_TRUE(gentest::allPixelsAre(runParams(PixelDissolveParams{}.copyWith({.originX = std::nan("")}), 8, 8),
                                    Pixel{0, 0, 0, 0}));
}

TEST(PixelDissolveGeneratorTest, SchemaSignature) {
  EXPECT_EQ(PixelDissolveParams{}.signature(),
            "pixelDissolve|colorA=4294967295|colorB=0|paletteColors=|originX=1.0|originY=0.0|pixelSize=0.015|"
            "reach=0.6|density=1.0|shrink=0.8|fade=0.5|shape=0|rotation=0.0");
}

}  // namespace
}  // namespace kestrune

/*
 * Runs the mesh gradient on small images and checks the pixels that come back. The cases go from
 * palettes of no colour and one colour, through a symmetric two-colour field and a pixel lying on
 * a control point, to the treatment of softness outside its range and of a point that is not
 * finite. Params are built with copyWith from the defaults, so a field that a case does not name
 * keeps its default value.
 */
#include "app/generators/pixel/mesh_gradient_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "app/generators/pixel/generator_test_support.h"

namespace kestrune {
namespace {

using gentest::allPixelsAre;
using gentest::Pixel;
using gentest::pixelAt;
using gentest::runParams;

using Colours = std::vector<std::int64_t>;
using Points = std::vector<double>;

TEST(MeshGradientGeneratorTest, NoColourIsTransparentAndOneColourKeepsItsAlpha) {
  EXPECT_EQ(runParams(MeshGradientParams{}.copyWith({.colors = Colours{}}), 5, 4),
            std::vector<std::uint8_t>(5 * 4 * 4, 0));
  // The bytes are premultiplied: red 0xFF at alpha 0x80 comes out as 128, not 255.
  EXPECT_TRUE(allPixelsAre(runParams(MeshGradientParams{}.copyWith({.colors = Colours{0x80FF0000}}), 5, 4),
                           Pixel{128, 0, 0, 128}));
}

TEST(MeshGradientGeneratorTest, ColoursWithoutPointsSitAtQuartersOfTheWidth) {
  // Red at (0.25, 0.5) and blue at (0.75, 0.5): the field mirrors across the middle.
  const auto bytes = runParams(MeshGradientParams{}.copyWith({.colors = Colours{0x80FF0000, 0xFF0000FF},
                                                              .pointsXY = Points{}}),
                               64, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Columns x and 63 - x lie equally far from the middle, so the red of one must equal the
      // blue of the other.
      const Pixel p = pixelAt(bytes, 64, x, y), mirrored = pixelAt(bytes, 64, 63 - x, y);
      ASSERT_EQ(p[0], mirrored[2]) << x << "," << y;
      ASSERT_EQ(p[1], 0);
      ASSERT_EQ(p[3], 255) << "opaque whatever the colours' alpha";
    }
  }
  // The centre of column 15 is at 15.5 / 64 = 0.242, close to the red point at 0.25.
  EXPECT_GT(pixelAt(bytes, 64, 15, 8)[0], 200);
  EXPECT_EQ(pixelAt(bytes, 64, 31, 8)[0], pixelAt(bytes, 64, 32, 8)[2]);
}

TEST(MeshGradientGeneratorTest, APixelOnAControlPointIsDominatedButStillABlend) {
  // The first point on the centre of pixel (16, 16) of 64 x 64.
  const auto bytes = runParams(
      MeshGradientParams{}.copyWith({.pointsXY = Points{16.5 / 64, 16.5 / 64, 0.8, 0.2, 0.25, 0.8, 0.8, 0.8}}), 64, 64);
  const Pixel p = pixelAt(bytes, 64, 16, 16);
  // The other three colours keep a small weight even here, hence a tolerance of 3 instead of
  // equality.
  EXPECT_NEAR(p[0], 0xFF, 3);
  EXPECT_NEAR(p[1], 0x6C, 3);
  EXPECT_NEAR(p[2], 0xAB, 3);
  EXPECT_EQ(p[3], 255);
}

TEST(MeshGradientGeneratorTest, SoftnessIsHeldAndAPointThatIsNotFiniteFailsTheRun) {
  const MeshGradientParams p{};
  EXPECT_EQ(runParams(p.copyWith({.softness = 0.0}), 24, 24), runParams(p.copyWith({.softness = 0.4}), 24, 24));
  EXPECT_EQ(runParams(p.copyWith({.softness = 9.0}), 24, 24), runParams(p.copyWith({.softness = 5.0}), 24, 24));
  // Not a number counts as the upper end of the range, not as the default.
  EXPECT_EQ(runParams(p.copyWith({.softness = std::nan("")}), 24, 24), runParams(p.copyWith({.softness = 5.0}), 24, 24));
  EXPECT_NE(runParams(p.copyWith({.softness = 3.0}), 24, 24), runParams(p, 24, 24));
  EXPECT_THROW(runParams(p.copyWith({.pointsXY = Points{std::nan(""), 0.5}}), 8, 8), std::domain_error);
  EXPECT_EQ(runParams(p, 24, 24, 0), runParams(p, 24, 24, 5)) << "the seed is not used";
  EXPECT_EQ(MeshGradientParams{}.signature(),
            "meshGradient|colors=4294929579,4285753087,4289265528,4278241791|"
            "pointsXY=0.2,0.25,0.8,0.2,0.25,0.8,0.8,0.8|softness=1.6");
}

}  // namespace
}  // namespace kestrune

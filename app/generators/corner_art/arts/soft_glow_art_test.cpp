/*
 * Checks the glow by sampling the alpha of single pixels at known distances from the oval's edge.
 * The helper builds an art from anchor, radius and softness, and most geometry cases use radius
 * 0.5 so that the expected half axes, 25.6 and 20.8 pixels, are easy to compare with. Ramp
 * handling, opacity and two golden images complete the set.
 */
#include "app/generators/corner_art/arts/soft_glow_art.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/generators/corner_art/arts/corner_art_kinds_test.h"
#include "toolkit/testing/golden_image.h"

namespace kestrune {
namespace {

using namespace kestrune::testing;

SoftGlowArt glow(ArtAnchor anchor, double radius = 0.42, double softness = 0.85) {
  SoftGlowArt art;
  art.anchor = anchor;
  art.radius = radius;
  art.softness = softness;
  return art;
}

TEST(SoftGlowArtTest, TheSeedIsNotUsed) {
  const ArtStyle style = styleOf({0xFFFFFFFF});
  EXPECT_EQ(paintArt(SoftGlowArt{}, 96, 64, style, 1).premultipliedBytes(),
            paintArt(SoftGlowArt{}, 96, 64, style, 99).premultipliedBytes());
}

TEST(SoftGlowArtTest, TheCentreAnchorPutsTheOvalInTheMiddleAndTheOthersInTheirCorner) {
  const ArtStyle style = styleOf({0xFFFFFFFF});
  const toolkit::Image centred = paintArt(glow(ArtAnchor::center, 0.5, 0.2), 96, 64, style, 0);
  EXPECT_EQ(pixelAt(centred, 48, 32)[3], 255);
  EXPECT_EQ(pixelAt(centred, 0, 0)[3], 0);
  EXPECT_EQ(pixelAt(centred, 95, 63)[3], 0);
  const toolkit::Image corner = paintArt(glow(ArtAnchor::bottomRight, 0.5, 0.2), 96, 64, style, 0);
  // The sample is 10 pixels left of and 8 above the bottom right corner, well inside the quarter
  // oval with its half axes of 25.6 and 20.8. The middle of the image, 48 pixels away, must stay
  // empty.
  EXPECT_GT(pixelAt(corner, 86, 56)[3], 200);
  EXPECT_EQ(pixelAt(corner, 0, 0)[3], 0);
  EXPECT_EQ(pixelAt(corner, 48, 32)[3], 0);
}

TEST(SoftGlowArtTest, NoSoftnessIsASharpOvalBlurredByHalfAPixel) {
  // R = 0.5 * 64 = 32: an oval 51.2 wide and 41.6 high about the centre.
  const toolkit::Image sharp = paintArt(glow(ArtAnchor::center, 0.5, 0.0), 96, 64, styleOf({0xFFFFFFFF}), 0);
  // The samples straddle the edge: 23 < 25.6 < 28 horizontally and 18 < 20.8 < 23 vertically.
  EXPECT_EQ(pixelAt(sharp, 48 - 23, 32)[3], 255) << "inside the left edge";
  EXPECT_EQ(pixelAt(sharp, 48 - 28, 32)[3], 0) << "outside it";
  EXPECT_EQ(pixelAt(sharp, 48, 32 - 18)[3], 255);
  EXPECT_EQ(pixelAt(sharp, 48, 32 - 23)[3], 0);
  // Full softness blurs by 32 * 0.6 = 19.2 pixels, enough to lower even the centre below full
  // alpha.
  const toolkit::Image soft = paintArt(glow(ArtAnchor::center, 0.5, 1.0), 96, 64, styleOf({0xFFFFFFFF}), 0);
  EXPECT_GT(pixelAt(soft, 48 - 28, 32)[3], 0) << "a soft glow reaches past the oval";
  EXPECT_LT(pixelAt(soft, 48, 32)[3], 255);
}

TEST(SoftGlowArtTest, TheStylesOpacityFadesTheFirstColour) {
  const toolkit::Image faded =
      paintArt(glow(ArtAnchor::center, 0.5, 0.0), 96, 64, styleOf({0xFF00FF00, 0xFFFF0000}, 0.5), 0);
  const auto p = pixelAt(faded, 48, 32);
  EXPECT_EQ(p[0], 0);
  // Half of 255 rounds to 128 in both green and alpha, which shows that the pixel values are
  // premultiplied. The second ramp colour, red, must not contribute.
  EXPECT_NEAR(p[1], 128, 1);
  EXPECT_NEAR(p[3], 128, 1);
}

TEST(SoftGlowArtTest, AnEmptyRampFailsBeforeAnythingIsDrawn) {
  EXPECT_THROW(paintArt(SoftGlowArt{}, 96, 64, styleOf({}), 1), std::invalid_argument);
  EXPECT_EQ(countOf(recordedCalls(SoftGlowArt{}, {96, 64}, styleOf({}), 1), "drawOval"), 0);
}

TEST(SoftGlowArtTest, MatchesItsGoldenImages) {
  const QString dir = QString::fromUtf8(VELLICOR_TESTDATA_DIR);
  toolkit::testing::expectMatchesGolden(toQImage(paintArt(SoftGlowArt{}, 96, 64, styleOf({0xFFFFE4A0}), 0)),
                                        dir + "/soft_glow_default.png");
  toolkit::testing::expectMatchesGolden(
      toQImage(paintArt(glow(ArtAnchor::center, 0.6, 0.5), 96, 64, styleOf({0xFF7A5CFF}, 0.8), 0)),
      dir + "/soft_glow_centre.png");
}

}  // namespace
}  // namespace kestrune

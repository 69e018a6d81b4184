/*
 * Checks the dot field in two ways: by counting the circles sent to a recording canvas, and by
 * reading pixels of a painted image. Most pixel checks use coarse, whose wide step and large dots
 * let a single pixel tell whether a dot is there. The remaining tests cover anchors, the seed, an
 * empty ramp and a stored reference image.
 */
#include "app/generators/corner_art/arts/dot_field_art.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "app/generators/corner_art/arts/corner_art_kinds_test.h"
#include "app/generators/decorative_math.h"
#include "toolkit/testing/golden_image.h"

namespace kestrune {
namespace {

using namespace kestrune::testing;

constexpr std::uint32_t kWhite = 0xFFFFFFFF;

// A coarse field on 96 x 64: step 16, so the grid points below 0.7 x the sides are x = 16 ... 64
// and y = 16, 32.
DotFieldArt coarse(double reach, double waviness = 0.0) {
  DotFieldArt art;
  art.spacing = 0.25;
  art.dotSize = 0.05;
  art.reach = reach;
  art.waviness = waviness;
  art.waveCount = 4;
  return art;
}

TEST(DotFieldArtTest, GridPointsStopShortOfSevenTenthsOfEachSideAndFadeOut) {
  struct Case {
    const char* what;
    DotFieldArt art;
    toolkit::Size size;
    long dots;
  };
  // A reach of 10 puts the fade distance at 640, far outside the area, so only the 0.7 limit
  // counts: 4 columns by 2 rows make 8 dots.
  DotFieldArt none = coarse(10);
  none.reach = 0;
  DotFieldArt notANumber = coarse(10);
  notANumber.spacing = std::nan("");
  const Case cases[] = {
      {"every grid point within reach", coarse(10), {96, 64}, 8},
      // Reach 32: only (16, 16) lies closer than the fade distance.
      {"faded beyond the reach", coarse(0.5), {96, 64}, 1},
      {"reach 0", none, {96, 64}, 0},
      // 0.7 x 4 is below the 3-pixel step.
      {"too low for one row", DotFieldArt{}, {96, 4}, 0},
      {"an empty area", DotFieldArt{}, {0, 64}, 0},
      {"a step that is not a number", notANumber, {96, 64}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(countOf(recordedCalls(c.art, c.size, styleOf({kWhite}), 1), "drawCircle"), c.dots) << c.what;
}

TEST(DotFieldArtTest, DotsSitOnTheGridOrMoveAlongTheirRay) {
  const toolkit::Image flat = paintArt(coarse(10), 96, 64, styleOf({kWhite}), 1);
  EXPECT_GT(pixelAt(flat, 32, 16)[3], 200);
  EXPECT_GT(pixelAt(flat, 64, 32)[3], 200);
  // (40, 24) is the middle of a grid cell, 11.3 from the nearest dot centres, while the dot radius
  // is 3.2.
  EXPECT_EQ(pixelAt(flat, 40, 24)[3], 0);
  // Four waves over the angle: (16, 16) at 45 degrees stays, (32, 16) moves out by
  // 16 sin(4 atan(1/2)) along its ray.
  const toolkit::Image wavy = paintArt(coarse(10, 1.0), 96, 64, styleOf({kWhite}), 1);
  EXPECT_GT(pixelAt(wavy, 16, 16)[3], 200);
  const double theta = std::atan2(16.0, 32.0);
  const double delta = 16 * std::sin(4 * theta);
  // The shift is 15.36, well over the radius of 3.2, so the old place is empty and the dot now
  // sits near (45.7, 22.9).
  EXPECT_EQ(pixelAt(wavy, 32, 16)[3], 0);
  EXPECT_GT(pixelAt(wavy, static_cast<int>(32 + delta * std::cos(theta)), static_cast<int>(16 + delta * std::sin(theta)))[3],
            200);
}

TEST(DotFieldArtTest, EachDotIsFadedByItsDistance) {
  const toolkit::Image image = paintArt(coarse(0.9), 96, 64, styleOf({0xFFFF0000, 0xFF00FF00}, 0.5), 1);
  for (const auto& [x, y] : {std::pair{16, 16}, std::pair{48, 16}, std::pair{32, 32}}) {
    const double f = radialFalloff(std::hypot(x, y), 0.9 * 64);
    const auto p = pixelAt(image, x, y);
    // Opacity 0.5 gives a full alpha of about 128, which the falloff then scales.
    EXPECT_NEAR(p[3], 128 * f, 3) << x << ", " << y;
    // The second ramp colour is pure green, so a zero here shows that only the first one is used.
    EXPECT_EQ(p[1], 0);
  }
}

TEST(DotFieldArtTest, TheAnchorMirrorsTheFieldAndTheSeedIsIgnored) {
  const ArtStyle style = styleOf({kWhite});
  const DotFieldArt art;
  const QImage reference = toQImage(paintArt(art, 96, 64, style, 1));
  EXPECT_EQ(paintArt(art, 96, 64, style, 123).premultipliedBytes(), paintArt(art, 96, 64, style, 1).premultipliedBytes());
  DotFieldArt topRight = art;
  topRight.anchor = ArtAnchor::topRight;
  EXPECT_LT(shareOfPixelsOff(toQImage(paintArt(topRight, 96, 64, style, 1)), reference.mirrored(true, false)), 0.01);
  DotFieldArt centre = art;
  centre.anchor = ArtAnchor::center;
  // The centre anchor must give the same pixels as the default anchor.
  EXPECT_EQ(toQImage(paintArt(centre, 96, 64, style, 1)), reference);
}

TEST(DotFieldArtTest, AnEmptyRampFailsBeforeAnythingIsDrawn) {
  EXPECT_THROW(paintArt(DotFieldArt{}, 96, 64, styleOf({}), 1), std::invalid_argument);
  // The line above sees the exception; this one sees that no canvas call came before it.
  EXPECT_TRUE(recordedCalls(DotFieldArt{}, {96, 64}, styleOf({}), 1).empty());
}

TEST(DotFieldArtTest, MatchesItsGoldenImage) {
  // At this size both minimums apply: the step rises from 1.6 to 3 and the radius from 0.256 to
  // 0.6.
  toolkit::testing::expectMatchesGolden(toQImage(paintArt(DotFieldArt{}, 96, 64, styleOf({0xFF2E5BFF}), 0)),
                                        QString::fromUtf8(VELLICOR_TESTDATA_DIR) + "/dot_field_default.png");
}

}  // namespace
}  // namespace kestrune

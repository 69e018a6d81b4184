/*
 * Tests the award badge by reading single pixels, counting recorded canvas calls and comparing
 * with a stored image. The three ramp colours differ in every channel, so one pixel tells which
 * part was painted there: gold for the laurel, blue for the medallion, red for the ribbons. Sample
 * positions are derived from the default proportions on a 200 x 100 area, where the shorter side
 * of 100 makes each fraction a percentage.
 */
#include "app/generators/corner_art/arts/award_badge_art.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/generators/corner_art/arts/corner_art_kinds_test.h"
#include "toolkit/testing/golden_image.h"

namespace kestrune {
namespace {

using namespace kestrune::testing;

constexpr std::uint32_t kGold = 0xFFD4A017, kBlue = 0xFF1F4FA8, kRed = 0xFFC0262D;

TEST(AwardBadgeArtTest, TheBadgeSitsInItsCornerOrInTheMiddle) {
  // 200 x 100: m = 100, leaf 9, wreath 36, medallion 17, ribbon 22: inset max(40.95, 39).
  const ArtStyle style = styleOf({kGold, kBlue, kRed});
  const AwardBadgeArt badge;
  const toolkit::Offset corner = badge.badgeCentre({200, 100});
  EXPECT_DOUBLE_EQ(corner.dx, 0.55 * 9 + 36);
  EXPECT_DOUBLE_EQ(corner.dy, 0.55 * 9 + 36);
  struct Case {
    ArtAnchor anchor;
    int x, y;
  };
  // The inset of 40.95 is cut to pixel 40. Mirroring maps pixel x to 199 - x and y to 99 - y,
  // hence the extra - 1 in the table.
  const int f = static_cast<int>(corner.dx);
  for (const Case& c : {Case{ArtAnchor::topLeft, f, f}, Case{ArtAnchor::topRight, 200 - f - 1, f},
                        Case{ArtAnchor::bottomLeft, f, 100 - f - 1}, Case{ArtAnchor::bottomRight, 200 - f - 1, 100 - f - 1},
                        Case{ArtAnchor::center, 100, 50}}) {
    const toolkit::Image image = paintArt(badge.copyWith({.anchor = c.anchor}), 200, 100, style, 0);
    EXPECT_EQ(pixelAt(image, c.x, c.y), (std::array<int, 4>{0x1F, 0x4F, 0xA8, 255})) << static_cast<int>(c.anchor);
  }
  // The ribbons hang below the medallion, and point up once flipped for the bottom corners.
  const int tail = f + static_cast<int>(17 * 0.55 + 22 * 0.5);
  // Row 60 is below the medallion, which ends at 57.95, and column 44 is inside the right-hand
  // tail, so the ribbon's red shows unmixed.
  const int tailX = f + static_cast<int>(0.26 * 17);
  EXPECT_EQ(pixelAt(paintArt(badge, 200, 100, style, 0), tailX, tail)[0], 0xC0);
  EXPECT_EQ(pixelAt(paintArt(badge.copyWith({.anchor = ArtAnchor::bottomLeft}), 200, 100, style, 0), tailX, 99 - tail)[0],
            0xC0);
  // Mirrored left to right for topRight.
  const QImage topLeft = toQImage(paintArt(badge, 200, 100, style, 0));
  // Up to one pixel in a hundred may differ, since antialiased edges need not mirror exactly.
  EXPECT_LT(shareOfPixelsOff(toQImage(paintArt(badge.copyWith({.anchor = ArtAnchor::topRight}), 200, 100, style, 0)),
                                 topLeft.mirrored(true, false)), 0.01);
}

TEST(AwardBadgeArtTest, PartsAndLeafPairsAreCounted) {
  ArtStyle style = styleOf({kGold, kBlue, kRed});
  style.accentLine = toolkit::Color(0xFFFFFFFF);
  struct Case {
    const char* what;
    AwardBadgeArt art;
    long paths, circles;
  };
  const AwardBadgeArt badge;
  // Paths are two ribbons, two stems and four leaves per pair, two on each side: 32 by default, 12
  // at the lower clamp and 76 at the upper. Circles are the medallion and its ring.
  const Case cases[] = {
      {"defaults: ribbons, stems, 7 pairs a side, medallion and ring", badge, 2 + 2 + 4 * 7, 2},
      {"one pair counts as two", badge.copyWith({.leafPairs = 1}), 2 + 2 + 4 * 2, 2},
      {"thirty count as eighteen", badge.copyWith({.leafPairs = 30}), 2 + 2 + 4 * 18, 2},
      {"ribbons of no length", badge.copyWith({.ribbonLength = 0}), 2 + 4 * 7, 2},
      {"no ribbons", badge.copyWith({.showRibbons = false}), 2 + 4 * 7, 2},
      {"no medallion, so no ring either", badge.copyWith({.showMedallion = false}), 2 + 2 + 4 * 7, 0},
  };
  for (const Case& c : cases) {
    const auto calls = recordedCalls(c.art, {96, 64}, style, 1);
    EXPECT_EQ(countOf(calls, "drawPath"), c.paths) << c.what;
    EXPECT_EQ(countOf(calls, "drawCircle"), c.circles) << c.what;
  }
  style.accentLine.reset();
  EXPECT_EQ(countOf(recordedCalls(badge, {96, 64}, style, 1), "drawCircle"), 1) << "no ring without an accent";
}

TEST(AwardBadgeArtTest, TwoColoursFadeTheRibbonsTwice) {
  const toolkit::Image image =
      paintArt(AwardBadgeArt{}.copyWith({.anchor = ArtAnchor::center}), 200, 100, styleOf({kGold, 0xFF0000FF}, 0.5), 0);
  EXPECT_NEAR(pixelAt(image, 100, 50)[3], 128, 1) << "the medallion at half";
  const int tailY = 50 + static_cast<int>(17 * 0.55 + 22 * 0.5);
  const int tailX = 100 + static_cast<int>(0.26 * 17);
  // The sampled point (104, 70) is clear of the medallion, so its alpha is the ribbon's alone: 255
  // * 0.5 * 0.5 = 63.75. Premultiplied blue has the same value.
  EXPECT_NEAR(pixelAt(image, tailX, tailY)[3], 64, 1) << "the ribbons at a quarter";
  EXPECT_NEAR(pixelAt(image, tailX, tailY)[2], 64, 1);
}

TEST(AwardBadgeArtTest, TheSeedIsIgnoredAndEmptyRampsAndAreasDrawNothing) {
  const ArtStyle style = styleOf({kGold, kBlue, kRed});
  const AwardBadgeArt badge;
  EXPECT_EQ(paintArt(badge, 96, 64, style, 1).premultipliedBytes(), paintArt(badge, 96, 64, style, 99).premultipliedBytes());
  // An empty call list shows that paint returned before even a save or transform was recorded.
  EXPECT_TRUE(recordedCalls(badge, {96, 64}, styleOf({}), 1).empty());
  // The canvas keeps its full size while the area has no width, so a stray dot from the stem's
  // least width would be seen.
  EXPECT_TRUE(isBlank(paintArtSized(badge, 96, 64, {0, 64}, style, 1)));
  const toolkit::Image image = paintArt(badge.copyWith({.leafPairs = 12, .opening = 0.1}), 96, 64, style, 4);
  EXPECT_FALSE(isBlank(image));
}

TEST(AwardBadgeArtTest, MatchesItsGoldenImage) {
  // At a side of 64 the default stem would be 0.512 wide, so this image also covers the 0.8
  // minimum.
  toolkit::testing::expectMatchesGolden(
      toQImage(paintArt(AwardBadgeArt{}, 96, 64, styleOf({kGold, kBlue, kRed}), 0)),
      QString::fromUtf8(VELLICOR_TESTDATA_DIR) + "/award_badge_default.png");
}

}  // namespace
}  // namespace kestrune

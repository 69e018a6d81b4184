/*
 * Checks the ripples in three ways: by counting recorded drawPath calls, by testing the ring
 * path's geometry directly, and by reading pixels of painted images. Most cases use a 96 x 64
 * area, where the shorter side of 64 gives round figures for spacing, fade and stroke width. The
 * expected numbers follow from the default spacing and the fade factors in the drawing code, so
 * changing either means working them out again.
 */
#include "app/generators/corner_art/arts/ripples_art.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "app/generators/corner_art/arts/corner_art_kinds_test.h"
#include "toolkit/testing/golden_image.h"

namespace kestrune {
namespace {

using namespace kestrune::testing;

constexpr std::uint32_t kRipplesArtWhite = 0xFFFFFFFF;

// Leaves the other fields at their defaults, which the expected radii and counts rely on.
RipplesArt ripples(std::int64_t rings, bool fullCircle = false) {
  RipplesArt art;
  art.ringCount = rings;
  art.fullCircle = fullCircle;
  return art;
}

TEST(RipplesArtTest, RingsStopAtTheCountOrWhereTheyHaveFadedOut) {
  // On 96 x 64 the spacing is 5.76: corner rings fade out at 70.4, centred ones at 35.2.
  struct Case {
    std::int64_t rings;
    bool fullCircle;
    long drawn;
  };
  // Corner radii are (i + 2) x 5.76, and 12 x 5.76 = 69.12 is the last below 70.4, so i runs from
  // 0 to 10 and 11 rings are drawn. Centred radii are (i + 1) x 5.76, and 6 x 5.76 = 34.56 is the
  // last below 35.2, so 6 are drawn.
  const Case cases[] = {{0, false, 0},  {-5, false, 0}, {8, false, 8},   {3, false, 3},
                        {100, false, 11}, {8, true, 6}, {100, true, 6}, {1, true, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(countOf(recordedCalls(ripples(c.rings, c.fullCircle), {96, 64}, styleOf({kRipplesArtWhite}), 1), "drawPath"),
              c.drawn)
        << c.rings << (c.fullCircle ? " around the centre" : " in the corner");
  }
  // A spacing that is not a number draws no ring, whatever the count.
  RipplesArt broken = ripples(1'000'000'000);
  broken.spacing = std::nan("");
  EXPECT_EQ(countOf(recordedCalls(broken, {96, 64}, styleOf({kRipplesArtWhite}), 1), "drawPath"), 0);
}

TEST(RipplesArtTest, AWavyCircleSwingsAboutItsRadius) {
  // The points at 0, 90, 180 and 270 degrees are among the 2-degree steps, so the bounds reach the
  // full radius despite the straight segments.
  const toolkit::Path plain = RipplesArt::wavyCircle({50, 40}, 7, 20, 0);
  const toolkit::Rect bounds = plain.getBounds();
  EXPECT_NEAR(bounds.left, 30, 1e-9);
  EXPECT_NEAR(bounds.right, 70, 1e-9);
  EXPECT_NEAR(bounds.top, 20, 1e-9);
  EXPECT_NEAR(bounds.bottom, 60, 1e-9);
  EXPECT_EQ(plain.contourClosed(), std::vector<bool>{true});
  // Two waves of amplitude 5: out at 45 degrees, in at 0 and 90.
  const toolkit::Path wavy = RipplesArt::wavyCircle({0, 0}, 2, 20, 5);
  EXPECT_TRUE(wavy.contains({24 / std::sqrt(2.0), 24 / std::sqrt(2.0)}));
  // At 90 degrees the sine of two waves is 0, so the edge lies at the plain radius of 20, between
  // these two points.
  EXPECT_TRUE(wavy.contains({0, 19.5}));
  EXPECT_FALSE(wavy.contains({0, 20.5}));
  // Moved to the origin, the ring without waves stays at 20 on the diagonal, so 21 is outside it,
  // while the wavy one reaches about 25 there.
  EXPECT_FALSE(plain.shift({-50, -40}).contains({21 / std::sqrt(2.0), 21 / std::sqrt(2.0)}));
}

TEST(RipplesArtTest, RingsFadeOutwardsInTheFirstColour) {
  RipplesArt art = ripples(2);
  art.waviness = 0;
  art.thickness = 0.04;  // 2.56 wide, so the middle of the stroke is fully covered
  const toolkit::Image image = paintArt(art, 96, 64, styleOf({0xFF00FF00, 0xFFFF0000}, 0.5), 0);
  // Ring 0 at radius 11.52 (fade 1 - 11.52 / 70.4), ring 1 at 17.28.
  const auto probe = [&](double r) {
    // Steps along the diagonal from the corner: radius 11.52 gives pixel (8, 8), which lies wholly
    // within the stroke from 10.24 to 12.8.
    const int d = static_cast<int>(r / std::sqrt(2.0));
    return pixelAt(image, d, d);
  };
  const auto first = probe(11.52), second = probe(17.28);
  EXPECT_EQ(first[0], 0);
  // Opacity 0.5 gives an alpha of about 128, which the fade lowers to 107 here and to 97 on the
  // second ring.
  EXPECT_NEAR(first[3], std::lround(128 * (1 - 11.52 / 70.4)), 3);
  EXPECT_NEAR(second[3], std::lround(128 * (1 - 17.28 / 70.4)), 3);
  EXPECT_EQ(probe(14.4)[3], 0) << "between the rings";
  EXPECT_EQ(pixelAt(image, 2, 2)[3], 0) << "nothing inside the first ring";
}

TEST(RipplesArtTest, TheAnchorPlacesTheRingsAndTheSeedIsIgnored) {
  const ArtStyle style = styleOf({kRipplesArtWhite});
  const RipplesArt corner = ripples(8);
  const QImage reference = toQImage(paintArt(corner, 96, 64, style, 1));
  RipplesArt centre = corner;
  centre.anchor = ArtAnchor::center;
  EXPECT_EQ(toQImage(paintArt(centre, 96, 64, style, 1)), reference) << "centre anchor, corner rings: the top left";
  RipplesArt mirrored = corner;
  mirrored.anchor = ArtAnchor::bottomRight;
  EXPECT_LT(shareOfPixelsOff(toQImage(paintArt(mirrored, 96, 64, style, 1)), reference.mirrored(true, true)), 0.01);
  EXPECT_EQ(paintArt(corner, 96, 64, style, 77).premultipliedBytes(),
            paintArt(corner, 96, 64, style, 1).premultipliedBytes());
  // Full circles lie about the middle of the area.
  RipplesArt full = ripples(3, true);
  full.waviness = 0;
  full.thickness = 0.08;
  const toolkit::Image around = paintArt(full, 96, 64, style, 1);
  // The first ring has radius 5.76 and a stroke 5.12 wide, so it covers 3.2 to 8.32 from the
  // middle. Pixel 54 spans 6 to 7 to the right of x = 48 and pixel 41 the same distance to the
  // left, hence the unequal offsets.
  EXPECT_GT(pixelAt(around, 48 + 6, 32)[3], 100);
  EXPECT_GT(pixelAt(around, 48 - 7, 32)[3], 100);
  EXPECT_EQ(pixelAt(around, 48, 32)[3], 0);
}

TEST(RipplesArtTest, EmptyAreasShowNothingAndAnEmptyRampFails) {
  for (const bool full : {false, true}) {
    EXPECT_TRUE(isBlank(paintArtSized(ripples(8, full), 96, 64, {0, 64}, styleOf({kRipplesArtWhite}), 1)));
    EXPECT_TRUE(isBlank(paintArtSized(ripples(8, full), 96, 64, {96, 0}, styleOf({kRipplesArtWhite}), 1)));
  }
  EXPECT_THROW(paintArt(RipplesArt{}, 96, 64, styleOf({}), 1), std::invalid_argument);
  // The ramp check comes before withAnchor gets the canvas, so no call is recorded.
  EXPECT_TRUE(recordedCalls(RipplesArt{}, {96, 64}, styleOf({}), 1).empty());
}

TEST(RipplesArtTest, MatchesItsGoldenImage) {
  toolkit::testing::expectMatchesGolden(toQImage(paintArt(RipplesArt{}, 96, 64, styleOf({0xFF9AD8FF}), 0)),
                                        QString::fromUtf8(VELLICOR_TESTDATA_DIR) + "/ripples_default.png");
}

}  // namespace
}  // namespace kestrune

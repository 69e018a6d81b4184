/*
 * Checks the speckles in three ways: by counting recorded circles, by replaying the random draws
 * to predict where one speckle lands, and by scanning for pixels that must stay transparent. The
 * helper sets the four numeric parameters and leaves the anchor at its default. The seed tests
 * compare complete pictures, and one golden image pins the default look.
 */
#include "app/generators/corner_art/arts/speckles_art.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "app/core/random/seeded_random.h"
#include "app/generators/corner_art/arts/corner_art_kinds_test.h"
#include "toolkit/testing/golden_image.h"

namespace kestrune {
namespace {

using namespace kestrune::testing;

constexpr std::uint32_t kSpecklesArtWhite = 0xFFFFFFFF;

SpecklesArt speckles(std::int64_t count, double minSize = 0.004, double maxSize = 0.012, double scatter = 0.6) {
  SpecklesArt art;
  art.count = count;
  art.minSize = minSize;
  art.maxSize = maxSize;
  art.scatter = scatter;
  return art;
}

// True when every pixel at or beyond x0 (or at or below y0) is transparent.
bool blankBeyond(const toolkit::Image& image, int x0, int y0) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((x >= x0 || y >= y0) && pixelAt(image, x, y)[3] != 0) return false;
  return true;
}

TEST(SpecklesArtTest, TheCountIsClampedToOneAndFiveHundred) {
  const ArtStyle style = styleOf({kSpecklesArtWhite});
  // Pairs of requested and drawn counts: zero and negative values give one speckle, and 1000 is
  // cut to 500.
  for (const auto& [count, drawn] : std::vector<std::pair<std::int64_t, long>>{{0, 1}, {-7, 1}, {60, 60}, {1000, 500}})
    EXPECT_EQ(countOf(recordedCalls(speckles(count), {96, 64}, style, 1), "drawCircle"), drawn) << count;
}

TEST(SpecklesArtTest, FiveDrawsPlaceSizeAndFadeEachSpeckle) {
  // One speckle of radius between 6.4 and 12.8 (the sizes given the wrong way round).
  const int w = 400, h = 320;
  // Replays the generator with the seed given to paintArt. The draws must be taken in the same
  // order as in the painting loop, or the predicted centre and radius belong to another speckle.
  SeededRandom random(21);
  const double d1 = random.nextDouble(), d2 = random.nextDouble(), d3 = random.nextDouble(),
               d4 = random.nextDouble(), d5 = random.nextDouble();
  const SpecklesArt art = speckles(1, 0.04, 0.02, 1.0);
  const toolkit::Image image = paintArt(art, w, h, styleOf({kSpecklesArtWhite}), 21);
  const double cx = d1 * d2 * w, cy = d3 * d4 * h;
  // The same interpolation as in the art, from 0.04 * 320 = 12.8 at a draw of 0 down towards 6.4
  // at a draw of 1.
  const double radius = (d5 * (0.02 - 0.04) + 0.04) * 320;
  ASSERT_GE(radius, 6.4);
  ASSERT_LE(radius, 12.8);
  // Makes sure that the samples to the right of the speckle lie inside the image.
  ASSERT_LT(cx + radius + 2, w);
  const double g = std::clamp(1 - std::max(d1 * d2, d3 * d4), 0.2, 1.0);
  EXPECT_NEAR(pixelAt(image, static_cast<int>(cx), static_cast<int>(cy))[3], 255 * g, 2);
  // Two pixels inside the edge must be painted and two pixels outside must be empty, which pins
  // the radius without depending on antialiasing.
  EXPECT_GT(pixelAt(image, static_cast<int>(cx + radius - 2), static_cast<int>(cy))[3], 0);
  EXPECT_EQ(pixelAt(image, static_cast<int>(cx + radius + 2), static_cast<int>(cy))[3], 0);
}

TEST(SpecklesArtTest, SpecklesStayWithinTheScatterOfTheCorner) {
  // Radii up to 0.012 x 64 = 0.77 pixels.
  const toolkit::Image image = paintArt(speckles(500, 0.004, 0.012, 0.3), 96, 64, styleOf({kSpecklesArtWhite}), 3);
  // The limits are 28.8 + 0.77, rounded up to column 30, and 19.2 + 0.77, rounded up to row 20.
  // With the scatter raised to 0.1 they become 9.6 + 0.77, giving 11, and 6.4 + 0.77, giving 8.
  EXPECT_TRUE(blankBeyond(image, static_cast<int>(std::ceil(0.3 * 96 + 0.77)), static_cast<int>(std::ceil(0.3 * 64 + 0.77))));
  EXPECT_FALSE(isBlank(image));
  // A scatter of 0 counts as 0.1.
  EXPECT_TRUE(blankBeyond(paintArt(speckles(500, 0.004, 0.012, 0.0), 96, 64, styleOf({kSpecklesArtWhite}), 3), 11, 8));
}

TEST(SpecklesArtTest, SeedsAnchorsAndEmptyAreas) {
  const ArtStyle style = styleOf({0xFFFFD27F}, 0.8);
  const SpecklesArt art;
  EXPECT_EQ(paintArt(art, 96, 64, style, 0).premultipliedBytes(),
            paintArt(art, 96, 64, style, 5614165).premultipliedBytes());
  EXPECT_EQ(paintArt(art, 96, 64, style, 9).premultipliedBytes(), paintArt(art, 96, 64, style, 9).premultipliedBytes());
  EXPECT_NE(paintArt(art, 96, 64, style, 9).premultipliedBytes(), paintArt(art, 96, 64, style, 10).premultipliedBytes());
  SpecklesArt bottomLeft = art;
  bottomLeft.anchor = ArtAnchor::bottomLeft;
  // The bottom left picture should be the default one flipped top to bottom. A share of 1 percent
  // is tolerated for differences in edge pixels.
  EXPECT_LT(shareOfPixelsOff(toQImage(paintArt(bottomLeft, 96, 64, style, 9)),
                                 toQImage(paintArt(art, 96, 64, style, 9)).mirrored(false, true)), 0.01);
  // An empty area: the speckles of the smallest radius, 0.4, lie on its edge.
  EXPECT_TRUE(blankBeyond(paintArtSized(art, 96, 64, {0, 64}, style, 9), 1, 64));
  // With no height each centre has y = 0, so row 0 is the only one that may be touched. The column
  // limit of 96 is the image width and excludes nothing.
  EXPECT_TRUE(blankBeyond(paintArtSized(art, 96, 64, {96, 0}, style, 9), 96, 1));
}

TEST(SpecklesArtTest, AnEmptyRampFailsBeforeAnythingIsDrawn) {
  EXPECT_THROW(paintArt(SpecklesArt{}, 96, 64, styleOf({}), 1), std::invalid_argument);
  // Stricter than a count of circles: the ramp is checked before the anchor is applied, so the
  // recording has to hold no call at all.
  EXPECT_TRUE(recordedCalls(SpecklesArt{}, {96, 64}, styleOf({}), 1).empty());
}

TEST(SpecklesArtTest, MatchesItsGoldenImage) {
  toolkit::testing::expectMatchesGolden(toQImage(paintArt(SpecklesArt{}, 96, 64, styleOf({0xFFE0457B}), 0)),
                                        QString::fromUtf8(VELLICOR_TESTDATA_DIR) + "/speckles_default.png");
}

}  // namespace
}  // namespace kestrune

#include "app/generators/corner_art/arts/picture_frame_art.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/generators/corner_art/arts/corner_art_kinds_test.h"
#include "toolkit/testing/golden_image.h"

namespace kestrune {
namespace {

using namespace kestrune::testing;

ArtStyle frameStyle() { return styleOf({0xFF8A6A3B, 0xFF4E9A52, 0xFFE8A0B4, 0xFFFFE08A}); }

PictureFrameArt plainFrame(PictureFrameStyle style) {
  PictureFrameArt art;
  art.style = style;
  art.showRails = false;
  art.cornerRosettes = false;
  return art;
}

TEST(PictureFrameArtTest, OrnamentsArePlacedFromTheTopLeftClockwise) {
  // 200 x 100: band 7, inset 6.5, corner radius 6.3.
  const PictureFrameArt art;
  const auto rrect = art.frameOutline({200, 100});
  ASSERT_TRUE(rrect);
  EXPECT_DOUBLE_EQ(rrect->left(), 6.5);
  EXPECT_DOUBLE_EQ(rrect->bottom(), 93.5);
  toolkit::Path path;
  path.addRRect(*rrect);
  const toolkit::PathMetrics metrics = path.computeMetrics();
  ASSERT_EQ(metrics.size(), 1u);
  const toolkit::PathMetric& outline = metrics[0];
  const auto start = PictureFrameArt::placedAlong(outline, 0, 0);
  EXPECT_NEAR(start.point.dx, 12.8, 1e-6);
  EXPECT_NEAR(start.point.dy, 6.5, 1e-6);
  EXPECT_NEAR(start.tangent.dx, 1, 1e-6);
  EXPECT_NEAR(start.tangent.dy, 0, 1e-6);
  // Past the top edge and the top-right corner: going down the right edge.
  const double topEdge = 187 - 2 * 6.3, corner = 6.3 * std::acos(-1.0) / 2;
  const auto right = PictureFrameArt::placedAlong(outline, topEdge + corner + 10, 0);
  EXPECT_NEAR(right.point.dx, 193.5, 0.05);
  EXPECT_NEAR(right.point.dy, 12.8 + 10, 0.05);
  EXPECT_NEAR(right.tangent.dy, 1, 1e-3);
  // The normal turns the tangent a quarter clockwise: into the frame on the top edge.
  EXPECT_NEAR(PictureFrameArt::placedAlong(outline, 0, 2).point.dy, 8.5, 1e-6);
  // Distances wrap around the outline both ways.
  const double P = outline.length();
  const auto before = PictureFrameArt::placedAlong(outline, -10, 0), wrapped = PictureFrameArt::placedAlong(outline, P - 10, 0);
  EXPECT_NEAR(before.point.dx, wrapped.point.dx, 1e-9);
  EXPECT_NEAR(before.point.dy, wrapped.point.dy, 1e-9);
  EXPECT_NEAR(PictureFrameArt::placedAlong(outline, P + 10, 0).point.dx, PictureFrameArt::placedAlong(outline, 10, 0).point.dx, 1e-9);
}

TEST(PictureFrameArtTest, EachStyleDrawsItsOrnamentsPerRepeat) {
  struct Case {
    PictureFrameStyle style;
    long paths, circles, ovals, lines;
  };
  const long n = 28;
  const Case cases[] = {
      {PictureFrameStyle::beads, 0, 3 * n, 0, 0},
      {PictureFrameStyle::scrolls, n, n, 0, 0},
      {PictureFrameStyle::vine, 1 + 2 * n, 0, 0, 2 * n},
      {PictureFrameStyle::garden, 1 + 2 * n, n, 5 * n, 2 * n},
  };
  for (const Case& c : cases) {
    const auto calls = recordedCalls(plainFrame(c.style), {200, 100}, frameStyle(), 3);
    EXPECT_EQ(countOf(calls, "drawPath"), c.paths) << static_cast<int>(c.style);
    EXPECT_EQ(countOf(calls, "drawCircle"), c.circles) << static_cast<int>(c.style);
    EXPECT_EQ(countOf(calls, "drawOval"), c.ovals) << static_cast<int>(c.style);
    EXPECT_EQ(countOf(calls, "drawLine"), c.lines) << static_cast<int>(c.style);
    EXPECT_EQ(countOf(calls, "drawRRect"), 0) << "no rails and no accent";
  }
  // Rails, four eight-petal rosettes and the accent come on top.
  ArtStyle accented = frameStyle();
  accented.accentLine = toolkit::Color(0xFFFFFFFF);
  const auto full = recordedCalls(PictureFrameArt{}.copyWith({.style = PictureFrameStyle::beads}), {200, 100}, accented, 3);
  EXPECT_EQ(countOf(full, "drawRRect"), 3);
  EXPECT_EQ(countOf(full, "drawOval"), 4 * 8);
  EXPECT_EQ(countOf(full, "drawCircle"), 3 * n + 4);
}

TEST(PictureFrameArtTest, RepeatsAreAtLeastFourAndDrawnAtMostAThousand) {
  const ArtStyle style = frameStyle();
  const auto bytes = [&](std::int64_t repeats) {
    return paintArt(PictureFrameArt{}.copyWith({.repeats = repeats}), 96, 64, style, 5).premultipliedBytes();
  };
  const auto four = bytes(4);
  for (const std::int64_t r : {-3, 1, 2, 3}) EXPECT_EQ(bytes(r), four) << r;
  EXPECT_NE(bytes(5), four);
  // A crafted document cannot make the frame draw more: a huge count draws as 1,000 and is kept.
  const PictureFrameArt huge = PictureFrameArt{}.copyWith({.repeats = 4'000'000'000'000});
  EXPECT_EQ(recordedCalls(huge, {96, 64}, style, 5).size(),
            recordedCalls(PictureFrameArt{}.copyWith({.repeats = 1000}), {96, 64}, style, 5).size());
  EXPECT_EQ(countOf(recordedCalls(huge, {96, 64}, style, 5), "drawLine"), 2 * 1000);
  EXPECT_EQ(huge.toJson()["repeats"], 4'000'000'000'000);
}

TEST(PictureFrameArtTest, RailsAreNeverThinnerThanTheirFactorOfOnePixel) {
  // The coverage summed down one column across a horizontal rail is its stroke width in
  // pixels: 1.2 line units, and the unit is 0.06 of the band but never below 1. The beads on
  // the band's middle stay clear of the rows read.
  struct Case {
    int side;
    double width;
    int innerFrom, innerTo, outerFrom, outerTo;
  };
  const Case cases[] = {
      {64, 1.2, 5, 8, 0, 2},          // band 4.48: the unit would be 0.27, the floor makes it 1
      {400, 1.2 * 1.68, 36, 44, 8, 16},  // band 28: a unit of 1.68
  };
  for (const Case& c : cases) {
    const toolkit::Image image =
        paintArt(PictureFrameArt{}.copyWith({.style = PictureFrameStyle::beads, .cornerRosettes = false}),
                 c.side * 3 / 2, c.side, frameStyle(), 1);
    const auto coverage = [&](int from, int to) {
      double sum = 0;
      for (int y = from; y <= to; ++y) sum += pixelAt(image, c.side * 3 / 4, y)[3];
      return sum / 255;
    };
    EXPECT_NEAR(coverage(c.innerFrom, c.innerTo), c.width, 0.15) << c.side << " inner rail";
    EXPECT_NEAR(coverage(c.outerFrom, c.outerTo), c.width, 0.15) << c.side << " outer rail";
  }
}

TEST(PictureFrameArtTest, OnlyTheVineStylesDrawAtRandom) {
  const ArtStyle style = frameStyle();
  for (const auto& choice : pictureFrameStyleChoices()) {
    const PictureFrameArt art = PictureFrameArt{}.copyWith({.style = choice.value});
    const auto a = paintArt(art, 96, 64, style, 1).premultipliedBytes();
    const bool random = choice.value == PictureFrameStyle::vine || choice.value == PictureFrameStyle::garden;
    EXPECT_EQ(paintArt(art, 96, 64, style, 2).premultipliedBytes() != a, random) << choice.name;
    EXPECT_EQ(paintArt(art, 96, 64, style, 0).premultipliedBytes(),
              paintArt(art, 96, 64, style, 62627).premultipliedBytes())
        << choice.name;
  }
}

TEST(PictureFrameArtTest, TheFrameSpansTheAreaWhateverTheAnchor) {
  const ArtStyle style = frameStyle();
  // The largest margin and band still leave a frame on a square.
  const PictureFrameArt wide = PictureFrameArt{}.copyWith({.margin = 0.9, .bandWidth = 0.9});
  EXPECT_TRUE(wide.frameOutline({96, 96}));
  EXPECT_FALSE(isBlank(paintArt(wide, 96, 96, style, 1)));
  const PictureFrameArt art;
  const auto bytes = paintArt(art, 96, 64, style, 1).premultipliedBytes();
  for (const auto& choice : artAnchorChoices())
    EXPECT_EQ(paintArt(art.copyWith({.anchor = choice.value}), 96, 64, style, 1).premultipliedBytes(), bytes);
  // The middle of the area stays clear.
  EXPECT_EQ(pixelAt(paintArt(art, 96, 64, style, 1), 48, 32)[3], 0);
}

TEST(PictureFrameArtTest, NothingIsDrawnWithoutRoomOrColours) {
  const PictureFrameArt art;
  EXPECT_TRUE(recordedCalls(art, {0, 64}, frameStyle(), 1).empty());
  EXPECT_TRUE(recordedCalls(art, {96, -2}, frameStyle(), 1).empty());
  EXPECT_TRUE(recordedCalls(art.copyWith({.margin = std::nan("")}), {96, 64}, frameStyle(), 1).empty());
  EXPECT_TRUE(recordedCalls(art, {96, 64}, styleOf({}), 1).empty());
}

TEST(PictureFrameArtTest, MatchesItsGoldenImage) {
  toolkit::testing::expectMatchesGolden(toQImage(paintArt(PictureFrameArt{}, 96, 64, frameStyle(), 0)),
                                        QString::fromUtf8(VELLICOR_TESTDATA_DIR) + "/picture_frame_default.png");
}

}  // namespace
}  // namespace kestrune

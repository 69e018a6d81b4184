/*
 * Checks the collage arithmetic against rectangles worked out by hand or from the formulas. The
 * cell tests go through computeCells, so the margin, the choice of layout and the helper behind it
 * are covered together. The crop tests use one wide photo in a square cell, where the slack
 * differs between the two axes. Computed coordinates are compared within a tolerance, while
 * results that must come from identical arithmetic are compared exactly.
 */
#include "app/layers/collage/collage_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/layers/line/raster_probe_test.h"

namespace kestrune {
namespace {

using testing::expectRectNear;

// Lets the expected cells be written as position and size, the way the formulas produce them,
// while Rect stores edges.
Rect ltwh(double l, double t, double w, double h) { return Rect{l, t, l + w, t + h}; }

TEST(CollageCells, StripsAndGridsFollowTheirFormulas) {
  struct Case {
    std::string what;
    CollageCellsArgs args;
    std::vector<Rect> want;
  };
  // Area (10, 10)-(310, 210) after a margin of 10 on the box (0, 0)-(320, 220); spacing 6.
  const Rect box{0, 0, 320, 220};
  const double s = 6;
  // Five slots in two columns need three rows, hence one gap across and two down: gridW is 147 and
  // gridH about 62.667.
  const double gridW = (300 - 1 * s) / 2, gridH = (200 - 2 * s) / 3;
  const std::vector<Case> cases = {
      {"horizontal, the Part's example",
       {.box = {0, 0, 320, 100}, .layout = CollageLayout::horizontal, .count = 3, .spacing = 10},
       {ltwh(0, 0, 100, 100), ltwh(110, 0, 100, 100), ltwh(220, 0, 100, 100)}},
      {"vertical with a margin",
       {.box = box, .layout = CollageLayout::vertical, .count = 2, .outerMargin = 10, .spacing = s},
       {ltwh(10, 10, 300, (200 - s) / 2), ltwh(10, 10 + (200 - s) / 2 + s, 300, (200 - s) / 2)}},
      {"grid of 5 in 2 columns leaves the last row's right part empty",
       {.box = box, .columns = 2, .layout = CollageLayout::grid, .count = 5, .outerMargin = 10, .spacing = s},
       {ltwh(10, 10, gridW, gridH), ltwh(10 + gridW + s, 10, gridW, gridH), ltwh(10, 10 + gridH + s, gridW, gridH),
        ltwh(10 + gridW + s, 10 + gridH + s, gridW, gridH), ltwh(10, 10 + 2 * (gridH + s), gridW, gridH)}},
      {"grid columns are held to the slot count",
       {.box = {0, 0, 500, 100}, .columns = 9, .layout = CollageLayout::grid, .count = 5, .spacing = 0},
       {ltwh(0, 0, 100, 100), ltwh(100, 0, 100, 100), ltwh(200, 0, 100, 100), ltwh(300, 0, 100, 100),
        ltwh(400, 0, 100, 100)}},
      {"grid columns below 1 count as 1",
       {.box = {0, 0, 100, 210}, .columns = 0, .layout = CollageLayout::grid, .count = 2, .spacing = 10},
       {ltwh(0, 0, 100, 100), ltwh(0, 110, 100, 100)}},
      {"a negative margin enlarges the area",
       {.box = {0, 0, 100, 100}, .layout = CollageLayout::horizontal, .count = 1, .outerMargin = -5},
       {ltwh(-5, -5, 110, 110)}},
  };
  for (const Case& c : cases) {
    const std::vector<CollageCell> cells = computeCells(c.args);
    // Stops the test on a wrong count, since the loop below indexes the expected list with the
    // same i.
    ASSERT_EQ(cells.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      expectRectNear(cells[i].rect, c.want[i], c.what + " cell " + std::to_string(i));
      EXPECT_EQ(cells[i].rotation, 0) << c.what;
    }
  }
}

TEST(CollageCells, MosaicRowsFillTheWidthAndAreScaledIntoTheHeight) {
  // The target is round(sqrt(4)) = 2 rows, each 300 / 2 = 150 high. Slots 0 and 1 reach 2.5 * 150
  // + 10 = 385, still short of 400; slot 2 brings the row to 3 * 150 + 20 = 470 and closes it.
  // Slot 3 alone reaches 300 and becomes the unfinished last row.
  const CollageCellsArgs args{.box = {0, 0, 400, 300},
                              .layout = CollageLayout::mosaic,
                              .aspects = {1.5, 1.0, 0.5, 2.0},
                              .count = 4,
                              .spacing = 10};
  const std::vector<CollageCell> cells = computeCells(args);
  ASSERT_EQ(cells.size(), 4u);
  // Rows [0, 1, 2] and [3]: heights (400 - 20) / 3 and 400 / 2, scaled by g into 300 - 10.
  const double h0 = 380.0 / 3, h1 = 200, g = 290 / (h0 + h1);
  // h0 and h1 are the heights of the two finished rows before scaling, whereas h0 inside the
  // mosaic code is the target height of 150. Here g is 290 / 326.667.
  EXPECT_NEAR(g, 0.887755, 1e-6);
  // Horizontal edges use the unscaled heights and vertical ones the heights times g, so the first
  // row ends at 3 * h0 + 20 = 400, the full width.
  const std::vector<Rect> want = {Rect{0, 0, 1.5 * h0, h0 * g}, Rect{1.5 * h0 + 10, 0, 2.5 * h0 + 10, h0 * g},
                                  Rect{2.5 * h0 + 20, 0, 3 * h0 + 20, h0 * g},
                                  Rect{0, h0 * g + 10, 400, h0 * g + 10 + h1 * g}};
  for (std::size_t i = 0; i < 4; ++i) expectRectNear(cells[i].rect, want[i], "mosaic cell " + std::to_string(i));
  // The figures as the Part gives them, to their printed precision.
  EXPECT_NEAR(cells[1].rect.left, 200, 1e-3);
  EXPECT_NEAR(cells[1].rect.right, 326.667, 1e-3);
  EXPECT_NEAR(cells[2].rect.left, 336.667, 1e-3);
  EXPECT_NEAR(cells[0].rect.bottom, 112.449, 1e-3);
  EXPECT_NEAR(cells[3].rect.top, 122.449, 1e-3);
  // The second row starts at 122.449 and is 200 * 0.887755 = 177.551 high, which ends it on the
  // bottom of the box.
  EXPECT_NEAR(cells[3].rect.bottom, 300, 1e-9);

  // Missing, infinite, NaN and non-positive aspects count as 1: four squares' worth.
  const std::vector<CollageCell> odd = computeCells({.box = {0, 0, 400, 300},
                                                     .layout = CollageLayout::mosaic,
                                                     .aspects = {INFINITY, NAN, -2},
                                                     .count = 4,
                                                     .spacing = 0});
  // With no spacing the third square reaches 3 * 150 = 450 and closes a row, so the reference also
  // has a row of three and a row of one.
  const std::vector<CollageCell> ones = computeCells(
      {.box = {0, 0, 400, 300}, .layout = CollageLayout::mosaic, .aspects = {1, 1, 1, 1}, .count = 4, .spacing = 0});
  ASSERT_EQ(odd.size(), 4u);
  // Exact equality holds because a rejected aspect is replaced by 1.0 before any arithmetic. The
  // fourth slot has no entry in the list and takes the same path.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(odd[i], ones[i]) << i;
}

TEST(CollageCells, PolaroidCardsAreCentredSquaresWithSeededTilts) {
  const CollageCellsArgs args{.box = {0, 0, 200, 220}, .layout = CollageLayout::polaroid, .count = 4, .spacing = 20};
  // Six-decimal values of the tilt formula for cards 0 to 3. They pin the formula itself: changing
  // a constant in it would tilt the cards of existing seeds differently.
  const std::vector<double> seed0 = {0.092772, -0.097412, 0.012809, -0.027779};
  const std::vector<double> seed1 = {0.052819, 0.014167, -0.009955, -0.050072};
  for (const auto& [seed, want] : {std::pair{0.0, seed0}, std::pair{1.0, seed1}}) {
    CollageCellsArgs a = args;
    a.polaroidSeed = seed;
    const std::vector<CollageCell> cells = computeCells(a);
    ASSERT_EQ(cells.size(), 4u);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(cells[std::size_t(k)].rotation, want[std::size_t(k)], 1e-6) << "seed " << seed << " card " << k;
      // The layout takes its rotation straight from polaroidTilt, so the two agree to the last
      // bit.
      EXPECT_EQ(polaroidTilt(k, seed), cells[std::size_t(k)].rotation);
    }
    // Two columns of grid cells 90 x 100: photo cells of side 0.86 x 90 on the cells' centres.
    const double side = 0.86 * 90;
    // Card 3 sits in column 1 and row 1, whose grid cell starts at (90 + 20, 100 + 20) = (110,
    // 120), so its centre is (155, 170).
    expectRectNear(cells[3].rect, Rect{155 - side / 2, 170 - side / 2, 155 + side / 2, 170 + side / 2}, "card 3");
    EXPECT_EQ(computeCells(a), cells) << "the same seed gives the same tilts";
  }
  // Every tilt of many cards stays within 0.11 rad.
  for (int k = 0; k < 500; ++k) EXPECT_LE(std::abs(polaroidTilt(k, 3.7)), 0.11);
}

TEST(CollageCells, NoSlotsOrNoAreaGiveNoCells) {
  EXPECT_TRUE(computeCells({.box = {0, 0, 100, 100}, .layout = CollageLayout::grid, .count = 0}).empty());
  // The margin takes 120 from a width of 100. The height still has 280 left, so the width alone
  // must be enough to give no cells.
  EXPECT_TRUE(computeCells({.box = {0, 0, 100, 400}, .layout = CollageLayout::grid, .count = 3, .outerMargin = 60})
                  .empty());
  // A NaN edge makes the width NaN, which fails the test for being greater than 0.
  EXPECT_TRUE(computeCells({.box = {0, 0, NAN, 100}, .layout = CollageLayout::mosaic, .count = 3}).empty());
}

TEST(CollageCrop, CoversTheCellAndPansThroughTheSlack) {
  struct Case {
    Point offset;
    double zoom;
    Rect want;
  };
  const Rect cell{0, 0, 100, 100};
  // At zoom 1 a 200 x 200 source shows, with a slack of 100 across and none down, so the vertical
  // offset of -3 has no effect. Zoom 2 shows 100 x 100 with slacks of 150 and 50. Zoom 20 counts
  // as 8, which makes k 4 and the source 25 x 25, starting at (400 - 25) / 2 = 187.5.
  for (const Case& c : std::vector<Case>{{{0, 0}, 1, {100, 0, 300, 200}},
                                         {{-1, 0}, 1, {0, 0, 200, 200}},
                                         {{1, 0}, 1, {200, 0, 400, 200}},
                                         {{5, -3}, 1, {200, 0, 400, 200}},  // offsets held to -1..1
                                         {{0, 0}, 2, {150, 50, 250, 150}},
                                         {{0, 1}, 2, {150, 100, 250, 200}},
                                         {{0, 0}, 0.5, {100, 0, 300, 200}},  // zoom held to 1..8
                                         {{0, 0}, 20, {187.5, 87.5, 212.5, 112.5}}}) {
    const std::string what = "offset (" + std::to_string(c.offset.x) + ", " + std::to_string(c.offset.y) +
                             ") zoom " + std::to_string(c.zoom);
    // The height comes before the width in these calls: the photo is 400 wide and 200 high.
    expectRectNear(collageCropSrc(c.offset, cell, 200, 400, c.zoom), c.want, what);
  }
  const CollageCropDims d = collageCropDims(cell, 200, 400, 1);
  EXPECT_DOUBLE_EQ(d.scale, 0.5);
  EXPECT_DOUBLE_EQ(d.srcWidth, 200);
  EXPECT_DOUBLE_EQ(d.srcHeight, 200);
  EXPECT_DOUBLE_EQ(d.slackX, 100);
  EXPECT_DOUBLE_EQ(d.slackY, 0);
  // A cell far larger than a tiny photo shows at least one source pixel.
  EXPECT_DOUBLE_EQ(collageCropDims(Rect{0, 0, 10, 1000}, 4, 4, 8).srcWidth, 1);
}

TEST(CollageLayoutNames, ReadBackAndUnknownNamesGiveNone) {
  for (const CollageLayout l : {CollageLayout::horizontal, CollageLayout::vertical, CollageLayout::grid,
                                CollageLayout::mosaic, CollageLayout::polaroid}) {
    // Run over the five layouts, this fails if a name is changed in one direction only or if two
    // layouts share one.
    EXPECT_EQ(collageLayoutFromName(collageLayoutName(l)), l);
  }
  // Differs from a known name in case alone, which is enough to be refused.
  EXPECT_FALSE(collageLayoutFromName("Grid"));
}

}  // namespace
}  // namespace kestrune

/*
 * Checks the layout on paths whose answers can be worked out by hand: straight lines, a symmetric
 * arch and a closed square with sides of 100. argsOf supplies arguments with a 20 by 10 item, and
 * the layout tests then change the fields they are about. Positions, rotations and bounds are
 * compared within small tolerances, while fixed fallbacks such as the empty layout and the unit
 * rectangle are compared exactly.
 */
#include "app/layers/content_path/content_along_path_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/layers/line/raster_probe_test.h"

namespace kestrune {
namespace {

using testing::expectRectNear;

constexpr double kPi = std::numbers::pi;

// Handles are given as absolute points, not as offsets from the anchor; without them the segment
// is straight.
PathAnchor anchorAt(double x, double y, std::optional<Point> in = std::nullopt, std::optional<Point> out = std::nullopt) {
  PathAnchor a;
  a.position = {x, y};
  a.inHandle = in;
  a.outHandle = out;
  return a;
}

VectorPath line(Point a, Point b) { return VectorPath{{anchorAt(a.x, a.y), anchorAt(b.x, b.y)}, false}; }

// A symmetric arch from (0, 0) to (100, 0) through (50, -75), leaving upwards and arriving
// downwards.
VectorPath arch() {
  // Halfway along, the cubic weighs its four points 1, 3, 3, 1 over 8, so y is (3 * -100 + 3 *
  // -100) / 8 = -75 and x is (3 * 100 + 100) / 8 = 50.
  return VectorPath{{anchorAt(0, 0, std::nullopt, Point{0, -100}), anchorAt(100, 0, Point{100, -100})}, false};
}

// The closing flag adds the fourth side, from (0, 100) back to (0, 0), for a length of 400.
VectorPath square() { return VectorPath{{anchorAt(0, 0), anchorAt(100, 0), anchorAt(100, 100), anchorAt(0, 100)}, true}; }

ContentPathLayoutArgs argsOf(VectorPath path, ContentSpacingMode mode = ContentSpacingMode::count) {
  // The item's sides differ, so a quarter turn shows in the bounds.
  return ContentPathLayoutArgs{.mode = mode, .path = std::move(path), .templateSize = toolkit::Size(20, 10)};
}

std::vector<double> xs(const ContentPathLayout& layout) {
  std::vector<double> out;
  for (const PlacedCopy& c : layout.copies) out.push_back(c.position.x);
  return out;
}

void expectNearList(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
  // A failed ASSERT leaves only this helper, which keeps the loop from reading past the shorter
  // list; the calling test goes on to its next check.
  ASSERT_EQ(got.size(), want.size()) << what;
  // Arc lengths of the drawn cubics are measured to about 1e-5.
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << what << " copy " << i;
}

TEST(ContentAlongPathLayout, CountAndSpacingModesOnAStraightPath) {
  // Spacing mode ignores count and count mode ignores spacing, so the rows put 0 in the one that
  // does not matter.
  struct Case {
    std::string what;
    ContentSpacingMode mode;
    int count;
    double spacing;
    double start, end;
    std::vector<double> want;
  };
  // With offsets 15 and 5 the stretch runs from 15 to 95, and steps of 40 give 15, 55 and 95, the
  // last one exactly on the end. Offsets of -20 and -30 give a start of -20 and an end of 130,
  // which are held to 0 and 100.
  const std::vector<Case> cases = {
      {"count 5 from end to end", ContentSpacingMode::count, 5, 0, 0, 0, {0, 25, 50, 75, 100}},
      {"count 1 sits in the middle of the used stretch", ContentSpacingMode::count, 1, 0, 10, 30, {40}},
      {"count 2 sits on both ends", ContentSpacingMode::count, 2, 0, 10, 20, {10, 80}},
      {"count below 1 counts as 1", ContentSpacingMode::count, -4, 0, 0, 0, {50}},
      {"spacing 25 admits the end", ContentSpacingMode::spacing, 0, 25, 0, 0, {0, 25, 50, 75, 100}},
      {"spacing 30 stops before the end", ContentSpacingMode::spacing, 0, 30, 0, 0, {0, 30, 60, 90}},
      {"spacing from an offset start", ContentSpacingMode::spacing, 0, 40, 15, 5, {15, 55, 95}},
      {"an empty stretch gives one copy", ContentSpacingMode::spacing, 0, 40, 50, 50, {50}},
      {"offsets beyond the path are held to it", ContentSpacingMode::count, 2, 0, -20, -30, {0, 100}},
  };
  for (const Case& c : cases) {
    ContentPathLayoutArgs args = argsOf(line({0, 0}, {100, 0}), c.mode);
    args.count = c.count;
    args.spacingPx = c.spacing;
    args.startOffset = c.start;
    args.endOffset = c.end;
    const ContentPathLayout layout = layoutContentAlongPath(args);
    expectNearList(xs(layout), c.want, c.what);
    for (const PlacedCopy& copy : layout.copies) {
      EXPECT_NEAR(copy.position.y, 0, 1e-9) << c.what;
      EXPECT_EQ(copy.rotation, 0) << c.what;
      EXPECT_EQ(copy.scale, 1) << c.what;
    }
  }
}

TEST(ContentAlongPathLayout, SpacingsAtOrBelowTheToleranceAreOneUnitAndCopiesAreCapped) {
  // 0.001 belongs here because the layout asks for a spacing strictly above it. The fallback step
  // of 1 over a length of 100 gives 101 copies, both ends included, with copy 37 at x = 37.
  for (const double spacing : {0.0, 0.001, -5.0, double(NAN)}) {
    ContentPathLayoutArgs args = argsOf(line({0, 0}, {100, 0}), ContentSpacingMode::spacing);
    args.spacingPx = spacing;
    const ContentPathLayout layout = layoutContentAlongPath(args);
    ASSERT_EQ(layout.copies.size(), 101u) << spacing;
    EXPECT_NEAR(layout.copies[37].position.x, 37, 1e-4);
  }
  ContentPathLayoutArgs fine = argsOf(line({0, 0}, {100, 0}), ContentSpacingMode::spacing);
  fine.spacingPx = 0.002;
  // 100 / 0.002 is 50000 gaps, hence 50001 copies; the next distance, 100.002, lies beyond the end
  // tolerance of 0.001.
  EXPECT_EQ(layoutContentAlongPath(fine).copies.size(), 50001u) << "just above the tolerance it is kept";
  ContentPathLayoutArgs many = argsOf(line({0, 0}, {1000, 0}), ContentSpacingMode::spacing);
  many.spacingPx = 0.0011;
  // About 909000 steps would fit, so the cap cuts the row short: the last copy sits near x = 110,
  // far from the end.
  EXPECT_EQ(layoutContentAlongPath(many).copies.size(), std::size_t(kMaxContentCopies));
  ContentPathLayoutArgs counted = argsOf(line({0, 0}, {1000, 0}));
  counted.count = 250000;
  const ContentPathLayout capped = layoutContentAlongPath(counted);
  ASSERT_EQ(capped.copies.size(), std::size_t(kMaxContentCopies));
  // In count mode the cap widens the gaps instead, so the last copy still reaches the end.
  EXPECT_NEAR(capped.copies.back().position.x, 1000, 1e-4);
}

TEST(ContentAlongPathLayout, CopiesOnACurveTurnWithItsDirection) {
  ContentPathLayoutArgs args = argsOf(arch());
  args.count = 3;
  const ContentPathLayout layout = layoutContentAlongPath(args);
  ASSERT_EQ(layout.copies.size(), 3u);
  // By symmetry the middle copy is the curve's midpoint, where it runs level.
  EXPECT_NEAR(layout.copies[1].position.x, 50, 1e-3);
  EXPECT_NEAR(layout.copies[1].position.y, -75, 1e-3);
  EXPECT_NEAR(layout.copies[1].rotation, 0, 1e-3);
  // y grows downwards, so moving up is the direction (0, -1), and atan2(-1, 0) is -pi / 2.
  EXPECT_NEAR(layout.copies[0].rotation, -kPi / 2, 1e-3) << "leaving upwards";
  EXPECT_NEAR(layout.copies[2].rotation, kPi / 2, 1e-3) << "arriving downwards";

  args.followPath = false;
  for (const PlacedCopy& copy : layoutContentAlongPath(args).copies) EXPECT_EQ(copy.rotation, 0);
}

TEST(ContentAlongPathLayout, AClosedPathRunsBackToItsFirstAnchor) {
  ContentPathLayoutArgs args = argsOf(square());
  // Nine copies leave eight gaps of 50 over the length of 400, so they fall on corners and side
  // middles in turn, and the last one returns to the first anchor.
  args.count = 9;
  const ContentPathLayout layout = layoutContentAlongPath(args);
  ASSERT_EQ(layout.copies.size(), 9u);
  // NaN marks the corners, where two sides with different directions meet and the rotation is not
  // checked.
  const std::vector<std::tuple<double, double, double>> want = {
      {0, 0, NAN},       {50, 0, 0},         {100, 0, NAN}, {100, 50, kPi / 2}, {100, 100, NAN},
      {50, 100, kPi},    {0, 100, NAN},      {0, 50, -kPi / 2}, {0, 0, NAN}};
  for (std::size_t i = 0; i < 9; ++i) {
    const auto& [x, y, r] = want[i];
    EXPECT_NEAR(layout.copies[i].position.x, x, 1e-6) << i;
    EXPECT_NEAR(layout.copies[i].position.y, y, 1e-6) << i;
    if (!std::isnan(r)) {
      // The leftward side may be reported as pi or as -pi; taking the remainder by a full turn
      // makes both match.
      EXPECT_NEAR(std::remainder(layout.copies[i].rotation - r, 2 * kPi), 0, 1e-6) << i;
    }
  }
}

TEST(ContentAlongPathLayout, PerpendicularOffsetsMoveCopiesToTheRightOfTravel) {
  ContentPathLayoutArgs across = argsOf(line({0, 0}, {100, 0}));
  across.count = 2;
  across.perpendicularOffset = 10;
  // Travelling right with y downwards, the right-hand side is below the line, so the shift is +10
  // in y.
  for (const PlacedCopy& copy : layoutContentAlongPath(across).copies) EXPECT_NEAR(copy.position.y, 10, 1e-9);

  ContentPathLayoutArgs down = argsOf(line({0, 0}, {0, 100}));
  down.count = 2;
  down.perpendicularOffset = 10;
  // Travelling down, the direction is (0, 1), so x changes by 10 * -1 = -10: the right-hand side
  // is now towards smaller x.
  for (const PlacedCopy& copy : layoutContentAlongPath(down).copies) {
    EXPECT_NEAR(copy.position.x, -10, 1e-9);
    EXPECT_NEAR(copy.rotation, kPi / 2, 1e-9);
  }
  // NaN differs from 0 and would pass the layout's test for a shift, so this holds only because
  // NaN is turned into 0 beforehand.
  down.perpendicularOffset = NAN;
  for (const PlacedCopy& copy : layoutContentAlongPath(down).copies) EXPECT_NEAR(copy.position.x, 0, 1e-9);
}

TEST(ContentAlongPathLayout, BoundsHoldTheTurnedAndScaledItems) {
  ContentPathLayoutArgs args = argsOf(line({0, 0}, {100, 0}));
  args.count = 2;
  // Copies are centred on x = 0 and x = 100, and half of the 20 by 10 item reaches 10 sideways and
  // 5 up and down.
  expectRectNear(layoutContentAlongPath(args).bounds, Rect{-10, -5, 110, 5}, "level items");
  // Scaling grows the boxes about their centres but does not move the copies apart.
  args.itemScale = 2;
  expectRectNear(layoutContentAlongPath(args).bounds, Rect{-20, -10, 120, 10}, "scaled items");

  ContentPathLayoutArgs upright = argsOf(line({0, 0}, {0, 100}));
  upright.count = 2;
  // After a quarter turn the half sizes swap: 5 across the path and 10 along it.
  expectRectNear(layoutContentAlongPath(upright).bounds, Rect{-5, -10, 5, 110}, "items turned a quarter");

  // A scale of 0 or below is drawn at 0.0001, not skipped.
  for (const double s : {0.0, -1.0, double(NAN)}) {
    ContentPathLayoutArgs tiny = argsOf(line({0, 0}, {100, 0}));
    tiny.count = 2;
    tiny.itemScale = s;
    const ContentPathLayout layout = layoutContentAlongPath(tiny);
    ASSERT_EQ(layout.copies.size(), 2u);
    EXPECT_EQ(layout.copies[0].scale, 0.0001);
    // Half of 20 by 10 at the scale of 0.0001 is 0.001 by 0.0005.
    expectRectNear(layout.bounds, Rect{-0.001, -0.0005, 100.001, 0.0005}, "the scale floor");
  }
}

TEST(ContentAlongPathLayout, DegeneratePathsAndStretchesPlaceNothing) {
  struct Case {
    std::string what;
    ContentPathLayoutArgs args;
  };
  // The stretch would start at 60 and end at 100 - 50 = 50.
  ContentPathLayoutArgs crossed = argsOf(line({0, 0}, {100, 0}));
  crossed.startOffset = 60;
  crossed.endOffset = 50;
  // The single anchor fails the anchor count. Two anchors on one point pass it but give no length,
  // and the two rows with NaN and INFINITY are refused before the path is measured.
  const std::vector<Case> cases = {
      {"one anchor", argsOf(VectorPath{{anchorAt(5, 5)}, false})},
      {"no length", argsOf(line({5, 5}, {5, 5}))},
      {"a coordinate that is not a number", argsOf(line({0, 0}, {NAN, 10}))},
      {"a handle that is not a number",
       argsOf(VectorPath{{anchorAt(0, 0, std::nullopt, Point{INFINITY, 0}), anchorAt(100, 0)}, false})},
      {"an end before the start", crossed},
  };
  for (const Case& c : cases) {
    const ContentPathLayout layout = layoutContentAlongPath(c.args);
    EXPECT_TRUE(layout.isEmpty()) << c.what;
    EXPECT_EQ(layout.bounds, Rect{}) << c.what;
  }
  // A start offset that is not a number counts as 0.
  ContentPathLayoutArgs unset = argsOf(line({0, 0}, {100, 0}));
  unset.count = 2;
  unset.startOffset = NAN;
  expectNearList(xs(layoutContentAlongPath(unset)), {0, 100}, "NaN start offset");
}

TEST(ContentAlongPathBounds, FallBackToThePathAndThenToTheUnitRectangle) {
  ContentPathLayoutArgs placed = argsOf(line({0, 0}, {100, 0}));
  placed.count = 2;
  expectRectNear(measureContentAlongPathBounds(placed), Rect{-10, -5, 110, 5}, "copies");

  // Offsets of 500 exceed the arch's length, so the start is held to the full length and the end
  // to 0, which places nothing and brings in the path's own bounds.
  ContentPathLayoutArgs curved = argsOf(arch());
  curved.startOffset = 500;
  curved.endOffset = 500;
  const Rect path = measureContentAlongPathBounds(curved);
  EXPECT_NEAR(path.left, 0, 1e-6);
  EXPECT_NEAR(path.right, 100, 1e-6);
  // The top follows the curve itself at -75, not the handles at -100.
  EXPECT_NEAR(path.top, -75, 0.5);
  EXPECT_NEAR(path.bottom, 0, 1e-6);

  // The start of 80 lies after the end of 20, and the path's own bounds have no height.
  ContentPathLayoutArgs flat = argsOf(line({0, 0}, {100, 0}));
  flat.startOffset = 80;
  flat.endOffset = 80;
  EXPECT_EQ(measureContentAlongPathBounds(flat), (Rect{0, 0, 1, 1})) << "a level path without copies";
  EXPECT_EQ(measureContentAlongPathBounds(argsOf(VectorPath{{anchorAt(5, 5)}, false})), (Rect{0, 0, 1, 1}));
  // Here the coordinates are refused before the path's bounds are asked for.
  EXPECT_EQ(measureContentAlongPathBounds(argsOf(line({0, 0}, {NAN, 10}))), (Rect{0, 0, 1, 1}));
}

TEST(ContentSpacingModeNames, ReadBack) {
  // Going through both functions shows that the name written is one that can be read.
  EXPECT_EQ(contentSpacingModeFromName(contentSpacingModeName(ContentSpacingMode::spacing)), ContentSpacingMode::spacing);
  EXPECT_EQ(contentSpacingModeFromName("count"), ContentSpacingMode::count);
  EXPECT_FALSE(contentSpacingModeFromName("Count"));
}

}  // namespace
}  // namespace kestrune

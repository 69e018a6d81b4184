/*
 * Checks the bounds rule, what is painted where, and what a copy keeps. Layers are built from
 * short polylines through polyline, fieldsOf and make, with a stroke of width 2 unless a test
 * changes it. The painting tests draw a layer into an image through render and probe single pixels
 * well away from antialiased edges; the bounds tests compare against boxes worked out by hand.
 */
#include "app/layers/path/path_layer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/layers/line/raster_probe_test.h"

namespace kestrune {
namespace {

using testing::alphaAt;
using testing::blank;
using testing::painted;
using testing::pixel;

// The two colours differ clearly in blue, 0xC0 against 0x10, so one channel tells stroke from
// fill.
const FillStylePtr kInk = solidFill(0xFF1030C0);
const FillStylePtr kPaper = solidFill(0xFFE0A010);

LayerCommon common() { return LayerCommon{.id = "path-1", .name = "Path"}; }

// The anchors get no handles, so the segments are straight and expected boxes can be read off the
// points.
VectorPath polyline(std::vector<Point> points, bool closed = false) {
  VectorPath p;
  for (Point q : points) {
    PathAnchor a;
    a.position = q;
    p.anchors.push_back(a);
  }
  p.closed = closed;
  return p;
}

// A stroke is there by default; a test that wants none passes nullptr as the third argument.
PathFields fieldsOf(VectorPath path, FillStylePtr fill = nullptr, FillStylePtr stroke = kInk) {
  PathFields f;
  f.path = std::move(path);
  f.fillStyle = std::move(fill);
  f.strokeStyle = std::move(stroke);
  return f;
}

std::shared_ptr<const PathLayer> make(PathFields f) { return std::make_shared<PathLayer>(common(), std::move(f)); }

// The size only satisfies the signature: PathLayer::render does not use it.
QImage render(const PathLayer& layer) {
  return painted([&](toolkit::Canvas& c) { layer.render(c, {128, 128}); });
}

TEST(PathLayer, BoundsTable) {
  // Reach of a triangle cap with the default length and width of 16, from its tip to a corner of
  // its base: sqrt(16 * 16 + 8 * 8), about 17.9.
  const double tri = std::sqrt(320.0);
  auto capped = [](PathFields f, ArrowCap cap) {
    f.startCap = f.endCap = cap;
    return f;
  };
  auto holed = [](PathFields f) {
    f.holes.push_back(polyline({{-50, -50}, {200, -50}, {200, 200}}, true));
    return f;
  };
  VectorPath arch = polyline({{0, 0}, {100, 0}});
  // Halfway along the curve each handle weighs 3/8, so y is -80 * 6/8 = -60 there.
  arch.anchors[0].outHandle = Point{0, -80};
  arch.anchors[1].inHandle = Point{100, -80};
  struct Case {
    const char* what;
    PathFields fields;
    Rect want;
  };
  // The margin is 3 throughout: half the stroke width of 2, plus 2. The single anchor's unit
  // square 9.5..10.5 therefore grows to 6.5..13.5.
  const Case cases[] = {
      {"no anchors", fieldsOf(VectorPath{}), {0, 0, 0, 0}},
      {"single anchor", fieldsOf(polyline({{10, 10}})), {6.5, 6.5, 13.5, 13.5}},
      {"horizontal keeps zero thickness", fieldsOf(polyline({{0, 5}, {50, 5}})), {-3, 2, 53, 8}},
      {"open with triangle caps", capped(fieldsOf(polyline({{0, 0}, {40, 30}})), ArrowCap::triangle),
       {-3 - tri, -3 - tri, 43 + tri, 33 + tri}},
      {"closed holds no cap reach", capped(fieldsOf(polyline({{0, 0}, {40, 0}, {40, 30}}, true)), ArrowCap::triangle),
       {-3, -3, 43, 33}},
      // The cubic's extreme at y = -60, not its handles at -80.
      {"curve extremes", fieldsOf(arch), {-3, -63, 103, 3}},
      {"dash adds nothing", [] {
         PathFields f = fieldsOf(polyline({{0, 0}, {40, 30}}));
         f.dash = DashPattern{3, 2};
         return f;
       }(), {-3, -3, 43, 33}},
      {"holes do not count", holed(fieldsOf(polyline({{0, 0}, {10, 0}, {10, 10}}, true))), {-3, -3, 13, 13}},
      {"NaN anchor", fieldsOf(polyline({{0, 0}, {std::nan(""), 4}})), {0, 0, 0, 0}},
  };
  // make passes no bounds, so each layer reports what computeBounds derived.
  for (const auto& c : cases) testing::expectRectNear(make(c.fields)->bounds(), c.want, c.what);
}

TEST(PathLayer, EveryPaintedPixelLiesInsideTheBounds) {
  std::vector<PathFields> paths;
  for (ArrowCap cap : {ArrowCap::triangle, ArrowCap::openV, ArrowCap::dot, ArrowCap::square, ArrowCap::triangleNode}) {
    VectorPath p = polyline({{30, 40}, {64, 90}, {98, 40}});
    // The handles flare outwards, so the caps sit at a slant and not along a segment between
    // anchors.
    p.anchors[0].outHandle = Point{20, 60};
    p.anchors[2].inHandle = Point{108, 60};
    PathFields f = fieldsOf(p);
    f.strokeWidth = 6;
    f.startCap = f.endCap = cap;
    // Makes the end cap wider than the start cap, so the bounds must allow for the larger reach of
    // the two.
    f.endCapWidth = 24;
    paths.push_back(f);
  }
  // A copy, not a reference, because the push_back below may move the vector's elements.
  PathFields dashed = paths[0];
  dashed.dash = DashPattern{5, 3};
  paths.push_back(dashed);
  PathFields closed = fieldsOf(polyline({{30, 30}, {98, 40}, {60, 100}}, true), kPaper);
  closed.strokeWidth = 10;
  paths.push_back(closed);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto layer = make(paths[i]);
    testing::expectPaintedWithin(render(*layer), layer->bounds(), "path " + std::to_string(i));
  }
}

TEST(PathLayer, HolesWithBothFillRules) {
  const VectorPath outer = polyline({{10, 10}, {110, 10}, {110, 110}, {10, 110}}, true);
  const VectorPath same = polyline({{40, 40}, {80, 40}, {80, 80}, {40, 80}}, true);
  // The same square walked the other way round, which matters only under the non-zero rule.
  const VectorPath reversed = polyline({{40, 40}, {40, 80}, {80, 80}, {80, 40}}, true);
  struct Case {
    const char* what;
    VectorPath hole;
    bool nonZero;
    bool cut;
  };
  // Under non-zero a hole in the same direction has winding 2 and stays filled; a reversed one has
  // 1 - 1 = 0 and is cut. Even-odd counts two crossings either way and cuts both.
  const Case cases[] = {
      {"even-odd, same direction", same, false, true},
      {"even-odd, reversed", reversed, false, true},
      {"non-zero, same direction", same, true, false},
      {"non-zero, reversed", reversed, true, true},
  };
  for (const auto& c : cases) {
    // No stroke, so the probes see only the fill.
    PathFields f = fieldsOf(outer, kPaper, nullptr);
    f.holes = {c.hole};
    f.nonZeroFill = c.nonZero;
    const auto layer = make(f);
    EXPECT_EQ(layer->buildPath().fillType(), c.nonZero ? toolkit::PathFillType::nonZero : toolkit::PathFillType::evenOdd);
    const auto img = render(*layer);
    // (60, 60) is the middle of the hole, (20, 20) lies between outline and hole and must stay
    // painted in every case.
    EXPECT_EQ(alphaAt(img, 60, 60), c.cut ? 0 : 255) << c.what;
    EXPECT_EQ(alphaAt(img, 20, 20), 255) << c.what;
  }
  // Without holes the default rule stays.
  EXPECT_EQ(make(fieldsOf(outer, kPaper))->buildPath().fillType(), toolkit::PathFillType::nonZero);
}

TEST(PathLayer, FillOnlyOnClosedPathsOfThreeAnchors) {
  struct Case {
    const char* what;
    VectorPath path;
    Point onStroke;
    bool filled;
  };
  const Case cases[] = {
      {"open", polyline({{10, 10}, {110, 10}, {110, 110}, {10, 110}}), {60, 10}, false},
      {"closed, two anchors", polyline({{10, 10}, {110, 110}}, true), {60, 60}, false},
      {"closed, four anchors", polyline({{10, 10}, {110, 10}, {110, 110}, {10, 110}}, true), {60, 10}, true},
  };
  for (const auto& c : cases) {
    const auto img = render(*make(fieldsOf(c.path, kPaper)));
    // For the two-anchor path this point is about 28 pixels off the diagonal line, so only a fill
    // could reach it.
    EXPECT_EQ(alphaAt(img, 80, 40) == 255, c.filled) << c.what;  // inside, off every stroke
    // Index 2 is the blue channel: 0xC0 belongs to the ink, which also proves that the stroke lies
    // over the fill.
    EXPECT_EQ(pixel(img, c.onStroke.x, c.onStroke.y)[2], 0xC0) << c.what;  // the stroke is drawn
  }
}

TEST(PathLayer, CapsAtTheEndsOfOpenPathsOnly) {
  // An open path whose first anchor leaves upwards through its handle.
  VectorPath open = polyline({{30, 100}, {100, 100}});
  open.anchors[0].outHandle = Point{30, 40};
  PathFields f = fieldsOf(open);
  f.startCap = ArrowCap::triangle;
  f.endCap = ArrowCap::dot;
  f.startCapLength = 20;
  f.startCapWidth = 20;
  const auto img = render(*make(f));
  // At y = 84 the triangle is 16 from its tip and 16 / 20 * 10 = 8 wide to each side, so a point 6
  // off the axis is inside.
  EXPECT_GT(alphaAt(img, 36, 84), 200);  // the triangle points down the handle: base at y = 80
  EXPECT_EQ(alphaAt(img, 44, 100), 0);   // not along the chord to the second anchor
  // The line's stroke reaches only 1 pixel to each side, so paint 6 below it must come from the
  // dot.
  EXPECT_GT(alphaAt(img, 100, 106), 200);  // dot of radius 8 at the end

  PathFields closed = fieldsOf(polyline({{30, 100}, {100, 100}, {64, 30}}, true));
  closed.startCap = closed.endCap = ArrowCap::dot;
  // The same offset of 6 below an anchor, where a dot would show; the closed path's stroke does
  // not reach that far.
  EXPECT_EQ(alphaAt(render(*make(closed)), 30, 106), 0);
}

TEST(PathLayer, DashedStrokeWithSolidCaps) {
  PathFields f = fieldsOf(polyline({{10, 64}, {118, 64}}));
  f.strokeWidth = 4;
  f.dash = DashPattern{10, 10};
  f.endCap = ArrowCap::square;
  f.endCapLength = 12;
  const auto img = render(*make(f));
  // The line starts at x = 10, so this dash covers 30..40 and the gap 40..50. The round stroke
  // ends extend 2 pixels into the gap, which leaves x = 45 clear.
  EXPECT_GT(alphaAt(img, 35, 64), 200);  // dash 20..30 from the start
  EXPECT_EQ(alphaAt(img, 45, 64), 0);    // gap
  // Five pixels above the line is beyond the stroke's half width of 2, so only the cap can be
  // there. It covers both sides of the end point at x = 118, not just the side towards the line.
  for (double x : {113.0, 118.0, 123.0}) EXPECT_GT(alphaAt(img, x, 59), 200) << x;
  // A dash length of 0 leaves the line unbroken: x = 45, a gap before, is now painted.
  f.dash = DashPattern{0, 10};
  EXPECT_GT(alphaAt(render(*make(f)), 45, 64), 200);
  // A dash far too fine for the piece bound draws the stroke solid instead of stalling.
  f.dash = DashPattern{1e-6, 1e-6};
  EXPECT_GT(alphaAt(render(*make(f)), 45, 64), 200);
}

TEST(PathLayer, GradientStrokeLaysOutOnTheOutlineAndCapsTakeTheFirstStop) {
  // The components run alpha, red, green, blue.
  const Color red{1, 1, 0, 0}, blue{1, 0, 0, 1};
  PathFields f = fieldsOf(polyline({{10, 64}, {118, 64}}), nullptr,
                          std::make_shared<GradientFill>(GradientType::linear,
                                                         std::vector<GradientStop>{{red, 0}, {blue, 1}}, std::numbers::pi));
  f.strokeWidth = 6;
  f.endCap = ArrowCap::dot;
  const auto img = render(*make(f));
  EXPECT_GT(pixel(img, 12, 64)[0], 230);  // the outline's own box: red at its left end
  // x = 106 is 96 of 108 pixels along, so blue is about 0.89 * 255 = 227.
  EXPECT_GT(pixel(img, 106, 64)[2], 200);  // blue towards the right, short of the cap
  // Five below the line is outside the stroke's half width of 3 and inside the dot. The cap is
  // pure red although the gradient is blue at that end.
  EXPECT_EQ(pixel(img, 118, 69), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST(PathLayer, DrawsNothing) {
  struct Case {
    const char* what;
    PathFields fields;
  };
  // Caps are switched on so that a stray one would show up as paint where nothing is expected.
  auto capped = [](PathFields f) {
    f.startCap = ArrowCap::dot;
    f.endCap = ArrowCap::triangle;
    return f;
  };
  // The cases stop at different checks in render. The NaN path is closed, filled and has three
  // anchors, so only the test for finite points keeps it blank.
  const Case cases[] = {
      {"no anchors", fieldsOf(VectorPath{}, kPaper)},
      {"single anchor", capped(fieldsOf(polyline({{64, 64}})))},
      {"zero length with caps", capped(fieldsOf(polyline({{64, 64}, {64, 64}})))},
      {"NaN anchor", capped(fieldsOf(polyline({{10, 10}, {std::nan(""), 64}, {100, 100}}, true), kPaper))},
      {"stroke width 0, caps included", [&] {
         PathFields f = capped(fieldsOf(polyline({{10, 64}, {110, 64}})));
         f.strokeWidth = 0;
         return f;
       }()},
      {"no stroke style", capped(fieldsOf(polyline({{10, 64}, {110, 64}}), nullptr, nullptr))},
  };
  for (const auto& c : cases) EXPECT_TRUE(blank(render(*make(c.fields)))) << c.what;
}

TEST(PathLayer, CopyRules) {
  const auto single = make(fieldsOf(polyline({{10, 10}})));
  LayerCommonChanges faded;
  faded.opacity = 0.5;
  EXPECT_EQ(single->copyWith(faded)->bounds(), single->bounds());

  PathChanges wider;
  wider.strokeWidth = 10;
  // The unit square 9.5..10.5 grows by 10 / 2 + 2 = 7 on each side.
  testing::expectRectNear(single->copyWith(wider)->bounds(), {2.5, 2.5, 17.5, 17.5}, "stroke width recomputes");

  // Given bounds stay as they are, also beside a new path; a move alone never recomputes.
  const auto boxed = std::make_shared<PathLayer>(common(), fieldsOf(polyline({{10, 10}, {50, 50}})), Rect{0, 0, 1, 1});
  PathChanges reshaped;
  reshaped.path = polyline({{0, 0}, {90, 0}});
  reshaped.common.bounds = Rect{5, 5, 6, 6};
  EXPECT_EQ(boxed->copyWith(reshaped)->bounds(), (Rect{5, 5, 6, 6}));
  LayerCommonChanges moved;
  moved.transform = toolkit::Matrix4::translationValues(10, 0);
  EXPECT_EQ(boxed->copyWith(moved)->bounds(), (Rect{0, 0, 1, 1}));
  PathChanges reshapedOnly;
  reshapedOnly.path = polyline({{0, 0}, {90, 0}});
  // Once the path changes without a box beside it, the earlier hand-given box is dropped as well.
  testing::expectRectNear(boxed->copyWith(reshapedOnly)->bounds(), {-3, -3, 93, 3}, "new path recomputes");

  // Holes, fill rule, cap and dash have no counterpart in PathChanges, so they are set away from
  // their defaults to prove that they are carried over.
  PathFields full = fieldsOf(polyline({{0, 0}, {10, 0}, {10, 10}}, true), kPaper);
  full.holes = {polyline({{2, 2}, {4, 2}, {4, 4}}, true)};
  full.nonZeroFill = true;
  full.startCap = ArrowCap::openV;
  full.dash = DashPattern{1, 2};
  full.warp = WarpSpec{};
  const auto layer = make(full);
  PathChanges clearing;
  // Gives a fill and its clear flag together; the flag has to win.
  clearing.fillStyle = kInk;
  clearing.clearFill = true;
  clearing.clearStroke = true;
  clearing.clearWarp = true;
  const auto c = layer->copyWith(clearing);
  EXPECT_FALSE(c->fields().fillStyle);
  EXPECT_FALSE(c->fields().strokeStyle);
  EXPECT_EQ(c->warp(), nullptr);
  EXPECT_EQ(c->fields().holes, full.holes);
  EXPECT_TRUE(c->fields().nonZeroFill);
  EXPECT_EQ(c->fields().startCap, ArrowCap::openV);
  EXPECT_EQ(c->fields().dash, full.dash);
  // This overload returns the base pointer, so the cast also checks that the copy is still a
  // PathLayer.
  const auto renamed = std::dynamic_pointer_cast<const PathLayer>(layer->copyWith(LayerCommonChanges{.name = "P"}));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "P");
  EXPECT_EQ(renamed->fields().path, full.path);
}

}  // namespace
}  // namespace kestrune

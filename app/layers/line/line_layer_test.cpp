/*
 * Checks line layers at two levels: the geometry they report (bounds, shortened shaft, tapered
 * outline) and the pixels they paint on a small raster. Most tests start from a plain horizontal
 * line, change a few fields and wrap the result in a layer. Probe points are picked just inside or
 * just outside an expected edge, so a change to a default cap size or a stroke width moves the
 * numbers they rely on. The tapered tests also read a build counter shared by the whole process,
 * and therefore compare it with a value taken beforehand.
 */
#include "app/layers/line/line_layer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/layers/line/raster_probe_test.h"

namespace kestrune {
namespace {

using testing::alphaAt;
using testing::blank;
using testing::painted;
using testing::pixel;

// Fully opaque, so a covered pixel reads close to 255 and the threshold of 200 leaves room for
// soft edges.
const FillStylePtr kLineLayerInk = solidFill(0xFF1030C0);

LayerCommon common() { return LayerCommon{.id = "line-1", .name = "Line"}; }

// Everything not set here keeps its default: no caps, no dash, no taper, and cap sizes of 16 by 16
// that apply as soon as a test switches a cap on.
LineFields straight(Point a, Point b, double width) {
  LineFields f;
  f.start = a;
  f.end = b;
  f.strokeStyle = kLineLayerInk;
  f.strokeWidth = width;
  return f;
}

// Passes no bounds, so the layer derives them from the fields.
std::shared_ptr<const LineLayer> make(LineFields f) { return std::make_shared<LineLayer>(common(), std::move(f)); }

// The path's points (end points of its segments), in order.
std::vector<Point> points(const toolkit::Path& path) {
  // A quadratic is held by Qt as a cubic, so its two inner control points land in the list as
  // well. The first and last entries are still the ends of the path, which is what the callers
  // compare.
  std::vector<Point> out;
  const QPainterPath& q = path.toQt();
  for (int i = 0; i < q.elementCount(); ++i) out.push_back({q.elementAt(i).x, q.elementAt(i).y});
  return out;
}

TEST(LineLayer, BoundsTable) {
  // Reach of a 16 by 16 triangle, from the tip to a base corner: hypot(16, 8), about 17.89.
  const double tri = std::sqrt(320.0);
  struct Case {
    const char* what;
    LineFields fields;
    Rect want;
  };
  auto withCaps = [](LineFields f, ArrowCap s, ArrowCap e, double len = 16, double width = 16) {
    f.startCap = s;
    f.endCap = e;
    f.startCapLength = f.endCapLength = len;
    f.startCapWidth = f.endCapWidth = width;
    return f;
  };
  auto curved = [](LineFields f, Point c) {
    f.controlPoint = c;
    return f;
  };
  auto dashed = [](LineFields f) {
    f.dash = DashPattern{4, 4};
    return f;
  };
  // Each margin is half the width plus the larger reach plus 2. In the dot and square case the
  // reaches are 10 and 10 * sqrt(2), so the square decides and the margin is 1 + 14.14 + 2. A
  // width of NaN counts as 0 and leaves just the 2, while a NaN coordinate gives up the whole box.
  const Case cases[] = {
      {"straight, no caps", straight({0, 0}, {100, 0}, 4), {-4, -4, 104, 4}},
      {"triangle end cap", withCaps(straight({0, 0}, {100, 0}, 4), ArrowCap::none, ArrowCap::triangle),
       {-4 - tri, -4 - tri, 104 + tri, 4 + tri}},
      {"larger reach wins", withCaps(straight({0, 0}, {0, 50}, 2), ArrowCap::dot, ArrowCap::square, 20),
       {-3 - 10 * std::sqrt(2.0), -3 - 10 * std::sqrt(2.0), 3 + 10 * std::sqrt(2.0), 53 + 10 * std::sqrt(2.0)}},
      // The control point itself counts, not the curve's extreme.
      {"curved", curved(straight({0, 0}, {100, 0}, 4), {50, 80}), {-4, -4, 104, 84}},
      {"dash adds nothing", dashed(straight({10, 10}, {20, 30}, 6)), {5, 5, 25, 35}},
      {"zero length", straight({7, 7}, {7, 7}, 2), {4, 4, 10, 10}},
      {"NaN start", straight({std::nan(""), 0}, {10, 0}, 2), {0, 0, 0, 0}},
      {"NaN control", curved(straight({0, 0}, {10, 0}, 2), {0, std::nan("")}), {0, 0, 0, 0}},
      {"NaN width", straight({0, 0}, {10, 0}, std::nan("")), {-2, -2, 12, 2}},
  };
  for (const auto& c : cases) testing::expectRectNear(make(c.fields)->bounds(), c.want, c.what);
  // This box has nothing to do with the geometry, which shows that it is stored and not merged
  // with the derived one.
  const Rect given{1, 2, 3, 4};
  EXPECT_EQ(LineLayer(common(), straight({0, 0}, {100, 0}, 4), given).bounds(), given);
}

TEST(LineLayer, EveryPaintedPixelLiesInsideTheBounds) {
  std::vector<LineFields> lines;
  for (ArrowCap cap : {ArrowCap::triangle, ArrowCap::openV, ArrowCap::dot, ArrowCap::square, ArrowCap::triangleNode}) {
    LineFields f = straight({30, 40}, {98, 88}, 6);
    f.startCap = f.endCap = cap;
    // Makes the two caps differ, so the bounds must use the larger reach. For the triangle that is
    // hypot(16, 12) = 20 at the start against 17.89 at the end, and the margin becomes 3 + 20 + 2
    // = 25.
    f.startCapWidth = 24;
    lines.push_back(f);
  }
  LineFields curve = straight({30, 90}, {100, 90}, 8);
  curve.controlPoint = Point{65, 30};
  curve.endCap = ArrowCap::openV;
  lines.push_back(curve);
  LineFields dashedCurve = curve;
  dashedCurve.dash = DashPattern{6, 3};
  lines.push_back(dashedCurve);
  LineFields tapered = straight({30, 64}, {100, 64}, 8);
  tapered.endCap = ArrowCap::triangle;
  // A head much wider than the shaft, because here the head's corners are what could stick out of
  // the box.
  tapered.endCapWidth = 30;
  tapered.taper = 1;
  lines.push_back(tapered);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto layer = make(lines[i]);
    const auto img = painted([&](toolkit::Canvas& c) { layer->render(c, {128, 128}); });
    testing::expectPaintedWithin(img, layer->bounds(), "line " + std::to_string(i));
  }
}

TEST(LineLayer, ShaftIsShortenedOnlyUnderTriangleCaps) {
  struct Case {
    const char* what;
    LineFields fields;
    Point first, last;
  };
  auto caps = [](LineFields f, ArrowCap s, ArrowCap e) {
    f.startCap = s;
    f.endCap = e;
    return f;
  };
  auto curved = [](LineFields f, Point c) {
    f.controlPoint = c;
    return f;
  };
  // The default cap length of 16 gives the first case its end at 100 - 16 = 84. In the curved case
  // the start moves straight up the y axis, while the end moves along (-1, 1) / sqrt(2) towards
  // (0, 100). The zero length case has no direction to shorten along and falls back to the plain
  // centreline.
  const Case cases[] = {
      {"triangle end", caps(straight({0, 0}, {100, 0}, 4), ArrowCap::none, ArrowCap::triangle), {0, 0}, {84, 0}},
      {"dot caps", caps(straight({0, 0}, {100, 0}, 4), ArrowCap::dot, ArrowCap::dot), {0, 0}, {100, 0}},
      // Each inset is limited to 10 - 0.5 on its own, so the ends cross.
      {"short with two triangles", caps(straight({0, 0}, {10, 0}, 4), ArrowCap::triangle, ArrowCap::triangle),
       {9.5, 0}, {0.5, 0}},
      {"zero length", caps(straight({5, 5}, {5, 5}, 4), ArrowCap::triangle, ArrowCap::none), {5, 5}, {5, 5}},
      // Curved: each end moves 16 towards the control point, with no limit.
      {"curved", curved(caps(straight({0, 0}, {100, 0}, 4), ArrowCap::triangle, ArrowCap::triangle), {0, 100}),
       {0, 16}, {100 - 16 / std::sqrt(2.0), 16 / std::sqrt(2.0)}},
  };
  for (const auto& c : cases) {
    const auto pts = points(make(c.fields)->buildStrokePath());
    ASSERT_FALSE(pts.empty()) << c.what;
    EXPECT_NEAR(pts.front().x, c.first.x, 1e-9) << c.what;
    EXPECT_NEAR(pts.front().y, c.first.y, 1e-9) << c.what;
    EXPECT_NEAR(pts.back().x, c.last.x, 1e-9) << c.what;
    EXPECT_NEAR(pts.back().y, c.last.y, 1e-9) << c.what;
  }
  // The curved shaft keeps the control point.
  LineFields f = straight({0, 0}, {100, 0}, 4);
  f.controlPoint = Point{0, 100};
  f.startCap = ArrowCap::triangle;
  // Element 0 is the move to the start, so element 1 tells whether a curve or a straight segment
  // follows.
  EXPECT_TRUE(make(f)->buildStrokePath().toQt().elementAt(1).type == QPainterPath::CurveToElement);
}

TEST(LineLayer, CapsSitOnTheEndsAndTheShaftStopsUnderThem) {
  // The end cap keeps its default 16 by 16 size, which puts the triangle's base at 114 - 16 = 98.
  LineFields f = straight({14, 64}, {114, 64}, 4);
  f.endCap = ArrowCap::triangle;
  f.startCap = ArrowCap::dot;
  f.startCapLength = 12;
  const auto img = painted([&](toolkit::Canvas& c) { make(f)->render(c, {128, 128}); });
  EXPECT_GT(alphaAt(img, 108, 64), 200);  // triangle point at (114, 64), the shaft stops at 98 + 2
  EXPECT_GT(alphaAt(img, 100, 68), 200);  // triangle base at x = 98, 8 wide each side
  // This probe is 9 off the axis. The triangle is 7 wide on each side at x = 100 and 8 at its
  // base, so nothing may reach it.
  EXPECT_EQ(alphaAt(img, 100, 73), 0);
  EXPECT_GT(alphaAt(img, 14, 67), 200);   // dot of radius 6 around the start
  EXPECT_EQ(alphaAt(img, 60, 67), 0);     // the shaft is 4 wide
  EXPECT_GT(alphaAt(img, 60, 64), 200);
}

TEST(LineLayer, DrawsNothing) {
  struct Case {
    const char* what;
    LineFields fields;
  };
  auto triangleEnd = [](LineFields f) {
    f.endCap = ArrowCap::triangle;
    f.startCap = ArrowCap::dot;
    return f;
  };
  // The caps are switched on in most cases because they are drawn apart from the shaft: an early
  // exit that skipped just the shaft would still leave them on the image. The lines themselves lie
  // within the raster, so a blank result is not due to drawing off the edge.
  const Case cases[] = {
      {"stroke width 0, caps included", triangleEnd(straight({10, 64}, {110, 64}, 0))},
      {"negative stroke width", triangleEnd(straight({10, 64}, {110, 64}, -3))},
      {"zero length with caps", triangleEnd(straight({64, 64}, {64, 64}, 6))},
      {"NaN end", triangleEnd(straight({64, 64}, {std::nan(""), 64}, 6))},
      {"NaN width", straight({10, 64}, {110, 64}, std::nan(""))},
  };
  for (const auto& c : cases) {
    const auto img = painted([&](toolkit::Canvas& canvas) { make(c.fields)->render(canvas, {128, 128}); });
    EXPECT_TRUE(blank(img)) << c.what;
  }
}

TEST(LineLayer, DashedShaftWithSolidCaps) {
  LineFields f = straight({10, 64}, {118, 64}, 4);
  f.dash = DashPattern{10, 10};
  f.startCap = ArrowCap::square;
  f.startCapLength = 12;
  const auto img = painted([&](toolkit::Canvas& c) { make(f)->render(c, {128, 128}); });
  // The square cap does not shorten the shaft, so dashes count from x = 10. The probes at 35, 45
  // and 55 are 25, 35 and 45 along the line: the second dash, the gap after it, and the third
  // dash.
  EXPECT_GT(alphaAt(img, 35, 64), 200);  // dash 20..30 from the start
  EXPECT_EQ(alphaAt(img, 45, 64), 0);    // gap 30..40 (round caps reach 2 into it)
  EXPECT_GT(alphaAt(img, 55, 64), 200);
  // The square cap is solid across its whole 12 x 12.
  for (double x : {5.0, 10.0, 15.0}) EXPECT_GT(alphaAt(img, x, 59), 200) << x;
  // A dash length of 0 leaves the shaft solid.
  f.dash = DashPattern{0, 10};
  const auto solid = painted([&](toolkit::Canvas& c) { make(f)->render(c, {128, 128}); });
  EXPECT_GT(alphaAt(solid, 45, 64), 200);
  EXPECT_EQ(DashPattern({3, 4}), DashPattern({3, 4}));
  EXPECT_NE(DashPattern({3, 4}), DashPattern({4, 3}));
  EXPECT_EQ(std::hash<DashPattern>{}({3, 4}), std::hash<DashPattern>{}({3, 4}));
}

TEST(LineLayer, GradientStrokeGivesCapsTheFirstStop) {
  // Components are given alpha first, whereas the pixels read below come back as red, green, blue,
  // alpha.
  const Color red{1, 1, 0, 0}, blue{1, 0, 0, 1};
  // Angle pi runs the first stop from the left.
  auto gradient = std::make_shared<GradientFill>(GradientType::linear,
                                                 std::vector<GradientStop>{{red, 0}, {blue, 1}}, std::numbers::pi);
  LineFields f = straight({10, 64}, {118, 64}, 6);
  f.strokeStyle = gradient;
  f.endCap = ArrowCap::dot;
  f.endCapLength = 16;
  const auto img = painted([&](toolkit::Canvas& c) { make(f)->render(c, {128, 128}); });
  // The cap probe is 6 below the centre of a dot of radius 8, beyond the shaft's half width of 3,
  // so it sees the cap's colour alone. The cap must be exactly red even though the gradient has
  // reached blue at that end of the shaft.
  const auto shaftLeft = pixel(img, 14, 64), shaftRight = pixel(img, 100, 64), cap = pixel(img, 118, 70);
  EXPECT_GT(shaftLeft[0], 200);
  EXPECT_GT(shaftRight[2], 180);
  EXPECT_LT(shaftRight[0], 80);
  EXPECT_EQ(cap, (std::array<int, 4>{255, 0, 0, 255}));
  // A gradient without stops draws no caps.
  f.strokeStyle = std::make_shared<GradientFill>(GradientType::linear, std::vector<GradientStop>{});
  const auto noStops = painted([&](toolkit::Canvas& c) { make(f)->render(c, {128, 128}); });
  // Again off the shaft, 5 from the centre, so whatever the shaft paints cannot affect the result.
  EXPECT_EQ(alphaAt(noStops, 118, 69), 0);
}

// Meets every condition for the tapered mode and can also be built: 108 long against a minimum of
// 1.5 * 20 = 30, with a head wider than the stroke. Tests below break one of these at a time.
LineFields taperedArrow() {
  LineFields f = straight({10, 64}, {118, 64}, 8);
  f.endCap = ArrowCap::triangle;
  f.endCapLength = 20;
  f.endCapWidth = 30;
  f.taper = 0.5;
  return f;
}

TEST(LineLayer, TaperedModeFillsOneOutline) {
  const auto layer = make(taperedArrow());
  ASSERT_TRUE(layer->rendersAsTaperedArrow());
  ASSERT_TRUE(layer->taperedPath());
  const auto img = painted([&](toolkit::Canvas& c) { layer->render(c, {128, 128}); });
  // The shaft is 4 each side at the notch and 2.24 at the tail, where a plain stroke would be
  // 4 wide each side.
  EXPECT_GT(alphaAt(img, 100, 66), 200);
  // The point is 3 off the axis near the tail, which a plain stroke 4 wide on each side would
  // cover. The next probe is 4 behind the start, past the small round tail of radius 2.24 but
  // within reach of a stroke's round cap.
  EXPECT_EQ(alphaAt(img, 12, 67), 0);
  EXPECT_EQ(alphaAt(img, 6, 64), 0);
  // At 14 back from the tip the head is 15 * 14 / 20 = 10.5 wide on each side, so a point 8 off
  // the axis is in the head and well outside the shaft.
  EXPECT_GT(alphaAt(img, 104, 72), 200);  // head

  struct Case {
    const char* what;
    LineFields fields;
  };
  auto with = [](auto change) {
    LineFields f = taperedArrow();
    change(f);
    return f;
  };
  // Each entry violates a single condition of rendersAsTaperedArrow, so a condition that is
  // dropped shows up under its own name.
  const Case stroked[] = {
      {"dash", with([](LineFields& f) { f.dash = DashPattern{5, 5}; })},
      {"start cap", with([](LineFields& f) { f.startCap = ArrowCap::dot; })},
      {"open end cap", with([](LineFields& f) { f.endCap = ArrowCap::openV; })},
      {"no taper", with([](LineFields& f) { f.taper = 0; })},
  };
  for (const auto& c : stroked) {
    const auto l = make(c.fields);
    EXPECT_FALSE(l->rendersAsTaperedArrow()) << c.what;
    EXPECT_FALSE(l->taperedPath()) << c.what;
  }
}

TEST(LineLayer, TaperedArrowThatCannotBeBuiltFallsBackToTheStroke) {
  LineFields f = taperedArrow();
  f.endCapWidth = 6;  // narrower than the stroke
  const auto layer = make(f);
  // The two answers differ on purpose: the first looks at the mode the fields select, the second
  // at whether an outline came out of it.
  EXPECT_TRUE(layer->rendersAsTaperedArrow());
  EXPECT_FALSE(layer->taperedPath());
  const auto img = painted([&](toolkit::Canvas& c) { layer->render(c, {128, 128}); });
  EXPECT_GT(alphaAt(img, 60, 67), 200);   // the full 8 wide stroke
  EXPECT_GT(alphaAt(img, 108, 64), 200);  // its triangle cap
  EXPECT_GT(alphaAt(img, 7, 64), 100);    // round cap at the tail
}

TEST(LineLayer, TaperedOutlineIsBuiltOncePerValue) {
  const auto layer = make(taperedArrow());
  // Taken after the layer is made and before its first render, because construction does not build
  // the outline.
  const std::size_t before = LineLayer::taperedPathBuilds();
  for (int i = 0; i < 3; ++i) painted([&](toolkit::Canvas& c) { layer->render(c, {128, 128}); });
  EXPECT_EQ(LineLayer::taperedPathBuilds(), before + 1);
  // An edit makes a new value with its own outline.
  LineChanges moved;
  moved.end = Point{118, 100};
  const auto copy = layer->copyWith(moved);
  painted([&](toolkit::Canvas& c) { copy->render(c, {128, 128}); });
  // Rendering the original again adds nothing to the count: its outline survived the copy, and the
  // copy's build is the only new one.
  painted([&](toolkit::Canvas& c) { layer->render(c, {128, 128}); });
  EXPECT_EQ(LineLayer::taperedPathBuilds(), before + 2);
  EXPECT_NE(copy->taperedPath()->getBounds(), layer->taperedPath()->getBounds());
  // A plain line never builds one.
  painted([&](toolkit::Canvas& c) { make(straight({0, 0}, {50, 50}, 3))->render(c, {128, 128}); });
  EXPECT_EQ(LineLayer::taperedPathBuilds(), before + 2);
}

// The fields set here are the ones a copy might lose: some can be replaced, some cleared, and the
// rest can only be carried over.
TEST(LineLayer, CopyRules) {
  LineFields f = straight({0, 0}, {100, 0}, 4);
  f.controlPoint = Point{50, 40};
  f.endCap = ArrowCap::dot;
  f.dash = DashPattern{2, 2};
  f.taper = 0.3;
  f.warp = WarpSpec{};
  f.distortQuad = DistortQuad{};
  const auto layer = make(f);

  LineChanges wider;
  wider.strokeWidth = 10;
  const auto w = layer->copyWith(wider);
  // The box of the ends and the control point is 0..100 by 0..40, and each side grows by the 15
  // worked out here.
  testing::expectRectNear(w->bounds(), {-15, -15, 115, 55}, "stroke width recomputes");  // 5 + 8 + 2

  LineChanges boxed;
  boxed.strokeWidth = 10;
  // Given together with a new width, the explicit box must win over the recomputed one.
  boxed.common.bounds = Rect{0, 0, 1, 1};
  EXPECT_EQ(layer->copyWith(boxed)->bounds(), (Rect{0, 0, 1, 1}));

  LineChanges clearing;
  // Sets a value and its clear flag at once, to pin down that the flag wins.
  clearing.warp = WarpSpec{};
  clearing.clearWarp = true;
  clearing.clearDistortQuad = true;
  clearing.common.opacity = 0.5;
  const auto c = layer->copyWith(clearing);
  EXPECT_EQ(c->warp(), nullptr);
  EXPECT_EQ(c->distortQuad(), nullptr);
  EXPECT_EQ(c->opacity, 0.5);
  // Carried whatever the changes: the control point (none keeps it), caps, dash, taper.
  EXPECT_EQ(c->fields().controlPoint, (Point{50, 40}));
  EXPECT_EQ(c->fields().endCap, ArrowCap::dot);
  EXPECT_EQ(c->fields().dash, (DashPattern{2, 2}));
  EXPECT_EQ(c->fields().taper, 0.3);
  EXPECT_EQ(c->id, "line-1");

  // The common copy gives a line too.
  LayerCommonChanges renamed;
  renamed.name = "Arrow";
  // This overload returns the base layer pointer, so the cast checks that the object behind it is
  // still a line with its own fields.
  const auto r = std::dynamic_pointer_cast<const LineLayer>(layer->copyWith(renamed));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "Arrow");
  EXPECT_EQ(r->fields().controlPoint, f.controlPoint);
  EXPECT_NE(r.get(), layer.get());
}

}  // namespace
}  // namespace kestrune

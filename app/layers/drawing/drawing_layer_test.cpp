/*
 * Checks freehand strokes at the stages between a stored shape and painted pixels. StrokeShape
 * goes through JSON and hashing; a Stroke yields generator options and pressure points;
 * penStrokeOutline turns pen points into a polygon, buildPenStrokePath makes a closed curve of
 * such points, and DrawingLayer paints whole strokes whose pixels are then sampled. The layer
 * tests share a 128 by 128 surface and the settings fixed in penStroke, so changing either shifts
 * expected numbers further down. Where an outline's width is measured exactly, thinning is 0, so
 * pressure has no say in it.
 */
#include "app/layers/drawing/drawing_layer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/core/json_read.h"
#include "app/layers/line/raster_probe_test.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;
using testing::alphaAt;
using testing::blank;
using testing::painted;
using testing::pixel;

TEST(StrokeShape, JsonIsSparseAndReadsTolerantly) {
  struct Case {
    const char* what;
    StrokeShape shape;
    Json json;
  };
  // The contrast-only row shows the two sparse rules side by side: nibAngle is written even at 0
  // because a contrast is present, while nibAmp at its default of 1 is left out.
  const Case cases[] = {
      {"defaults", {}, Json::object()},
      {"contrast only", {0, 0, 0.5, 1, 0, false}, {{"nibAngle", 0.0}, {"nibContrast", 0.5}}},
      {"every value", {0.2, 30, 0.5, 2, 0.7, true},
       {{"variance", 0.2}, {"nibAngle", 30.0}, {"nibContrast", 0.5}, {"nibAmp", 2.0}, {"openAt", 0.7}, {"flatEnds", true}}},
  };
  for (const auto& c : cases) {
    // Comparing the dumped text makes key order count, so reordering the writes in toJson fails
    // here.
    EXPECT_EQ(c.shape.toJson().dump(), c.json.dump()) << c.what;  // keys in order
    EXPECT_EQ(StrokeShape::fromJson(c.json), c.shape) << c.what;
  }
  // Angle and amplitude are written only beside a contrast.
  const StrokeShape angled{0, 30, 0, 3, 0, false};
  // With contrast 0 the angle 30 and amplitude 3 are dropped, so this round trip loses them and
  // reads back as the default shape.
  EXPECT_EQ(angled.toJson(), Json::object());
  EXPECT_EQ(StrokeShape::fromJson(angled.toJson()), StrokeShape{});
  // Read defaults; integers read as doubles.
  EXPECT_EQ(StrokeShape::fromJson(Json{{"nibContrast", 0.5}}), (StrokeShape{0, 0, 0.5, 1, 0, false}));
  EXPECT_EQ(StrokeShape::fromJson(Json{{"nibAngle", 45}, {"nibContrast", 1}}).nibAngle, 45.0);
  // A value of another type is a format error.
  EXPECT_THROW(StrokeShape::fromJson(Json{{"variance", "0.2"}}), JsonFormatError);
  // The tolerance stops at numbers: an integer passes for a double, but 1 does not pass for a
  // bool.
  EXPECT_THROW(StrokeShape::fromJson(Json{{"flatEnds", 1}}), JsonFormatError);
  EXPECT_THROW(StrokeShape::fromJson(Json::array()), JsonFormatError);
}

TEST(StrokeShape, EqualShapesHashAlike) {
  const StrokeShape a{0.1, 2, 3, 4, 5, true};
  StrokeShape b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<StrokeShape>{}(a), std::hash<StrokeShape>{}(b));
  // Unequal hashes are not promised for unequal shapes in general; this pair checks that openAt
  // takes part in the hash at all.
  b.openAt = 6;
  EXPECT_NE(a, b);
  EXPECT_NE(std::hash<StrokeShape>{}(a), std::hash<StrokeShape>{}(b));
}

// Smoothing, streamline and thinning get three different values, so an option filled from the
// wrong field shows up in the option checks.
Stroke penStroke(std::vector<Point> points, std::uint32_t argb = 0xFF2050D0, double width = 10) {
  Stroke s;
  s.points = std::move(points);
  s.fillStyle = solidFill(argb);
  s.strokeWidth = width;
  s.smoothing = 0.5;
  s.streamline = 0.3;
  s.thinning = 0.6;
  return s;
}

TEST(PenStrokeOptions, FollowTheStroke) {
  struct Case {
    const char* what;
    bool sensitive;
    std::optional<std::vector<double>> pressures;
    std::optional<StrokeShape> shape;
    double thinning;
    bool simulate, caps;
  };
  // Without a shape, sensitivity decides: off gives thinning 0, on keeps the stroke's 0.6 and
  // simulates pressure only while no recorded values exist, an empty list counting as none. A
  // shape overrides this with thinning 1 and no simulation, and its flatEnds switches both caps
  // off.
  const Case cases[] = {
      {"not pressure sensitive", false, std::nullopt, std::nullopt, 0, false, true},
      {"sensitive without pressures", true, std::nullopt, std::nullopt, 0.6, true, true},
      {"sensitive with an empty list", true, std::vector<double>{}, std::nullopt, 0.6, true, true},
      {"sensitive with pressures", true, std::vector<double>{0.3}, std::nullopt, 0.6, false, true},
      {"shape", true, std::nullopt, StrokeShape{}, 1, false, true},
      {"flat shape", false, std::nullopt, StrokeShape{.flatEnds = true}, 1, false, false},
  };
  for (const auto& c : cases) {
    Stroke s = penStroke({{0, 0}, {10, 0}});
    s.pressureSensitive = c.sensitive;
    s.pressures = c.pressures;
    s.shape = c.shape;
    // Only the end taper is set, so a mix-up of the two ends would be caught by the taper checks.
    s.taperEnd = true;
    const PenStrokeOptions o = buildPenStrokeOptions(s);
    EXPECT_EQ(o.size, 10) << c.what;
    EXPECT_EQ(o.thinning, c.thinning) << c.what;
    EXPECT_EQ(o.simulatePressure, c.simulate) << c.what;
    EXPECT_EQ(o.start.cap, c.caps) << c.what;
    EXPECT_EQ(o.end.cap, c.caps) << c.what;
    EXPECT_EQ(o.smoothing, 0.5);
    EXPECT_EQ(o.streamline, 0.3);
    EXPECT_FALSE(o.start.taper);
    EXPECT_TRUE(o.end.taper);
    // With last off, the generator leaves the final sample at its lagging position instead of
    // adding the pen's own last point.
    EXPECT_FALSE(o.last);
    EXPECT_FALSE(o.easing);
    // The two ends have different profiles. The values fit 1 - (1 - t)^2 at the start, giving 0.75
    // at one half, and 1 - (1 - t)^3 at the end, giving 0.875.
    EXPECT_DOUBLE_EQ(o.start.easing(0.5), 0.75);
    EXPECT_DOUBLE_EQ(o.end.easing(0.5), 0.875);
    EXPECT_DOUBLE_EQ(o.end.easing(0), 0);
    EXPECT_DOUBLE_EQ(o.start.easing(1), 1);
  }
}

TEST(Stroke, PointVectorsCarryPressureWhereThereIsOne) {
  Stroke s = penStroke({{1, 2}, {3, 4}, {5, 6}});
  EXPECT_FALSE(s.hasRealPressure());
  for (const auto& p : s.toPointVectors()) EXPECT_FALSE(p.pressure);
  // Two pressures for three points: the list may be shorter than the points, and the third point
  // then carries none, which the outline generator reads as 0.5.
  s.pressures = std::vector<double>{0.25, 0.75};
  EXPECT_TRUE(s.hasRealPressure());
  const auto v = s.toPointVectors();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[1].x, 3);
  EXPECT_EQ(v[1].y, 4);
  EXPECT_EQ(v[0].pressure, 0.25);
  EXPECT_EQ(v[1].pressure, 0.75);
  EXPECT_FALSE(v[2].pressure);
}

TEST(PenStrokePath, QuadraticsThroughTheMidpoints) {
  EXPECT_TRUE(buildPenStrokePath({}).isEmpty());
  EXPECT_TRUE(buildPenStrokePath({{4, 4}}).isEmpty());
  const std::vector<Point> square{{0, 0}, {40, 0}, {40, 40}, {0, 40}};
  const auto path = buildPenStrokePath(square);
  EXPECT_EQ(path.contourClosed(), std::vector<bool>{true});
  // The curve passes through every midpoint, the wrap-round one included, and not through the
  // corners it uses as control points.
  const auto metric = path.computeMetrics()[0];
  std::vector<Point> onCurve;
  // The curve is about 130 long, so 401 samples lie roughly 0.33 apart. That is fine enough for
  // the 0.5 tolerance on the midpoints.
  for (int i = 0; i <= 400; ++i) {
    const auto t = metric.getTangentForOffset(metric.length() * i / 400);
    onCurve.push_back({t->position.dx, t->position.dy});
  }
  auto nearest = [&](Point q) {
    double best = 1e9;
    for (Point p : onCurve) best = std::min(best, std::hypot(p.x - q.x, p.y - q.y));
    return best;
  };
  for (Point mid : {Point{20, 0}, Point{40, 20}, Point{20, 40}, Point{0, 20}}) EXPECT_LT(nearest(mid), 0.5);
  // The curve from (40, 20) to (20, 40) with control point (40, 40) comes closest to that corner
  // at (35, 35), about 7.07 away.
  EXPECT_GT(nearest({40, 40}), 5);
  EXPECT_TRUE(path.contains({20, 20}));
}

std::vector<PenInputPoint> wave() {
  std::vector<PenInputPoint> in;
  // Runs from x = 10 to 118 while the pressure climbs from 0.3 to 0.9, so one input serves both
  // the constant-width and the pressure checks.
  for (int i = 0; i <= 60; ++i) in.push_back({10.0 + i * 1.8, 64 + 20 * std::sin(i / 8.0), 0.3 + 0.01 * i});
  return in;
}

// Greatest distance of an outline point from the polyline through `centre`.
double widestReach(const std::vector<Point>& outline, const std::vector<Point>& centre) {
  double widest = 0;
  for (Point p : outline) {
    double best = 1e9;
    for (std::size_t i = 0; i + 1 < centre.size(); ++i) {
      const Point a = centre[i], b = centre[i + 1];
      const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
      // Projects p onto the segment and clamps to its ends. A zero-length segment has l2 = 0 and
      // uses its start point, which avoids dividing by zero.
      const double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0;
      best = std::min(best, std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy));
    }
    widest = std::max(widest, best);
  }
  return widest;
}

TEST(PenStrokeOutline, IsDeterministicAndAsWideAsThePen) {
  PenStrokeOptions o;
  o.size = 12;
  o.thinning = 0;
  // Streamline 0 makes the follow factor 0.15 + 0.85 = 1, so samples land on the input points and
  // the input can serve as the true centre line.
  o.streamline = 0;
  const auto a = penStrokeOutline(wave(), o);
  const auto b = penStrokeOutline(wave(), o);
  ASSERT_GE(a.size(), 20u);
  EXPECT_EQ(a, b);
  std::vector<Point> centre;
  for (const auto& p : wave()) centre.push_back({p.x, p.y});
  EXPECT_NEAR(widestReach(a, centre), 6, 0.3);
  // The filled outline covers the pen path and stays within half the size of it.
  const auto path = buildPenStrokePath(a);
  // Skips the two points nearest each end and then tests every fifth one.
  for (std::size_t i = 2; i + 2 < centre.size(); i += 5) EXPECT_TRUE(path.contains({centre[i].x, centre[i].y})) << i;
  // The path slopes here, so a point 9 straight above it is only about 6.4 from the nearest part,
  // still outside the half width of 6.
  EXPECT_FALSE(path.contains({centre[30].x, centre[30].y - 9}));
  // Thinning lets the recorded pressure change the width: 0.3..0.9 around the neutral 0.5.
  o.thinning = 1;
  // Recorded pressure is overwritten while simulation is on, so it must be off here. The radius is
  // then 6 x 2p, which peaks at 10.8, or 1.8 times the half size, for pressure 0.9; the two bounds
  // bracket that.
  o.simulatePressure = false;
  const auto thin = penStrokeOutline(wave(), o);
  EXPECT_GT(widestReach(thin, centre), 6 * 1.5);
  EXPECT_LT(widestReach(thin, centre), 6 * 1.85);
}

TEST(PenStrokeOutline, EndsRoundFlatOrTapered) {
  std::vector<PenInputPoint> line;
  for (int x = 20; x <= 100; x += 2) line.push_back({double(x), 64});
  PenStrokeOptions o;
  o.size = 16;
  o.thinning = 0;
  o.streamline = 0;
  // Smoothing 0 makes the merge spacing 0, so side points close to each other survive and the
  // width near the start can be read.
  o.smoothing = 0;
  auto extent = [&](const PenStrokeOptions& options) {
    double lo = 1e9, hi = -1e9, loWidth = 0;
    const auto outline = penStrokeOutline(line, options);
    for (Point p : outline) {
      lo = std::min(lo, p.x);
      hi = std::max(hi, p.x);
    }
    // The half width 4 in from the start.
    for (Point p : outline)
      if (std::abs(p.x - 24) < 2.5) loWidth = std::max(loWidth, std::abs(p.y - 64));
    return std::array<double, 3>{lo, hi, loWidth};
  };
  // The cap arc has 12 steps, so its sixth point lies exactly behind the first sample, at 20 - 8 =
  // 12.
  const auto round = extent(o);
  EXPECT_NEAR(round[0], 12, 0.5);  // a half circle of radius 8 behind the first point
  EXPECT_NEAR(round[1], 108, 0.5);
  o.start.cap = false;
  o.end.cap = false;
  const auto flat = extent(o);
  EXPECT_NEAR(flat[0], 20, 1e-9);
  EXPECT_NEAR(flat[1], 100, 1e-9);
  o.start.taper = true;
  o.start.easing = [](double t) { return t; };
  const auto tapered = extent(o);
  // The taper length is min(80, 3 x 16) = 48. At x = 26 the pen is 6 along, so the half width is 8
  // x 6 / 48 = 1, well below the limit.
  EXPECT_LT(tapered[2], 2.5);  // narrowing to a point over the first 48
  EXPECT_NEAR(flat[2], 8, 1e-9);
}

TEST(PenStrokeOutline, DegenerateInput) {
  PenStrokeOptions o;
  EXPECT_TRUE(penStrokeOutline({}, o).empty());
  // Each point has one NaN coordinate, which is enough for the generator to skip it, leaving no
  // samples.
  EXPECT_TRUE(penStrokeOutline({{std::nan(""), 1}, {2, std::nan("")}}, o).empty());
  o.size = 0;
  EXPECT_TRUE(penStrokeOutline({{0, 0}, {10, 10}}, o).empty());
  // Repeated points make a dot of the pen's size.
  o.size = 10;
  o.thinning = 0;
  const auto dot = penStrokeOutline({{50, 50}, {50, 50}, {50, 50}}, o);
  // Stops here on an empty outline, because the loop below would otherwise pass without checking
  // anything.
  ASSERT_FALSE(dot.empty());
  for (Point p : dot) EXPECT_NEAR(std::hypot(p.x - 50, p.y - 50), 5, 1e-9);
}

LayerCommon common() { return LayerCommon{.id = "drawing-1", .name = "Drawing", .bounds = Rect{0, 0, 128, 128}}; }

// Left half white, right half black.
QImage backdrop() {
  QImage img = testing::surface(128, toolkit::Color(0xFFFFFFFF));
  toolkit::Canvas canvas(img);
  canvas.drawRect(toolkit::Rect::fromLTRB(64, 0, 128, 128), toolkit::Paint(toolkit::Color(0xFF000000)));
  return img;
}

QImage renderOnBackdrop(const DrawingLayer& layer) {
  QImage img = backdrop();
  {
    // The inner block destroys the canvas before the image is returned.
    toolkit::Canvas canvas(img);
    layer.render(canvas, {128, 128});
  }
  return img;
}

TEST(DrawingLayer, OpacityAndBlendOfAStrokeOverTwoColours) {
  // A red stroke across both halves of the backdrop.
  auto across = [](double opacity, toolkit::BlendMode mode) {
    Stroke s = penStroke({{10, 64}, {40, 64}, {70, 64}, {100, 64}, {118, 64}}, 0xFFFF0000, 16);
    s.opacity = opacity;
    s.blendMode = mode;
    return s;
  };
  struct Case {
    const char* what;
    Stroke stroke;
    std::array<int, 4> overWhite, overBlack;
  };
  // Half opacity over white leaves green and blue at 255 x 0.5, about 128. Multiply turns red over
  // black into black. Screen turns white into white and black into red, which half opacity then
  // brings to 128.
  const Case cases[] = {
      {"opaque", across(1, toolkit::BlendMode::srcOver), {255, 0, 0, 255}, {255, 0, 0, 255}},
      {"half opacity", across(0.5, toolkit::BlendMode::srcOver), {255, 128, 128, 255}, {128, 0, 0, 255}},
      {"multiply", across(1, toolkit::BlendMode::multiply), {255, 0, 0, 255}, {0, 0, 0, 255}},
      {"screen at half opacity", across(0.5, toolkit::BlendMode::screen), {255, 255, 255, 255}, {128, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    const auto img = renderOnBackdrop(DrawingLayer(common(), {c.stroke}));
    // The samples sit in the middle of each half, away from the colour change at x = 64.
    const auto white = pixel(img, 32, 64), black = pixel(img, 96, 64);
    for (int ch = 0; ch < 4; ++ch) {
      EXPECT_NEAR(white[ch], c.overWhite[ch], 2) << c.what << " over white, channel " << ch;
      EXPECT_NEAR(black[ch], c.overBlack[ch], 2) << c.what << " over black, channel " << ch;
    }
    // Off the stroke the backdrop is untouched.
    EXPECT_EQ(pixel(img, 32, 100), (std::array<int, 4>{255, 255, 255, 255})) << c.what;
  }
}

TEST(DrawingLayer, StrokesPaintInOrderAndDegenerateOnesDrawNothing) {
  const Stroke below = penStroke({{10, 64}, {118, 64}}, 0xFF00FF00, 20);
  const Stroke above = penStroke({{64, 10}, {64, 118}}, 0xFF0000FF, 20);
  const auto img = painted([&](toolkit::Canvas& c) { DrawingLayer(common(), {below, above}).render(c, {128, 128}); });
  // The strokes cross at the centre, where the later blue one must win; (20, 64) is covered by the
  // green one alone.
  EXPECT_EQ(pixel(img, 64, 64), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(img, 20, 64), (std::array<int, 4>{0, 255, 0, 255}));

  // penStrokeOutline would give a dot for one point, so the blank result asks the layer itself to
  // draw nothing for a single-point stroke.
  Stroke single = penStroke({{64, 64}});
  Stroke zeroWidth = penStroke({{10, 10}, {100, 100}}, 0xFFFF0000, 0);
  zeroWidth.fillStyle = std::make_shared<GradientFill>(
      GradientType::linear, std::vector<GradientStop>{{Color{1, 1, 0, 0}, 0}, {Color{1, 0, 0, 1}, 1}});
  Stroke noFill = penStroke({{10, 10}, {100, 100}});
  noFill.fillStyle = nullptr;
  const auto none = painted([&](toolkit::Canvas& c) { DrawingLayer(common(), {single, zeroWidth, noFill}).render(c, {128, 128}); });
  EXPECT_TRUE(blank(none));
}

TEST(DrawingLayer, GradientStrokeIsLaidOutOnItsOutline) {
  Stroke s = penStroke({{10, 64}, {118, 64}}, 0, 16);
  s.fillStyle = std::make_shared<GradientFill>(
      GradientType::linear, std::vector<GradientStop>{{Color{1, 1, 0, 0}, 0}, {Color{1, 0, 0, 1}, 1}}, std::numbers::pi);
  // With penStroke's 0.3 the follow factor is 0.745, and with last off the second sample would
  // stop near x = 90 instead of 118, short of the pixel read at 121.
  s.streamline = 0;
  const auto img = painted([&](toolkit::Canvas& c) { DrawingLayer(common(), {s}).render(c, {128, 128}); });
  // Both pixels lie beyond the points' span of 10 to 118, inside the round caps, so the caps must
  // take the gradient's end colours too.
  EXPECT_GT(pixel(img, 6, 64)[0], 230);
  EXPECT_GT(pixel(img, 121, 64)[2], 230);
}

TEST(DrawingLayer, CopyKeepsBoundsAndClearsDeformations) {
  const DrawingLayer layer(common(), {penStroke({{1, 1}, {2, 2}})}, DistortQuad{}, WarpSpec{}, PuppetSpec{});
  DrawingChanges c;
  // The new strokes lie far outside the box, which shows that bounds are not recomputed from the
  // points.
  c.strokes = std::vector<Stroke>{penStroke({{500, 500}, {600, 600}})};
  c.distortQuad = DistortQuad{};
  // A clear flag wins over the quad given beside it. The puppet is not mentioned in the changes
  // and so must survive.
  c.clearDistortQuad = true;
  c.clearWarp = true;
  const auto copy = layer.copyWith(c);
  EXPECT_EQ(copy->bounds(), (Rect{0, 0, 128, 128}));
  EXPECT_EQ(copy->strokes()[0].points[0], (Point{500, 500}));
  EXPECT_EQ(copy->distortQuad(), nullptr);
  EXPECT_EQ(copy->warp(), nullptr);
  EXPECT_NE(copy->puppet(), nullptr);
  EXPECT_EQ(layer.strokes()[0].points[0], (Point{1, 1}));
  LayerCommonChanges moved;
  moved.bounds = Rect{1, 2, 3, 4};
  // The common copyWith returns a base pointer; the cast proves that the copy is still a drawing
  // layer with its own fields.
  const auto m = std::dynamic_pointer_cast<const DrawingLayer>(layer.copyWith(moved));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->bounds(), (Rect{1, 2, 3, 4}));
  EXPECT_NE(m->warp(), nullptr);
}

}  // namespace
}  // namespace kestrune

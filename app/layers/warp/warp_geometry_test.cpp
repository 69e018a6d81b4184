/*
 * Checks the unit-square warp from its presets up to the envelope. The first cases compare single
 * presets and shaping helpers with precomputed numbers; the next ones go through warpPoint to show
 * how orientation, distortion and a lattice combine with a preset. The last ones cover the
 * sampling parameters, the float grids and the envelope with its memo. Comparisons are exact where
 * the code should return its input or repeat a computation, and use a small tolerance where
 * rounding may differ.
 */
#include "app/layers/warp/warp_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrune {
namespace {

// Balance, curve and tilt keep their defaults, and no lattice is set here; tests that need them
// assign them afterwards.
WarpSpec preset(WarpStyle style, double bend, double h = 0, double v = 0, bool vertical = false) {
  WarpSpec spec;
  spec.style = style;
  spec.bend = bend;
  spec.horizontalDistortion = h;
  spec.verticalDistortion = v;
  spec.vertical = vertical;
  return spec;
}

// A tolerance of 0 demands equal coordinates, which some callers use on purpose.
void expectNear(Point a, Point b, double tolerance, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
}

// Every preset at one point, with values worked out separately from the preset formulas.
TEST(WarpGeometry, PresetTable) {
  struct Case {
    WarpStyle style;
    double x, y;
  };
  // All rows use the point (0.25, 0.7), bend 0.5, balance 0.3, curve 0.4 and tilt 0.6. For arc, dx
  // is -0.25 and the bow 0.75, so x is 0.25 + 0.25 * -0.25 * -0.4 = 0.275 and y is 0.7 - 0.25 *
  // 0.75 = 0.5125.
  const Case at25_70[] = {
      {WarpStyle::arc, 0.27500000000000002, 0.51249999999999996},
      {WarpStyle::arcLower, 0.25, 0.96249999999999991},
      {WarpStyle::arcUpper, 0.25, 0.58749999999999991},
      {WarpStyle::arch, 0.25, 0.51249999999999996},
      {WarpStyle::bulge, 0.25, 0.77499999999999991},
      {WarpStyle::shellLower, 0.25, 0.99624999999999986},
      {WarpStyle::shellUpper, 0.25, 0.50874999999999992},
      {WarpStyle::flag, 0.25, 0.54999999999999993},
      {WarpStyle::wave, 0.25, 0.7599999999999999},
      {WarpStyle::fish, 0.25, 0.70625000000000004},
      {WarpStyle::rise, 0.25, 0.68437499999999996},
      {WarpStyle::fisheye, 0.19951562499999997, 0.74038749999999998},
      {WarpStyle::inflate, 0.19750000000000001, 0.73749999999999993},
      {WarpStyle::squeeze, 0.25, 0.64749999999999996},
      {WarpStyle::twist, 0.18987555529314065, 0.57951621718405721},
      {WarpStyle::cylinder, 0.25, 0.78660254037844379},
      {WarpStyle::banner, 0.231625, 0.73670486312949346},
      {WarpStyle::valley, 0.26837499999999997, 0.66329513687050645},
      {WarpStyle::slope, 0.25, 0.86319595949289329},
  };
  for (const Case& c : at25_70) {
    expectNear(warpUnit(c.style, 0.25, 0.7, 0.5, 0.3, 0.4, 0.6), Point{c.x, c.y}, 1e-14, warpStyleName(c.style));
  }
  // Negative bend, balance and curve on the shaped presets.
  const Case shaped[] = {
      {WarpStyle::banner, 0.79149500000000006, -0.0086229086710698163},
      {WarpStyle::valley, 0.80850500000000003, 0.60862290867106972},
      {WarpStyle::slope, 0.80000000000000004, 0.45523199999999997},
  };
  // For slope the ramp input 0.6 bends to 0.3696. The edges then move by 1.5 * 0.35 * 0.3696 =
  // 0.19404 and 0.5 * 0.35 * 0.3696 = 0.06468, and mixing them at y = 0.3 gives 0.455232.
  for (const Case& c : shaped) {
    expectNear(warpUnit(c.style, 0.8, 0.3, -0.7, -0.5, -0.6, 0.9), Point{c.x, c.y}, 1e-14, warpStyleName(c.style));
  }
  // The cast relies on the styles being numbered from 0 without gaps up to the count.
  for (int i = 0; i < kWarpStyleCount; ++i) {
    const auto style = static_cast<WarpStyle>(i);
    EXPECT_EQ(warpUnit(style, 0.3, 0.8, 0, 0.5, 0.5, 0.5), (Point{0.3, 0.8})) << "bend 0 leaves " << warpStyleName(style);
  }
  EXPECT_EQ(warpUnit(WarpStyle::none, 0.3, 0.8, 1, 0, 0, 0), (Point{0.3, 0.8}));
}

TEST(WarpGeometry, ShapingHelpers) {
  EXPECT_DOUBLE_EQ(curveExponent(1), 1.0 / 3);
  EXPECT_DOUBLE_EQ(curveExponent(0), 1);
  EXPECT_DOUBLE_EQ(curveExponent(-1), 3);
  // Without the clamp the exponent would be 1 + 14 = 15.
  EXPECT_DOUBLE_EQ(curveExponent(-7), 3) << "clamped";
  EXPECT_DOUBLE_EQ(shapedBow(0.5, 0.7), 1);
  EXPECT_DOUBLE_EQ(shapedBow(0, 0.7), 0);
  // The parabola itself would be 1 - 4 * 0.81 = -2.24 here.
  EXPECT_DOUBLE_EQ(shapedBow(1.4, 0), 0) << "never below 0";
  EXPECT_DOUBLE_EQ(shapedBow(0.25, -1), 0.75 * 0.75 * 0.75);
  EXPECT_DOUBLE_EQ(slopeRamp(0.75, 0), 0.5);
  EXPECT_DOUBLE_EQ(slopeRamp(2, 0), 1) << "clamped";
  EXPECT_DOUBLE_EQ(slopeRamp(0.75, 1), std::sin(0.5 * M_PI / 2));
  EXPECT_DOUBLE_EQ(slopeRamp(0.75, -1), 0.125);
  // Half the curve goes half the way from the straight ramp to the sine.
  EXPECT_DOUBLE_EQ(slopeRamp(0.75, 0.5), 0.5 + (std::sin(0.5 * M_PI / 2) - 0.5) * 0.5);
  EXPECT_EQ(movedByEdges(0.3, 0.25, 0.2, -0.4), (Point{0.3, 0.25 + 0.2 * 0.75 - 0.4 * 0.25}));
}

TEST(WarpGeometry, DistortionWithoutBendOnAnOrientedStyle) {
  // With bend 0 the preset returns its input, so whatever moves here comes from the distortion
  // alone.
  const WarpSpec spec = preset(WarpStyle::arc, 0, 0.4, 0);
  // Only the horizontal distortion: columns scale vertically about the centre line.
  expectNear(warpPoint(spec, 0, 0), Point{0, 0.5 - 0.5 * 0.6}, 1e-15, "left edge squeezed");
  expectNear(warpPoint(spec, 1, 1), Point{1, 0.5 + 0.5 * 1.4}, 1e-15, "right edge stretched");
  expectNear(warpPoint(spec, 0.5, 0.2), Point{0.5, 0.2}, 1e-15, "centre column");
  const WarpSpec both = preset(WarpStyle::arc, 0, 0.4, -0.5);
  // The vertical distortion scales rows by the input y, not the distorted one.
  expectNear(warpPoint(both, 1, 0), Point{0.5 + 0.5 * 1.5, 0.5 - 0.5 * 1.4}, 1e-15, "top right");
}

TEST(WarpGeometry, StylesWithoutOrientationIgnoreVerticalAndDistortion) {
  for (WarpStyle style : {WarpStyle::none, WarpStyle::fisheye, WarpStyle::inflate, WarpStyle::squeeze,
                          WarpStyle::twist}) {
    const WarpSpec plain = preset(style, 0.6);
    const WarpSpec turned = preset(style, 0.6, 0.3, -0.4, true);
    for (double x : {0.0, 0.2, 0.5, 0.9}) {
      for (double y : {0.0, 0.35, 1.0}) {
        // Exact equality holds because warpPoint evaluates such a style the same way in both specs
        // and returns before it reads the distortions.
        EXPECT_EQ(warpPoint(turned, x, y), warpPoint(plain, x, y)) << warpStyleName(style);
      }
    }
  }
}

TEST(WarpGeometry, VerticalArcBendsTheSideEdges) {
  const WarpSpec across = preset(WarpStyle::arc, 0.5);
  const WarpSpec vertical = preset(WarpStyle::arc, 0.5, 0, 0, true);
  expectNear(warpPoint(across, 0.5, 0), Point{0.5, -0.25}, 1e-15, "top edge rises");
  // The vertical spec evaluates the arc at (0, 0.5), where the bow is 0, so nothing moves. At the
  // left middle it evaluates (0.5, 0) instead and gets the full rise of 0.25, now along x.
  expectNear(warpPoint(vertical, 0.5, 0), Point{0.5, 0}, 1e-15, "top edge stays");
  expectNear(warpPoint(vertical, 0, 0.5), Point{-0.25, 0.5}, 1e-15, "left edge bows out");
  // The expected value swaps by hand what warpPoint swaps inside, so the two must agree to the
  // last bit.
  expectNear(warpPoint(vertical, 0.3, 0.7), [&] {
    const Point p = warpUnit(WarpStyle::arc, 0.7, 0.3, 0.5, 0, 0, 0);
    return Point{p.y, p.x};
  }(), 0, "swapped evaluation");
}

TEST(WarpGeometry, StrongDistortionCollapsesOntoTheCentreLine) {
  const WarpSpec spec = preset(WarpStyle::arc, 0, 1.5);
  // The factor 1 + 1.5 * (2x - 1) is not positive for x up to 1/6, so these columns collapse
  // completely. At x = 0.2 it is 0.1, and y becomes 0.5 + 0.4 * 0.1 = 0.54.
  for (double x : {0.0, 0.1, 0.15}) EXPECT_EQ(warpPoint(spec, x, 0.9).y, 0.5) << x;
  EXPECT_GT(warpPoint(spec, 0.2, 0.9).y, 0.5);
}

TEST(WarpGeometry, FisheyeAndTwistAtCentreAndCorners) {
  const WarpSpec fisheye = preset(WarpStyle::fisheye, 1);
  expectNear(warpPoint(fisheye, 0.5, 0.5), Point{0.5, 0.5}, 0, "centre stays");
  // At the corner r is 1, which leaves 1 + 0.45 * 0.5 = 1.225 as the scale.
  expectNear(warpPoint(fisheye, 0, 0), Point{0.5 - 0.5 * 1.225, 0.5 - 0.5 * 1.225}, 1e-15, "corner scaled");
  expectNear(warpPoint(fisheye, 0.75, 0.5), Point{0.5 + 0.25 * (1.45 - 0.225 * 0.125), 0.5}, 1e-12, "r^2 = 1/8");

  const WarpSpec twist = preset(WarpStyle::twist, 1);
  // The corner's distance exceeds the radius of the inscribed circle, so it is capped at 1 and the
  // angle becomes 0.
  expectNear(warpPoint(twist, 0, 0), Point{0, 0}, 1e-15, "corner does not rotate");
  expectNear(warpPoint(twist, 1, 0.5), Point{1, 0.5}, 1e-15, "on the inscribed circle");
  // Halfway to the circle the angle is half of 3 pi / 4.
  const double a = 3 * M_PI / 8;
  expectNear(warpPoint(twist, 0.75, 0.5), Point{0.5 + 0.25 * std::cos(a), 0.5 + 0.25 * std::sin(a)}, 1e-15, "mid");
}

TEST(WarpGeometry, LatticeReplacesThePreset) {
  std::vector<Point> points = identityControlPoints();
  points[0] = Point{-0.1, -0.2};
  // The distortions and the vertical flag are set only to show that the lattice ignores them.
  WarpSpec spec = preset(WarpStyle::arc, 0, 0.5, 0.5, true);
  spec.lattice = WarpLattice::tryBuild(points);
  EXPECT_EQ(warpPoint(spec, 0, 0), (Point{-0.1, -0.2})) << "bend 0 still evaluates the patches";
  // With a distortion applied, the right and bottom edges would have been stretched by 1.5.
  EXPECT_EQ(warpPoint(spec, 1, 1), warpPatch(*spec.lattice, 1, 1));
}

TEST(WarpGeometry, FittedBannerReproducesItsSamplesAtTheThirds) {
  WarpSpec banner = preset(WarpStyle::banner, 0.6, 0.2, -0.1);
  banner.balance = 0.4;
  banner.tilt = 0.7;
  banner.curve = -0.3;
  std::vector<Point> samples;
  for (int r = 0; r < 4; ++r) {
    // Samples are stored row by row, so the one at row r and column c has index 4 * r + c, the
    // order in which they are compared below.
    for (int c = 0; c < 4; ++c) samples.push_back(warpPoint(banner, c / 3.0, r / 3.0));
  }
  WarpSpec fitted;
  fitted.lattice = WarpLattice::tryBuild(fitLatticeToSamples(samples));
  ASSERT_TRUE(fitted.lattice);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      // A cubic patch has as many control points as there are samples, so the fit can pass through
      // all sixteen. Between the thirds the fitted shape may differ from the banner, and no point
      // there is checked.
      expectNear(warpPoint(fitted, c / 3.0, r / 3.0), samples[4 * r + c], 1e-12, "sample");
    }
  }
}

TEST(WarpGeometry, SampleParametersAndPositionGrids) {
  EXPECT_EQ(warpSampleParams({0, 0.5, 1}, 2), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
  EXPECT_EQ(warpSampleParams({0, 1}, 16).size(), 17u);
  // Cells of unequal width get the same number of samples, so the first three steps are 0.2 / 3
  // wide and the next ones 0.8 / 3.
  EXPECT_DOUBLE_EQ(warpSampleParams({0, 0.2, 1}, 3)[2], 0.2 * 2 / 3);
  // A count of 0 is raised to 1, leaving just the knots.
  EXPECT_EQ(warpSampleParams({0, 1}, 0), (std::vector<double>{0, 1}));

  const Rect rect{10, 20, 110, 70};
  EXPECT_EQ(restPositionsAt(rect, {0, 1}, {0, 0.5}), (std::vector<float>{10, 20, 110, 20, 10, 45, 110, 45}));
  const WarpSpec arc = preset(WarpStyle::arc, 0.5);
  // The points come out as (0.5, 0), (1, 0), (0.5, 1) and (1, 1), two floats each. Index 2 is
  // therefore the x of the top right corner, which spreads to 122.5, and index 7 the y of the
  // bottom right one, which stays on the edge.
  const std::vector<float> warped = warpPositionsAt(rect, arc, {0.5, 1}, {0, 1});
  ASSERT_EQ(warped.size(), 8u);
  EXPECT_FLOAT_EQ(warped[0], 60);
  EXPECT_FLOAT_EQ(warped[1], 20 - 0.25 * 50) << "y is the outer loop: the top centre comes first";
  EXPECT_FLOAT_EQ(warped[2], 110 + 0.25 * 100 * 0.5 * 1);
  EXPECT_FLOAT_EQ(warped[7], 70);
}

TEST(WarpGeometry, EnvelopeSamplesPerCell) {
  // Three cells give 32 / 3, cut to 10; from four cells on the quotient is 8 or less and the lower
  // limit holds. A count of 0 must not divide.
  const std::pair<std::size_t, int> cases[] = {{0, 16}, {1, 16}, {2, 16}, {3, 10}, {4, 8}, {5, 8}, {11, 8}};
  for (auto [cells, samples] : cases) EXPECT_EQ(envelopePerCell(cells), samples) << cells;
}

TEST(WarpGeometry, EnvelopeOfPresetsAndIdentity) {
  const Rect rect{0, 0, 100, 50};
  EXPECT_EQ(warpEnvelope(rect, WarpSpec::defaultSpec()), rect) << "identity is not grown";
  EXPECT_EQ(warpEnvelope(Rect{5, 5, 5, 9}, preset(WarpStyle::arc, 0.5)), (Rect{5, 5, 5, 9})) << "empty rect";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Rect nanRect{nan, 0, 10, 10};
  const Rect same = warpEnvelope(nanRect, preset(WarpStyle::arc, 0.5));
  // NaN never equals itself, so comparing the whole rect would fail even when it comes back
  // untouched; the sides are looked at one by one.
  EXPECT_TRUE(std::isnan(same.left));
  EXPECT_EQ(same.right, 10);

  // Arc, bend 0.5: the top centre rises by a quarter of the height; the bottom corners spread.
  const Rect arc = warpEnvelope(rect, preset(WarpStyle::arc, 0.5));
  // The sampling hits x = 0.5 exactly, so the peak of the arc is found without loss: -0.25 of the
  // height 50, less the margin of 1, gives -13.5.
  EXPECT_NEAR(arc.top, -0.25 * 50 - 1, 1e-9);
  EXPECT_NEAR(arc.left, -0.125 * 100 - 1, 1e-9);
  EXPECT_NEAR(arc.right, 100 + 0.125 * 100 + 1, 1e-9);
  EXPECT_NEAR(arc.bottom, 50 + 1, 1e-9);

  // A warp that only shrinks the body still reports at least the rectangle, grown by 1.
  EXPECT_EQ(warpEnvelope(rect, preset(WarpStyle::squeeze, 0.8)), (Rect{-1, -1, 101, 51}));

  // The memo answers by value: another spec in between, then an equal copy of the first.
  const Rect bulge = warpEnvelope(rect, preset(WarpStyle::bulge, 0.4));
  EXPECT_NEAR(bulge.top, -0.2 * 50 - 1, 1e-9);
  // The bulge has taken the single memo slot, so this is computed afresh and has to give the same
  // rect as before.
  EXPECT_EQ(warpEnvelope(rect, preset(WarpStyle::arc, 0.5)), arc);
  // The spec equals the remembered one but the rect does not, so the stored answer must not be
  // used. The right side is 200 + 25 + 1 = 226.
  EXPECT_EQ(warpEnvelope(Rect{0, 0, 200, 50}, preset(WarpStyle::arc, 0.5)).right, 200 + 0.125 * 200 + 1);
}

TEST(WarpGeometry, EnvelopeIgnoresNaNPointsAndFollowsLatticeCells) {
  WarpSpec broken = preset(WarpStyle::banner, 0.5);
  // Raising any bow other than 1 to a NaN power gives NaN, while 1 to any power is 1, so the
  // middle column keeps finite values. The x coordinates do not depend on the curve.
  broken.curve = std::numeric_limits<double>::quiet_NaN();  // every y becomes NaN off the centre
  const Rect rect{0, 0, 100, 100};
  const Rect envelope = warpEnvelope(rect, broken);
  // The NaN samples are passed over and the extents keep the unit square they began with, so only
  // the margin of 1 shows.
  EXPECT_EQ(envelope.top, -1);
  EXPECT_EQ(envelope.bottom, 101);
  EXPECT_FALSE(std::isnan(envelope.left));

  // A bump inside one lattice cell that the sampling must reach.
  auto u = *knotsFromSplits({0.5});
  std::vector<Point> points = identityLatticePoints(u, {0, 1});
  points[4] = Point{points[4].x, -0.9};  // inner top control point of the right cell
  WarpSpec custom;
  custom.lattice = WarpLattice::tryBuild(points, {0.5});
  ASSERT_TRUE(custom.lattice);
  // Because y points down, the highest point of the bump is the smallest y. It is searched in
  // steps of 0.001 as a reference for the envelope.
  double lowest = 0;
  for (int i = 0; i <= 1000; ++i) lowest = std::min(lowest, warpPoint(custom, i / 1000.0, 0).y);
  // Two cells get 16 samples each, a step of 1/32 across the layer, so the peak may lie between
  // two samples. The tolerance of half a unit on a height of 100 allows for that difference.
  EXPECT_NEAR(warpEnvelope(rect, custom).top, lowest * 100 - 1, 0.5);
}

}  // namespace
}  // namespace kestrune

#include "toolkit/canvas/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace toolkit;

namespace {
constexpr double kPi = std::numbers::pi;

void expectRect(const Rect& r, double l, double t, double rr, double b, double tol = 1e-6) {
  EXPECT_NEAR(r.left, l, tol);
  EXPECT_NEAR(r.top, t, tol);
  EXPECT_NEAR(r.right, rr, tol);
  EXPECT_NEAR(r.bottom, b, tol);
}
}  // namespace

TEST(PathMetrics, LengthsAndClosedFlagsPerContour) {
  Path p;
  p.moveTo(0, 0);
  p.lineTo(30, 40);  // open contour, length 50
  p.addRect(Rect::fromLTWH(100, 100, 10, 20));  // closed, perimeter 60
  p.addOval(Rect::fromCircle({0, 0}, 10));      // closed, 2 pi r
  auto metrics = p.computeMetrics();
  ASSERT_EQ(metrics.size(), 3u);
  EXPECT_NEAR(metrics[0].length(), 50, 1e-9);
  EXPECT_FALSE(metrics[0].isClosed());
  EXPECT_NEAR(metrics[1].length(), 60, 1e-9);
  EXPECT_TRUE(metrics[1].isClosed());
  EXPECT_NEAR(metrics[2].length(), 2 * kPi * 10, 1e-3);
  EXPECT_TRUE(metrics[2].isClosed());
  EXPECT_EQ(metrics[2].contourIndex(), 2);

  auto forced = p.computeMetrics(true);
  EXPECT_NEAR(forced[0].length(), 100, 1e-9);  // the closing line back to the start counts
  EXPECT_TRUE(forced[0].isClosed());
}

TEST(PathMetrics, LineBackToStartWithoutCloseIsOpen) {
  Path p;
  p.moveTo(0, 0);
  p.lineTo(10, 0);
  p.lineTo(0, 0);
  EXPECT_FALSE(p.computeMetrics()[0].isClosed());
}

TEST(PathMetrics, TangentsOnRectAndCircle) {
  Path p;
  p.addRect(Rect::fromLTWH(0, 0, 10, 20));
  const PathMetric m = p.computeMetrics()[0];
  struct Case {
    double d;
    Offset pos, vec;
  };
  const Case cases[] = {{0, {0, 0}, {1, 0}},   {5, {5, 0}, {1, 0}},    {15, {10, 5}, {0, 1}},
                        {35, {5, 20}, {-1, 0}}, {50, {0, 10}, {0, -1}}, {1000, {0, 0}, {0, -1}},
                        {-5, {0, 0}, {1, 0}}};
  for (const Case& c : cases) {
    auto t = m.getTangentForOffset(c.d);
    ASSERT_TRUE(t) << c.d;
    EXPECT_NEAR(t->position.dx, c.pos.dx, 1e-9) << c.d;
    EXPECT_NEAR(t->position.dy, c.pos.dy, 1e-9) << c.d;
    EXPECT_NEAR(t->vector.dx, c.vec.dx, 1e-9) << c.d;
    EXPECT_NEAR(t->vector.dy, c.vec.dy, 1e-9) << c.d;
  }
  EXPECT_NEAR(m.getTangentForOffset(15)->angle(), -kPi / 2, 1e-9);  // pointing down the screen

  Path circle;
  circle.addOval(Rect::fromCircle({0, 0}, 10));
  const PathMetric cm = circle.computeMetrics()[0];
  // A quarter of the way round (clockwise on screen from +x) is the bottom of the circle.
  auto q = cm.getTangentForOffset(cm.length() / 4);
  EXPECT_NEAR(q->position.dx, 0, 1e-3);
  EXPECT_NEAR(q->position.dy, 10, 1e-3);
  EXPECT_NEAR(q->vector.dx, -1, 1e-3);
  EXPECT_NEAR(q->vector.dy, 0, 1e-3);
}

// A curve as an icon's path data can give it: a hull far past an int's range in curve steps is
// measured with the most steps, not through an int overflow (which the undefined-behaviour
// sanitizer stops at).
TEST(PathMetrics, CurveOfHugeExtent) {
  Path straight;
  straight.moveTo(0, 0);
  straight.cubicTo(1e15, 0, 2e15, 0, 3e15, 0);
  const auto metrics = straight.computeMetrics();
  ASSERT_EQ(metrics.size(), 1u);
  EXPECT_NEAR(metrics[0].length() / 3e15, 1, 1e-9);
  EXPECT_NEAR(metrics[0].getTangentForOffset(1.5e15)->position.dx / 1.5e15, 1, 1e-6);
}

TEST(PathMetrics, ExtractPathAcrossSegments) {
  Path p;
  p.addRect(Rect::fromLTWH(0, 0, 10, 20));
  const PathMetric m = p.computeMetrics()[0];
  Path part = m.extractPath(5, 15);
  expectRect(part.getBounds(), 5, 0, 10, 5);
  auto pm = part.computeMetrics();
  ASSERT_EQ(pm.size(), 1u);
  EXPECT_NEAR(pm[0].length(), 10, 1e-9);
  EXPECT_FALSE(pm[0].isClosed());
  EXPECT_TRUE(m.extractPath(12, 12).isEmpty());
  EXPECT_TRUE(m.extractPath(20, 10).isEmpty());
  EXPECT_NEAR(m.extractPath(-10, 1000).computeMetrics()[0].length(), 60, 1e-9);

  Path circle;
  circle.addOval(Rect::fromCircle({0, 0}, 10));
  const PathMetric cm = circle.computeMetrics()[0];
  Path half = cm.extractPath(0, cm.length() / 2);
  EXPECT_NEAR(half.computeMetrics()[0].length(), kPi * 10, 1e-3);
  expectRect(half.getBounds(), -10, 0, 10, 10, 1e-3);  // the lower half, drawn clockwise
}

TEST(PathMetrics, ConicQuarterCircle) {
  Path p;
  p.moveTo(10, 0);
  p.conicTo(10, 10, 0, 10, std::sqrt(0.5));
  const PathMetric m = p.computeMetrics()[0];
  EXPECT_NEAR(m.length(), kPi * 5, 2e-3);
  auto mid = m.getTangentForOffset(m.length() / 2);
  EXPECT_NEAR(mid->position.dx, 10 / std::sqrt(2.0), 1e-2);
  EXPECT_NEAR(mid->position.dy, 10 / std::sqrt(2.0), 1e-2);
}

TEST(Path, ArcsFollowScreenClockwiseAngles) {
  Path a;
  a.arcTo(Rect::fromCircle({0, 0}, 10), 0, kPi / 2, true);
  EXPECT_NEAR(a.currentPoint().dx, 0, 1e-9);
  EXPECT_NEAR(a.currentPoint().dy, 10, 1e-9);
  expectRect(a.getBounds(), 0, 0, 10, 10, 1e-6);

  // arcTo without forceMoveTo draws a line from the current point to the arc's start.
  Path b;
  b.moveTo(-20, 0);
  b.arcTo(Rect::fromCircle({0, 0}, 10), 0, kPi / 2, false);
  EXPECT_EQ(b.computeMetrics().size(), 1u);
  EXPECT_NEAR(b.computeMetrics()[0].length(), 30 + kPi * 5, 1e-3);

  struct Case {
    bool clockwise, largeArc;
    double top, bottom;
  };
  for (const Case c : {Case{true, false, -10, 0}, Case{false, false, 0, 10}}) {
    Path p;
    p.moveTo(0, 0);
    p.arcToPoint({20, 0}, Radius::circular(10), 0, c.largeArc, c.clockwise);
    EXPECT_NEAR(p.getBounds().top, c.top, 1e-6);
    EXPECT_NEAR(p.getBounds().bottom, c.bottom, 1e-6);
    EXPECT_NEAR(p.currentPoint().dx, 20, 1e-12);
  }
  // A radius too small for the chord grows to fit: still a half circle.
  Path s;
  s.moveTo(0, 0);
  s.arcToPoint({20, 0}, Radius::circular(1));
  EXPECT_NEAR(s.computeMetrics()[0].length(), kPi * 10, 1e-3);
}

// A sweep as chart data can make it: one of a million radians, or far past an int's range in
// eighth turns, is drawn in a bounded number of pieces and still ends where its angle says (not
// through an int overflow, nor millions of pieces); one that is not a number ends at its start.
// An even-odd fill keeps the parity of the turns drawn.
TEST(Path, ArcsOfHugeOrNonFiniteSweepStayBounded) {
  const double turn = 2 * kPi;
  const struct {
    double sweep;
    bool endsAtAngle;  // else at the start
  } cases[] = {
      {1e6, true},   {-1e6, true},  {1e300, false}, {-1e300, false}, {1001.25 * turn, true},
      {std::numeric_limits<double>::quiet_NaN(), false}, {std::numeric_limits<double>::infinity(), false},
      {-std::numeric_limits<double>::infinity(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sweep);
    Path p;
    p.arcTo(Rect::fromCircle({0, 0}, 10), 0, c.sweep, true);
    EXPECT_LE(p.toQt().elementCount(), 1 + 3 * 8 * 66);
    const Offset end = p.currentPoint();
    EXPECT_TRUE(std::isfinite(end.dx) && std::isfinite(end.dy));
    if (c.endsAtAngle) {
      EXPECT_NEAR(end.dx, 10 * std::cos(c.sweep), 1e-6);
      EXPECT_NEAR(end.dy, 10 * std::sin(c.sweep), 1e-6);
    } else if (!std::isfinite(c.sweep)) {
      EXPECT_NEAR(end.dx, 10, 1e-12);
      EXPECT_NEAR(end.dy, 0, 1e-12);
    }
  }
  // Whole turns and a quarter, closed: the centre is wound once per turn.
  for (const double turns : {1000.25, 1001.25}) {
    Path p;
    p.addArc(Rect::fromCircle({0, 0}, 10), 0, turns * turn);
    p.close();
    p.setFillType(PathFillType::evenOdd);
    EXPECT_EQ(p.contains({-1, -1}), turns == 1001.25) << turns;
  }
}

TEST(Path, BoundsAreExactForCurves) {
  Path p;
  p.moveTo(0, 0);
  p.cubicTo(0, 100, 100, 100, 100, 0);  // peaks at y = 75
  expectRect(p.getBounds(), 0, 0, 100, 75, 1e-6);
  EXPECT_TRUE(Path().getBounds().isEmpty());
}

TEST(Path, FillTypeDecidesContains) {
  Path p;
  p.addRect(Rect::fromLTWH(0, 0, 100, 100));
  p.addRect(Rect::fromLTWH(25, 25, 50, 50));  // same winding direction
  EXPECT_TRUE(p.contains({50, 50}));
  p.setFillType(PathFillType::evenOdd);
  EXPECT_FALSE(p.contains({50, 50}));
  EXPECT_TRUE(p.contains({10, 10}));
  EXPECT_FALSE(p.contains({150, 10}));
}

TEST(Path, RoundedRectCornersAreCut) {
  Path p;
  p.addRRect(RRect::fromRectXY(Rect::fromLTWH(0, 0, 100, 50), 20, 20));
  EXPECT_FALSE(p.contains({2, 2}));
  EXPECT_TRUE(p.contains({20, 2}));
  EXPECT_TRUE(p.contains({50, 25}));
  expectRect(p.getBounds(), 0, 0, 100, 50, 1e-6);
  EXPECT_TRUE(p.contourClosed()[0]);
}

TEST(Path, CombineOperations) {
  Path a, b;
  a.addRect(Rect::fromLTWH(0, 0, 20, 20));
  b.addRect(Rect::fromLTWH(10, 10, 20, 20));
  struct Case {
    PathOperation op;
    bool inA, inBoth, inB;
  };
  const Offset onlyA{5, 5}, both{15, 15}, onlyB{25, 25};
  for (const Case c : {Case{PathOperation::union_, true, true, true}, Case{PathOperation::intersect, false, true, false},
                       Case{PathOperation::difference, true, false, false},
                       Case{PathOperation::reverseDifference, false, false, true},
                       Case{PathOperation::xor_, true, false, true}}) {
    Path r = Path::combine(c.op, a, b);
    EXPECT_EQ(r.contains(onlyA), c.inA) << int(c.op);
    EXPECT_EQ(r.contains(both), c.inBoth) << int(c.op);
    EXPECT_EQ(r.contains(onlyB), c.inB) << int(c.op);
  }
  expectRect(Path::combine(PathOperation::intersect, a, b).getBounds(), 10, 10, 20, 20);
  EXPECT_NEAR(Path::combine(PathOperation::union_, a, b).computeMetrics()[0].length(), 120, 1e-6);
}

TEST(Path, TransformShiftAndAddPathKeepClosedFlags) {
  Path p;
  p.addRect(Rect::fromLTWH(0, 0, 10, 10));
  p.moveTo(0, 0);
  p.lineTo(5, 0);
  Matrix4 m = Matrix4::diagonal3Values(2, 3);
  Path t = p.transform(m);
  expectRect(t.getBounds(), 0, 0, 20, 30);
  EXPECT_EQ(t.contourClosed(), (std::vector<bool>{true, false}));
  expectRect(p.shift({5, -5}).getBounds(), 5, -5, 15, 5);

  Path q;
  q.addPath(p, {100, 0}, &m);
  expectRect(q.getBounds(), 100, 0, 120, 30);
  EXPECT_EQ(q.contourClosed(), (std::vector<bool>{true, false}));

  Path open;
  open.moveTo(0, 0);
  open.lineTo(0, 10);
  Path e;
  e.moveTo(-10, 0);
  e.extendWithPath(open, {});
  ASSERT_EQ(e.computeMetrics().size(), 1u);  // joined into the first contour
  EXPECT_NEAR(e.computeMetrics()[0].length(), 20, 1e-12);
}

TEST(Path, PolygonAndRelativeMoves) {
  Path p;
  p.addPolygon({{0, 0}, {10, 0}, {10, 10}}, true);
  EXPECT_TRUE(p.computeMetrics()[0].isClosed());
  EXPECT_NEAR(p.computeMetrics()[0].length(), 20 + std::sqrt(200.0), 1e-9);
  Path r;
  r.moveTo(5, 5);
  r.relativeLineTo(10, 0);
  r.relativeCubicTo(0, 0, 0, 0, 0, 10);
  EXPECT_EQ(r.currentPoint(), Offset(15, 15));
}

#include "app/layers/shape/shape_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace kestrune {
namespace {

using toolkit::Offset;

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Points every quarter unit along every contour of the path: its flattened outline.
std::vector<Offset> flatten(const toolkit::Path& path) {
  std::vector<Offset> points;
  for (const auto& metric : path.computeMetrics()) {
    for (double d = 0; d <= metric.length(); d += 0.25) points.push_back(metric.getTangentForOffset(d)->position);
  }
  return points;
}

double distanceToOutline(const std::vector<Offset>& outline, Offset p) {
  double best = std::numeric_limits<double>::infinity();
  for (const Offset& q : outline) best = std::min(best, (q - p).distance());
  return best;
}

// The largest deviation from the circle of the outline points inside the region.
double worstOffCircle(const std::vector<Offset>& outline, const std::function<bool(Offset)>& region, Offset centre,
                      double radius, int* counted = nullptr) {
  double worst = 0;
  int n = 0;
  for (const Offset& p : outline) {
    if (!region(p)) continue;
    ++n;
    worst = std::max(worst, std::abs((p - centre).distance() - radius));
  }
  if (counted) *counted = n;
  return worst;
}

Offset elementAt(const toolkit::Path& path, int i) {
  const auto e = path.toQt().elementAt(i);
  return {e.x, e.y};
}

TEST(MaxCornerRadius, IsHalfTheShorterSide) {
  struct Case {
    toolkit::Rect rect;
    double expected;
  };
  const std::vector<Case> cases{
      {toolkit::Rect::fromLTWH(0, 0, 100, 40), 20},
      {toolkit::Rect::fromLTWH(5, 5, 30, 90), 15},
      {toolkit::Rect::fromLTWH(0, 0, 0, 50), 0},
      {toolkit::Rect::fromLTRB(10, 10, 0, 40), 0},  // inverted sides
      {toolkit::Rect::fromLTRB(0, 0, kNaN, 10), 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(maxCornerRadiusFor(c.rect), c.expected);
}

TEST(CornerStyleName, ReadsExactNamesOnly) {
  EXPECT_EQ(cornerStyleFromName(std::string_view("chamfer")), CornerStyle::chamfer);
  EXPECT_EQ(cornerStyleFromName(std::string_view("inverted")), CornerStyle::inverted);
  EXPECT_EQ(cornerStyleFromName(std::string_view("Chamfer")), CornerStyle::round);
  EXPECT_EQ(cornerStyleFromName(std::string_view("")), CornerStyle::round);
  EXPECT_EQ(cornerStyleFromName(nlohmann::ordered_json("chamfer")), CornerStyle::chamfer);
  EXPECT_EQ(cornerStyleFromName(nlohmann::ordered_json(2)), CornerStyle::round);
  EXPECT_EQ(cornerStyleFromName(nlohmann::ordered_json()), CornerStyle::round);
  EXPECT_EQ(toString(CornerStyle::inverted), "CornerStyle.inverted");
}

TEST(RectanglePath, EmptyOrBrokenBoxesGiveEmptyPaths) {
  for (const toolkit::Rect& r : {toolkit::Rect::fromLTWH(0, 0, 0, 10), toolkit::Rect::fromLTWH(0, 0, 10, 0), toolkit::Rect::fromLTRB(10, 0, 0, 10),
                        toolkit::Rect::fromLTRB(0, 0, kNaN, 10)}) {
    EXPECT_TRUE(buildRectanglePath(r, 5, 5, 5, 5).isEmpty());
    EXPECT_TRUE(buildRectanglePath(r, 5, 5, 5, 5, {.skewXDeg = 20, .tlStyle = CornerStyle::chamfer}).isEmpty());
    EXPECT_TRUE(buildStarPath(r, 5, 0.5, 0, 0).isEmpty());
  }
}

// One styled corner of radius 10 at the top left of (10, 20, 110, 80); the other corners sharp.
TEST(RectanglePath, CornerStylesCutTheCornerAsDrawn) {
  const toolkit::Rect box = toolkit::Rect::fromLTRB(10, 20, 110, 80);
  const double r = 10, d = r / std::sqrt(2.0);
  auto inCorner = [&](Offset p) { return p.dx < box.left + r - 0.01 && p.dy < box.top + r - 0.01; };
  struct Case {
    CornerStyle style;
    Offset onOutline;  // the corner's middle
    std::function<double(Offset)> offCurve;
    Offset cutAway;  // inside the box, outside the shape
  };
  const std::vector<Case> cases{
      {CornerStyle::round, {box.left + r - d, box.top + r - d},
       [&](Offset p) { return std::abs((p - Offset(box.left + r, box.top + r)).distance() - r); },
       {box.left + 1, box.top + 1}},
      {CornerStyle::inverted, {box.left + d, box.top + d},
       [&](Offset p) { return std::abs((p - Offset(box.left, box.top)).distance() - r); },
       {box.left + 5, box.top + 5}},
      {CornerStyle::chamfer, {box.left + r / 2, box.top + r / 2},
       [&](Offset p) { return std::abs((p.dx - box.left) + (p.dy - box.top) - r) / std::sqrt(2.0); },
       {box.left + 2, box.top + 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toString(c.style));
    const toolkit::Path path = buildRectanglePath(box, r, 0, 0, 0, {.tlStyle = c.style});
    const auto outline = flatten(path);
    EXPECT_LT(distanceToOutline(outline, c.onOutline), 0.2);
    // The cut points lie on both edges, r from the corner.
    EXPECT_LT(distanceToOutline(outline, {box.left + r, box.top}), 0.2);
    EXPECT_LT(distanceToOutline(outline, {box.left, box.top + r}), 0.2);
    int counted = 0;
    double worst = 0;
    for (const Offset& p : outline) {
      if (!inCorner(p)) continue;
      ++counted;
      worst = std::max(worst, c.offCurve(p));
    }
    EXPECT_GT(counted, 20);
    EXPECT_LT(worst, 0.01);
    EXPECT_FALSE(path.contains(c.cutAway));
    EXPECT_TRUE(path.contains(box.center()));
    // The other corners stay sharp.
    EXPECT_TRUE(path.contains({box.right - 0.5, box.bottom - 0.5}));
    EXPECT_TRUE(path.contains({box.right - 0.5, box.top + 0.5}));
  }
}

TEST(RectanglePath, RadiiAreHeldToHalfTheShorterSide) {
  // A 100 x 40 box with radius 50 everywhere is a stadium of radius 20.
  const toolkit::Rect box = toolkit::Rect::fromLTWH(0, 0, 100, 40);
  const auto outline = flatten(buildRectanglePath(box, 50, 50, 50, 50));
  int counted = 0;
  EXPECT_LT(worstOffCircle(
                outline, [](Offset p) { return p.dx < 19.9; }, {20, 20}, 20, &counted),
            0.01);
  EXPECT_GT(counted, 20);
  EXPECT_LT(worstOffCircle(
                outline, [](Offset p) { return p.dx > 80.1; }, {80, 20}, 20, &counted),
            0.01);
  EXPECT_GT(counted, 20);
  EXPECT_NEAR(buildRectanglePath(box, 50, 50, 50, 50).getBounds().width(), 100, 1e-6);

  // Negative and non-numeric radii are sharp corners; so are the chamfers and notches of them.
  for (CornerStyle style : {CornerStyle::round, CornerStyle::inverted, CornerStyle::chamfer}) {
    const toolkit::Path sharp = buildRectanglePath(box, -5, kNaN, 0, -1, {.tlStyle = style, .trStyle = style});
    EXPECT_TRUE(sharp.contains({0.3, 0.3})) << toString(style);
    EXPECT_TRUE(sharp.contains({99.7, 0.3})) << toString(style);
    EXPECT_TRUE(sharp.contains({99.7, 39.7})) << toString(style);
  }
}

TEST(RectanglePath, RoutesByUniformityAndStyle) {
  const toolkit::Rect box = toolkit::Rect::fromLTWH(0, 0, 120, 80);
  // No radius: the plain rectangle, four corners.
  const toolkit::Path plain = buildRectanglePath(box, 0, 0, 0, 0);
  EXPECT_EQ(plain.toQt().elementCount(), 5);
  EXPECT_TRUE(plain.contains({0.2, 0.2}));

  // Radii 0, 10, 20, 30 (top left, top right, bottom right, bottom left): each corner its own.
  const std::vector<double> radii{0, 10, 20, 30};
  const std::vector<Offset> corner{{0, 0}, {120, 0}, {120, 80}, {0, 80}};
  const std::vector<Offset> inward{{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (bool uniform : {false, true}) {
    for (int i = 0; i < 4; ++i) {
      const double r = uniform ? 12 : radii[i];
      const toolkit::Path path = uniform ? buildRectanglePath(box, 12, 12, 12, 12)
                                : buildRectanglePath(box, radii[0], radii[1], radii[2], radii[3]);
      const Offset centre = corner[i] + inward[i] * r;
      const Offset mid = centre - inward[i] * (r / std::sqrt(2.0));
      SCOPED_TRACE("corner " + std::to_string(i) + (uniform ? " uniform" : ""));
      if (r == 0) {
        EXPECT_TRUE(path.contains(corner[i] + inward[i] * 0.2));
        continue;
      }
      const auto outline = flatten(path);
      EXPECT_LT(distanceToOutline(outline, mid), 0.2);
      EXPECT_FALSE(path.contains(corner[i] + inward[i] * (0.2 * r)));
      int counted = 0;
      EXPECT_LT(worstOffCircle(
                    outline,
                    [&](Offset p) {
                      return std::abs(p.dx - corner[i].dx) < r - 0.01 && std::abs(p.dy - corner[i].dy) < r - 0.01;
                    },
                    centre, r, &counted),
                0.01);
      EXPECT_GT(counted, 5);
    }
  }
}

TEST(RectanglePath, SkewShearsAboutTheCentre) {
  const toolkit::Rect box = toolkit::Rect::fromLTWH(0, 0, 100, 60);
  // 45 degrees in x moves the top edge left and the bottom edge right by half the height.
  const toolkit::Path skewX = buildRectanglePath(box, 0, 0, 0, 0, {.skewXDeg = 45});
  const std::vector<Offset> expectedX{{70, 0}, {130, 60}, {30, 60}, {-30, 0}};
  // The polygon starts at the top-left exit point (the corner itself when sharp).
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(elementAt(skewX, i + 1).dx, expectedX[i].dx, 1e-9) << i;
    EXPECT_NEAR(elementAt(skewX, i + 1).dy, expectedX[i].dy, 1e-9) << i;
  }
  EXPECT_TRUE(skewX.contains(box.center()));
  EXPECT_FALSE(skewX.contains({2, 58}));  // the bottom-left corner of the box is now outside

  const toolkit::Path skewY = buildRectanglePath(box, 0, 0, 0, 0, {.skewYDeg = -20});
  const double ty = std::tan(-20 * kPi / 180);
  const toolkit::Rect b = skewY.getBounds();
  EXPECT_NEAR(b.top, 0 + (100 - 50) * ty, 1e-9);
  EXPECT_NEAR(b.bottom, 60 - 50 * ty, 1e-9);
  EXPECT_NEAR(b.left, 0, 1e-9);
  EXPECT_NEAR(b.right, 100, 1e-9);

  // Round corners of a skewed box meet its slanted edges tangentially, so the sheared corner
  // itself is cut away.
  const toolkit::Path rounded = buildRectanglePath(box, 10, 10, 10, 10, {.skewXDeg = 30});
  const double tx = std::tan(30 * kPi / 180);
  const Offset topLeft{0 - 30 * tx, 0};
  EXPECT_FALSE(rounded.contains(topLeft + Offset(1.5, 0.5)));
  EXPECT_TRUE(rounded.contains(box.center()));
  // A skew that is not a number counts as none.
  EXPECT_EQ(buildRectanglePath(box, 0, 0, 0, 0, {.skewXDeg = kNaN}).getBounds().left, 0);
}

TEST(RoundedPolygon, CutsAreHeldToHalfTheShorterEdge) {
  // A 100 x 10 strip; the top-right corner asks for 30 but its short edge holds it to 5.
  const std::vector<Offset> strip{{0, 0}, {100, 0}, {100, 10}, {0, 10}};
  for (bool tangent : {false, true}) {
    const auto outline = flatten(buildRoundedPolygonPath(strip, {0, 30, 0, 0}, {.tangentArcs = tangent}));
    EXPECT_LT(distanceToOutline(outline, {95, 0}), 0.2);
    EXPECT_LT(distanceToOutline(outline, {100, 5}), 0.2);
    int counted = 0;
    EXPECT_LT(worstOffCircle(
                  outline, [](Offset p) { return p.dx > 95.01 && p.dy < 4.99; }, {95, 5}, 5, &counted),
              0.01);
    EXPECT_GT(counted, 5);
  }
}

TEST(RoundedPolygon, RoundCornersBulgeTowardsTheVertexInEitherWinding) {
  const std::vector<Offset> clockwise{{0, 0}, {50, 0}, {50, 50}, {0, 50}};
  const std::vector<Offset> counter{{0, 0}, {0, 50}, {50, 50}, {50, 0}};
  for (const auto& square : {clockwise, counter}) {
    const toolkit::Path path = buildRoundedPolygonPath(square, {10, 10, 10, 10});
    const auto outline = flatten(path);
    for (Offset c : square) {
      const Offset in{c.dx == 0 ? 1.0 : -1.0, c.dy == 0 ? 1.0 : -1.0};
      const Offset centre = c + in * 10;
      EXPECT_LT(distanceToOutline(outline, centre - in * (10 / std::sqrt(2.0))), 0.2);
      EXPECT_FALSE(path.contains(c + in * 1.5));
    }
    EXPECT_TRUE(path.contains({25, 25}));
  }
  // Inverted corners of the counter-clockwise square still notch inwards.
  const toolkit::Path notched = buildRoundedPolygonPath(counter, {10, 10, 10, 10},
                                               {.styles = {CornerStyle::inverted, CornerStyle::inverted,
                                                           CornerStyle::inverted, CornerStyle::inverted}});
  EXPECT_LT(distanceToOutline(flatten(notched), {10 / std::sqrt(2.0), 10 / std::sqrt(2.0)}), 0.2);
  EXPECT_FALSE(notched.contains({5, 5}));
  EXPECT_TRUE(notched.contains({12, 12}));
}

TEST(RoundedPolygon, TangentArcsFollowTheCornerAngle) {
  // An equilateral triangle, apex up; a cut of 10 at the apex (interior angle 60 degrees).
  const double side = 100, h = side * std::sqrt(3.0) / 2;
  const std::vector<Offset> triangle{{50, 0}, {100, h}, {0, h}};
  const Offset apex = triangle[0];
  const double cut = 10;
  auto nearApex = [&](Offset p) { return (p - apex).distance() < cut - 0.05; };
  // Tangent: radius cut * tan(30 deg), centre cut / cos(30 deg) below the apex.
  const double half = kPi / 6;
  int counted = 0;
  EXPECT_LT(worstOffCircle(flatten(buildRoundedPolygonPath(triangle, {cut, 0, 0}, {.tangentArcs = true})), nearApex,
                           apex + Offset(0, cut / std::cos(half)), cut * std::tan(half), &counted),
            0.01);
  EXPECT_GT(counted, 5);
  // Without: the arc has the cut as its radius, through the same two cut points.
  const double chordHalf = cut * std::sin(half);
  const double centreDown = cut * std::cos(half) + std::sqrt(cut * cut - chordHalf * chordHalf);
  EXPECT_LT(worstOffCircle(flatten(buildRoundedPolygonPath(triangle, {cut, 0, 0})), nearApex,
                           apex + Offset(0, centreDown), cut, &counted),
            0.01);
  EXPECT_GT(counted, 5);
}

TEST(RoundedPolygon, CollinearVertexStaysStraight) {
  const std::vector<Offset> pentagon{{0, 0}, {50, 0}, {100, 0}, {100, 50}, {0, 50}};
  const auto outline = flatten(buildRoundedPolygonPath(pentagon, {0, 10, 0, 0, 0}, {.tangentArcs = true}));
  int counted = 0;
  for (const Offset& p : outline) {
    if (p.dx > 30 && p.dx < 70 && p.dy < 25) {
      ++counted;
      EXPECT_NEAR(p.dy, 0, 1e-9);
    }
  }
  EXPECT_GT(counted, 100);
}

TEST(RoundedPolygon, DegenerateInputGivesEmptyOrSharpOutlines) {
  EXPECT_TRUE(buildRoundedPolygonPath({{0, 0}, {10, 0}}, {1, 1}).isEmpty());
  EXPECT_TRUE(buildRoundedPolygonPath({{0, 0}, {10, kNaN}, {0, 10}}, {1, 1, 1}).isEmpty());
  // Missing radii and styles: sharp corners.
  const toolkit::Path sharp = buildRoundedPolygonPath({{0, 0}, {10, 0}, {10, 10}}, {});
  EXPECT_EQ(sharp.getBounds(), toolkit::Rect::fromLTRB(0, 0, 10, 10));
  // Every vertex in one place, an endless radius: nothing to cut, no point that is not a number.
  const toolkit::Path point = buildRoundedPolygonPath({{5, 5}, {5, 5}, {5, 5}},
                                             {std::numeric_limits<double>::infinity(), 1, 1},
                                             {.tangentArcs = true});
  const QPainterPath& q = point.toQt();
  for (int i = 0; i < q.elementCount(); ++i) {
    EXPECT_TRUE(std::isfinite(q.elementAt(i).x) && std::isfinite(q.elementAt(i).y));
  }
}

std::vector<Offset> starVertices(const toolkit::Rect& r, int n, double ratio) {
  std::vector<Offset> v;
  for (int i = 0; i < 2 * n; ++i) {
    const double t = i * kPi / n - kPi / 2;
    const double f = i % 2 == 0 ? 1 : ratio;
    v.emplace_back(r.center().dx + r.width() / 2 * f * std::cos(t), r.center().dy + r.height() / 2 * f * std::sin(t));
  }
  return v;
}

TEST(StarPath, SharpStarsRunThroughTheirVertices) {
  struct Case {
    toolkit::Rect rect;
    int points;
    double ratio;
    int expectedPoints;
    double expectedRatio;
  };
  const std::vector<Case> cases{
      {toolkit::Rect::fromLTWH(0, 0, 100, 100), 5, 0.5, 5, 0.5},
      {toolkit::Rect::fromLTWH(0, 0, 100, 100), 5, 1.0, 5, 1.0},  // a regular 10-gon
      {toolkit::Rect::fromLTWH(10, 20, 100, 100), 6, 0.0, 6, 0.0},  // inner vertices at the centre
      {toolkit::Rect::fromLTWH(0, 0, 200, 80), 4, 0.3, 4, 0.3},     // stretched to the ellipse
      {toolkit::Rect::fromLTWH(0, 0, 100, 100), 2, 1.5, 3, 1.0},    // held to 3 points, ratio 1
      {toolkit::Rect::fromLTWH(0, 0, 100, 100), 25, -1, 20, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.points) + " points, ratio " + std::to_string(c.ratio));
    const toolkit::Path star = buildStarPath(c.rect, c.points, c.ratio, 0, 0);
    const auto expected = starVertices(c.rect, c.expectedPoints, c.expectedRatio);
    ASSERT_GE(star.toQt().elementCount(), int(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_NEAR(elementAt(star, int(i)).dx, expected[i].dx, 1e-9) << i;
      EXPECT_NEAR(elementAt(star, int(i)).dy, expected[i].dy, 1e-9) << i;
    }
    EXPECT_NEAR(elementAt(star, 0).dx, c.rect.center().dx, 1e-9);
    EXPECT_NEAR(elementAt(star, 0).dy, c.rect.top, 1e-9);
    EXPECT_EQ(star.contourClosed(), std::vector<bool>{true});
  }
}

TEST(StarPath, RoundingsActOnTipsAndInnerVerticesApart) {
  const toolkit::Rect box = toolkit::Rect::fromLTWH(0, 0, 100, 100);
  const auto v = starVertices(box, 5, 0.5);
  // Sharp tips, rounded inner vertices; then rounded tips, sharp inner vertices. A sharp vertex
  // is a point of the path; a rounded one is cut away.
  const toolkit::Path innerOnly = buildStarPath(box, 5, 0.5, 0.5, 0);
  const toolkit::Path outerOnly = buildStarPath(box, 5, 0.5, 0, 0.5);
  auto passesThrough = [](const toolkit::Path& path, Offset p) {
    for (int i = 0; i < path.toQt().elementCount(); ++i) {
      if ((elementAt(path, i) - p).distance() < 1e-6) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < v.size(); ++i) {
    const bool tip = i % 2 == 0;
    SCOPED_TRACE(i);
    EXPECT_EQ(passesThrough(innerOnly, v[i]), tip);
    EXPECT_EQ(passesThrough(outerOnly, v[i]), !tip);
  }
  // The cut is rounding x half the shorter adjacent edge: a quarter of the edge here.
  const Offset cutPoint = v[0] + (v[1] - v[0]) * 0.25;
  EXPECT_LT(distanceToOutline(flatten(outerOnly), cutPoint), 0.2);
  // Roundings that are not numbers count as none.
  const toolkit::Path sharp = buildStarPath(box, 5, 0.5, kNaN, kNaN);
  EXPECT_NEAR(elementAt(sharp, 0).dx, v[0].dx, 1e-9);
  EXPECT_NEAR(elementAt(sharp, 0).dy, v[0].dy, 1e-9);
}

}  // namespace
}  // namespace kestrune

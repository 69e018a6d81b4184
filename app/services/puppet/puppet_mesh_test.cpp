/*
 * Tests the mesh builder on generated shapes, at its limits and on input it must refuse. The
 * helpers recompute area, containment and orientation from the finished mesh, so the checks do not
 * rely on the builder's own internals. Exact vertex lookups confirm where lattice points and
 * anchors ended up, and the refusal texts tell which stage gave up.
 */
#include "app/services/puppet/puppet_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace kestrune {
namespace {

using Contours = std::vector<std::vector<Point>>;

std::vector<Point> circle(double cx, double cy, double radius, int points) {
  std::vector<Point> out;
  for (int i = 0; i < points; ++i) {
    const double a = 2 * M_PI * i / points;
    out.push_back(Point{cx + radius * std::cos(a), cy + radius * std::sin(a)});
  }
  return out;
}

// The shoelace sum is twice the signed area; the absolute value makes the direction of the contour
// irrelevant.
double polygonArea(const std::vector<Point>& p) {
  double twice = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point& a = p[i];
    const Point& b = p[(i + 1) % p.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return std::fabs(twice) / 2;
}

// The same odd-count rule as the builder's, written again here; contours under 3 points are
// skipped as they are there.
bool insideOutline(const Contours& contours, Point p) {
  bool inside = false;
  for (const auto& c : contours) {
    if (c.size() >= 3 && pointInPolygon(p, c)) inside = !inside;
  }
  return inside;
}

Point vertex(const PuppetMesh& mesh, std::size_t i) {
  return Point{mesh.positions[2 * i], mesh.positions[2 * i + 1]};
}

bool hasVertex(const PuppetMesh& mesh, Point p) {
  for (std::size_t i = 0; i < mesh.vertexCount(); ++i) {
    // Mesh positions are floats, so the expected point is narrowed in the same way before the
    // exact comparison. Without the casts, a value such as 201.3 would never match.
    if (mesh.positions[2 * i] == static_cast<float>(p.x) && mesh.positions[2 * i + 1] == static_cast<float>(p.y)) {
      return true;
    }
  }
  return false;
}

// What every mesh must hold, and how much of the outline's area it covers.
double checkInvariants(const PuppetMesh& mesh, const Contours& contours, const std::vector<Point>& anchors) {
  EXPECT_FALSE(mesh.isEmpty());
  EXPECT_LE(mesh.vertexCount(), PuppetMesh::kMaxVertices);
  EXPECT_EQ(mesh.indices.size() % 3, 0u);
  // Marks each vertex a triangle refers to, to prove below that the mesh carries no unused ones.
  std::vector<bool> used(mesh.vertexCount(), false);
  double area = 0;
  for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_LT(mesh.indices[t + k], mesh.vertexCount());
      used[mesh.indices[t + k]] = true;
    }
    const Point a = vertex(mesh, mesh.indices[t]);
    const Point b = vertex(mesh, mesh.indices[t + 1]);
    const Point c = vertex(mesh, mesh.indices[t + 2]);
    // Twice the signed area. It must be positive, so every triangle turns the same way and none is
    // degenerate.
    const double twice = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    EXPECT_GT(twice, 0) << "triangle " << t / 3;
    area += twice / 2;
    const Point centroid{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3};
    EXPECT_TRUE(insideOutline(contours, centroid)) << "triangle " << t / 3 << " lies outside the outline";
  }
  for (std::size_t i = 0; i < used.size(); ++i) EXPECT_TRUE(used[i]) << "vertex " << i << " is in no triangle";
  for (const Point& anchor : anchors) EXPECT_TRUE(hasVertex(mesh, anchor)) << anchor.x << ", " << anchor.y;
  return area;
}

TEST(PuppetMesh, GeneratedSilhouettesAtEveryDensity) {
  const Rect bounds{0, 0, 2048, 1536};
  const std::vector<Point> outer = circle(1024, 768, 700, 180);
  const std::vector<Point> hole = circle(1100, 700, 250, 90);
  std::vector<Point> sliver;  // a thin diagonal blade, 6.4 units wide
  // Five points run down one edge of the blade and five come back along the other, offset by (-4,
  // 5), whose length is the square root of 41, about 6.4.
  for (int i = 0; i <= 4; ++i) sliver.push_back(Point{100 + i * 450.0, 100 + i * 320.0});
  for (int i = 4; i >= 0; --i) sliver.push_back(Point{100 + i * 450.0 - 4, 100 + i * 320.0 + 5});

  // The last two sit 6 units either side of the first, like the arms of a pin. All four lie in the
  // ring and outside the hole, so both ring cases can demand them as vertices.
  const std::vector<Point> anchors = {{1024, 1300}, {500, 768}, {1024 + 6, 1300}, {1024 - 6, 1300}};
  struct Case {
    const char* name;
    Contours contours;
    std::vector<Point> anchors;
    double area;
  };
  const Case cases[] = {
      {"ring", {outer}, anchors, polygonArea(outer)},
      {"ring with a hole", {outer, hole}, anchors, polygonArea(outer) - polygonArea(hole)},
      {"thin sliver", {sliver}, {}, polygonArea(sliver)},
  };
  for (const Case& c : cases) {
    std::size_t previous = 0;
    for (int subdivisions : {16, 32, 64}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(subdivisions));
      auto mesh = buildPuppetMesh(bounds, c.contours, c.anchors, subdivisions);
      ASSERT_TRUE(mesh);
      const double covered = checkInvariants(*mesh, c.contours, c.anchors);
      // Triangles are kept or dropped whole by their centroid, so the covered area may differ
      // slightly from the polygon's.
      EXPECT_NEAR(covered, c.area, c.area * 0.03);
      EXPECT_GT(mesh->vertexCount(), previous) << "denser lattices have more vertices";
      previous = mesh->vertexCount();
      const Rect box = boundsOfPoints(c.contours[0]);
      // The first contour's box is enough, since the hole lies within it.
      EXPECT_EQ(mesh->bounds, box);
    }
  }
}

TEST(PuppetMesh, HoleKeepsNoLatticeInside) {
  const std::vector<Point> outer = circle(500, 500, 450, 120);
  const std::vector<Point> hole = circle(500, 500, 200, 60);
  auto mesh = buildPuppetMesh(Rect{0, 0, 1000, 1000}, {outer, hole}, {}, 32);
  ASSERT_TRUE(mesh);
  for (std::size_t i = 0; i < mesh->vertexCount(); ++i) {
    const Point v = vertex(*mesh, i);
    // The hole is a 60-sided polygon, whose edge midpoints are only 200 x cos(pi / 60), about
    // 199.7, from the centre; hence 199 rather than 200.
    EXPECT_GE(std::hypot(v.x - 500, v.y - 500), 199) << "vertex " << i << " inside the hole";
  }
}

// A square outline with a small triangular hole whose tip sits right of one lattice point.
Contours clearanceFixture(double tipX, double y) { return {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {{tipX, y}, {70, y + 3}, {70, y - 3}}}; }

TEST(PuppetMesh, LatticePointsKeepClearOfTheOutline) {
  // Four subdivisions of 100 units: spacing 25, rows sqrt(3) * 25 / 2 apart; the third row's
  // point (50, y) is 0.62 x 25 = 15.5 from the hole's tip.
  const double y = std::sqrt(3.0) * 25 / 2 * 2;
  auto atClearance = buildPuppetMesh(Rect{0, 0, 100, 100}, clearanceFixture(65.5, y), {}, 4);
  ASSERT_TRUE(atClearance);
  EXPECT_TRUE(hasVertex(*atClearance, Point{50, y})) << "exactly 0.62 spacings away is used";
  // The next double below 65.5 brings the tip closer by the smallest possible step, which tests
  // that the clearance limit itself is allowed.
  auto closer = buildPuppetMesh(Rect{0, 0, 100, 100}, clearanceFixture(std::nextafter(65.5, 0.0), y), {}, 4);
  ASSERT_TRUE(closer);
  EXPECT_FALSE(hasVertex(*closer, Point{50, y})) << "closer is not";
  // Losing exactly one vertex shows that the moved tip affected no other lattice point.
  EXPECT_EQ(closer->vertexCount() + 1, atClearance->vertexCount());
}

TEST(PuppetMesh, AnchorsInvalidOrMerged) {
  const Rect bounds{0, 0, 400, 300};
  const Contours square = {{{20, 20}, {380, 20}, {380, 280}, {20, 280}}};
  auto plain = buildPuppetMesh(bounds, square, {}, 16);
  ASSERT_TRUE(plain);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // One anchor has a bad x and the other a bad y, so both coordinates are checked.
  auto withNaN = buildPuppetMesh(bounds, square, {{nan, 100}, {100, std::numeric_limits<double>::infinity()}}, 16);
  ASSERT_TRUE(withNaN);
  EXPECT_EQ(withNaN->positions, plain->positions) << "non-finite anchors are ignored";
  auto onCorner = buildPuppetMesh(bounds, square, {{20, 20}}, 16);
  ASSERT_TRUE(onCorner);
  // The anchor coincides with an outline corner that is already a vertex, so the count must not
  // rise.
  EXPECT_EQ(onCorner->vertexCount(), plain->vertexCount()) << "merged with the outline's corner";
  auto inside = buildPuppetMesh(bounds, square, {{201.3, 147.9}}, 16);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->vertexCount(), plain->vertexCount() + 1);
  EXPECT_TRUE(hasVertex(*inside, Point{201.3, 147.9}));
}

TEST(PuppetMesh, BudgetWidensTheSpacingUntilTheMeshFits) {
  // Every anchor counts towards the estimate, even one that is then dropped: 65,000 of them
  // leave room for about 400 more vertices, so the spacing widens by 1.25 until the outline
  // and the lattice fit there.
  const Rect bounds{0, 0, 1000, 1000};
  const Contours square = {{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}};
  auto plain = buildPuppetMesh(bounds, square, {}, 32);
  ASSERT_TRUE(plain);
  // NaN anchors weigh on the vertex estimate but never reach the triangulation, so they affect the
  // spacing alone.
  const std::vector<Point> dropped(65000, Point{std::nan(""), 0});
  auto widened = buildPuppetMesh(bounds, square, dropped, 32);
  ASSERT_TRUE(widened);
  EXPECT_LT(widened->vertexCount() * 2, plain->vertexCount());
  // s = 31.25 x 1.25^k: the first k for which (10^6 / s^2 + 4000 / s) x 1.3 + 65000 <= 65535
  // is 2, so lattice rows are sqrt(3) / 2 x 48.828125 apart.
  const double s = 31.25 * 1.25 * 1.25;
  EXPECT_TRUE(hasVertex(*widened, Point{s * 10, std::sqrt(3.0) * s / 2 * 10}));
  EXPECT_FALSE(hasVertex(*plain, Point{s * 10, std::sqrt(3.0) * s / 2 * 10}));
}

TEST(PuppetMesh, TooManyVerticesEvenAfterWideningGiveNoMesh) {
  // 66,000 anchors keep the estimate above the limit through all 64 widenings; scattered over
  // an outline far larger than the layer they stay apart at the widened quantum.
  std::mt19937 random(5);
  std::uniform_real_distribution<double> jitter(0, 50);
  std::vector<Point> anchors;
  for (int i = 0; i < 260; ++i) {
    // The grid has 260 x 254 = 66040 points. With steps of 150 and a jitter below 50, neighbours
    // stay about 100 or more apart along an axis, while the widened spacing of about 622,000 gives
    // a tolerance of about 62.
    for (int j = 0; j < 254; ++j) anchors.push_back(Point{10 + 150.0 * i + jitter(random), 10 + 150.0 * j + jitter(random)});
  }
  ASSERT_GT(anchors.size(), PuppetMesh::kMaxVertices);
  std::string why;
  auto mesh = buildPuppetMesh(Rect{0, 0, 100, 100}, {{{0, 0}, {40000, 0}, {40000, 40000}, {0, 40000}}}, anchors, 256,
                              &why);
  EXPECT_FALSE(mesh);
  // "The mesh needs" marks the count after triangulation; the estimate made beforehand words its
  // refusal as "the silhouette needs".
  EXPECT_EQ(why, "the mesh needs more than 65535 vertices");
}

TEST(PuppetMesh, OutlinesOfAbsurdExtentAreRefusedBeforeAnyPointIsMade) {
  // Resampling these outlines or filling them with lattice points would never end.
  for (double extent : {1e12, 1e200}) {
    std::string why;
    auto mesh = buildPuppetMesh(Rect{0, 0, 100, 100}, {{{0, 0}, {extent, 0}, {0, extent}}}, {}, 32, &why);
    EXPECT_FALSE(mesh) << extent;
    EXPECT_EQ(why, "the silhouette needs more than 65535 vertices") << extent;
  }
}

TEST(PuppetMesh, Refusals) {
  const Contours triangle = {{{10, 10}, {90, 10}, {50, 80}}};
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* why;
    Rect bounds;
    Contours contours;
  };
  // In the second case a valid triangle follows a contour of two points, yet the first contour
  // alone decides. An infinite width passes the check for empty bounds and is caught only once the
  // spacing is computed from it.
  const Case cases[] = {
      {"the silhouette has no contour of 3 points", Rect{0, 0, 100, 100}, {}},
      {"the silhouette has no contour of 3 points", Rect{0, 0, 100, 100}, {{{0, 0}, {1, 1}}, triangle[0]}},
      {"the layer bounds are empty", Rect{0, 0, 0, 100}, triangle},
      {"the layer bounds are empty", Rect{0, 0, std::nan(""), 100}, triangle},
      {"the silhouette encloses no area", Rect{0, 0, 100, 100}, {{{5, 0}, {5, 10}, {5, 20}}}},
      {"the lattice spacing is not a positive number", Rect{0, 0, inf, 100}, triangle},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(buildPuppetMesh(c.bounds, c.contours, {}, 32, &why)) << c.why;
    EXPECT_EQ(why, c.why);
  }
}

TEST(PuppetMesh, SmallestMeshAndClampedSubdivisions) {
  // Edges shorter than the spacing and no lattice point inside: the three corners alone.
  auto corners = buildPuppetMesh(Rect{0, 0, 100, 100}, {{{1, 1}, {9, 1}, {1, 9}}}, {}, 4);
  ASSERT_TRUE(corners);
  EXPECT_EQ(corners->vertexCount(), 3u);
  EXPECT_EQ(corners->indices.size(), 3u);

  const Contours large = {circle(60, 40, 35, 40)};
  const Contours small = {circle(60, 40, 8, 40)};
  auto mesh = [&](const Contours& shape, int subdivisions) {
    return buildPuppetMesh(Rect{0, 0, 120, 80}, shape, {}, subdivisions);
  };
  // Values below 4 act as 4 and those above 256 as 256. The neighbours 5 and 255 must differ,
  // which shows that the clamp starts no earlier.
  EXPECT_EQ(mesh(large, 1)->positions, mesh(large, 4)->positions);
  EXPECT_EQ(mesh(large, -5)->indices, mesh(large, 4)->indices);
  EXPECT_NE(mesh(large, 5)->positions, mesh(large, 4)->positions);
  // At the finest spacings the small circle keeps the number of vertices low.
  EXPECT_EQ(mesh(small, 1000)->positions, mesh(small, 256)->positions);
  EXPECT_NE(mesh(small, 255)->positions, mesh(small, 256)->positions);
}

TEST(PuppetMesh, NearestVertex) {
  PuppetMesh mesh;
  // Pairs of x and y: vertex 3 is (1, 0) and vertex 5 is (-1, 0), both at distance 1 from the
  // origin.
  mesh.positions = {9, 9, 8, 8, 7, -7, 1, 0, 6, 6, -1, 0};
  EXPECT_EQ(mesh.nearestVertex(Point{0, 0}), 3) << "equidistant from 3 and 5: the lower index";
  EXPECT_EQ(mesh.nearestVertex(Point{-0.9, 0.1}), 5);
  EXPECT_EQ(mesh.nearestVertex(Point{100, 100}), 0);
  EXPECT_EQ(PuppetMesh{}.nearestVertex(Point{0, 0}), -1);
  EXPECT_TRUE(PuppetMesh{}.isEmpty());
}

}  // namespace
}  // namespace kestrune

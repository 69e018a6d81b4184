/*
 * Checks the projective map and the mesh built from it. squareToQuad is compared with a homography
 * solved independently as a linear system, then with the plain affine map for degenerate quads.
 * The mesh tests run perspectiveWarpMesh on small specs and look up vertices by number: plane base
 * + row * 17 + column, doubled to index the flat x, y lists. The seam test joins both halves,
 * using squareToQuad to work out where each plane's grid would lie without stitching.
 */
#include "app/services/perspective_warp/perspective_warp_mesh.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrune {
namespace {

// The map taking the unit square's corners to `p`, from the 8 x 8 linear system of its eight
// unknowns (H8 = 1), solved by Gaussian elimination with partial pivoting.
ProjectiveMap solvedHomography(const std::array<Point, 4>& p) {
  const double us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
  double a[8][9] = {};
  // Multiplying x = (H0 u + H1 v + H2) / (H6 u + H7 v + 1) out gives one linear row per
  // coordinate, so four corners fill eight rows. Corner 2 of the first quad, u = v = 1 at x = 130,
  // gives 1, 1, 1, 0, 0, 0, -130, -130 and the right-hand side 130.
  for (int i = 0; i < 4; ++i) {
    const double u = us[i], v = vs[i], x = p[i].x, y = p[i].y;
    const double rx[9] = {u, v, 1, 0, 0, 0, -u * x, -v * x, x};
    const double ry[9] = {0, 0, 0, u, v, 1, -u * y, -v * y, y};
    for (int k = 0; k < 9; ++k) a[2 * i][k] = rx[k], a[2 * i + 1][k] = ry[k];
  }
  for (int c = 0; c < 8; ++c) {
    // The row swap is needed even for ordinary quads: corner 0 has u = v = 0, so a[0][0] starts at
    // 0 and dividing by it would fail.
    int pivot = c;
    for (int r = c + 1; r < 8; ++r) {
      if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
    }
    for (int k = 0; k < 9; ++k) std::swap(a[c][k], a[pivot][k]);
    // Clears the column above the pivot as well as below it, leaving a diagonal matrix, so each
    // unknown is a single division afterwards with no back substitution.
    for (int r = 0; r < 8; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < 9; ++k) a[r][k] -= f * a[c][k];
    }
  }
  ProjectiveMap h{};
  for (int i = 0; i < 8; ++i) h[i] = a[i][8] / a[i][i];
  h[8] = 1;
  return h;
}

TEST(SquareToQuad, MapsTheCornersOntoTheQuadAsTheLinearSolveDoes) {
  const std::array<Point, 4> quads[] = {
      {Point{10, 20}, Point{110, 5}, Point{130, 90}, Point{-5, 70}},
      {Point{0, 0}, Point{1, 0.1}, Point{0.7, 0.8}, Point{0.1, 1.3}},
      {Point{300, 300}, Point{420, 310}, Point{700, 900}, Point{250, 520}},
  };
  const double us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
  for (const auto& q : quads) {
    const ProjectiveMap h = squareToQuad(q);
    const ProjectiveMap oracle = solvedHomography(q);
    // A projective map is fixed only up to a common factor, so comparing entries also requires
    // squareToQuad to scale H8 to 1. The tolerance is relative for entries above 1 in size and
    // absolute below.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(h[i], oracle[i], 1e-9 * std::max(1.0, std::abs(oracle[i]))) << i;
    for (int c = 0; c < 4; ++c) {
      const Point m = applyProjective(h, us[c], vs[c]);
      EXPECT_NEAR(m.x, q[c].x, 1e-9);
      EXPECT_NEAR(m.y, q[c].y, 1e-9);
    }
  }
}

TEST(SquareToQuad, DegenerateQuadsFallBackToTheAffineMap) {
  struct Case {
    const char* name;
    std::array<Point, 4> quad;
  };
  // In the parallelogram p0 - p1 + p2 - p3 is (0, 0). In the second case corners 1, 2 and 3 share
  // x = 1; the affine map then sends (1, 1) to p1 + p3 - p0 = (2, 2), not to p[2], so the test
  // compares coefficients and not corners.
  const Case cases[] = {
      {"parallelogram", {Point{2, 3}, Point{12, 5}, Point{14, 15}, Point{4, 13}}},
      {"three corners on a line", {Point{0, 0}, Point{1, 0}, Point{1, 1}, Point{1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& p = c.quad;
    const ProjectiveMap expected{p[1].x - p[0].x, p[3].x - p[0].x, p[0].x, p[1].y - p[0].y, p[3].y - p[0].y, p[0].y,
                                 0, 0, 1};
    EXPECT_EQ(squareToQuad(p), expected);
  }
}

PerspectiveWarpSpec onePlane(std::vector<Point> pins) {
  return PerspectiveWarpSpec({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, std::move(pins), {PwPlane{0, 1, 2, 3}});
}

TEST(PerspectiveWarpMesh, PlaneAtRestHasItsGridUnmoved) {
  const Rect bounds{10, 20, 110, 70};
  const PwMesh mesh = perspectiveWarpMesh(onePlane({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), bounds);
  ASSERT_EQ(mesh.positions.size(), 578u);
  // Rest and pins are the same points, so both grids must agree bit for bit, not just closely.
  EXPECT_EQ(mesh.positions, mesh.restPositions);
  EXPECT_EQ(mesh.indices, *gridTriangleIndices(17, 17));
  EXPECT_EQ(mesh.indices.size(), 1536u);
  // Vertex (row 4, column 8) at u = 1/2, v = 1/4 of the bounds.
  EXPECT_FLOAT_EQ(mesh.positions[2 * (4 * 17 + 8)], 60);
  // The bounds are 100 by 50, so the vertex lies at 10 + 100 / 2 = 60 and 20 + 50 / 4 = 32.5.
  EXPECT_FLOAT_EQ(mesh.positions[2 * (4 * 17 + 8) + 1], 32.5);
}

TEST(PerspectiveWarpMesh, PlanesTakeTheirOwnVerticesAndIndices) {
  const PerspectiveWarpSpec spec({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.2, 0.2}, {0.4, 0.2}, {0.4, 0.4}, {0.2, 0.4}},
                                 {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.2, 0.2}, {0.4, 0.2}, {0.4, 0.4}, {0.2, 0.4}},
                                 {PwPlane{0, 1, 2, 3}, PwPlane{4, 5, 6, 7}});
  const PwMesh mesh = perspectiveWarpMesh(spec, Rect{0, 0, 100, 100});
  ASSERT_EQ(mesh.indices.size(), 3072u);
  const auto& grid = *gridTriangleIndices(17, 17);
  // The two planes name no common point, so no edge is stitched and the second block is the plain
  // grid shifted by the first plane's 289 vertices.
  for (std::size_t i = 0; i < grid.size(); ++i) ASSERT_EQ(mesh.indices[1536 + i], grid[i] + 289);
  EXPECT_FLOAT_EQ(mesh.positions[2 * 289], 20);  // the second plane's first vertex
  EXPECT_FLOAT_EQ(mesh.positions[2 * 289 + 1], 20);
}

TEST(PerspectiveWarpMesh, SharedEdgeRunInReverseIsStitchedOntoTheFirstPlane) {
  // Plane A runs its right edge 1 -> 2; plane B, turned half round, runs its left edge 2 -> 1.
  // Both are pinned into different perspectives, so their own grids space the seam differently.
  const std::vector<Point> rest{{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}, {1, 0}, {1, 1}};
  const std::vector<Point> pins{{0, 0.1}, {0.55, 0}, {0.45, 1}, {0.1, 0.8}, {1.2, -0.3}, {0.9, 1.1}};
  const PerspectiveWarpSpec spec(rest, pins, {PwPlane{0, 1, 2, 3}, PwPlane{2, 5, 4, 1}});
  const Rect bounds{0, 0, 200, 100};
  const PwMesh mesh = perspectiveWarpMesh(spec, bounds);
  ASSERT_EQ(mesh.positions.size(), 2u * 578);

  auto at = [&](const std::vector<float>& v, int vertex) { return Point{v[2 * vertex], v[2 * vertex + 1]}; };
  auto local = [&](Point p) { return Point{p.x * 200, p.y * 100}; };
  const ProjectiveMap hb = squareToQuad({local(pins[2]), local(pins[5]), local(pins[4]), local(pins[1])});
  bool spacingDiffered = false;
  for (int i = 0; i <= 16; ++i) {
    // For i = 0 this pairs A's vertex 16 with B's vertex 289 + 16 * 17 = 561, both at pin 1, which
    // is (110, 0) in the layer.
    const int a = i * 17 + 16;             // A: column 16, row i
    const int b = 289 + (16 - i) * 17;     // B: column 0, row 16 - i
    EXPECT_EQ(at(mesh.positions, a), at(mesh.positions, b)) << i;
    EXPECT_EQ(at(mesh.restPositions, a), at(mesh.restPositions, b)) << i;
    const Point own = applyProjective(hb, 0, double(16 - i) / 16);
    // Shows that the equalities above come from stitching: if B's own grid already fell on A's
    // points, they would hold without it.
    if (std::abs(own.y - at(mesh.positions, a).y) > 0.05) spacingDiffered = true;
  }
  EXPECT_TRUE(spacingDiffered);
  // The owner keeps its own grid; B's opposite edge keeps B's.
  const ProjectiveMap ha = squareToQuad({local(pins[0]), local(pins[1]), local(pins[2]), local(pins[3])});
  const Point a8 = applyProjective(ha, 1, 0.5);
  EXPECT_FLOAT_EQ(at(mesh.positions, 8 * 17 + 16).x, static_cast<float>(a8.x));
  // Column 16 is B's edge opposite the seam, where the correction has faded to zero, so B's own
  // map must still hold there.
  const Point b8 = applyProjective(hb, 1, 0.5);
  EXPECT_FLOAT_EQ(at(mesh.positions, 289 + 8 * 17 + 16).y, static_cast<float>(b8.y));
}

TEST(PerspectiveWarpMesh, SpecWithoutPlanesGivesTheEmptyMesh) {
  const PwMesh mesh = perspectiveWarpMesh(PerspectiveWarpSpec({{0, 0}}, {{1, 1}}, {}), Rect{0, 0, 10, 10});
  EXPECT_TRUE(mesh.isEmpty());
  EXPECT_TRUE(mesh.positions.empty());
}

}  // namespace
}  // namespace kestrune

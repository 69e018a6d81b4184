/*
 * Checks the triangulation against Qhull, against the empty circumcircle rule and on hand-made
 * inputs, then checks the ring resampling. Shared helpers test that a result is well formed and
 * reduce triangle lists to sets that ignore order. The comparison runs an external program through
 * temporary files, so it needs the executable named by KESTRUNE_QDELAUNAY and a writable temporary
 * directory. Grids and squares have several valid triangulations, so those tests compare counts
 * and areas instead of exact triangles.
 */
#include "app/services/puppet/delaunay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <sstream>

namespace kestrune {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Twice the area of the triangle whose first index sits at offset t, so t advances in steps of 3
// and is not a triangle number.
double signedArea(const DelaunayResult& r, std::size_t t) {
  auto x = [&](std::size_t i) { return r.points[2 * static_cast<std::size_t>(r.triangles[t + i])]; };
  auto y = [&](std::size_t i) { return r.points[2 * static_cast<std::size_t>(r.triangles[t + i]) + 1]; };
  return (x(1) - x(0)) * (y(2) - y(0)) - (y(1) - y(0)) * (x(2) - x(0));
}

// Every triangle positive, every index a real point.
void expectWellFormed(const DelaunayResult& r) {
  // A failed ASSERT leaves only this helper, and the calling test goes on.
  ASSERT_EQ(r.triangles.size() % 3, 0u);
  const auto n = static_cast<std::int32_t>(r.points.size() / 2);
  for (std::int32_t v : r.triangles) {
    ASSERT_GE(v, 0);
    ASSERT_LT(v, n) << "a super-triangle corner reached the result";
  }
  for (std::size_t t = 0; t < r.triangles.size(); t += 3) EXPECT_GT(signedArea(r, t), 0) << "triangle " << t / 3;
}

using Triple = std::array<std::int32_t, 3>;

std::set<Triple> triangleSet(const std::vector<std::int32_t>& triangles) {
  std::set<Triple> out;
  for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
    Triple tri{triangles[t], triangles[t + 1], triangles[t + 2]};
    // Sorting the corners removes the differences in starting corner and orientation, so two
    // triangulations compare equal when they join the same points.
    std::sort(tri.begin(), tri.end());
    out.insert(tri);
  }
  return out;
}

// qdelaunay's triangles ("i": one line of vertex indices per facet) for the same points.
std::set<Triple> qhullTriangles(const std::vector<double>& points) {
  // The point count in the name separates the runs made by one test for its different input sizes.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("delaunay_oracle_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                    std::to_string(points.size()));
  std::filesystem::create_directories(dir);
  const auto input = dir / "points.txt";
  const auto output = dir / "triangles.txt";
  {
    // The inner scope closes and flushes the file before the command reads it.
    std::ofstream f(input);
    // Seventeen significant digits bring a double back exactly, so both triangulators work on
    // identical points.
    f.precision(17);
    // The input format starts with the dimension and then the number of points.
    f << "2\n" << points.size() / 2 << "\n";
    for (std::size_t i = 0; i < points.size(); i += 2) f << points[i] << " " << points[i + 1] << "\n";
  }
  const std::string command = std::string(KESTRUNE_QDELAUNAY) + " Qt i < " + input.string() + " > " + output.string();
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream f(output);
  // The output starts with the number of facets. If nothing can be read the count is 0, and the
  // empty set fails the comparison in the caller.
  std::size_t count = 0;
  f >> count;
  std::vector<std::int32_t> flat;
  for (std::size_t i = 0; i < 3 * count; ++i) {
    std::int32_t v;
    f >> v;
    flat.push_back(v);
  }
  std::filesystem::remove_all(dir);
  return triangleSet(flat);
}

// Random points in a disc: in general position, and a hull without the long flat runs of a
// square's sides.
std::vector<double> randomDisc(std::size_t n, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> angle(0, 2 * M_PI), radius(0, 1);
  std::vector<double> points;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = angle(random);
    // The square root spreads the points evenly over the disc's area; a uniform radius would crowd
    // them at the centre.
    const double r = std::sqrt(radius(random)) * 100;
    points.push_back(250 + r * std::cos(a));
    points.push_back(-40 + r * std::sin(a));
  }
  return points;
}

TEST(Delaunay, MatchesQhullAndEveryCircumcircleIsEmpty) {
  // The fixed seeds give the same points on every run with the same standard library.
  for (auto [n, seed] : {std::pair<std::size_t, unsigned>{40, 1}, {400, 2}, {2500, 3}}) {
    const std::vector<double> input = randomDisc(n, seed);
    // The eps is tiny beside the disc's radius of 100, so that no two of these random points
    // merge.
    const auto result = delaunay(input, 1e-9);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->points, input) << "all distinct, in input order";
    expectWellFormed(*result);

    // Brute force: no point lies inside any triangle's circumcircle.
    const auto& p = result->points;
    for (std::size_t t = 0; t < result->triangles.size(); t += 3) {
      const std::size_t a = 2 * static_cast<std::size_t>(result->triangles[t]);
      const std::size_t b = 2 * static_cast<std::size_t>(result->triangles[t + 1]);
      const std::size_t c = 2 * static_cast<std::size_t>(result->triangles[t + 2]);
      for (std::size_t q = 0; q < p.size(); q += 2) {
        if (q == a || q == b || q == c) continue;
        // The in-circle determinant, positive when q is inside the counter-clockwise circle.
        const double adx = p[a] - p[q], ady = p[a + 1] - p[q + 1];
        const double bdx = p[b] - p[q], bdy = p[b + 1] - p[q + 1];
        const double cdx = p[c] - p[q], cdy = p[c + 1] - p[q + 1];
        // This recomputes the condition from the corners alone and does not depend on the centre
        // and radius stored by the code under test.
        const double det = (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) -
                           (bdx * bdx + bdy * bdy) * (adx * cdy - cdx * ady) +
                           (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
        // The small positive bound leaves room for rounding in the determinant, which grows with
        // the fourth power of the distances.
        ASSERT_LE(det, 1e-6) << "point " << q / 2 << " inside triangle " << t / 3 << " of " << n;
      }
    }
    // Points in general position have a single Delaunay triangulation, so the sets must match
    // exactly.
    EXPECT_EQ(triangleSet(result->triangles), qhullTriangles(input)) << n << " points";
  }
}

TEST(Delaunay, CoCircularGridCoversItsSquare) {
  // A square grid: every cell's four corners share a circle. The triangulation must still
  // cover the square exactly with positive triangles.
  std::vector<double> grid;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      grid.push_back(x * 1.5);
      grid.push_back(y * 1.5);
    }
  }
  const auto result = delaunay(grid, 1e-6);
  ASSERT_TRUE(result);
  expectWellFormed(*result);
  // Twenty points a side make 19 x 19 cells, each cut into two triangles by either diagonal: 722
  // in all.
  EXPECT_EQ(result->triangles.size() / 3, 2u * 19 * 19);
  double area = 0;
  for (std::size_t t = 0; t < result->triangles.size(); t += 3) area += signedArea(*result, t) / 2;
  // The side is 19 * 1.5 = 28.5. Together with the positive areas and the count, the sum would
  // expose a gap or an overlap.
  EXPECT_NEAR(area, 28.5 * 28.5, 1e-9);
}

TEST(Delaunay, DuplicatesAreDecidedBySnapping) {
  // With eps 1: (0.4, 0) and (-0.4, 0) both snap to (0, 0); (0.6, 0) snaps to (1, 0).
  const auto merged = delaunay({0.4, 0, -0.4, 0, 0, 5, 3, 0}, 1);
  ASSERT_TRUE(merged);
  // Snapping only decides which points are equal: the survivor keeps its own 0.4 and is not moved
  // to 0.
  EXPECT_EQ(merged->points, (std::vector<double>{0.4, 0, 0, 5, 3, 0}));
  EXPECT_EQ(merged->triangles.size(), 3u);
  // The same kind of gap, 0.2 wide, crosses the rounding boundary at 0.5 here, so both points
  // stay.
  const auto kept = delaunay({0.4, 0, 0.6, 0, 0.5, 5}, 1);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->points, (std::vector<double>{0.4, 0, 0.6, 0, 0.5, 5}));
}

TEST(Delaunay, DropsPointsThatCannotBeSnapped) {
  // The last point is finite, but 9.3e14 / 1e-4 is 9.3e18, just above the 64-bit limit of about
  // 9.22e18.
  const std::vector<double> input = {kNaN, 0, 0, 0, 1, kInf, 4, 0, -kInf, 2, 0, 3, 1e300, 1, 5, 9.3e14};
  const auto result = delaunay(input, 1e-4);
  ASSERT_TRUE(result);
  // NaN, infinities and coordinates whose snap leaves the 64-bit range are all dropped.
  EXPECT_EQ(result->points, (std::vector<double>{0, 0, 4, 0, 0, 3}));
  // The indices count the surviving points, not the positions in the input.
  EXPECT_EQ(triangleSet(result->triangles), (std::set<Triple>{{0, 1, 2}}));
}

TEST(Delaunay, ThreePointsInAnyOrderGiveOnePositiveTriangle) {
  std::array<std::array<double, 2>, 3> corners = {{{0, 0}, {10, 1}, {3, 7}}};
  // next_permutation stops after the last ordering, so starting from the sorted one covers all
  // six, clockwise and counter-clockwise alike.
  std::sort(corners.begin(), corners.end());
  do {
    std::vector<double> input;
    for (const auto& c : corners) input.insert(input.end(), c.begin(), c.end());
    const auto result = delaunay(input, 1e-6);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->triangles.size(), 3u);
    expectWellFormed(*result);
  } while (std::next_permutation(corners.begin(), corners.end()));
}

TEST(Delaunay, DegenerateInputsGiveNothing) {
  // The cases fail at different stages: some have fewer than three distinct finite points left,
  // while the points on one line are inserted and yield no triangle with area.
  const std::vector<std::pair<const char*, std::vector<double>>> cases = {
      {"too few", {0, 0, 1, 1}},
      {"a trailing coordinate is no point", {0, 0, 1, 0, 7}},
      {"collinear", {0, 0, 1, 1, 2, 2, 3, 3, 10, 10}},
      {"one shared x", {5, 0, 5, 3, 5, -2, 5, 8}},
      {"two distinct", {0, 0, 0, 0, 1, 1}},
      {"non-finite", {kNaN, 0, 1, kInf, 2, 2, 3, 1}},
  };
  for (const auto& [what, input] : cases) EXPECT_FALSE(delaunay(input, 1e-6)) << what;
  // The points form a good triangle, so only the eps can cause the refusal.
  for (double eps : {0.0, -1.0, kNaN, kInf}) EXPECT_FALSE(delaunay({0, 0, 1, 0, 0, 1}, eps)) << eps;
}

TEST(Delaunay, SquareCornersAndSharedColumns) {
  const auto square = delaunay({0, 0, 1, 0, 1, 1, 0, 1}, 1e-6);
  ASSERT_TRUE(square);
  // Two triangles of three indices. The four corners share a circle, so either diagonal is correct
  // and only the count is checked.
  EXPECT_EQ(square->triangles.size(), 6u);
  expectWellFormed(*square);

  // All but one point on one vertical line: the insertion order falls back to y.
  const auto column = delaunay({5, 0, 5, 3, 5, -2, 5, 8, 9, 1}, 1e-6);
  ASSERT_TRUE(column);
  expectWellFormed(*column);
  // The column's four points form three segments, and each makes one triangle with (9, 1), hence
  // nine indices.
  EXPECT_EQ(column->triangles.size(), 9u);
}

TEST(ResampleRing, SplitsLongEdgesIntoEqualPieces) {
  const std::vector<Point> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::vector<Point> ring = resampleRing(square, 3);
  ASSERT_EQ(ring.size(), 16u);  // every edge, the closing one too, in four pieces of 2.5
  EXPECT_EQ(ring[0], (Point{0, 0}));
  EXPECT_EQ(ring[1], (Point{2.5, 0}));
  EXPECT_EQ(ring[4], (Point{10, 0}));
  // The last point lies on the closing edge from (0, 10) down to (0, 0), one piece before the
  // start.
  EXPECT_EQ(ring[15], (Point{0, 2.5}));
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const Point& a = ring[i];
    const Point& b = ring[(i + 1) % ring.size()];
    const double piece = std::hypot(b.x - a.x, b.y - a.y);
    // An edge is split only when longer than the spacing, so its pieces are longer than half of
    // it: 1.5 for a spacing of 3.
    EXPECT_GT(piece, 1.5);
    EXPECT_LT(piece, 3);
  }
  // An edge exactly as long as the spacing stays whole.
  EXPECT_EQ(resampleRing({{0, 0}, {3, 0}, {3, 3}}, 3).size(), 4u);
}

TEST(ResampleRing, ShortRingsAndBadSpacingsAreCopied) {
  const std::vector<Point> one = {{1, 2}};
  EXPECT_EQ(resampleRing(one, 0.1), one);
  const std::vector<Point> square = {{0, 0}, {10, 0}, {10, 10}};
  // NaN is neither positive nor negative, so it checks that the spacing test is written to refuse
  // it.
  for (double spacing : {0.0, -1.0, kNaN}) EXPECT_EQ(resampleRing(square, spacing), square) << spacing;
  // Two points: the ring goes there and back.
  EXPECT_EQ(resampleRing({{0, 0}, {4, 0}}, 3).size(), 4u);
}

}  // namespace
}  // namespace kestrune

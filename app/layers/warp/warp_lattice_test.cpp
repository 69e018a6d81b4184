/*
 * Checks the lattice functions against known numbers and against each other: weights, cell choice,
 * knot rules, construction limits, evaluation, fitting and equality. Several tests start from
 * identityLattice, whose warp must return its input, and then move single control points to see
 * which positions follow. The fitting tests go the other way, from samples to control points and
 * back through bernstein3 or warpPatch. Tolerances stand where weighted sums can round.
 */
#include "app/layers/warp/warp_lattice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace kestrune {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The splits must be ones that knotsFromSplits accepts, as both results are used directly. Points
// and lattice come from the same splits, so the count fits.
WarpLattice identityLattice(const std::vector<double>& uSplits, const std::vector<double>& vSplits) {
  auto u = knotsFromSplits(uSplits);
  auto v = knotsFromSplits(vSplits);
  auto lattice = WarpLattice::tryBuild(identityLatticePoints(*u, *v), uSplits, vSplits);
  EXPECT_TRUE(lattice);
  return *lattice;
}

TEST(WarpLattice, BernsteinWeights) {
  const auto mid = bernstein3(0.5);
  EXPECT_DOUBLE_EQ(mid[0], 0.125);
  EXPECT_DOUBLE_EQ(mid[1], 0.375);
  EXPECT_DOUBLE_EQ(mid[2], 0.375);
  EXPECT_DOUBLE_EQ(mid[3], 0.125);
  // At t = 0 and t = 1 three of the four products have a factor of exactly 0, so exact equality
  // holds.
  EXPECT_EQ(bernstein3(0), (std::array<double, 4>{1, 0, 0, 0}));
  EXPECT_EQ(bernstein3(1), (std::array<double, 4>{0, 0, 0, 1}));
  const auto out = bernstein3(1.5);  // extrapolation still sums to 1
  EXPECT_NEAR(out[0] + out[1] + out[2] + out[3], 1, 1e-12);
}

TEST(WarpLattice, CellIndexOfKnotsAndOutsideValues) {
  const std::vector<double> knots = {0, 0.25, 0.5, 1};
  struct Case {
    double t;
    std::size_t cell;
  };
  // 0.25 and 0.5 lie on inner knots and belong to the cell on their right, while 1 has no cell
  // beyond it and stays in cell 2. -3 and 7 end in the first and last cell, and NaN runs through
  // to the last.
  const Case cases[] = {{0, 0}, {0.1, 0}, {0.25, 1}, {0.49, 1}, {0.5, 2}, {1, 2}, {-3, 0}, {7, 2}, {kNaN, 2}};
  for (const Case& c : cases) EXPECT_EQ(cellIndex(knots, c.t), c.cell) << c.t;
  EXPECT_EQ(cellIndex({0, 1}, 0.9), 0u);
}

TEST(WarpLattice, IdentityPatchesReturnTheirInputAlsoOnKnotLinesAndOutside) {
  const std::vector<std::pair<std::vector<double>, std::vector<double>>> knotSets = {
      {{}, {}}, {{0.5}, {}}, {{0.2, 0.7}, {0.35}}, {{0.1, 0.3, 0.5, 0.7, 0.9}, {0.02, 0.98}}};
  for (const auto& [uSplits, vSplits] : knotSets) {
    const WarpLattice lattice = identityLattice(uSplits, vSplits);
    EXPECT_TRUE(lattice.isIdentity());
    std::vector<double> probes = {0, 1, 0.123, 0.5, 0.999, -0.4, 1.6};
    // Adding the splits of both directions puts probes exactly on the knot lines, where the choice
    // of cell changes.
    probes.insert(probes.end(), uSplits.begin(), uSplits.end());
    probes.insert(probes.end(), vSplits.begin(), vSplits.end());
    for (double x : probes) {
      for (double y : probes) {
        const Point p = warpPatch(lattice, x, y);
        // Outside the square the cubic is extrapolated far beyond its cell: rounding grows.
        const bool inside = x >= 0 && x <= 1 && y >= 0 && y <= 1;
        // In the cell from 0.98 to 1, y = 1.6 gives tv = 0.62 / 0.02 = 31. The weights then reach
        // tens of thousands with opposite signs, and their sum of 1 is left with a larger rounding
        // error.
        const double tolerance = inside ? 1e-12 : 1e-7;
        EXPECT_NEAR(p.x, x, tolerance) << lattice.toString() << " at " << x << ", " << y;
        EXPECT_NEAR(p.y, y, tolerance) << lattice.toString() << " at " << x << ", " << y;
      }
    }
  }
}

TEST(WarpLattice, PatchFollowsItsControlPoints) {
  // One split in u: a point on the knot takes the right cell, whose corner moved.
  auto u = *knotsFromSplits({0.5});
  // Three knots in u and two in v make 7 columns by 4 rows, so indices 0 to 6 are the top row.
  std::vector<Point> points = identityLatticePoints(u, {0, 1});
  ASSERT_EQ(points.size(), 28u);
  points[3] = Point{0.5, -0.2};  // the shared top corner on the knot line
  points[6] = Point{1.1, 0.0};   // the top-right corner
  auto lattice = WarpLattice::tryBuild(points, {0.5});
  ASSERT_TRUE(lattice);
  EXPECT_FALSE(lattice->isIdentity());
  // x = 0.5 falls in cell 1 with tu = 0, so point 3 has weight 1 and the others 0, which allows an
  // exact comparison.
  EXPECT_EQ(warpPatch(*lattice, 0.5, 0), (Point{0.5, -0.2}));
  EXPECT_EQ(warpPatch(*lattice, 1, 0), (Point{1.1, 0.0}));
  // At y = 1 only the fourth row has weight, and none of its points moved.
  const Point bottom = warpPatch(*lattice, 0.75, 1);
  EXPECT_NEAR(bottom.x, 0.75, 1e-12);
  EXPECT_NEAR(bottom.y, 1, 1e-12);
  // Halfway along the top edge of the right cell: the cubic through 0.5, 2/3, 5/6 and 1.1.
  const Point top = warpPatch(*lattice, 0.75, 0);
  EXPECT_NEAR(top.x, 0.125 * 0.5 + 0.375 * (2.0 / 3) + 0.375 * (5.0 / 6) + 0.125 * 1.1, 1e-12);
  // Of the four points on this edge only the first has a y other than 0, and its weight at tu =
  // 0.5 is 1/8.
  EXPECT_NEAR(top.y, 0.125 * -0.2, 1e-12);
}

TEST(WarpLattice, IdentityToleranceIsOneMillionth) {
  const std::vector<Point> rest = identityControlPoints();
  ASSERT_EQ(rest.size(), 16u);
  // Index 5 is row 1, column 1 and index 14 is row 3, column 2, which fixes the order as row by
  // row.
  EXPECT_EQ(rest[5], (Point{1.0 / 3, 1.0 / 3}));
  EXPECT_EQ(rest[14], (Point{2.0 / 3, 1.0}));
  std::vector<Point> nudged = rest;
  nudged[9].y += 9e-7;
  EXPECT_TRUE(WarpLattice::tryBuild(nudged)->isIdentity());
  // Adds to the first nudge, so the point is now 2.9e-6 away and beyond the tolerance.
  nudged[9].y += 2e-6;
  EXPECT_FALSE(WarpLattice::tryBuild(nudged)->isIdentity());
}

TEST(WarpLattice, TryBuildRules) {
  auto u = *knotsFromSplits({0.5});
  const std::vector<Point> split = identityLatticePoints(u, {0, 1});
  EXPECT_TRUE(WarpLattice::tryBuild(split, {0.5}));
  // One point short of the 28 that these knots need.
  std::vector<Point> short27(split.begin(), split.end() - 1);
  EXPECT_FALSE(WarpLattice::tryBuild(short27, {0.5}));
  EXPECT_FALSE(WarpLattice::tryBuild(split, {0.5, 0.51})) << "splits closer than 0.02";
  EXPECT_FALSE(WarpLattice::tryBuild(split)) << "28 points without splits";

  std::vector<Point> infinite = identityControlPoints();
  infinite[4].x = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(WarpLattice::tryBuild(infinite));
  infinite[4].x = kNaN;
  EXPECT_FALSE(WarpLattice::tryBuild(infinite));

  // Ten splits (twelve knots) per direction are accepted, eleven are not.
  std::vector<double> ten, eleven;
  // The gaps of 1/11 and 1/12 are far above 0.02, so the number of splits alone decides these
  // cases.
  for (int i = 1; i <= 10; ++i) ten.push_back(i / 11.0);
  for (int i = 1; i <= 11; ++i) eleven.push_back(i / 12.0);
  auto tenKnots = *knotsFromSplits(ten);
  auto elevenKnots = *knotsFromSplits(eleven);
  auto twelveKnotLattice = WarpLattice::tryBuild(identityLatticePoints(tenKnots, tenKnots), ten, ten);
  ASSERT_TRUE(twelveKnotLattice);
  // Twelve knots bound 11 cells, and 3 * 12 - 2 = 34 lines each way give 34 * 34 = 1156 points.
  EXPECT_EQ(twelveKnotLattice->toString(), "WarpLattice(11x11, 1156pts)");
  EXPECT_EQ(twelveKnotLattice->uSplits(), ten);
  // The point count does match the 13 knots, 37 * 4 = 148, so the refusal comes from the split
  // limit. Each direction is tried on its own.
  EXPECT_FALSE(WarpLattice::tryBuild(identityLatticePoints(elevenKnots, {0, 1}), eleven, {}));
  EXPECT_FALSE(WarpLattice::tryBuild(identityLatticePoints({0, 1}, elevenKnots), {}, eleven));
}

TEST(WarpLattice, KnotsFromSplits) {
  struct Case {
    std::vector<double> splits;
    std::optional<std::vector<double>> knots;
  };
  // 0.02 and 0.98 keep just enough distance from the edges, while 0.01 and 0.99 do not. In {0.6,
  // 0.3} the difference is -0.3, so a descending list fails the same gap check.
  const Case cases[] = {
      {{}, std::vector<double>{0, 1}},
      {{0.5}, std::vector<double>{0, 0.5, 1}},
      {{0.98}, std::vector<double>{0, 0.98, 1}},
      {{0.02, 0.3}, std::vector<double>{0, 0.02, 0.3, 1}},
      {{0.01}, std::nullopt},
      {{0.5, 0.51}, std::nullopt},
      {{0.99}, std::nullopt},
      {{0.6, 0.3}, std::nullopt},
      {{kNaN}, std::nullopt},
      {{std::numeric_limits<double>::infinity()}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(knotsFromSplits(c.splits), c.knots) << (c.splits.empty() ? -1.0 : c.splits[0]);
  }
}

TEST(WarpLattice, SolveCurvePassesThroughItsSamples) {
  const Point s[4] = {{0, 0}, {0.4, 0.9}, {0.7, -0.3}, {1, 0.2}};
  const auto c = curveThroughSamples(s[0], s[1], s[2], s[3]);
  // The samples belong to t = 0, 1/3, 2/3 and 1, so evaluating the solved curve at k / 3 must give
  // sample k again.
  for (int k = 0; k < 4; ++k) {
    const auto b = bernstein3(k / 3.0);
    const double x = b[0] * c[0].x + b[1] * c[1].x + b[2] * c[2].x + b[3] * c[3].x;
    const double y = b[0] * c[0].y + b[1] * c[1].y + b[2] * c[2].y + b[3] * c[3].y;
    EXPECT_NEAR(x, s[k].x, 1e-12);
    EXPECT_NEAR(y, s[k].y, 1e-12);
  }
  EXPECT_EQ(c[0], s[0]);
  EXPECT_EQ(c[3], s[3]);
  // The coefficients as stored: C1 = -5/6 S0 + 3 S1 - 1.5 S2 + 1/3 S3.
  const auto unit = curveThroughSamples({1, 0}, {0, 0}, {0, 0}, {0, 0});
  EXPECT_EQ(unit[1].x, -0.8333333333333334);
  EXPECT_EQ(unit[2].x, 0.3333333333333333);
}

TEST(WarpLattice, FitThroughSixteenSamples) {
  for (std::size_t n : {15u, 17u, 0u}) {
    EXPECT_EQ(fitLatticeToSamples(std::vector<Point>(n, Point{0.3, 0.3})), identityControlPoints()) << n;
  }
  const std::vector<Point> identity = identityControlPoints();
  // Samples of the undeformed patch equal its control points, so the fit must return them
  // unchanged apart from rounding.
  const std::vector<Point> same = fitLatticeToSamples(identity);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_NEAR(same[i].x, identity[i].x, 1e-12);
    EXPECT_NEAR(same[i].y, identity[i].y, 1e-12);
  }
  // Any samples: the fitted patch passes through all of them.
  std::mt19937 random(7);
  // Shifts each sample by up to 0.2 in x and y; the generator's fixed seed repeats the same
  // samples on each run.
  std::uniform_real_distribution<double> jitter(-0.2, 0.2);
  std::vector<Point> samples;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) samples.push_back(Point{c / 3.0 + jitter(random), r / 3.0 + jitter(random)});
  }
  auto patch = WarpLattice::tryBuild(fitLatticeToSamples(samples));
  ASSERT_TRUE(patch);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Rows are v, so sample 4 * r + c belongs to x = c / 3 and y = r / 3.
      const Point p = warpPatch(*patch, c / 3.0, r / 3.0);
      EXPECT_NEAR(p.x, samples[4 * r + c].x, 1e-12);
      EXPECT_NEAR(p.y, samples[4 * r + c].y, 1e-12);
    }
  }
}

TEST(WarpLattice, EqualityAndTextForm) {
  const WarpLattice a = identityLattice({0.5}, {});
  // The two lattices are built separately and do not share a point list, so this goes through the
  // comparison of point values.
  EXPECT_EQ(a, identityLattice({0.5}, {}));
  EXPECT_EQ(a.toString(), "WarpLattice(2x1, 28pts)");
  EXPECT_EQ(a.vSplits(), std::vector<double>{});
  EXPECT_FALSE(a == identityLattice({0.4}, {})) << "other knots";
  std::vector<Point> moved = a.points();
  // Equality is exact and the knots stay the same, so this one coordinate has to make the
  // difference.
  moved[0].x = 0.001;
  EXPECT_FALSE(a == *WarpLattice::tryBuild(moved, {0.5}));
}

}  // namespace
}  // namespace kestrune

/*
 * Builds, compares and evaluates grids of Bezier control points. tryBuild turns the split lists
 * into knots and checks the point count and coordinates before a value exists, which lets
 * warpPatch index the points without checks of its own. warpPatch finds a cell with cellIndex,
 * rescales the position to that cell and sums 16 points weighted by two bernstein3 results.
 * identityLatticePoints gives the undeformed grid that isIdentity measures against and that
 * fitLatticeToSamples falls back to.
 */
#include "app/layers/warp/warp_lattice.h"

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace warp_lattice_detail {

constexpr double kIdentityTolerance = 1e-6;
// Keeps cells from becoming so narrow that warpPatch, which divides by the distance between two
// knots, would divide by almost nothing.
constexpr double kMinKnotGap = 0.02;

std::vector<double> innerKnots(const std::vector<double>& knots) {
  if (knots.size() <= 2) return {};
  return std::vector<double>(knots.begin() + 1, knots.end() - 1);
}

}  // namespace warp_lattice_detail

std::optional<WarpLattice> WarpLattice::tryBuild(std::vector<Point> points, const std::vector<double>& uSplits,
                                                 const std::vector<double>& vSplits) {
  auto uKnots = knotsFromSplits(uSplits);
  auto vKnots = knotsFromSplits(vSplits);
  if (!uKnots || !vKnots) return std::nullopt;
  // The ends 0 and 1 are knots too, hence the + 2. At 12 knots each way a lattice holds at most 34
  // x 34 = 1156 points.
  if (uKnots->size() > kMaxSplits + 2 || vKnots->size() > kMaxSplits + 2) return std::nullopt;
  // Neighbouring cells share their border line, so n knots need 3n - 2 control lines: 3 knots by 2
  // knots give 7 x 4 = 28 points.
  const std::size_t expected = (3 * uKnots->size() - 2) * (3 * vKnots->size() - 2);
  if (points.size() != expected) return std::nullopt;
  for (const Point& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  }
  // Copies of a lattice share this one const point list, which is why operator== can often settle
  // the points by comparing pointers.
  return WarpLattice(std::make_shared<const std::vector<Point>>(std::move(points)), std::move(*uKnots),
                     std::move(*vKnots));
}

std::vector<double> WarpLattice::uSplits() const { return warp_lattice_detail::innerKnots(uKnots_); }
std::vector<double> WarpLattice::vSplits() const { return warp_lattice_detail::innerKnots(vKnots_); }

bool WarpLattice::isIdentity() const {
  const std::vector<Point> rest = identityLatticePoints(uKnots_, vKnots_);
  const std::vector<Point>& own = *points_;
  if (rest.size() != own.size()) return false;
  for (std::size_t i = 0; i < own.size(); ++i) {
    if (!(std::fabs(own[i].x - rest[i].x) <= warp_lattice_detail::kIdentityTolerance)) return false;
    if (!(std::fabs(own[i].y - rest[i].y) <= warp_lattice_detail::kIdentityTolerance)) return false;
  }
  return true;
}

std::string WarpLattice::toString() const {
  return "WarpLattice(" + std::to_string(uKnots_.size() - 1) + "x" + std::to_string(vKnots_.size() - 1) + ", " +
         std::to_string(points_->size()) + "pts)";
}

bool WarpLattice::operator==(const WarpLattice& other) const {
  return uKnots_ == other.uKnots_ && vKnots_ == other.vKnots_ &&
         (points_ == other.points_ || *points_ == *other.points_);
}

std::array<double, 4> bernstein3(double t) {
  const double s = 1 - t;
  return {s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
}

// The loop stops at the last cell, so cell + 1 stays a valid knot index whenever there are two
// knots. With knots 0, 0.25, 0.5, 1 a t of 0.25 is not below knot 1, so it moves on to cell 1.
std::size_t cellIndex(const std::vector<double>& knots, double t) {
  std::size_t cell = 0;
  if (knots.size() < 2) return 0;
  // `!(t < right)` also steps for NaN.
  while (cell + 2 < knots.size() && !(t < knots[cell + 1])) ++cell;
  return cell;
}

Point warpPatch(const WarpLattice& lattice, double x, double y) {
  const std::vector<double>& u = lattice.uKnots();
  const std::vector<double>& v = lattice.vKnots();
  const std::size_t cu = cellIndex(u, x);
  const std::size_t cv = cellIndex(v, y);
  // Position within the cell, 0 at its left knot and 1 at its right. With knots 0, 0.5, 1 an x of
  // 0.75 gives cell 1 and tu = 0.5.
  const double tu = (x - u[cu]) / (u[cu + 1] - u[cu]);
  const double tv = (y - v[cv]) / (v[cv + 1] - v[cv]);
  const std::array<double, 4> bu = bernstein3(tu);
  const std::array<double, 4> bv = bernstein3(tv);
  const std::vector<Point>& p = lattice.points();
  const std::size_t columns = lattice.columns();
  double rx = 0;
  double ry = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      const double w = bv[i] * bu[j];
      if (w == 0) continue;
      // Cell cu starts at column 3 * cu, so column 3 is both the last of cell 0 and the first of
      // cell 1.
      const Point& c = p[(3 * cv + i) * columns + 3 * cu + j];
      rx += w * c.x;
      ry += w * c.y;
    }
  }
  return Point{rx, ry};
}

namespace warp_lattice_detail {

// Position of control row (or column) i of the identity lattice along knots k.
double identityCoordinate(const std::vector<double>& k, std::size_t i) {
  const std::size_t m = std::min(i / 3, k.size() - 2);
  const double f = static_cast<double>(i - 3 * m) / 3.0;
  return k[m] + (k[m + 1] - k[m]) * f;
}

}  // namespace warp_lattice_detail

std::vector<Point> identityLatticePoints(const std::vector<double>& uKnots, const std::vector<double>& vKnots) {
  // identityCoordinate subtracts 2 from the knot count, which would wrap around for shorter lists.
  if (uKnots.size() < 2 || vKnots.size() < 2) return {};
  const std::size_t rows = 3 * vKnots.size() - 2;
  const std::size_t columns = 3 * uKnots.size() - 2;
  std::vector<Point> out;
  out.reserve(rows * columns);
  for (std::size_t i = 0; i < rows; ++i) {
    const double y = warp_lattice_detail::identityCoordinate(vKnots, i);
    for (std::size_t j = 0; j < columns; ++j) {
      out.push_back(Point{warp_lattice_detail::identityCoordinate(uKnots, j), y});
    }
  }
  return out;
}

std::vector<Point> identityControlPoints() { return identityLatticePoints({0.0, 1.0}, {0.0, 1.0}); }

std::array<Point, 4> curveThroughSamples(const Point& s0, const Point& s1, const Point& s2, const Point& s3) {
  constexpr double a = -0.8333333333333334;
  constexpr double b = 3.0;
  constexpr double c = -1.5;
  constexpr double d = 0.3333333333333333;
  // The weights invert bernstein3 at t = 1/3 and 2/3 and sum to 1. The second inner point uses
  // them in reverse order, as the same curve read backwards.
  auto combine = [&](double w0, double w1, double w2, double w3) {
    return Point{w0 * s0.x + w1 * s1.x + w2 * s2.x + w3 * s3.x, w0 * s0.y + w1 * s1.y + w2 * s2.y + w3 * s3.y};
  };
  return {s0, combine(a, b, c, d), combine(d, c, b, a), s3};
}

std::vector<Point> fitLatticeToSamples(const std::vector<Point>& samples) {
  if (samples.size() != 16) return identityControlPoints();
  // Solves each row along u, then each column of those results along v. This works because a patch
  // weight is the product of a u weight and a v weight.
  std::array<std::array<Point, 4>, 4> rows;
  for (std::size_t r = 0; r < 4; ++r) {
    rows[r] = curveThroughSamples(samples[4 * r], samples[4 * r + 1], samples[4 * r + 2], samples[4 * r + 3]);
  }
  std::vector<Point> out(16);
  for (std::size_t i = 0; i < 4; ++i) {
    const std::array<Point, 4> column = curveThroughSamples(rows[0][i], rows[1][i], rows[2][i], rows[3][i]);
    for (std::size_t k = 0; k < 4; ++k) out[k * 4 + i] = column[k];
  }
  return out;
}

std::optional<std::vector<double>> knotsFromSplits(const std::vector<double>& splits) {
  std::vector<double> knots;
  knots.reserve(splits.size() + 2);
  knots.push_back(0.0);
  // Starting at 0 holds the first split to the same minimum distance from the left edge; the check
  // after the loop does this for the right edge.
  double prev = 0.0;
  for (double s : splits) {
    // `!(s - prev >= gap)` also refuses NaN.
    if (!std::isfinite(s) || !(s - prev >= warp_lattice_detail::kMinKnotGap)) return std::nullopt;
    knots.push_back(s);
    prev = s;
  }
  if (1.0 - prev < warp_lattice_detail::kMinKnotGap) return std::nullopt;
  knots.push_back(1.0);
  return knots;
}

}  // namespace kestrune

#pragma once
// Free-form warp lattices: knot lines split the unit square into cells, each cell a bicubic
// Bezier patch whose 4 x 4 control points it shares at its borders with its neighbours.
// Here are the lattice value, its evaluation, the undeformed lattice of given knots, the fit
// of one patch through 16 samples, and the turning of split positions into knots.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/geometry.h"

namespace kestrune {

// A lattice of (3 * uKnots - 2) columns by (3 * vKnots - 2) rows of control points, row by row
// (v outer, u inner), in unit coordinates of the layer box. Built only through tryBuild, so its
// knots always come from knotsFromSplits and its points are finite and of the right count.
class WarpLattice {
 public:
  // Split positions per direction that a lattice may have at most (12 knots).
  static constexpr std::size_t kMaxSplits = 10;

  // The lattice, or none when a split list gives no knots or more than kMaxSplits splits, when
  // the point count does not match the knots, or when a coordinate is not finite.
  static std::optional<WarpLattice> tryBuild(std::vector<Point> points, const std::vector<double>& uSplits = {},
                                             const std::vector<double>& vSplits = {});

  const std::vector<Point>& points() const { return *points_; }
  const std::vector<double>& uKnots() const { return uKnots_; }
  const std::vector<double>& vKnots() const { return vKnots_; }
  // The knots without the first and the last.
  std::vector<double> uSplits() const;
  std::vector<double> vSplits() const;
  // Number of control point columns (3 * uKnots - 2).
  std::size_t columns() const { return 3 * uKnots_.size() - 2; }

  // Every point within 1e-6 (in x and in y) of the undeformed lattice of the same knots.
  bool isIdentity() const;

  // "WarpLattice(" cells across "x" cells down ", " point count "pts)".
  std::string toString() const;

  bool operator==(const WarpLattice& other) const;

 private:
  WarpLattice(std::shared_ptr<const std::vector<Point>> points, std::vector<double> uKnots,
              std::vector<double> vKnots)
      : points_(std::move(points)), uKnots_(std::move(uKnots)), vKnots_(std::move(vKnots)) {}

  std::shared_ptr<const std::vector<Point>> points_;
  std::vector<double> uKnots_;
  std::vector<double> vKnots_;
};

// [(1 - t)^3, 3t(1 - t)^2, 3t^2(1 - t), t^3].
std::array<double, 4> bernstein3(double t);

// The cell of `knots` that holds t: a point on an inner knot belongs to the cell on its right,
// values below the first knot fall in the first cell and above the last in the last one (NaN
// steps through to the last).
std::size_t cellIndex(const std::vector<double>& knots, double t);

// Where the lattice moves the unit point (x, y); outside the unit square the patch polynomials
// are extrapolated.
Point warpPatch(const WarpLattice& lattice, double x, double y);

// The control points of an undeformed lattice over the knots: each cell's points at the thirds
// between its knots, row by row. Empty when a knot list has fewer than two entries.
std::vector<Point> identityLatticePoints(const std::vector<double>& uKnots, const std::vector<double>& vKnots);

// The 16 points (i/3, j/3) of the one-cell identity lattice.
std::vector<Point> identityControlPoints();

// The 16 control points of the one bicubic patch that passes through 16 samples taken at u and
// v of 0, 1/3, 2/3 and 1 (4 rows of 4, v outer); any other sample count gives the identity
// control points.
std::vector<Point> fitLatticeToSamples(const std::vector<Point>& samples);

// The control points of the cubic Bezier curve through four samples at t = 0, 1/3, 2/3, 1.
std::array<Point, 4> curveThroughSamples(const Point& s0, const Point& s1, const Point& s2, const Point& s3);

// The knots 0, splits..., 1; none when a split is not finite, when two neighbours (0 and 1
// included) are less than 0.02 apart, or when the splits do not ascend.
std::optional<std::vector<double>> knotsFromSplits(const std::vector<double>& splits);

}  // namespace kestrune

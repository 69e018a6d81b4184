/*
 * Builds a Delaunay triangulation by adding points one at a time to a growing mesh, and separately
 * splits the long edges of a ring. The input is first filtered and merged, then ordered, and three
 * far corners are appended to the coordinates. Each insertion walks to a triangle near the point,
 * removes the connected triangles whose circumcircles hold it and fans new ones around it.
 * Replaced triangles stay in the array marked dead, so record numbers remain valid and the final
 * pass skips them. The far triangle must exist before the first insertion, since the walk needs a
 * live triangle to start in.
 */
#include "app/services/puppet/delaunay.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/core/color/json_numbers.h"

namespace kestrune {

namespace delaunay_detail {

// The circumcircle test's relative allowance: a point counts as inside when its squared
// distance from the centre is below r^2 times this.
constexpr double kInCircleFactor = 1.000000000001;

// One triangle record of the workspace. Records are only appended; an index is a record number.
struct Tri {
  // The walk in locate reads a negative side as outside, which only holds while the corners keep
  // this orientation.
  std::int32_t v[3];    // corners, positive orientation
  std::int32_t adj[3];  // adj[k]: the triangle across the edge opposite corner k, or -1
  double cx, cy, r2;    // circumcircle; (0, 0, 0) when degenerate
  // Comparing with the current epoch replaces clearing a visited flag on every triangle before
  // each insertion.
  std::uint32_t mark;   // cavity membership, by insertion epoch
  bool dead;
};

// An edge of the cavity's rim, directed as in the removed triangle, so that (p, a, b) keeps the
// positive orientation for a point inside. The third index is the surviving triangle beyond it, or
// -1.
struct BoundaryEdge {
  std::int32_t a, b, outside;
};

// The workspace of one triangulation: the distinct points followed by the three corners of
// the super triangle.
class Mesh {
 public:
  Mesh(std::vector<double> xs, std::vector<double> ys) : xs_(std::move(xs)), ys_(std::move(ys)) {
    const std::size_t n = xs_.size();
    tris_.reserve(n * 10 + 16);
    // Stamp 0 means never used: insert raises the epoch before it stamps anything, so the first
    // real epoch is 1.
    vertexStamp_.assign(n, 0);
    vertexTri_.assign(n, -1);
  }

  const std::vector<Tri>& tris() const { return tris_; }

  std::int32_t addTriangle(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t na, std::int32_t nb,
                           std::int32_t nc) {
    Tri t{{a, b, c}, {na, nb, nc}, 0, 0, 0, 0, false};
    circumcircle(t);
    tris_.push_back(t);
    return static_cast<std::int32_t>(tris_.size() - 1);
  }

  // Adds point p by replacing a cavity with a fan of triangles. When locate finds no triangle the
  // mesh is left unchanged and p stays without one.
  void insert(std::int32_t p) {
    const std::int32_t t0 = locate(p);
    if (t0 < 0) return;
    const double px = xs_[p];
    const double py = ys_[p];
    ++epoch_;

    // The cavity: every triangle reachable from t0 whose circumcircle holds p.
    cavity_.clear();
    // The located triangle can fail its own circle test, for instance when it is degenerate and
    // has radius 0. It is then the whole cavity, so p still gets a fan.
    if (!inCircum(tris_[t0], px, py)) {
      tris_[t0].mark = epoch_;
      cavity_.push_back(t0);
    } else {
      stack_.clear();
      stack_.push_back(t0);
      while (!stack_.empty()) {
        const std::int32_t t = stack_.back();
        stack_.pop_back();
        Tri& tri = tris_[t];
        // Two cavity triangles can push the same neighbour before it is marked, so the test is
        // repeated when it is popped.
        if (tri.mark == epoch_ || tri.dead || !inCircum(tri, px, py)) continue;
        tri.mark = epoch_;
        cavity_.push_back(t);
        for (int k = 0; k < 3; ++k) {
          const std::int32_t nb = tri.adj[k];
          if (nb < 0) continue;
          const Tri& other = tris_[nb];
          if (other.mark != epoch_ && !other.dead && inCircum(other, px, py)) stack_.push_back(nb);
        }
      }
    }

    boundary_.clear();
    for (std::int32_t t : cavity_) {
      const Tri& tri = tris_[t];
      for (int k = 0; k < 3; ++k) {
        const std::int32_t nb = tri.adj[k];
        // An edge is on the rim when nothing lies beyond it or the neighbour was not marked in
        // this epoch. Edges between two cavity triangles are left out and vanish with them.
        if (nb < 0 || tris_[nb].mark != epoch_) boundary_.push_back({tri.v[(k + 1) % 3], tri.v[(k + 2) % 3], nb});
      }
    }
    // This waits until the rim is complete and comes before the relinking, which recognises stale
    // links by their dead target.
    for (std::int32_t t : cavity_) tris_[t].dead = true;

    const std::int32_t firstNew = static_cast<std::int32_t>(tris_.size());
    for (const BoundaryEdge& e : boundary_) {
      const std::int32_t nt = addTriangle(p, e.a, e.b, e.outside, -1, -1);
      if (e.outside >= 0) {
        // The reference is taken after addTriangle, because appending may move the records.
        Tri& u = tris_[e.outside];
        for (int k = 0; k < 3; ++k) {
          const std::int32_t old = u.adj[k];
          if (old < 0 || !tris_[old].dead) continue;
          const std::int32_t x = u.v[(k + 1) % 3];
          const std::int32_t y = u.v[(k + 2) % 3];
          // Neighbours run along a shared edge in opposite directions, so both orders are
          // accepted. Checking the corners matters when the outside triangle touches the cavity
          // along more than one edge.
          if ((x == e.a && y == e.b) || (x == e.b && y == e.a)) {
            u.adj[k] = nt;
            break;
          }
        }
      }
    }

    // Link the fan around p: two new triangles that share a corner e besides p share the edge
    // {p, e}.
    const std::int32_t end = static_cast<std::int32_t>(tris_.size());
    for (std::int32_t nt = firstNew; nt < end; ++nt) {
      for (int c = 1; c <= 2; ++c) {
        const std::int32_t e = tris_[nt].v[c];
        // The first new triangle at a rim corner registers itself, and the second finds it there
        // and links both ways.
        if (vertexStamp_[e] == epoch_) {
          const std::int32_t q = vertexTri_[e];
          setAcross(nt, p, e, q);
          setAcross(q, p, e, nt);
        } else {
          vertexStamp_[e] = epoch_;
          vertexTri_[e] = nt;
        }
      }
    }
    // The next walk starts from the newest triangle, which is usually close because consecutive
    // points are close in the insertion order.
    hint_ = end > firstNew ? end - 1 : firstLive();
  }

 private:
  // Solves for the point equally far from all three corners. For (0, 0), (2, 0), (0, 2), d is 8,
  // the centre is (1, 1) and r2 is 2.
  void circumcircle(Tri& t) const {
    const double ax = xs_[t.v[0]], ay = ys_[t.v[0]];
    const double bx = xs_[t.v[1]], by = ys_[t.v[1]];
    const double cx = xs_[t.v[2]], cy = ys_[t.v[2]];
    const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
    // d is four times the signed area, so a flat triangle would divide by zero or nearly so. The
    // zero radius makes inCircum reject every point for it.
    if (d == 0 || std::fabs(d) < 1e-18) {
      t.cx = t.cy = t.r2 = 0;
      return;
    }
    const double a = ax * ax + ay * ay;
    const double b = bx * bx + by * by;
    const double c = cx * cx + cy * cy;
    const double ux = (a * (by - cy) + b * (cy - ay) + c * (ay - by)) / d;
    const double uy = (a * (cx - bx) + b * (ax - cx) + c * (bx - ax)) / d;
    t.cx = ux;
    t.cy = uy;
    t.r2 = (ax - ux) * (ax - ux) + (ay - uy) * (ay - uy);
  }

  static bool inCircum(const Tri& t, double px, double py) {
    // Written as a negation so that a NaN radius is rejected along with zero.
    if (!(t.r2 > 0)) return false;
    const double dx = px - t.cx;
    const double dy = py - t.cy;
    // The factor lets a point on the circle count as inside despite rounding. With centre (1, 1)
    // and r2 2, the point (2, 2) is at squared distance exactly 2 and passes.
    return dx * dx + dy * dy < t.r2 * kInCircleFactor;
  }

  // The slot of t whose opposite edge is {x, y}: the first corner that is neither.
  static int slotAcross(const Tri& t, std::int32_t x, std::int32_t y) {
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = t.v[(k + 1) % 3];
      const std::int32_t b = t.v[(k + 2) % 3];
      if ((a == x && b == y) || (a == y && b == x)) return k;
    }
    return -1;
  }

  void setAcross(std::int32_t t, std::int32_t x, std::int32_t y, std::int32_t to) {
    const int k = slotAcross(tris_[t], x, y);
    if (k >= 0) tris_[t].adj[k] = to;
  }

  std::int32_t firstLive() const {
    for (std::size_t i = 0; i < tris_.size(); ++i) {
      if (!tris_[i].dead) return static_cast<std::int32_t>(i);
    }
    return -1;
  }

  // Returns a live triangle for p by stepping across any edge that has p on its outer side, or -1
  // when both the walk and the scan fail.
  std::int32_t locate(std::int32_t p) {
    const double px = xs_[p];
    const double py = ys_[p];
    std::int32_t t = hint_;
    if (t < 0 || t >= static_cast<std::int32_t>(tris_.size()) || tris_[t].dead) t = firstLive();
    if (t < 0) return -1;
    // Rounding could make the walk circle among nearly flat triangles, so the number of steps is
    // bounded.
    const std::size_t limit = 3 * tris_.size() + 16;
    // Cross product of the edge a to b with the vector from a to p: positive when p is left of the
    // edge, zero when it is on the line.
    auto side = [&](std::int32_t a, std::int32_t b) {
      return (xs_[b] - xs_[a]) * (py - ys_[a]) - (ys_[b] - ys_[a]) * (px - xs_[a]);
    };
    for (std::size_t step = 0; step < limit && t >= 0; ++step) {
      const Tri& tri = tris_[t];
      // NaN is not negative: a comparison with it does not move the walk.
      if (side(tri.v[1], tri.v[2]) < 0) {
        t = tri.adj[0];
      } else if (side(tri.v[2], tri.v[0]) < 0) {
        t = tri.adj[1];
      } else if (side(tri.v[0], tri.v[1]) < 0) {
        t = tri.adj[2];
      } else {
        hint_ = t;
        return t;
      }
    }
    // Reached when the walk left the mesh or ran out of steps. Any live triangle whose
    // circumcircle holds p can seed the cavity, at the cost of a linear scan.
    for (std::size_t j = 0; j < tris_.size(); ++j) {
      const Tri& tri = tris_[j];
      if (!tri.dead && tri.r2 > 0 && inCircum(tri, px, py)) {
        hint_ = static_cast<std::int32_t>(j);
        return hint_;
      }
    }
    return -1;
  }

  std::vector<double> xs_, ys_;
  std::vector<Tri> tris_;
  std::int32_t hint_ = 0;
  std::uint32_t epoch_ = 0;
  std::vector<std::int32_t> cavity_, stack_;
  std::vector<BoundaryEdge> boundary_;
  // The fan map of the current insertion: corner -> new triangle, valid where the stamp is the
  // epoch.
  std::vector<std::uint32_t> vertexStamp_;
  std::vector<std::int32_t> vertexTri_;
};

// A grid coordinate in 0 .. g - 1 from a fraction of the extent (NaN as 0).
std::int64_t gridCoordinate(double fraction, std::int64_t g) {
  // Rounds to the nearest grid line: a fraction of 0.5 with g = 4 gives 1.5 and so coordinate 2.
  const double v = fraction * static_cast<double>(g - 1);
  if (!(v >= 0)) return 0;
  if (v >= static_cast<double>(g - 1)) return g - 1;
  return static_cast<std::int64_t>(std::round(v));
}

struct Snapped {
  std::int64_t ix, iy;
  std::int32_t index;
};

}  // namespace delaunay_detail

std::optional<DelaunayResult> delaunay(const std::vector<double>& points, double eps) {
  using namespace delaunay_detail;
  const std::size_t inputCount = points.size() / 2;
  // The negated comparison also refuses a NaN eps.
  if (inputCount < 3 || !(eps > 0) || !std::isfinite(eps)) return std::nullopt;
  // Leaves room for the three far corners, whose indices follow the points in 32 bits.
  if (inputCount > static_cast<std::size_t>(INT32_MAX) - 3) return std::nullopt;

  // Distinct points by their snapped cell; the first seen stays.
  const double inv = 1 / eps;
  std::vector<Snapped> snapped;
  snapped.reserve(inputCount);
  for (std::size_t i = 0; i < inputCount; ++i) {
    const double x = points[2 * i];
    const double y = points[2 * i + 1];
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    // A product beyond the 64-bit range cannot be snapped: such a point is dropped like a
    // non-finite one.
    const auto ix = json_numbers::roundToInt64(x * inv);
    const auto iy = json_numbers::roundToInt64(y * inv);
    if (!ix || !iy) continue;
    snapped.push_back({*ix, *iy, static_cast<std::int32_t>(i)});
  }
  // Equal cells become adjacent with the lowest input index in front, so the loop below keeps the
  // first point seen.
  std::sort(snapped.begin(), snapped.end(), [](const Snapped& a, const Snapped& b) {
    if (a.ix != b.ix) return a.ix < b.ix;
    if (a.iy != b.iy) return a.iy < b.iy;
    return a.index < b.index;
  });
  std::vector<std::int32_t> kept;
  kept.reserve(snapped.size());
  for (std::size_t i = 0; i < snapped.size(); ++i) {
    if (i == 0 || snapped[i].ix != snapped[i - 1].ix || snapped[i].iy != snapped[i - 1].iy) {
      kept.push_back(snapped[i].index);
    }
  }
  // Restores input order, which the sort by cell had destroyed and which the result promises.
  std::sort(kept.begin(), kept.end());
  const std::size_t n = kept.size();
  if (n < 3) return std::nullopt;

  std::vector<double> xs(n + 3), ys(n + 3);
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (std::size_t i = 0; i < n; ++i) {
    xs[i] = points[2 * static_cast<std::size_t>(kept[i])];
    ys[i] = points[2 * static_cast<std::size_t>(kept[i]) + 1];
    minX = std::min(minX, xs[i]);
    maxX = std::max(maxX, xs[i]);
    minY = std::min(minY, ys[i]);
    maxY = std::max(maxY, ys[i]);
  }
  // The floor keeps the divisions below defined when all points share one x or one y.
  const double w = std::max(maxX - minX, 1e-9);
  const double h = std::max(maxY - minY, 1e-9);

  // Serpentine cells: rows of the grid alternate direction, so neighbours in the order are
  // neighbours in the plane.
  const std::int64_t g = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(std::sqrt(n / 2.0))), 1);
  std::vector<std::int64_t> cells(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t gx = gridCoordinate((xs[i] - minX) / w, g);
    const std::int64_t gy = gridCoordinate((ys[i] - minY) / h, g);
    // With g = 4, row 0 ends at column 3, and cell 4, the first of row 1, is column 3 again.
    if (gy % 2 == 1) gx = g - 1 - gx;
    cells[i] = gx + g * gy;
  }
  std::vector<std::int32_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    if (cells[a] != cells[b]) return cells[a] < cells[b];
    if (xs[a] != xs[b]) return xs[a] < xs[b];
    if (ys[a] != ys[b]) return ys[a] < ys[b];
    return a < b;
  });

  const double s = std::max(w, h);
  // Far corners keep the outer triangle's influence on the triangles between real points small. An
  // extent of 10 gives a reach of 11000.
  const double reach = 1000 * s + 1000;
  const double mx = (minX + maxX) / 2;
  const double my = (minY + maxY) / 2;
  // Lower left, lower right, top: the positive orientation that the walk relies on.
  xs[n] = mx - reach;
  ys[n] = my - reach;
  xs[n + 1] = mx + reach;
  ys[n + 1] = my - reach;
  xs[n + 2] = mx;
  ys[n + 2] = my + reach;

  const auto nn = static_cast<std::int32_t>(n);
  // The mesh gets copies, since the coordinates are read again below for the areas and the result.
  Mesh mesh(xs, ys);
  mesh.addTriangle(nn, nn + 1, nn + 2, -1, -1, -1);
  for (std::int32_t p : order) mesh.insert(p);

  DelaunayResult result;
  for (const Tri& t : mesh.tris()) {
    // Indices from nn upwards are the far corners, so triangles touching them only fill the space
    // around the real points.
    if (t.dead || t.v[0] >= nn || t.v[1] >= nn || t.v[2] >= nn) continue;
    const double x0 = xs[t.v[0]], y0 = ys[t.v[0]];
    const double area = (xs[t.v[1]] - x0) * (ys[t.v[2]] - y0) - (ys[t.v[1]] - y0) * (xs[t.v[2]] - x0);
    if (!(std::fabs(area) >= 1e-12)) continue;  // flat (or not a number)
    if (area > 0) {
      result.triangles.insert(result.triangles.end(), {t.v[0], t.v[1], t.v[2]});
    } else {
      // Swapping two corners reverses the orientation and makes the signed area positive.
      result.triangles.insert(result.triangles.end(), {t.v[0], t.v[2], t.v[1]});
    }
  }
  // Points on one line reach this, because their only triangles use far corners or are flat.
  if (result.triangles.empty()) return std::nullopt;
  result.points.resize(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    result.points[2 * i] = xs[i];
    result.points[2 * i + 1] = ys[i];
  }
  return result;
}

std::vector<Point> resampleRing(const std::vector<Point>& ring, double spacing) {
  const std::size_t n = ring.size();
  if (n < 2 || !(spacing > 0)) return ring;
  std::vector<Point> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = ring[i];
    // The modulo adds the closing edge from the last point back to the first.
    const Point& b = ring[(i + 1) % n];
    out.push_back(a);
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (!(length > spacing)) continue;
    // m added points make m + 1 pieces: length 10 at spacing 3 gives m = 3 and pieces of 2.5,
    // while length 6 gives three pieces of 2.
    const double m = std::floor(length / spacing);
    for (double q = 1; q <= m; ++q) {
      const double t = q / (m + 1);
      out.push_back(Point{a.x * (1 - t) + b.x * t, a.y * (1 - t) + b.y * t});
    }
  }
  return out;
}

}  // namespace kestrune

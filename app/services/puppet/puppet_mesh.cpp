/*
 * Builds a puppet mesh from a silhouette in one pass and answers nearest-vertex queries on it. The
 * builder checks its input, settles the lattice spacing, and estimates the cost before it makes
 * any point. It then gathers outline samples, interior lattice points and anchors into one flat
 * list, triangulates that, and keeps the triangles whose centroid is inside the outline. The
 * spacing must be final before the sampling, since the boundary grid, the clearance and the
 * triangulation tolerance all derive from it.
 */
#include "app/services/puppet/puppet_mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/services/puppet/delaunay.h"

namespace kestrune {

namespace puppet_mesh_detail {

// Candidate points (outline samples or lattice positions) beyond which a build is refused
// before any is made. The vertex budget keeps every real silhouette far below it; only
// outlines of absurd extent (coordinates far off the layer) reach it, and they could never
// give a mesh of 16-bit indices anyway.
constexpr double kMaxCandidates = 1024.0 * 1024;

// Least distance of a lattice point from the boundary samples, as a fraction of the spacing. It
// has to stay below 1, because the clearance search looks only one cell beyond the point's own.
constexpr double kClearance = 0.62;

using Outline = std::vector<const std::vector<Point>*>;

// Inside when an odd number of the outline's contours hold the point.
bool insideOutline(const Outline& outline, Point p) {
  bool inside = false;
  for (const auto* contour : outline) {
    // Each containing contour flips the result, so a point in a hole is held by the outer ring and
    // the hole, two contours, and counts as outside.
    if (pointInPolygon(p, *contour)) inside = !inside;
  }
  return inside;
}

// The boundary samples filed by cells of size s over the outline's box, so the clearance test
// looks at the 3 x 3 cells around a lattice point only. The clearance is below one cell, so
// the cells' alignment does not change the answer.
class BoundaryGrid {
 public:
  // Files the points with a counting sort: count per cell, turn the counts into start offsets,
  // then place each point. Counts go one slot late, so cells holding 2, 0 and 3 points give starts
  // of 0, 2, 2, 5, and the extra last slot is the total.
  BoundaryGrid(const std::vector<Point>& points, const Rect& box, double s) : box_(box), s_(s) {
    columns_ = static_cast<std::int64_t>(std::floor(box.width() / s)) + 1;
    rows_ = static_cast<std::int64_t>(std::floor(box.height() / s)) + 1;
    starts_.assign(static_cast<std::size_t>(columns_ * rows_ + 1), 0);
    std::vector<std::int64_t> cellOf(points.size(), -1);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const auto c = cell(points[i]);
      // A point with a NaN coordinate has no cell and is left out of both passes.
      if (c < 0) continue;
      cellOf[i] = c;
      ++starts_[static_cast<std::size_t>(c) + 1];
    }
    for (std::size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
    filed_.resize(starts_.back());
    // The placing pass advances a copy, as `starts_` must keep the cell limits for later searches.
    std::vector<std::size_t> next(starts_.begin(), starts_.end() - 1);
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (cellOf[i] >= 0) filed_[next[static_cast<std::size_t>(cellOf[i])]++] = points[i];
    }
  }

  // A filed point lies at a distance below `clearance` from p.
  bool anyCloserThan(Point p, double clearance) const {
    const std::int64_t cx = column(p.x);
    const std::int64_t cy = row(p.y);
    if (cx < 0 || cy < 0) return false;
    const double limit = clearance * clearance;
    for (std::int64_t y = std::max<std::int64_t>(cy - 1, 0); y <= std::min(cy + 1, rows_ - 1); ++y) {
      for (std::int64_t x = std::max<std::int64_t>(cx - 1, 0); x <= std::min(cx + 1, columns_ - 1); ++x) {
        const std::size_t c = static_cast<std::size_t>(y * columns_ + x);
        for (std::size_t i = starts_[c]; i < starts_[c + 1]; ++i) {
          const double dx = filed_[i].x - p.x;
          const double dy = filed_[i].y - p.y;
          // Strictly below: a point exactly at the clearance is not too close. Comparing squares
          // avoids a root per point.
          if (dx * dx + dy * dy < limit) return true;
        }
      }
    }
    return false;
  }

 private:
  // Offsets beyond the box go to the nearest edge cell. Clamping happens on the double, since
  // casting a value outside the integer's range is undefined.
  std::int64_t index(double offset, std::int64_t count) const {
    const double v = std::floor(offset / s_);
    if (!(v == v)) return -1;  // NaN
    if (v < 0) return 0;
    if (v >= static_cast<double>(count - 1)) return count - 1;
    return static_cast<std::int64_t>(v);
  }
  std::int64_t column(double x) const { return index(x - box_.left, columns_); }
  std::int64_t row(double y) const { return index(y - box_.top, rows_); }
  std::int64_t cell(Point p) const {
    const std::int64_t x = column(p.x);
    const std::int64_t y = row(p.y);
    return x < 0 || y < 0 ? -1 : y * columns_ + x;
  }

  Rect box_;
  double s_;
  std::int64_t columns_ = 0;
  std::int64_t rows_ = 0;
  // The points of cell c are `filed_[starts_[c]]` up to, but not including, `filed_[starts_[c +
  // 1]]`.
  std::vector<std::size_t> starts_;
  std::vector<Point> filed_;
};

double edgeLength(const Point& a, const Point& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace puppet_mesh_detail

int PuppetMesh::nearestVertex(Point point) const {
  int best = -1;
  double bestDistance = std::numeric_limits<double>::infinity();
  const std::size_t n = vertexCount();
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = positions[2 * i] - point.x;
    const double dy = positions[2 * i + 1] - point.y;
    const double d = dx * dx + dy * dy;
    // The first vertex is taken whatever its distance, so a mesh with vertices never yields -1;
    // the strict comparison then keeps the lower index on a tie.
    if (best < 0 || d < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = d;
    }
  }
  return best;
}

PuppetMeshPtr buildPuppetMesh(const Rect& bounds, const std::vector<std::vector<Point>>& contours,
                              const std::vector<Point>& anchorPoints, int subdivisions, std::string* whyNot) {
  using namespace puppet_mesh_detail;
  auto refuse = [whyNot](const char* why) -> PuppetMeshPtr {
    if (whyNot) *whyNot = why;
    return nullptr;
  };
  // Only the first contour is required to be usable. Later ones with fewer than 3 points are
  // skipped below.
  if (contours.empty() || contours.front().size() < 3) return refuse("the silhouette has no contour of 3 points");
  // Written as a negated comparison so that NaN sizes are refused too.
  if (!(bounds.width() > 0) || !(bounds.height() > 0)) return refuse("the layer bounds are empty");

  Outline outline;
  for (const auto& contour : contours) {
    if (contour.size() >= 3) outline.push_back(&contour);
  }
  Rect box;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const Rect r = boundsOfPoints(*outline[i]);
    box = i == 0 ? r
                 : Rect{std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                        std::max(box.bottom, r.bottom)};
  }
  if (!(box.width() > 0) || !(box.height() > 0)) return refuse("the silhouette encloses no area");

  // A layer 1000 units wide at 32 subdivisions starts with a spacing of 31.25.
  double s = std::max(bounds.width(), bounds.height()) / std::clamp(subdivisions, 4, 256);
  if (!std::isfinite(s) || !(s > 0)) return refuse("the lattice spacing is not a positive number");

  double perimeter = 0;
  for (const auto* contour : outline) {
    for (std::size_t i = 0; i < contour->size(); ++i) {
      perimeter += edgeLength((*contour)[i], (*contour)[(i + 1) % contour->size()]);
    }
  }
  const double anchors = static_cast<double>(anchorPoints.size());
  // Anchors do not get fewer as the spacing grows, so with too many of them the estimate never
  // fits; the fixed number of rounds ends the loop, and the count after triangulation decides.
  for (int i = 0; i < 64; ++i) {
    // A hexagonal lattice holds about 1.155 points per s squared, which the factor 1.3 covers
    // along with the outline samples.
    const double estimate = (box.width() * box.height() / (s * s) + perimeter / s) * 1.3 + anchors;
    if (!(estimate > static_cast<double>(PuppetMesh::kMaxVertices))) break;
    s *= 1.25;
  }

  // What the outline samples and the lattice would make, counted before making any.
  const double r = std::sqrt(3.0) * s / 2;
  double samples = 0;
  for (const auto* contour : outline) {
    for (std::size_t i = 0; i < contour->size(); ++i) {
      const double length = edgeLength((*contour)[i], (*contour)[(i + 1) % contour->size()]);
      samples += 1 + (length > s ? std::floor(length / s) : 0);
    }
  }
  const double latticeCandidates = (std::floor(box.height() / r) + 1) * (std::floor(box.width() / s) + 2);
  // An overflow to infinity or NaN in either count fails these comparisons and is refused as well,
  // before the loops below could run on it.
  if (!(samples <= kMaxCandidates) || !(latticeCandidates <= kMaxCandidates)) {
    return refuse("the silhouette needs more than 65535 vertices");
  }

  std::vector<Point> boundary;
  for (const auto* contour : outline) {
    const std::vector<Point> ring = resampleRing(*contour, s);
    boundary.insert(boundary.end(), ring.begin(), ring.end());
  }
  const BoundaryGrid grid(boundary, box, s);

  std::vector<double> flat;
  flat.reserve(2 * (boundary.size() + static_cast<std::size_t>(latticeCandidates) + anchorPoints.size()));
  for (const Point& p : boundary) {
    flat.push_back(p.x);
    flat.push_back(p.y);
  }
  std::size_t latticeCount = 0;
  for (std::int64_t w = 0;; ++w) {
    // The row position is computed from its number rather than summed, so rounding errors do not
    // build up from row to row.
    const double y = r * static_cast<double>(w) + box.top;
    if (!(y <= box.bottom)) break;
    for (double x = box.left + (w % 2 == 1 ? s / 2 : 0); x <= box.right; x += s) {
      const Point p{x, y};
      if (!insideOutline(outline, p) || grid.anyCloserThan(p, kClearance * s)) continue;
      flat.push_back(x);
      flat.push_back(y);
      ++latticeCount;
    }
  }
  for (const Point& a : anchorPoints) {
    // A non-finite anchor is dropped here, though it has already counted towards the vertex
    // estimate.
    if (!std::isfinite(a.x) || !std::isfinite(a.y)) continue;
    flat.push_back(a.x);
    flat.push_back(a.y);
  }
  if (flat.size() < 6 || (latticeCount == 0 && boundary.size() < 3)) return refuse("too few points to triangulate");

  const auto triangulation = delaunay(flat, s * 1e-4);
  if (!triangulation) return refuse("the points gave no triangle");
  const std::vector<double>& points = triangulation->points;
  const std::vector<std::int32_t>& triangles = triangulation->triangles;

  std::vector<std::int32_t> kept;
  kept.reserve(triangles.size());
  for (std::size_t t = 0; t < triangles.size(); t += 3) {
    const auto a = static_cast<std::size_t>(triangles[t]);
    const auto b = static_cast<std::size_t>(triangles[t + 1]);
    const auto c = static_cast<std::size_t>(triangles[t + 2]);
    // The triangulation also spans holes and notches. Corners often lie on the outline itself and
    // cannot tell the sides apart, so the centroid decides.
    const Point centroid{(points[2 * a] + points[2 * b] + points[2 * c]) / 3,
                         (points[2 * a + 1] + points[2 * b + 1] + points[2 * c + 1]) / 3};
    if (insideOutline(outline, centroid)) kept.insert(kept.end(), {triangles[t], triangles[t + 1], triangles[t + 2]});
  }
  if (kept.empty()) return refuse("no triangle lies inside the silhouette");

  // Vertices in the order the kept triangles first use them.
  std::vector<std::int32_t> renumbered(points.size() / 2, -1);
  std::vector<std::int32_t> used;
  // Kept indices 7, 2, 5, 5, 2, 9 become 0, 1, 2, 2, 1, 3. Points that no kept triangle uses get
  // no number and vanish from the mesh.
  for (std::int32_t v : kept) {
    if (renumbered[static_cast<std::size_t>(v)] >= 0) continue;
    renumbered[static_cast<std::size_t>(v)] = static_cast<std::int32_t>(used.size());
    used.push_back(v);
  }
  // This must come before the cast to 16 bits, which would wrap larger indices silently. At the
  // limit the highest index is 65534.
  if (used.size() > PuppetMesh::kMaxVertices) return refuse("the mesh needs more than 65535 vertices");

  auto mesh = std::make_shared<PuppetMesh>();
  mesh->positions.reserve(2 * used.size());
  for (std::int32_t v : used) {
    mesh->positions.push_back(static_cast<float>(points[2 * static_cast<std::size_t>(v)]));
    mesh->positions.push_back(static_cast<float>(points[2 * static_cast<std::size_t>(v) + 1]));
  }
  mesh->indices.reserve(kept.size());
  for (std::int32_t v : kept) mesh->indices.push_back(static_cast<std::uint16_t>(renumbered[static_cast<std::size_t>(v)]));
  // The box of the outline, which may be smaller or larger than the layer's `bounds`.
  mesh->bounds = box;
  return mesh;
}

}  // namespace kestrune

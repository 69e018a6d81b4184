#pragma once
// Delaunay triangulation of the point sets of puppet meshes: incremental insertion inside a
// large super triangle, points located by a neighbour walk and inserted in a serpentine
// spatial order. A pure function of its input; nothing is thrown.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/core/geometry.h"

namespace kestrune {

struct DelaunayResult {
  // The distinct finite input points as x, y pairs, in the order they were first seen.
  std::vector<double> points;
  // Three indices into `points` per triangle, each triangle with positive signed area
  // (P1 - P0) x (P2 - P0). A point no triangle could be found for has no triangle.
  std::vector<std::int32_t> triangles;
};

// Triangulates the x, y pairs of `points`. Points whose coordinates are not finite, or so
// large that they leave the 64-bit range when divided by `eps`, are dropped; two points that
// snap to the same multiple of `eps` count once (the first). None when fewer than 3 distinct
// points remain, when eps is not a positive finite number, or when no triangle results (all
// points on one line).
std::optional<DelaunayResult> delaunay(const std::vector<double>& points, double eps);

// The closed ring with extra points on every edge longer than `spacing`, splitting it into
// equal pieces no longer than spacing; the first point is not repeated at the end. A copy for
// fewer than 2 points or a spacing that is not positive.
std::vector<Point> resampleRing(const std::vector<Point>& ring, double spacing);

}  // namespace kestrune

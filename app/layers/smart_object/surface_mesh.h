#pragma once
// The free-form surface mesh of a smart object: a grid of cols x rows cells whose
// (cols + 1) x (rows + 1) vertices sit anywhere in layer-local coordinates. The undeformed grid
// spreads them evenly over a rectangle; the mesh renderer uses that rest grid over the body
// raster as texture coordinates.
#include <cstddef>
#include <vector>

#include "app/core/geometry.h"

namespace kestrune {

struct SurfaceMesh {
  int cols = 1;  // cells across
  int rows = 1;  // cells down
  // x, y of vertex (c, r) at 2 * (r * (cols + 1) + c), row by row.
  std::vector<float> points;

  // The grid's vertex count, (cols + 1) x (rows + 1), in 64 bits.
  long long vertexCount() const { return (static_cast<long long>(cols) + 1) * (static_cast<long long>(rows) + 1); }

  // From the smallest to the largest x and y of the points; a NaN never wins. No points give
  // the inverted infinite box (+inf, +inf, -inf, -inf).
  Rect envelope() const;

  bool operator==(const SurfaceMesh&) const = default;
};

}  // namespace kestrune

#pragma once
// The free-form surface mesh of a smart object: a grid of cols x rows cells whose
// (cols + 1) x (rows + 1) vertices sit anywhere in layer-local coordinates. The undeformed grid
// spreads them evenly over a rectangle; the mesh renderer uses that rest grid over the body
// raster as texture coordinates.
//
// A layer holds its mesh as a shared immutable value: copies of the layer share it until the
// box changes.
#include <cstddef>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"

namespace kestrune {

struct SurfaceMesh {
  // A stored grid has at most this many vertices.
  static constexpr long long kMaxVertices = 65536;

  int cols = 1;  // cells across
  int rows = 1;  // cells down
  // x, y of vertex (c, r) at 2 * (r * (cols + 1) + c), row by row.
  std::vector<float> points;

  // The grid's vertex count, (cols + 1) x (rows + 1), in 64 bits.
  long long vertexCount() const { return (static_cast<long long>(cols) + 1) * (static_cast<long long>(rows) + 1); }

  // From the smallest to the largest x and y of the points; a NaN never wins. No points give
  // the inverted infinite box (+inf, +inf, -inf, -inf).
  Rect envelope() const;

  // {"cols", "rows", "points": [x0, y0, x1, y1, ...]}.
  nlohmann::ordered_json toJson() const;
  // None (with a log line naming the fault, unless the value is null) unless the value is an
  // object whose "cols" and "rows" are integers of at least 1 (2.0 is refused), whose grid has
  // at most kMaxVertices vertices and whose "points" is a list of exactly 2 x that many finite
  // numbers, each within the range of a 32-bit float. The sizes are checked before anything is
  // allocated.
  static std::optional<SurfaceMesh> fromJson(const nlohmann::ordered_json& value);

  // The mesh moved from the box `from` onto the box `to`: x' = (to width / from width) x
  // (x - from left) + to left, likewise for y, in double precision. The mesh itself when
  // boxMappingApplies is false.
  SurfaceMesh mapped(const Rect& from, const Rect& to) const;

  bool operator==(const SurfaceMesh&) const = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::SurfaceMesh> {
  // Combines cols, rows and every point's bits.
  size_t operator()(const kestrune::SurfaceMesh& mesh) const noexcept;
};

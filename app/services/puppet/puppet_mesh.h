#pragma once
// The triangle mesh a puppet warp bends: the layer's silhouette outline resampled, a
// hexagonal lattice of interior points kept clear of the outline, the pins' anchor points,
// their Delaunay triangulation, and only the triangles inside the outline (contours inside
// other contours are holes). Coordinates are layer-local units.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/geometry.h"

namespace kestrune {

struct PuppetMesh {
  // Vertices no mesh may exceed: indices are 16-bit.
  static constexpr std::size_t kMaxVertices = 65535;

  std::vector<float> positions;       // x, y per vertex
  std::vector<std::uint16_t> indices;  // 3 per triangle, each positive in area
  Rect bounds;                         // of the outline contours the mesh was built from

  bool isEmpty() const { return indices.empty(); }
  std::size_t vertexCount() const { return positions.size() / 2; }
  // The vertex nearest `point` (the lowest index among equals), -1 without vertices.
  int nearestVertex(Point point) const;
};

using PuppetMeshPtr = std::shared_ptr<const PuppetMesh>;

// The mesh of `contours` (closed polygons, layer units; the first needs at least 3 points)
// inside a layer of `bounds`, with the anchor points inserted and a lattice spacing of the
// larger side over `subdivisions` (clamped to 4 .. 256, widened until the estimate fits
// 65,535 vertices). Null when no mesh can be built; `whyNot`, when given, then says why.
PuppetMeshPtr buildPuppetMesh(const Rect& bounds, const std::vector<std::vector<Point>>& contours,
                              const std::vector<Point>& anchorPoints, int subdivisions, std::string* whyNot = nullptr);

}  // namespace kestrune

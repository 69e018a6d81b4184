#pragma once
// Draws a layer body through its envelope or lattice warp: the body is rasterised once and
// drawn as the texture of a grid mesh sampled from the warp, whose grid lines follow the
// lattice's knot lines so every patch boundary lies on mesh edges. A layer without a warp, or
// with the identity, has its body painted plainly. No state of its own; UI thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/geometry.h"
#include "app/layers/editor_layer.h"
#include "app/layers/warp/warp_spec.h"
#include "app/services/deform/deformation_source.h"

namespace toolkit {
class Canvas;
}

namespace kestrune {

struct WarpMesh {
  std::vector<float> positions;                           // warped, layer-local x, y pairs
  std::shared_ptr<const std::vector<std::uint16_t>> indices;  // the shared grid indices: never modified
  std::vector<double> xs;                                 // sample parameters, unit coordinates
  std::vector<double> ys;
};

struct WarpVertices {
  std::vector<float> positions;
  std::vector<float> texCoords;  // raster pixels
  std::shared_ptr<const std::vector<std::uint16_t>> indices;
};

class WarpRenderer {
 public:
  // The body, warped when the layer's warp is not the identity, else plainly through the
  // painter: exactly once either way (nothing when the source is too small to rasterise).
  static void paintBody(toolkit::Canvas& canvas, const EditorLayer& layer, const BodyPainter& painter);
  static void paintWarped(toolkit::Canvas& canvas, const EditorLayer& layer, const WarpSpec& spec,
                          const BodyPainter& painter);
  // The grid over `rect`: per axis the lattice's knots (else [0, 1]) sampled samplesPerCell times
  // per cell.
  static WarpMesh meshFor(const Rect& rect, const WarpSpec& spec);
  // 23 for a single cell, else 96 / cells clamped to 6 .. 16.
  static int samplesPerCell(int cells);
  // The mesh with texture coordinates at each grid vertex's undeformed place in the raster.
  static WarpVertices _buildVertices(const Rect& rect, const WarpSpec& spec, const toolkit::Image& raster);
};

}  // namespace kestrune

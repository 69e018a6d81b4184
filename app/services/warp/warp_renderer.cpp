/*
 * Turns a layer's paint callback into a plain or warped drawing. For a warp, the callback fills a
 * raster, meshFor samples the warp into a grid, and _buildVertices uses the same xs and ys for the
 * texture coordinates, so that positions and texture pair up vertex by vertex.
 */
#include "app/services/warp/warp_renderer.h"

#include <algorithm>

#include "app/layers/warp/warp_geometry.h"
#include "app/layers/warp/warp_lattice.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {

void WarpRenderer::paintBody(toolkit::Canvas& canvas, const EditorLayer& layer, const BodyPainter& painter) {
  if (const WarpSpec* warp = layer.warp(); warp && !warp->isIdentity()) {
    paintWarped(canvas, layer, *warp, painter);
  } else {
    painter(canvas);
  }
}

void WarpRenderer::paintWarped(toolkit::Canvas& canvas, const EditorLayer& layer, const WarpSpec& spec,
                               const BodyPainter& painter) {
  const Rect rect = deformationSourceRect(layer);
  // The negated comparisons also turn away NaN edges, along with empty and inverted boxes.
  if (!(rect.left < rect.right) || !(rect.top < rect.bottom)) return;
  const std::optional<toolkit::Image> raster = rasterizeDeformationSource(layer, rect, painter);
  if (!raster) return;
  const WarpVertices mesh = _buildVertices(rect, spec, *raster);
  drawTexturedMesh(canvas, *raster, mesh.positions, mesh.texCoords, *mesh.indices);
}

int WarpRenderer::samplesPerCell(int cells) {
  // 23 steps make 24 grid lines; a count of 0 lands here too, before the division.
  if (cells <= 1) return 23;
  // Integer division: 7 cells get 13 samples, 2 cells get 48 cut to 16, and from 17 cells on the
  // floor of 6 holds.
  return std::clamp(96 / cells, 6, 16);
}

WarpMesh WarpRenderer::meshFor(const Rect& rect, const WarpSpec& spec) {
  static const std::vector<double> unit{0.0, 1.0};
  const std::vector<double>& uKnots = spec.lattice ? spec.lattice->uKnots() : unit;
  const std::vector<double>& vKnots = spec.lattice ? spec.lattice->vKnots() : unit;
  WarpMesh mesh;
  // n knots bound n - 1 cells. Knots 0, 0.3, 1 give two cells of 16 samples, so 33 grid lines with
  // 0.3 at index 16.
  mesh.xs = warpSampleParams(uKnots, samplesPerCell(static_cast<int>(uKnots.size()) - 1));
  mesh.ys = warpSampleParams(vKnots, samplesPerCell(static_cast<int>(vKnots.size()) - 1));
  mesh.positions = warpPositionsAt(rect, spec, mesh.xs, mesh.ys);
  mesh.indices = gridTriangleIndices(static_cast<int>(mesh.xs.size()), static_cast<int>(mesh.ys.size()));
  return mesh;
}

WarpVertices WarpRenderer::_buildVertices(const Rect& rect, const WarpSpec& spec, const toolkit::Image& raster) {
  WarpMesh mesh = meshFor(rect, spec);
  WarpVertices out;
  out.texCoords = restPositionsAt(rasterInnerRect(raster), mesh.xs, mesh.ys);
  out.positions = std::move(mesh.positions);
  out.indices = std::move(mesh.indices);
  return out;
}

}  // namespace kestrune

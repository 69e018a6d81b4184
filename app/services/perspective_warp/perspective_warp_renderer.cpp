/*
 * Turns a layer body into a texture and draws it through the stitched mesh. Drawn positions say
 * where each vertex goes, and rest positions, converted to raster coordinates, say which part of
 * the body it shows.
 */
#include "app/services/perspective_warp/perspective_warp_renderer.h"

#include "app/services/perspective_warp/perspective_warp_mesh.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {

void PerspectiveWarpRenderer::paint(toolkit::Canvas& canvas, const EditorLayer& layer, const PerspectiveWarpSpec& spec,
                                    const BodyPainter& painter) {
  const Rect rect = layer.bounds();
  // The negated comparisons also turn away NaN bounds, and a positive width and height keep the
  // divisions in _texCoords away from zero.
  if (!(rect.left < rect.right) || !(rect.top < rect.bottom) || spec.planes().empty()) return;
  const PwMesh mesh = perspectiveWarpMesh(spec, rect);
  if (mesh.isEmpty()) return;
  const std::optional<toolkit::Image> raster = rasterizeDeformationSource(layer, rect, painter);
  if (!raster) return;
  drawTexturedMesh(canvas, *raster, mesh.positions, _texCoords(mesh.restPositions, rect, *raster), mesh.indices);
}

std::vector<float> PerspectiveWarpRenderer::_texCoords(const std::vector<float>& restPositions, const Rect& rect,
                                                      const toolkit::Image& raster) {
  const Rect inner = rasterInnerRect(raster);
  // With a rect from 10 to 110 and an inner rect of width 200 starting at 1, sx is 2 and a rest x
  // of 60 becomes 2 * 50 + 1 = 101.
  const double sx = inner.width() / rect.width(), sy = inner.height() / rect.height();
  std::vector<float> out(restPositions.size());
  for (std::size_t i = 0; i + 1 < restPositions.size(); i += 2) {
    out[i] = static_cast<float>(sx * (restPositions[i] - rect.left) + inner.left);
    out[i + 1] = static_cast<float>(sy * (restPositions[i + 1] - rect.top) + inner.top);
  }
  return out;
}

}  // namespace kestrune

/*
 * Rasterises the layer body once, then draws it as one indexed mesh whose vertices lie inside the
 * quad while their texture coordinates stay on the undeformed grid over the raster.
 */
#include "app/services/deform/distort_mesh_renderer.h"

#include "toolkit/canvas/canvas.h"

namespace kestrune {

void DistortMeshRenderer::paint(toolkit::Canvas& canvas, const EditorLayer& layer, const DistortQuad& quad,
                                const BodyPainter& painter) {
  const Rect rect = layer.bounds();
  // Written as negated less-than so that a NaN edge returns here too.
  if (!(rect.left < rect.right) || !(rect.top < rect.bottom)) return;
  const std::optional<toolkit::Image> raster = rasterizeDeformationSource(layer, rect, painter);
  if (!raster) return;
  const std::vector<float> positions = bilinearQuadPositions(rect, quad);
  const std::vector<float> texCoords = gridRestPositions(rasterInnerRect(*raster), kDistortGridSize, kDistortGridSize);
  drawTexturedMesh(canvas, *raster, positions, texCoords, *gridTriangleIndices(kDistortGridSize, kDistortGridSize));
}

}  // namespace kestrune

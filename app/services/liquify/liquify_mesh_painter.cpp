/*
 * Draws a picture through a liquify mesh, either onto a given canvas or into a new raster of
 * limited size. Baking picks the raster size and then paints with the whole raster as destination,
 * so both ways share the same vertex mapping and mesh drawing.
 */
#include "app/services/liquify/liquify_mesh_painter.h"

#include <algorithm>
#include <cmath>

#include "app/services/deform/deformation_source.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

toolkit::Image LiquifyMeshPainter::bakeToImageSync(const LiquifyMesh& mesh, const toolkit::Image& source) {
  if (source.isNull()) return {};
  int w = source.width(), h = source.height();
  if (const int longer = std::max(w, h); longer > kDeformationRasterMaxSide) {
    const double s = double(kDeformationRasterMaxSide) / longer;
    // Both sides shrink by one factor to keep the proportions; the lower bound of 1 keeps a very
    // thin picture from rounding to a side of 0.
    w = std::max(1, static_cast<int>(std::round(w * s)));
    h = std::max(1, static_cast<int>(std::round(h * s)));
  }
  // Drawn straight into the new image: the same pixels as a recording converted at once.
  return toolkit::drawToImageSync(w, h, [&](toolkit::Canvas& canvas) {
    paint(canvas, Rect{0, 0, double(w), double(h)}, mesh, source);
  });
}

void LiquifyMeshPainter::paint(toolkit::Canvas& canvas, const Rect& dest, const LiquifyMesh& mesh,
                               const toolkit::Image& source) {
  const std::vector<float> positions = scaleVerticesToDest(mesh.vertexDisplacedComposed(), mesh.anchorRect(), dest);
  drawTexturedMesh(canvas, source, positions, mesh.vertexRest(), mesh.triangleIndices());
}

std::vector<float> LiquifyMeshPainter::scaleVerticesToDest(const std::vector<float>& positions, const Rect& anchor,
                                                            const Rect& dest) {
  std::vector<float> out(positions.size(), 0.0f);
  const double aw = anchor.width(), ah = anchor.height();
  // Without area there is no scale to divide by, so every vertex stays at (0, 0) and the triangles
  // cover nothing.
  if (!(aw > 0) || !(ah > 0)) return out;
  const double sx = dest.width() / aw, sy = dest.height() / ah;
  for (std::size_t i = 0; i + 1 < positions.size(); i += 2) {
    // For an anchor from 4 to 34 and a destination from 0 to 60 the scale is 2, so x = 19 lands at
    // (19 - 4) * 2 = 30.
    out[i] = static_cast<float>(dest.left + (positions[i] - anchor.left) * sx);
    out[i + 1] = static_cast<float>(dest.top + (positions[i + 1] - anchor.top) * sy);
  }
  return out;
}

}  // namespace kestrune

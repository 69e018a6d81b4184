/*
 * Draws a layer body warped over a grid of movable points. Empty bounds or a mesh without cells
 * return quietly, a wrong point count throws and a row too wide is logged, all before the body is
 * rasterised. That single raster then serves one draw, or several bands when the vertices
 * outnumber 16-bit indices.
 */
#include "app/services/deform/surface_mesh_renderer.h"

#include <algorithm>
#include <stdexcept>

#include "app/core/log.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {

namespace {

constexpr long long kMaxIndexedVertices = 65536;

}  // namespace

void SurfaceMeshRenderer::paint(toolkit::Canvas& canvas, const EditorLayer& layer, const SurfaceMesh& mesh,
                                const BodyPainter& painter) {
  const Rect rect = layer.bounds();
  if (!(rect.left < rect.right) || !(rect.top < rect.bottom)) return;
  if (mesh.cols < 1 || mesh.rows < 1) return;
  const long long vertices = mesh.vertexCount();
  if (static_cast<long long>(mesh.points.size()) != 2 * vertices) {
    throw std::invalid_argument("surface mesh points must be (cols + 1) x (rows + 1) x, y pairs");
  }
  const int columns = mesh.cols + 1;
  // A band of k cell rows uses (k + 1) x columns vertices.
  const long long rowsPerBand = std::min<long long>(kMaxIndexedVertices / columns - 1, mesh.rows);
  if (rowsPerBand < 1) {
    Log("deform").warning("Surface mesh of " + std::to_string(columns) +
                          " vertices across not drawn - one cell row exceeds the 16-bit index range");
    return;
  }
  const std::optional<toolkit::Image> raster = rasterizeDeformationSource(layer, rect, painter);
  if (!raster) return;
  const std::vector<float> texCoords = gridRestPositions(rasterInnerRect(*raster), columns, mesh.rows + 1);
  if (rowsPerBand == mesh.rows) {
    drawTexturedMesh(canvas, *raster, mesh.points, texCoords, *gridTriangleIndices(columns, mesh.rows + 1));
    return;
  }
  // For 300 x 300 vertices a band holds 65536 / 300 - 1 = 217 cell rows, so the loop draws 217
  // rows and then the remaining 82.
  for (long long r0 = 0; r0 < mesh.rows; r0 += rowsPerBand) {
    const long long cellRows = std::min<long long>(rowsPerBand, mesh.rows - r0);
    const std::size_t begin = static_cast<std::size_t>(r0 * columns * 2);
    // The + 1 takes in the vertex row below the band's last cells; the next band starts with that
    // same row, so neighbours meet on identical points.
    const std::size_t end = static_cast<std::size_t>((r0 + cellRows + 1) * columns * 2);
    const std::vector<float> positions(mesh.points.begin() + begin, mesh.points.begin() + end);
    const std::vector<float> tex(texCoords.begin() + begin, texCoords.begin() + end);
    drawTexturedMesh(canvas, *raster, positions, tex, *gridTriangleIndices(columns, static_cast<int>(cellRows) + 1));
  }
}

}  // namespace kestrune

/*
 * Paints a layer body as a textured triangle mesh. The undeformed body is rasterised once; the
 * mesh's own vertices say where to sample that raster and the solved ones where to draw. paintBody
 * makes its checks before the one draw call, so a false return leaves the body to the caller.
 * indexRunsByDepth settles only the drawing order.
 */
#include "app/services/puppet/puppet_renderer.h"

#include <algorithm>
#include <limits>

#include "app/services/puppet/puppet_mesh_cache.h"
#include "app/services/puppet/puppet_solution_cache.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {

bool PuppetRenderer::paintBody(toolkit::Canvas& canvas, const EditorLayer& layer, const BodyPainter& painter) {
  const PuppetSpec* puppet = layer.puppet();
  if (!puppet || puppet->isIdentity()) return false;
  const PuppetMeshPtr mesh = PuppetMeshCache::instance().meshFor(puppetMeshLayerOf(layer));
  if (!mesh || mesh->isEmpty()) return false;
  const Rect rect = deformationSourceRect(layer);
  // Negated comparisons, so that a NaN edge counts as an empty rectangle too.
  if (!(rect.left < rect.right) || !(rect.top < rect.bottom)) return false;
  const std::optional<toolkit::Image> raster = rasterizeDeformationSource(layer, rect, painter);
  if (!raster) return false;

  const PuppetPositions positions = deformedMeshPositions(layer, mesh, rect);
  const std::vector<float> texCoords = puppetTexCoords(*mesh, rect, *raster);
  const std::vector<IndexRun> runs = indexRunsByDepth(*puppet, mesh, layer.bounds());
  std::vector<const std::vector<std::uint16_t>*> lists;
  lists.reserve(runs.size());
  // These raw pointers borrow from runs, which has to stay alive until the draw call returns.
  for (const IndexRun& run : runs) lists.push_back(run.get());
  drawTexturedMeshRuns(canvas, *raster, *positions, texCoords, lists);
  return true;
}

std::vector<IndexRun> PuppetRenderer::indexRunsByDepth(const PuppetSpec& spec, const PuppetMeshPtr& mesh,
                                                        const Rect& bounds) {
  const std::vector<int> levels = spec.depthLevels();
  // The aliasing pointer shares ownership of the mesh, so the run stays valid after the caller
  // releases its own pointer.
  if (levels.size() <= 1 || spec.pins().empty()) return {IndexRun(mesh, &mesh->indices)};

  std::vector<Point> pins;
  for (const PuppetPin& pin : spec.pins()) {
    pins.push_back({bounds.left + pin.rest.x * bounds.width(), bounds.top + pin.rest.y * bounds.height()});
  }
  std::vector<std::vector<std::uint16_t>> perLevel(levels.size());
  const std::vector<float>& p = mesh->positions;
  for (std::size_t t = 0; t + 2 < mesh->indices.size(); t += 3) {
    const std::uint16_t a = mesh->indices[t], b = mesh->indices[t + 1], c = mesh->indices[t + 2];
    const double cx = (double(p[2 * a]) + double(p[2 * b]) + double(p[2 * c])) / 3;
    const double cy = (double(p[2 * a + 1]) + double(p[2 * b + 1]) + double(p[2 * c + 1])) / 3;
    // Kept when no distance is below infinity, for example with NaN coordinates.
    int depth = levels.front();
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < pins.size(); ++i) {
      const double dx = pins[i].x - cx, dy = pins[i].y - cy;
      const double d = dx * dx + dy * dy;
      if (d < best) {
        best = d;
        depth = spec.pins()[i].depth;
      }
    }
    // Needs levels in ascending order; with levels 0, 2 and 5, a depth of 2 gives index 1.
    const std::size_t level = static_cast<std::size_t>(std::lower_bound(levels.begin(), levels.end(), depth) - levels.begin());
    perLevel[level].insert(perLevel[level].end(), {a, b, c});
  }
  std::vector<IndexRun> runs;
  for (auto& list : perLevel) {
    if (!list.empty()) runs.push_back(std::make_shared<const std::vector<std::uint16_t>>(std::move(list)));
  }
  return runs;
}

}  // namespace kestrune

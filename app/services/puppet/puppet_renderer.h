#pragma once
// Draws a layer body deformed by its puppet warp (with the layer's warp folded into the puppet's
// rest shape). Overlapping parts are ordered by the pins' depth: the triangles are split into
// runs by the depth of their nearest pin and deeper runs are drawn later, on top. No state;
// UI thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/geometry.h"
#include "app/layers/editor_layer.h"
#include "app/layers/warp/puppet_spec.h"
#include "app/services/deform/deformation_source.h"
#include "app/services/puppet/puppet_mesh.h"

namespace toolkit {
class Canvas;
}

namespace kestrune {

using IndexRun = std::shared_ptr<const std::vector<std::uint16_t>>;

class PuppetRenderer {
 public:
  // True when the body was drawn through the puppet; false, with the canvas untouched, when the
  // layer has no puppet or the identity, no mesh, an empty source rectangle or one too small to
  // rasterise: the warp renderer then draws the body.
  static bool paintBody(toolkit::Canvas& canvas, const EditorLayer& layer, const BodyPainter& painter);

  // The mesh's triangles by the depth of their nearest pin (rest positions in `bounds`,
  // centroids from the mesh's own positions; the first of equally near pins wins), one run per
  // depth level in ascending order, levels without triangles skipped. With a single level the
  // mesh's own index list, uncopied.
  static std::vector<IndexRun> indexRunsByDepth(const PuppetSpec& spec, const PuppetMeshPtr& mesh, const Rect& bounds);
};

}  // namespace kestrune

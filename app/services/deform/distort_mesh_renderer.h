#pragma once
// Draws a layer body through a distort quad that is neither the identity nor convex (concave
// or self-crossing): the body raster as the texture of the 17 x 17 grid interpolated
// bilinearly inside the quad's corners. Where the quad crosses itself the grid folds and later
// triangles cover earlier ones. Stateless; UI thread only.
#include <optional>

#include "app/layers/distort/distort_quad.h"
#include "app/layers/editor_layer.h"
#include "app/services/deform/deformation_source.h"

namespace toolkit {
class Canvas;
}

namespace kestrune {

class DistortMeshRenderer {
 public:
  // The body once, distorted over the layer's bounds; nothing for empty bounds or a body too
  // small to rasterise.
  static void paint(toolkit::Canvas& canvas, const EditorLayer& layer, const DistortQuad& quad,
                    const BodyPainter& painter);
};

}  // namespace kestrune

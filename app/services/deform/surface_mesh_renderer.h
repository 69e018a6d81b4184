#pragma once
// Draws a layer body through a smart object's surface mesh: the body raster as the texture of
// the mesh's free-form grid, each vertex sampling the raster where the undeformed grid would
// put it. Stateless; UI thread only.
#include <optional>

#include "app/layers/editor_layer.h"
#include "app/layers/smart_object/surface_mesh.h"
#include "app/services/deform/deformation_source.h"

namespace toolkit {
class Canvas;
}

namespace kestrune {

class SurfaceMeshRenderer {
 public:
  // The body once, over the mesh's points; nothing for empty bounds, a body too small to
  // rasterise or a mesh without cells. A grid of more vertices than 16-bit indices address is
  // drawn in bands of whole cell rows. Throws std::invalid_argument when the mesh does not hold
  // (cols + 1) x (rows + 1) points.
  static void paint(toolkit::Canvas& canvas, const EditorLayer& layer, const SurfaceMesh& mesh,
                    const BodyPainter& painter);
};

}  // namespace kestrune

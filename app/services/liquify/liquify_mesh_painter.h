#pragma once
// Draws an image through a liquify mesh: the image as the texture of the mesh's triangles, each
// vertex sampling the image at its rest position (source pixels) and drawn at its composed
// position mapped from the mesh's anchor onto the destination. Through the shared textured-mesh
// draw of the deformation renderers. UI thread only.
#include <vector>

#include "app/core/geometry.h"
#include "app/layers/image/liquify_mesh.h"
#include "toolkit/canvas/image.h"

namespace toolkit {
class Canvas;
}

namespace kestrune {

class LiquifyMeshPainter {
 public:
  // The liquified copy of `source`, of its size; sources longer than 4096 pixels on a side are
  // baked at 4096 on the longer side, like every deformation raster. The null image for a null
  // source.
  static toolkit::Image bakeToImageSync(const LiquifyMesh& mesh, const toolkit::Image& source);
  // Draws `source` through the mesh into `dest`.
  static void paint(toolkit::Canvas& canvas, const Rect& dest, const LiquifyMesh& mesh, const toolkit::Image& source);
  // Each x, y pair mapped from `anchor` onto `dest`; all zeros for an anchor without area.
  static std::vector<float> scaleVerticesToDest(const std::vector<float>& positions, const Rect& anchor,
                                                 const Rect& dest);
};

}  // namespace kestrune

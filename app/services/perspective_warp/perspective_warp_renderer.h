#pragma once
// Draws a layer body through its perspective warp: the body raster as the texture of the
// stitched plane mesh, all planes in one draw in plane order, so where planes overlap the later
// one covers the earlier. Stateless; UI thread only.
#include <optional>
#include <vector>

#include "app/layers/editor_layer.h"
#include "app/layers/perspective_warp/perspective_warp_spec.h"
#include "app/services/deform/deformation_source.h"

namespace toolkit {
class Canvas;
}

namespace kestrune {

class PerspectiveWarpRenderer {
 public:
  // The body once, warped over the layer's bounds; nothing for empty bounds, a spec without
  // planes or whose mesh cannot be built, or a body too small to rasterise.
  static void paint(toolkit::Canvas& canvas, const EditorLayer& layer, const PerspectiveWarpSpec& spec,
                    const BodyPainter& painter);

  // Each rest position (layer-local) where it lies in the raster of `rect`.
  static std::vector<float> _texCoords(const std::vector<float>& restPositions, const Rect& rect,
                                       const toolkit::Image& raster);
};

}  // namespace kestrune

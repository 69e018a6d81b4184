#pragma once
// Paints layers that carry a displacement map: the body is rasterised at the layer's raster
// scale and run through the displacement program with the decoded map, and the result is drawn
// where the body would be. Until both the map and the program are there the body is painted
// undisplaced (their loads are started, not waited for). Stateless; UI thread only.
#include "app/layers/editor_layer.h"
#include "app/services/deform/deformation_source.h"

namespace toolkit {
class Canvas;
}

namespace kestrune {

class DisplacementRenderer {
 public:
  // Paints `layer` on the canvas (in the layer's local units) through `paintBody`, which draws
  // its undisplaced body; a layer without a displacement is simply painted.
  static void paint(toolkit::Canvas& canvas, const EditorLayer& layer, const BodyPainter& paintBody);
};

// Layer effect caches key a displaced layer by whether its map is decoded from its very bytes
// with the program loaded.
void installDisplacementReadiness();

}  // namespace kestrune

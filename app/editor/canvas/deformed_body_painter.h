#pragma once
// How the deformations of a layer nest around its body, outermost first: the displacement map;
// then the puppet warp, or the envelope warp when the puppet does not paint; then one of the
// surface mesh, the perspective warp or the corner distortion, in that order of precedence;
// then the body itself (masked already when the layer has a mask). A convex corner
// distortion is drawn through the projective transform of the layer's box onto the quad, any
// other non-identity one through the distort mesh. The mesh and map drawing belongs to the
// deformation renderers; this module only chooses and nests them. UI thread only.
#include <functional>

#include "app/editor/canvas/page_paint_steps.h"
#include "app/layers/distort/distort_quad.h"
#include "app/layers/editor_layer.h"
#include "app/layers/perspective_warp/perspective_warp_spec.h"
#include "app/layers/smart_object/surface_mesh.h"
#include "app/services/effects/layer_effect_renderer.h"

namespace toolkit {
class Canvas;
}

namespace kestrune {

// The renderers the deformations are handed to, each taking the canvas, the layer and the
// body it deforms. standard() holds the real ones; tests give their own.
struct DeformationRenderers {
  std::function<void(toolkit::Canvas&, const EditorLayer&, const BodyRenderer&)> displacement;
  // Answers whether it painted (false when the layer has no usable puppet warp).
  std::function<bool(toolkit::Canvas&, const EditorLayer&, const BodyRenderer&)> puppet;
  // Paints the body through a non-identity warp, otherwise the body unchanged.
  std::function<void(toolkit::Canvas&, const EditorLayer&, const BodyRenderer&)> warp;
  std::function<void(toolkit::Canvas&, const EditorLayer&, const SurfaceMesh&, const BodyRenderer&)> surfaceMesh;
  std::function<void(toolkit::Canvas&, const EditorLayer&, const PerspectiveWarpSpec&, const BodyRenderer&)>
      perspectiveWarp;
  std::function<void(toolkit::Canvas&, const EditorLayer&, const DistortQuad&, const BodyRenderer&)> distortMesh;

  static const DeformationRenderers& standard();
};

// The body (drawn in layer-local units) painted through every deformation of the layer.
void paintDeformedBody(toolkit::Canvas& canvas, const EditorLayer& layer, const BodyRenderer& body,
                       const DeformationRenderers& renderers = DeformationRenderers::standard());
// Everything but the displacement.
void _paintDeformations(toolkit::Canvas& canvas, const EditorLayer& layer, const BodyRenderer& body,
                        const DeformationRenderers& renderers = DeformationRenderers::standard());

// Makes paintDeformedBody the deformed-body step of page painting.
void installDeformedBodyPainter(PagePaintSteps& steps);
void installDeformedBodyPainter();

}  // namespace kestrune

/*
 * Paints a layer's body through its deformations by wrapping one drawing callback in another.
 * Displacement is outermost, then the puppet or the warp, and innermost at most one of surface
 * mesh, perspective warp and quad distortion. The callbacks hold references to the caller's
 * arguments, so a renderer must call them before it returns and not keep them.
 */
#include "app/editor/canvas/deformed_body_painter.h"

#include <utility>

#include "app/editor/canvas/canvas_save_guard.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/services/deform/distort_mesh_renderer.h"
#include "app/services/deform/surface_mesh_renderer.h"
#include "app/services/mockups/displacement_renderer.h"
#include "app/services/perspective_warp/perspective_warp_renderer.h"
#include "app/services/puppet/puppet_renderer.h"
#include "app/services/warp/warp_renderer.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {

const DeformationRenderers& DeformationRenderers::standard() {
  static const DeformationRenderers renderers{
      .displacement = DisplacementRenderer::paint,
      .puppet = PuppetRenderer::paintBody,
      .warp = WarpRenderer::paintBody,
      .surfaceMesh = SurfaceMeshRenderer::paint,
      .perspectiveWarp = PerspectiveWarpRenderer::paint,
      .distortMesh = DistortMeshRenderer::paint,
  };
  return renderers;
}

void _paintDeformations(toolkit::Canvas& canvas, const EditorLayer& layer, const BodyRenderer& body,
                        const DeformationRenderers& renderers) {
  BodyRenderer inner;
  const DistortQuad* quad = layer.distortQuad();
  const PerspectiveWarpSpec* perspective = layer.perspectiveWarp();
  // The first match wins: a surface mesh hides a perspective warp, and a perspective warp with
  // planes hides the quad. Empty planes and an identity quad count as no deformation.
  if (const SurfaceMesh* mesh = surfaceMeshOf(layer)) {
    inner = [&, mesh](toolkit::Canvas& c) { renderers.surfaceMesh(c, layer, *mesh, body); };
  } else if (perspective && !perspective->planes().empty()) {
    inner = [&, perspective](toolkit::Canvas& c) { renderers.perspectiveWarp(c, layer, *perspective, body); };
  } else if (quad && !quad->isIdentity()) {
    // One projective matrix can carry a rectangle onto a convex quad only; for other quads its
    // horizon would cut through the rectangle, so a mesh is used.
    if (quad->isConvex()) {
      const toolkit::Matrix4 homography = homographyRectToQuad(layer.bounds(), *quad);
      // The matrix is captured by value because it goes out of scope before the callback runs.
      inner = [&body, homography](toolkit::Canvas& c) {
        CanvasSaveGuard guard(c);
        c.save();
        c.transform(homography);
        body(c);
        c.restore();
      };
    } else {
      inner = [&, quad](toolkit::Canvas& c) { renderers.distortMesh(c, layer, *quad, body); };
    }
  } else {
    inner = body;
  }
  // A false answer from the puppet must mean nothing was drawn, or the body would appear twice.
  // The warp then draws even a layer without any deformation.
  if (!renderers.puppet(canvas, layer, inner)) renderers.warp(canvas, layer, inner);
}

void paintDeformedBody(toolkit::Canvas& canvas, const EditorLayer& layer, const BodyRenderer& body,
                       const DeformationRenderers& renderers) {
  if (!displacementOf(layer)) return _paintDeformations(canvas, layer, body, renderers);
  renderers.displacement(canvas, layer,
                         [&](toolkit::Canvas& c) { _paintDeformations(c, layer, body, renderers); });
}

void installDeformedBodyPainter(PagePaintSteps& steps) {
  steps.paintDeformedBody = [](toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size,
                               const BodyRenderer& body) { paintDeformedBody(canvas, layer, body); };
}

void installDeformedBodyPainter() { installDeformedBodyPainter(pagePaintSteps()); }

}  // namespace kestrune

/*
 * Turns a group's planes into transformed copies of its children, then paints those copies and
 * their shadows in depth order. The painter and the bounds both start from
 * projectedSpatialChildren, so what is measured matches where the children are drawn. Shadow
 * placements are worked out separately from the same projection frame and joined to the copies by
 * layer id. No state is kept between calls; page painting reaches this code through the two steps
 * that installSpatialScenePainter sets.
 */
#include "app/editor/canvas/paint_spatial_scene.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "app/editor/canvas/canvas_save_guard.h"
#include "app/editor/canvas/paint_layer_tree.h"
#include "app/editor/canvas/sibling_compositor.h"
#include "app/layers/base/layer_rects.h"
#include "app/services/spatial/spatial_projection_resolver.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/filters.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {
namespace {

void paintSpatialRun(toolkit::Canvas& canvas, std::vector<EditorLayerPtr> run, toolkit::Size size,
                     const SpatialRenderContext& renderContext, bool bypassCache,
                     const std::optional<std::string>& editingLayerId) {
  SiblingPaintOptions options;
  options.bypassCache = bypassCache;
  options.editingLayerId = editingLayerId;
  options.enableBackdrop = false;
  options.renderContext = renderContext;
  paintLayerSiblings(canvas, LayerList(std::move(run)), size, options);
}

}  // namespace

double focusZ(const SpatialSceneData& scene) {
  const std::optional<SpatialMotionSettings>& motion = scene.motion();
  if (!motion || !motion->focusPlaneId) return 0;
  // If two planes carry the focused id, the first in the scene's own order decides the depth.
  for (const SpatialPlane& plane : scene.planes()) {
    if (plane.layerId() == *motion->focusPlaneId) return plane.z();
  }
  return 0;
}

LayerList projectedSpatialChildren(const GroupLayer& group) {
  const SpatialSceneData* scene = group.fields().spatialScene.get();
  if (!scene) return group.children();
  const SpatialCameraPose pose{};
  const double focus = focusZ(*scene);
  const Rect frame = spatialProjectionBounds(group);
  std::unordered_map<std::string, const EditorLayerPtr*> byId;
  // emplace keeps the first entry, so when children share an id the later ones are never placed.
  for (const EditorLayerPtr& child : group.children()) byId.emplace(child->id, &child);

  std::vector<EditorLayerPtr> projected;
  for (const SpatialPlane* plane : SpatialProjectionResolver::orderedPlanes(scene->planes())) {
    const auto found = byId.find(plane->layerId());
    if (found == byId.end()) continue;
    // The product applies right to left: base transform, then depth projection, then camera pose.
    // It replaces the child's own transform instead of multiplying with it, so any placement the
    // child needs must already be in the plane's base transform.
    const toolkit::Matrix4 matrix =
        SpatialProjectionResolver::cameraPose(scene->camera(), pose, frame, focus, plane->z()) *
        SpatialProjectionResolver::depthProjection(scene->camera(), frame, plane->z()) * plane->baseTransform();
    LayerCommonChanges changes;
    changes.transform = matrix;
    projected.push_back((*found->second)->copyWith(changes));
  }
  return LayerList(std::move(projected));
}

Rect projectedSpatialSceneBounds(const GroupLayer& group) {
  std::optional<Rect> bounds;
  for (const EditorLayerPtr& child : projectedSpatialChildren(group)) {
    // An empty child draws no area, yet its position could still stretch the union.
    if (!child->isVisible || isEmptyRect(child->bounds())) continue;
    const Rect box = computeWorldAABB(child->bounds(), child->transform);
    // Starting from no value, not a zero rectangle, keeps the origin out of the union: one box
    // from 40 to 50 stays 40 to 50.
    bounds = bounds ? unionOf(*bounds, box) : box;
  }
  return bounds.value_or(Rect{});
}

std::map<std::string, SpatialShadowPlacement> shadowPlacements(const GroupLayer& group) {
  std::map<std::string, SpatialShadowPlacement> placements;
  const SpatialSceneData* scene = group.fields().spatialScene.get();
  if (!scene || !scene->studio() || !scene->studio()->shadowsEnabled) return placements;
  const Rect frame = spatialProjectionBounds(group);
  for (const SpatialPlane& plane : scene->planes()) {
    if (std::optional<SpatialShadowPlacement> placement =
            SpatialShadowRenderer::placementFor(plane, scene->planes(), frame, *scene->studio())) {
      // When planes share a layer id, the last one that yields a placement wins.
      placements.insert_or_assign(plane.layerId(), std::move(*placement));
    }
  }
  return placements;
}

void _paintContactShadow(toolkit::Canvas& canvas, toolkit::Size size, bool bypassCache, const EditorLayer& layer,
                         const SpatialShadowPlacement& placement, const SpatialRenderContext& renderContext) {
  // Written as a negation so that a NaN opacity also returns here.
  if (!(placement.opacity() > 0)) return;
  toolkit::Paint paint;
  // srcIn keeps the body's coverage and drops its colours: opacity 0.4 over a body alpha of 0.5
  // gives black at 0.2.
  paint.colorFilter =
      toolkit::ColorFilter::mode(toolkit::Color(0xFF000000).withOpacity(placement.opacity()), toolkit::BlendMode::srcIn);
  const double blur = placement.blurSigma();
  if (blur > 0) paint.imageFilter = toolkit::ImageFilter::blur(blur, blur);

  const toolkit::Offset offset = placement.offset();
  const Rect box = computeWorldAABB(layer.bounds(), layer.transform);
  // Three sigmas hold nearly all of a Gaussian blur, and the extra unit leaves room for soft
  // edges. With blur 2, grow is 7, so a box from 30 to 60 shifted by 6 gets a layer from 29 to 73.
  const double grow = 3 * blur + 1;
  const Rect bounds{box.left + offset.dx - grow, box.top + offset.dy - grow, box.right + offset.dx + grow,
                    box.bottom + offset.dy + grow};

  CanvasSaveGuard guard(canvas);
  // The bounds already include the offset because they are given before the translate. Colour and
  // blur apply to the finished layer as a whole, so overlapping parts of the body don't darken
  // each other.
  canvas.saveLayer(canvasRect(bounds), paint);
  canvas.translate(offset.dx, offset.dy);
  paintLayerTree(canvas, layer, size, bypassCache, renderContext);
  canvas.restore();
}

void paintSpatialScene(toolkit::Canvas& canvas, const GroupLayer& group, toolkit::Size size,
                       const SpatialRenderContext& renderContext, bool bypassCache,
                       const std::optional<std::string>& editingLayerId) {
  const LayerList children = projectedSpatialChildren(group);
  const std::map<std::string, SpatialShadowPlacement> placements = shadowPlacements(group);
  if (placements.empty()) {
    if (!children.empty()) paintSpatialRun(canvas, children.items(), size, renderContext, bypassCache, editingLayerId);
    return;
  }
  std::vector<EditorLayerPtr> run;
  for (const EditorLayerPtr& child : children) {
    const auto placement = placements.find(child->id);
    if (placement != placements.end()) {
      // What lies behind must be painted first or it would cover the shadow. For back, card and
      // front with card casting, the order is back, card's shadow, then card and front together.
      if (!run.empty()) paintSpatialRun(canvas, std::move(run), size, renderContext, bypassCache, editingLayerId);
      // A moved-from vector has no promised contents, so it is emptied before reuse.
      run.clear();
      _paintContactShadow(canvas, size, bypassCache, *child, placement->second, renderContext);
    }
    run.push_back(child);
  }
  // The last run has no later shadow to flush it.
  if (!run.empty()) paintSpatialRun(canvas, std::move(run), size, renderContext, bypassCache, editingLayerId);
}

void installSpatialScenePainter(PagePaintSteps& steps) {
  steps.paintSpatialScene = [](toolkit::Canvas& canvas, const GroupLayer& group, toolkit::Size size,
                               const SpatialRenderContext& renderContext, bool bypassCache,
                               const std::optional<std::string>& editingLayerId) {
    paintSpatialScene(canvas, group, size, renderContext, bypassCache, editingLayerId);
  };
  steps.spatialSceneBounds = [](const GroupLayer& group) { return projectedSpatialSceneBounds(group); };
}

void installSpatialScenePainter() { installSpatialScenePainter(pagePaintSteps()); }

}  // namespace kestrune

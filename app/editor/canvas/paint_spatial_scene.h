#pragma once
// A group with a spatial scene painted as the flat projection of its little stage: each
// child that a plane places gets the plane's projected transform, the children are ordered
// back to front, and when the scene's studio casts shadows every caster's contact shadow is
// painted just below it. The children go to the sibling compositor in runs that a shadow
// splits, so no clip chain or blend reaches across a shadow. The projection and the shadow
// placement are the spatial services'. UI thread only.
#include <map>
#include <optional>
#include <string>

#include "app/core/geometry.h"
#include "app/editor/canvas/page_paint_steps.h"
#include "app/layers/editor_layer.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/group/group_scene_specs.h"
#include "app/layers/render_context.h"
#include "app/services/spatial/spatial_shadow_renderer.h"
#include "toolkit/canvas/geometry.h"

namespace toolkit {
class Canvas;
}

namespace kestrune {

// Paints the group's scene in the group's local units.
void paintSpatialScene(toolkit::Canvas& canvas, const GroupLayer& group, toolkit::Size size,
                       const SpatialRenderContext& renderContext, bool bypassCache = false,
                       const std::optional<std::string>& editingLayerId = std::nullopt);

// Copies of the children that planes place, back to front, each with its plane's projected
// transform; children no plane names are left out. A group without a scene answers its children.
LayerList projectedSpatialChildren(const GroupLayer& group);
// The union of the visible, non-empty projected children's boxes mapped by their transforms;
// the zero rectangle when there is none.
Rect projectedSpatialSceneBounds(const GroupLayer& group);

// The depth of the plane the motion settings focus; 0 without motion, focus id or such plane.
double focusZ(const SpatialSceneData& scene);
// The contact shadows by caster layer id; none unless the studio has shadows on.
std::map<std::string, SpatialShadowPlacement> shadowPlacements(const GroupLayer& group);
// One caster's shadow: its body in black at the placement's opacity, blurred and shifted.
void _paintContactShadow(toolkit::Canvas& canvas, toolkit::Size size, bool bypassCache, const EditorLayer& layer,
                         const SpatialShadowPlacement& placement, const SpatialRenderContext& renderContext);

// Makes paintSpatialScene and the projected bounds the spatial-scene steps of page painting.
void installSpatialScenePainter(PagePaintSteps& steps);
void installSpatialScenePainter();

}  // namespace kestrune

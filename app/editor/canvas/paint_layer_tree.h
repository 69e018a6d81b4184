#pragma once
// Paints one layer of a page: its transform, its isolation when opacity or blend mode need an
// offscreen layer, its mask around the body (and around the effects when the mask hides
// them), its deformations, its effects and material through the layer effect renderer, and
// for groups and frames their children through the sibling compositor. Extended blends,
// blend-if, channels, knockout and clip chains are the sibling compositor's; this painter
// applies only the layer's native blend mode. UI thread only; nothing is kept between calls.
#include <optional>
#include <string>

#include "app/core/geometry.h"
#include "app/layers/editor_layer.h"
#include "app/layers/group/frame_border.h"
#include "app/layers/render_context.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// The named arguments of paintLayerTree.
struct LayerTreePaintOptions {
  // The snapshot of what lies below the layer, for glass materials and magnifier lenses, the
  // page rectangle it covers and the layer's box on the page.
  std::optional<toolkit::Image> backdrop{};
  std::optional<Rect> backdropWorldRect{};
  std::optional<Rect> bodyWorldRect{};
  // The layer being edited in place: it is not painted (a text layer on a path or with a
  // fitted layout stays painted).
  std::optional<std::string> editingLayerId{};
  // The list's own pointer to the layer painted, when the caller paints it from a list: a
  // flatten keeps the layer's effect passes under that object's identity (none keeps nothing).
  EditorLayerPtr layerObject{};
};

// Paints `layer` onto a canvas in the coordinates of the layer's parent. `size` is the page
// size handed to every kind's render; `bypassCache` keeps the effect passes out of the cache.
// The canvas's save count is the same afterwards, whatever was skipped or thrown.
void paintLayerTree(toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size size, bool bypassCache,
                    const SpatialRenderContext& renderContext, const LayerTreePaintOptions& options = {});

// The opaque silhouette of a frame's mask layer: a shape's or a closed path's outline filled
// white, an image's own pixels; nothing for other kinds, an invisible or empty layer or the
// layer being edited.
void paintMaskAlpha(toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size size,
                     const std::optional<std::string>& editingLayerId);

// A frame's border stroked along its mask layer's outline (already in the frame's space).
void paintFrameBorder(toolkit::Canvas& canvas, const EditorLayer& maskLayer, const std::optional<FrameBorder>& border);

// True when the layer has a deformation the deformed-body painter draws: a distort quad, a
// perspective warp, a warp, a puppet, a displacement map or a surface mesh.
bool hasBodyDeformation(const EditorLayer& layer);

}  // namespace kestrune

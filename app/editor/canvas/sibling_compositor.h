#pragma once
// Paints a list of sibling layers (a page's top-level layers, a group's children, a smart
// object's content) bottom first, deciding how each layer meets the layers under it: knockout
// erasing inside the list, clip chains masked by their base layer's coverage, adjustment
// layers, custom blends and dissolve, and the glass backdrop of glass and magnifier layers.
// Each ordinary layer is painted by paintLayerTree. UI thread only; nothing is kept between
// calls.
#include <cstddef>
#include <optional>

#include "app/core/geometry.h"
#include "app/editor/canvas/page_paint_steps.h"
#include "app/layers/editor_layer.h"
#include "app/layers/render_context.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

// Paints `layers` (index 0 at the bottom) onto a canvas whose world rectangle runs from (0, 0)
// to `size`. While it paints, `size` is the page size of CanvasRenderContext. Every offscreen
// layer it opens is closed before it returns, also when a painter throws; the error then
// goes on to the caller.
void paintLayerSiblings(toolkit::Canvas& canvas, const LayerList& layers, toolkit::Size size,
                        const SiblingPaintOptions& options = {});

// The coverage of one layer's body under its transform and mask, without its effects,
// material, opacity or blend mode.
void paintLayerSilhouette(toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size size,
                          const SpatialRenderContext& renderContext);

// The layer's live paint bounds mapped through its transform, as the smallest axis-aligned
// rectangle; the zero rectangle when those bounds are empty.
Rect transformedAabb(const EditorLayer& layer);

// The union of the transformed boxes of a clip chain's base and of its clipped layers
// layers[first] .. layers[end - 1].
Rect chainBounds(const EditorLayer& base, const LayerList& layers, std::size_t first, std::size_t end);

// Whether the layer is drawn against the pixels below it by the extended blend program: an
// extended mode that program draws, an active blend-if or a colour channel switched off.
bool needsCustomBlend(const EditorLayer& layer);
// Whether the layer's extended blend mode is dissolve.
bool isDissolve(const EditorLayer& layer);

// Every kind but the adjustment layer can be the base of a clip chain.
bool qualifiesAsClipBase(const EditorLayer& layer);

}  // namespace kestrune

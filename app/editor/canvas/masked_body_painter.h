#pragma once
// Applies a layer's raster mask on the canvas: to the body, so that the effects computed from
// the body follow the masked shape, and, when the layer's blending says the mask hides the
// effects, to the finished composite of body and effects. The mask's effective alpha comes
// ready from LayerMaskCache; a mask still being computed paints the layer with the previous
// alpha, or unmasked, until the cache tells its listeners that the new one landed.
#include <optional>

#include "app/core/geometry.h"
#include "app/layers/editor_layer.h"
#include "app/services/effects/layer_effect_renderer.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// The body (the renderer, else the layer's own render with `size`) clipped by the layer's
// active mask inside an offscreen layer bounded by `bodyBounds` (layer-local; the layer's
// bounds when absent).
void paintMaskedBody(toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size size,
                     const BodyRenderer& body = {}, const std::optional<Rect>& bodyBounds = std::nullopt);

// Runs the composite painter; when the layer has effects or a material, its mask hides
// effects and the mask's alpha is ready, the composite is clipped by the mask within `rect`
// (layer-local: the body plus the effects' reach), the mask's edge pixels extending outward.
void paintWithMaskHidingEffects(toolkit::Canvas& canvas, const EditorLayer& layer, const Rect& rect,
                                const BodyRenderer& composite, bool hasEffectsOrMaterial);

// Multiplies what was painted since the last offscreen layer was opened by the alpha image
// laid on `destination`, within `bounds`. The image method leaves everything outside the
// destination transparent; the shader method extends the image's edge pixels outward.
void clipToMaskAlpha(toolkit::Canvas& canvas, const toolkit::Image& alpha, const Rect& destination,
                      const Rect& bounds, bool shaderMethod);

}  // namespace kestrune

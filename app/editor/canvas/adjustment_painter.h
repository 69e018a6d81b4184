#pragma once
// Adjustment layers: no pixels of their own, they regrade what lies beneath them. An unclipped
// adjustment layer regrades the snapshot of its siblings below (over the list's base); one in a
// clip chain regrades the chain's base within the base's coverage. Both end in
// paintAdjustmentOverBackdrop, which draws a graded copy of a backdrop over that backdrop with
// blend mode source: through the set's colour matrix alone when the layer composites plainly
// and the matrix can draw its set, otherwise through a graded image and offscreen layers.
// Grading reads the LUT and tone-curve textures held now and asks for the missing ones without
// waiting. installAdjustmentPainters makes these the adjustment steps of page painting.
#include <cstddef>
#include <functional>
#include <optional>

#include "app/core/geometry.h"
#include "app/editor/canvas/page_paint_steps.h"
#include "app/layers/adjustment/adjustment_layer.h"
#include "app/layers/editor_layer.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class GroupLayer;

// Visible, with a set that is not the identity and an opacity above 0 (or not a number).
bool isLiveAdjustment(const AdjustmentLayer& layer);

// siblings[index] regrading the snapshot of the siblings below it and the base.
void _paintAdjustmentLayer(toolkit::Canvas& canvas, const LayerList& siblings, std::size_t index, toolkit::Size size,
                           const SiblingPaintOptions& options);

// The same in place of the siblings below it, when the regrade replaces every pixel they could
// reach on the canvas (see PagePaintSteps::paintAdjustmentInsteadOfBelow); whether it painted.
bool _paintAdjustmentInsteadOfBelow(toolkit::Canvas& canvas, const LayerList& siblings, std::size_t index,
                                    toolkit::Size size, const SiblingPaintOptions& options);

// The chain of siblings[baseIndex] with its clipped layers up to endIndex (exclusive), at least
// one of them an adjustment layer, composited in whole-world images at the whole-world snapshot
// scale and drawn source-over.
void _paintClipChainWithAdjustment(toolkit::Canvas& canvas, const LayerList& siblings, std::size_t baseIndex,
                                   std::size_t endIndex, toolkit::Size size, const SiblingPaintOptions& options);

// The painter recorded on a fresh canvas of the world `size` at `scale`, rasterised at
// max(1, ceil(size x scale)) on each side.
toolkit::Image _renderWorldImage(toolkit::Size size, const std::function<void(toolkit::Canvas&)>& painter,
                                 double scale);

// The backdrop's whole pixel rectangle drawn graded onto `destination`, replacing what the
// canvas holds there. With a mask alpha (drawn onto maskRect) or a gate (drawn onto the
// destination) the graded copy is kept only inside them, and the backdrop shows elsewhere.
void paintAdjustmentOverBackdrop(toolkit::Canvas& canvas, const toolkit::Image& backdrop, const AdjustmentLayer& layer,
                                 const Rect& destination, const std::optional<toolkit::Image>& maskAlpha,
                                 const std::optional<Rect>& maskRect,
                                 const std::optional<toolkit::Image>& gate = std::nullopt);

// An image of the image's pixel size graded by the layer's set, with the LUT and tone-curve
// textures held now (the missing ones are asked for). The copy graded last from the same pixels
// (the same image), set, textures and program serves again.
toolkit::Image gradeToImage(const toolkit::Image& image, const AdjustmentLayer& layer);

// Whether a child of the group is a live adjustment layer that is not clipped: the group must
// then be isolated so that the adjustment's source drawing stays inside it.
bool groupNeedsAdjustmentIsolation(const GroupLayer& group);
// The same over a page's layers: the flattened page is then isolated as a whole.
bool hasDocumentScopeAdjustment(const LayerList& layers);

void installAdjustmentPainters(PagePaintSteps& steps);
void installAdjustmentPainters();

}  // namespace kestrune

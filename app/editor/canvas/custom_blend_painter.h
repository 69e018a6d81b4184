#pragma once
// The blends the canvas cannot draw itself: a layer with an extended blend mode, a blend-if
// range or a colour channel switched off is composited onto the snapshot of its footprint below
// by the extended blend program; a dissolve layer is drawn through the dissolve program and the
// frost noise. Without a snapshot or a loaded program a custom blend paints the layer plainly,
// and a dissolve answers that it did not paint, so the compositor paints the layer plainly.
// installCustomBlendPainters makes them the custom blend and dissolve steps of page painting.
#include <cstddef>

#include "app/core/geometry.h"
#include "app/editor/canvas/page_paint_steps.h"
#include "app/layers/editor_layer.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {

// Regions of custom blends hold at most about this many pixels; dissolves about this many.
inline constexpr double kCustomBlendMaxPixels = 8'000'000;
inline constexpr double kDissolveMaxPixels = 16'000'000;

// siblings[index] composited onto the snapshot of its footprint below.
void _paintCustomBlendLayer(toolkit::Canvas& canvas, const LayerList& siblings, std::size_t index, toolkit::Size size,
                            const SiblingPaintOptions& options);
// The layer dissolved; false when it was not painted (no program, no noise yet, an empty box).
bool _paintDissolveLayer(toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size size,
                         const SiblingPaintOptions& options);

// The layer's transformed box, grown by its enabled effects' reach at the transform's largest
// scale in the plane.
Rect _blendFootprint(const EditorLayer& layer);
// Floor of left and top, ceiling of right and bottom; an empty rectangle gives the zero one.
Rect snapOut(const Rect& rect);
// The scale of a custom blend's region: the canvas's device scale in offscreen steps, lowered in
// quarter steps (never below 1) until the region holds kCustomBlendMaxPixels.
double customBlendScale(const toolkit::Matrix4& canvasTransform, const Rect& region);
// The scale and pixel size of a dissolve over its snapped box: 1 and the box, or a square-root
// factor on both sides when the box is larger than kDissolveMaxPixels.
struct DissolveRaster {
  double scale = 1;
  int width = 1;
  int height = 1;
};
DissolveRaster dissolveRasterFor(const Rect& box);
// None when each dissolved pixel covers at least one device pixel, medium when less.
toolkit::FilterQuality dissolveFilterQuality(const toolkit::Matrix4& canvasTransform, double boxWidth,
                                              int pixelWidth);

void installCustomBlendPainters(PagePaintSteps& steps);
void installCustomBlendPainters();

}  // namespace kestrune

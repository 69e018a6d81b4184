#pragma once
// The body of a playing animated layer at a render context's playback time: an animated
// export's pre-decoded frame for the layer (the poster when it has none), or else the frame
// due at that time, with a repaint asked of the animation clock for when the next frame is due.
// UI thread only.
#include "app/editor/canvas/page_paint_steps.h"
#include "app/layers/animated_image/animated_image_layer.h"
#include "app/layers/render_context.h"
#include "app/services/effects/layer_effect_renderer.h"

namespace kestrune {

// Only for a render context with a playback time. The renderer refers to the layer, which must
// outlive it.
BodyRenderer animatedPlaybackBody(const AnimatedImageLayer& layer, const SpatialRenderContext& renderContext);

// Makes animatedPlaybackBody the playback step of page painting.
void installAnimatedPlayback(PagePaintSteps& steps);
void installAnimatedPlayback();

}  // namespace kestrune

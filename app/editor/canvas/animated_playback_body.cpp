/*
 * Picks what a playing layer draws when its body is requested, either an export's ready frame or
 * the live frame for the playback time, and registers that choice as a page painting step.
 */
#include "app/editor/canvas/animated_playback_body.h"

#include <optional>

#include "app/services/canvas/animation_clock.h"
#include "app/services/image/animated_export_frames.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {

BodyRenderer animatedPlaybackBody(const AnimatedImageLayer& layer, const SpatialRenderContext& renderContext) {
  const std::int64_t time = renderContext.playbackTimeMs.value_or(0);
  if (renderContext.exportFrames) {
    const std::shared_ptr<const AnimatedExportFrames>& frames = renderContext.exportFrames->current;
    // The frame is looked up now and kept by the renderer, so later changes to the holder do not
    // affect it.
    std::optional<toolkit::Image> frame = frames ? frames->frameOf(layer.id) : std::nullopt;
    return [&layer, frame = std::move(frame)](toolkit::Canvas& canvas) { layer.renderFrame(canvas, frame); };
  }
  AnimationClock::instance().scheduleRepaintIn(layer.msUntilNextFrame(time));
  return [&layer, time](toolkit::Canvas& canvas) { layer.renderAt(canvas, time); };
}

void installAnimatedPlayback(PagePaintSteps& steps) { steps.playbackBody = animatedPlaybackBody; }

void installAnimatedPlayback() { installAnimatedPlayback(pagePaintSteps()); }

}  // namespace kestrune

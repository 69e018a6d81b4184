/*
 * Picks the frame of a looping animation for a play time and draws it into the layer's bounds. The
 * time is scaled by the speed and wrapped into the loop, and the durations are then walked until
 * one holds the position. Frames come from one hook shared by all layers; when it supplies none,
 * drawing falls back to the layer's decoded image.
 */
#include "app/layers/animated_image/animated_image_layer.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/core/value_errors.h"
#include "app/layers/base/layer_rects.h"
#include "app/layers/image/image_layer_hooks.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {

namespace {

AnimatedFrameHook& frameHook() {
  static AnimatedFrameHook hook;
  return hook;
}

// The 64-bit start value makes the whole sum run in 64 bits.
std::int64_t sumOf(const std::vector<int>& durations) {
  return std::accumulate(durations.begin(), durations.end(), std::int64_t{0});
}

// floor(t x speed) modulo the loop, in 0 .. loop (loop > 0). Computed in doubles so that no
// play time, however far, overflows.
double loopPosition(std::int64_t timeMs, double speed, std::int64_t loop) {
  // At 250 ms, speed 2 and a loop of 300 this gives 500, then position 200. A time of -50 at speed
  // 1 wraps to 250.
  const double scaled = std::floor(double(timeMs) * speed);
  double p = std::fmod(scaled, double(loop));
  if (p < 0) p += double(loop);
  return p;
}

// The frame whose display time holds position p of the loop; -1 when none does.
int frameHolding(const std::vector<int>& durations, double p) {
  // With durations 100 and 200, position 150 leaves 50 after the first frame and lands in the
  // second. A frame of zero length is passed over.
  for (std::size_t i = 0; i < durations.size(); ++i) {
    if (p < durations[i]) return int(i);
    p -= durations[i];
  }
  return -1;
}

}  // namespace

int frameIndexAt(const std::vector<int>& durationsMs, std::int64_t timeMs) {
  if (durationsMs.size() < 2) return 0;
  const std::int64_t loop = sumOf(durationsMs);
  if (loop <= 0) return 0;
  std::int64_t p = timeMs % loop;
  // The remainder takes the sign of the time, so negative times are moved up by one loop.
  if (p < 0) p += loop;
  const int frame = frameHolding(durationsMs, double(p));
  return frame < 0 ? int(durationsMs.size()) - 1 : frame;
}

AnimatedImageLayer::AnimatedImageLayer(LayerCommon common, AnimatedImageFields fields)
    : EditorLayer(std::move(common)), fields_(std::move(fields)) {
  if (fields_.durationsMs.empty()) {
    throw ValueArgumentError("an animated image layer needs the duration of at least one frame");
  }
  // Needs the check above: with no frames the upper bound would be -1, below the lower one.
  fields_.posterFrame = std::clamp(fields_.posterFrame, 0, int(fields_.durationsMs.size()) - 1);
  // NaN is handled first because clamp would let it through.
  fields_.speed = std::isnan(fields_.speed) ? 1.0 : std::clamp(fields_.speed, 0.25, 4.0);
}

std::int64_t AnimatedImageLayer::loopMs() const { return sumOf(fields_.durationsMs); }

int AnimatedImageLayer::frameAt(std::int64_t timeMs) const {
  if (!fields_.playing) return fields_.posterFrame;
  const std::vector<int>& durations = fields_.durationsMs;
  if (durations.size() < 2) return 0;
  const std::int64_t loop = loopMs();
  if (loop <= 0) return 0;
  const int frame = frameHolding(durations, loopPosition(timeMs, fields_.speed, loop));
  return frame < 0 ? int(durations.size()) - 1 : frame;
}

std::int64_t AnimatedImageLayer::msUntilNextFrame(std::int64_t timeMs) const {
  const std::int64_t loop = loopMs();
  const std::vector<int>& durations = fields_.durationsMs;
  if (loop <= 0 || durations.size() < 2) return kNoFrameChangeMs;
  double p = loopPosition(timeMs, fields_.speed, loop);
  for (const int duration : durations) {
    if (p < duration) {
      // Loop time becomes play time again: 60 ms left at speed 2 is a wait of 30 ms. The minimum
      // of 1 keeps a caller from waiting zero time.
      const double wait = std::ceil((duration - p) / fields_.speed);
      return std::int64_t(std::clamp(wait, 1.0, double(kNoFrameChangeMs)));
    }
    p -= duration;
  }
  return 1;
}

void AnimatedImageLayer::render(toolkit::Canvas& canvas, toolkit::Size) const { render(canvas); }

void AnimatedImageLayer::render(toolkit::Canvas& canvas) const { draw(canvas, decodedLayerImage(id)); }

void AnimatedImageLayer::renderAt(toolkit::Canvas& canvas, std::int64_t timeMs) const {
  if (fields_.playing) {
    // A missing or null frame falls through to the decoded image.
    if (std::optional<toolkit::Image> frame = animatedFrameFor(*this, frameAt(timeMs)); frame && !frame->isNull()) {
      draw(canvas, frame);
      return;
    }
  }
  render(canvas);
}

void AnimatedImageLayer::renderFrame(toolkit::Canvas& canvas, const std::optional<toolkit::Image>& frame) const {
  // Unlike renderAt, a frame that is given but null draws nothing.
  if (frame) {
    draw(canvas, frame);
  } else {
    render(canvas);
  }
}

void AnimatedImageLayer::draw(toolkit::Canvas& canvas, const std::optional<toolkit::Image>& image) const {
  if (!image || image->isNull()) return;
  toolkit::Paint paint;
  paint.filterQuality = toolkit::FilterQuality::medium;
  canvas.drawImageRect(*image, toolkit::Rect::fromLTWH(0, 0, image->width(), image->height()), canvasRect(bounds()),
                       paint);
}

EditorLayerPtr AnimatedImageLayer::copyWith(const LayerCommonChanges& changes) const {
  return copiedWith(*this, changes, MaterialInCopies::ignored);
}

void setAnimatedFrameHook(AnimatedFrameHook hook) { frameHook() = std::move(hook); }

std::optional<toolkit::Image> animatedFrameFor(const AnimatedImageLayer& layer, int index) {
  const AnimatedFrameHook& hook = frameHook();
  // An unset hook means no frame, so it is tested before the call.
  return hook ? hook(layer, index) : std::nullopt;
}

}  // namespace kestrune

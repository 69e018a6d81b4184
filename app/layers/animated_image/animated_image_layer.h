#pragma once
// A layer that shows an animated picture (a multi-frame image file) in its box: the encoded
// animation, a still poster, the display time of every frame and the playback settings. While
// the document plays, the painter asks for the frame of the play time and for the time of the
// next frame change; otherwise, and until frames are decoded, the layer shows its poster.
//
// Frames come from the animated-frame cache and the poster from the image-layer cache, both
// through hooks; drawing never decodes or waits.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/layers/base/element_ref.h"
#include "app/layers/editor_layer.h"
#include "app/layers/image/image_layer.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

struct AnimatedImageFields {
  ImageBytes animationBytes{};   // the encoded animation (GIF or WebP), shared, never modified
  ImageBytes posterBytes{};      // PNG of the poster
  std::vector<int> durationsMs{};  // display time of each frame, in frame order; at least one
  int posterFrame = 0;           // the frame the poster shows
  double speed = 1;              // playback rate
  bool playing = true;           // whether the layer animates during playback
  std::optional<ElementRef> elementRef{};
};

// "No change ahead": what msUntilNextFrame answers for a still sequence (2^30 ms).
inline constexpr std::int64_t kNoFrameChangeMs = 1073741824;

class AnimatedImageLayer final : public EditorLayer {
 public:
  // Holds posterFrame to 0 .. frames - 1 and speed to 0.25 .. 4 (a speed that is not a number
  // plays at 1); stores everything else unchanged. Throws ValueArgumentError for an empty
  // duration list.
  AnimatedImageLayer(LayerCommon common, AnimatedImageFields fields);

  std::string_view kindName() const override { return "animatedImage"; }

  const ImageBytes& animationBytes() const { return fields_.animationBytes; }
  const ImageBytes& posterBytes() const { return fields_.posterBytes; }
  const std::vector<int>& durationsMs() const { return fields_.durationsMs; }
  int posterFrame() const { return fields_.posterFrame; }
  double speed() const { return fields_.speed; }
  bool playing() const { return fields_.playing; }
  const std::optional<ElementRef>& elementRef() const { return fields_.elementRef; }
  const AnimatedImageFields& fields() const { return fields_; }

  // The sum of the durations.
  std::int64_t loopMs() const;
  // The frame for a play time: the poster frame when not playing, else the frame of the
  // looping sequence at floor(t x speed).
  int frameAt(std::int64_t timeMs) const;
  // Milliseconds from a play time to the next frame change, 1 .. 2^30; 2^30 when the sequence
  // never changes.
  std::int64_t msUntilNextFrame(std::int64_t timeMs) const;

  // Draws the poster (the image-layer cache's picture for the layer id). The page size is not
  // read.
  void render(toolkit::Canvas& canvas, toolkit::Size pageSize) const override;
  void render(toolkit::Canvas& canvas) const;
  // Draws the frame for a play time when playing (the frame cache's frame, which may be the
  // last one decoded), else, or while none is decoded, the poster.
  void renderAt(toolkit::Canvas& canvas, std::int64_t timeMs) const;
  // Draws the given frame, or the poster when none is given.
  void renderFrame(toolkit::Canvas& canvas, const std::optional<toolkit::Image>& frame) const;

  // Applies the common changes except the material arguments, which are accepted and ignored;
  // the own fields, the pivot and the preview flag are carried over.
  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override;

 private:
  void draw(toolkit::Canvas& canvas, const std::optional<toolkit::Image>& image) const;

  AnimatedImageFields fields_;
};

// The frame shown at time t of the looping sequence of these durations: frame 0 for fewer than
// two frames or a loop that is not positive, else the frame in which t modulo the loop (taken in
// 0 .. loop, also for a negative t) falls, and the last frame when none holds it.
int frameIndexAt(const std::vector<int>& durationsMs, std::int64_t timeMs);

// Frame `index` of the layer's animation from the animated-frame cache, which installs the hook
// at start-up: the frame when its decoder stands on it, else the frame decoded last (the cache
// is asked for the frame), none before the first. None while no hook is installed.
using AnimatedFrameHook = std::function<std::optional<toolkit::Image>(const AnimatedImageLayer& layer, int index)>;
void setAnimatedFrameHook(AnimatedFrameHook hook);
std::optional<toolkit::Image> animatedFrameFor(const AnimatedImageLayer& layer, int index);

}  // namespace kestrune

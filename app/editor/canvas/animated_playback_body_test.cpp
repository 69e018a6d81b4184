/*
 * Paints one animated layer on an 8 by 8 page with only the playback step installed, and checks
 * both sources of its frame. The export test supplies ready frames through the context, while the
 * live test supplies them through a hook and drives the animation clock by hand. The hook and the
 * clock's time source are global and refer to locals of the test, so both must be reset before it
 * ends.
 */
#include "app/editor/canvas/animated_playback_body.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/editor/canvas/page_paint_fixtures_test.h"
#include "app/editor/canvas/paint_layer_tree.h"
#include "app/layers/animated_image/animated_image_layer.h"
#include "app/services/canvas/animation_clock.h"
#include "app/services/image/animated_export_frames.h"
#include "toolkit/async/clock.h"

namespace kestrune {
namespace {

using namespace page_test;

toolkit::Image solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return toolkit::Image::fromPremultiplied(1, 1, {r, g, b, 255});
}

std::shared_ptr<const AnimatedImageLayer> animated(const std::string& id) {
  AnimatedImageFields fields;
  // Three frames of 100 ms each, so a time of 230 falls in the frame with index 2.
  fields.durationsMs = {100, 100, 100};
  return std::make_shared<AnimatedImageLayer>(commonOf(id, {0, 0, 8, 8}), fields);
}

QImage paintPlaying(const EditorLayer& layer, const SpatialRenderContext& context) {
  PagePaintSteps steps;
  installAnimatedPlayback(steps);
  ScopedPagePaintSteps installed(std::move(steps));
  return paintPage(8, 8, [&](toolkit::Canvas& c) { paintLayerTree(c, layer, toolkit::Size(8, 8), false, context); });
}

TEST(AnimatedPlaybackBody, AnExportPaintsThePreDecodedFrameOfTheLayer) {
  const auto layer = animated("anim");
  auto holder = std::make_shared<AnimatedExportFramesHolder>();
  auto frames = std::make_shared<AnimatedExportFrames>(
      std::unordered_map<std::string, toolkit::Image>{{"anim", solid(0, 0, 255)}, {"other", solid(255, 0, 0)}});
  holder->current = frames;
  SpatialRenderContext context;
  context.playbackTimeMs = 250;
  context.exportFrames = holder;
  // The frame is found by the layer's id, not by the time: blue belongs to "anim", and red would
  // mean the other layer's frame was taken.
  EXPECT_PIXEL(paintPlaying(*layer, context), 4, 4, kBlue, 0);

  // A disposed set has no frame: the poster (none here) is drawn instead.
  frames->dispose();
  EXPECT_PIXEL(paintPlaying(*layer, context), 4, 4, kClear, 0);
}

TEST(AnimatedPlaybackBody, ALiveFrameAsksForARepaintWhenTheNextFrameIsDue) {
  toolkit::VirtualClock clock;
  AnimationClock::setNow([&clock] { return std::int64_t(clock.now().count()); });
  const auto layer = animated("anim");
  int drawn = 0;
  setAnimatedFrameHook([&](const AnimatedImageLayer&, int index) -> std::optional<toolkit::Image> {
    ++drawn;
    EXPECT_EQ(index, 2);
    return solid(0, 255, 0);
  });
  SpatialRenderContext context;
  context.playbackTimeMs = 230;
  EXPECT_PIXEL(paintPlaying(*layer, context), 4, 4, kGreen, 0);
  // The single call shows that the frame was asked for once, when it was drawn.
  EXPECT_EQ(drawn, 1);
  // Frame 2 runs from 200 to 300 ms: the next change is 70 ms away.
  EXPECT_EQ(AnimationClock::instance().dueTime(), 70);
  setAnimatedFrameHook({});
  clock.advance(std::chrono::milliseconds(70));
  // Time has reached the due moment, and nothing was painted since to ask for another repaint.
  EXPECT_FALSE(AnimationClock::instance().dueTime());
  AnimationClock::setNow({});
}

}  // namespace
}  // namespace kestrune

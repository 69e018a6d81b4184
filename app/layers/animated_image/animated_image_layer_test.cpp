/*
 * Checks the animated layer's timing and drawing with three frames of 100, 50 and 200 ms, a loop
 * of 350 ms. The timing tests compare exact frames and waits on plain layers. The drawing tests
 * first install fake cache hooks and then read one pixel: the frames are solid red, green and
 * blue, so the colour tells which picture was drawn.
 */
#include "app/layers/animated_image/animated_image_layer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/value_errors.h"
#include "app/layers/image/image_layer_hooks.h"
#include "app/layers/material/layer_material.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/raster/fixtures_test.h"
#include "toolkit/raster/image_codec.h"

namespace kestrune {
namespace {

using Rgba = std::array<int, 4>;

// The id "anim" matters: it is the one id the fake poster hook answers. The byte vectors are empty
// but not null, since the durations come from the caller.
AnimatedImageLayer layerWith(std::vector<int> durations, double speed = 1, bool playing = true, int posterFrame = 0) {
  return AnimatedImageLayer(LayerCommon{.id = "anim", .name = "Anim", .bounds = Rect{0, 0, 32, 32}},
                            AnimatedImageFields{.animationBytes = std::make_shared<const std::vector<std::uint8_t>>(),
                                                .posterBytes = std::make_shared<const std::vector<std::uint8_t>>(),
                                                .durationsMs = std::move(durations),
                                                .posterFrame = posterFrame,
                                                .speed = speed,
                                                .playing = playing});
}

// Three different durations make a mixed-up frame order show, and one opaque colour per frame lets
// a single pixel identify it.
toolkit::raster_fixtures::Bytes threeFrameWebp() {
  using toolkit::RgbaImage;
  auto solid = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    RgbaImage image(8, 8);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) image.setPixel(x, y, {r, g, b, 255});
    }
    return image;
  };
  return toolkit::raster_fixtures::animatedWebp({{solid(255, 0, 0), 100}, {solid(0, 255, 0), 50}, {solid(0, 0, 255), 200}});
}

TEST(AnimatedImageLayer, ConstructorHoldsPosterFrameAndSpeed) {
  EXPECT_EQ(layerWith({10, 10, 10}, 1, true, 7).posterFrame(), 2);
  EXPECT_EQ(layerWith({10, 10, 10}, 1, true, -2).posterFrame(), 0);
  EXPECT_EQ(layerWith({10}, 10).speed(), 4.0);
  EXPECT_EQ(layerWith({10}, 0.1).speed(), 0.25);
  // A NaN compares false with both limits, so it gets the normal rate and not 0.25 or 4.
  EXPECT_EQ(layerWith({10}, std::numeric_limits<double>::quiet_NaN()).speed(), 1.0);
  EXPECT_THROW(layerWith({}), ValueArgumentError);
  EXPECT_EQ(layerWith({100, 50, 200}).loopMs(), 350);
}

TEST(AnimatedImageLayer, FramesAndNextChangesOfAThreeFrameWebp) {
  // The durations the decoder reads from the file drive the layer.
  const toolkit::DecodedImage decoded = toolkit::decodeImage(threeFrameWebp(), {.allFrames = true});
  ASSERT_EQ(decoded.frames.size(), 3u);
  std::vector<int> durations;
  for (const auto& frame : decoded.frames) durations.push_back(frame.durationMs);
  ASSERT_EQ(durations, (std::vector<int>{100, 50, 200}));

  struct Case {
    double speed;
    std::int64_t t;
    int frame;
    std::int64_t next;
  };
  // The position is p = floor(t x speed) modulo 350; the wait is the rest of the frame divided by
  // speed, rounded up. At speed 2, t 60 gives p = 120 in frame 1, and 30 / 2 = 15. At speed 4, t
  // 50 gives p = 200 in frame 2, and 150 / 4 = 37.5 becomes 38. The last row's time is 2^62 - 1,
  // which a double holds as 2^62; modulo 350 that is 4, leaving 96 ms of frame 0.
  const Case cases[] = {
      {1, 0, 0, 100},   {1, 99, 0, 1},    {1, 100, 1, 50},  {1, 120, 1, 30}, {2, 60, 1, 15},
      {1, 400, 0, 50},  {1, 349, 2, 1},   {1, -10, 2, 10},  {0.25, 100, 0, 300}, {4, 50, 2, 38},
      {1, std::numeric_limits<std::int64_t>::max() / 2, 0, 96},  // far play times stay finite
  };
  for (const Case& c : cases) {
    const AnimatedImageLayer layer = layerWith(durations, c.speed);
    EXPECT_EQ(layer.frameAt(c.t), c.frame) << "speed " << c.speed << " t " << c.t;
    EXPECT_EQ(layer.msUntilNextFrame(c.t), c.next) << "speed " << c.speed << " t " << c.t;
  }
  EXPECT_EQ(frameIndexAt(durations, -10), 2);  // p = 340
  // A boundary belongs to the frame that starts there: 100 + 50 = 150 opens frame 2, and 700 is
  // two whole loops, so p = 0.
  EXPECT_EQ(frameIndexAt(durations, 150), 2);
  EXPECT_EQ(frameIndexAt(durations, 700), 0);
}

TEST(AnimatedImageLayer, StillSequencesNeverChange) {
  // A single frame, then two loops of 0 ms (0 + 0 and -5 + 5), which would leave nothing to take a
  // modulo by.
  for (const std::vector<int>& durations : std::vector<std::vector<int>>{{100}, {0, 0}, {-5, 5}}) {
    const AnimatedImageLayer layer = layerWith(durations);
    EXPECT_EQ(layer.frameAt(12345), 0);
    EXPECT_EQ(frameIndexAt(durations, 12345), 0);
    EXPECT_EQ(layer.msUntilNextFrame(12345), kNoFrameChangeMs);
  }
  EXPECT_EQ(layerWith({100, 100}, 0.25).msUntilNextFrame(0), 400);
  // Not playing: the poster frame, whatever the time.
  EXPECT_EQ(layerWith({100, 50, 200}, 1, false, 1).frameAt(300), 1);
}

// Draws the layer's poster from the image-layer cache and frames from the frame cache, both
// served here by fakes the way the caches answer.
class AnimatedImageLayerDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const toolkit::DecodedImage decoded = toolkit::decodeImage(threeFrameWebp(), {.allFrames = true});
    for (const auto& frame : decoded.frames) frames_.push_back(frame.image.toCanvasImage());
    setDecodedLayerImageHook([this](const std::string& id) -> std::optional<toolkit::Image> {
      if (id != "anim" || !poster_) return std::nullopt;
      return poster_;
    });
    setAnimatedFrameHook([this](const AnimatedImageLayer&, int index) -> std::optional<toolkit::Image> {
      // Recorded before the check below, so a request that gets no frame still counts.
      asked_.push_back(index);
      if (decodedUpTo_ < 0) return std::nullopt;
      return frames_[std::size_t(std::min(index, decodedUpTo_))];
    });
  }
  // Both hooks capture this fixture, so they are removed before it is destroyed; a later call
  // would otherwise reach a dead object.
  void TearDown() override {
    setDecodedLayerImageHook({});
    setAnimatedFrameHook({});
  }

  // Returns the pixel at (16, 16) of a clear picture the size of the layer's box. An 8 x 8 frame
  // reaches that pixel only when it is scaled to the box.
  template <typename Draw>
  Rgba centre(Draw draw) {
    QImage image(32, 32, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    {
      // The inner block ends the canvas before the pixels are read, so its drawing is finished.
      toolkit::Canvas canvas(image);
      draw(canvas);
    }
    const std::uint8_t* p = image.constScanLine(16) + 16 * 4;
    return {p[0], p[1], p[2], p[3]};
  }

  std::vector<toolkit::Image> frames_;
  std::optional<toolkit::Image> poster_;
  int decodedUpTo_ = -1;
  std::vector<int> asked_;
};

TEST_F(AnimatedImageLayerDrawTest, PosterUntilFramesLandThenTheFrameOfThePlayTime) {
  const AnimatedImageLayer layer = layerWith({100, 50, 200});
  EXPECT_EQ(centre([&](toolkit::Canvas& c) { layer.renderAt(c, 120); }), (Rgba{0, 0, 0, 0}));  // nothing yet
  // The poster is blue while t 120 falls in the green frame 1, so the colour shows whether the
  // poster or a frame was drawn.
  poster_ = frames_[2];
  EXPECT_EQ(centre([&](toolkit::Canvas& c) { layer.render(c); }), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(centre([&](toolkit::Canvas& c) { layer.renderAt(c, 120); }), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(asked_.back(), 1);
  // Only frame 0 decoded so far: the last decoded frame stands in.
  decodedUpTo_ = 0;
  EXPECT_EQ(centre([&](toolkit::Canvas& c) { layer.renderAt(c, 120); }), (Rgba{255, 0, 0, 255}));
  decodedUpTo_ = 2;
  EXPECT_EQ(centre([&](toolkit::Canvas& c) { layer.renderAt(c, 120); }), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(centre([&](toolkit::Canvas& c) { layer.renderAt(c, 200); }), (Rgba{0, 0, 255, 255}));
  // A given frame, or the poster without one.
  EXPECT_EQ(centre([&](toolkit::Canvas& c) { layer.renderFrame(c, frames_[0]); }), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(centre([&](toolkit::Canvas& c) { layer.renderFrame(c, std::nullopt); }), (Rgba{0, 0, 255, 255}));
}

TEST_F(AnimatedImageLayerDrawTest, ANotPlayingLayerDrawsItsPosterDuringPlayback) {
  // The poster hook serves red although posterFrame is 2, the blue frame: red proves that the
  // poster cache was used and not the frame cache.
  poster_ = frames_[0];
  decodedUpTo_ = 2;
  const AnimatedImageLayer paused = layerWith({100, 50, 200}, 1, false, 2);
  EXPECT_EQ(centre([&](toolkit::Canvas& c) { paused.renderAt(c, 120); }), (Rgba{255, 0, 0, 255}));
  EXPECT_TRUE(asked_.empty());
}

TEST(AnimatedImageLayer, CopyIgnoresTheMaterialAndCarriesTheOwnFields) {
  // Speed 2, not playing and poster frame 1 all differ from the defaults, so a field lost in the
  // copy would show.
  const AnimatedImageLayer layer = layerWith({100, 50, 200}, 2, false, 1);
  LayerCommonChanges changes;
  changes.name = "Renamed";
  changes.opacity = 0.5;
  changes.material = std::make_shared<const SolidMaterial>(MaterialCommon{}, SolidMaterialFields{});
  const EditorLayerPtr copy = layer.copyWith(changes);
  const auto* animated = dynamic_cast<const AnimatedImageLayer*>(copy.get());
  ASSERT_NE(animated, nullptr);
  EXPECT_EQ(animated->name, "Renamed");
  EXPECT_EQ(animated->opacity, 0.5);
  EXPECT_EQ(animated->material, nullptr);
  EXPECT_EQ(animated->durationsMs(), layer.durationsMs());
  EXPECT_EQ(animated->animationBytes(), layer.animationBytes());
  EXPECT_EQ(animated->speed(), 2);
  EXPECT_FALSE(animated->playing());
  EXPECT_EQ(animated->posterFrame(), 1);
}

}  // namespace
}  // namespace kestrune

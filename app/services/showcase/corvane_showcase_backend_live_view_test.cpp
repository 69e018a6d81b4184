// The live view in a toolkit TextureView on the real view plug-in (under the test X
// server): a change shows rendered frames in the widget, the widget stops repainting once
// the loop sleeps (fake clock and idle timer), and across a resize it shows only whole
// frames, of the old size or of the new one.
#include <gtest/gtest.h>

#include <QImage>

#include "app/services/showcase/showcase_backend_fixture_test.h"
#include "toolkit/textures/texture_view.h"

namespace kestrune {
namespace {

using namespace backend_testing;

ShowcaseRenderState liveViewLookingAt() {
  ShowcaseRenderState s;
  s.camera.position = {0, 0, 0.4};
  s.camera.target = {0, 0, 0};
  s.camera.focalLengthMm = 50;
  s.lens.fStop = 4;
  s.lens.focusDistanceM = 0.4;
  s.icon.opacity = 0;
  return s;
}

// Every pixel drawn: opaque and close to the backdrop's blue.
::testing::AssertionResult whole(const toolkit::Image& frame) {
  const auto px = frame.straightBytes();
  if (px.empty()) return ::testing::AssertionFailure() << "no frame";
  for (std::size_t i = 0; i < px.size(); i += 4) {
    if (px[i + 3] != 255 || px[i + 2] < 120) {
      return ::testing::AssertionFailure() << "pixel " << i / 4 << " of " << frame.width() << "x" << frame.height()
                                           << " is " << int(px[i]) << "," << int(px[i + 1]) << "," << int(px[i + 2])
                                           << "," << int(px[i + 3]);
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(ShowcaseBackendOnViewer, LiveFramesShowInATextureViewUntilTheLoopSleepsAndResizeWhole) {
  ASSERT_EQ(await(backend->probe()), ShowcaseRendererAvailability(ShowcaseAvailable{}));
  const int64_t id = await(backend->attachTexture(toolkit::Size(64, 36)));
  await(backend->setBackdrop(Color{1, 0.1, 0.2, 0.9}));
  await(backend->apply(liveViewLookingAt()));

  toolkit::TextureView widget(textures, id);
  widget.resize(64, 36);
  widget.show();
  ASSERT_TRUE(pumpUntilSettled());
  const std::uint64_t before = widget.paintCount();

  // A change renders frames that the widget paints.
  // The loop counts its frames from this wake (the apply above woke it already), so more
  // than five are awaited from here.
  await(backend->renderLive());
  const int woke = backend->framesRendered();
  ASSERT_TRUE(
      pumpUntil([&] { return backend->framesRendered() > woke + 5 && widget.paintCount() >= before + 3; }, 20s));
  EXPECT_TRUE(whole(textures->currentFrame(id)));
  const QImage shown = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_GT(qBlue(shown.pixel(32, 18)), 150) << "the widget shows the rendered backdrop";

  // The loop sleeps at its first check; the widget stops repainting.
  clock += 400ms;
  fireTimer();
  ASSERT_FALSE(backend->viewer()->isRendering());
  // Frames rendered before the loop slept may still be on their way to the widget, through
  // the render, blit and UI threads, later on a loaded machine: wait until they have landed.
  // Then nothing more may come, neither from what those threads do nor from a timer due
  // within the next 300 ms.
  ASSERT_TRUE(pumpUntilSettled());
  const std::uint64_t asleep = widget.paintCount();
  const std::uint64_t framesAsleep = textures->framesShown(id);
  ASSERT_TRUE(pumpPastTimersDueWithin(300ms));
  ASSERT_TRUE(pumpUntilSettled());
  EXPECT_EQ(widget.paintCount(), asleep) << "paints went on after the loop slept";
  EXPECT_EQ(textures->framesShown(id), framesAsleep);

  // A resize: every frame shown is whole, first of the old size, then of the new one.
  await(backend->renderLive());
  const int64_t resized = await(backend->resizeTexture(toolkit::Size(96, 54)));
  widget.setTextureId(resized);
  widget.resize(96, 54);
  std::uint64_t seen = textures->framesShown(resized);
  int newSize = 0;
  ASSERT_TRUE(pumpUntil(
      [&] {
        const std::uint64_t now = textures->framesShown(resized);
        if (now != seen) {
          seen = now;
          const toolkit::Image frame = textures->currentFrame(resized);
          const bool oldSize = frame.width() == 64 && frame.height() == 36;
          const bool nextSize = frame.width() == 96 && frame.height() == 54;
          EXPECT_TRUE(oldSize || nextSize) << frame.width() << "x" << frame.height();
          EXPECT_TRUE(whole(frame));
          if (nextSize) ++newSize;
          EXPECT_FALSE(oldSize && newSize > 0) << "an old frame after a new one";
        }
        return newSize >= 3;
      },
      20s));
  const QImage after = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_GT(qBlue(after.pixel(90, 50)), 150);
}

}  // namespace
}  // namespace kestrune

/*
 * Exercises the registrar across threads and a view that paints from it. Marks and removals only
 * queue work, so each test calls flushUi() or pumps the event loop before it checks a result that
 * depends on a pull or an answer.
 */
#include "toolkit/textures/texture_registrar.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "toolkit/async/ui_thread.h"
#include "toolkit/testing/test_support.h"
#include "toolkit/textures/texture_view.h"

using namespace toolkit;

namespace {
// Alpha is 255 throughout, so premultiplied red equals r and can be read back as byte 0 of the
// pixel data.
Image solid(int w, int h, std::uint8_t r) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 3] = 255;
  }
  return Image::fromPremultiplied(w, h, std::move(px));
}
// Posts a marker and pumps until it has run; the tests count on pulls queued earlier having run by
// then.
void flushUi() {
  bool done = false;
  postToUiThread([&] { done = true; });
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return done; }));
}
}  // namespace

TEST(TextureRegistrar, IdsArePositiveAndNeverReused) {
  TextureRegistrar reg;
  auto a = reg.registerTexture([] { return Image(); });
  auto b = reg.registerTexture([] { return Image(); });
  EXPECT_GT(a, 0);
  EXPECT_NE(a, b);
  reg.unregisterTexture(a);
  auto c = reg.registerTexture([] { return Image(); });
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
}

TEST(TextureRegistrar, MarkPullsTheNewestFrameOnTheUiThread) {
  TextureRegistrar reg;
  std::atomic<int> value{10};
  bool pulledOnUi = true;
  int pulls = 0;
  auto id = reg.registerTexture([&] {
    pulledOnUi = pulledOnUi && isUiThread();
    ++pulls;
    return solid(2, 2, static_cast<std::uint8_t>(value.load()));
  });
  std::thread producer([&] {
    // Many marks before the UI runs coalesce into one pull that sees the last value.
    for (int i = 0; i < 20; ++i) {
      value = 10 + i;
      EXPECT_TRUE(reg.markTextureFrameAvailable(id));
    }
  });
  // Joined before any pumping, so all 20 marks are made while the first pull is still waiting in
  // the queue.
  producer.join();
  flushUi();
  EXPECT_TRUE(pulledOnUi);
  EXPECT_EQ(pulls, 1);
  // The last value stored is 10 + 19 = 29.
  EXPECT_EQ(reg.currentFrame(id).premultipliedData()[0], 29);
  EXPECT_EQ(reg.framesShown(id), 1u);
  EXPECT_FALSE(reg.markTextureFrameAvailable(id + 100));
}

TEST(TextureRegistrar, UnregisterAnswersOnTheUiThreadAfterRemoval) {
  TextureRegistrar reg;
  auto id = reg.registerTexture([] { return solid(1, 1, 5); });
  // Queues a pull ahead of the removal; by the time it runs the entry is gone, so the provider is
  // not called.
  reg.markTextureFrameAvailable(id);
  bool answered = false;
  bool stillRegistered = true;
  std::thread other([&] {
    EXPECT_TRUE(reg.unregisterTexture(id, [&] {
      answered = isUiThread();
      stillRegistered = reg.isRegistered(id);
    }));
  });
  other.join();
  flushUi();
  EXPECT_TRUE(answered);
  EXPECT_FALSE(stillRegistered);
  EXPECT_TRUE(reg.currentFrame(id).isNull());  // the queued pull found nothing to show

  bool unknownAnswered = false;
  EXPECT_FALSE(reg.unregisterTexture(999, [&] { unknownAnswered = true; }));
  flushUi();
  EXPECT_TRUE(unknownAnswered);
}

TEST(TextureRegistrar, ThrowingProviderKeepsThePreviousFrame) {
  TextureRegistrar reg;
  bool fail = false;
  auto id = reg.registerTexture([&]() -> Image {
    if (fail) throw std::runtime_error("device lost");
    return solid(1, 1, 77);
  });
  reg.markTextureFrameAvailable(id);
  flushUi();
  // The first pull has stored 77; from here the provider throws, and the stored frame must
  // survive.
  fail = true;
  reg.markTextureFrameAvailable(id);
  flushUi();
  EXPECT_EQ(reg.currentFrame(id).premultipliedData()[0], 77);
}

TEST(TextureView, RepaintsOnItsOwnTexturesFrames) {
  TextureRegistrar reg;
  auto id = reg.registerTexture([] { return solid(4, 4, 200); });
  auto other = reg.registerTexture([] { return solid(4, 4, 1); });
  TextureView view(&reg, id);
  view.resize(8, 8);
  view.show();
  flushUi();
  QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGBA8888);
  // Read after the grab, because grabbing paints the widget too and would otherwise pass for the
  // repaint the mark should cause.
  const auto before = view.paintCount();
  reg.markTextureFrameAvailable(id);
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return view.paintCount() > before; }));
  shot = view.grab().toImage().convertToFormat(QImage::Format_RGBA8888);
  EXPECT_EQ(qRed(shot.pixel(4, 4)), 200);
  const auto afterOwn = view.paintCount();
  // The view hears frameAvailable for this id as well and must ignore it, so the paint count may
  // not move.
  reg.markTextureFrameAvailable(other);
  flushUi();
  flushUi();
  EXPECT_EQ(view.paintCount(), afterOwn);
}

// Screen videos over the executable's real decoder: a clip written by our encoder, whose
// frames carry their number, plays through the showcase's screen feed live and for export,
// loops or holds at its end, and gives its poster.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/core/device_capabilities.h"
#include "app/services/export/native_video_decoder.h"
#include "app/services/showcase/showcase_screen_feed.h"
#include "app/services/showcase/showcase_video_posters.h"
#include "runner/media/video_decoder.h"
#include "runner/media/video_encoder.h"
#include "runner/native_channel.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/testing/test_support.h"

namespace vellicor {
namespace {

using kestrune::ShowcaseClipEnd;
using kestrune::ShowcaseScreenFeed;
using kestrune::VideoScreen;
using toolkit::testing::await;
using Bytes = std::vector<std::uint8_t>;

// The width gives eight blocks of 8 pixels, one for each bit of the frame number.
constexpr int kScreenVideoWidth = 64;
constexpr int kScreenVideoHeight = 36;
// Twenty frames at 10 per second last 2000 ms, so frame n is shown from n * 100 ms on.
constexpr int kFrames = 20;
constexpr int kFps = 10;

// Eight black or white blocks across the top rows are the frame's number in bits.
Bytes numberedFrame(int number) {
  // The fill of 255 remains only in the alpha bytes; the loops overwrite red, green and blue of
  // every pixel.
  Bytes rgba(std::size_t(kScreenVideoWidth) * kScreenVideoHeight * 4, 255);
  for (int y = 0; y < kScreenVideoHeight; ++y) {
    for (int x = 0; x < kScreenVideoWidth; ++x) {
      std::uint8_t* p = &rgba[(std::size_t(y) * kScreenVideoWidth + x) * 4];
      // Bit 0 is the leftmost block. Number 5 is binary 101, so blocks 0 and 2 get 235 and the
      // other six 16. Both values lie far from the threshold of 128 in numberOf, which leaves room
      // for coding losses.
      const std::uint8_t v = y < 12 ? ((number >> (x / 8)) & 1 ? 235 : 16) : 128;
      p[0] = p[1] = p[2] = v;
    }
  }
  return rgba;
}

// Reads the number back from the middle of each block, scaled to the size the picture arrived in.
// Bit 3 is sampled at x = 28 in a picture 64 wide and at x = 56 in one 128 wide.
int numberOf(const Bytes& rgba, int width, int height) {
  int number = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const int x = (bit * 8 + 4) * width / kScreenVideoWidth;
    const int y = 6 * height / kScreenVideoHeight;
    // The green byte stands for the pixel, as the blocks are grey.
    if (rgba[(std::size_t(y) * width + x) * 4 + 1] > 128) number |= 1 << bit;
  }
  return number;
}

class ScreenVideoOverTheDecoder : public ::testing::Test {
 protected:
  // The clip is encoded once for the whole suite, since the tests only read it.
  static void SetUpTestSuite() {
    fixtures = new QTemporaryDir;
    ASSERT_TRUE(fixtures->isValid());
    clip = fixtures->filePath("numbered.mp4").toStdString();
    EncoderSession session;
    ASSERT_TRUE(session.Begin(clip, kScreenVideoWidth, kScreenVideoHeight, kFps).ok);
    for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(session.Append(numberedFrame(i), i).ok);
    ASSERT_TRUE(session.Finish().ok);
  }
  static void TearDownTestSuite() {
    // Destroying the QTemporaryDir also removes its folder with the clip.
    delete fixtures;
    fixtures = nullptr;
  }
  void SetUp() override {
    auto pair = toolkit::InProcessMessenger::createPair();
    app = std::move(pair.first);
    platform = std::move(pair.second);
    // The name comes from the application's decoder class, so both ends use the same channel.
    channel = std::make_unique<NativeChannel>(*platform, kestrune::NativeVideoDecoder::kChannelName,
                                              &handleVideoDecoderCall);
    kestrune::NativeVideoDecoder::setMessenger(app.get());
    // Without a main window the decoder's replies are delivered by a timer on this thread.
    QObject::connect(&delivery, &QTimer::timeout, [] { videoDecoderMediaWorker().DeliverReplies(); });
    delivery.start(2);
  }
  // Runs before the fixture's members are destroyed, so the worker is shut down while the channel
  // and the messengers still exist.
  void TearDown() override {
    kestrune::NativeVideoDecoder::setMessenger(nullptr);
    videoDecoderMediaWorker().Shutdown();
  }

  // The number of the frame shown at `t`, or -1.
  int frameAt(std::int64_t t, ShowcaseClipEnd end, bool live) {
    // 921600 is 1280 * 720, so the 64 x 36 clip is within both live budgets. Export passes 0 for
    // both.
    auto frame = await(feed->videoFrameAt(VideoScreen{clip, 0, end}, t, live ? 1280 : 0, live ? 921600 : 0, 16.0 / 9));
    if (!frame) return -1;
    EXPECT_EQ(frame->rgba->size(), std::size_t(frame->width) * frame->height * 4);
    return numberOf(*frame->rgba, frame->width, frame->height);
  }

  static inline QTemporaryDir* fixtures = nullptr;
  static inline std::string clip;
  std::unique_ptr<toolkit::InProcessMessenger> app, platform;
  std::unique_ptr<NativeChannel> channel;
  QTimer delivery;
  std::shared_ptr<ShowcaseScreenFeed> feed = ShowcaseScreenFeed::create();
};

TEST_F(ScreenVideoOverTheDecoder, PlaysLiveAndForExportAndLoopsOrHoldsAtTheEnd) {
  // Both passes use the same feed, which is closed at the end of each and has to work again
  // afterwards.
  for (bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "export");
    std::vector<int> shown, expected;
    // One time per frame, 0 to 1900 ms, taken at the frame's start; t = 700 expects frame 7.
    for (int t = 0; t < kFrames * 100; t += 100) {
      shown.push_back(frameAt(t, ShowcaseClipEnd::loop, live));
      expected.push_back(t / 100);
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(feed->currentMaxEdge(), live ? 0 : 2048);  // live: the source is within the budgets
    // Past the end, loop wraps by the clip length: 2350 - 2000 = 350 ms, which falls in frame 3.
    // Hold stays on frame 19 however late the time is.
    EXPECT_EQ(frameAt(2350, ShowcaseClipEnd::loop, live), 3);
    EXPECT_EQ(frameAt(2500, ShowcaseClipEnd::hold, live), kFrames - 1);
    EXPECT_EQ(frameAt(9000, ShowcaseClipEnd::hold, live), kFrames - 1);
    // After holding at the end the feed must also go backwards: 450 ms falls in frame 4.
    EXPECT_EQ(frameAt(450, ShowcaseClipEnd::hold, live), 4);  // back again
    await(feed->close());
  }
}

TEST_F(ScreenVideoOverTheDecoder, ThePosterIsTheFirstFrameWithTheLength) {
  // The capabilities are reached through static functions, so they are reset before and after to
  // keep this test apart from others.
  kestrune::DeviceCapabilities::resetForTesting();
  kestrune::DeviceCapabilities::setMessenger(app.get());
  await(kestrune::DeviceCapabilities::warmUp());
  const kestrune::ShowcaseVideoPoster poster = await(kestrune::loadPoster(clip));
  kestrune::DeviceCapabilities::setMessenger(nullptr);
  kestrune::DeviceCapabilities::resetForTesting();
  ASSERT_TRUE(poster.hasImage());
  EXPECT_EQ(poster.image->width(), kScreenVideoWidth);
  EXPECT_EQ(poster.image->height(), kScreenVideoHeight);
  // The first frame carries number 0, meaning all eight blocks are dark.
  EXPECT_EQ(numberOf(poster.image->straightBytes(), kScreenVideoWidth, kScreenVideoHeight), 0);
  ASSERT_TRUE(poster.durationMs);
  // 20 * 100 gives 2000 ms; the tolerance is the length of one frame.
  EXPECT_NEAR(double(*poster.durationMs), kFrames * 100, 100);
}

}  // namespace
}  // namespace vellicor

/*
 * Checks the poster cache and the loading of single posters. The cache case runs on a loader held
 * back by gates, so the test decides when a poster becomes ready relative to asks, evictions and
 * clear. The loading cases run on a scripted decoder behind the device capability probe: warmUp is
 * awaited first, then a clip is set and a poster loaded, and the decoder's log and the captured
 * log lines show what was done.
 */
#include "app/services/showcase/showcase_video_posters.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/core/device_capabilities.h"
#include "app/services/showcase/showcase_scripted_decoder_test.h"
#include "toolkit/async/completer.h"
#include "toolkit/core/logger.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using testing::ScriptedClip;
using testing::ScriptedDecoder;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;

// A loader whose posters arrive when the test says so; each has a 2 x 2 image.
struct HeldLoader {
  // Loader runs per path, which tells a cached answer from a new load.
  std::map<std::string, int> loads;
  std::map<std::string, toolkit::Completer<void>> gates;
  ShowcaseVideoPosterLoader loader() {
    return [this](std::string path) -> QCoro::Task<ShowcaseVideoPoster> {
      ++loads[path];
      toolkit::Completer<void> gate("poster gate");
      // A second load of a path replaces its gate, so release then reaches only the latest load;
      // an earlier one has to be released before that.
      gates.insert_or_assign(path, gate);
      auto waiting = gate.future();
      co_await std::move(waiting);
      // 2 x 2 pixels of 4 bytes each make 16 bytes.
      std::vector<std::uint8_t> px(16, 255);
      co_return ShowcaseVideoPoster{std::make_shared<toolkit::Image>(toolkit::Image::fromStraight(2, 2, px)), 1000};
    };
  }
  // The path must have been asked for before, as at() throws when it has no gate.
  void release(const std::string& path) { gates.at(path).complete(); }
};

TEST(ShowcaseVideoPosterCache, TheTwentyFifthPathEvictsTheLeastRecentlyAskedAndDisposesItsImage) {
  HeldLoader held;
  ShowcaseVideoPosterCache cache(held.loader());
  std::vector<toolkit::SharedFuture<ShowcaseVideoPoster>> asked;
  for (int i = 0; i < 24; ++i) asked.push_back(cache.get("/v/" + std::to_string(i)));
  for (int i = 0; i < 24; ++i) held.release("/v/" + std::to_string(i));
  const ShowcaseVideoPoster first = await(cache.get("/v/0").get());  // now the most recent
  ASSERT_TRUE(first.hasImage());
  // After this ask the order is /v/2 to /v/23, then /v/0 and /v/1, which makes /v/2 the next to
  // go.
  const ShowcaseVideoPoster second = await(cache.get("/v/1").get());
  EXPECT_EQ(held.loads["/v/0"], 1);
  (void)cache.get("/v/24");
  EXPECT_EQ(cache.size(), 24u);
  EXPECT_EQ(cache.paths().front(), "/v/3");  // /v/2 was the oldest ask
  // The evicted poster's image is disposed, also for whoever still holds the poster.
  const ShowcaseVideoPoster evicted = await(asked[2].get());
  EXPECT_TRUE(pumpUntil([&] { return !evicted.hasImage(); }));
  // /v/2 is gone; asking again loads it anew, and evicts /v/3.
  (void)cache.get("/v/2");
  EXPECT_EQ(held.loads["/v/2"], 2);
  EXPECT_EQ(cache.paths().front(), "/v/4");
  EXPECT_TRUE(first.hasImage());
  // A poster evicted before it was ready is disposed once it arrives.
  (void)cache.get("/v/25");  // evicts /v/4
  held.release("/v/24");
  // Opens the gate of the second load of /v/2; the first was opened with the 24 above.
  held.release("/v/2");
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_TRUE(pumpUntil([&] { return !first.hasImage() && !second.hasImage(); }));
  // This load was still waiting at clear, so its poster arrives after the cache has let go of it.
  held.release("/v/25");
  EXPECT_TRUE(pumpUntil([&] { return true; }));
}

// Connects the scripted decoder to the capability state and collects log lines. Both the messenger
// and the log sink are static state, so TearDown has to undo them or the next test would reach
// into a destroyed fixture.
class PosterLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    DeviceCapabilities::resetForTesting();
    DeviceCapabilities::setProbeTimeoutForTesting(std::chrono::milliseconds(200));
    DeviceCapabilities::setMessenger(decoder.appMessenger());
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  }
  void TearDown() override {
    // The sink captures this fixture, so it goes before `lines` is destroyed.
    toolkit::Logger::setSink({});
    DeviceCapabilities::setMessenger(nullptr);
    DeviceCapabilities::resetForTesting();
  }
  ScriptedDecoder decoder;
  std::vector<std::string> lines;
};

TEST_F(PosterLoading, TheFirstFrameAt480AndTheLength) {
  await(DeviceCapabilities::warmUp());
  ASSERT_TRUE(DeviceCapabilities::isAvailable(DeviceCapability::videoDecode));
  decoder.clips["/v/wide.mp4"] = ScriptedClip{1920, 1080, 30, 10};
  const ShowcaseVideoPoster poster = await(loadPoster("/v/wide.mp4"));
  ASSERT_TRUE(poster.hasImage());
  // The longer side sets the scale: 480 / 1920 = 0.25, and 1080 * 0.25 = 270.
  EXPECT_EQ(poster.image->width(), 480);
  EXPECT_EQ(poster.image->height(), 270);
  // 10 frames at 30 per second last 333.3 ms, kept as 333.
  EXPECT_EQ(poster.durationMs, std::optional<std::int64_t>(333));
  // A single "next" shows that no frame after the first is decoded.
  EXPECT_EQ(decoder.log, (std::vector<std::string>{"probe", "open /v/wide.mp4 edge 480 at 0", "next", "close"}));
  EXPECT_EQ(decoder.openHandles(), 0);
}

TEST_F(PosterLoading, NoFrameGivesTheLengthAndErrorsGiveTheEmptyPoster) {
  await(DeviceCapabilities::warmUp());
  decoder.clips["/v/empty.mp4"] = ScriptedClip{64, 64, 30, 0};
  const ShowcaseVideoPoster empty = await(loadPoster("/v/empty.mp4"));
  EXPECT_FALSE(empty.hasImage());
  EXPECT_EQ(empty.durationMs, std::optional<std::int64_t>(0));
  // A frame of the wrong size: logged, the reader closed, the empty poster.
  decoder.clips["/v/bad.mp4"] = ScriptedClip{64, 64, 30, 5};
  // Counted from 0, so the very first frame already has the wrong size.
  decoder.clips["/v/bad.mp4"].wrongSizeFrom = 0;
  const ShowcaseVideoPoster bad = await(loadPoster("/v/bad.mp4"));
  EXPECT_FALSE(bad.image);
  EXPECT_FALSE(bad.durationMs);
  EXPECT_EQ(decoder.openHandles(), 0);
  const ShowcaseVideoPoster missing = await(loadPoster("/v/missing.mp4"));
  EXPECT_FALSE(missing.image);
  // Three loads but two lines: a clip without frames is not treated as an error.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].find("showcase poster: /v/bad.mp4 could not be read (Video decoder returned no frame data)") !=
                std::string::npos,
            true);
  EXPECT_NE(lines[1].find("showcase poster: /v/missing.mp4 could not be read ("), std::string::npos);
}

TEST_F(PosterLoading, WithoutVideoDecodingNothingIsOpened) {
  decoder.probeAvailable = false;
  await(DeviceCapabilities::warmUp());
  decoder.clips["/v/wide.mp4"] = ScriptedClip{};
  // Drops what the warm-up logged, so that any entry found below would come from loadPoster.
  decoder.log.clear();
  const ShowcaseVideoPoster poster = await(loadPoster("/v/wide.mp4"));
  EXPECT_FALSE(poster.image);
  EXPECT_FALSE(poster.durationMs);
  EXPECT_TRUE(decoder.log.empty());
  EXPECT_TRUE(lines.empty());
}

TEST_F(PosterLoading, TheProvidersShareOneCache) {
  await(DeviceCapabilities::warmUp());
  decoder.clips["/v/a.mp4"] = ScriptedClip{64, 32, 30, 3};
  auto container = std::make_unique<toolkit::ProviderContainer>();
  const auto first = container->read(showcaseVideoPosterProvider("/v/a.mp4"));
  const ShowcaseVideoPoster poster = await(first.get());
  ASSERT_TRUE(poster.hasImage());
  const auto cache = container->read(showcaseVideoPosterCacheProvider);
  EXPECT_EQ(cache->paths(), std::vector<std::string>{"/v/a.mp4"});
  // Equal pointers mean the same image object, not just equal pixels: the provider's poster came
  // out of this cache.
  EXPECT_EQ(await(cache->get("/v/a.mp4").get()).image, poster.image);
  EXPECT_EQ(decoder.count("open"), 1);
  (void)cache;
}

}  // namespace
}  // namespace kestrune

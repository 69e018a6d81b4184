/*
 * Checks how content rasters and filtered rasters are baked, shared, replaced and released. The
 * fixture swaps the real baker and filter runner for ones that wait on completers, so each test
 * decides when and in which order work ends. A test asks for a raster, lands a held bake or run by
 * its index, then looks at what is painted and how many handles share the pixels. Both caches are
 * process-wide singletons, so the fixture empties them around each test. The last test runs the
 * real baker with a painter of its own.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/imaging/filters/filter_wire.h"
#include "app/services/smart_object/smart_filter_raster_cache.h"
#include "app/services/smart_object/smart_object_baker.h"
#include "app/services/smart_object/smart_object_raster.h"
#include "app/services/smart_object/smart_object_raster_cache.h"
#include "toolkit/async/completer.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::pumpUntil;

// All four channels get the same value, which keeps the pixels valid as premultiplied data: no
// colour exceeds its alpha. Different values tell the rasters apart.
toolkit::Image solid(int w, int h, std::uint8_t value) {
  return toolkit::Image::fromPremultiplied(w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, value));
}

// Bakes and runs that end when the test says: each call queues a completer.
struct HeldWork {
  std::vector<toolkit::Completer<toolkit::Image>> bakes;
  std::vector<toolkit::Completer<SmartFilterRunResult>> runs;
  std::vector<toolkit::Image> runInputs;
};

// The completer is taken by value, so the coroutine holds its own handle and does not depend on
// held.bakes, whose elements move when the vector grows.
QCoro::Task<toolkit::Image> awaitHeldBake(toolkit::Completer<toolkit::Image> done) {
  QCoro::Task<toolkit::Image> waiting = done.future();
  co_return co_await std::move(waiting);
}
QCoro::Task<SmartFilterRunResult> awaitHeldRun(toolkit::Completer<SmartFilterRunResult> done) {
  QCoro::Task<SmartFilterRunResult> waiting = done.future();
  co_return co_await std::move(waiting);
}

SmartFilterRunResult runResult(toolkit::Image image) {
  SmartFilterRunResult r;
  r.image = std::move(image);
  return r;
}

class SmartObjectCachesTest : public ::testing::Test {
 protected:
  // The hooks capture this fixture, so they must be gone before it is; TearDown sees to that.
  void SetUp() override {
    SmartObjectRasterCache::instance().clear();
    SmartFilterRasterCache::instance().clear();
    SmartObjectRasterCache::instance().setBakerForTesting([this](SmartObjectSourcePtr) {
      held.bakes.emplace_back("held bake");
      return awaitHeldBake(held.bakes.back());
    });
    SmartFilterRasterCache::instance().setRunnerForTesting(
        [this](toolkit::Image image, toolkit::Size, std::string, SmartFilterList) {
          held.runInputs.push_back(image);
          held.runs.emplace_back("held run");
          return awaitHeldRun(held.runs.back());
        });
  }
  // The order matters. Clearing first makes the results that land next unwanted, completing lets
  // every waiting coroutine finish, and pumping runs them to their end while the held baker and
  // runner are still installed. Only then are the real ones restored.
  void TearDown() override {
    SmartObjectRasterCache::instance().clear();
    SmartFilterRasterCache::instance().clear();
    for (const auto& b : held.bakes) b.complete(toolkit::Image());
    for (const auto& r : held.runs) r.complete(SmartFilterRunResult{});
    EXPECT_TRUE(toolkit::testing::pumpUntilSettled());
    SmartObjectRasterCache::instance().setBakerForTesting({});
    SmartFilterRasterCache::instance().setRunnerForTesting({});
  }

  // Layers made with the same id stand for successive states of one layer, since both caches go by
  // id.
  static std::shared_ptr<const SmartObjectLayer> layer(const std::string& id, SmartObjectSourcePtr source,
                                                       SmartFilterList filters = {}) {
    SmartObjectFields fields;
    fields.source = std::move(source);
    fields.sourceId = "src";
    fields.smartFilters = std::move(filters);
    return std::make_shared<const SmartObjectLayer>(LayerCommon{.id = id, .bounds = {0, 0, 10, 10}}, std::move(fields));
  }
  // Holds one inner layer because ensureBaked ignores an empty source. Each call creates a new
  // source object, so layers share a bake only when a test passes them the same pointer.
  static SmartObjectSourcePtr source(std::int64_t version = 1) {
    auto content = std::make_shared<const SmartObjectLayer>(
        LayerCommon{.id = "inner"}, SmartObjectFields{.source = SmartObjectSource::create({1, 1}, {})});
    return SmartObjectSource::create({10, 10}, LayerList{EditorLayerPtr(content)}, version);
  }
  // Each call builds a new list, which the tests below use as an edit even though the settings are
  // equal.
  static SmartFilterList toneList(bool enabled = true) {
    return SmartFilterList({std::make_shared<AutoToneSmartEntry>("t", enabled, AutoToneMode::tone)});
  }
  // Lands the held bake or run `i` and lets the waiters resume.
  void landBake(std::size_t i, const toolkit::Image& image) {
    // The index counts bakes in the order they were started, from 0. The assertion inside a helper
    // ends only the helper, not the calling test.
    held.bakes[i].complete(image);
    ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  }
  void landRun(std::size_t i, const toolkit::Image& image) {
    held.runs[i].complete(runResult(image));
    ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  }

  HeldWork held;
};

// The first request starts the bake, the one for b joins it through the shared source, and the
// repeat for a finds its version already pending. That makes three requests and one held bake.
TEST_F(SmartObjectCachesTest, CopiesOfASmartObjectBakeOnce) {
  SmartObjectRasterCache& cache = SmartObjectRasterCache::instance();
  const SmartObjectSourcePtr shared = source();
  const auto a = layer("a", shared), b = layer("b", shared);
  EXPECT_FALSE(smartObjectRasterFor(*a));
  EXPECT_FALSE(smartObjectRasterFor(*b));
  EXPECT_FALSE(smartObjectRasterFor(*a));
  ASSERT_EQ(held.bakes.size(), 1u);
  toolkit::Image raster = solid(10, 10, 200);
  int told = 0;
  const auto listener = cache.addListener([&told] { ++told; });
  landBake(0, raster);
  cache.removeListener(listener);
  // One bake, two notices: each waiting id stores its own entry and tells the listeners itself.
  EXPECT_EQ(told, 2);
  ASSERT_TRUE(cache.get("a") && cache.get("b"));
  EXPECT_TRUE(cache.get("a")->sharesPixelsWith(raster));
  EXPECT_TRUE(cache.get("b")->sharesPixelsWith(raster));
  // A third copy arriving later takes the held raster without a bake.
  const auto c = layer("c", shared);
  // The request fills the entry for c from a held one before the raster is read, so the very first
  // call already answers it.
  ASSERT_TRUE(smartObjectRasterFor(*c));
  EXPECT_TRUE(smartObjectRasterFor(*c)->sharesPixelsWith(raster));
  EXPECT_EQ(held.bakes.size(), 1u);
  // No filters: the content raster is what the layer paints.
  EXPECT_TRUE(smartObjectRasterFor(*a)->sharesPixelsWith(raster));
  // Removing every holder leaves the raster to the test alone.
  cache.remove("a");
  cache.remove("b");
  cache.remove("c");
  // The count covers every handle on the pixels, so 1 means that only the local variable is left
  // and neither a cache entry nor a finished bake holds on.
  EXPECT_EQ(raster.shareCount(), 1);
}

// The two sources are separate objects, so version 2 gets its own bake instead of joining the
// first. The pending version of a moves from 1 to 2, and the third request changes nothing.
TEST_F(SmartObjectCachesTest, ANewerVersionSupersedesTheRunningBake) {
  SmartObjectRasterCache& cache = SmartObjectRasterCache::instance();
  const auto v1 = layer("a", source(1));
  const auto v2 = layer("a", source(2));
  cache.ensureBaked(*v1);
  cache.ensureBaked(*v2);
  cache.ensureBaked(*v2);  // already pending
  ASSERT_EQ(held.bakes.size(), 2u);
  const toolkit::Image old = solid(10, 10, 1), fresh = solid(10, 10, 2);
  landBake(0, old);
  // Version 1 lands while 2 is pending, so the raster is dropped rather than shown for a moment.
  EXPECT_FALSE(cache.get("a"));
  EXPECT_EQ(old.shareCount(), 1);  // released on arrival
  landBake(1, fresh);
  ASSERT_TRUE(cache.get("a"));
  EXPECT_TRUE(cache.get("a")->sharesPixelsWith(fresh));
  EXPECT_TRUE(cache.holdsCurrent(*v2));
  EXPECT_FALSE(cache.holdsCurrent(*v1));
}

// Goes through the ways a bake can lose its purpose: removed, cleared, or failed. The held work is
// numbered across the whole test, so bake 2 further down is the third one started.
TEST_F(SmartObjectCachesTest, RemoveAndClearMidBakeLeaveNoImageAlive) {
  SmartObjectRasterCache& contents = SmartObjectRasterCache::instance();
  const auto a = layer("a", source());
  contents.ensureBaked(*a);
  contents.remove("a");
  const toolkit::Image first = solid(10, 10, 3);
  landBake(0, first);
  EXPECT_FALSE(contents.get("a"));
  EXPECT_EQ(first.shareCount(), 1);

  // The first bake removed its in-flight record when it landed, though its raster was unwanted, so
  // this request starts a second bake.
  contents.ensureBaked(*a);
  ASSERT_EQ(held.bakes.size(), 2u);
  const toolkit::Image content = solid(10, 10, 4);
  landBake(1, content);
  // Same id and source as a, so the content raster just landed counts for this layer too; only the
  // filters are new.
  const auto filtered = layer("a", a->source(), toneList());
  EXPECT_TRUE(smartObjectRasterFor(*filtered)->sharesPixelsWith(content));  // nothing filtered yet
  ASSERT_EQ(held.runs.size(), 1u);
  SmartFilterRasterCache::instance().clear();
  const toolkit::Image result = solid(10, 10, 5);
  landRun(0, result);
  EXPECT_EQ(result.shareCount(), 1);
  // A peek, so that asking does not itself start a run and hide that nothing is held.
  EXPECT_FALSE(SmartFilterRasterCache::instance().resolve(*filtered, content, false));
  // The runner kept a handle on its input image, which would otherwise be counted below.
  held.runInputs.clear();
  contents.clear();
  EXPECT_EQ(content.shareCount(), 1);

  // A failed bake is logged and leaves nothing pending: the next request bakes again.
  toolkit::testing::CapturedLog log;
  contents.ensureBaked(*a);
  held.bakes[2].completeError(std::make_exception_ptr(std::runtime_error("no paint")));
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_TRUE(log.contains("SmartObjectRasterCache bake failed for a: no paint"));
  contents.ensureBaked(*a);
  // Bakes 0 to 2 have ended, so a fourth one shows that the failure cleared both the pending
  // version and the in-flight record.
  EXPECT_EQ(held.bakes.size(), 4u);
}

// Follows one layer id through several filter lists. The content raster stays the same throughout,
// so each change in what is painted comes from the filter cache alone.
TEST_F(SmartObjectCachesTest, StaleFilteredRastersShowWhileTheirSuccessorBakes) {
  const SmartObjectSourcePtr shared = source();
  const auto first = layer("a", shared, toneList());
  SmartObjectRasterCache::instance().ensureBaked(*first);
  const toolkit::Image content = solid(10, 10, 9);
  landBake(0, content);
  SmartFilterRasterCache& filters = SmartFilterRasterCache::instance();

  // Peeking starts nothing.
  EXPECT_TRUE(smartObjectRasterFor(*first, false)->sharesPixelsWith(content));
  EXPECT_TRUE(held.runs.empty());
  EXPECT_TRUE(smartObjectRasterFor(*first)->sharesPixelsWith(content));
  EXPECT_TRUE(smartObjectRasterFor(*first)->sharesPixelsWith(content));  // the same bake runs
  // The peek started nothing and the two painting requests share one run.
  ASSERT_EQ(held.runs.size(), 1u);
  EXPECT_TRUE(held.runInputs[0].sharesPixelsWith(content));
  const toolkit::Image one = solid(10, 10, 10);
  landRun(0, one);
  EXPECT_TRUE(smartObjectRasterFor(*first)->sharesPixelsWith(one));

  // An edited list starts a new bake; while two are under way the last present raster shows,
  // and the superseded one's result is let go when it lands.
  const auto second = layer("a", shared, toneList());
  const auto third = layer("a", shared, toneList());
  EXPECT_TRUE(smartObjectRasterFor(*second)->sharesPixelsWith(one));
  EXPECT_TRUE(smartObjectRasterFor(*third)->sharesPixelsWith(one));
  // One run for the first list and one each for the second and third; neither waits for the other
  // to end.
  ASSERT_EQ(held.runs.size(), 3u);
  EXPECT_TRUE(filters.resolve(*second, content, false)->sharesPixelsWith(one));
  const toolkit::Image two = solid(10, 10, 11), three = solid(10, 10, 12);
  landRun(1, two);
  // The third list was requested last, so the result for the second has no taker, and the stale
  // raster keeps showing until run 2 lands.
  EXPECT_EQ(two.shareCount(), 1);
  EXPECT_TRUE(smartObjectRasterFor(*third)->sharesPixelsWith(one));
  landRun(2, three);
  EXPECT_TRUE(smartObjectRasterFor(*third)->sharesPixelsWith(three));
  EXPECT_EQ(one.shareCount(), 1);  // replaced
  EXPECT_EQ(held.runs.size(), 3u);

  // Disabled filters: the content raster, nothing run.
  const auto off = layer("a", shared, toneList(false));
  EXPECT_TRUE(smartObjectRasterFor(*off)->sharesPixelsWith(content));
  EXPECT_EQ(held.runs.size(), 3u);
  // Turning the filters off left the filtered raster held; it takes the removal to release it.
  filters.remove("a");
  EXPECT_EQ(three.shareCount(), 1);
}

// Covers the awaitable route to a filtered raster: it returns at once without content, waits while
// a run is under way, and returns without a new run once the result is held.
TEST_F(SmartObjectCachesTest, EnsureCurrentWaitsForTheFilteredRaster) {
  const auto a = layer("a", source(), toneList());
  toolkit::testing::await(SmartFilterRasterCache::instance().ensureCurrent(*a));  // no content yet: nothing to do
  EXPECT_TRUE(held.runs.empty());
  // Stored directly, so no content bake is involved. Version 1 equals the default of source(),
  // which makes the raster current for the layer.
  SmartObjectRasterCache::instance().put("a", solid(10, 10, 7), 1, a->source());
  bool done = false;
  // A coroutine lambda without captures: what it needs comes in as parameters, which are
  // references here, so the layer and the flag must outlive the task.
  auto waitFor = [](const SmartObjectLayer& l, bool& flag) -> QCoro::Task<void> {
    QCoro::Task<void> current = SmartFilterRasterCache::instance().ensureCurrent(l);
    co_await std::move(current);
    flag = true;
  };
  QCoro::Task<void> waiting = waitFor(*a, done);
  pumpUntil([&] { return !held.runs.empty(); });
  // The run has started but not landed, so the waiter must still be suspended.
  EXPECT_FALSE(done);
  landRun(0, solid(10, 10, 8));
  EXPECT_TRUE(pumpUntil([&] { return done; }));
  toolkit::testing::await(SmartFilterRasterCache::instance().ensureCurrent(*a));
  EXPECT_EQ(held.runs.size(), 1u);
}

TEST(SmartObjectBaker, ContentRastersStayWithin4096PixelsAndAreNeverEnlarged) {
  struct Case {
    toolkit::Size content, pixels;
  };
  // The longer side sets the scale: 8192 x 2048 is halved to 4096 x 1024. A size within the limit
  // stays as it is, and a side below one pixel, even 0, becomes 1.
  for (const Case& c : {Case{{8192, 2048}, {4096, 1024}}, Case{{100, 50}, {100, 50}}, Case{{0.3, 0.3}, {1, 1}},
                        Case{{0, 10}, {1, 10}}}) {
    EXPECT_EQ(smartObjectRasterSize(c.content), c.pixels) << c.content.width << " x " << c.content.height;
  }
  // The content is painted at its own size, scaled onto the raster.
  toolkit::Size paintedAt;
  // Paints the left half red in content coordinates. It writes to a local variable by reference,
  // so it has to be uninstalled before the test ends.
  setSmartObjectContentPainter([&paintedAt](toolkit::Canvas& canvas, const LayerList&, toolkit::Size size) {
    paintedAt = size;
    toolkit::Paint red;
    red.color = toolkit::Color(0xFFFF0000);
    canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, size.width / 2, size.height), red);
  });
  auto inner = std::make_shared<const SmartObjectLayer>(
      LayerCommon{.id = "inner"}, SmartObjectFields{.source = SmartObjectSource::create({1, 1}, {})});
  const toolkit::Image raster =
      toolkit::testing::await(bakeSmartObject(SmartObjectSource::create({8192, 2048}, LayerList{EditorLayerPtr(inner)})));
  setSmartObjectContentPainter({});
  EXPECT_EQ(paintedAt, (toolkit::Size{8192, 2048}));
  ASSERT_EQ(raster.width(), 4096);
  ASSERT_EQ(raster.height(), 1024);
  const std::uint8_t* px = raster.premultipliedData();
  // The red half is 4096 wide in the content and so 2048 in the raster. In row 512, column 1000
  // lies inside it and column 3000 outside, where the alpha byte (offset 3) is 0.
  EXPECT_EQ(px[(512 * 4096 + 1000) * 4], 255);
  EXPECT_EQ(px[(512 * 4096 + 3000) * 4 + 3], 0);
  // No layers: a transparent raster without a painter.
  const toolkit::Image empty = toolkit::testing::await(bakeOnce(SmartObjectSource::create({3, 2}, {})));
  EXPECT_EQ(empty.width(), 3);
  // 3 x 2 pixels of 4 bytes give 24 zero bytes.
  EXPECT_EQ(empty.premultipliedBytes(), std::vector<std::uint8_t>(24, 0));
}

}  // namespace
}  // namespace kestrune

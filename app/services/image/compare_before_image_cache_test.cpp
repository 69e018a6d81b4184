// The compare "before" images: newest capture per key, release and late captures, remaps.
#include "app/services/image/compare_before_image_cache.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "toolkit/async/completer.h"
#include "toolkit/async/shared_future.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::pumpUntil;

toolkit::Image solid(int width) { return toolkit::Image::fromPremultiplied(width, 1, std::vector<std::uint8_t>(width * 4, 200)); }

class CompareBeforeImageCacheTest : public ::testing::Test {
 protected:
  // A document whose flatten waits until the test completes it.
  CompareBeforeDocument pending(toolkit::Size size = {40, 30}) {
    toolkit::Completer<toolkit::Image> done("flatten");
    flattens.push_back(done);
    return {size, [done]() mutable -> QCoro::Task<toolkit::Image> { co_return co_await done.future(); }};
  }
  // Keeps a capture running to its end; the n-th capture started flattens the n-th document.
  void start(QCoro::Task<void> task) { running.push_back(std::move(task)); }
  // Runs the event loop until every capture whose flatten was completed has ended.
  void settle() {
    ASSERT_TRUE(pumpUntil([this] {
      for (std::size_t i = 0; i < running.size(); ++i)
        if (flattens[i].isCompleted() && !running[i].isReady()) return false;
      return true;
    }));
  }

  CompareBeforeImageCache cache;
  std::deque<toolkit::Completer<toolkit::Image>> flattens;
  std::vector<QCoro::Task<void>> running;
};

TEST_F(CompareBeforeImageCacheTest, OnlyTheNewestCaptureOfAKeyIsKeptWhicheverFinishesFirst) {
  const std::string key = CompareBeforeImageCache::keyFor("s1", "p2");
  EXPECT_EQ(key, "s1|p2");
  int heard = 0;
  cache.addListener([&] { ++heard; });
  for (bool secondFirst : {false, true}) {
    SCOPED_TRACE(secondFirst);
    cache.release("s1");
    flattens.clear();
    running.clear();
    heard = 0;
    start(cache.capture(key, pending()));
    start(cache.capture(key, pending({80, 60})));
    const toolkit::Image first = solid(1), second = solid(2);
    if (secondFirst) {
      flattens[1].complete(second);
      settle();
      flattens[0].complete(first);
    } else {
      flattens[0].complete(first);
      settle();
      flattens[1].complete(second);
    }
    settle();
    ASSERT_TRUE(cache.imageFor(key));
    EXPECT_TRUE(cache.imageFor(key)->sharesPixelsWith(second));
    EXPECT_EQ(cache.sizeFor(key), (toolkit::Size{80, 60}));
    EXPECT_EQ(heard, 1);
  }
}

TEST_F(CompareBeforeImageCacheTest, ACaptureFromBeforeAReleaseNeverStandsForALaterOne) {
  const std::string key = CompareBeforeImageCache::keyFor("s1", "p1");
  start(cache.capture(key, pending()));  // flattening when the tab closes
  cache.release("s1");
  EXPECT_FALSE(cache.hasCapture(key));
  start(cache.capture(key, pending()));  // the same key again, e.g. the session reopened
  const toolkit::Image stale = solid(3), fresh = solid(4);
  flattens[0].complete(stale);
  settle();
  EXPECT_FALSE(cache.imageFor(key)) << "the capture from before the release was kept";
  flattens[1].complete(fresh);
  settle();
  ASSERT_TRUE(cache.imageFor(key));
  EXPECT_TRUE(cache.imageFor(key)->sharesPixelsWith(fresh));

  // A release while flattening: the late image is dropped, nothing is stored.
  start(cache.capture(key, pending()));
  cache.release("s1");
  flattens[2].complete(solid(5));
  settle();
  EXPECT_FALSE(cache.imageFor(key));
}

TEST_F(CompareBeforeImageCacheTest, AFailedCaptureIsLoggedAndNotRetriedByCaptureIfAbsent) {
  toolkit::testing::CapturedLog log;
  const std::string key = CompareBeforeImageCache::keyFor("s1", "p1");
  start(cache.capture(key, pending()));
  flattens[0].completeError(std::make_exception_ptr(std::runtime_error("no pixels")));
  settle();
  EXPECT_EQ(log.count("CompareBeforeImageCache.capture failed for s1|p1: no pixels"), 1);
  EXPECT_TRUE(cache.hasCapture(key));
  EXPECT_EQ(cache.sizeFor(key), (toolkit::Size{40, 30}));
  bool flattened = false;
  toolkit::testing::await(cache.captureIfAbsent(
      key, {{1, 1}, [&flattened]() -> QCoro::Task<toolkit::Image> {
              flattened = true;
              co_return solid(1);
            }}));
  EXPECT_FALSE(flattened);
  toolkit::testing::await(cache.captureIfAbsent(CompareBeforeImageCache::keyFor("s1", "p9"), {{1, 1}, [] {
    return []() -> QCoro::Task<toolkit::Image> { co_return solid(6); }();
  }}));
  EXPECT_TRUE(cache.imageFor("s1|p9"));
}

TEST_F(CompareBeforeImageCacheTest, AGateHoldsFlattensBackAndAnOvertakenCaptureNeverFlattens) {
  toolkit::Completer<bool> gate("gate");
  const toolkit::SharedFuture<bool> opened = toolkit::SharedFuture<bool>::start(gate.future());
  int gateAsked = 0;
  cache.setCaptureGate([opened, &gateAsked]() -> QCoro::Task<void> {
    ++gateAsked;
    co_await opened.get();
  });
  int flattened = 0;
  auto counted = [&flattened](int width) {
    return CompareBeforeDocument{{double(width), 1}, [&flattened, width]() -> QCoro::Task<toolkit::Image> {
                                   ++flattened;
                                   co_return solid(width);
                                 }};
  };
  start(cache.captureIfAbsent("s1|a", counted(1)));
  start(cache.capture("s1|b", counted(2)));
  start(cache.capture("s1|b", counted(3)));  // overtakes the one before it
  start(cache.capture("s2|a", counted(4)));
  cache.release("s2");
  // Held: the sizes are taken, nothing flattens, captureIfAbsent already counts the key.
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_EQ(gateAsked, 4);
  EXPECT_EQ(flattened, 0);
  EXPECT_EQ(cache.sizeFor("s1|b"), (toolkit::Size{3, 1}));
  EXPECT_FALSE(cache.imageFor("s1|a"));
  EXPECT_TRUE(cache.hasCapture("s1|a"));

  gate.complete(true);
  ASSERT_TRUE(pumpUntil([&] { return running[0].isReady() && running[1].isReady() && running[2].isReady() && running[3].isReady(); }));
  // Only the newest capture of each key still standing flattened.
  EXPECT_EQ(flattened, 2);
  ASSERT_TRUE(cache.imageFor("s1|a") && cache.imageFor("s1|b"));
  EXPECT_EQ(cache.imageFor("s1|b")->width(), 3);
  EXPECT_FALSE(cache.imageFor("s2|a"));

  // Without a gate a capture flattens at once again.
  cache.setCaptureGate(nullptr);
  toolkit::testing::await(cache.capture("s1|c", counted(5)));
  EXPECT_EQ(flattened, 3);
  EXPECT_EQ(gateAsked, 4);
}

TEST_F(CompareBeforeImageCacheTest, RemapsFoldAfterEarlierTransformsOnlyForCapturedKeysOfTheSession) {
  for (const char* key : {"s1|a", "s1|b", "s10|a"}) {
    start(cache.capture(key, pending()));
  }
  for (auto& f : flattens) f.complete(solid(1));
  settle();
  int heard = 0;
  cache.addListener([&] { ++heard; });
  const toolkit::Matrix4 scale = toolkit::Matrix4::diagonal3Values(2, 2);
  const toolkit::Matrix4 shift = toolkit::Matrix4::translationValues(10, 0);

  cache.remap("s1|never", shift);
  EXPECT_EQ(heard, 0);
  EXPECT_EQ(cache.matrixFor("s1|never"), toolkit::Matrix4::identity());

  cache.remap("s1|a", scale);
  cache.remap("s1|a", shift);
  EXPECT_EQ(cache.matrixFor("s1|a"), shift * scale);
  EXPECT_EQ(heard, 2);

  cache.remapSession("s1", scale);
  EXPECT_EQ(heard, 3);
  EXPECT_EQ(cache.matrixFor("s1|a"), scale * shift * scale);
  EXPECT_EQ(cache.matrixFor("s1|b"), scale);
  EXPECT_EQ(cache.matrixFor("s10|a"), toolkit::Matrix4::identity());
  cache.remapSession("s2", scale);
  EXPECT_EQ(heard, 3);

  // A new capture starts unmapped; release of s1 leaves s10 alone and tells once.
  start(cache.capture("s1|b", pending()));
  EXPECT_EQ(cache.matrixFor("s1|b"), toolkit::Matrix4::identity());
  cache.release("s1");
  EXPECT_EQ(heard, 4);
  EXPECT_EQ(cache.imageCount(), 1u);
  EXPECT_TRUE(cache.imageFor("s10|a"));
  flattens.back().complete(solid(1));
  settle();
  EXPECT_EQ(cache.imageCount(), 1u);
}

}  // namespace
}  // namespace kestrune

/*
 * Checks the bevel field cache, settleTimeout and the field codec. Most cache tests swap the
 * worker pool for a fake that parks its jobs, so a test picks the moment and order in which
 * computations land, fail or arrive late. A request reaches the fake as a job; finish or fail
 * answers it and then delivers posted work, after which the cache's state, the notification count
 * and the image share counts can be read. The timeout tests step through time on a virtual clock.
 * The codec tests compare against hand-worked distances and a direct convolution, and the last
 * test runs the default executor.
 */
#include "app/services/effects/bevel_field_cache.h"

#include <QCoreApplication>

#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/services/effects/effects_fixtures_test.h"

#include "app/services/mask/mask_refinement.h"
#include "toolkit/async/clock.h"
#include "toolkit/core/logger.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using effects_testing::deliverPosted;
using effects_testing::LogLines;

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Noted = std::map<std::string, std::string>;


// A padded body: opaque disc of the given radius, anti-aliased, premultiplied white.
toolkit::Image body(int width, int height, double radius) {
  Bytes rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The disc is centred on pixel (width / 2, height / 2) and fades over one pixel. With 24 x
      // 20 and radius 6, pixel (17, 10) is 5 away and gets full cover, (18, 10) is 6 away and gets
      // none, and (16, 14) is about 5.66 away and gets 0.34, which is alpha 88.
      const double cover = std::clamp(radius - std::hypot(x - width / 2.0, y - height / 2.0), 0.0, 1.0);
      const auto a = static_cast<std::uint8_t>(std::lround(cover * 255));
      // Colour equal to alpha in each channel is what white looks like once premultiplied, so
      // fromPremultiplied receives consistent bytes.
      for (int c = 0; c < 4; ++c) rgba[(static_cast<std::size_t>(y) * width + x) * 4 + c] = a;
    }
  return toolkit::Image::fromPremultiplied(width, height, std::move(rgba));
}

// Jobs handed to the worker wait until the test answers them.
struct FakeWorker {
  // One call of the executor: the bytes the cache handed over and the completer behind the future
  // it was given in return.
  struct Job {
    Bytes rgba;
    int width, height;
    toolkit::Completer<Bytes> done;
  };
  // In the order the cache started them. Answered jobs stay in the list, so an index keeps naming
  // the same job and the size counts all starts so far.
  std::vector<Job> jobs;

  BevelFieldCache::Executor executor() {
    // The lambda keeps a pointer to this worker, so the worker has to outlive any cache that may
    // still call it.
    return [this](Bytes rgba, int width, int height) {
      jobs.push_back({std::move(rgba), width, height, toolkit::Completer<Bytes>("fake field")});
      return jobs.back().done.future();
    };
  }
  // Answers job i with the real codec's result for its own bytes. The delivery afterwards lets the
  // cache take the result in and start a queued request, so jobs may have grown by the time this
  // returns.
  void finish(std::size_t i) {
    jobs.at(i).done.complete(bevelFieldRgba({jobs[i].rgba, jobs[i].width, jobs[i].height}));
    deliverPosted();
  }
  // The same path as finish, with the job's future failing instead of giving bytes.
  void fail(std::size_t i, const std::string& what) {
    jobs.at(i).done.completeError(std::make_exception_ptr(std::runtime_error(what)));
    deliverPosted();
  }
};

// The order of the members matters. They are built from top to bottom and destroyed in reverse:
// the cache needs the worker its executor points to, and the subscription needs the cache and the
// counter its listener increments, so it is also the first to go.
class BevelFieldCacheTest : public ::testing::Test {
 protected:
  FakeWorker worker;
  BevelFieldCache cache{worker.executor()};
  int notified = 0;
  toolkit::Subscription listening = cache.addListener([this] { ++notified; });
  const std::string key = BevelFieldCache::keyFor("layer", 1) + "|p32";

  // The packed field a body gives.
  static Bytes fieldOf(const toolkit::Image& image) {
    // The expected bytes come from the same codec the fake worker uses, so comparing with them
    // proves that the right body was computed and stored. The arithmetic itself is checked by the
    // BevelFieldCodec tests.
    return bevelFieldRgba({image.premultipliedBytes(), image.width(), image.height()});
  }
  // No field gives empty bytes, which cannot be mistaken for a field, since a landed one has four
  // bytes a pixel.
  Bytes lookupBytes(const std::string& k, const std::string& signature) const {
    const auto image = cache.lookup(k, signature);
    return image ? image->premultipliedBytes() : Bytes{};
  }
};

TEST(BevelFieldKey, ScaleWithTwoDecimals) {
  EXPECT_EQ(BevelFieldCache::keyFor("layer-1", 1), "layer-1|bevel@1.00");
  EXPECT_EQ(BevelFieldCache::keyFor("layer-1", 2.5), "layer-1|bevel@2.50");
  // Scales that differ only beyond the second decimal share a key, and so share fields.
  EXPECT_EQ(BevelFieldCache::keyFor("x", 0.333), "x|bevel@0.33");
}

// Follows one signature through its states: missing, running, landed. needsField turns false as
// soon as the work is running, which keeps repeated paints from asking again, while isFresh and
// lookup change only on landing.
TEST_F(BevelFieldCacheTest, RequestComputesOffThePaintAndLands) {
  const toolkit::Image image = body(24, 20, 6);
  EXPECT_FALSE(cache.lookup(key, "s1"));
  EXPECT_TRUE(cache.needsField(key, "s1"));
  cache.request(key, "s1", image);
  ASSERT_EQ(worker.jobs.size(), 1u);
  EXPECT_EQ(worker.jobs[0].rgba, image.premultipliedBytes());
  EXPECT_EQ(worker.jobs[0].width, 24);
  EXPECT_EQ(worker.jobs[0].height, 20);
  EXPECT_EQ(image.shareCount(), 1);  // read back and let go before the work
  EXPECT_FALSE(cache.needsField(key, "s1"));
  // A computation running for s1 does not answer for s2.
  EXPECT_TRUE(cache.needsField(key, "s2"));
  EXPECT_FALSE(cache.lookup(key, "s1"));  // nothing held yet: the paint goes on without
  worker.finish(0);
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(cache.isFresh(key, "s1"));
  EXPECT_FALSE(cache.needsField(key, "s1"));
  const auto field = cache.lookup(key, "s1");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->width(), 24);
  EXPECT_EQ(field->height(), 20);
  EXPECT_EQ(field->premultipliedBytes(), fieldOf(image));
  // Another signature gets the newest field of the key while its own is computed.
  EXPECT_EQ(lookupBytes(key, "s2"), fieldOf(image));
  // The older field that stands in for s2 does not count as fresh, so s2 still has to be
  // requested.
  EXPECT_TRUE(cache.needsField(key, "s2"));
}

TEST_F(BevelFieldCacheTest, OneRunningAndOnlyTheNewestQueued) {
  // Four different radii give four different byte patterns, so the bytes of a job tell which
  // request it came from.
  const toolkit::Image first = body(16, 16, 4), second = body(16, 16, 5), third = body(16, 16, 6),
                       fourth = body(16, 16, 7);
  cache.request(key, "s1", first);
  cache.request(key, "s2", second);
  cache.request(key, "s3", third);
  cache.request(key, "s4", fourth);
  ASSERT_EQ(worker.jobs.size(), 1u);
  EXPECT_EQ(second.shareCount(), 1);  // the replaced requests' bodies are let go
  EXPECT_EQ(third.shareCount(), 1);
  // One share is the test's own handle, the other belongs to the cache.
  EXPECT_EQ(fourth.shareCount(), 2);  // queued: still held
  // s2 was pushed out of the queue by s3, so nothing will compute it unless it is requested again.
  EXPECT_TRUE(cache.needsField(key, "s2"));
  EXPECT_FALSE(cache.needsField(key, "s4"));
  worker.finish(0);
  ASSERT_EQ(worker.jobs.size(), 2u);  // the queued one starts when the running one lands
  EXPECT_EQ(worker.jobs[1].rgba, fourth.premultipliedBytes());
  EXPECT_EQ(fourth.shareCount(), 1);
  worker.finish(1);
  EXPECT_EQ(worker.jobs.size(), 2u);
  EXPECT_TRUE(cache.isFresh(key, "s1"));
  EXPECT_FALSE(cache.isFresh(key, "s2"));
  EXPECT_TRUE(cache.isFresh(key, "s4"));
  // One notification for each landed field, s1 and s4. The replaced requests cause none.
  EXPECT_EQ(notified, 2);
}

TEST_F(BevelFieldCacheTest, ThreeSignaturesPerKeyOldestDroppedFirst) {
  std::vector<toolkit::Image> bodies;
  for (int i = 0; i < 4; ++i) bodies.push_back(body(12, 12, 2 + i));
  std::optional<toolkit::Image> firstField;
  for (int i = 0; i < 3; ++i) {
    cache.request(key, "s" + std::to_string(i), bodies[i]);
    worker.finish(worker.jobs.size() - 1);
    // This extra handle outlives the cache's own, so its share count can later show whether the
    // cache let the field go.
    if (i == 0) firstField = cache.lookup(key, "s0");
  }
  EXPECT_TRUE(cache.isFresh(key, "s0"));
  // Coming back to an earlier body finds its field, and replaces no other.
  cache.request(key, "s1", bodies[1]);
  worker.finish(worker.jobs.size() - 1);
  EXPECT_TRUE(cache.isFresh(key, "s0"));
  EXPECT_TRUE(cache.isFresh(key, "s2"));
  cache.request(key, "s3", bodies[3]);
  worker.finish(worker.jobs.size() - 1);
  // s3 is the fourth signature of the key and kFieldsPerKey is 3, so the oldest, s0, makes room.
  EXPECT_FALSE(cache.isFresh(key, "s0"));
  EXPECT_TRUE(cache.isFresh(key, "s1"));
  EXPECT_TRUE(cache.isFresh(key, "s2"));
  EXPECT_TRUE(cache.isFresh(key, "s3"));
  EXPECT_EQ(firstField->shareCount(), 1);  // the dropped field is no longer held
  EXPECT_EQ(lookupBytes(key, "s0"), fieldOf(bodies[3]));  // the newest stands in
  // An exact match wins over the newest field, which is s3 here.
  EXPECT_EQ(lookupBytes(key, "s2"), fieldOf(bodies[2]));
}

// The limit of one running computation holds per key. Both jobs start at once, and answering the
// second first shows that neither waits for the other.
TEST_F(BevelFieldCacheTest, KeysComputeSideBySide) {
  const std::string other = BevelFieldCache::keyFor("layer", 2) + "|p32";
  cache.request(key, "s", body(10, 10, 3));
  cache.request(other, "s", body(20, 20, 6));
  ASSERT_EQ(worker.jobs.size(), 2u);
  worker.finish(1);
  EXPECT_TRUE(cache.isFresh(other, "s"));
  EXPECT_FALSE(cache.isFresh(key, "s"));
}

TEST_F(BevelFieldCacheTest, FailuresAreLoggedAndLetTheQueueGoOn) {
  LogLines log;
  cache.request(key, "s1", body(10, 10, 3));
  cache.request(key, "s2", body(10, 10, 4));
  worker.fail(0, "worker gone");
  EXPECT_TRUE(log.has("BevelFieldCache: field failed for " + key + ": worker gone"));
  EXPECT_FALSE(cache.isFresh(key, "s1"));
  // A failure leaves no mark on the signature, so a later paint may request it again.
  EXPECT_TRUE(cache.needsField(key, "s1"));
  // The failure of s1 started the queued s2, just as a landing would have.
  ASSERT_EQ(worker.jobs.size(), 2u);
  // A 10 x 10 field needs 400 bytes. The size is checked when the answer arrives, so a short one
  // ends as a logged failure and not as a stored image.
  worker.jobs[1].done.complete(Bytes(7, 0));  // an answer of the wrong size
  deliverPosted();
  EXPECT_TRUE(log.has("BevelFieldCache: field failed for " + key + ": bevel field: 7 bytes are not 10 x 10"));
  EXPECT_FALSE(cache.lookup(key, "s2"));
  // Listeners hear of landed fields only; neither failure reached them.
  EXPECT_EQ(notified, 0);
}

TEST_F(BevelFieldCacheTest, EmptyAndOversizedBodiesAreRefusedBeforeTheWorker) {
  LogLines log;
  cache.request(key, "s1", toolkit::Image());
  // The line is expected without delivering posted work first: a refusal is logged within the
  // request call.
  EXPECT_TRUE(log.has("BevelFieldCache: field failed for " + key + ": no pixels"));
  // A second cache on the same fake worker, with a budget of 100 pixels.
  BevelFieldCache small(worker.executor(), 100);
  small.request(key, "s1", body(11, 10, 3));
  EXPECT_TRUE(log.has("BevelFieldCache: field failed for " + key + ": a body of 11 x 10 pixels is above the field budget of 100 pixels"));
  EXPECT_TRUE(worker.jobs.empty());
  EXPECT_TRUE(small.needsField(key, "s1"));  // nothing runs for it any more
  // Exactly 100 pixels still passes, while the 110 of the body above did not: the budget is
  // inclusive.
  small.request(key, "s1", body(10, 10, 3));
  EXPECT_EQ(worker.jobs.size(), 1u);
}

TEST_F(BevelFieldCacheTest, RemoveMatchesTheWholeLayerId) {
  const std::string a = BevelFieldCache::keyFor("a", 1) + "|p32";
  const std::string ab = BevelFieldCache::keyFor("a|b", 1) + "|p32";   // an id holding "|"
  const std::string aPlus = BevelFieldCache::keyFor("ab", 1) + "|p0";
  for (const auto& k : {a, ab, aPlus}) {
    cache.request(k, "s", body(8, 8, 2));
    worker.finish(worker.jobs.size() - 1);
  }
  cache.remove("a");
  EXPECT_FALSE(cache.isFresh(a, "s"));
  EXPECT_TRUE(cache.isFresh(ab, "s"));
  EXPECT_TRUE(cache.isFresh(aPlus, "s"));
  cache.remove("a|b");
  EXPECT_FALSE(cache.isFresh(ab, "s"));
  EXPECT_TRUE(cache.isFresh(aPlus, "s"));
}

TEST_F(BevelFieldCacheTest, RemoveAndClearDuringWorkDropTheLateResult) {
  const toolkit::Image queued = body(10, 10, 4);
  cache.request(key, "s1", body(10, 10, 3));
  cache.request(key, "s2", queued);
  cache.remove("layer");
  EXPECT_EQ(queued.shareCount(), 1);
  EXPECT_TRUE(cache.needsField(key, "s1"));  // forgotten: a new request starts at once
  // Job 0 is still unanswered, yet s5 starts at once, because remove forgot the running
  // computation and with it the reason to queue.
  cache.request(key, "s5", body(10, 10, 6));
  ASSERT_EQ(worker.jobs.size(), 2u);
  worker.finish(0);  // the removed computation lands late and is dropped
  EXPECT_FALSE(cache.lookup(key, "s1"));
  EXPECT_EQ(notified, 0);
  // The late answer of job 0 must not clear the running mark that now belongs to s5, or a paint
  // would start the same work twice.
  EXPECT_FALSE(cache.needsField(key, "s5"));  // the newer one still runs
  EXPECT_EQ(worker.jobs.size(), 2u);          // and the dropped queue never starts
  worker.finish(1);
  EXPECT_TRUE(cache.isFresh(key, "s5"));
  EXPECT_EQ(notified, 1);

  cache.request(key, "s3", body(10, 10, 5));
  cache.request(key, "s4", body(10, 10, 5));
  cache.clear();
  // Job 2 is s3. After clear its answer is dropped, and s4, which was queued behind it, never
  // becomes a fourth job.
  worker.finish(2);
  EXPECT_FALSE(cache.lookup(key, "s3"));
  EXPECT_EQ(worker.jobs.size(), 3u);
  EXPECT_EQ(notified, 1);
}

TEST_F(BevelFieldCacheTest, ClearDropsLandedFields) {
  cache.request(key, "s", body(10, 10, 3));
  worker.finish(0);
  auto field = cache.lookup(key, "s");
  ASSERT_TRUE(field);
  cache.clear();
  EXPECT_FALSE(cache.lookup(key, "s"));
  // An image obtained from lookup stays valid after clear; the caller then holds the last share.
  EXPECT_EQ(field->shareCount(), 1);
}

TEST_F(BevelFieldCacheTest, WatchesCollectNotesAndWaits) {
  cache.noteNeeded(key, "s");  // no watch open: nothing to record
  int started = 0;
  auto load = [&started]() -> QCoro::Task<void> {
    ++started;
    co_return;
  };
  cache.noteWait(load);
  EXPECT_EQ(started, 0);

  auto first = cache.openWatch();
  auto second = cache.openWatch();
  cache.noteNeeded(key, "s1");
  cache.noteNeeded(key, "s2");  // a later note of the key replaces the signature
  cache.noteWait(load);
  // Two watches are open, but the load is started once and both record it.
  EXPECT_EQ(started, 1);
  EXPECT_EQ(first->noted, (std::map<std::string, std::string>{{key, "s2"}}));
  EXPECT_EQ(second->noted, first->noted);
  EXPECT_EQ(first->waits.size(), 1u);
  EXPECT_EQ(second->waits.size(), 1u);

  cache.closeWatch(first);
  cache.request(key, "fresh", body(8, 8, 2));
  worker.finish(0);
  cache.noteNeeded(key, "fresh");  // fresh fields are not noted
  cache.noteNeeded("other|bevel@1.00|p0", "x");
  // The closed watch keeps what it had and gains nothing from later notes.
  EXPECT_EQ(first->noted.size(), 1u);
  EXPECT_EQ(second->noted.size(), 2u);
  EXPECT_EQ(second->noted.count(key), 1u);
  // A landed field of the key does not erase an earlier note: s2 stays recorded although "fresh"
  // is now held.
  EXPECT_EQ(second->noted[key], "s2");
}

TEST_F(BevelFieldCacheTest, NotedPairsSettleWhenTheirFieldLandsOrNothingComputesIt) {
  using toolkit::testing::await;
  await(cache.whenNotedSettled(Noted{{key, "s1"}}));  // nothing computes it: settled already
  cache.request(key, "s1", body(10, 10, 3));
  cache.request(key, "s2", body(10, 10, 4));
  bool firstSettled = false, bothSettled = false;
  // The captures live in the closure and not in the coroutine's frame, so the lambda has to be a
  // named local that outlives the suspended task. The other waiting lambdas in these tests follow
  // the same rule.
  auto waitFirst = [&]() -> QCoro::Task<void> {
    auto settled = cache.whenNotedSettled(Noted{{key, "s1"}});
    co_await std::move(settled);
    firstSettled = true;
  };
  auto waitBoth = [&]() -> QCoro::Task<void> {
    // Nothing computes s9, so that pair is settled from the start and only s1 holds this wait
    // back.
    auto settled = cache.whenNotedSettled(Noted{{key, "s1"}, {key + "x", "s9"}});
    co_await std::move(settled);
    bothSettled = true;
  };
  auto a = waitFirst();
  auto b = waitBoth();
  deliverPosted();
  EXPECT_FALSE(firstSettled);
  worker.finish(0);
  EXPECT_TRUE(firstSettled);
  EXPECT_TRUE(bothSettled);

  bool queuedSettled = false;
  auto waitQueued = [&]() -> QCoro::Task<void> {
    // By now s2 has left the queue: the landing of s1 started it as job 1, which is the job failed
    // below.
    auto settled = cache.whenNotedSettled(Noted{{key, "s2"}});
    co_await std::move(settled);
    queuedSettled = true;
  };
  auto c = waitQueued();
  deliverPosted();
  EXPECT_FALSE(queuedSettled);
  worker.fail(1, "boom");  // a failed field counts as settled
  EXPECT_TRUE(queuedSettled);
}

TEST_F(BevelFieldCacheTest, RemoveDuringWorkSettlesItsWaiters) {
  cache.request(key, "s1", body(10, 10, 3));
  bool settled = false;
  auto wait = [&]() -> QCoro::Task<void> {
    auto pairs = cache.whenNotedSettled(Noted{{key, "s1"}});
    co_await std::move(pairs);
    settled = true;
  };
  auto task = wait();
  deliverPosted();
  EXPECT_FALSE(settled);
  // Once the computation is forgotten, nothing computes s1 any more, and that counts as settled.
  // Without this the waiter would hang until a late answer came.
  cache.remove("layer");
  deliverPosted();
  EXPECT_TRUE(settled);
}

TEST_F(BevelFieldCacheTest, WatchSettlesToWhetherAnotherAttemptCanGainAnything) {
  using toolkit::testing::await;
  auto failing = []() -> QCoro::Task<void> {
    throw std::runtime_error("shader missing");
    // Never reached, but its presence makes the lambda a coroutine, so the exception ends up in
    // the returned task instead of escaping from the call to start.
    co_return;
  };
  auto loading = []() -> QCoro::Task<void> { co_return; };

  auto nothing = cache.openWatch();
  cache.noteWait(failing);
  cache.closeWatch(nothing);
  EXPECT_FALSE(await(cache.whenWatchSettled(nothing)));  // noted nothing, its waits all failed

  auto loaded = cache.openWatch();
  cache.noteWait(failing);
  cache.noteWait(loading);
  cache.closeWatch(loaded);
  // One successful load is enough; the failed one beside it does not count against the result.
  EXPECT_TRUE(await(cache.whenWatchSettled(loaded)));

  auto noted = cache.openWatch();
  cache.noteNeeded(key, "s1");
  cache.request(key, "s1", body(10, 10, 3));
  cache.closeWatch(noted);
  bool done = false, again = false;
  auto wait = [&]() -> QCoro::Task<void> {
    auto settled = cache.whenWatchSettled(noted);
    again = co_await std::move(settled);
    done = true;
  };
  auto task = wait();
  deliverPosted();
  EXPECT_FALSE(done);
  worker.fail(0, "boom");  // noted a field: true even though the field failed
  EXPECT_TRUE(done);
  EXPECT_TRUE(again);
}

TEST_F(BevelFieldCacheTest, SettleTimeoutBoundsAWorkerThatNeverAnswers) {
  toolkit::VirtualClock clock;
  LogLines log;
  auto watch = cache.openWatch();
  cache.noteNeeded(key, "s1");
  cache.request(key, "s1", body(10, 10, 3));
  cache.closeWatch(watch);
  bool timedOut = false;
  std::optional<bool> again;
  auto wait = [&]() -> QCoro::Task<void> {
    // The callback's value becomes the result of the bounded wait, and the flag lets the test tell
    // that true from the true the watch itself could give.
    auto bounded = settleTimeout<bool>(cache.whenWatchSettled(watch), [&] {
      timedOut = true;
      return true;
    });
    again = co_await std::move(bounded);
  };
  auto task = wait();
  // One millisecond short of the default limit of 10 s nothing may have happened yet; the next
  // step reaches it exactly.
  clock.advance(9999ms);
  deliverPosted();
  EXPECT_FALSE(again);
  clock.advance(1ms);
  deliverPosted();
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again);
  EXPECT_TRUE(timedOut);  // the caller learns it was a timeout, not a landed field
  EXPECT_TRUE(log.has("BevelFieldCache: settle wait timed out after 10000 ms"));
  worker.finish(0);  // the late field still lands; the finished wait ignores it
  EXPECT_TRUE(cache.isFresh(key, "s1"));
}

TEST(SettleTimeout, TheFutureFirstCancelsTheTimer) {
  toolkit::VirtualClock clock;
  toolkit::Completer<int> answer("answer");
  std::optional<int> got;
  bool timedOut = false;
  auto wait = [&]() -> QCoro::Task<void> {
    auto bounded = settleTimeout<int>(answer.future(), [&] {
      timedOut = true;
      return -1;
    });
    got = co_await std::move(bounded);
  };
  auto task = wait();
  clock.advance(5s);
  answer.complete(7);
  deliverPosted();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 7);
  // The answer at 5 s cancelled the timer, so none is left pending. The further 10 s run past the
  // original limit without calling onTimeout.
  EXPECT_EQ(clock.pendingTimers(), 0u);
  clock.advance(10s);
  EXPECT_FALSE(timedOut);

  toolkit::Completer<int> failing("failing");
  std::string error;
  auto waitFailure = [&]() -> QCoro::Task<void> {
    try {
      // A failure passes through to the awaiting caller as the same exception. The fallback 0 is
      // for a timeout and does not replace an error.
      auto bounded = settleTimeout<int>(failing.future(), [] { return 0; });
      co_await std::move(bounded);
    } catch (const std::exception& e) {
      error = e.what();
    }
  };
  auto second = waitFailure();
  failing.completeError(std::make_exception_ptr(std::runtime_error("gone")));
  deliverPosted();
  EXPECT_EQ(error, "gone");
}

TEST(BevelFieldCodec, PacksSixteenBitsIntoRedAndGreen) {
  struct Case {
    float d;
    std::uint8_t red, green;
  };
  // For example, -0.5 gives (1023.5 * 32) = 32752 = 127 * 256 + 240. At the top, 1024 would give
  // 65536 and is clamped to 65535, the same value as 1023.96875.
  const Case cases[] = {
      {-1024.0f, 0, 0},    {-2000.0f, 0, 0},     {1024.0f, 255, 255}, {5000.0f, 255, 255},
      {0.0f, 128, 0},      {-1.0f / 64, 128, 0},  // 32767.5 rounds away from zero
      {1.0f / 32, 128, 1}, {-0.5f, 127, 240},    {1023.96875f, 255, 255},
  };
  for (const auto& c : cases) {
    const Bytes packed = packBevelField({c.d});
    EXPECT_EQ(packed, (Bytes{c.red, c.green, 0, 255})) << c.d;
    const double back = (packed[0] * 256 + packed[1]) / 32.0 - 1024;
    // Clamped values cannot be recovered, so only distances strictly inside the range are decoded.
    // One level is 1/32 pixel, hence rounding loses at most 1/64, which -1/64 reaches exactly.
    if (c.d > -1024 && c.d < 1023.96875f) {
      EXPECT_NEAR(back, c.d, 1.0 / 64) << c.d;
    }
  }
}

TEST(BevelFieldCodec, SignedDistanceNegativeInsideWithCoverageOnTheEdge) {
  // A 3 x 3 opaque block in a 7 x 7 plane, one of its edge pixels partly covered.
  Bytes rgba(7 * 7 * 4, 0);
  // Only alpha is written. The colours stay zero, so the distances below can come from alpha
  // alone.
  auto alpha = [&](int x, int y) -> std::uint8_t& { return rgba[(y * 7 + x) * 4 + 3]; };
  for (int y = 2; y <= 4; ++y)
    for (int x = 2; x <= 4; ++x) alpha(x, y) = 255;
  // 51 of 255 is a coverage of 0.2.
  alpha(4, 2) = 51;
  const std::vector<float> d = bevelSignedDistance(rgba, 7, 7);
  auto at = [&](int x, int y) { return d[y * 7 + x]; };
  EXPECT_FLOAT_EQ(at(2, 2), -0.5f);                          // opaque, next to the outside
  // The nearest pixel that is not opaque is the partly covered (4, 2), diagonally sqrt(2) away.
  // The transparent ones straight across are 2 away and would give -1.5.
  EXPECT_FLOAT_EQ(at(3, 3), static_cast<float>(0.5 - std::sqrt(2.0)));
  EXPECT_FLOAT_EQ(at(4, 2), static_cast<float>(0.5 - 0.2));  // placed by its coverage
  EXPECT_FLOAT_EQ(at(1, 3), 0.5f);                           // transparent, next to the inside
  EXPECT_FLOAT_EQ(at(1, 1), static_cast<float>(std::sqrt(2.0) - 0.5));
  // Two pixels above the block's top row, less the half pixel from a centre to the edge.
  EXPECT_FLOAT_EQ(at(3, 0), 1.5f);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) {
      const int a = alpha(x, y);
      // The partly covered pixel is in neither branch: its sign follows its coverage, and at 0.2
      // it lies at +0.3.
      if (a == 255) {
        EXPECT_LT(at(x, y), 0) << x << "," << y;
      } else if (a == 0) {
        EXPECT_GT(at(x, y), 0) << x << "," << y;
      }
    }
}

TEST(BevelFieldCodec, SmoothedDistanceIsTwoBinomialBlurs) {
  // Unequal odd sides would expose swapped axes, and the small plane lets the blur's repeated
  // edges affect much of the result.
  const toolkit::Image image = body(13, 9, 3.3);
  const Bytes rgba = image.premultipliedBytes();
  const std::vector<float> d = bevelSignedDistance(rgba, 13, 9);
  // Two direct 5 x 5 binomial convolutions with repeated edges.
  const double w[5] = {1, 4, 6, 4, 1};
  auto blur = [&](const std::vector<double>& in) {
    std::vector<double> out(in.size());
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 13; ++x) {
        double v = 0;
        for (int j = -2; j <= 2; ++j)
          for (int i = -2; i <= 2; ++i)
            v += w[i + 2] * w[j + 2] * in[std::clamp(y + j, 0, 8) * 13 + std::clamp(x + i, 0, 12)];
        // The weights 1, 4, 6, 4, 1 add up to 16, so the 5 x 5 products add up to 256 and a
        // constant field keeps its value.
        out[y * 13 + x] = v / 256;
      }
    return out;
  };
  const std::vector<double> expected = blur(blur(std::vector<double>(d.begin(), d.end())));
  const std::vector<float> smoothed = bevelSmoothedDistance(rgba, 13, 9);
  ASSERT_EQ(smoothed.size(), expected.size());
  // The reference works in double and the codec returns floats, so the two agree closely but not
  // bit for bit.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(smoothed[i], expected[i], 1e-5) << i;
  EXPECT_EQ(bevelFieldRgba({rgba, 13, 9}), packBevelField(smoothed));
  // 467 bytes, one short of 13 x 9 x 4 = 468.
  EXPECT_THROW(bevelFieldRgba({Bytes(13 * 9 * 4 - 1), 13, 9}), std::invalid_argument);
}

TEST(BevelFieldCache, TheRealWorkerComputesTheField) {
  BevelFieldCache cache;
  const toolkit::Image image = body(40, 30, 9);
  const Bytes expected = bevelFieldRgba({image.premultipliedBytes(), 40, 30});
  int notified = 0;
  auto subscription = cache.addListener([&] { ++notified; });
  cache.request("l|bevel@1.00|p8", "s", image);
  // The work runs on the real pool and lands through the event loop, so the loop has to be pumped
  // until the listener has been called.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return notified == 1; }));
  const auto field = cache.lookup("l|bevel@1.00|p8", "s");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->premultipliedBytes(), expected);
}

}  // namespace
}  // namespace kestrune

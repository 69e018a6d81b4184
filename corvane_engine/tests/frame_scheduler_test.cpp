/*
 * Tests frame pacing from the bare throttle up to a complete render loop. The throttle gets
 * invented nanosecond ticks and so depends on no clock, while the scheduler tests run real worker
 * threads at high rates and collect their ticks in a TickSink. The FrameScheduler_ exports take no
 * handle and share state across the process, so their fixture stops the scheduler and clears the
 * target after each test. NativeRenderLoop adds a render thread and a manager over a counting
 * renderer: an accepted request becomes a task on that thread, which finishes a frame and then
 * calls the post-render callback.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine_test_support.h"
#include "rendering/frame_clock.h"
#include "rendering/frame_scheduler.h"
#include "rendering/render_manager.h"
#include "toolkit/testing/process_threads.h"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr uint64_t kBase = 1'000'000'000'000ull;  // an arbitrary steady-clock origin
// 1,000,000,000 / 60, rounded down.
constexpr uint64_t kBlank60 = 16'666'666;          // one 60 Hz vertical blank
// 1,000,000,000 / 30, rounded down. Two 60 Hz blanks make 33,333,332, one nanosecond short of
// this, so pacing at 30 relies on the throttle accepting ticks that are slightly early.
constexpr uint64_t kPeriod30 = 33'333'333;

// ---- throttle, with injected ticks ----

struct ThrottleCase {
  // Also becomes part of the GoogleTest name, so it must be unique and hold just letters, digits
  // and underscores.
  const char* name;
  // Target in frames per second; 0 means no throttle.
  int32_t target;
  std::vector<uint64_t> ticks;  // offsets from kBase
  // One answer per tick, in the same order.
  std::vector<bool> delivered;
};
// Printed by name: GoogleTest would otherwise print the case's bytes, padding and all.
void PrintTo(const ThrottleCase& c, std::ostream* out) { *out << c.name; }

class ThrottleCases : public ::testing::TestWithParam<ThrottleCase> {};

// One throttle takes the whole sequence in order, because each answer depends on the deadline left
// by the ticks before it.
TEST_P(ThrottleCases, DeliversTheExpectedTicks) {
  const ThrottleCase& c = GetParam();
  FrameThrottle throttle;
  std::vector<bool> got;
  for (uint64_t t : c.ticks) got.push_back(throttle.admit(kBase + t, c.target));
  EXPECT_EQ(got, c.delivered);
}

// The cases mark out the tolerance: a tick up to and including 1 ms before the deadline is
// delivered, one 2 ms before it is skipped. At target 30 on 60 Hz, the blank at 16,666,666 is far
// too early and the one at 33,333,332 misses the deadline by 1 ns, so every second blank passes.
INSTANTIATE_TEST_SUITE_P(
    Grid, ThrottleCases,
    ::testing::Values(
        ThrottleCase{"NoTargetDeliversEveryBlank", 0, {0, 1, kBlank60, kBlank60 + 2}, {true, true, true, true}},
        ThrottleCase{"Target30At60HzDeliversEverySecondBlank",
                     30,
                     {0, kBlank60, 2 * kBlank60, 3 * kBlank60, 4 * kBlank60, 5 * kBlank60},
                     {true, false, true, false, true, false}},
        ThrottleCase{"HalfAMillisecondEarlyCounts", 30, {0, kPeriod30 - 500'000}, {true, true}},
        ThrottleCase{"TwoMillisecondsEarlyIsSkipped", 30, {0, kPeriod30 - 2'000'000, kPeriod30}, {true, false, true}},
        ThrottleCase{"ExactlyOneMillisecondEarlyCounts", 30, {0, kPeriod30 - 1'000'000}, {true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameThrottle, ALateTickStaysOnTheOldGrid) {
  FrameThrottle throttle;
  ASSERT_TRUE(throttle.admit(kBase, 30));
  // The first admitted tick starts the grid, with the deadline one period after it.
  const uint64_t deadline = throttle.deadline;
  EXPECT_EQ(deadline, kBase + kPeriod30);
  // 3.5 periods after the deadline: delivered, next deadline 4 periods after the old one.
  ASSERT_TRUE(throttle.admit(deadline + 3 * kPeriod30 + kPeriod30 / 2, 30));
  // The deadline moves by whole periods to the next grid point after the tick. Counting one period
  // from the late tick itself would give 4.5 periods and shift the grid.
  EXPECT_EQ(throttle.deadline, deadline + 4 * kPeriod30);
}

TEST(FrameThrottle, ChangingTheTargetRestartsTheGridAtTheNextTick) {
  FrameThrottle throttle;
  ASSERT_TRUE(throttle.admit(kBase, 30));
  // 1 ms later would be skipped at 30; at 20 it starts a new grid and is delivered.
  EXPECT_FALSE(throttle.admit(kBase + 2'000'000, 30));
  // The same tick time that was just refused: a changed target drops the old deadline, so the tick
  // counts as the first of a new grid.
  EXPECT_TRUE(throttle.admit(kBase + 2'000'000, 20));
  EXPECT_EQ(throttle.lastFps, 20);
  // The new grid starts at the 2 ms tick, and a target of 20 gives a period of 50 ms.
  EXPECT_EQ(throttle.deadline, kBase + 2'000'000 + 50'000'000);
  // Back to no throttle: state cleared, everything delivered.
  EXPECT_TRUE(throttle.admit(kBase + 2'000'001, 0));
  EXPECT_EQ(throttle.lastFps, 0);
  EXPECT_EQ(throttle.deadline, 0u);
}

TEST(FrameThrottle, PeriodIsNeverZero) {
  EXPECT_EQ(FrameThrottle::periodFor(30), kPeriod30);
  // 1,000,000,000 / 2,000,000,000 is 0 in whole numbers and is raised to 1, since a grid with a
  // period of zero could not advance.
  EXPECT_EQ(FrameThrottle::periodFor(2'000'000'000), 1u);
}

// ---- scheduler objects ----

TEST(FrameSchedulerObject, FpsOfZeroOrLessPacesAtSixty) {
  // The schedulers are built but not started; only the period worked out from the rate is read.
  for (int32_t fps : {0, -4}) {
    EXPECT_EQ(DisplayFrameScheduler(fps).fallbackPeriod(), 16'666'666u);
    EXPECT_EQ(TimerFrameScheduler(fps).interval(), 16'666'666u);
  }
  EXPECT_EQ(TimerFrameScheduler(120).interval(), 8'333'333u);
}

// A negative target becomes 0, the value for no throttle, so the throttle never sees a negative
// rate.
TEST(FrameSchedulerObject, NegativeTargetIsStoredAsZero) {
  TimerFrameScheduler scheduler(60);
  scheduler.setTargetFps(-5);
  EXPECT_EQ(scheduler.targetFps(), 0);
  scheduler.setTargetFps(24);
  EXPECT_EQ(scheduler.targetFps(), 24);
}

// Counts ticks and wakes a waiter.
struct TickSink {
  // Guards both ticks and threads, which the worker writes while the test reads.
  std::mutex lock;
  std::condition_variable signal;
  std::vector<uint64_t> ticks;
  std::set<long> threads;  // the kernel ids of the threads that ticked
  void add(uint64_t t) {
    {
      std::lock_guard g(lock);
      ticks.push_back(t);
      threads.insert(toolkit::testing::currentThreadId());
    }
    // Notifies after the lock is released, so the woken waiter can take it at once.
    signal.notify_all();
  }
  // Whether every thread that ticked has ended: none can tick any more.
  bool tickingThreadsEnded() {
    // True as well when nothing has ticked yet, so wait for a tick before relying on the answer.
    std::lock_guard g(lock);
    for (long id : threads) {
      if (toolkit::testing::threadIsAlive(id)) return false;
    }
    return true;
  }
  // Returns false on timeout. More than n ticks may have arrived by the time it returns, as the
  // worker keeps going.
  bool waitFor(size_t n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock g(lock);
    return signal.wait_for(g, timeout, [&] { return ticks.size() >= n; });
  }
  size_t count() {
    std::lock_guard g(lock);
    return ticks.size();
  }
};

TEST(FrameSchedulerObject, ATimerStartedWhileRunningKeepsItsFirstCallback) {
  // Declared before the scheduler and so destroyed after it, because the callbacks hold references
  // to the sinks.
  TickSink first, second;
  TimerFrameScheduler scheduler(1000);
  scheduler.start([&](uint64_t t) { first.add(t); });
  scheduler.start([&](uint64_t t) { second.add(t); });
  // Three ticks in the first sink show that the second start did not take over; the second sink
  // must still be empty after the stop.
  ASSERT_TRUE(first.waitFor(3));
  scheduler.stop();
  EXPECT_EQ(second.count(), 0u);
  EXPECT_FALSE(scheduler.running());
}

TEST(FrameSchedulerObject, ADisplaySchedulerStartedAgainRestartsWithTheNewCallback) {
  TickSink first, second;
  DisplayFrameScheduler scheduler(500);
  scheduler.start([&](uint64_t t) { first.add(t); });
  ASSERT_TRUE(first.waitFor(1));
  scheduler.start([&](uint64_t t) { second.add(t); });
  // Read once the second start has returned. If the count is the same at the end, the old callback
  // was out of use by then, with no last tick slipping through.
  const size_t firstAtRestart = first.count();
  ASSERT_TRUE(second.waitFor(2));
  scheduler.stop();
  EXPECT_EQ(first.count(), firstAtRestart);
}

TEST(FrameSchedulerObject, TicksAreSteadyClockTimesInOrder) {
  TickSink sink;
  DisplayFrameScheduler scheduler(500);
  // The two clock readings enclose the whole run, the second being taken after the stop, so each
  // tick must lie strictly between them.
  const uint64_t before = rendering::steadyClockNanos();
  scheduler.start([&](uint64_t t) { sink.add(t); });
  ASSERT_TRUE(sink.waitFor(3));
  scheduler.stop();
  const uint64_t after = rendering::steadyClockNanos();
  std::lock_guard g(sink.lock);
  for (size_t i = 0; i < sink.ticks.size(); ++i) {
    EXPECT_GT(sink.ticks[i], before);
    EXPECT_LT(sink.ticks[i], after);
    if (i > 0) {
      EXPECT_GT(sink.ticks[i], sink.ticks[i - 1]);
    }
  }
}

TEST(FrameSchedulerObject, StopClearsCallbackPortAndThrottleButKeepsTheTarget) {
  TickSink sink;
  TimerFrameScheduler scheduler(1000);
  // Half the timer's rate, so that the throttle really holds state for the stop to clear.
  scheduler.setTargetFps(500);
  scheduler.start([&](uint64_t t) { sink.add(t); });
  ASSERT_TRUE(sink.waitFor(2));
  scheduler.stop();
  const size_t atStop = sink.count();
  EXPECT_EQ(scheduler.throttle().lastFps, 0);
  EXPECT_EQ(scheduler.throttle().deadline, 0u);
  EXPECT_EQ(scheduler.targetFps(), 500);
  // Ticks by hand after the stop: if the callback were still stored, the sink would count one
  // more.
  scheduler.tick(rendering::steadyClockNanos());  // no callback any more
  EXPECT_EQ(sink.count(), atStop);
}

TEST(FrameSchedulerObject, PortModePostsNothingWithoutAPortRuntime) {
  TimerFrameScheduler scheduler(1000);
  // The port number is arbitrary. Without a port runtime the scheduler still counts as running in
  // port mode, and stop resets the port to 0.
  scheduler.startWithPort(77);
  EXPECT_TRUE(scheduler.running());
  EXPECT_TRUE(scheduler.portMode());
  EXPECT_EQ(scheduler.port(), 77);
  scheduler.stop();
  EXPECT_FALSE(scheduler.portMode());
  EXPECT_EQ(scheduler.port(), 0);
}

TEST(FrameSchedulerObject, EveryThreeHundredthTimerTickWritesItsStatistics) {
  TickSink sink;
  ::testing::internal::CaptureStderr();
  TimerFrameScheduler scheduler(2000);
  scheduler.start([&](uint64_t t) { sink.add(t); });
  // Waits one tick beyond the 300th, so the 300th has been dealt with completely, its statistics
  // line included. The result is kept and asserted later, so that the capture is ended first even
  // on a timeout.
  const bool reached = sink.waitFor(301);
  scheduler.stop();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reached);
  EXPECT_NE(err.find("[CorvaneVk:Sched] interval="), std::string::npos) << err;
  EXPECT_NE(err.find("us callback="), std::string::npos);
  // 500 µs is the interval of a 2000 Hz timer.
  EXPECT_NE(err.find("us target=500us\n"), std::string::npos);
}

// ---- exports ----

TickSink* exportSink = nullptr;
// A second pointer, not a reuse of exportSink, so a late tick from the replaced scheduler would
// still be counted in the first sink and be noticed.
TickSink* secondSink = nullptr;

class FrameSchedulerExports : public ::testing::Test {
 protected:
  // Stop alone is not enough: a target outlives a stop and would throttle the next test's
  // requests.
  void TearDown() override {
    FrameScheduler_stop();
    FrameScheduler_setTargetFps(0);
  }
};

TEST_F(FrameSchedulerExports, StartDeliversTicksAndStopEndsThem) {
  TickSink sink;
  exportSink = &sink;
  FrameScheduler_start([](uint64_t t) { exportSink->add(t); }, 500);
  ASSERT_TRUE(sink.waitFor(3));
  FrameScheduler_stop();
  const size_t atStop = sink.count();
  // Stronger than comparing counts, which might stay equal by chance: the worker thread itself
  // must be gone when stop returns.
  EXPECT_TRUE(sink.tickingThreadsEnded()) << "the stop returned before its worker ended";
  EXPECT_EQ(sink.count(), atStop);
}

TEST_F(FrameSchedulerExports, StartingAgainReplacesTheScheduler) {
  TickSink first, second;
  exportSink = &first;
  secondSink = &second;
  FrameScheduler_start([](uint64_t t) { exportSink->add(t); }, 500);
  ASSERT_TRUE(first.waitFor(1));
  FrameScheduler_start([](uint64_t t) { secondSink->add(t); }, 500);
  // Taken after the second start has returned, when the first callback must already be out of use.
  const size_t firstAtReplace = first.count();
  ASSERT_TRUE(second.waitFor(2));
  EXPECT_EQ(first.count(), firstAtReplace);
  // A port start replaces it as well: callback ticks end.
  FrameScheduler_startWithPort(5, 500);
  const size_t secondAtReplace = second.count();
  EXPECT_TRUE(second.tickingThreadsEnded()) << "the replaced scheduler's worker still runs";
  EXPECT_EQ(second.count(), secondAtReplace);
}

TEST_F(FrameSchedulerExports, PortApiCannotBeBoundWithoutAPortRuntime) {
  EXPECT_EQ(FrameScheduler_initPortApi(nullptr), -1);
  // Gives a non-null address; without a port runtime the answer must be -1 here as well as for
  // null.
  int data = 0;
  EXPECT_EQ(FrameScheduler_initPortApi(&data), -1);
}

TEST_F(FrameSchedulerExports, SteadyClockIsInMicroseconds) {
  // The neighbouring readings are divided down to microseconds. All three may fall in the same
  // microsecond, so the bounds below allow equality.
  const int64_t before = int64_t(rendering::steadyClockNanos() / 1000);
  const int64_t now = FrameScheduler_steadyClockUs();
  const int64_t after = int64_t(rendering::steadyClockNanos() / 1000);
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

// A render manager that renders nothing but counts its frames.
class CountingFrames : public FrameRenderer {
 public:
  // Reports the frame as begun, so that the render goes on to its end.
  bool beginFrame(filament::SwapChain*, uint64_t) override { return true; }
  void render(filament::View*) override {}
  void endFrame() override {}
  // The frame count rises here, on the render thread; it is atomic because the tests read it from
  // their own thread.
  void finishFrame() override { ++frames; }
  std::atomic<int> frames{0};
};

// The user data of the post-render callback: written on the render thread and read by the test,
// hence the atomics. The thread pointer is set in SetUp, before anything can render.
struct PostRender {
  std::atomic<int> calls{0};
  std::atomic<bool> onRenderThread{false};
  RenderThread* thread = nullptr;
};

class NativeRenderLoop : public FrameSchedulerExports {
 protected:
  void SetUp() override {
    auto counting = std::make_unique<CountingFrames>();
    // Ownership moves into the manager on the next line, so this plain pointer is valid only while
    // the manager lives.
    frames = counting.get();
    manager = std::make_unique<RenderManager>(nullptr, std::move(counting));
    thread = std::make_unique<RenderThread>(nullptr);
    ASSERT_TRUE(thread->started());
    post.thread = thread.get();
  }
  // The base teardown comes first, so the scheduler has stopped and forgotten the manager and
  // thread before they are destroyed. The thread then goes while post and the manager still exist,
  // as its tasks use both.
  void TearDown() override {
    FrameSchedulerExports::TearDown();
    thread.reset();
  }
  // Kept out of SetUp because one test needs to begin with nothing set.
  void wire() {
    FrameScheduler_setRenderManager(manager.get());
    FrameScheduler_setRenderThread(thread.get());
    FrameScheduler_setPostRenderCallback(
        [](void* user) {
          auto* p = static_cast<PostRender*>(user);
          // Stored before the call count rises, so a test that has seen the call also sees this
          // flag.
          p->onRenderThread = p->thread->isCurrent();
          ++p->calls;
        },
        &post);
  }
  // Holds the render thread until the returned promise is fulfilled.
  std::promise<void> blockRenderThread() {
    std::promise<void> release;
    auto gate = std::make_shared<std::shared_future<void>>(release.get_future().share());
    std::promise<void> entered;
    // The lambda may refer to the local promise because this function does not return before the
    // promise is fulfilled. The gate is shared instead, as the task goes on waiting after the
    // return. If a test leaves early, destroying the returned promise ends that wait too.
    thread->append([gate, &entered] {
      entered.set_value();
      gate->wait();
    });
    // Without this wait the caller could send its request before the thread is really held.
    entered.get_future().wait();
    return release;
  }
  // Waits for `n` post-render calls, then for the render task that made the last one
  // to end (it clears the in-flight mark after the call).
  void waitForCalls(int n) {
    // Tries for 5000 sleeps of 1 ms and reports no timeout; the callers find a shortfall through
    // their own counts.
    for (int i = 0; i < 5000 && post.calls.load() < n; ++i) std::this_thread::sleep_for(1ms);
    corvane::testing::drain(thread.get());
  }

  CountingFrames* frames = nullptr;
  std::unique_ptr<RenderManager> manager;
  std::unique_ptr<RenderThread> thread;
  PostRender post;
};

TEST_F(NativeRenderLoop, RequestRenderNeedsAManagerAndAThread) {
  EXPECT_FALSE(FrameScheduler_requestRender(kBase));
  FrameScheduler_setRenderManager(manager.get());
  // A manager alone is not enough; the request is refused until the thread is set as well.
  EXPECT_FALSE(FrameScheduler_requestRender(kBase));
  FrameScheduler_setRenderThread(thread.get());
  EXPECT_TRUE(FrameScheduler_requestRender(kBase));
  FrameScheduler_stop();
  // Nothing waits for the frame explicitly: stop must not return before the queued render has
  // finished.
  EXPECT_EQ(frames->frames.load(), 1);
  // Stop forgets the manager and the thread.
  EXPECT_FALSE(FrameScheduler_requestRender(kBase + kPeriod30));
}

TEST_F(NativeRenderLoop, ARenderInFlightRefusesRequestsAndRunsThePostRenderCallback) {
  wire();
  std::promise<void> release = blockRenderThread();
  EXPECT_TRUE(FrameScheduler_requestRender(kBase));
  // No target is set, so the refusal comes from the render in flight and not from the throttle.
  EXPECT_FALSE(FrameScheduler_requestRender(kBase + 1));
  release.set_value();
  waitForCalls(1);
  EXPECT_EQ(post.calls.load(), 1);
  EXPECT_TRUE(post.onRenderThread.load());
  EXPECT_TRUE(FrameScheduler_requestRender(kBase + 2));
  waitForCalls(2);
  EXPECT_EQ(frames->frames.load(), 2);
}

TEST_F(NativeRenderLoop, RequestsAreThrottledToTheTarget) {
  wire();
  FrameScheduler_setTargetFps(30);
  EXPECT_TRUE(FrameScheduler_requestRender(kBase));
  // Lets the first render finish, so that the next refusal can only come from the throttle.
  waitForCalls(1);
  EXPECT_FALSE(FrameScheduler_requestRender(kBase + 10'000'000));  // 23 ms early
  EXPECT_TRUE(FrameScheduler_requestRender(kBase + kPeriod30));
  waitForCalls(2);
  EXPECT_EQ(frames->frames.load(), 2);
}

TEST_F(NativeRenderLoop, ARefusedFirstRequestStillStartsTheGridAtItsTime) {
  wire();
  std::promise<void> release = blockRenderThread();
  // Keeps one render in flight, so that the first request under the new target has to be refused.
  EXPECT_TRUE(FrameScheduler_requestRender(kBase - 5'000'000));  // no throttle: in flight
  FrameScheduler_setTargetFps(30);
  EXPECT_FALSE(FrameScheduler_requestRender(kBase));  // refused, but the grid starts at kBase
  release.set_value();
  waitForCalls(1);
  EXPECT_TRUE(FrameScheduler_requestRender(kBase + 10'000'000));  // late for kBase: queued
  waitForCalls(2);
  // The grid began at kBase, so the next deadline is kBase + 33.3 ms and this request is 13.3 ms
  // early. A grid begun by the request at 10 ms would have its deadline at 43.3 ms.
  EXPECT_FALSE(FrameScheduler_requestRender(kBase + 20'000'000));
  // On a grid started by the queued request this would be 10 ms early.
  EXPECT_TRUE(FrameScheduler_requestRender(kBase + kPeriod30));
  waitForCalls(3);
  EXPECT_EQ(frames->frames.load(), 3);
}

TEST_F(NativeRenderLoop, TheNativeLoopRendersOnEveryTickAndStopWaitsForIt) {
  wire();
  // Taken while the fixture's render thread already exists, so comparing later leaves just the
  // threads the loop created.
  const std::set<long> before = toolkit::testing::threadIds();
  FrameScheduler_startNativeRenderLoop(1000);
  waitForCalls(3);
  // The thread the start made is the loop's worker.
  std::set<long> workers;
  for (long id : toolkit::testing::threadIds()) {
    if (!before.count(id)) workers.insert(id);
  }
  EXPECT_EQ(workers.size(), 1u);
  FrameScheduler_stop();
  EXPECT_GE(post.calls.load(), 3);
  const int atStop = frames->frames.load();
  // A finished frame and its callback come in pairs; a difference would mean that stop returned
  // between the two.
  EXPECT_EQ(atStop, post.calls.load());  // nothing was left half done
  // Its worker has ended, so no render can follow.
  for (long id : workers) EXPECT_FALSE(toolkit::testing::threadIsAlive(id));
  // Lets a render task still waiting in the queue run, so that it would show up in the frame
  // count.
  corvane::testing::drain(thread.get());
  EXPECT_EQ(frames->frames.load(), atStop);
}

}  // namespace

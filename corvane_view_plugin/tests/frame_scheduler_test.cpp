// The plug-in's frame scheduler: timer-paced ticks to a native callback or a native
// port, restarts that leave one pacing thread, and the native-port interface.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "corvane_view_plugin/native_port_api.h"
#include "plugin_test_support.h"
#include "toolkit/testing/process_threads.h"

namespace corvane::viewhost::windows::testing {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Records ticks from pacing threads while the test thread reads them, hence the lock in each
// method. Entry i of ticks and entry i of threads belong to the same tick.
struct TickLog {
  std::mutex lock;
  std::vector<int64_t> ticks;
  std::vector<std::thread::id> threads;
  std::set<long> kernelIds;  // of the threads that ticked
  void add(int64_t tick) {
    std::lock_guard<std::mutex> guard(lock);
    ticks.push_back(tick);
    threads.push_back(std::this_thread::get_id());
    kernelIds.insert(toolkit::testing::currentThreadId());
  }
  // Whether every thread that ticked has ended: none can tick any more.
  bool tickingThreadsEnded() {
    std::lock_guard<std::mutex> guard(lock);
    // With no tick recorded this loop finds nothing and the result is true, so a test has to wait
    // for a tick before the answer proves anything.
    for (long id : kernelIds) {
      if (toolkit::testing::threadIsAlive(id)) return false;
    }
    return true;
  }
  size_t size() {
    std::lock_guard<std::mutex> guard(lock);
    return ticks.size();
  }
  void clear() {
    std::lock_guard<std::mutex> guard(lock);
    ticks.clear();
    threads.clear();
    kernelIds.clear();
  }
  // Returns a copy so that the caller can index the ticks without holding the lock.
  std::vector<int64_t> copy() {
    std::lock_guard<std::mutex> guard(lock);
    return ticks;
  }
};
// The scheduler calls a plain function pointer that gets only the tick, so the logs have to be
// globals. Separate callbacks and logs show which start a tick belongs to.
TickLog callbackA;
TickLog callbackB;
TickLog posted;
std::atomic<int64_t> lastPort{0};

void tickA(int64_t tick) { callbackA.add(tick); }
void tickB(int64_t tick) { callbackB.add(tick); }
bool postTick(int64_t port, int64_t value) {
  // The port is stored before the tick is logged, so once a test has seen a tick, lastPort is
  // already set.
  lastPort = port;
  posted.add(value);
  return true;
}

EncodableValue address(void (*fn)(int64_t)) {
  return EncodableValue(static_cast<int64_t>(reinterpret_cast<uintptr_t>(fn)));
}

// Polls every 2 ms and gives up after 5 seconds, so a scheduler that never ticks fails the test
// instead of hanging it.
bool waitForTicks(TickLog& log, size_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (log.size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Waits until the pacing thread has waited out `count` more frame periods than `from`, and
// so finished what it did after all but the last of them.
bool waitForPacedFrames(const CorvaneViewPlugin& plugin, uint64_t from, uint64_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Counts frames and not ticks, because a test that expects no posts has no tick to wait for.
  // With `from` 10 and `count` 3 it returns once the counter reaches 13.
  while (plugin.pacedFrames() < from + count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The logs are shared by the tests of one process.
class FrameSchedulerTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    callbackA.clear();
    callbackB.clear();
    posted.clear();
  }
};

// Reads the steady clock in nanoseconds, the scale on which the ticks are compared with it below.
int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEST_F(FrameSchedulerTest, CallbackTicksComeFromThePacingThreadAtLeastAFrameApart) {
  CaptureStderr();
  const int64_t before = nowNanos();
  Answer started = call("startFrameScheduler", EncodableList{address(tickA), 30});
  EXPECT_EQ(started.value, EncodableValue(int64_t{0}));
  ASSERT_TRUE(waitForTicks(callbackA, 4));
  call("stopFrameScheduler");
  std::string err = GetCapturedStderr();
  // At least four frames were paced, but the fallback may be reported just once and not on each
  // frame.
  EXPECT_EQ(countOf(err, "Failed to get DXGI output for WaitForVBlank, falling back to timer"), 1) << err;

  std::vector<int64_t> ticks = callbackA.copy();
  EXPECT_GE(ticks.front(), before + 16'666'666) << "ticks are monotonic nanoseconds after a frame's wait";
  // The bound is one second divided by 60, cut to whole nanoseconds. It is only a lower limit, so
  // a slow machine that stretches the gaps does not fail the test.
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], 16'666'666) << i;
  EXPECT_NE(callbackA.threads.front(), std::this_thread::get_id());

  // Stopped: no tick arrives after the stop has answered, for the thread that ticked ended
  // before it answered.
  const size_t count = callbackA.size();
  EXPECT_TRUE(callbackA.tickingThreadsEnded());
  EXPECT_EQ(callbackA.size(), count);
  EXPECT_FALSE(plugin->frameSchedulerRunning());
}

TEST_F(FrameSchedulerTest, ASecondStartEndsTheFirstPacingThreadBeforeTicksResume) {
  call("startFrameScheduler", EncodableList{address(tickA), 60});
  ASSERT_TRUE(waitForTicks(callbackA, 1));
  call("startFrameScheduler", EncodableList{address(tickB), 60});
  // Read after the second start has answered, when the first thread must have ended. Waiting for
  // three ticks of B then gives a leftover thread time to show itself by raising A's count.
  const size_t aAfterRestart = callbackA.size();
  ASSERT_TRUE(waitForTicks(callbackB, 3));
  call("stopFrameScheduler");
  EXPECT_EQ(callbackA.size(), aAfterRestart) << "the first thread still ticked after the restart";
}

TEST_F(FrameSchedulerTest, StopWhenIdleAnswersZero) {
  EXPECT_EQ(call("stopFrameScheduler").value, EncodableValue(int64_t{0}));
  EXPECT_EQ(call("stopFrameScheduler", EncodableList{1, 2}).value, EncodableValue(int64_t{0}));
}

// Goes through the states in order: not ready, refused for its major version, ready with port 0,
// ready with a real port. The init answers are int32, unlike the int64 zeros of the other methods.
TEST_F(FrameSchedulerTest, PortTicksArePostedOnlyOnceTheNativePortInterfaceIsReady) {
  // Before any successful initialisation: nothing posted, and 0 answers -1.
  EXPECT_EQ(call("initDartApi", int64_t{0}).value, EncodableValue(int32_t{-1}));
  CorvaneNativePortApi wrongVersion{CORVANE_NATIVE_PORT_API_MAJOR + 1, 0, &postTick};
  EXPECT_EQ(call("initDartApi", static_cast<int64_t>(reinterpret_cast<uintptr_t>(&wrongVersion))).value,
            EncodableValue(int32_t{-1}));
  const uint64_t beforeReady = plugin->pacedFrames();
  call("startFrameSchedulerWithPort", EncodableList{int64_t{77}, 60});
  // Waiting for three frames means that the work of the first two is finished, so an empty log
  // shows that posting was held back and not merely late.
  ASSERT_TRUE(waitForPacedFrames(*plugin, beforeReady, 3));
  call("stopFrameScheduler");
  EXPECT_EQ(posted.size(), 0u);

  // Static, so that the table and its function pointer stay valid for the rest of the process,
  // however long the plug-in side keeps using them.
  static CorvaneNativePortApi api{CORVANE_NATIVE_PORT_API_MAJOR, 1, &postTick};
  EXPECT_EQ(call("initDartApi", static_cast<int64_t>(reinterpret_cast<uintptr_t>(&api))).value,
            EncodableValue(int32_t{0}));
  // Once ready it stays ready, whatever the argument.
  EXPECT_EQ(call("initDartApi", int64_t{0}).value, EncodableValue(int32_t{0}));
  EXPECT_EQ(call("initDartApi", "x").value, EncodableValue(int32_t{0}));

  // A port of 0 posts nothing.
  const uint64_t beforeZero = plugin->pacedFrames();
  call("startFrameSchedulerWithPort", EncodableList{int64_t{0}, 60});
  ASSERT_TRUE(waitForPacedFrames(*plugin, beforeZero, 4));
  EXPECT_EQ(posted.size(), 0u);

  // No stop comes before this: the start itself replaces the scheduler still running with port 0.
  call("startFrameSchedulerWithPort", EncodableList{int64_t{77}, 60});
  ASSERT_TRUE(waitForTicks(posted, 2));
  call("stopFrameScheduler");
  EXPECT_EQ(lastPort.load(), 77);
  std::vector<int64_t> ticks = posted.copy();
  EXPECT_GE(ticks[1] - ticks[0], 16'666'666);
}

// stopFrameScheduler is not called, so the plug-in's destruction alone has to end the thread. The
// log is a global and outlives the plug-in, so a late tick would still be counted.
TEST_F(FrameSchedulerTest, DestroyingThePluginStopsItsPacingThread) {
  call("startFrameScheduler", EncodableList{address(tickA), 60});
  ASSERT_TRUE(waitForTicks(callbackA, 1));
  channel.reset();
  registrar.reset();  // destroys the plug-in
  const size_t count = callbackA.size();
  EXPECT_TRUE(callbackA.tickingThreadsEnded()) << "the pacing thread outlived the plug-in";
  EXPECT_EQ(callbackA.size(), count);
}

}  // namespace
}  // namespace corvane::viewhost::windows::testing

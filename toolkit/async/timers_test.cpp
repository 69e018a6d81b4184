/*
 * Runs delays, timers and the debouncer on the real event loop, where exact times cannot be
 * promised, so the checks are about order, lower bounds and counts. pumpUntil() waits for
 * something that must happen; pumpPastTimersDueWithin() gives something that must not happen the
 * time to show itself.
 */
#include "toolkit/async/timers.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <thread>

#include "toolkit/async/ui_thread.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/testing/test_support.h"

namespace {

using namespace std::chrono_literals;
using toolkit::blockingWait;
using toolkit::testing::pumpPastTimersDueWithin;
using toolkit::testing::pumpUntil;

// Starts measuring before the delay is created and reads both results after resuming, so the time
// includes the whole wait.
QCoro::Task<qint64> timedDelay(std::chrono::milliseconds d, bool* onUi) {
  QElapsedTimer t;
  t.start();
  co_await toolkit::delay(d);
  *onUi = toolkit::isUiThread();
  co_return t.elapsed();
}

// A timer due long after a delay: the loop fires timers in the order they fall due, so a
// delay that has not ended before it waited far longer than asked, however slow the machine.
struct LongAfter {
  explicit LongAfter(std::chrono::milliseconds due) {
    timer.setSingleShot(true);
    // Qt's default coarse timers may be off by 5 percent, which is a full second on a 20 s timer.
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [this] { fired = true; });
    timer.start(due);
  }
  QTimer timer;
  bool fired = false;
};

TEST(Delay, WaitsAtLeastTheDurationAndResumesOnUi) {
  bool onUi = false;
  // Started before the delay, so its 20 s run from slightly earlier than the delay's 50 ms.
  LongAfter later(20s);
  qint64 ms = blockingWait(timedDelay(50ms, &onUi));
  // elapsed() counts whole milliseconds, so one is allowed for rounding.
  EXPECT_GE(ms, 49);
  EXPECT_FALSE(later.fired) << "the delay ended after a timer due 20 s from its start";
  EXPECT_TRUE(onUi);
}

TEST(Delay, ZeroCompletes) {
  bool onUi = false;
  LongAfter later(10s);
  blockingWait(timedDelay(0ms, &onUi));
  EXPECT_FALSE(later.fired);
  EXPECT_TRUE(onUi);
}

TEST(Delay, CancelledDelayFailsEarly) {
  toolkit::CancellationToken token;
  // Cancelled from another thread while it waits; uncancelled, it would outlast the test.
  auto task = toolkit::delay(24h, token);
  // The delay has already registered with the token. Its error is set on this thread but reaches
  // the waiting coroutine through the UI loop.
  std::thread canceller([token] {
    std::this_thread::sleep_for(20ms);
    token.cancel();
  });
  EXPECT_THROW(blockingWait(std::move(task)), toolkit::CancelledError);
  canceller.join();
}

TEST(Delay, AlreadyCancelledFailsAtOnce) {
  toolkit::CancellationToken token;
  token.cancel();
  EXPECT_THROW(blockingWait(toolkit::delay(10s, token)), toolkit::CancelledError);
}

TEST(Delay, UncancelledTokenDelayCompletes) {
  toolkit::CancellationToken token;
  EXPECT_NO_THROW(blockingWait(toolkit::delay(5ms, token)));
  // The finished delay removed its callback from the token, so there is nothing left to run.
  token.cancel();  // later cancellation is harmless
}

TEST(PeriodicTimer, TicksUntilStopped) {
  toolkit::PeriodicTimer timer;
  EXPECT_FALSE(timer.isActive());
  int ticks = 0;
  timer.start(5ms, [&] { ++ticks; });
  EXPECT_TRUE(timer.isActive());
  EXPECT_EQ(timer.interval(), 5ms);
  ASSERT_TRUE(pumpUntil([&] { return ticks >= 3; }));
  timer.stop();
  EXPECT_FALSE(timer.isActive());
  int at = ticks;
  ASSERT_TRUE(pumpPastTimersDueWithin(40ms));  // eight intervals
  EXPECT_EQ(ticks, at);
}

TEST(PeriodicTimer, CallbackMayStopAndDestroyTheTimer) {
  auto timer = std::make_unique<toolkit::PeriodicTimer>();
  int ticks = 0;
  timer->start(1ms, [&] {
    ++ticks;
    // Destroys the timer while its callback is running. The next tick is already armed by then and
    // is cancelled by the destruction, so the count stays at 1.
    timer.reset();
  });
  ASSERT_TRUE(pumpUntil([&] { return ticks == 1; }));
  ASSERT_TRUE(pumpPastTimersDueWithin(20ms));
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(timer);
}

TEST(PeriodicTimer, ThrowingCallbackKeepsTicking) {
  toolkit::PeriodicTimer timer;
  int ticks = 0;
  timer.start(1ms, [&] {
    ++ticks;
    // The next tick was armed before this callback began, so the exception cannot break the
    // series.
    throw std::runtime_error("tick failed");
  });
  EXPECT_TRUE(pumpUntil([&] { return ticks >= 3; }));
}

TEST(PeriodicTimer, RestartReplacesCallback) {
  toolkit::PeriodicTimer timer;
  int a = 0, b = 0;
  timer.start(1ms, [&] { ++a; });
  // The loop has not run since the first start, so the first callback never gets a chance to tick.
  timer.start(1ms, [&] { ++b; });
  ASSERT_TRUE(pumpUntil([&] { return b >= 2; }));
  EXPECT_EQ(a, 0);
}

TEST(Debouncer, OnlyTheLastCallRuns) {
  toolkit::Debouncer d(20ms);
  std::vector<int> ran;
  // The five calls come without a turn of the loop between them. Each replaces the action before
  // it, which leaves only the one with i = 4.
  for (int i = 0; i < 5; ++i) d.call([&ran, i] { ran.push_back(i); });
  EXPECT_TRUE(d.isPending());
  ASSERT_TRUE(pumpUntil([&] { return !ran.empty(); }));
  ASSERT_TRUE(pumpPastTimersDueWithin(40ms));  // twice the wait
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0], 4);
  EXPECT_FALSE(d.isPending());
}

TEST(Debouncer, FlushAndCancel) {
  // An hour is far beyond the test's length, so an action that runs must have been run by flush().
  toolkit::Debouncer d(1h);
  int ran = 0;
  d.call([&] { ++ran; });
  d.flush();
  EXPECT_EQ(ran, 1);
  d.call([&] { ++ran; });
  d.cancel();
  EXPECT_FALSE(d.isPending());
  // After cancel() no action is stored, so this flush finds nothing and the count stays at 1.
  d.flush();
  EXPECT_EQ(ran, 1);
}

}  // namespace

#include "toolkit/async/timers.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <memory>
#include <thread>

#include "toolkit/async/ui_thread.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/testing/test_support.h"

namespace {

using namespace std::chrono_literals;
using toolkit::blockingWait;
using toolkit::testing::pumpUntil;

QCoro::Task<qint64> timedDelay(std::chrono::milliseconds d, bool* onUi) {
  QElapsedTimer t;
  t.start();
  co_await toolkit::delay(d);
  *onUi = toolkit::isUiThread();
  co_return t.elapsed();
}

TEST(Delay, WaitsAtLeastTheDurationAndResumesOnUi) {
  bool onUi = false;
  qint64 ms = blockingWait(timedDelay(50ms, &onUi));
  EXPECT_GE(ms, 49);
  EXPECT_LT(ms, 2000);
  EXPECT_TRUE(onUi);
}

TEST(Delay, ZeroCompletes) {
  bool onUi = false;
  EXPECT_LT(blockingWait(timedDelay(0ms, &onUi)), 1000);
  EXPECT_TRUE(onUi);
}

TEST(Delay, CancelledDelayFailsEarly) {
  toolkit::CancellationToken token;
  QElapsedTimer t;
  t.start();
  auto task = toolkit::delay(10s, token);
  std::thread canceller([token] {
    std::this_thread::sleep_for(20ms);
    token.cancel();
  });
  EXPECT_THROW(blockingWait(std::move(task)), toolkit::CancelledError);
  canceller.join();
  EXPECT_LT(t.elapsed(), 5000);
}

TEST(Delay, AlreadyCancelledFailsAtOnce) {
  toolkit::CancellationToken token;
  token.cancel();
  EXPECT_THROW(blockingWait(toolkit::delay(10s, token)), toolkit::CancelledError);
}

TEST(Delay, UncancelledTokenDelayCompletes) {
  toolkit::CancellationToken token;
  EXPECT_NO_THROW(blockingWait(toolkit::delay(5ms, token)));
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
  pumpUntil([] { return false; }, 40ms);
  EXPECT_EQ(ticks, at);
}

TEST(PeriodicTimer, CallbackMayStopAndDestroyTheTimer) {
  auto timer = std::make_unique<toolkit::PeriodicTimer>();
  int ticks = 0;
  timer->start(1ms, [&] {
    ++ticks;
    timer.reset();
  });
  ASSERT_TRUE(pumpUntil([&] { return ticks == 1; }));
  pumpUntil([] { return false; }, 20ms);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(timer);
}

TEST(PeriodicTimer, ThrowingCallbackKeepsTicking) {
  toolkit::PeriodicTimer timer;
  int ticks = 0;
  timer.start(1ms, [&] {
    ++ticks;
    throw std::runtime_error("tick failed");
  });
  EXPECT_TRUE(pumpUntil([&] { return ticks >= 3; }));
}

TEST(PeriodicTimer, RestartReplacesCallback) {
  toolkit::PeriodicTimer timer;
  int a = 0, b = 0;
  timer.start(1ms, [&] { ++a; });
  timer.start(1ms, [&] { ++b; });
  ASSERT_TRUE(pumpUntil([&] { return b >= 2; }));
  EXPECT_EQ(a, 0);
}

TEST(Debouncer, OnlyTheLastCallRuns) {
  toolkit::Debouncer d(20ms);
  std::vector<int> ran;
  for (int i = 0; i < 5; ++i) d.call([&ran, i] { ran.push_back(i); });
  EXPECT_TRUE(d.isPending());
  ASSERT_TRUE(pumpUntil([&] { return !ran.empty(); }));
  pumpUntil([] { return false; }, 40ms);
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0], 4);
  EXPECT_FALSE(d.isPending());
}

TEST(Debouncer, FlushAndCancel) {
  toolkit::Debouncer d(1h);
  int ran = 0;
  d.call([&] { ++ran; });
  d.flush();
  EXPECT_EQ(ran, 1);
  d.call([&] { ++ran; });
  d.cancel();
  EXPECT_FALSE(d.isPending());
  d.flush();
  EXPECT_EQ(ran, 1);
}

}  // namespace

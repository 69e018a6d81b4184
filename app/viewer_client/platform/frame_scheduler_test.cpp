#include "app/viewer_client/platform/frame_scheduler.h"

#include <gtest/gtest.h>

#include "app/viewer_client/platform/platform_fakes_test.h"

namespace kestrune::viewer {
namespace {

using testing::FakeTickSource;
using testing::LogCapture;

// A scheduler on a fake tick source and clock, whose frames wait until the test ends them.
struct SchedulerFixture {
  std::shared_ptr<FakeTickSource> ticks = std::make_shared<FakeTickSource>();
  int64_t nowMicros = 0;
  FrameScheduler scheduler{ticks, [this] { return nowMicros; }};
  std::vector<toolkit::Completer<void>> frames;
  int framesStarted = 0;
  int framesEnded = 0;

  SchedulerFixture() {
    scheduler.setOnFrame([this]() -> QCoro::Task<void> {
      ++framesStarted;
      toolkit::Completer<void> done("frame");
      QCoro::Task<void> wait = done.future();
      frames.push_back(done);
      try {
        co_await std::move(wait);
      } catch (...) {
        ++framesEnded;
        throw;
      }
      ++framesEnded;
    });
    toolkit::testing::await(scheduler.start());
  }

  // Ends the oldest frame and waits until the scheduler has seen it end.
  void finishFrame(int64_t lengthMicros, bool fail = false) {
    nowMicros += lengthMicros;
    auto frame = frames.front();
    frames.erase(frames.begin());
    const int ended = framesEnded + 1;
    if (fail) {
      frame.completeError(std::make_exception_ptr(std::runtime_error("boom")));
    } else {
      frame.complete();
    }
    toolkit::testing::pumpUntil([this, ended] { return framesEnded >= ended; });
  }
};

TEST(FrameScheduler, KeepsOneFrameInFlightAndCountsDroppedTicks) {
  SchedulerFixture f;
  EXPECT_EQ(f.ticks->starts, 1);
  EXPECT_EQ(f.ticks->lastFps, 60);

  f.ticks->tick();
  ASSERT_EQ(f.framesStarted, 1);
  EXPECT_TRUE(f.scheduler.isFrameInFlight());
  f.ticks->tick();
  f.ticks->tick();
  f.ticks->tick();
  EXPECT_EQ(f.framesStarted, 1);
  EXPECT_EQ(f.scheduler.droppedSinceStatistics(), 3);

  // The display asked for frames while the first one rendered: the next starts as soon as it
  // ends, without waiting for another tick, and it is the only one in flight.
  f.finishFrame(5000);
  EXPECT_EQ(f.scheduler.frameCount(), 1);
  EXPECT_EQ(f.framesStarted, 2);
  EXPECT_TRUE(f.scheduler.isFrameInFlight());
  EXPECT_EQ(f.scheduler.droppedSinceStatistics(), 3);

  // No tick came during the second frame: nothing starts until the next tick.
  f.finishFrame(5000);
  EXPECT_EQ(f.framesStarted, 2);
  EXPECT_FALSE(f.scheduler.isFrameInFlight());
  f.ticks->tick();
  EXPECT_EQ(f.framesStarted, 3);
}

TEST(FrameScheduler, AMissedTickStartsNoFrameWhenTheFrameFailedOrTheSchedulerPausedOrStopped) {
  enum class End { fails, paused, stopped };
  for (End end : {End::fails, End::paused, End::stopped}) {
    SchedulerFixture f;
    f.ticks->tick();
    f.ticks->tick();  // missed: the first frame is still rendering
    if (end == End::paused) f.scheduler.pause();
    if (end == End::stopped) f.scheduler.stop();
    f.finishFrame(5000, /*fail=*/end == End::fails);
    EXPECT_EQ(f.framesStarted, 1) << int(end);
    EXPECT_FALSE(f.scheduler.isFrameInFlight()) << int(end);
    if (end == End::paused) {
      // Resuming waits for a tick of its own; the one missed before the pause is gone.
      f.scheduler.resume();
      EXPECT_EQ(f.framesStarted, 1);
      f.ticks->tick();
      EXPECT_EQ(f.framesStarted, 2);
    }
  }
}

TEST(FrameScheduler, IgnoresTicksWhilePausedWithoutCountingThem) {
  SchedulerFixture f;
  f.scheduler.pause();
  f.ticks->tick();
  f.ticks->tick();
  EXPECT_EQ(f.framesStarted, 0);
  EXPECT_EQ(f.scheduler.droppedSinceStatistics(), 0);
  EXPECT_EQ(f.ticks->stops, 0) << "pausing leaves the engine's ticks running";
  f.scheduler.resume();
  f.ticks->tick();
  EXPECT_EQ(f.framesStarted, 1);
}

// A minimum interval holds frames apart by their starts: ticks that come sooner are let go,
// neither rendered nor counted as dropped, nor run once the frame in flight ends; the first
// tick after the interval renders. Back to zero, every tick renders again.
TEST(FrameScheduler, AMinimumIntervalHoldsFramesApartByTheirStarts) {
  SchedulerFixture f;
  f.scheduler.setMinimumInterval(std::chrono::milliseconds(500));
  f.ticks->tick();
  ASSERT_EQ(f.framesStarted, 1);  // the first frame renders at once
  f.ticks->tick();                // 0 ms after it began, while it renders
  f.finishFrame(100000);          // ends at 100 ms
  EXPECT_EQ(f.framesStarted, 1) << "a tick inside the interval is no missed frame";
  EXPECT_EQ(f.scheduler.droppedSinceStatistics(), 0);
  f.nowMicros = 499999;
  f.ticks->tick();
  EXPECT_EQ(f.framesStarted, 1);
  f.nowMicros = 500000;
  f.ticks->tick();
  ASSERT_EQ(f.framesStarted, 2);
  // A frame longer than the interval: a tick during it after the interval is a missed one,
  // and the next frame starts as soon as it ends.
  f.nowMicros = 1100000;
  f.ticks->tick();
  EXPECT_EQ(f.framesStarted, 2);
  EXPECT_EQ(f.scheduler.droppedSinceStatistics(), 1);
  f.finishFrame(0);
  EXPECT_EQ(f.framesStarted, 3);
  f.finishFrame(1000);

  f.scheduler.setMinimumInterval(std::chrono::microseconds(0));
  EXPECT_EQ(f.scheduler.minimumInterval().count(), 0);
  for (int i = 0; i < 3; ++i) {
    f.ticks->tick();
    f.finishFrame(1000);
  }
  EXPECT_EQ(f.framesStarted, 6);
}

TEST(FrameScheduler, JankIsAFrameLongerThanTwentyMilliseconds) {
  struct Case {
    int64_t micros;
    int jank;
  };
  for (Case c : {Case{20000, 0}, Case{20100, 1}, Case{16000, 0}}) {
    LogCapture log;
    SchedulerFixture f;
    f.ticks->tick();
    f.finishFrame(c.micros);
    EXPECT_EQ(f.scheduler.jankSinceStatistics(), c.jank) << c.micros;
    EXPECT_EQ(log.count("JANK renderFrame="), c.jank) << c.micros;
    if (c.jank) {
      EXPECT_EQ(log.count("#1 JANK renderFrame=20.1ms"), 1);
    }
  }
}

TEST(FrameScheduler, StatisticsLineEvery120FramesThenCountersRestart) {
  LogCapture log;
  SchedulerFixture f;
  f.ticks->tick();
  f.ticks->tick();
  f.ticks->tick();
  f.ticks->tick();  // three dropped during the first, slow frame
  f.finishFrame(30000);
  // The second frame started when the first ended.
  for (int i = 1; i < 120; ++i) {
    if (i > 1) f.ticks->tick();
    f.finishFrame(10000);
  }
  EXPECT_EQ(f.scheduler.frameCount(), 120);
  // (30 + 119 * 10) / 120 = 10.1666...
  EXPECT_EQ(log.count("120-frame avg=10.2ms max=30.0ms jank=1 drop=3"), 1) << [&] {
    std::string all;
    for (const auto& l : log.lines()) all += l + "\n";
    return all;
  }();
  EXPECT_EQ(f.scheduler.droppedSinceStatistics(), 0);
  EXPECT_EQ(f.scheduler.jankSinceStatistics(), 0);
}

TEST(FrameScheduler, StartTwiceStartsTheEngineOnceAndStopClosesTheListener) {
  SchedulerFixture f;
  toolkit::testing::await(f.scheduler.start());
  EXPECT_EQ(f.ticks->starts, 1);
  TickCallback handedOver = f.ticks->listener;
  ASSERT_NE(handedOver, nullptr);

  f.scheduler.stop();
  EXPECT_EQ(f.ticks->stops, 1);
  EXPECT_FALSE(f.scheduler.isRunning());
  // A tick the engine thread was already delivering when it stopped goes nowhere.
  f.ticks->tickWith(handedOver);
  EXPECT_EQ(f.framesStarted, 0);
}

TEST(FrameScheduler, StopDuringAFrameStillClearsTheFlightAndARestartRenders) {
  SchedulerFixture f;
  f.ticks->tick();
  f.scheduler.stop();
  EXPECT_TRUE(f.scheduler.isFrameInFlight());
  f.finishFrame(1000);
  EXPECT_FALSE(f.scheduler.isFrameInFlight());
  toolkit::testing::await(f.scheduler.start());
  EXPECT_EQ(f.ticks->starts, 2);
  f.ticks->tick();
  EXPECT_EQ(f.framesStarted, 2);
}

TEST(FrameScheduler, AFailedFrameIsLoggedNotCountedAndTheNextTickRenders) {
  LogCapture log;
  SchedulerFixture f;
  f.ticks->tick();
  f.finishFrame(50000, /*fail=*/true);
  EXPECT_EQ(log.count("Frame render error: boom"), 1);
  EXPECT_FALSE(f.scheduler.isFrameInFlight());
  EXPECT_EQ(f.scheduler.frameCount(), 0);
  EXPECT_EQ(f.scheduler.jankSinceStatistics(), 0);
  f.ticks->tick();
  EXPECT_EQ(f.framesStarted, 2);
}

TEST(FrameScheduler, ATickWithoutFrameCallbackIsLostWithAnError) {
  LogCapture log;
  auto ticks = std::make_shared<FakeTickSource>();
  FrameScheduler scheduler(ticks);
  toolkit::testing::await(scheduler.start());
  EXPECT_THROW(scheduler.onTick(0), std::logic_error);
  ticks->tick();
  EXPECT_EQ(log.count("FrameScheduler.setOnFrame must be called before start"), 1);
  EXPECT_FALSE(scheduler.isFrameInFlight());
}

TEST(FrameScheduler, ResetStopsAndForgetsPauseFlightAndCallback) {
  SchedulerFixture f;
  f.scheduler.pause();
  f.scheduler.reset();
  EXPECT_FALSE(f.scheduler.isRunning());
  EXPECT_FALSE(f.scheduler.isPaused());
  EXPECT_FALSE(f.scheduler.hasFrameCallback());
  EXPECT_EQ(f.ticks->stops, 1);
}

}  // namespace
}  // namespace kestrune::viewer

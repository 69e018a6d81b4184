// The client frame scheduler on the engine library's own scheduler thread.
#include <gtest/gtest.h>

#include "app/viewer_client/bindings/engine_exports.h"
#include "app/viewer_client/bindings/engine_library.h"
#include "app/viewer_client/platform/frame_scheduler.h"
#include "toolkit/async/timers.h"
#include "toolkit/testing/test_support.h"

namespace kestrune::viewer {
namespace {

using toolkit::testing::pumpUntil;

TEST(EngineTicks, TheEngineSchedulerDrivesOneFrameAtATimeAndStops) {
  EngineLibrary library(CORVANE_ENGINE_PATH);
  EngineExports exports(library);
  exports.FrameScheduler_setTargetFps(0);
  FrameScheduler scheduler(std::make_shared<EngineTickSource>(exports));
  int started = 0;
  int inFlight = 0;
  int maxInFlight = 0;
  int dropped = 0;
  scheduler.setOnFrame([&started, &inFlight, &maxInFlight]() -> QCoro::Task<void> {
    ++started;
    maxInFlight = std::max(maxInFlight, ++inFlight);
    return [](int* counter) -> QCoro::Task<void> {
      // Longer than several ticks, so ticks arrive while the frame is in flight.
      QCoro::Task<void> slow = toolkit::delay(std::chrono::milliseconds(60));
      co_await std::move(slow);
      --*counter;
    }(&inFlight);
  });
  toolkit::testing::await(scheduler.start());
  ASSERT_TRUE(pumpUntil(
      [&] {
        dropped = std::max(dropped, scheduler.droppedSinceStatistics());
        return scheduler.frameCount() >= 3;
      },
      std::chrono::seconds(10)));
  EXPECT_EQ(maxInFlight, 1);
  EXPECT_GE(dropped, 1) << "ticks during a 60 ms frame are dropped";

  scheduler.stop();
  pumpUntil([&] { return !scheduler.isFrameInFlight(); });
  const int afterStop = started;
  // Ticks the engine's thread posted before it stopped are delivered; none may start a frame.
  ASSERT_TRUE(toolkit::testing::pumpUntilSettledAfter(std::chrono::milliseconds(150)));
  EXPECT_EQ(started, afterStop) << "no frame starts once the engine's ticks are stopped";
}

}  // namespace
}  // namespace kestrune::viewer

/*
 * Drives the lifecycle controller with a real frame scheduler over fake ticks, a fake application
 * state and a fake engine object. The shared journal records the order of engine calls, hook and
 * actions, while the scheduler's running and paused flags show what a held reason did. Tests build
 * a fresh fixture, await start, and then move the application state, tick or mutate.
 */
#include "app/viewer_client/platform/native_rendering_lifecycle_controller.h"

#include <gtest/gtest.h>

#include "app/viewer_client/platform/platform_fakes_test.h"

namespace kestrune::viewer {
namespace {

using namespace testing;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;

struct LifecycleFixture {
  Journal journal;
  std::shared_ptr<FakeTickSource> ticks = std::make_shared<FakeTickSource>();
  FrameScheduler scheduler{ticks};
  std::shared_ptr<FakeLifecycleSource> appState = std::make_shared<FakeLifecycleSource>();
  std::shared_ptr<FakeFilamentApp> app = std::make_shared<FakeFilamentApp>(journal);
  bool surfacesUnavailable = false;
  // The controller comes last because it takes the scheduler's address and its callbacks read the
  // other members; it is also destroyed first, while those still exist.
  NativeRenderingLifecycleController controller{
      [this] { return surfacesUnavailable; },
      [this]() -> QCoro::Task<void> {
        journal.note("postFrame");
        co_return;
      },
      LifecycleDependencies{&scheduler, [this] { return std::shared_ptr<FilamentApp>(app); }, appState}};

  // One tick begins a frame; the event loop must then run until that frame has ended, or the
  // journal would be read too early.
  void renderOneFrame() {
    ticks->tick();
    pumpUntil([this] { return !scheduler.isFrameInFlight(); });
  }
};

TEST(NativeRenderingLifecycleController, AFrameRendersTheAppThenRunsThePostFrameHook) {
  LifecycleFixture f;
  await(f.controller.start());
  EXPECT_TRUE(f.scheduler.isRunning());
  EXPECT_TRUE(f.appState->observed());
  f.renderOneFrame();
  EXPECT_EQ(f.journal.events, (std::vector<std::string>{"render", "postFrame"}));
  EXPECT_EQ(f.scheduler.frameCount(), 1);

  f.app.reset();  // no engine application object: the frame does nothing
  f.renderOneFrame();
  EXPECT_EQ(f.journal.events.size(), 2u);
  EXPECT_EQ(f.scheduler.frameCount(), 2);

  f.controller.stop();
  EXPECT_FALSE(f.scheduler.isRunning());
  EXPECT_FALSE(f.appState->observed());
}

// The hidden state records the lifecycle reason and stops the scheduler; paused finds the reason
// already held, so stops stays at 1 and the log has one line. The inactive state changes nothing,
// and resumed makes the second start.
TEST(NativeRenderingLifecycleController, HidingTwiceStopsOnceAndForegroundingRestarts) {
  LogCapture log;
  LifecycleFixture f;
  await(f.controller.start());
  f.appState->move(AppLifecycleState::hidden);
  f.appState->move(AppLifecycleState::paused);
  EXPECT_EQ(f.ticks->stops, 1);
  EXPECT_EQ(log.count("App hidden, frame scheduler suspended"), 1);
  EXPECT_FALSE(f.scheduler.isRunning());

  f.appState->move(AppLifecycleState::inactive);
  EXPECT_FALSE(f.scheduler.isRunning());

  f.appState->move(AppLifecycleState::resumed);
  // The resume runs detached, so there is no task to await and the test pumps instead.
  EXPECT_TRUE(pumpUntil([&] { return f.scheduler.isRunning(); }));
  EXPECT_EQ(f.ticks->starts, 2);
  EXPECT_FALSE(f.scheduler.isPaused());
  EXPECT_EQ(log.count("App foregrounded, frame scheduler resumed"), 1);
  f.renderOneFrame();
  EXPECT_TRUE(f.journal.contains("render"));
}

// Coming to the foreground drops the reason but returns before the scheduler is started, so starts
// keeps the 1 of the first start.
TEST(NativeRenderingLifecycleController, ForegroundingBeforeTheEngineExistsDoesNotStart) {
  LifecycleFixture f;
  await(f.controller.start());
  f.appState->move(AppLifecycleState::detached);
  f.app.reset();
  f.appState->move(AppLifecycleState::resumed);
  EXPECT_FALSE(f.controller.hasReason(RenderingPauseReason::lifecycle));
  EXPECT_FALSE(f.scheduler.isRunning());
  EXPECT_EQ(f.ticks->starts, 1);
}

// What was set before start must hold after it: a hidden application ends stopped, while an
// explicit pause or an unavailable surface leaves the scheduler running but paused.
TEST(NativeRenderingLifecycleController, StartAppliesTheKnownStateAndHeldReasons) {
  {
    LifecycleFixture f;
    f.appState->state = AppLifecycleState::hidden;
    await(f.controller.start());
    EXPECT_FALSE(f.scheduler.isRunning()) << "a hidden application does not render";
    EXPECT_TRUE(f.controller.hasReason(RenderingPauseReason::lifecycle));
  }
  {
    LifecycleFixture f;
    f.controller.pauseExplicitly();
    f.controller.prepareForInitialization();  // resets the scheduler, not the reasons
    await(f.controller.start());
    EXPECT_TRUE(f.scheduler.isRunning());
    EXPECT_TRUE(f.scheduler.isPaused());
  }
  {
    LifecycleFixture f;
    f.surfacesUnavailable = true;
    await(f.controller.start());
    EXPECT_TRUE(f.scheduler.isPaused());
    // The query is asked afresh at each attempt, so this call changes nothing while the flag is
    // true.
    f.controller.resumeRenderingIfReady();
    EXPECT_TRUE(f.scheduler.isPaused());
    f.surfacesUnavailable = false;
    f.controller.resumeRenderingIfReady();
    EXPECT_FALSE(f.scheduler.isPaused());
  }
}

// Ending the mutation takes out its own reason alone; the explicit one remains, so shouldPause
// stays true until resumeExplicitly.
TEST(NativeRenderingLifecycleController, AnExplicitPauseOutlivesATextureMutation) {
  LifecycleFixture f;
  await(f.controller.start());
  f.controller.pauseExplicitly();
  int answer = await(f.controller.duringTextureMutation<int>([&]() -> QCoro::Task<int> {
    EXPECT_TRUE(f.scheduler.isPaused());
    f.journal.note("action");
    co_return 7;
  }));
  EXPECT_EQ(answer, 7);
  EXPECT_EQ(f.journal.events, (std::vector<std::string>{"drainRequestFrameHooks", "flush", "action"}));
  EXPECT_TRUE(f.scheduler.isPaused());
  EXPECT_FALSE(f.controller.hasReason(RenderingPauseReason::textureMutation));
  f.controller.resumeExplicitly();
  EXPECT_FALSE(f.scheduler.isPaused());
}

// The pause holds back further frames but cannot end the one being rendered: the mutation polls
// until releaseFrame lets it finish, so its postFrame entry must precede the drain.
TEST(NativeRenderingLifecycleController, AMutationWaitsForTheFrameInFlightToFinish) {
  LifecycleFixture f;
  f.app->holdFrames = true;
  await(f.controller.start());
  f.ticks->tick();
  ASSERT_TRUE(f.scheduler.isFrameInFlight());

  bool done = false;
  auto mutation = [](LifecycleFixture* fixture, bool* finished) -> QCoro::Task<void> {
    QCoro::Task<void> fenced = fixture->controller.duringTextureMutation<void>([fixture]() -> QCoro::Task<void> {
      fixture->journal.note("action");
      co_return;
    });
    co_await std::move(fenced);
    *finished = true;
  };
  QCoro::Task<void> running = mutation(&f, &done);
  ASSERT_TRUE(toolkit::testing::pumpUntilIdle());
  EXPECT_FALSE(done);
  EXPECT_FALSE(f.journal.contains("action"));
  EXPECT_TRUE(f.scheduler.isPaused());

  f.app->releaseFrame();
  await(std::move(running));
  EXPECT_EQ(f.journal.events,
            (std::vector<std::string>{"render", "postFrame", "drainRequestFrameHooks", "flush", "action"}));
  EXPECT_FALSE(f.scheduler.isPaused());
}

// The flush fails within the fence, so the action is not reached, yet the pause reason is still
// removed. The second mutation gets past the fence and fails in the action itself.
TEST(NativeRenderingLifecycleController, AFailedMutationReleasesTheFence) {
  LifecycleFixture f;
  await(f.controller.start());
  f.journal.failures.insert("flush");
  EXPECT_THROW(await(f.controller.duringTextureMutation<void>([&]() -> QCoro::Task<void> {
                 f.journal.note("action");
                 co_return;
               })),
               std::runtime_error);
  EXPECT_FALSE(f.journal.contains("action"));
  EXPECT_FALSE(f.scheduler.isPaused());

  try {
    await(f.controller.duringTextureMutation<int>([]() -> QCoro::Task<int> {
      throw std::invalid_argument("bad texture");
      // Execution does not get here, but the co_return makes the lambda a coroutine, so the error
      // is carried by the task and not thrown by the call.
      co_return 0;
    }));
    ADD_FAILURE() << "the action's error must reach the caller";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "bad texture");
  }
  EXPECT_FALSE(f.controller.hasReason(RenderingPauseReason::textureMutation));
  EXPECT_FALSE(f.scheduler.isPaused());
}

}  // namespace
}  // namespace kestrune::viewer

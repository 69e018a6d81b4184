// The showcase backend on the real viewer client and view plug-in (under the test X server):
// start-up on the viewer, the screen material from the built asset bundle, the live texture,
// frames counted before each rendered frame, the idle rules driven by a fake clock and timer,
// and detach. Also the frame-interval window and the ownership swap of colour gradings.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/showcase/corvane_showcase_backend.h"
#include "app/services/showcase/showcase_backend_fixture_test.h"
#include "app/viewer_client/bindings/engine_library.h"
#include "app/viewer_client/implementation/ffi_filament_app.h"
#include "app/viewer_client/platform/frame_scheduler.h"
#include "app/viewer_client/viewer/one_shot.h"
#include "corvane_view_plugin/corvane_view_plugin_c_api.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/plugins/plugin_registrar.h"
#include "toolkit/testing/test_support.h"
#include "toolkit/textures/texture_registrar.h"

namespace kestrune {
namespace {

using namespace backend_testing;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;
using namespace std::chrono_literals;

TEST_F(ShowcaseBackendOnViewer, StartsOneViewerThatStaysIdleUntilSomethingChanges) {
  try {
    await(backend->attachTexture(toolkit::Size(64, 36)));
    ADD_FAILURE() << "attached before start-up";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Showcase backend not started");
  }
  // A grade is kept before start-up (and applied by it); the neutral grade again is no change.
  ShowcaseGrade warm;
  warm.toneMapper = ShowcaseToneMapper::filmic;
  warm.temperature = 0.3;
  warm.vignette = 0.5;
  EXPECT_THROW(await(backend->setColorGrade(warm)), std::logic_error);
  EXPECT_EQ(backend->currentGrade(), warm);
  EXPECT_THROW(await(backend->setKeyLight(ShowcaseKeyLight::fallback())), std::logic_error);

  viewer::FFIFilamentApp::setTransparentSwapChains(true);
  EXPECT_EQ(await(backend->probe()), ShowcaseRendererAvailability(ShowcaseAvailable{}));
  EXPECT_EQ(await(backend->probe()), ShowcaseRendererAvailability(ShowcaseAvailable{}));
  EXPECT_EQ(viewersMade, 1) << "a second probe made another viewer";
  EXPECT_EQ(registered, std::vector<void (*)()>{&stopFrameLoopAtExit});
  EXPECT_FALSE(viewer::FFIFilamentApp::transparentSwapChains());

  ASSERT_TRUE(backend->isStarted());
  EXPECT_FALSE(backend->viewer()->isRendering());
  EXPECT_TRUE(explicitlyPaused());
  ASSERT_TRUE(backend->keyLight());
  EXPECT_TRUE(backend->viewer()->lights().count(*backend->keyLight()));
  EXPECT_TRUE(backend->screenMaterial());
  EXPECT_TRUE(backend->mainScreenInstance());
  EXPECT_TRUE(backend->outerScreenInstance());
  ASSERT_TRUE(backend->placeholder());
  await(backend->setColorGrade(warm));  // unchanged: no engine call
  ShowcaseGrade neutral;
  await(backend->setColorGrade(neutral));
  EXPECT_EQ(backend->currentGrade(), neutral);
  await(backend->setKeyLight(ShowcaseKeyLight{{0, -1, 0}, 80000, 40, 0xFFFFE0C0}));

  // Nothing renders before a texture and a change.
  ASSERT_TRUE(toolkit::testing::pumpUntilSettledAfter(std::chrono::milliseconds(150)));
  EXPECT_EQ(backend->framesRendered(), 0);
  await(backend->renderLive());
  EXPECT_TRUE(timer->armed.empty()) << "a wake without a texture";
}

TEST_F(ShowcaseBackendOnViewer, RendersWhileAwakeAndSleepsByTheRules) {
  ASSERT_EQ(await(backend->probe()), ShowcaseRendererAvailability(ShowcaseAvailable{}));
  const int64_t id = await(backend->attachTexture(toolkit::Size(63.2, 35.5)));
  ASSERT_TRUE(backend->liveTexture());
  EXPECT_EQ(backend->liveTexture()->width, 64);
  EXPECT_EQ(backend->liveTexture()->height, 36);
  EXPECT_TRUE(textures->isRegistered(id));
  EXPECT_EQ(backend->framesRendered(), 0) << "an attach renders nothing by itself";

  // A wake renders, and waits for the new texture's first frame.
  FramesWhileRendering sinceWake(*backend);
  await(backend->renderLive());
  EXPECT_GE(backend->framesRendered(), 1);
  EXPECT_TRUE(backend->viewer()->isRendering());
  EXPECT_FALSE(explicitlyPaused());
  ASSERT_EQ(timer->armed, std::vector<std::chrono::milliseconds>{400ms});

  // First check after 400 ms: more than five frames since the wake puts it to sleep.
  ASSERT_TRUE(pumpUntil([&] { return sinceWake.count() > 5; }, 20s));
  clock += 400ms;
  fireTimer();
  EXPECT_FALSE(backend->viewer()->isRendering());
  EXPECT_TRUE(explicitlyPaused());
  EXPECT_FALSE(backend->isIdleTimerArmed());
  const int asleep = backend->framesRendered();
  ASSERT_TRUE(toolkit::testing::pumpUntilSettledAfter(std::chrono::milliseconds(200)));
  EXPECT_LE(backend->framesRendered(), asleep + 1) << "frames went on after the loop slept";

  // With frames held back, it checks every 100 ms and sleeps once 5 s have passed.
  plugin().lifecycle().onLifecycleStateChanged(viewer::AppLifecycleState::hidden);
  timer->armed.clear();
  await(backend->renderLive());
  clock += 300ms;
  await(backend->renderLive());  // a second change restarts the 400 ms
  EXPECT_EQ(timer->armed, (std::vector<std::chrono::milliseconds>{400ms, 400ms}));
  clock += 400ms;
  fireTimer();
  EXPECT_TRUE(backend->viewer()->isRendering());
  EXPECT_EQ(timer->armed.back(), 100ms);
  clock += 4500ms;
  fireTimer();
  EXPECT_TRUE(backend->viewer()->isRendering()) << "4.9 s after the wake";
  clock += 100ms;
  fireTimer();
  EXPECT_FALSE(backend->viewer()->isRendering()) << "5 s after the wake";
  EXPECT_TRUE(explicitlyPaused());
  plugin().lifecycle().onLifecycleStateChanged(viewer::AppLifecycleState::resumed);

  // Paused: a wake does nothing, and the pending check does nothing.
  await(backend->renderLive());
  ASSERT_TRUE(timer->callback);
  await(backend->setLivePaused(true));
  EXPECT_FALSE(backend->viewer()->isRendering());
  EXPECT_FALSE(timer->callback) << "pausing cancels the pending check";
  timer->armed.clear();
  await(backend->renderLive());
  EXPECT_TRUE(timer->armed.empty());
  await(backend->setLivePaused(false));
  EXPECT_TRUE(backend->viewer()->isRendering()) << "unpausing wakes the loop";

  // The same ceiling size is no resize; a new size waits for its first frame.
  EXPECT_EQ(await(backend->resizeTexture(toolkit::Size(63.9, 35.01))), id);
  const int beforeResize = backend->framesRendered();
  const int64_t resized = await(backend->resizeTexture(toolkit::Size(80, 45)));
  EXPECT_EQ(resized, id) << "the toolkit texture keeps its id across surfaces";
  EXPECT_EQ(backend->liveTexture()->width, 80);
  EXPECT_GT(backend->framesRendered(), beforeResize);

  // Without an applied state the limit is only kept for the next lens.
  await(backend->setLiveMaxCoc(12));
  EXPECT_EQ(backend->liveMaxCoc(), 12);

  await(backend->detachTexture());
  EXPECT_FALSE(backend->liveTexture());
  EXPECT_FALSE(textures->isRegistered(id));
  EXPECT_FALSE(backend->viewer()->isRendering());
  EXPECT_TRUE(explicitlyPaused());
  timer->armed.clear();
  await(backend->renderLive());
  EXPECT_TRUE(timer->armed.empty()) << "no wake without a texture";
}

// On a loaded machine a tick can come while a wake's renderable flag is still on its way to the
// engine: the frame it begins is counted, but not as one since the wake, which counts from the
// moment the viewer has taken the flag. The check after 400 ms keeps the loop awake with five
// frames since the wake (six in all) and puts it to sleep at the next one after a sixth.
TEST_F(ShowcaseBackendOnViewer, AFrameBegunBeforeTheWakeTookHoldIsNotOneOfItsFrames) {
  viewer::FrameScheduler& scheduler = plugin().lifecycle().scheduler();
  ASSERT_EQ(await(backend->probe()), ShowcaseRendererAvailability(ShowcaseAvailable{}));
  await(backend->attachTexture(toolkit::Size(64, 36)));
  ASSERT_TRUE(pumpUntil([&] { return !scheduler.isFrameInFlight(); }, 20s));
  FramesWhileRendering sinceWake(*backend);
  // The fifth frame since the wake is held in its request-frame hooks, after the backend has
  // counted it, so that no sixth begins before the check.
  auto gate = std::make_shared<viewer::OneShot>();
  auto held = std::make_shared<bool>(false);
  auto holding = std::make_shared<std::function<QCoro::Task<void>()>>(
      [gate, held, &sinceWake]() -> QCoro::Task<void> {
        if (gate->isDone() || sinceWake.count() != 5) co_return;
        *held = true;
        QCoro::Task<void> waiting = gate->wait();
        co_await std::move(waiting);
      });
  std::shared_ptr<viewer::FFIFilamentApp> app = viewer::FFIFilamentApp::instance();
  ASSERT_TRUE(app);
  await(app->registerRequestFrameHook(holding));

  QCoro::Task<void> waking = backend->renderLive();
  ASSERT_FALSE(backend->viewer()->isRendering()) << "the engine took the flag at once: nothing to race";
  scheduler.onTick(0);  // the tick that comes first
  EXPECT_EQ(backend->framesRendered(), 1) << "the tick began no frame";
  await(std::move(waking));
  ASSERT_TRUE(backend->viewer()->isRendering());
  const int beforeWake = backend->framesRendered() - sinceWake.count();
  EXPECT_GE(beforeWake, 1);

  ASSERT_TRUE(pumpUntil([&] { return *held; }, 20s));
  EXPECT_EQ(backend->framesRendered(), beforeWake + 5);
  clock += 400ms;
  fireTimer();
  EXPECT_TRUE(backend->viewer()->isRendering()) << "slept with five frames since the wake";
  EXPECT_EQ(timer->armed.back(), 100ms);

  gate->complete();
  ASSERT_TRUE(pumpUntil([&] { return sinceWake.count() > 5; }, 20s));
  clock += 100ms;
  fireTimer();
  EXPECT_FALSE(backend->viewer()->isRendering()) << "more than five frames since the wake";
  EXPECT_TRUE(explicitlyPaused());
  await(app->unregisterRequestFrameHook(holding));
}

// On a loaded machine the frame under way at a change can outlast the longest wake: it draws
// the scene from before the change, so the loop stays awake past 5 s until a frame begun after
// the change is under way, and sleeps then.
TEST_F(ShowcaseBackendOnViewer, AFrameFromBeforeTheChangeThatOutlastsTheWakeIsFollowedByOne) {
  ASSERT_EQ(await(backend->probe()), ShowcaseRendererAvailability(ShowcaseAvailable{}));
  await(backend->attachTexture(toolkit::Size(64, 36)));
  await(backend->renderLive());
  // A frame held in its request-frame hooks, after the backend has counted it.
  auto gate = std::make_shared<viewer::OneShot>();
  auto held = std::make_shared<bool>(false);
  auto holding = std::make_shared<std::function<QCoro::Task<void>()>>([gate, held]() -> QCoro::Task<void> {
    if (gate->isDone()) co_return;
    *held = true;
    QCoro::Task<void> waiting = gate->wait();
    co_await std::move(waiting);
  });
  std::shared_ptr<viewer::FFIFilamentApp> app = viewer::FFIFilamentApp::instance();
  ASSERT_TRUE(app);
  await(app->registerRequestFrameHook(holding));
  ASSERT_TRUE(pumpUntil([&] { return *held; }, 20s));
  const int atChange = backend->framesRendered();

  await(backend->renderLive());  // the change, while the held frame is still under way
  clock += 5000ms;
  fireTimer();
  EXPECT_TRUE(backend->viewer()->isRendering()) << "slept with only a frame from before the change";
  EXPECT_EQ(timer->armed.back(), 100ms);
  EXPECT_EQ(backend->framesRendered(), atChange);

  gate->complete();
  ASSERT_TRUE(pumpUntil([&] { return backend->framesRendered() > atChange; }, 20s)) << "no frame after the change";
  clock += 100ms;
  fireTimer();
  EXPECT_FALSE(backend->viewer()->isRendering()) << "a frame of the change is under way: the loop sleeps";
  EXPECT_TRUE(explicitlyPaused());
  await(app->unregisterRequestFrameHook(holding));
}

// The engine takes a new renderable flag a little later than it is asked to; a change that
// comes while the loop is being put to sleep is still rendered, and the loop sleeps by the
// rules after it.
TEST_F(ShowcaseBackendOnViewer, AChangeDuringTheFallAsleepStillRenders) {
  ASSERT_EQ(await(backend->probe()), ShowcaseRendererAvailability(ShowcaseAvailable{}));
  await(backend->attachTexture(toolkit::Size(64, 36)));
  FramesWhileRendering sinceWake(*backend);
  await(backend->renderLive());
  ASSERT_TRUE(pumpUntil([&] { return sinceWake.count() > 5; }, 20s));
  clock += 400ms;
  auto check = std::exchange(timer->callback, nullptr);
  ASSERT_TRUE(check);
  check();  // the sleep begins and waits for the engine
  ASSERT_TRUE(backend->viewer()->isRendering()) << "the engine took the flag at once: nothing to race";
  await(backend->renderLive());
  const int changed = backend->framesRendered();
  EXPECT_TRUE(pumpUntil([&] { return backend->framesRendered() > changed + 2; }, 10s)) << "the change was not rendered";
  // The view is made renderable again once the engine has taken the sleep's flag.
  EXPECT_TRUE(pumpUntil([&] { return backend->viewer()->isRendering(); }, 5s));
  EXPECT_FALSE(explicitlyPaused());

  ASSERT_TRUE(pumpUntil([&] { return backend->framesRendered() > changed + 5; }, 20s));
  clock += 400ms;
  fireTimer();
  EXPECT_FALSE(backend->viewer()->isRendering());
  EXPECT_TRUE(explicitlyPaused());
}

// The other way round: a pause for an export frame that comes while the loop wakes leaves
// the view asleep, as the pause asks.
TEST_F(ShowcaseBackendOnViewer, APauseDuringAWakeLeavesTheViewAsleep) {
  ASSERT_EQ(await(backend->probe()), ShowcaseRendererAvailability(ShowcaseAvailable{}));
  await(backend->attachTexture(toolkit::Size(64, 36)));
  await(backend->setLivePaused(true));
  ASSERT_FALSE(backend->viewer()->isRendering());
  // Between two export frames: the end of one pause wakes the loop, the next frame pauses it.
  QCoro::Task<void> waking = backend->setLivePaused(false);
  ASSERT_FALSE(backend->viewer()->isRendering()) << "the engine took the flag at once: nothing to race";
  await(backend->setLivePaused(true));
  await(std::move(waking));
  EXPECT_FALSE(backend->viewer()->isRendering());
  EXPECT_TRUE(explicitlyPaused());
}

// While an export runs: frames at least 500 ms apart, and an export frame's end wakes the
// live loop only when a change came while it rendered; back at the full rate the view draws
// what it holds and every end of an export frame wakes it again.
TEST_F(ShowcaseBackendOnViewer, AtTheReducedRateAnExportFramesEndWakesOnlyForAChange) {
  viewer::FrameScheduler& scheduler = plugin().lifecycle().scheduler();
  ASSERT_EQ(await(backend->probe()), ShowcaseRendererAvailability(ShowcaseAvailable{}));
  await(backend->attachTexture(toolkit::Size(64, 36)));
  await(backend->renderLive());
  ASSERT_TRUE(backend->viewer()->isRendering());

  await(backend->setLiveRateReduced(true));
  EXPECT_TRUE(backend->isLiveRateReduced());
  EXPECT_EQ(scheduler.minimumInterval(), std::chrono::microseconds(500ms));
  // An export frame with nothing asked of the live view meanwhile: it stays asleep after it.
  await(backend->setLivePaused(true));
  EXPECT_FALSE(backend->viewer()->isRendering());
  await(backend->setLivePaused(false));
  EXPECT_FALSE(backend->viewer()->isRendering()) << "the end of an export frame woke the live loop";
  EXPECT_FALSE(backend->isIdleTimerArmed());
  EXPECT_TRUE(explicitlyPaused());
  // A change during the export frame is drawn once the frame is done.
  await(backend->setLivePaused(true));
  await(backend->renderLive());
  EXPECT_FALSE(backend->viewer()->isRendering());
  await(backend->setLivePaused(false));
  EXPECT_TRUE(backend->viewer()->isRendering()) << "a change that came while paused was lost";
  // Asleep again, and the next export frame asks nothing: asleep after it too.
  await(backend->setLivePaused(true));
  await(backend->setLivePaused(false));
  EXPECT_FALSE(backend->viewer()->isRendering());

  // Back at the full rate: no interval, and the view wakes to draw what the pause cut short.
  await(backend->setLiveRateReduced(false));
  EXPECT_FALSE(backend->isLiveRateReduced());
  EXPECT_EQ(scheduler.minimumInterval(), std::chrono::microseconds(0));
  EXPECT_TRUE(backend->viewer()->isRendering());
  await(backend->setLivePaused(true));
  await(backend->setLivePaused(false));
  EXPECT_TRUE(backend->viewer()->isRendering()) << "at the full rate an export frame's end wakes the loop";

  // A live loop that went to sleep by its own rule before the export already shows the live
  // scene: export frames with nothing asked meanwhile leave it asleep, also back at the full rate.
  FramesWhileRendering sinceWake(*backend);
  ASSERT_TRUE(pumpUntil([&] { return sinceWake.count() > 5; }, 20s));
  clock += 400ms;
  fireTimer();
  ASSERT_FALSE(backend->viewer()->isRendering());
  await(backend->setLiveRateReduced(true));
  await(backend->setLivePaused(true));
  await(backend->setLivePaused(false));
  await(backend->setLiveRateReduced(false));
  EXPECT_FALSE(backend->viewer()->isRendering()) << "the end of an export woke a settled live view";
  EXPECT_FALSE(backend->isIdleTimerArmed());
  // A change asked during the export is still drawn: asleep while paused, awake once it is over.
  await(backend->setLiveRateReduced(true));
  await(backend->setLivePaused(true));
  await(backend->renderLive());
  await(backend->setLivePaused(false));
  EXPECT_TRUE(backend->viewer()->isRendering()) << "a change that came while paused was lost";

  // Disposal hands the process's scheduler back at the full rate.
  await(backend->setLiveRateReduced(true));
  await(backend->detachTexture());
  await(backend->dispose());
  EXPECT_EQ(scheduler.minimumInterval(), std::chrono::microseconds(0));
}

TEST(FrameStats, KeepsTheLatest240Intervals) {
  FrameStats stats;
  for (int i = 0; i < 240; ++i) stats.add(i);
  ASSERT_EQ(stats.intervals().size(), 240u);
  stats.add(999);
  EXPECT_EQ(stats.intervals().size(), 240u);
  EXPECT_EQ(stats.intervals().front(), 1);
  EXPECT_EQ(stats.intervals().back(), 999);
  FrameStats small(2);
  small.add(1);
  small.add(2);
  small.add(3);
  EXPECT_EQ(small.intervals(), (std::deque<double>{2, 3}));
}

// Screen pictures reach the materials with straight alpha, converted in bands of rows: every
// band, the last short one too, matches the whole-image conversion, clear pixels included.
TEST(ShowcaseStraightPixels, MatchTheWholeImageConversionInEveryBand) {
  const int width = 5, height = 301;
  std::vector<std::uint8_t> straight(std::size_t(width) * height * 4);
  for (std::size_t i = 0; i < straight.size(); i += 4) {
    const std::uint8_t alpha = std::uint8_t((i / 4 * 37) % 256);
    straight[i] = std::uint8_t(i % 251), straight[i + 1] = 200, straight[i + 2] = std::uint8_t(i / 7 % 256);
    straight[i + 3] = alpha;
  }
  const toolkit::Image image = toolkit::Image::fromStraight(width, height, straight);
  EXPECT_EQ(showcaseStraightPixels(image), image.straightBytes());
  EXPECT_TRUE(showcaseStraightPixels(toolkit::Image()).empty());
}

}  // namespace
}  // namespace kestrune

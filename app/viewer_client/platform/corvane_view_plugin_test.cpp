/*
 * Tests the view plug-in facade against fakes: creating viewers, sharing and retrying the engine
 * start, teardown, ended sessions, frame pausing and asset loading. A fixture joins the facade to
 * a fake plug-in over an in-process messenger pair, and its makeApp stands in for engine creation.
 * Fake engine objects write to one journal while the plug-in keeps its own call list, and the
 * tests compare both with what the facade should have caused. Replies and delays need the event
 * loop, so results are taken through await or pumpUntil.
 */
#include "app/viewer_client/platform/corvane_view_plugin.h"

#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include "app/viewer_client/platform/fake_view_plugin_test.h"
#include "app/viewer_client/platform/platform_fakes_test.h"

namespace kestrune::viewer {
namespace {

using namespace testing;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;
using Strings = std::vector<std::string>;

// FakeViewer is built from an application alone, so its view finds the journal through this
// pointer. FacadeFixture sets it, and a fixture must exist before a FakeViewer is made because the
// constructor dereferences it.
Journal* viewerJournal = nullptr;

// A viewer that only has a view and is ready as soon as it is made.
class FakeViewer {
 public:
  // Each view gets a new number, so two viewers in one test leave different "attach" lines in the
  // journal.
  explicit FakeViewer(std::shared_ptr<FilamentApp> app)
      : app(std::move(app)), mainView(std::make_shared<FakeView>(*viewerJournal, "main_view" + std::to_string(++made))) {}
  QCoro::Task<void> initialized() { co_return; }
  std::shared_ptr<View> view() const { return mainView; }

  std::shared_ptr<FilamentApp> app;
  std::shared_ptr<FakeView> mainView;
  // Counts on through the whole process and is not reset between tests, so a test reads the name
  // from the view instead of spelling out a number.
  static inline int made = 0;
};

// Members are destroyed in reverse order, so the facade goes before the scheduler, journal,
// plug-in and messengers it was built on. Keep it declared after them.
struct FacadeFixture {
  // The first messenger is the client's end and the second the platform's end, where the fake
  // plug-in listens.
  std::pair<std::unique_ptr<toolkit::InProcessMessenger>, std::unique_ptr<toolkit::InProcessMessenger>> pair =
      toolkit::InProcessMessenger::createPair();
  FakeViewPlugin plugin{*pair.second};
  Journal journal;
  std::shared_ptr<FakeTickSource> ticks = std::make_shared<FakeTickSource>();
  FrameScheduler scheduler{ticks};
  // The application the lifecycle finds when it looks for an existing one; null means the next
  // viewer has to create it.
  std::shared_ptr<FakeFilamentApp> stored;
  std::vector<FilamentConfig> configs;
  // The hooks handed to makeApp are kept here so that a test can run the engine's teardown by
  // hand.
  LifecycleHook beforeDestroy, afterDestroy;
  std::unique_ptr<CorvaneViewPluginImpl> facade;
  bool sessionChannel = false;

  // The plug-in's channel is the fixture's own, or with `onSessionMessenger` the default one,
  // over the messenger of the session of the moment: the fixture's until a test sets another.
  enum class Channel { own, onSessionMessenger };
  // With Channel::own the channel is passed in as a dependency. Otherwise deps.channel stays
  // unset, and the messenger must be installed before the facade is made and used.
  explicit FacadeFixture(Channel channel = Channel::own) : sessionChannel(channel == Channel::onSessionMessenger) {
    viewerJournal = &journal;
    ViewPluginDependencies deps;
    if (sessionChannel) {
      CorvaneViewPlugin::setMessenger(pair.first.get());
    } else {
      deps.channel = std::make_shared<toolkit::MethodChannel>(*pair.first, kViewPluginChannel);
    }
    // The lambda reads `stored` at each call, so a test that resets it makes the lifecycle see
    // that no application exists.
    deps.lifecycle = LifecycleDependencies{&scheduler, [this] { return std::shared_ptr<FilamentApp>(stored); },
                                           std::make_shared<FakeLifecycleSource>()};
    deps.createApp = [this](FilamentConfig config, LifecycleHook before, LifecycleHook after) {
      return makeApp(this, std::move(config), std::move(before), std::move(after));
    };
    facade = std::make_unique<CorvaneViewPluginImpl>(std::move(deps));
  }
  // The static messenger outlives the fixture, so it is cleared before the pair it points into is
  // destroyed.
  ~FacadeFixture() {
    if (sessionChannel) CorvaneViewPlugin::setMessenger(nullptr);
  }

  // A coroutine of its own with the fixture as a parameter: state reached after a suspension
  // must not be read through a lambda's captures.
  static QCoro::Task<std::shared_ptr<FilamentApp>> makeApp(FacadeFixture* self, FilamentConfig config,
                                                           LifecycleHook before, LifecycleHook after) {
    // Noted before the suspension, so the journal counts creations begun, not only those finished.
    self->journal.note("createApp");
    self->configs.push_back(config);
    QCoro::Task<void> turn = toolkit::delay(std::chrono::milliseconds(1));  // engine creation takes a while
    co_await std::move(turn);
    self->stored = std::make_shared<FakeFilamentApp>(self->journal);
    // The hooks are stored only after the delay, so they are empty until a creation has completed.
    self->beforeDestroy = std::move(before);
    self->afterDestroy = std::move(after);
    std::shared_ptr<FilamentApp> made = self->stored;  // co_return moves from what it is given
    co_return made;
  }

  QCoro::Task<std::shared_ptr<FakeViewer>> createViewer() {
    return CorvaneViewPlugin::createViewerOn<FakeViewer, FilamentApp>(*facade);
  }
};

// Two viewers requested before the event loop turns must join one start: one createApp, one 1x1
// swap chain with both views attached to it, and one pair of plug-in calls.
TEST(CorvaneViewPlugin, OverlappingViewersShareOneInitialisation) {
  FacadeFixture f;
  QCoro::Task<std::shared_ptr<FakeViewer>> first = f.createViewer();
  QCoro::Task<std::shared_ptr<FakeViewer>> second = f.createViewer();
  EXPECT_TRUE(f.facade->isInitializing());
  auto a = await(std::move(first));
  auto b = await(std::move(second));
  EXPECT_FALSE(f.facade->isInitializing());
  EXPECT_EQ(a->app, b->app);
  EXPECT_EQ(f.journal.count("createApp"), 1);
  EXPECT_EQ(f.journal.count("createHeadlessSwapChain 1x1 stencil"), 1);
  // The id comes from the swap chain the application really made, so the check does not depend on
  // how the fakes number theirs.
  const std::string chain = std::to_string(static_cast<FakeSwapChain&>(*f.stored->swapChains.at(0)).id);
  EXPECT_TRUE(f.journal.contains("attach " + a->mainView->name + " to swapchain " + chain));
  EXPECT_TRUE(f.journal.contains("attach " + b->mainView->name + " to swapchain " + chain));
  EXPECT_EQ(f.plugin.calls, (Strings{"getDriverPlatform 1", "getSharedContext 1"}));

  ASSERT_EQ(f.configs.size(), 1u);
  // These two pointers are the fake plug-in's answers to getDriverPlatform and getSharedContext,
  // which shows that each reached its own field of the configuration.
  EXPECT_EQ(f.configs[0].platform, reinterpret_cast<void*>(0x5000));
  EXPECT_EQ(f.configs[0].sharedContext, reinterpret_cast<void*>(0x6000));
  EXPECT_EQ(f.configs[0].stereoscopicEyeCount, 1);
  EXPECT_TRUE(static_cast<bool>(f.configs[0].resourceLoader));
  EXPECT_TRUE(f.scheduler.isRunning()) << "the lifecycle has started the frame scheduler";
}

// Once the first start is over, a second viewer keeps the application but runs the plug-in query
// again and gets a swap chain of its own, at index 1.
TEST(CorvaneViewPlugin, ALaterViewerReusesTheEngineWithANewDefaultSwapChain) {
  FacadeFixture f;
  auto a = await(f.createViewer());
  auto b = await(f.createViewer());
  EXPECT_EQ(a->app, b->app);
  EXPECT_EQ(f.journal.count("createApp"), 1);
  EXPECT_EQ(f.journal.count("createHeadlessSwapChain 1x1 stencil"), 2);
  EXPECT_EQ(f.plugin.callsOf("getDriverPlatform").size(), 2u);
  const std::string secondChain = std::to_string(static_cast<FakeSwapChain&>(*f.stored->swapChains.at(1)).id);
  EXPECT_TRUE(f.journal.contains("attach " + b->mainView->name + " to swapchain " + secondChain));
}

TEST(CorvaneViewPlugin, AFailedInitialisationIsRetriedByTheNextViewer) {
  FacadeFixture f;
  // Only one error is queued. Both overlapping viewers fail on it because they wait for the same
  // run, and the third finds the queue empty and gets the normal answer.
  f.plugin.failNext("getSharedContext", "error", "no GPU context");
  QCoro::Task<std::shared_ptr<FakeViewer>> first = f.createViewer();
  QCoro::Task<std::shared_ptr<FakeViewer>> second = f.createViewer();
  EXPECT_THROW(await(std::move(first)), toolkit::PlatformException);
  EXPECT_THROW(await(std::move(second)), toolkit::PlatformException) << "both share the failed run";
  EXPECT_FALSE(f.facade->isInitializing());
  EXPECT_EQ(f.journal.count("createApp"), 0);
  EXPECT_FALSE(f.scheduler.isRunning()) << "prepared, not started";

  auto viewer = await(f.createViewer());
  EXPECT_NE(viewer, nullptr);
  EXPECT_EQ(f.journal.count("createApp"), 1);
}

TEST(CorvaneViewPlugin, EngineTeardownStopsRenderingAndReleasesThePluginContext) {
  FacadeFixture f;
  await(f.createViewer());
  // Gives the teardown a registered texture to remove; without it the empty registry checked below
  // would prove nothing.
  await(f.facade->createTextureAndBindToView(std::make_shared<FakeView>(f.journal, "shown"), 50, 50));
  ASSERT_TRUE(f.beforeDestroy && f.afterDestroy);

  // The hooks run in the engine's order. The scheduler is checked between them, so rendering must
  // have stopped before afterDestroy begins.
  await(f.beforeDestroy());
  EXPECT_FALSE(f.scheduler.isRunning());
  await(f.afterDestroy());
  EXPECT_TRUE(f.facade->textureSurfaces().registry().descriptors().empty());
  EXPECT_EQ(f.plugin.calls.back(), "destroyContext null");

  f.stored.reset();  // the application object is gone: the next viewer makes a new engine
  await(f.createViewer());
  EXPECT_EQ(f.journal.count("createApp"), 2);
}

TEST(CorvaneViewPlugin, TheDefaultChannelSendsNothingOnceItsSessionEndedAndReachesTheNextSessionsPlugin) {
  FacadeFixture f(FacadeFixture::Channel::onSessionMessenger);
  // The window goes while the plug-in's answer to the first call of the start is on its way.
  f.plugin.holdNext("getDriverPlatform");
  QCoro::Task<std::shared_ptr<FakeViewer>> starting = f.createViewer();
  // The call reaches the fake through the event loop, so the messenger may be removed only once
  // the fake holds it.
  ASSERT_TRUE(pumpUntil([&] { return f.plugin.holding(); }));
  CorvaneViewPlugin::setMessenger(nullptr);
  // The held call now gets its ordinary successful answer, so the exception comes from the next
  // step, which finds no messenger to send on.
  f.plugin.releaseHeld();
  EXPECT_THROW(await(std::move(starting)), toolkit::MissingPluginException);
  EXPECT_EQ(f.plugin.calls, (Strings{"getDriverPlatform 1"})) << "nothing is sent once the session has ended";
  EXPECT_EQ(f.journal.count("createApp"), 0);
  EXPECT_FALSE(f.facade->isInitializing());

  // The next session's viewer starts over that session's messenger.
  auto [app, platform] = toolkit::InProcessMessenger::createPair();
  FakeViewPlugin next(*platform);
  CorvaneViewPlugin::setMessenger(app.get());
  EXPECT_NE(await(f.createViewer()), nullptr);
  EXPECT_EQ(next.calls, (Strings{"getDriverPlatform 1", "getSharedContext 1"}));
  // Still the single call from the first session: the same facade now talks to the new plug-in
  // only.
  EXPECT_EQ(f.plugin.calls.size(), 1u);
  // `app` is destroyed before the fixture's destructor runs, so the static pointer is cleared
  // here, while the messenger still exists.
  CorvaneViewPlugin::setMessenger(nullptr);
}

// The fixture supplies a FakeFilamentApp, which is not an FFIFilamentApp, so creation ends in a
// logic_error and no view may have been attached by then.
TEST(CorvaneViewPlugin, AViewerNeedingTheEngineLibrarysApplicationRefusesAnyOther) {
  FacadeFixture f;
  EXPECT_THROW(await(CorvaneViewPlugin::createViewerOn<FakeViewer, FFIFilamentApp>(*f.facade)), std::logic_error);
  for (const auto& event : f.journal.events) EXPECT_EQ(event.rfind("attach", 0), std::string::npos) << event;
}

TEST(CorvaneViewPlugin, PausingTheFrameSchedulerIsAnExplicitPause) {
  FacadeFixture f;
  await(f.createViewer());
  f.facade->pauseFrameScheduler();
  EXPECT_TRUE(f.scheduler.isPaused());
  f.facade->resumeFrameScheduler();
  EXPECT_FALSE(f.scheduler.isPaused());
}

TEST(CorvaneViewPlugin, LoadsFilesAndPackagedAssets) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const std::string dir = root.path().toStdString();
  std::filesystem::create_directories(dir + "/assets/models");
  {
    // The explicit length keeps the zero byte; without it the string would end after the first
    // byte. The temporary stream closes at the end of the statement, so the file is complete
    // before it is read.
    std::ofstream(dir + "/assets/models/cube.bin", std::ios::binary) << std::string("\x01\x00\x02", 3);
    std::ofstream(dir + "/plain.txt", std::ios::binary) << "from disk";
  }
  // The root is the directory above "assets", because asset names carry that part themselves:
  // "assets/models/cube.bin" is looked up directly below it.
  setenv("VELLICOR_ASSET_ROOT", dir.c_str(), 1);

  const std::vector<uint8_t> disk = await(CorvaneViewPluginImpl::loadAsset("file://" + dir + "/plain.txt"));
  EXPECT_EQ(std::string(disk.begin(), disk.end()), "from disk");
  const std::vector<uint8_t> expected{1, 0, 2};
  EXPECT_EQ(await(CorvaneViewPluginImpl::loadAsset("asset://assets/models/cube.bin")), expected);
  EXPECT_EQ(await(CorvaneViewPluginImpl::loadAsset("assets/models/cube.bin")), expected);

  EXPECT_THROW(await(CorvaneViewPluginImpl::loadAsset("file://" + dir + "/missing.bin")), std::runtime_error);
  EXPECT_THROW(await(CorvaneViewPluginImpl::loadAsset("asset://assets/missing.bin")), std::runtime_error);
  EXPECT_THROW(await(CorvaneViewPluginImpl::loadAsset("asset://../outside.bin")), std::runtime_error);
}

}  // namespace
}  // namespace kestrune::viewer

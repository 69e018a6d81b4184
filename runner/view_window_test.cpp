/*
 * Drives a ViewWindow through its whole life in a running event loop: creation, the application
 * entry, channel calls, window-manager requests, drops, worker replies and destruction. Most tests
 * build the window with the fixture's create(), whose entry merely records what it receives, while
 * the last three pass a throwing entry or leave the default one in place. createTopLevel() returns
 * before the entry has run, so a test that depends on the entry must first pump the loop until
 * entryHasRun() turns true. The link router and the worker and session hooks live outside the
 * window, so the fixture resets them to keep one test's state out of the next.
 */
#include "runner/view_window.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QEventLoop>
#include <QTimer>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "app/vellicor_app/app_entry.h"
#include "runner/link_router.h"
#include "runner/runner_hooks.h"
#include "runner/single_instance.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/plugins/plugin_registrar.h"
#include "toolkit/plugins/window_manager.h"
#include "toolkit/testing/test_support.h"

namespace vellicor {
namespace {

namespace fs = std::filesystem;
using toolkit::EncodableList;
using toolkit::EncodableValue;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;

class ViewWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Paths routed while no window exists are kept for the next one, so leftovers here would turn
    // up in a later getInitialFiles answer.
    LinkRouter::instance().resetForTesting();
    // A temporary directory per test means no test starts from a placement that another one saved.
    placementFile = fs::path(dir.path().toStdString()) / "placement.ini";
  }
  void TearDown() override {
    // The window goes first because its destructor runs the destroy path, which still calls the
    // worker hooks cleared below. The test body's locals are already gone by now, so a test whose
    // shutdown hooks capture them has to end the window itself, as the destroy test does with
    // endSession().
    window.reset();
    videoEncoderWorker() = {};
    videoDecoderWorker() = {};
    sessionEndHook() = nullptr;
    LinkRouter::instance().resetForTesting();
  }

  // A window whose application entry only records what it was given.
  void create(std::vector<std::string> arguments = {}) {
    AppEntryFunction entry = [this](const std::vector<std::string>& args, toolkit::BinaryMessenger& messenger,
                                    toolkit::TextureRegistrar&, QWidget& content) {
      entryArguments = args;
      entryMessenger = &messenger;
      entryContent = &content;
      // The member is already set here, since createTopLevel() is called on it only after the
      // assignment below.
      visibleDuringEntry = window->isVisible();
      // A null session is not a failure: the window still counts the entry as run and shows
      // itself. Throwing is what makes a start fail.
      return std::unique_ptr<kestrune::AppSession>();
    };
    window = std::make_unique<ViewWindow>(std::move(arguments), PlacementStore(placementFile), entry);
    // A fatal assertion in a helper returns from the helper only, so the calling test carries on
    // after a failure here.
    ASSERT_TRUE(window->createTopLevel("Vellicor", QPoint(10, 10), QSize(1280, 800)));
  }

  QTemporaryDir dir;
  fs::path placementFile;
  std::unique_ptr<ViewWindow> window;
  std::vector<std::string> entryArguments;
  toolkit::BinaryMessenger* entryMessenger = nullptr;
  QWidget* entryContent = nullptr;
  // Starts as true so that the check for false passes only if the entry really ran and overwrote
  // it.
  bool visibleDuringEntry = true;
};

TEST_F(ViewWindowTest, TheEntryRunsFromTheLoopWithEveryArgumentThenTheWindowShows) {
  create({"--verbose", "/a.png", ""});
  EXPECT_EQ(window->windowTitle(), "Vellicor");
  EXPECT_FALSE(window->isVisible()) << "nothing shows before the loop has run the entry";
  EXPECT_FALSE(window->entryHasRun());
  ASSERT_TRUE(pumpUntil([&] { return window->entryHasRun(); }));
  // The option and the empty string arrive too: the entry gets the list unfiltered and in order.
  EXPECT_EQ(entryArguments, (std::vector<std::string>{"--verbose", "/a.png", ""}));
  EXPECT_EQ(entryMessenger, window->appMessenger());
  EXPECT_EQ(entryContent, window->content());
  EXPECT_FALSE(visibleDuringEntry);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->content()->parentWidget(), window.get());
}

// The factor is dpi / 96. At 144 it is 1.5, so 10 becomes 15 and 1280 becomes 1920. At 120 it is
// 1.25, and 10 gives 12.5, which is cut to 12; this is the value that tells truncation from
// rounding half up. At 100, 1281 gives 1334.375 and 801 gives 834.375.
TEST(ScaledWindowRect, OriginAndSizeFollowTheMonitorsDpi) {
  EXPECT_EQ(scaledWindowRect(QPoint(10, 10), QSize(1280, 800), 96), QRect(10, 10, 1280, 800));
  EXPECT_EQ(scaledWindowRect(QPoint(10, 10), QSize(1280, 800), 144), QRect(15, 15, 1920, 1200));
  EXPECT_EQ(scaledWindowRect(QPoint(10, 10), QSize(1280, 800), 120), QRect(12, 12, 1600, 1000));
  EXPECT_EQ(scaledWindowRect(QPoint(10, 10), QSize(1281, 801), 100), QRect(10, 10, 1334, 834)) << "truncated";
}

TEST_F(ViewWindowTest, AHandOffRoutesItsArgumentsAndRestoresAMinimisedWindow) {
  acceptHandOff({"/before/window.png"});  // no window yet: routed all the same
  create();
  ASSERT_TRUE(pumpUntil([&] { return window->entryHasRun(); }));
  LinkRouter::instance().setMainWindow(window.get());
  // Both flags are set at once, so the hand-off has to clear just the minimized one. Showing the
  // window as normal would lose the maximized state and fail the check below.
  window->setWindowState(Qt::WindowMaximized | Qt::WindowMinimized);
  acceptHandOff({"/later/one.png", "/later/two.png"});
  EXPECT_EQ(window->windowState(), Qt::WindowMaximized) << "restored to what it was before minimising";
  // Nothing has asked for the files before this call, so the answer holds those routed before the
  // window existed as well as those handed over later, in routing order.
  const EncodableValue files =
      await(toolkit::MethodChannel(*window->appMessenger(), "kestrune/fileopen").invokeMethod("getInitialFiles"));
  EXPECT_EQ(files, EncodableValue(EncodableList{"/before/window.png", "/later/one.png", "/later/two.png"}));
}

TEST_F(ViewWindowTest, PluginsThenChannelsAreRegisteredAtCreation) {
  create();
  EXPECT_EQ(window->pluginRegistry()->registeredNames(),
            (std::vector<std::string>{"FileDropPlugin", "FileSelectorPlugin", "SecureStoragePlugin",
                                      "CorvaneViewPluginCApi", "UrlLauncherPlugin", "WindowManagerPlugin"}));
  EXPECT_EQ(window->pluginRegistry()->find("CorvaneViewPluginCApi")->pluginCount(), 1u)
      << "the view plug-in's registration export made its plug-in";
  EXPECT_TRUE(window->platformMessenger()->hasMessageHandler("corvane_view/event"));

  std::vector<std::string> names;
  // Handlers are looked up on the platform messenger, the end that serves the calls; the
  // application makes its calls through appMessenger().
  for (const NativeChannel* c : window->channels()) {
    names.push_back(c->name());
    EXPECT_TRUE(window->platformMessenger()->hasMessageHandler(c->name())) << c->name();
  }
  EXPECT_EQ(names.size(), 9u);
  EXPECT_EQ(names.front(), "kestrune/deeplink");
  // The list follows creation order, not the order of the members in the class, where
  // codeDecoderChannel_ comes after systemChannel_.
  EXPECT_EQ(names.back(), "kestrune/system");
  // Names the application probes that the executable does not serve have no handler.
  EXPECT_FALSE(window->platformMessenger()->hasMessageHandler("kestrune/raw-decoder"));
  EXPECT_FALSE(window->platformMessenger()->hasMessageHandler("kestrune/ai-bg-removal"));
}

TEST_F(ViewWindowTest, StartArgumentsReachTheApplicationThroughItsChannel) {
  // Routed before the window is built, as start arguments are. The test need not wait for the
  // entry, because the channels are registered by the time create() returns.
  LinkRouter::instance().routeArguments({"/start/one.png", "/start/two.png"});
  create();
  const EncodableValue files =
      await(toolkit::MethodChannel(*window->appMessenger(), "kestrune/fileopen").invokeMethod("getInitialFiles"));
  EXPECT_EQ(files, EncodableValue(EncodableList{"/start/one.png", "/start/two.png"}));
}

TEST_F(ViewWindowTest, TheWindowManagerDrivesTheWindowAndInterceptsClose) {
  create();
  ASSERT_TRUE(pumpUntil([&] { return window->entryHasRun(); }));
  toolkit::WindowManager& manager = toolkit::windowManager();
  ASSERT_NE(dynamic_cast<ViewWindowManager*>(&manager), nullptr);
  manager.setTitle("Vellicor - draft");
  EXPECT_EQ(window->windowTitle(), "Vellicor - draft");
  manager.setMinimumSize({900, 600});
  EXPECT_EQ(window->minimumSize(), QSize(900, 600));
  manager.setSize({1000, 700});
  EXPECT_EQ(manager.size(), (toolkit::WindowSize{1000, 700}));

  int requests = 0;
  manager.setCloseRequestHandler([&] { ++requests; });
  manager.setPreventClose(true);
  // QWidget::close() returns false when the close event is ignored. The handler is told instead,
  // and the window stays until the application decides.
  EXPECT_FALSE(window->close()) << "a prevented close leaves the window open";
  EXPECT_EQ(requests, 1);
  EXPECT_FALSE(window->isDestroyed());
  manager.requestClose();  // the drawn close button takes the same path
  EXPECT_EQ(requests, 2);
  EXPECT_FALSE(window->isDestroyed());

  // The drawn title bar replaces the desktop's: a shown window stays shown, its border resizes.
  ASSERT_TRUE(window->isVisible());
  EXPECT_FALSE(manager.isTitleBarHidden());
  EXPECT_FALSE(window->resizeEdgesAt(QPoint(2, 2))) << "the desktop's frame resizes a framed window";
  // Changing the window flags of a visible widget makes Qt hide it, so the window has to be shown
  // again afterwards; the visibility check below guards that.
  manager.setTitleBarHidden(true);
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(manager.isTitleBarHidden());
  EXPECT_TRUE(window->isVisible());
  manager.focus();
  // The point is within 6 px of two borders, so it yields the corner. The next one is 1 px from
  // the right edge but far from the top and bottom, so it yields a single edge.
  EXPECT_EQ(window->resizeEdgesAt(QPoint(2, 2)), Qt::LeftEdge | Qt::TopEdge);
  EXPECT_EQ(window->resizeEdgesAt(QPoint(window->width() - 1, 300)), Qt::Edges(Qt::RightEdge));
  EXPECT_FALSE(window->resizeEdgesAt(QPoint(300, 300)));

  // State changes reach the listeners, whoever made them.
  std::vector<toolkit::WindowEvent> events;
  const int listener = manager.addListener([&](toolkit::WindowEvent e) {
    // Resizes reach listeners too, in numbers that depend on the platform, and would blur the
    // count compared further down.
    if (e != toolkit::WindowEvent::resized) events.push_back(e);
  });
  auto heard = [&](toolkit::WindowEvent e) { return std::find(events.begin(), events.end(), e) != events.end(); };
  manager.maximize();
  ASSERT_TRUE(pumpUntil([&] { return heard(toolkit::WindowEvent::maximized); }));
  EXPECT_TRUE(manager.isMaximized());
  EXPECT_FALSE(window->resizeEdgesAt(QPoint(2, 2))) << "a maximized window is not resized from its border";
  // Listeners must hear this as well, so the event has to come from the window's own state change
  // and not from the manager's methods.
  window->showNormal();  // not through the manager: the desktop's own restore
  ASSERT_TRUE(pumpUntil([&] { return heard(toolkit::WindowEvent::unmaximized); }));
  manager.removeListener(listener);
  const size_t before = events.size();
  manager.maximize();
  // The result is not asserted, as this only gives a stray event time to arrive; the unchanged
  // count is the actual check.
  pumpUntil([&] { return manager.isMaximized(); });
  EXPECT_EQ(events.size(), before) << "a removed listener hears nothing";

  // Prevention is still on, yet this closes the window and leaves the request count at 2.
  // requestClose() asks the application, while close() carries out its decision.
  manager.close();  // the application's answer: close for real
  ASSERT_TRUE(pumpUntil([&] { return window->isDestroyed(); }));
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(dynamic_cast<ViewWindowManager*>(&toolkit::windowManager()), nullptr)
      << "the stand-in is back once the registrations ended";
}

TEST_F(ViewWindowTest, DroppedFilesArriveInDropOrder) {
  create();
  std::vector<fs::path> dropped;
  toolkit::windowManager().setFileDropHandler([&](const std::vector<fs::path>& paths) { dropped = paths; });
  QMimeData data;
  // The web address in the middle has no local path and is skipped. The file names are in reverse
  // alphabetical order, so a sorted result would fail.
  data.setUrls({QUrl::fromLocalFile("/tmp/b.png"), QUrl("https://example.com/x.png"), QUrl::fromLocalFile("/tmp/a.mp4")});
  // As a drag from the desktop arrives: it enters, then drops.
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // The enter event must come first and be accepted, since Qt offers a drop only to a widget that
  // took the drag.
  QCoreApplication::sendEvent(window.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window.get(), &drop);
  EXPECT_EQ(dropped, (std::vector<fs::path>{"/tmp/b.png", "/tmp/a.mp4"}));
  EXPECT_TRUE(window->acceptDrops());
}

TEST_F(ViewWindowTest, DestroyingSavesThePlacementStopsTheWorkersInOrderAndEndsTheEngine) {
  std::vector<std::string> steps;
  // The hooks are installed before create() because creation already calls setWindow, which yields
  // the first recorded step.
  videoEncoderWorker().shutdown = [&] { steps.push_back("encoder"); };
  videoDecoderWorker().shutdown = [&] { steps.push_back("decoder"); };
  videoEncoderWorker().setWindow = [&](QWidget* w) { steps.push_back(w ? "encoder window" : "encoder no window"); };
  sessionEndHook() = [&](bool logoff) { steps.push_back(logoff ? "logoff" : "session end"); };
  create();
  ASSERT_TRUE(pumpUntil([&] { return window->entryHasRun(); }));
  window->setGeometry(50, 60, 1000, 700);
  window->endSession(false);
  window->endSession(true);  // a second end finds nothing left to do but the record
  // The session hook runs before anything is torn down. The encoder is told that it has no window
  // only after its shutdown, and the decoder stops last. The second endSession() adds "logoff"
  // alone, because the destroy path runs once.
  EXPECT_EQ(steps, (std::vector<std::string>{"encoder window", "session end", "encoder", "encoder no window",
                                             "decoder", "logoff"}));
  EXPECT_TRUE(window->channels().empty());
  EXPECT_EQ(window->platformMessenger(), nullptr);
  EXPECT_FALSE(window->isVisible());
  // A second store on the same path reads the file back, so this proves that the placement was
  // written and not just kept in memory.
  const SavedPlacement saved = PlacementStore(placementFile).read();
  EXPECT_EQ(saved.width, 1000);
  EXPECT_EQ(saved.height, 700);
  EXPECT_EQ(saved.maximized, 0);
}

TEST_F(ViewWindowTest, WorkerRepliesAreDeliveredOnTheMainThreadFromAQueuedCall) {
  int deliveries = 0;
  videoDecoderWorker().deliverReplies = [&] { ++deliveries; };
  create();
  std::thread worker([w = window.get()] { ViewWindow::postDecoderReplies(w); });
  worker.join();
  // The worker has finished but the main loop has not run since, so zero shows that the call was
  // queued and not made on the worker's thread. Joining first also makes it safe to read the plain
  // int.
  EXPECT_EQ(deliveries, 0);
  ASSERT_TRUE(pumpUntil([&] { return deliveries == 1; }));
}

TEST_F(ViewWindowTest, AnEntryThatCannotStartEndsTheLoopWithOneAndShowsNothing) {
  AppEntryFunction failing = [](const std::vector<std::string>&, toolkit::BinaryMessenger&, toolkit::TextureRegistrar&,
                                QWidget&) -> std::unique_ptr<kestrune::AppSession> {
    throw std::runtime_error("no engine");
  };
  window = std::make_unique<ViewWindow>(std::vector<std::string>{}, PlacementStore(placementFile), failing);
  // Creation still succeeds, because the entry throws only later, when the loop runs it.
  ASSERT_TRUE(window->createTopLevel("Vellicor", QPoint(10, 10), QSize(1280, 800)));
  QEventLoop loop;
  // A guard against hanging: if the failed start never ended the loop, it would exit after 10
  // seconds with 99, which cannot be mistaken for the expected 1.
  QTimer::singleShot(10000, &loop, [&] { loop.exit(99); });
  EXPECT_EQ(loop.exec(), 1);
  EXPECT_FALSE(window->entryHasRun());
  EXPECT_FALSE(window->isVisible());
}

TEST_F(ViewWindowTest, TheRealEntryGivesTheApplicationTheMessenger) {
  window = std::make_unique<ViewWindow>(std::vector<std::string>{}, PlacementStore(placementFile));
  ASSERT_TRUE(window->createTopLevel("Vellicor", QPoint(10, 10), QSize(1280, 800)));
  ASSERT_TRUE(pumpUntil([&] { return window->entryHasRun(); }));
  // Unlike the fixture's entry, the default one returns a session. This has to be fatal, since the
  // next lines dereference it.
  ASSERT_NE(window->appSession(), nullptr);
  EXPECT_EQ(window->appSession()->context().messenger, window->appMessenger());
  EXPECT_EQ(window->appSession()->context().content, window->content());
}

// entryHasRun() turns true when the entry returns, not when start-up is complete, so the session's
// pending steps outlive the wait. Destroying the window at that point and then letting the loop
// settle gives each leftover callback its chance to run without the messengers.
TEST_F(ViewWindowTest, AWindowClosedWhileTheRealStartUpRunsLeavesNothingToReachItsMessengerLater) {
  window = std::make_unique<ViewWindow>(std::vector<std::string>{}, PlacementStore(placementFile));
  ASSERT_TRUE(window->createTopLevel("Vellicor", QPoint(10, 10), QSize(1280, 800)));
  ASSERT_TRUE(pumpUntil([&] { return window->entryHasRun(); }));
  // Start-up is still waiting on its steps and on the view plug-in's answers.
  window.reset();
  // Everything it still does after its window has gone must leave the destroyed messengers alone.
  EXPECT_TRUE(toolkit::testing::pumpUntilSettled());
}

}  // namespace
}  // namespace vellicor

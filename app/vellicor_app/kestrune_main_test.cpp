// Start-up in order, through services that log their calls, the real preferences logic over
// an in-memory store and a window that logs what is asked of it.
#include "app/vellicor_app/kestrune_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/app_language.h"
#include "app/layers/image/image_adjustments_shader.h"
#include "app/services/catalog/catalog_assets_test.h"
#include "app/services/catalog/design_catalog.h"
#include "app/services/effects/bevel_shader.h"
#include "app/services/effects/layer_effect_cache.h"
#include "app/services/effects/water_reflection_shader.h"
#include "app/services/image/image_layer_cache.h"
#include "app/services/image/user_look_library.h"
#include "app/services/image/user_lut_library.h"
#include "app/services/catalog/user_text_style_library.h"
#include "app/services/contour/user_contour_library.h"
#include "app/core/storage_test_support.h"
#include "app/services/style/layer_style_library.h"
#include "app/online/analytics/analytics_service.h"
#include "app/services/platform/mode_preferences.h"
#include "app/online/update/fake_auto_updater_test.h"
#include "app/online/update/update_service_impl.h"
#include "app/state/analytics/analytics_provider.h"
#include "app/state/document_session_manager.h"
#include "app/state/editor_document_state.h"
#include "app/state/project_notifier.h"
#include "app/state/template_catalog_provider.h"
#include "app/vellicor_app/app_entry.h"
#include "app/vellicor_app/kestrune_widgets_binding.h"
#include "app/vellicor_app/startup_error_handlers.h"
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include "toolkit/async/completer.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/core/error_reporting.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/plugins/window_manager.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;
using toolkit::testing::pumpUntil;
using Log = std::vector<std::string>;

// Each override writes its entry before forwarding to the fake, so a test can check the order of
// calls in the log and the resulting state through title(), isVisible() and isFullScreen(). The
// log is the one the services write to, which puts window calls and start-up steps into a single
// sequence.
class LoggingWindow final : public toolkit::FakeWindowManager {
 public:
  explicit LoggingWindow(Log& log) : log_(log) {}
  void setTitleBarHidden(bool hidden) override {
    log_.push_back(hidden ? "window: title bar hidden" : "window: title bar shown");
    FakeWindowManager::setTitleBarHidden(hidden);
  }
  void setMinimumSize(toolkit::WindowSize size) override {
    log_.push_back("window: minimum " + std::to_string(size.width) + "x" + std::to_string(size.height));
    FakeWindowManager::setMinimumSize(size);
  }
  void setTitle(const std::string& title) override {
    log_.push_back("window: title " + title);
    FakeWindowManager::setTitle(title);
  }
  void show() override {
    log_.push_back("window: show");
    FakeWindowManager::show();
  }
  void focus() override {
    log_.push_back("window: focus");
    FakeWindowManager::focus();
  }
  void setFullScreen(bool fullScreen) override {
    log_.push_back(std::string("window: full screen ") + (fullScreen ? "on" : "off"));
    FakeWindowManager::setFullScreen(fullScreen);
  }

 private:
  // Held by reference, so the log has to outlive the window; the fixture declares log before
  // window for that reason.
  Log& log_;
};

// main() takes its services as an argument but reaches the preferences and the window through
// process-wide accessors. The fixture therefore replaces both kinds: logged() gives the services,
// and the constructor installs the in-memory preferences and the logging window.
class StartupTest : public ::testing::Test {
 protected:
  StartupTest() {
    toolkit::setPreferencesForTesting(prefs);
    toolkit::setWindowManager(window);
  }
  // The destructor body runs before the members are destroyed, so the process-wide pointers are
  // dropped while the log that the window writes to still exists.
  ~StartupTest() override {
    toolkit::setWindowManager(nullptr);
    toolkit::setPreferencesForTesting(nullptr);
  }

  // Every service logs its name; the fallback restore and the full-screen restore wait for
  // their completers while one is set.
  StartupServices logged() {
    StartupServices s;
    // Makes a service that does nothing but append its name. The closure keeps this and the
    // character pointer, so names must be string literals, and the services must not be called
    // after the fixture is gone.
    auto note = [this](const char* name) { return [this, name] { log.push_back(name); }; };
    s.startBootClock = note("boot clock");
    s.ensureBinding = note("binding");
    s.startShowcaseRenderer = note("showcase renderer");
    s.registerLicences = note("licences");
    s.restoreFallbackData = [this]() -> QCoro::Task<void> {
      log.push_back("fallback data");
      // The completer is looked at when the step is called, so a test has to emplace it before
      // calling main(). While the optional is empty the step finishes without suspending.
      if (fallback) {
        auto waiting = fallback->future();
        co_await std::move(waiting);
      }
    };
    s.registerEffectJson = note("effect decoders");
    s.loadDesignCatalog = [this]() -> QCoro::Task<void> {
      log.push_back("design catalog");
      co_return;
    };
    s.packageInfo = [this]() -> QCoro::Task<toolkit::PackageInfo> {
      log.push_back("package info");
      // A copy: GCC 12 moves from a member named in co_return.
      const toolkit::PackageInfo copy = package;
      co_return copy;
    };
    s.loadStartupLanguage = [this]() -> QCoro::Task<void> {
      log.push_back("language");
      co_return;
    };
    s.installHooks = [this](toolkit::ProviderContainer&) { log.push_back("hooks"); };
    s.installErrorHandlers = [this](toolkit::ProviderContainer&) { log.push_back("error handlers"); };
    s.preloadShaders = note("shaders");
    s.loadUserLibraries = note("user libraries");
    s.startInstalledFonts = note("installed fonts");
    s.startUpdateService = note("update service");
    s.warmUpCapabilities = note("capabilities");
    s.warmUpImageFormats = note("image formats");
    s.checkDataFolder = note("data folder");
    s.loadWindowState = [this]() -> QCoro::Task<SavedWindowState> {
      log.push_back("window state");
      const SavedWindowState copy = saved;
      co_return copy;
    };
    // The state is taken by value, so it belongs to the coroutine and stays valid across the
    // suspension below, even though main() has moved on by then.
    s.restoreFullScreen = [this](SavedWindowState state) -> QCoro::Task<void> {
      log.push_back("full screen restore");
      // Goes through the window manager, so a saved full screen leaves two entries in a row: "full
      // screen restore", then "window: full screen on".
      if (state.fullScreen) toolkit::windowManager().setFullScreen(true);
      if (fullScreen) {
        auto waiting = fullScreen->future();
        co_await std::move(waiting);
      }
    };
    s.startTracking = note("tracking");
    s.runRoot = [this](toolkit::ProviderContainer&) { log.push_back("root view"); };
    // Keeps the callback without running it. No frame is drawn in these tests, so what start-up
    // scheduled stays pending and can be counted.
    s.afterNextFrame = [this](std::function<void()> callback) {
      log.push_back("after next frame");
      nextFrame.push_back(std::move(callback));
    };
    return s;
  }

  // Must stay the first member: window is built from it below, and members are initialised in the
  // order of their declaration.
  Log log;
  std::shared_ptr<toolkit::InMemoryPreferences> prefs = std::make_shared<toolkit::InMemoryPreferences>();
  std::shared_ptr<LoggingWindow> window = std::make_shared<LoggingWindow>(log);
  toolkit::ProviderContainer container;
  // The name is copied from the real package information so that the edition check passes by
  // default; a test that wants a mismatch changes appName. The version 3.2.1 is what the container
  // must report later.
  toolkit::PackageInfo package{toolkit::packageInfo().appName, "vellicor", "3.2.1", "321"};
  SavedWindowState saved;
  std::optional<toolkit::Completer<void>> fallback;
  std::optional<toolkit::Completer<void>> fullScreen;
  std::vector<std::function<void()>> nextFrame;
};

TEST_F(StartupTest, StepsRunInOrderAwaitedOrOnlyStarted) {
  saved.fullScreen = true;
  fallback.emplace("fallback");
  fullScreen.emplace("full screen");
  // A QCoro task starts running when it is called, so main() has already gone as far as its first
  // real suspension when this line returns. That is why the log can be checked next without
  // pumping events.
  QCoro::Task<void> starting = main(logged(), container);
  // An awaited step holds everything after it.
  EXPECT_EQ(log, (Log{"boot clock", "binding", "showcase renderer", "licences", "fallback data"}));
  fallback->complete();
  // The full-screen restore is only started: the root view runs while it is still waiting.
  ASSERT_TRUE(pumpUntil([&] { return !log.empty() && log.back() == "after next frame"; }));
  await(std::move(starting));
  // Steps that use neither a service nor the window, such as the edition check and the compact
  // decision, leave no entry here. The title bar, minimum size and title come before show, so the
  // window appears already set up. "tracking" is absent because it follows the full-screen
  // restore, which still waits on its completer.
  const Log started{"boot clock", "binding", "showcase renderer", "licences", "fallback data", "effect decoders", "design catalog", "package info", "language", "hooks",
                    "error handlers", "shaders", "user libraries", "installed fonts", "update service", "capabilities", "image formats", "data folder", "window state",
                    "window: title bar hidden", "window: minimum 960x640", "window: title Vellicor",
                    "window: show", "window: focus", "full screen restore", "window: full screen on", "root view",
                    "after next frame"};
  EXPECT_EQ(log, started);
  // Resumes the started task after main() has already finished. It adds exactly one entry,
  // "tracking", which the size check below confirms.
  fullScreen->complete();
  ASSERT_TRUE(pumpUntil([&] { return log.back() == "tracking"; }));
  EXPECT_EQ(log.size(), started.size() + 1);
  EXPECT_TRUE(window->isFullScreen());
  // The container's application version is the package's.
  EXPECT_EQ(container.read(appVersionProvider), "3.2.1");
  // The template assets' eviction waits for the frame: the store has not started it.
  EXPECT_EQ(nextFrame.size(), 1u);
  EXPECT_FALSE(container.read(templateAssetStoreProvider)->evicted());
  // The window's title follows the project from now on.
  ProjectNotifier& project = container.notifier(projectProvider);
  container.notifier(documentSessionManagerProvider).openSession(EditorDocumentState{}, std::nullopt, false);
  project.markDirty();
  EXPECT_NE(window->title(), "Vellicor");
  // Compared with the notifier's own title and not with a literal, so the wording of an unsaved
  // project's title can change without touching this test.
  EXPECT_EQ(window->title(), project.windowTitle());
  // The sink is set on the class, not on this container's notifier, so it is cleared here and does
  // not outlive the container and window of this test.
  ProjectNotifier::setWindowTitleSink(nullptr);
}

TEST_F(StartupTest, TheWindowIsSetUpOnlyAfterTheDesignCatalogLoaded) {
  // The gate starts closed, so reads begin but do not finish until open() is called; this holds
  // start-up in the middle of step 8. The single palette in the file is the one counted at the
  // end.
  const auto bundle = std::make_shared<MemoryAssetBundle>(
      std::map<std::string, std::string>{
          {"assets/catalog/palettes.json",
           R"({"kind": "palettes", "items": [{"id": "p", "name": "P", "roles": {"background": "#000000", "primary": "#ffffff"}}]})"}},
      true);
  DesignCatalog::resetForTesting(bundle);
  struct Opener {
    MemoryAssetBundle& bundle;
    ~Opener() { bundle.open(); }  // a failed check never leaves a worker waiting on the gate
  } opener{*bundle};
  StartupServices services = logged();
  services.loadDesignCatalog = [this]() -> QCoro::Task<void> {
    log.push_back("design catalog");
    co_await DesignCatalog::ensureLoaded();
  };
  QCoro::Task<void> starting = main(std::move(services), container);
  // The catalog's files are being read: the package and language were asked for, nothing after.
  ASSERT_TRUE(pumpUntil([&] { return bundle->reads() >= 2; }));
  // There is no condition to wait for when checking that nothing happens, so twenty rounds of
  // events give a step that runs too early the chance to show itself.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  // "language" was logged while the catalog is still unread, which shows that the three loads of
  // step 8 are started together and not one after another.
  EXPECT_EQ(log.back(), "language");
  EXPECT_FALSE(DesignCatalog::isLoaded());
  EXPECT_FALSE(container.exists(appVersionProvider));
  EXPECT_TRUE(window->title().empty());
  bundle->open();
  await(std::move(starting));
  EXPECT_TRUE(DesignCatalog::isLoaded());
  EXPECT_EQ(DesignCatalog::palettes().size(), 1u);
  EXPECT_EQ(window->title(), "Vellicor");
  EXPECT_EQ(log.back(), "after next frame");
  // The catalog is process-wide; without this reset the one-palette catalog would still be loaded
  // for the tests that follow.
  DesignCatalog::resetForTesting();
}

// Preferences and saved window state are both empty here, as on a first launch. The mode is
// written back together with the provisional flag, so the next launch can tell this default from a
// settled choice.
TEST_F(StartupTest, WithNothingStoredTheDesignModeIsStoredAsProvisionalAndTheWindowIsNotCompact) {
  await(main(logged(), container));
  EXPECT_EQ(container.read(uiModeProvider), UiMode::design);
  EXPECT_EQ(prefs->getString("kestrune_ui_mode"), "design");
  EXPECT_EQ(prefs->getBool("kestrune_ui_mode_provisional"), true);
  EXPECT_FALSE(container.read(compactModeProvider).isCompact());
  EXPECT_FALSE(window->isFullScreen());
}

// The flag is removed while the mode itself stays: a provisional mode found in the store at launch
// is kept and from then on counts as settled.
TEST_F(StartupTest, AProvisionalPhotoModeIsSettledAtLaunch) {
  prefs->setString("kestrune_ui_mode", "photo");
  prefs->setBool("kestrune_ui_mode_provisional", true);
  await(main(logged(), container));
  EXPECT_EQ(container.read(uiModeProvider), UiMode::photo);
  EXPECT_EQ(prefs->getString("kestrune_ui_mode"), "photo");
  EXPECT_FALSE(prefs->containsKey("kestrune_ui_mode_provisional"));
  // Photo mode has no 3D showcase: its renderer is not started.
  EXPECT_EQ(std::count(log.begin(), log.end(), "showcase renderer"), 0);
}

TEST_F(StartupTest, TheStoredCompactModeAndContentRegionSeedTheContainer) {
  struct Case {
    std::optional<std::string> compact;
    SavedWindowState saved;
    bool compactExpected;
  };
  // With no stored preference the saved size decides, and 1099 by 700 is compact. A stored "off"
  // wins over the even narrower 900, and a stored "on" applies with no saved size at all.
  const Case cases[] = {
      {std::nullopt, SavedWindowState{SavedWindowSize{1099, 700}, false, false}, true},
      {std::string("off"), SavedWindowState{SavedWindowSize{900, 700}, false, false}, false},
      {std::string("on"), SavedWindowState{std::nullopt, true, false}, true},
  };
  for (const Case& c : cases) {
    // The modes are seeded into the container, so each case gets its own; a shared one would
    // already hold the values of the case before.
    toolkit::ProviderContainer fresh;
    // The preferences are shared by the cases, so the key is removed first; otherwise a case that
    // stores nothing could see an earlier value.
    prefs->remove("kestrune_compact_mode");
    if (c.compact) prefs->setString("kestrune_compact_mode", *c.compact);
    prefs->setString(kContentRegionKey, "vietnam");
    saved = c.saved;
    auto starting = main(logged(), fresh);
    await(std::move(starting));
    EXPECT_EQ(fresh.read(compactModeProvider).isCompact(), c.compactExpected) << c.compact.value_or("absent");
    EXPECT_EQ(fresh.read(contentRegionProvider), ContentRegion::vietnam);
  }
}

TEST_F(StartupTest, ABuildOfAnotherNameStopsBeforeTheContainerExists) {
  package.appName = "Someone Else";
  QCoro::Task<void> starting = main(logged(), container);
  // The error is kept in the task and thrown again when it is awaited, so the call to main() above
  // does not throw.
  EXPECT_THROW(await(std::move(starting)), std::runtime_error);
  // The check needs the package information, so step 8 runs in full before it, and the showcase
  // renderer has already been started. The hooks, error handlers and window steps do not run.
  EXPECT_EQ(log, (Log{"boot clock", "binding", "showcase renderer", "licences", "fallback data", "effect decoders",
                      "design catalog", "package info", "language"}));
  EXPECT_FALSE(container.exists(appVersionProvider));
  EXPECT_FALSE(window->isVisible());
}

TEST_F(StartupTest, AStartThatFailsBeforeTheRootViewEndsTheEventLoopWithOne) {
  QWidget content;
  auto [app, platform] = toolkit::InProcessMessenger::createPair("app", "platform");
  AppSession session(AppEntryContext{{}, app.get(), nullptr, &content, {}});
  StartupServices services = logged();
  services.restoreFallbackData = []() -> QCoro::Task<void> {
    throw std::runtime_error("the fallback folder cannot be read");
    // Not reached, but it makes the lambda a coroutine. The error is then stored in the returned
    // task, as with a real failing step, instead of leaving the call directly.
    co_return;
  };
  // Started from inside the event loop because QCoreApplication::exit has no effect before exec()
  // runs; a failure reported earlier would be lost and the loop would go on.
  QTimer::singleShot(0, [&] { startApplication(session, std::move(services)); });
  QTimer guard;
  guard.setSingleShot(true);
  // If start-up never ends the loop, the guard does so after five seconds with 7. That differs
  // from the expected 1, so a hang shows up as a failed check and not as a stuck run.
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
  guard.start(5000);
  EXPECT_EQ(QCoreApplication::exec(), 1);
  EXPECT_FALSE(session.rootHasRun());
  EXPECT_EQ(std::count(log.begin(), log.end(), "root view"), 0);
  EXPECT_FALSE(window->isVisible());
}

// Records the errors sent.
struct RecordingAnalytics final : AnalyticsService {
  std::vector<std::pair<std::string, bool>> errors;
  void trackError(const std::exception_ptr& error, const std::string&, bool fatal) override {
    errors.emplace_back(toolkit::describeError(error), fatal);
  }
};

TEST(StartupErrorHandlers, PressedKeysErrorsOfTheToolkitReachNeitherAnalyticsNorThePreviousHandler) {
  struct Case {
    std::exception_ptr error;
    bool dropped;
  };
  // An error is dropped when both its type and its text match. The runtime_error has the text but
  // not the type, and the last ToolkitError has the type but not the text, so both go through to
  // analytics and the previous handler.
  const Case cases[] = {
      {std::make_exception_ptr(toolkit::ToolkitError("_pressedKeys contains a key that is not pressed")), true},
      {std::make_exception_ptr(std::logic_error("assertion failed: _pressedKeys.containsKey(key)")), true},
      {std::make_exception_ptr(std::runtime_error("_pressedKeys in a plain failure")), false},
      {std::make_exception_ptr(toolkit::ToolkitError("called from another thread")), false},
  };
  for (const Case& c : cases) {
    auto analytics = std::make_shared<RecordingAnalytics>();
    int previous = 0;
    auto handler = kestruneFrameworkErrorHandler([analytics] { return analytics; },
                                                 [&](const toolkit::FrameworkErrorDetails&) { ++previous; });
    const std::string text = toolkit::describeError(c.error);
    handler({c.error, text, "handling an event"});
    EXPECT_EQ(previous, c.dropped ? 0 : 1) << text;
    ASSERT_EQ(analytics->errors.size(), c.dropped ? 0u : 1u) << text;
    if (!c.dropped) {
      EXPECT_EQ(analytics->errors[0], std::make_pair(text, false));
    }
  }
}

TEST(StartupErrorHandlers, InstalledHandlersChainToThePreviousOneAndReportFailedDetachedTasks) {
  auto analytics = std::make_shared<RecordingAnalytics>();
  std::vector<std::string> earlier;
  // Set before the install call, because installing takes the handler in place at that moment as
  // the previous one to call.
  toolkit::setFrameworkErrorHandler([&](const toolkit::FrameworkErrorDetails& e) { earlier.push_back(e.text); });
  installKestruneErrorHandlers([analytics] { return analytics; });
  toolkit::reportError(std::make_exception_ptr(std::runtime_error("a listener failed")), "running a listener");
  EXPECT_EQ(earlier, (std::vector<std::string>{"a listener failed"}));
  EXPECT_EQ(analytics->errors.size(), 1u);
  // The handlers are process-wide and the earlier one refers to a local vector, so they are
  // removed before that vector goes.
  toolkit::setFrameworkErrorHandler(nullptr);
}

// The false result means the error is not treated as handled, although it has been sent. The
// recorded flag is true here, while errors passing through the framework handler are recorded with
// false.
TEST(StartupErrorHandlers, AnUncaughtErrorIsReportedAsFatalAndCountsAsNotHandled) {
  auto analytics = std::make_shared<RecordingAnalytics>();
  EXPECT_FALSE(reportUncaughtError([analytics] { return analytics; },
                                   std::make_exception_ptr(std::out_of_range("index 9 of 3")), "frame 1\n"));
  ASSERT_EQ(analytics->errors.size(), 1u);
  EXPECT_EQ(analytics->errors[0], std::make_pair(std::string("index 9 of 3"), true));
  EXPECT_FALSE(currentStackTrace().empty());
}

TEST(KestruneWidgetsBindingTest, MadeOnceAroundTheRunningApplication) {
  toolkit::WidgetsBinding& first = KestruneWidgetsBinding::ensureInitialized();
  EXPECT_TRUE(toolkit::WidgetsBinding::bindingExists());
  EXPECT_NE(dynamic_cast<KestruneWidgetsBinding*>(&first), nullptr);
  EXPECT_EQ(first.application(), qApp);
  EXPECT_EQ(&KestruneWidgetsBinding::ensureInitialized(), &first);
}

TEST_F(StartupTest, TheUpdateServiceStartsAndTakesTheStoredAutoCheckSetting) {
  struct Case {
    std::optional<bool> stored;
    std::vector<std::string> calls;
  };
  const std::vector<std::string> configured = {"listener", "interval 86400", "feed https://updates.example/appcast-win.xml"};
  // Switching the checks off comes after the full configuration: the stored false adds "interval
  // 0" to the same three calls and replaces none of them. An absent setting behaves like a stored
  // true.
  std::vector<std::string> disabled = configured;
  disabled.push_back("interval 0");
  UpdateServiceImpl::Options options;
  options.feedUrl = [] { return std::string("https://updates.example/appcast-win.xml"); };
  for (const Case& c : {Case{std::nullopt, configured}, Case{true, configured}, Case{false, disabled}}) {
    prefs->remove("kestrune_settings_update_auto_check");
    if (c.stored) prefs->setBool("kestrune_settings_update_auto_check", *c.stored);
    auto updater = std::make_shared<FakeAutoUpdater>();
    // The service is process-wide, so each case gets a new instance around its own updater, and
    // its list of calls starts empty.
    UpdateServiceImpl::resetInstanceForTesting(updater, options);
    await(startUpdateService());
    EXPECT_EQ(updater->calls, c.calls);
  }
  // A failing updater does not fail the start.
  auto failing = std::make_shared<FakeAutoUpdater>();
  failing->failing = "interval";
  UpdateServiceImpl::resetInstanceForTesting(failing, options);
  EXPECT_NO_THROW(await(startUpdateService()));
  // The fake fails at the interval call, so the listener is the last call recorded and the feed is
  // never set. The error stays inside startUpdateService().
  EXPECT_EQ(failing->calls, std::vector<std::string>{"listener"});
  UpdateServiceImpl::resetInstanceForTesting();
}

TEST(ProgramStartupServices, OnceTheSessionEndedTheStepsOverItsMessengerAndViewSendAndMountNothing) {
  auto [app, platform] = toolkit::InProcessMessenger::createPair("app", "platform");
  std::vector<std::string> asked;
  const toolkit::MethodChannel encoder(*platform, "kestrune/image-encoder");
  encoder.setMethodCallHandler([&](toolkit::MethodCall call, toolkit::MethodResult result) {
    asked.push_back(call.method);
    result.success(toolkit::EncodableList{});
  });
  QWidget content;
  int mounted = 0;
  AppEntryContext context{{}, app.get(), nullptr, &content, [&](QWidget&, toolkit::BinaryMessenger*) -> QWidget* {
                            ++mounted;
                            return nullptr;
                          }};
  auto session = std::make_unique<AppSession>(std::move(context));
  const StartupServices services = programStartupServices(*session);
  // Sent once while the session is alive to prove that the channel and its handler work; without
  // this the silence after the reset would prove nothing.
  services.warmUpImageFormats();
  ASSERT_TRUE(pumpUntil([&] { return asked.size() == 1; }));
  EXPECT_EQ(asked, std::vector<std::string>{"writableTypes"});

  // The window closed while start-up waited on a step; start-up then goes on without it.
  session.reset();
  services.warmUpImageFormats();
  toolkit::ProviderContainer container;
  EXPECT_THROW(services.runRoot(container), std::runtime_error);
  bool called = false;
  services.afterNextFrame([&] { called = true; });
  // Messages and frame callbacks arrive through the event loop, so it is run until settled before
  // checking that none came.
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_EQ(asked, std::vector<std::string>{"writableTypes"}) << "nothing is sent for an ended session";
  EXPECT_EQ(mounted, 0);
  EXPECT_FALSE(called);
  // The handler refers to the local list of calls, which is destroyed before the messenger pair,
  // so it is taken off first.
  encoder.setMethodCallHandler(nullptr);
}

TEST(PreloadShaders, StartsTheAdjustmentBevelAndWaterReflectionLoads) {
  // The shaders are process-wide and may have been loaded by an earlier test. Resetting them makes
  // the waits below depend on preloadShaders() itself, which returns before the loads finish.
  ImageAdjustmentsShader::instance().resetForTesting();
  BevelShader::instance().resetForTesting();
  WaterReflectionShader::instance().resetForTesting();
  preloadShaders();
  ASSERT_TRUE(pumpUntil([] { return ImageAdjustmentsShader::instance().isLoaded(); }));
  EXPECT_FALSE(ImageAdjustmentsShader::instance().noiseImage().isNull());
  ASSERT_TRUE(pumpUntil([] { return BevelShader::instance().isLoaded(); }));
  ASSERT_TRUE(pumpUntil([] { return WaterReflectionShader::instance().isLoaded(); }));
}

class UserLibrariesAtStartUp : public testing::StorageTest {};

TEST_F(UserLibrariesAtStartUp, EveryLibraryIsReadAndALookOnDiskIsListed) {
  // The file has to be on disk before loadUserLibraries() starts reading. The look library is then
  // followed through its listener, and the other four through isLoaded().
  put(data() / "user_looks" / "library.json",
      R"({"looks": [{"id": "ulook_warm", "name": "Warm", "group": "Mine", "format": "xmp", "settings": {"Exposure": 0.5}}]})");
  int looksHeard = 0;
  UserLookLibrary& looks = UserLookLibrary::instance();
  looks.addListener([&] { ++looksHeard; });
  loadUserLibraries();
  ASSERT_TRUE(pumpUntil([&] {
    return looksHeard == 1 && UserLutLibrary::instance().isLoaded() && LayerStyleLibrary::instance().isLoaded() &&
           UserTextStyleLibrary::instance().isLoaded() && UserContourLibrary::instance().isLoaded();
  }));
  ASSERT_EQ(looks.looks().size(), 1u);
  EXPECT_EQ(looks.looks()[0].name, "Warm");
}

TEST(EffectCacheInvalidation, AStoredOrDroppedPictureDropsTheLayersEffectPasses) {
  installEffectCacheInvalidation();
  installEffectCacheInvalidation();  // subscribes once
  LayerEffectCache& effects = LayerEffectCache::instance();
  effects.clear();
  const std::string key = LayerEffectCache::keyComposite("pictured", "fx", 0);
  effects.put(key, toolkit::Image::fromPremultiplied(1, 1, {0, 0, 0, 255}), {});
  ImageLayerCache::instance().put("pictured", toolkit::Image::fromPremultiplied(1, 1, {9, 9, 9, 255}));
  // Returns the part of the tag after its first dot, which is the generation count: a tag ending
  // in ".1" gives "1". Without a dot, find() returns npos, adding one wraps to 0, and the whole
  // tag comes back.
  auto generation = [&] {
    const std::string tag = effects.generationTag("pictured");
    return tag.substr(tag.find('.') + 1);
  };
  EXPECT_FALSE(effects.contains(key));
  // Storing one picture moves the generation by one. With two subscriptions the same put would
  // count twice and give "2", so this also checks the repeated install above. The removal below
  // then moves it to "2".
  EXPECT_EQ(generation(), "1");
  ImageLayerCache::instance().remove("pictured");
  EXPECT_EQ(generation(), "2");
  effects.clear();
}

}  // namespace
}  // namespace kestrune

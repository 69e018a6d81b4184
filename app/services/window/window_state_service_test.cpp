/*
 * Runs the window state service against in-memory preferences and a fake window manager. The
 * service is a singleton that outlives each test, so the fixture installs fresh fakes and clears
 * its listener id around every test. The tests cover loading, the launch decision, and the path
 * from a window change to the stored flag.
 */
#include "app/services/window/window_state_service.h"

#include <gtest/gtest.h>

#include "toolkit/plugins/preferences.h"
#include "toolkit/plugins/window_manager.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

class WindowState : public ::testing::Test {
 protected:
  WindowState() {
    toolkit::setPreferencesForTesting(prefs);
    toolkit::setWindowManager(window);
    // Without this, an id left by an earlier test would make startTracking return early and never
    // listen to this test's window.
    WindowStateService::instance().resetForTesting();
  }
  ~WindowState() override {
    WindowStateService::instance().resetForTesting();
    toolkit::setWindowManager(nullptr);
    toolkit::setPreferencesForTesting(nullptr);
  }
  // Members are initialised before the constructor body runs, although declared below it, so the
  // body can already pass them on.
  std::shared_ptr<toolkit::InMemoryPreferences> prefs = std::make_shared<toolkit::InMemoryPreferences>();
  std::shared_ptr<toolkit::FakeWindowManager> window = std::make_shared<toolkit::FakeWindowManager>();
};

TEST_F(WindowState, LoadsTheKeysWithTheirDefaults) {
  struct Case {
    std::optional<double> width, height;
    std::optional<bool> maximized, fullScreen;
    SavedWindowState expected;
  };
  const Case cases[] = {
      {{}, {}, {}, {}, {std::nullopt, true, false}},
      {1000, {}, {}, {}, {std::nullopt, true, false}},  // only one of the two: no size
      {{}, 700, {}, {}, {std::nullopt, true, false}},
      {1000, 700, false, true, {SavedWindowSize{1000, 700}, false, true}},
  };
  for (const Case& c : cases) {
    // The rows share one store, so each first removes the keys the row before it may have set.
    for (const char* key : {kWindowWidthKey, kWindowHeightKey, kWindowMaximizedKey, kWindowFullScreenKey}) {
      prefs->remove(key);
    }
    if (c.width) prefs->setDouble(kWindowWidthKey, *c.width);
    if (c.height) prefs->setDouble(kWindowHeightKey, *c.height);
    if (c.maximized) prefs->setBool(kWindowMaximizedKey, *c.maximized);
    if (c.fullScreen) prefs->setBool(kWindowFullScreenKey, *c.fullScreen);
    EXPECT_EQ(await(WindowStateService::instance().load()), c.expected);
  }
}

TEST_F(WindowState, CompactDecisionAtLaunch) {
  using P = CompactModePreference;
  struct Case {
    bool maximizedOrFullScreen;
    P preference;
    std::optional<double> width;
    bool compact;
  };
  // The rows pin both sides of the 1100 limit, and show that `on` wins over a maximized window and
  // `off` over a narrow one.
  const Case cases[] = {
      {true, P::autoMode, std::nullopt, false}, {false, P::autoMode, 1099, true},
      {false, P::autoMode, 1100, false},        {false, P::autoMode, std::nullopt, false},
      {true, P::autoMode, 800, false},          {true, P::on, std::nullopt, true},
      {false, P::off, 600, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveCompactAtLaunch(c.maximizedOrFullScreen, c.preference, c.width), c.compact)
        << c.maximizedOrFullScreen << " " << int(c.preference) << " " << c.width.value_or(-1);
  }
}

TEST_F(WindowState, FullScreenIsRestoredOnlyWhenSavedAndTrackedChangesAreStored) {
  WindowStateService& service = WindowStateService::instance();
  // A default state has fullScreen false, so the window must stay as it is.
  await(service.applyFullScreenRestore(SavedWindowState{}));
  EXPECT_FALSE(window->isFullScreen());
  await(service.applyFullScreenRestore(SavedWindowState{std::nullopt, true, true}));
  EXPECT_TRUE(window->isFullScreen());

  service.startTracking();
  // The second call must not add another listener.
  service.startTracking();
  EXPECT_EQ(window->listenerCount(), 1u);
  // The window is full screen by now, so each of the three calls is a real change, stored through
  // the listener without a direct save.
  window->setFullScreen(false);
  EXPECT_EQ(prefs->getBool(kWindowFullScreenKey), false);
  window->setFullScreen(true);
  EXPECT_EQ(prefs->getBool(kWindowFullScreenKey), true);
  window->setFullScreen(false);
  EXPECT_EQ(prefs->getBool(kWindowFullScreenKey), false);
}

}  // namespace
}  // namespace kestrune

/*
 * Checks the preference notifiers against the test preference store. A test writes raw keys
 * through prefs_, obtains a notifier from a container, lets the posted load run with settle() and
 * compares the state read back. The pure parts, such as the clamping, the name lookups and the
 * launch resolution, are called directly without pumping the UI loop. Reported mode switches end
 * up in a recording analytics service instead of the real one.
 */
#include "app/services/platform/mode_preferences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/core/storage_test_support.h"
#include "app/online/analytics/analytics_service.h"
#include "toolkit/async/ui_thread.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using testing::await;

// Keeps each reported switch as "mode/source", so one string comparison checks both arguments and
// the number of reports.
class RecordingAnalytics : public AnalyticsService {
 public:
  void trackUiModeSwitched(const std::string& mode, const std::string& source) override {
    events.push_back(mode + "/" + source);
  }
  std::vector<std::string> events;
};

// Tests using container_ get the recording analytics; those that build their own local container
// do not have this override.
class ModePreferencesTest : public testing::StorageTest {
 protected:
  void SetUp() override {
    testing::StorageTest::SetUp();
    // Has to be set before the override below, because the lambda copies the pointer at that
    // moment and would otherwise hand out null.
    analytics_ = std::make_shared<RecordingAnalytics>();
    container_.overrideWith(analyticsServiceProvider,
                            [a = analytics_](toolkit::Ref&) -> std::shared_ptr<AnalyticsService> { return a; });
  }
  // Lets the posted loads run.
  void settle() {
    // A marker posted behind the loads already waiting: once it has run, so have they. Call
    // settle() after the notifier has been created, since creating it is what posts the load.
    bool done = false;
    toolkit::postToUiThread([&] { done = true; });
    ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return done; }));
  }

  std::shared_ptr<RecordingAnalytics> analytics_;
  toolkit::ProviderContainer container_;
};

TEST_F(ModePreferencesTest, EditingPrefsTakeStoredValuesAndKeepDefaultsForAbsentOnes) {
  prefs_->setBool("kestrune_settings_autosave_enabled", false);
  prefs_->setInt("kestrune_settings_autosave_interval", 120);
  prefs_->setDouble("kestrune_settings_snap_threshold", 8.5);
  prefs_->setDouble("kestrune_settings_default_doc_width", 800);  // no height stored
  prefs_->setString("kestrune_settings_display_unit", "mm");
  prefs_->setInt("kestrune_settings_recent_limit", 3);
  // This read creates the notifier and so posts its load; it must come before settle(), or there
  // would be nothing to wait for.
  EXPECT_EQ(container_.read(editingPrefsProvider), EditingPrefs{});  // defaults at once
  settle();
  const EditingPrefs p = container_.read(editingPrefsProvider);
  EXPECT_FALSE(p.autoSaveEnabled);
  EXPECT_EQ(p.autoSaveIntervalSeconds, 120);
  EXPECT_EQ(p.snapThresholdPx, 8.5);
  // A lone width is not taken as half a size: the stored 800 is ignored and both sides keep their
  // defaults.
  EXPECT_EQ(p.defaultDocumentSize, (DocumentSize{1920, 1080}));
  EXPECT_EQ(p.displayUnit, DocumentUnit::mm);
  EXPECT_EQ(p.recentFilesLimit, 3);
  EXPECT_TRUE(p.embedFontsOnSave);
}

TEST_F(ModePreferencesTest, EditingPrefsAreClampedOnLoad) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int64_t interval, limit;
    double width, height, dpi;
    int64_t wantInterval, wantLimit;
    DocumentSize wantSize;
    double wantDpi;
  };
  // Row one: interval 0 rises to 1, limit -1 to 0, and the unusable sizes and dpi become the
  // defaults. Row two: the NaN width falls back alone while height 600 stays. Row three: finite
  // but extreme values are pulled to the nearest bound, so width 1e9 gives 100000 and height 0.5
  // gives 1. Row four is in range and passes unchanged.
  const Case cases[] = {
      {0, -1, -5, 0, 0, 1, 0, {1920, 1080}, 96},
      {-30, 5000, nan, 600, nan, 1, 1000, {1920, 600}, 96},
      {999999, 7, 1e9, 0.5, 1e9, 86400, 7, {100000, 1}, 10000},
      {30, 0, 640, 480, 300, 30, 0, {640, 480}, 300},
  };
  // Each round overwrites all five keys, so no value carries over from the row before. readStored
  // is static and needs no container or settle().
  for (const Case& c : cases) {
    prefs_->setInt("kestrune_settings_autosave_interval", c.interval);
    prefs_->setInt("kestrune_settings_recent_limit", c.limit);
    prefs_->setDouble("kestrune_settings_default_doc_width", c.width);
    prefs_->setDouble("kestrune_settings_default_doc_height", c.height);
    prefs_->setDouble("kestrune_settings_default_doc_dpi", c.dpi);
    const EditingPrefs p = EditingPrefsNotifier::readStored(EditingPrefs{});
    EXPECT_EQ(p.autoSaveIntervalSeconds, c.wantInterval) << c.interval;
    EXPECT_EQ(p.recentFilesLimit, c.wantLimit) << c.limit;
    EXPECT_EQ(p.defaultDocumentSize, c.wantSize) << c.width << "x" << c.height;
    EXPECT_EQ(p.defaultDocumentDpi, c.wantDpi) << c.dpi;
  }
}

TEST_F(ModePreferencesTest, UnknownDisplayUnitKeepsTheCurrentUnit) {
  prefs_->setString("kestrune_settings_display_unit", "furlong");
  EditingPrefs current;
  // Centimetres rather than the default pixels, so that a fall back to the default unit would not
  // go unnoticed.
  current.displayUnit = DocumentUnit::cm;
  EXPECT_EQ(EditingPrefsNotifier::readStored(current).displayUnit, DocumentUnit::cm);
}

TEST_F(ModePreferencesTest, ResolveUiModeAtLaunch) {
  struct Case {
    std::optional<std::string> stored;
    bool provisional;
    UiModeAtLaunch want;
  };
  // Only a known name without the provisional flag is settled. No name, or an unknown one such as
  // "video", gives design and stays unsettled even with the flag false.
  const Case cases[] = {
      {"photo", false, {UiMode::photo, true}},  {"photo", true, {UiMode::photo, false}},
      {"design", false, {UiMode::design, true}}, {"design", true, {UiMode::design, false}},
      {std::nullopt, false, {UiMode::design, false}}, {"video", false, {UiMode::design, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveUiModeAtLaunch(c.stored, c.provisional), c.want);
}

TEST_F(ModePreferencesTest, ProvisionalPhotoIsConfirmedWithoutReportingASwitch) {
  prefs_->setString("kestrune_ui_mode", "photo");
  prefs_->setBool("kestrune_ui_mode_provisional", true);
  const auto launch = resolveUiModeAtLaunch(prefs_->getString("kestrune_ui_mode"),
                                            prefs_->getBool("kestrune_ui_mode_provisional").value_or(false));
  auto& n = container_.notifier(uiModeProvider);
  // The notifier starts at design. Without this line set(photo) would be a real switch and would
  // record "photo/launch", whereas here it only confirms the mode already showing.
  n.setState(launch.mode);
  ASSERT_FALSE(launch.settled);
  EXPECT_TRUE(await(n.set(UiMode::photo, "launch")));
  EXPECT_EQ(container_.read(uiModeProvider), UiMode::photo);
  EXPECT_EQ(prefs_->getString("kestrune_ui_mode"), "photo");
  // The flag is removed, not stored as false.
  EXPECT_FALSE(prefs_->containsKey("kestrune_ui_mode_provisional"));
  EXPECT_TRUE(analytics_->events.empty());
}

TEST_F(ModePreferencesTest, NoStoredModeIsStoredAsProvisionalDesign) {
  auto& n = container_.notifier(uiModeProvider);
  // Nothing was loaded or set, so the mode stored is the design the constructor starts with.
  EXPECT_TRUE(await(n.persistProvisional()));
  EXPECT_EQ(prefs_->getString("kestrune_ui_mode"), "design");
  EXPECT_EQ(prefs_->getBool("kestrune_ui_mode_provisional"), true);
}

TEST_F(ModePreferencesTest, RealSwitchIsReported) {
  auto& n = container_.notifier(uiModeProvider);
  await(n.set(UiMode::photo, "toolbar"));
  EXPECT_EQ(analytics_->events, std::vector<std::string>{"photo/toolbar"});
}

TEST_F(ModePreferencesTest, CompactChangesResetFlyoutAndSeamHover) {
  auto& compact = container_.notifier(compactModeProvider);
  auto& flyout = container_.notifier(panelFlyoutProvider);
  auto& seam = container_.notifier(panelSeamHoverProvider);
  // The compact state goes true here, false with off, true with on, and stays true for autoMode
  // because autoCompact is still true. Only the first two of the later steps change it and so
  // reset the flyout and the hover.
  compact.seed(CompactModePreference::autoMode, true);
  EXPECT_TRUE(container_.read(compactModeProvider).isCompact());
  flyout.setState(PanelSurfaceId("layers"));
  compact.applyPreference(CompactModePreference::off);
  EXPECT_FALSE(container_.read(panelFlyoutProvider));
  // Switched on just before the next change, so that the reset has something to clear.
  seam.setState(true);
  compact.applyPreference(CompactModePreference::on);
  EXPECT_FALSE(container_.read(panelSeamHoverProvider));
  // No change of isCompact: nothing is reset.
  seam.setState(true);
  compact.applyPreference(CompactModePreference::autoMode);  // autoCompact true: still compact
  EXPECT_TRUE(container_.read(panelSeamHoverProvider));
}

TEST_F(ModePreferencesTest, CompactLoadAppliesStoredPreferenceUnlessSeeded) {
  prefs_->setString("kestrune_compact_mode", "on");
  {
    // A container for each block gives each a new notifier that has not been seeded.
    toolkit::ProviderContainer c;
    (void)c.read(compactModeProvider);
    settle();
    EXPECT_EQ(c.read(compactModeProvider).preference, CompactModePreference::on);
  }
  {
    toolkit::ProviderContainer c;
    // The load is already posted when seed runs but has not yet been carried out. When settle()
    // lets it run, the stored "on" must not replace the seeded off.
    c.notifier(compactModeProvider).seed(CompactModePreference::off, false);
    settle();
    EXPECT_EQ(c.read(compactModeProvider).preference, CompactModePreference::off);
  }
}

TEST_F(ModePreferencesTest, CompactPreferenceNamesAndStates) {
  EXPECT_EQ(compactModePreferenceFromName("on"), CompactModePreference::on);
  EXPECT_EQ(compactModePreferenceFromName("off"), CompactModePreference::off);
  // Names match by exact case, so "ON" counts as unknown.
  EXPECT_EQ(compactModePreferenceFromName("ON"), CompactModePreference::autoMode);
  EXPECT_EQ(compactModePreferenceFromName(std::nullopt), CompactModePreference::autoMode);
  EXPECT_EQ(toString(CompactModePreference::autoMode), "CompactModePreference.auto");
  EXPECT_EQ(toString(UiMode::design), "UiMode.design");
  EXPECT_EQ(toString(CanvasDisplayMode::singlePage), "CanvasDisplayMode.singlePage");
  // autoCompact decides only under autoMode; on and off override it in either direction.
  EXPECT_FALSE((CompactModeState{CompactModePreference::autoMode, false}).isCompact());
  EXPECT_TRUE((CompactModeState{CompactModePreference::on, false}).isCompact());
  EXPECT_FALSE((CompactModeState{CompactModePreference::off, true}).isCompact());
  // copyWith replaces the preference alone and carries autoCompact over.
  EXPECT_EQ((CompactModeState{CompactModePreference::on, true}).copyWith(CompactModePreference::off),
            (CompactModeState{CompactModePreference::off, true}));
}

TEST_F(ModePreferencesTest, CanvasDisplayModeFollowsTheStoredFlag) {
  for (bool single : {true, false}) {
    prefs_->setBool("kestrune_canvas_single_page", single);
    // A new container in each pass makes the notifier load again and see the flag just stored.
    toolkit::ProviderContainer c;
    (void)c.read(canvasDisplayModeProvider);
    settle();
    EXPECT_EQ(c.read(canvasDisplayModeProvider),
              single ? CanvasDisplayMode::singlePage : CanvasDisplayMode::scrollAllPages);
  }
}

}  // namespace
}  // namespace kestrune

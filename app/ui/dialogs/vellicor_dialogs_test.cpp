/*
 * Drives the settings, licences and about dialogs and the shell menu actions in a test window,
 * with preferences held in memory. One fixture serves each suite through an alias and owns the
 * preferences, the provider container and the window. A test first puts the providers into a known
 * state, then starts a dialog's coroutine detached, lets the event loop run, and looks widgets up
 * by key or shells by title. Results are read from the container, the preference store and the
 * recording launcher, window manager or updater.
 */
#include "app/ui/dialogs/vellicor_dialogs.h"

#include <QCoreApplication>
#include <QScrollArea>

#include <gtest/gtest.h>

#include "app/online/update/fake_auto_updater_test.h"
#include "app/online/update/update_service_impl.h"
#include "app/services/platform/app_preferences.h"
#include "app/state/analytics/analytics_provider.h"
#include "app/ui/widgets/kestrune_dialog.h"
#include "app/ui/widgets/property/property_rows.h"
#include "app/ui/widgets/testing/harness.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "app/vellicor_app/vellicor_product_settings.h"
#include "toolkit/async/detach.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/plugins/url_launcher.h"
#include "toolkit/plugins/window_manager.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::findByKey;
using toolkit::testing::pumpUntil;

// In memory, counting the writes of each key.
class CountingPreferences : public toolkit::InMemoryPreferences {
 public:
  // Counts calls, not changes, so storing an equal value again still shows. A key never written
  // reads as 0, because the map creates a missing entry on access.
  std::map<std::string, int> writes;
  bool setString(const std::string& key, const std::string& value) override {
    ++writes[key];
    return InMemoryPreferences::setString(key, value);
  }
  bool setBool(const std::string& key, bool value) override {
    ++writes[key];
    return InMemoryPreferences::setBool(key, value);
  }
};

// Member order matters: destruction runs backwards, so the window goes before the container that
// the settings body refers to, and the preferences go last.
struct DialogFixture : ::testing::Test {
  std::shared_ptr<CountingPreferences> prefs = std::make_shared<CountingPreferences>();
  toolkit::ProviderContainer container;
  testing::TestWindow window{QSize(1000, 760)};

  DialogFixture() {
    toolkit::setPreferencesForTesting(prefs);
    // The theme notifier gets the same counting object as the process-wide preferences, so its
    // writes land in the map the tests read.
    container.overrideWith(appThemeProvider, [this](toolkit::Ref&) { return std::make_unique<AppThemeNotifier>(prefs); });
  }
  ~DialogFixture() override {
    // Open layers are closed, and the events this posts are handled, while the container and
    // window still exist.
    for (auto* layer : layers()) layer->close();
    QCoreApplication::processEvents();
    toolkit::setPreferencesForTesting(nullptr);
  }
  void settle() {
    // Several rounds, because an event handled in one may post another. The number is fixed, so
    // anything that needs a condition to come true uses pumpUntil instead.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  std::vector<KestruneDialogLayer*> layers() const {
    std::vector<KestruneDialogLayer*> out;
    for (QObject* o : window.findChildren<QObject*>()) {
      // A closed layer can still be a descendant of the window, so it is filtered out here. The
      // other lookups by title and the teardown rely on this.
      if (auto* l = dynamic_cast<KestruneDialogLayer*>(o); l && !l->closed()) out.push_back(l);
    }
    return out;
  }
  KestruneDialogShell* shellTitled(const std::string& title) const {
    for (auto* l : layers()) {
      if (l->shell() && l->shell()->spec().title == title) return l->shell();
    }
    // Null means that no open dialog has this exact title, which is how a test checks that one has
    // closed.
    return nullptr;
  }
  template <typename W>
  W* find(const char* key) const {
    // Gives null both for a missing key and for a widget of another type. The const_cast is needed
    // because this method is const while the search takes a mutable widget.
    return dynamic_cast<W*>(findByKey(const_cast<testing::TestWindow*>(&window), key));
  }
  // The labels of a dropdown's menu, and what it shows.
  template <typename T>
  static std::vector<std::string> labelsOf(KestruneDropdown<T>* dropdown) {
    std::vector<std::string> labels;
    for (const auto& e : dropdown->entries())
      if (auto item = std::dynamic_pointer_cast<const KestruneMenuItem>(e)) labels.push_back(item->label);
    return labels;
  }
  // Chooses the item `label` of the dropdown's menu.
  template <typename T>
  static void choose(KestruneDropdown<T>* dropdown, const std::string& label) {
    for (const auto& e : dropdown->entries()) {
      // Calls the item's callback directly, without opening the menu. It returns at the first
      // match because the choice may rebuild the body and destroy the dropdown whose entries are
      // being walked; the local pointer keeps the item itself alive meanwhile.
      auto item = std::dynamic_pointer_cast<const KestruneMenuItem>(e);
      if (item && item->label == label) return item->onSelected();
    }
    ADD_FAILURE() << "no option " << label;
  }
};

using SettingsDialog = DialogFixture;

TEST_F(SettingsDialog, AThemeChangeTakesEffectAndIsStoredOnce) {
  auto& themes = container.notifier(appThemeProvider);
  // The dropdown shows the watched value, so the stored theme must be loaded before its label is
  // checked.
  ASSERT_TRUE(pumpUntil([&] { return themes.loaded(); }));
  toolkit::detach(showVellicorSettings(&window, container), "settings");
  settle();
  KestruneDialogShell* shell = shellTitled("Settings");
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell->spec().width, 380);
  ASSERT_EQ(shell->spec().actions.size(), 1u);
  EXPECT_EQ(shell->spec().actions[0].label, "Done");
  EXPECT_TRUE(shell->spec().actions[0].primary);

  auto* theme = find<KestruneDropdown<AppThemeId>>("settings-theme");
  ASSERT_TRUE(theme);
  // Vector equality also fixes the order of the themes in the menu.
  EXPECT_EQ(labelsOf(theme), (std::vector<std::string>{"Dark", "Midnight", "Espresso", "Classic Dark", "Carbon",
                                                       "Indigo", "Pale Slate", "Sepia", "Light"}));
  EXPECT_EQ(theme->field()->label(), "Classic Dark") << "the stored default";
  // In a row of the kit's property rows.
  QWidget* row = theme->parentWidget();
  while (row && !dynamic_cast<PropertyRow*>(row)) row = row->parentWidget();
  // The climb ends at null if no ancestor is a property row.
  EXPECT_NE(row, nullptr);

  choose(theme, "Midnight");
  ASSERT_TRUE(pumpUntil([&] { return container.read(appThemeProvider) == AppThemeId::midnight; }));
  settle();
  // One choice makes one write, and what is stored is the identifier "midnight", not the label
  // "Midnight".
  EXPECT_EQ(prefs->writes[kAppThemePreference], 1);
  EXPECT_EQ(prefs->getString(kAppThemePreference), "midnight");
  theme = find<KestruneDropdown<AppThemeId>>("settings-theme");  // the body was rebuilt
  ASSERT_TRUE(theme);
  EXPECT_EQ(theme->field()->label(), "Midnight");
  // Choosing the current theme changes and stores nothing.
  choose(theme, "Midnight");
  // Gives a late write the chance to show; a second store of the same value would raise the count
  // to 2.
  settle();
  EXPECT_EQ(prefs->writes[kAppThemePreference], 1);

  // "Done" closes the dialog.
  shell->spec().actions[0].onPressed();
  settle();
  EXPECT_EQ(shellTitled("Settings"), nullptr);
}

TEST_F(SettingsDialog, SystemLanguageIsStoredAsSystem) {
  toolkit::detach(showVellicorSettings(&window, container), "settings");
  settle();
  auto* language = find<KestruneDropdown<AppLanguage>>("settings-language");
  ASSERT_TRUE(language);
  EXPECT_EQ(labelsOf(language), (std::vector<std::string>{"System", "English", "Tiếng Việt"}));
  // Choosing English first puts "english" in the store, so the later "system" can only come from
  // choosing System.
  choose(language, "English");
  ASSERT_TRUE(pumpUntil([&] { return prefs->getString(kAppLanguageKey) == std::optional<std::string>("english"); }));
  // The choice rebuilt the body, so the earlier pointer must not be used again.
  language = find<KestruneDropdown<AppLanguage>>("settings-language");
  ASSERT_TRUE(language);
  choose(language, "System");
  ASSERT_TRUE(pumpUntil([&] { return prefs->getString(kAppLanguageKey) == std::optional<std::string>("system"); }))
      << "the choice, not the language it resolves to";
  EXPECT_EQ(container.read(appLanguageProvider), AppLanguage::system);
}

TEST_F(SettingsDialog, EachFlipOfTheSwitchTogglesTheFlagOnce) {
  auto& appPrefs = container.notifier(appPreferencesProvider);
  ASSERT_TRUE(pumpUntil([&] { return appPrefs.loadFinished(); }));
  toolkit::detach(showVellicorSettings(&window, container), "settings");
  settle();
  // The starting value is read rather than assumed, so the test holds for either default.
  const bool start = container.read(appPreferencesProvider).shareUsageData;
  // With a start of true, the switch shows true, false, true before the three clicks and the flag
  // is false, true, false after them. The write count must equal the flip number, which also
  // catches a click that toggles three times and ends on the right value, and a write made merely
  // by opening the dialog.
  for (int flip = 1; flip <= 3; ++flip) {
    auto* sw = find<KestruneSwitch>("settings-analytics");
    ASSERT_TRUE(sw);
    EXPECT_EQ(sw->value(), flip % 2 == 1 ? start : !start);
    toolkit::testing::click(sw, QPoint(5, 5));
    settle();
    const bool want = flip % 2 == 1 ? !start : start;
    EXPECT_EQ(container.read(appPreferencesProvider).shareUsageData, want) << flip;
    EXPECT_EQ(prefs->getBool("kestrune_analytics_enabled"), want) << flip;
    EXPECT_EQ(prefs->writes["kestrune_analytics_enabled"], flip);
  }
}

using LicencesDialog = DialogFixture;

TEST_F(LicencesDialog, TilesExpandIndependentlyAndReopenCollapsed) {
  toolkit::detach(showLicensesDialog(&window, vellicorLicensesIntroduction()), "licences");
  settle();
  KestruneDialogShell* shell = shellTitled("Licences");
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell->spec().width, 520);
  auto* body = find<LicensesBody>("licenses-body");
  ASSERT_TRUE(body);
  // An assertion rather than an expectation, since the tiles are indexed below; the test needs at
  // least two notices.
  ASSERT_EQ(body->tiles().size(), ThirdPartyLicenses::all().size()) << "the program's own list";
  EXPECT_EQ(body->tiles()[0]->license(), ThirdPartyLicenses::all()[0]);
  auto* mark = findByKey(body, "licenses-trademark");
  ASSERT_TRUE(mark);

  LicenseTile* first = body->tiles()[0];
  LicenseTile* second = body->tiles()[1];
  toolkit::testing::click(first->header(), QPoint(20, 10));
  EXPECT_TRUE(first->expanded());
  EXPECT_FALSE(second->expanded());
  // The text arrives after the click. Without this wait the length check could see only the 8
  // characters of the loading line.
  ASSERT_TRUE(pumpUntil([&] { return first->bodyText() != "Loading…"; }));
  EXPECT_GT(first->bodyText().size(), 100) << "the full notice from the asset";
  toolkit::testing::click(second->header(), QPoint(20, 10));
  EXPECT_TRUE(first->expanded() && second->expanded());
  toolkit::testing::click(first->header(), QPoint(20, 10));
  EXPECT_FALSE(first->expanded());
  EXPECT_TRUE(second->expanded());
  settle();
  // The second tile is still expanded here, so the limit is measured with more than the collapsed
  // headers in the body.
  EXPECT_LE(body->scrollArea()->height(), LicensesBody::kMaxHeight) << "an expanded text scrolls inside";
  EXPECT_LE(body->height(), LicensesBody::kMaxHeight);

  for (auto* l : layers()) l->close();
  settle();
  toolkit::detach(showLicensesDialog(&window, vellicorLicensesIntroduction()), "licences");
  settle();
  ASSERT_TRUE(shellTitled("Licences"));
  // The search starts at the new shell, because the window may still hold the closed dialog's body
  // under the same key.
  body = dynamic_cast<LicensesBody*>(findByKey(shellTitled("Licences"), "licenses-body"));
  ASSERT_TRUE(body);
  for (auto* tile : body->tiles()) EXPECT_FALSE(tile->expanded()) << tile->license().name;
}

TEST_F(LicencesDialog, AnUnreadableNoticeKeepsLoading) {
  ThirdPartyLicense missing{"Nothing", "MIT", "No text", "assets/licenses/not-there-MIT.txt", "", ""};
  LicenseTile tile(missing);
  tile.toggle();
  // A text that never arrives gives no condition to wait for, so the test spends a fixed 20
  // rounds. A collapsed tile would return an empty string, so the check below also shows that it
  // stayed open.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(tile.bodyText(), "Loading…");
}

using AboutDialog = DialogFixture;

TEST_F(AboutDialog, ShowsTheVersionAndLinksOnlyWhatIsSet) {
  auto launcher = std::make_shared<toolkit::RecordingUrlLauncher>();
  toolkit::setUrlLauncherForTesting(launcher);
  // Both values are set before the dialog opens, because the version is read only once at that
  // point.
  container.notifier(appVersionProvider).setState("3.1.4");
  container.notifier(vellicorProductSettingsProvider).setState(VellicorProductSettings{});
  toolkit::detach(showVellicorAbout(&window, container), "about");
  settle();
  KestruneDialogShell* shell = shellTitled("About Vellicor");
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell->spec().width, 360);
  EXPECT_TRUE(shell->spec().actions.empty());
  ASSERT_TRUE(findByKey(&window, "about-version"));
  EXPECT_EQ(findByKey(&window, "about-version")->accessibleName(), "Version 3.1.4") << "read once when it opens";
  EXPECT_EQ(findByKey(&window, "about-icon")->size(), QSize(96, 96));
  toolkit::testing::click(findByKey(&window, "about-website"), QPoint(10, 10));
  toolkit::testing::click(findByKey(&window, "about-privacy"), QPoint(10, 10));
  EXPECT_TRUE(launcher->launched().empty()) << "no site set: the links do nothing";
  EXPECT_EQ(findByKey(&window, "about-copyright"), nullptr);
  // The licences button opens the licences dialog over it.
  toolkit::testing::click(findByKey(&window, "about-licenses"), QPoint(10, 10));
  settle();
  EXPECT_TRUE(shellTitled("Licences"));
  // Closes the about dialog together with the licences one above it, so the next lookup by title
  // finds the newly opened dialog.
  for (auto* l : layers()) l->close();
  settle();

  container.notifier(vellicorProductSettingsProvider)
      .setState(VellicorProductSettings{"https://vellicor.example", "help@vellicor.example", "© 2026 Vellicor"});
  toolkit::detach(showVellicorAbout(&window, container), "about");
  settle();
  QWidget* about = shellTitled("About Vellicor");
  ASSERT_TRUE(about);
  toolkit::testing::click(findByKey(about, "about-privacy"), QPoint(10, 10));
  toolkit::testing::click(findByKey(about, "about-terms"), QPoint(10, 10));
  toolkit::testing::click(findByKey(about, "about-website"), QPoint(10, 10));
  // The launches are compared in click order: privacy, terms, website. The first two addresses are
  // the site with "/privacy" and "/terms" appended.
  EXPECT_EQ(launcher->launched(), (std::vector<std::string>{"https://vellicor.example/privacy",
                                                            "https://vellicor.example/terms", "https://vellicor.example"}));
  ASSERT_TRUE(findByKey(about, "about-copyright"));
  // The launcher is set outside the container, so it would otherwise outlast this test.
  toolkit::setUrlLauncherForTesting(nullptr);
}

using ShellMenuActions = DialogFixture;

TEST_F(ShellMenuActions, OpenTheDialogsTheLinksAndAskTheWindowToClose) {
  // This local hides the fixture's window, which is why the widget is written as this->window
  // below.
  auto window = std::make_shared<toolkit::FakeWindowManager>();
  toolkit::setWindowManager(window);
  auto launcher = std::make_shared<toolkit::RecordingUrlLauncher>();
  toolkit::setUrlLauncherForTesting(launcher);
  container.notifier(vellicorProductSettingsProvider)
      .setState(VellicorProductSettings{"https://vellicor.example", "help@vellicor.example", ""});
  ASSERT_TRUE(pumpUntil([&] { return container.notifier(appThemeProvider).loaded(); }));

  VellicorMenuActions actions;
  setVellicorShellMenuActions(actions, &this->window, container);
  EXPECT_TRUE(actions.onAiConnection) << "the AI connection item opens its dialog";
  EXPECT_FALSE(actions.onCheckForUpdates) << "no update feed: the item stays disabled";
  // Callbacks outside the shell's own set must come back as empty as they went in.
  EXPECT_FALSE(actions.onSave) << "the home page's own actions are not touched";

  actions.onAbout();
  settle();
  EXPECT_TRUE(shellTitled("About Vellicor"));
  actions.onSettings();
  settle();
  EXPECT_TRUE(shellTitled("Settings"));

  actions.onSelectTheme(AppThemeId::light);
  ASSERT_TRUE(pumpUntil([&] { return container.read(appThemeProvider) == AppThemeId::light; }));
  EXPECT_EQ(prefs->getString(kAppThemePreference), "light");

  actions.onOpenWebsite();
  actions.onContactSupport();
  // The support address becomes a mailto link with the product name as its subject.
  EXPECT_EQ(launcher->launched(),
            (std::vector<std::string>{"https://vellicor.example", "mailto:help@vellicor.example?subject=Vellicor"}));

  int closeRequests = 0;
  // With closing prevented, a close request reaches the handler and the window stays open. One
  // request and an unclosed window therefore show that quitting asks the window instead of ending
  // the program itself.
  window->setPreventClose(true);
  window->setCloseRequestHandler([&] { ++closeRequests; });
  actions.onQuit();
  EXPECT_EQ(closeRequests, 1) << "the same path as the close caption button";
  EXPECT_FALSE(window->isClosed());
  toolkit::setUrlLauncherForTesting(nullptr);
  toolkit::setWindowManager(nullptr);
}

TEST_F(ShellMenuActions, CheckForUpdatesAsksTheUpdateServiceWhileAFeedIsConfigured) {
  auto updater = std::make_shared<FakeAutoUpdater>();
  UpdateServiceImpl::Options options;
  options.feedUrl = [] { return std::string("https://updates.example/appcast-win.xml"); };
  // Must come before the actions are set: whether a feed is configured then decides if the update
  // action is filled in at all.
  UpdateServiceImpl::resetInstanceForTesting(updater, options);
  VellicorMenuActions actions;
  setVellicorShellMenuActions(actions, &this->window, container);
  ASSERT_TRUE(actions.onCheckForUpdates);
  actions.onCheckForUpdates();
  // The emptiness test comes first because back() needs an element.
  ASSERT_TRUE(pumpUntil([&] { return !updater->calls.empty() && updater->calls.back() == "check"; }));
  EXPECT_EQ(updater->calls.front(), "listener") << "configured first";
  // Removes the fake updater and its feed, so that later tests again find no feed configured.
  UpdateServiceImpl::resetInstanceForTesting();
}

}  // namespace
}  // namespace kestrune

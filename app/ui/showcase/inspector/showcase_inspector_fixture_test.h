/*
 * Runs a real ShowcaseInspector inside an edit scope and a test window, on a provider container
 * whose catalog, environment store and analytics service come from the fixture's own members. The
 * constructor builds preferences, container, window and scope; a test then calls make(), which
 * puts a showcase into the studio state, creates the inspector and lets pending events run. The
 * studio controller, the command context and the history of session "s" are shared, so what the
 * inspector edits can be read with showcase() and labels() and taken back with undo(). Widgets are
 * looked up under the inspector, so find() needs make() first.
 */
#pragma once
// The inspector on a real studio state, edit scope and showcase history, for the inspector's
// tests: a fixture catalog, a recording analytics service and helpers to find rows by key.
#include "app/ui/showcase/inspector/showcase_inspector.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include "app/core/localization.h"
#include "app/online/analytics/analytics_service.h"
#include "app/services/showcase/showcase_preferences.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_asset_fetch_providers.h"
#include "app/state/showcase/showcase_histories.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/ui/showcase/inspector/showcase_inspector_tabs.h"
#include "app/ui/showcase/inspector/showcase_key_diamond.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/widgets/kestrune_card.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/widgets/property/property_rows.h"
#include "app/ui/widgets/testing/harness.h"
#include "toolkit/plugins/preferences.h"
#undef VELLICOR_TESTDATA_DIR
// The macro has to be set before showcase_test_catalog.h is included, because a header is expanded
// with the macros defined at that point.
#define VELLICOR_TESTDATA_DIR SHOWCASE_FIXTURE_DIR
#include "app/services/showcase/showcase_test_catalog.h"

namespace kestrune {
namespace inspector_testing {


using Card = ShowcaseInspectorCard;
using Tab = ShowcaseInspectorTab;
using CatalogValue = toolkit::AsyncValue<ShowcaseAssetCatalog>;
using std::chrono::milliseconds;

// Handling one event can post another, so the queue is worked three times. The fixed count also
// means that a source which keeps posting cannot hang a test.
inline void drain() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// The path is taken by value so that the coroutine frame holds its own copy, whatever happens to
// the caller's.
inline QCoro::Task<std::filesystem::path> folderOf(std::filesystem::path dir) { co_return dir; }

// The fixture catalog, with the laptop's lid opening to `lidMax` degrees.
inline ShowcaseAssetCatalog catalogWithLid(double lidMax) {
  std::vector<ShowcaseCatalogEntry> entries = testing_fixture::fixtureCatalog().entries();
  // The limit is set on each entry that has a lid rig; entries without one are left as they are.
  for (auto& e : entries)
    if (e.lidRig) e.lidRig->maxAngle = lidMax;
  return ShowcaseAssetCatalog(entries);
}

inline ShowcaseTimeline showcaseOn(const std::string& device, std::int64_t lengthMs = 3000) {
  ShowcaseTimeline t;
  t.settings.deviceId = device;
  t.settings.durationMs = lengthMs;
  return t;
}

class RecordingAnalytics : public AnalyticsService {
 public:
  // Stored as feature, slash, source: "fold" from "inspector" gives "fold/inspector", and "fold"
  // without a source gives "fold/".
  void trackFeatureUsed(const std::string& feature, const std::optional<std::string>& source) override {
    features.push_back(feature + "/" + source.value_or(""));
  }
  std::vector<std::string> features;
};

class ShowcaseInspectorTest : public ::testing::Test {
 protected:
  ShowcaseInspectorTest() {
    // The in-memory preferences are in place before the container exists, so no provider can be
    // built without them. The container in turn comes before the scope, because history() reads
    // from it.
    toolkit::setPreferencesForTesting(prefs);
    container = std::make_unique<toolkit::ProviderContainer>();
    setUpContainer(*container);
    window = new testing::TestWindow(QSize(ShowcaseInspector::kWidth, 800));
    scope = new ShowcaseEditScope(history(), context, nullptr, window);
    scope->setGeometry(0, 0, ShowcaseInspector::kWidth, 800);
    scope->show();
  }
  ~ShowcaseInspectorTest() override {
    // The window goes first: rows close their container subscriptions when they are destroyed, so
    // the container must still be alive then.
    delete window;
    drain();
    container.reset();
    toolkit::setPreferencesForTesting(nullptr);
  }

  void setUpContainer(toolkit::ProviderContainer& c) {
    // The overrides capture the fixture and read its members when they run. A derived constructor
    // can therefore still replace the catalog, as long as nothing has read the provider yet.
    c.overrideWith(showcaseSceneCatalogProvider, [this](toolkit::Ref&) { return catalog; });
    c.overrideWith(showcasePolyHavenEnvStoreProvider, [this](toolkit::Ref&) {
      return std::make_shared<ShowcasePolyHavenEnvStore>(nullptr, [this] { return folderOf(envFolder); });
    });
    c.overrideWith(analyticsServiceProvider, [this](toolkit::Ref&) -> std::shared_ptr<AnalyticsService> { return analytics; });
    studio = &c.notifier(appIconStudioProvider);
    // Undo runs through this context, so it must point at the same controller that make() writes
    // to.
    context.appIconStudio = studio;
  }

  // The showcase is stored before the inspector is built, so the first frame already has it.
  // Passing nullopt leaves the studio state as it is.
  ShowcaseInspector* make(std::optional<ShowcaseTimeline> showcase = showcaseOn("phone")) {
    if (showcase) studio->setShowcase(*showcase);
    inspector = new ShowcaseInspector(nullptr, *container);
    scope->setChild(inspector);
    drain();
    return inspector;
  }

  HistoryManager& history() { return container->read(showcaseHistoriesProvider)->forSession("s"); }
  std::vector<std::string> labels() { return container->read(showcaseHistoryStateProvider).entryLabels; }
  // Dereferences the optional, so the studio must hold a showcase when this is called.
  ShowcaseTimeline showcase() { return *container->read(appIconStudioProvider).showcase; }
  ShowcaseWorkspaceNotifier& workspace() { return container->notifier(showcaseWorkspaceProvider); }
  void undo() { history().undo(context); }

  // Object names need not be unique: the first widget with this name that is also a W is returned,
  // and null when there is none.
  template <typename W>
  W* find(const char* key) {
    for (QWidget* w : inspector->findChildren<QWidget*>(QString::fromUtf8(key)))
      if (auto* found = dynamic_cast<W*>(w)) return found;
    return nullptr;
  }

  std::shared_ptr<toolkit::InMemoryPreferences> prefs = std::make_shared<toolkit::InMemoryPreferences>();
  std::filesystem::path envFolder = "/nonexistent/ibl_ph";
  CatalogValue catalog = CatalogValue::data(catalogWithLid(130));
  std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
  std::unique_ptr<toolkit::ProviderContainer> container;
  AppIconStudioController* studio = nullptr;
  CommandContext context;
  testing::TestWindow* window = nullptr;
  ShowcaseEditScope* scope = nullptr;
  ShowcaseInspector* inspector = nullptr;
};

}  // namespace inspector_testing
}  // namespace kestrune

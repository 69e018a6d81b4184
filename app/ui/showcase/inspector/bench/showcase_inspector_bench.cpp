// The inspector's work for one playhead step of playback, with every card made (a dual-screen
// device in region blur mode, keys on every lane): the frame at the new time is read and
// every card brought up to date in place. The goal is under 2 ms a step.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_asset_fetch_providers.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/inspector/showcase_inspector.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "toolkit/plugins/preferences.h"

namespace {

using namespace kestrune;

// Folder source for the environment store below: it names a path that is not meant to exist, so
// the run does not depend on environments installed on the machine.
QCoro::Task<std::filesystem::path> noFolder() { co_return std::filesystem::path("/nonexistent/ibl_ph"); }

// One device and one environment, whose ids must match the deviceId and environmentId set in
// timeline(). The device carries an inner screen and a hinge besides its outer screen, which is
// what brings in the cards and rows of a foldable.
ShowcaseAssetCatalog catalog() {
  ShowcaseCatalogEntry fold;
  fold.id = "fold";
  fold.kind = ShowcaseAssetKind::device;
  fold.label = "Fold";
  fold.screen = ShowcaseStage::defaultScreen();
  fold.innerScreen = ShowcaseStage::defaultScreen();
  fold.bounds = ShowcaseStage::defaultBounds();
  fold.hinge = ShowcaseHinge{{0, 0, 0}, {0, 1, 0}};
  ShowcaseCatalogEntry env;
  env.id = "env_daylight";
  env.kind = ShowcaseAssetKind::environment;
  env.label = "Daylight";
  return ShowcaseAssetCatalog({fold, env});
}

// Five keys per lane, at 0, 2500, 5000, 7500 and 10000 ms, with values that grow with the time, so
// the sampled frame differs from step to step. At 5000 ms f is 0.5: yaw 30, f-stop 6, fold 90 and
// a backdrop of 0xFF00007F, since 127.5 is cut to 127.
ShowcaseTimeline timeline() {
  ShowcaseTimeline t;
  t.settings.deviceId = "fold";
  t.settings.environmentId = "env_daylight";
  t.settings.durationMs = 10000;
  t.settings.blurMode = ShowcaseBlurMode::region;
  const ShowcaseEasing e = showcaseDefaultEasing();
  for (std::int64_t ms = 0; ms <= 10000; ms += 2500) {
    const double f = double(ms) / 10000;
    t.orbit.push_back({ms, ShowcaseOrbitKey{}.copyWith({.yawDeg = 60 * f}), e});
    t.lens.push_back({ms, ShowcaseLensKey{}.copyWith({.fStop = 2 + 8 * f}), e});
    t.device.push_back({ms, ShowcasePoseKey{}.copyWith({.yawDeg = 20 * f}), e});
    t.icon.push_back({ms, ShowcaseIconKey{}.copyWith({.scale = 1 + f}), e});
    t.backdrop.push_back({ms, ShowcaseBackdropKey{0xFF000000u + std::uint32_t(0xFF * f)}, e});
    t.fold.push_back({ms, ShowcaseFoldKey(180 * f), e});
    t.blur.push_back({ms, ShowcaseBlurKey(0.5, 0.5, 0.2 + 0.2 * f, 0.5, 0.01), e});
  }
  return t;
}

void BM_InspectorRefreshForOnePlayheadStep(benchmark::State& state) {
  // Set before the container exists and taken back after the inner block, so the inspector and the
  // container are gone by the time the in-memory preferences are removed. Within the block the
  // inspector is declared last and so destroyed first, while its container is still alive.
  toolkit::setPreferencesForTesting(std::make_shared<toolkit::InMemoryPreferences>());
  {
    toolkit::ProviderContainer container;
    container.overrideWith(showcaseSceneCatalogProvider, [](toolkit::Ref&) {
      return toolkit::AsyncValue<ShowcaseAssetCatalog>::data(catalog());
    });
    container.overrideWith(showcasePolyHavenEnvStoreProvider, [](toolkit::Ref&) {
      return std::make_shared<ShowcasePolyHavenEnvStore>(nullptr, [] { return noFolder(); });
    });
    container.notifier(appIconStudioProvider).setShowcase(timeline());
    ShowcaseInspector inspector(nullptr, container);
    inspector.resize(ShowcaseInspector::kWidth, 900);
    inspector.show();
    QCoreApplication::processEvents();
    if (!inspector.tabbedCard(ShowcaseInspectorCard::blurRegion) ||
        !inspector.tabbedCard(ShowcaseInspectorCard::outerScreen)) {
      state.SkipWithError("not every card was made");
      return;
    }
    // Taken after the first build, so the comparison after the loop counts just the rebuilds
    // caused by playhead steps.
    const int builds = inspector.buildCount();
    auto& workspace = container.notifier(showcaseWorkspaceProvider);
    std::int64_t t = 0;
    for (auto _ : state) {
      // Two steps in a row are never equal, even at the wrap (9999 is followed by 32), so the
      // inspector's check for an unchanged workspace does not skip the refresh.
      t = (t + 33) % 10000;  // a 30 fps playback tick
      workspace.advanceTo(t);
    }
    if (inspector.buildCount() != builds) state.SkipWithError("a playhead step remade the cards");
  }
  toolkit::setPreferencesForTesting(nullptr);
}
BENCHMARK(BM_InspectorRefreshForOnePlayheadStep)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // A platform already set in the environment wins; otherwise no display is needed. This has to be
  // settled before QApplication is constructed.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  if (auto folder = kestrune::bundledFontsFolder()) kestrune::loadBundledFonts(*folder);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

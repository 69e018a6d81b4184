// Painting the exposed part of the timeline's lanes area while the playhead is scrubbed: a
// 30 s showcase at zoom 8 (about 28,800 px of lanes) with seven lanes of 200 keys each,
// seen through a 1,100 px wide window, the playhead moving by a frame per paint.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <cstdint>

#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/showcase_timeline_view.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/vellicor_app/theme/app_theme.h"

namespace {

using namespace kestrune;

constexpr std::int64_t kLengthMs = 30000;
constexpr int kKeysPerLane = 200;

// Keys every 150 ms on all seven lanes; every tenth key holds, so the lanes have spans and
// lone keys.
ShowcaseTimeline busyTimeline() {
  ShowcaseTimeline t;
  t.settings.durationMs = kLengthMs;
  t.settings.blurMode = ShowcaseBlurMode::region;
  for (int i = 0; i < kKeysPerLane; ++i) {
    const std::int64_t ms = i * 150;
    const ShowcaseEasing e = i % 10 == 9 ? ShowcaseEasing::hold() : ShowcaseEasing::ease();
    t.orbit.push_back({ms, ShowcaseOrbitKey{}, e});
    t.lens.push_back({ms, ShowcaseLensKey{}, e});
    t.device.push_back({ms, ShowcasePoseKey{}, e});
    t.icon.push_back({ms, ShowcaseIconKey{}, e});
    t.backdrop.push_back({ms, ShowcaseBackdropKey{}, e});
    t.fold.push_back({ms, ShowcaseFoldKey(90), e});
    t.blur.push_back({ms, ShowcaseBlurKey(), e});
  }
  return t;
}

// Paints the exposed strip (`stripsOnly` false) or only the strips of the old and the new
// playhead that a scrub step invalidates (true).
void paintWhileScrubbing(benchmark::State& state, bool stripsOnly) {
  toolkit::ProviderContainer c;
  c.overrideWith(appThemeProvider, [](toolkit::Ref&) { return AppThemeNotifier::fixed(AppThemeId::dark); });
  c.overrideWith(showcaseFoldsProvider, [](toolkit::Ref&) { return true; });
  c.notifier(appIconStudioProvider).setShowcase(busyTimeline());
  auto& ws = c.notifier(showcaseWorkspaceProvider);
  ws.setZoom(8);
  ShowcaseTimelineView view(c);
  view.resize(1204, 400);
  view.show();
  QApplication::processEvents();
  QWidget* lanes = view.lanesArea();
  if (view.visibleTracks().size() != 7 || lanes->width() < 28000) {
    state.SkipWithError("the timeline is not laid out as expected");
    return;
  }
  // The middle of the video in view.
  view.horizontalScrollBar()->setValue(lanes->width() / 2);
  const int scroll = view.horizontalScrollBar()->value();
  const QRect exposed(scroll, 0, 1100, lanes->height());
  QImage target(exposed.size(), QImage::Format_ARGB32_Premultiplied);
  // Playhead times inside the exposed strip: x = t * 0.96 + 12.
  const std::int64_t fromMs = std::int64_t((scroll - 12) / 0.96);
  const std::int64_t spanMs = std::int64_t(1100 / 0.96);
  std::int64_t step = 0;
  std::int64_t previous = fromMs;
  auto stripOf = [&](std::int64_t ms) {
    const int x = int(ms * 0.96 + 12);
    return QRect(x - 47, 0, 94, lanes->height());
  };
  for (auto _ : state) {
    const std::int64_t playhead = fromMs + (step * 33) % spanMs;
    ws.advanceTo(playhead);
    ++step;
    const QRegion region = stripsOnly ? QRegion(stripOf(previous)) + QRegion(stripOf(playhead)) : QRegion(exposed);
    previous = playhead;
    lanes->render(&target, QPoint(), region, QWidget::DrawChildren);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.counters["grip_images"] = view.gripPaints();
}

void BM_TimelineExposedPaintWhileScrubbing(benchmark::State& state) { paintWhileScrubbing(state, false); }
BENCHMARK(BM_TimelineExposedPaintWhileScrubbing)->Unit(benchmark::kMillisecond);

void BM_TimelineScrubStripsOnly(benchmark::State& state) { paintWhileScrubbing(state, true); }
BENCHMARK(BM_TimelineScrubStripsOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (const auto fonts = bundledFontsFolder()) loadBundledFonts(*fonts);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Speed of a 1200 px wide phone home screen: neighbours drawn from the warm tile cache against
// the same screen with every neighbour drawn vector by vector on every paint.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <cstdlib>
#include <memory>
#include <vector>

#include "app/core/constants/app_icon_device_scene.h"
#include "app/ui/studio/appicon_home_screen_painter.h"

namespace {

using namespace kestrune;

constexpr int kWidth = 1200;

toolkit::Image icon() {
  std::vector<std::uint8_t> px(256 * 256 * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = 0x6D;
    px[i + 1] = 0x5B;
    px[i + 2] = 0xFF;
    px[i + 3] = 0xFF;
  }
  return toolkit::Image::fromStraight(256, 256, px);
}

ResolvedAppIconBackdrop backdrop() {
  ResolvedAppIconBackdrop b;
  b.kind = AppIconBackdropKind::fill;
  b.fill = std::make_shared<GradientFill>(
      GradientType::linear,
      std::vector<GradientStop>{{Color::fromArgb(0xFF2B5876), 0}, {Color::fromArgb(0xFF4E4376), 1}});
  return b;
}

void paintScreen(benchmark::State& state, const HomeScreenAppSetPtr& apps) {
  const AppIconDeviceScene& scene = appIconIphoneScene();
  const int height = int(kWidth / scene.screenAspect);
  const AppIconHomeScreenPainter painter("Vellicor", apps, icon(), AppIconHomeScreenLayer::all, false, false, scene,
                                         backdrop());
  QImage target(kWidth, height, QImage::Format_RGBA8888_Premultiplied);
  {
    toolkit::Canvas warm(target);
    painter.paint(warm, {double(kWidth), double(height)});  // fills the tile cache
  }
  for (auto _ : state) {
    toolkit::Canvas canvas(target);
    painter.paint(canvas, {double(kWidth), double(height)});
    benchmark::DoNotOptimize(target.constBits());
  }
}

void BM_PhoneHomeScreenWarmTileCache(benchmark::State& state) { paintScreen(state, appIconIphoneScene().apps); }
BENCHMARK(BM_PhoneHomeScreenWarmTileCache)->Unit(benchmark::kMillisecond);

// The same apps with art marked live: the cache paints each of them afresh, vector by vector.
void BM_PhoneHomeScreenEveryNeighbourVector(benchmark::State& state) {
  auto apps = std::make_shared<HomeScreenAppSet>(*appIconIphoneScene().apps);
  for (auto* list : {&apps->grid, &apps->dock})
    for (auto& app : *list) app.art.liveness = MarkLiveness::live;
  paintScreen(state, apps);
}
BENCHMARK(BM_PhoneHomeScreenEveryNeighbourVector)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

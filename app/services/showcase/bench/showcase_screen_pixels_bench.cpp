// Video frames on a device screen: 1280 x 720 frames uploaded into the texture of the
// previous frame (mip levels regenerated) against a new texture for every frame. Runs on
// the real engine and view plug-in; needs a display (the X server scripts/bench uses).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "app/services/showcase/corvane_showcase_backend.h"
#include "app/viewer_client/bindings/engine_library.h"
#include "corvane_view_plugin/corvane_view_plugin_c_api.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/plugins/plugin_registrar.h"
#include "toolkit/testing/test_support.h"
#include "toolkit/textures/texture_registrar.h"

#include <QGuiApplication>

using namespace kestrune;
using toolkit::testing::await;

namespace {

CorvaneShowcaseBackend* startedBackend() {
  static std::unique_ptr<CorvaneShowcaseBackend> backend = [] {
    viewer::EngineLibrary::setSharedLocation(CORVANE_ENGINE_PATH);
    auto [appSide, platformSide] = toolkit::InProcessMessenger::createPair();
    static auto* app = appSide.release();
    static auto* platform = platformSide.release();
    static auto* textures = new toolkit::TextureRegistrar();
    static auto* registrar = new toolkit::PluginRegistrar("corvane_view_plugin", *platform, *textures);
    CorvaneViewPluginCApiRegisterWithRegistrar(registrar->ref());
    viewer::CorvaneViewPlugin::setMessenger(app);
    auto made = std::make_unique<CorvaneShowcaseBackend>();
    await(made->probe());
    return made;
  }();
  return backend.get();
}

std::shared_ptr<const std::vector<std::uint8_t>> frame(std::uint8_t value) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::size_t(1280) * 720 * 4, value);
}

void BM_ScreenPixelsReused(benchmark::State& state) {
  CorvaneShowcaseBackend* backend = startedBackend();
  const auto pixels = frame(90);
  await(backend->setScreenPixels(pixels, 1280, 720, ShowcaseScreenSlot::main));
  for (auto _ : state) await(backend->setScreenPixels(pixels, 1280, 720, ShowcaseScreenSlot::main));
}
BENCHMARK(BM_ScreenPixelsReused)->Unit(benchmark::kMillisecond);

void BM_ScreenPixelsNewTexture(benchmark::State& state) {
  CorvaneShowcaseBackend* backend = startedBackend();
  const auto pixels = frame(90);
  const auto other = std::make_shared<const std::vector<std::uint8_t>>(std::size_t(1280) * 722 * 4, 90);
  bool flip = false;
  // Alternating sizes forces a new texture (and the old one's destruction) every frame.
  for (auto _ : state) {
    flip = !flip;
    await(backend->setScreenPixels(flip ? pixels : other, 1280, flip ? 720 : 722, ShowcaseScreenSlot::main));
  }
}
BENCHMARK(BM_ScreenPixelsNewTexture)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The software device renderer's speed: a 2048 x 2048 bake of the built-in phone on one
// lane and on four, and the area downsample of a 4096 x 4096 frame to 2048 x 2048.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "app/core/asset_bundle.h"
#include "app/services/render3d/device3d_raster_worker.h"
#include "app/services/render3d/glb_loader.h"
#include "app/services/render3d/resample.h"
#include "toolkit/async/blocking_wait.h"

namespace kestrune::render3d {
namespace {

struct Phone {
  std::shared_ptr<const RenderScene> scene;
  std::optional<int> screen;
  std::array<double, 8> camera{};
};

const Phone& phone() {
  static const Phone p = [] {
    const std::string glb = rootAssetBundle()->loadString("assets/appicon_showcase/phone_island.glb");
    Scene3D scene = GlbLoader::parse(std::span(reinterpret_cast<const std::uint8_t*>(glb.data()), glb.size()));
    Phone out;
    out.screen = scene.guessScreenMaterialIndex();
    const auto c = scene.center();
    out.camera = {c[0], c[1], c[2], scene.boundingRadius() * 3.2, 0.35, 0.2, 0, 35};
    out.scene = std::make_shared<const RenderScene>(RenderScene::fromScene(scene));
    return out;
  }();
  return p;
}

void bakePhone(benchmark::State& state) {
  const unsigned processors = static_cast<unsigned>(state.range(0)) + 1;
  Device3DRasterWorker pool([processors] { return processors; });
  toolkit::blockingWait(pool.ensureUploaded("phone", "1", phone().scene, nullptr, nullptr));
  for (auto _ : state) {
    auto out = toolkit::blockingWait(pool.render("phone", phone().camera, 2048, 2048, false, phone().screen, 1, 0));
    benchmark::DoNotOptimize(out.rgba);
  }
  state.SetLabel(std::to_string(pool.laneCount()) + " lanes");
}
BENCHMARK(bakePhone)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void downsample4096(benchmark::State& state) {
  std::vector<std::uint8_t> src(std::size_t{4096} * 4096 * 4);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  for (auto _ : state) {
    auto out = downsampleRgba(src, 4096, 4096, 2048, 2048);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(downsample4096)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::render3d

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The software device renderer's speed: a 2048 x 2048 bake of the built-in phone on one
// lane and on four, beside the engine of the live view drawing the same model at the same
// size offscreen, and the area downsample of a 4096 x 4096 frame to 2048 x 2048 beside
// libvips' shrink. After the per-call benchmarks, a side-by-side summary takes turns between
// the two sides of each pair over several rounds, checks both outputs and prints each round's
// ratio with the smallest and the middle of them. The engine side needs a display (the X
// server scripts/bench uses).
// The side-by-side harness comes first: it includes vips, whose glib headers name a member
// `signals`, which Qt defines as a keyword.
#include "toolkit/testing/vips_side_by_side.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/core/asset_bundle.h"
#include "app/services/render3d/device3d_raster_worker.h"
#include "app/services/render3d/glb_loader.h"
#include "app/services/render3d/resample.h"
#include "app/services/showcase/bench/engine_backend_bench.h"
#include "toolkit/async/blocking_wait.h"

namespace kestrune::render3d {
namespace {

constexpr int kBake = 2048;
constexpr double kFovDegrees = 35;

const std::string& phoneGlb() {
  static const std::string glb = rootAssetBundle()->loadString("assets/appicon_showcase/phone_island.glb");
  return glb;
}

struct Phone {
  std::shared_ptr<const RenderScene> scene;
  std::optional<int> screen;
  std::array<double, 8> camera{};
};

const Phone& phone() {
  static const Phone p = [] {
    const std::string& glb = phoneGlb();
    Scene3D scene = GlbLoader::parse(std::span(reinterpret_cast<const std::uint8_t*>(glb.data()), glb.size()));
    Phone out;
    out.screen = scene.guessScreenMaterialIndex();
    const auto c = scene.center();
    out.camera = {c[0], c[1], c[2], scene.boundingRadius() * 3.2, 0.35, 0.2, 0, kFovDegrees};
    out.scene = std::make_shared<const RenderScene>(RenderScene::fromScene(scene));
    return out;
  }();
  return p;
}

std::unique_ptr<Device3DRasterWorker> pool(unsigned lanes) {
  auto made = std::make_unique<Device3DRasterWorker>([lanes] { return lanes; });
  toolkit::blockingWait(made->ensureUploaded("phone", "1", phone().scene, nullptr, nullptr));
  return made;
}

std::vector<std::uint8_t> bake(Device3DRasterWorker& lanes) {
  auto out = toolkit::blockingWait(lanes.render("phone", phone().camera, kBake, kBake, false, phone().screen, 1, 0));
  return out.rgba ? std::move(*out.rgba) : std::vector<std::uint8_t>{};
}

// The live view's engine with the same phone loaded, looking at it from the bake's eye with
// the same vertical field of view (a 24 mm high frame behind the lens).
std::unique_ptr<CorvaneShowcaseBackend>& engineSlot() {
  static std::unique_ptr<CorvaneShowcaseBackend> slot;
  return slot;
}

CorvaneShowcaseBackend* engine() {
  std::unique_ptr<CorvaneShowcaseBackend>& backend = engineSlot();
  if (backend) return backend.get();
  backend = [] {
    auto made = bench::startEngineBackend();
    const std::string& glb = phoneGlb();
    toolkit::testing::await(made->loadDevice(
        ShowcaseDeviceAsset{"phone_island", std::make_shared<const std::vector<std::uint8_t>>(glb.begin(), glb.end())}));
    // A backdrop unlike the phone, so the frame check can tell the two apart.
    toolkit::testing::await(made->setBackdrop(Color{1, 0.1, 0.2, 1}));
    return made;
  }();
  return backend.get();
}

ShowcaseRenderState engineShot() {
  const auto& c = phone().camera;
  Camera3D cam;
  cam.target = {c[0], c[1], c[2]};
  cam.distance = c[3];
  cam.yaw = c[4];
  cam.pitch = c[5];
  cam.roll = c[6];
  cam.fovDegrees = c[7];
  const auto eye = cam.eyePosition();
  ShowcaseRenderState s;
  s.camera.position = {eye[0], eye[1], eye[2]};
  s.camera.target = {c[0], c[1], c[2]};
  s.camera.focalLengthMm = 12.0 / std::tan(kFovDegrees * std::numbers::pi / 360.0);
  s.lens.dofScale = 0;
  s.icon.opacity = 0;
  return s;
}

std::vector<std::uint8_t> engineFrame() {
  return toolkit::testing::await(
      engine()->renderFrame(engineShot(), toolkit::Size(kBake, kBake), ShowcaseQuality::exportFast));
}

const std::vector<std::uint8_t>& noise4096() {
  static const std::vector<std::uint8_t> src = [] {
    std::vector<std::uint8_t> px(std::size_t{4096} * 4096 * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    return px;
  }();
  return src;
}

std::vector<std::uint8_t> vipsShrink(const std::vector<std::uint8_t>& src) {
  vips::VImage in = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(src.data()), src.size(), 4096, 4096, 4,
                                                  VIPS_FORMAT_UCHAR);
  const toolkit::testing::VipsPixels bytes = toolkit::testing::vipsBytes(in.shrink(2, 2));
  return std::vector<std::uint8_t>(bytes.get(), bytes.get() + std::size_t{2048} * 2048 * 4);
}

void bakePhone(benchmark::State& state) {
  auto lanes = pool(static_cast<unsigned>(state.range(0)) + 1);
  for (auto _ : state) benchmark::DoNotOptimize(bake(*lanes));
  state.SetLabel(std::to_string(lanes->laneCount()) + " lanes");
}
BENCHMARK(bakePhone)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void enginePhone(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(engineFrame());
}
BENCHMARK(enginePhone)->Unit(benchmark::kMillisecond)->UseRealTime();

void downsample4096(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::uint8_t> frame = noise4096();  // the lanes hand over a frame they own
    state.ResumeTiming();
    benchmark::DoNotOptimize(downsampleRgba(std::move(frame), 4096, 4096, 2048, 2048));
  }
}
BENCHMARK(downsample4096)->Unit(benchmark::kMillisecond)->UseRealTime();

void vipsShrink4096(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vipsShrink(noise4096()));
}
BENCHMARK(vipsShrink4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- side by side ----------------------------------------------------------------------

std::size_t coveredPixels(const std::vector<std::uint8_t>& rgba, const std::uint8_t* background) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const int d = std::abs(rgba[i] - background[0]) + std::abs(rgba[i + 1] - background[1]) +
                  std::abs(rgba[i + 2] - background[2]);
    if (d > 24) ++n;
  }
  return n;
}

bool summary() {
  bool ok = true;
  std::printf("\n== side by side (alternating, after a warm-up)\n");

  // Outputs first: both sides draw the phone at 2048 x 2048 and cover a like share of it.
  auto one = pool(1);
  auto four = pool(4);
  const auto soft = bake(*one);
  const auto hard = engineFrame();
  const std::size_t frame = std::size_t{kBake} * kBake;
  if (soft.size() != frame * 4 || hard.size() != frame * 4 || bake(*four) != soft) {
    std::printf("FAILED: a bake or an engine frame has the wrong size, or 4 lanes differ from 1\n");
    return false;
  }
  std::size_t softCovered = 0;
  for (std::size_t i = 3; i < soft.size(); i += 4) softCovered += soft[i] > 8;
  const std::size_t hardCovered = coveredPixels(hard, hard.data());  // the corner shows the backdrop
  std::printf("phone coverage: software %.1f %%, engine %.1f %% of the frame\n", 100.0 * softCovered / frame,
              100.0 * hardCovered / frame);
  if (softCovered == 0 || hardCovered == 0) {
    std::printf("FAILED: one side drew no phone\n");
    ok = false;
  }
  using toolkit::testing::timedRow;
  timedRow("2048^2 phone: 1 software lane", "engine", [&] { benchmark::DoNotOptimize(bake(*one)); },
           [] { benchmark::DoNotOptimize(engineFrame()); }, 5, 1.0);
  timedRow("2048^2 phone: 4 software lanes", "engine", [&] { benchmark::DoNotOptimize(bake(*four)); },
           [] { benchmark::DoNotOptimize(engineFrame()); }, 5, 1.0);
  // Four lanes at least 2.5 times as fast as one on 8 cores.
  timedRow("2048^2 phone: 4 lanes", "1 lane", [&] { benchmark::DoNotOptimize(bake(*four)); },
           [&] { benchmark::DoNotOptimize(bake(*one)); }, 5, 0.4);

  // The box filter against vips' shrink: the same 2 x 2 means, within rounding.
  const auto ours = downsampleRgba(noise4096(), 4096, 4096, 2048, 2048);
  const auto peer = vipsShrink(noise4096());
  if (ours.size() != peer.size()) {
    std::printf("FAILED: downsample sizes differ (%zu vs %zu)\n", ours.size(), peer.size());
    return false;
  }
  const toolkit::testing::ByteDifference apart = toolkit::testing::byteDifference(ours.data(), peer.data(), ours.size());
  // Each side gets the frame without a copy: ours takes a buffer it owns (as the lanes hand
  // over a rendered frame), vips wraps the memory. A frame for the warm-up and each round.
  std::vector<std::vector<std::uint8_t>> frames(8, noise4096());
  std::size_t next = 0;
  toolkit::testing::comparedRow(
      "downsample 4096^2 -> 2048^2", "vips shrink", apart, 1,
      [&] { benchmark::DoNotOptimize(downsampleRgba(std::move(frames.at(next++)), 4096, 4096, 2048, 2048)); },
      [] { benchmark::DoNotOptimize(vipsShrink(noise4096())); }, 7);
  if (toolkit::testing::disagreeingRows()) ok = false;
  std::printf("vips threads: %d\n", vips_concurrency_get());
  return ok;
}

}  // namespace
}  // namespace kestrune::render3d

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  if (!toolkit::testing::startVips(argv[0], toolkit::testing::affinityProcessors())) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  const bool ok = kestrune::render3d::summary();
  // The engine goes while the application object still takes its last posted work.
  if (auto& backend = kestrune::render3d::engineSlot()) {
    toolkit::testing::await(backend->dispose());
    backend.reset();
  }
  benchmark::Shutdown();
  vips_shutdown();
  return ok ? 0 : 1;
}

// FilterEngine::pinch over a 2048 x 2048 image beside libvips' mapim doing the same mapping
// (bilinear, as the mesh samples): both in process on as many threads as the process is given,
// taking turns after a warm-up.
// vips gets the inverse mapping as a ready index image, built before the timing starts.
// The kernel harness comes first: it includes vips, whose glib headers name a member `signals`,
// which Qt defines as a keyword.
#include "app/services/image/kernels/bench/kernel_vips_harness.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/services/image/filter_engine.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/testing/vips_mapim_peer.h"
#include "toolkit/testing/vips_peer.h"

namespace {

using namespace kestrune;

constexpr int kSide = 2048;
constexpr double kAmount = 0.5;

const toolkit::Image& source() {
  static const toolkit::Image image = toolkit::testing::checkerPicture(kSide);
  return image;
}

toolkit::Image pinchOurs() { return toolkit::blockingWait(FilterEngine::pinch(source(), kAmount)); }

// Where each output pixel centre comes from: the inverse of the pinch, relative distance m
// taken back to m^(1 / (1 - amount)); in vips' pixel coordinates (centres on integers).
vips::VImage indexImage() {
  static std::vector<float> xy(std::size_t(kSide) * kSide * 2);  // vips reads it in place
  const double c = kSide / 2.0, r = c;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double d = std::hypot(px - c, py - c);
      double sx = px, sy = py;
      if (d >= 0.001 && d < r) {
        const double src = std::pow(d / r, 1 / (1 - kAmount)) * r;
        sx = c + (px - c) * src / d;
        sy = c + (py - c) * src / d;
      }
      xy[(std::size_t(y) * kSide + x) * 2] = float(sx - 0.5);
      xy[(std::size_t(y) * kSide + x) * 2 + 1] = float(sy - 0.5);
    }
  }
  return vips::VImage::new_from_memory(xy.data(), xy.size() * sizeof(float), kSide, kSide, 2, VIPS_FORMAT_FLOAT);
}

using Pixels = toolkit::testing::VipsPixels;

Pixels pinchVips() {
  static const vips::VImage index = indexImage();
  return toolkit::testing::vipsMapimBilinear(source(), index);
}

void BM_FilterEnginePinch(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(pinchOurs());
}
BENCHMARK(BM_FilterEnginePinch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsMapim(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(pinchVips());
}
BENCHMARK(BM_VipsMapim)->Unit(benchmark::kMillisecond)->UseRealTime();

void sideBySide(int threads) {
  std::printf("\n== side by side (taking turns after a warm-up, 7 rounds, %d threads each)\n", threads);
  // The mesh is linear between its 65 x 65 vertices, the map exact at every pixel.
  bench::peerRow("pinch 0.5 2048 x 2048", "vips mapim", 16, [] { return pinchOurs(); }, [] { return pinchVips(); }, 7);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const int threads = bench::startVipsPeer(argv[0]);
  if (!threads) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sideBySide(threads);
  vips_shutdown();
  return bench::disagreeingRows() ? 2 : 0;
}

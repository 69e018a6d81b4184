// Surface Blur on 4096 x 4096: its cost should not grow with the radius (two-level histograms),
// so radius 100 is timed against radius 5 (goal: at most 1.5 x). No peer does the same work:
// Despeckle (radius 2, threshold 12) is a figure, shown beside vips' 5 x 5 median, the nearest
// edge-preserving smoothing it has, at the same thread count.
#include "app/services/image/kernels/bench/kernel_vips_harness.h"

#include <benchmark/benchmark.h>

#include "app/services/image/blur/surface_blur.h"

namespace {

using namespace kestrune;

constexpr int kSide = 4096;

const toolkit::Image& picture() {
  static const toolkit::Image image = bench::benchPicture(kSide, kSide);
  return image;
}

toolkit::Image surface(int radius) { return bench::run(surfaceBlur(picture(), radius, FilterRunContext{}, 15)); }
toolkit::Image despeckled() { return bench::run(despeckle(picture(), FilterRunContext{}, 1)); }
bench::VipsPixels vipsMedian() { return bench::vipsBytes(bench::toVips(picture()).median(5)); }

void BM_SurfaceBlur(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(surface(int(state.range(0))));
}
BENCHMARK(BM_SurfaceBlur)->Arg(5)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Despeckle(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(despeckled());
}
BENCHMARK(BM_Despeckle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_VipsMedian5(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vipsMedian());
}
BENCHMARK(BM_VipsMedian5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void report(int threads, int rounds) {
  std::printf("\n== side by side (taking turns after a warm-up, %d rounds, %d threads each)\n", rounds, threads);
  bench::timedRow("surface blur r100 t15 4096 x 4096", "the same at radius 5", [] { benchmark::DoNotOptimize(surface(100)); },
                    [] { benchmark::DoNotOptimize(surface(5)); }, rounds, 1.5);
  if (bench::rowWanted("despeckle")) {
    std::printf("despeckle 4096 x 4096: ours best %.0f ms | vips median 5 x 5 best %.0f ms (a figure, no goal: not "
                "the same operation)\n",
                toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(despeckled()); }, rounds),
                toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(vipsMedian()); }, rounds));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const int threads = bench::startVipsPeer(argv[0]);
  if (!threads) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report(threads, 3);
  vips_shutdown();
  return 0;
}

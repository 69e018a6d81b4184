// Surface Blur on 4096 x 4096: its cost should not grow with the radius (two-level histograms),
// so radius 100 is timed against radius 5 (goal: at most 1.5 x). vips has no surface blur;
// Despeckle (radius 2, threshold 12) is shown beside vips' 5 x 5 median, the nearest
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

void report(int workers) {
  std::printf("\n== side by side (taking turns after a warm-up, best of 3 each, %d workers each)\n", workers);
  const auto radii = bench::sideBySide([] { benchmark::DoNotOptimize(surface(100)); },
                                       [] { benchmark::DoNotOptimize(surface(5)); }, 3);
  std::printf("surface blur %d x %d, threshold 15: radius 100 best %.0f ms | radius 5 best %.0f ms | ratio %.2f "
              "(goal <= 1.5)\n",
              kSide, kSide, radii.ours, radii.theirs, radii.ratio());
  const auto speck = bench::sideBySide([] { benchmark::DoNotOptimize(despeckled()); },
                                       [] { benchmark::DoNotOptimize(vipsMedian()); }, 3);
  std::printf("despeckle %d x %d: ours best %.0f ms | vips median 5 x 5 best %.0f ms | ratio %.2f (a figure, no "
              "goal: not the same operation)\n",
              kSide, kSide, speck.ours, speck.theirs, speck.ratio());
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const int workers = bench::startVipsPeer(argv[0]);
  if (!workers) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report(workers);
  vips_shutdown();
  return 0;
}

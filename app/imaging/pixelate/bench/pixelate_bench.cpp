// The pixelate kernels on 4096 x 4096 RGBA8. Mosaic with cell 16 is timed against libvips'
// shrink then zoom by 16 (the same cell means, from the same premultiplied bytes) at the same
// thread count, side by side (goal: at most 1.0 x vips). Crystallize, Pointillize, Mezzotint
// (medium dots at scales 4 and 32: squares of 8 and 64), Color Halftone, Facet (radius) and
// Fragment (offset) are figures at sizes 8 and 64, to show where the cost stays flat as the cells
// grow.
#include "app/imaging/kernels/bench/kernel_vips_harness.h"

#include <benchmark/benchmark.h>

#include "app/imaging/pixelate/cell_kernels.h"
#include "app/imaging/pixelate/color_halftone.h"
#include "app/imaging/pixelate/facet_fragment.h"
#include "app/imaging/pixelate/mezzotint.h"

namespace {

using namespace kestrune;

constexpr int kSide = 4096;

const toolkit::Image& picture() {
  static const toolkit::Image image = bench::benchPicture(kSide, kSide);
  return image;
}

CellGrid grid(double cell) { return CellGrid(0, 0, cell); }

toolkit::Image mosaicked(int cell) { return bench::run(mosaic(picture(), grid(cell), FilterRunContext{})); }
bench::VipsPixels vipsMosaic(int cell) {
  return bench::vipsBytes(bench::toVips(picture()).shrink(cell, cell).zoom(cell, cell));
}

void BM_Mosaic(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mosaicked(int(state.range(0))));
}
BENCHMARK(BM_Mosaic)->Arg(8)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_VipsShrinkZoom(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vipsMosaic(int(state.range(0))));
}
BENCHMARK(BM_VipsShrinkZoom)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Crystallize(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench::run(crystallize(picture(), grid(double(state.range(0))), FilterRunContext{}, 1)));
  }
}
BENCHMARK(BM_Crystallize)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Pointillize(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        bench::run(pointillize(picture(), grid(double(state.range(0))), 0xFFFFFFFFu, FilterRunContext{}, 1)));
  }
}
BENCHMARK(BM_Pointillize)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_MezzotintMediumDots(benchmark::State& state) {
  const double scale = double(state.range(0)) / 2;  // squares of side 2 x scale
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        bench::run(mezzotint(picture(), FilterRunContext{}, 1, MezzotintType::mediumDots, 0, 0, scale)));
  }
}
BENCHMARK(BM_MezzotintMediumDots)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_MezzotintLongStrokes(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        bench::run(mezzotint(picture(), FilterRunContext{}, 1, MezzotintType::longStrokes, 0, 0, 1)));
  }
}
BENCHMARK(BM_MezzotintLongStrokes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_ColorHalftone(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        bench::run(colorHalftone(picture(), {108, 162, 90}, FilterRunContext{}, double(state.range(0)), 0, 0)));
  }
}
BENCHMARK(BM_ColorHalftone)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Facet(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bench::run(facet(picture(), int(state.range(0)), FilterRunContext{})));
}
BENCHMARK(BM_Facet)->Arg(2)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Fragment(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench::run(fragment(picture(), int(state.range(0)), FilterRunContext{})));
  }
}
BENCHMARK(BM_Fragment)->Arg(4)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void report(int threads, int rounds) {
  std::printf("\n== side by side (taking turns after a warm-up, %d rounds, %d threads each)\n", rounds, threads);
  // The same cell means from the same premultiplied bytes; vips rounds its row and column
  // passes separately, a level apart at some cells.
  bench::peerRow("mosaic cell 16 4096 x 4096", "vips shrink + zoom by 16", 1, [] { return mosaicked(16); },
                 [] { return vipsMosaic(16); }, rounds);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const int threads = bench::startVipsPeer(argv[0]);
  if (!threads) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report(threads, 7);
  vips_shutdown();
  return bench::disagreeingRows() ? 2 : 0;
}

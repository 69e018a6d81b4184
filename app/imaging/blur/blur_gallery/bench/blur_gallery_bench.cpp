// Blur Gallery on 4096 x 4096 RGBA8. The lens pass reads large radii from its pyramid with a
// fixed number of taps, so an iris pin at blur 200 is timed against blur 20 (goal: at most
// 1.3 x). The six-level pyramid is timed beside libvips building the same levels
// (vips_gaussblur on the source, then vips_shrink by 2 and vips_gaussblur for each further
// level, at the same sigmas and thread count; goal: at most 1.0 x). vips has no lens blur; tilt,
// spin, bokeh and noise are figures.
#include "app/imaging/kernels/bench/kernel_vips_harness.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "app/imaging/blur/blur_gallery/bokeh.h"
#include "app/imaging/blur/blur_gallery/gallery_noise.h"
#include "app/imaging/blur/blur_gallery/gallery_passes.h"

namespace {

using namespace kestrune;

constexpr int kSide = 4096;

const toolkit::Image& picture() {
  static const toolkit::Image image = bench::benchPicture(kSide, kSide);
  return image;
}

// An iris about the centre, half-axes of a quarter of the side, sharp inside half of that.
LensPinGeometry iris(double blur) { return {false, {kSide / 2.0, kSide / 2.0}, {1, 0}, 1024, 1024, 2, 0.5, blur, 0, false}; }
LensPinGeometry tilt() { return {true, {kSide / 2.0, kSide / 2.0}, {1, 0}, 400, 600, 2, 0, 40, 0.5, false}; }
SpinPinGeometry spin() { return {{kSide / 2.0, kSide / 2.0}, {1, 0}, 1600, 1600, 0.25, 15 * std::numbers::pi / 180}; }

toolkit::Image lens(const LensPinGeometry& g, double bokeh = 0) {
  return bench::run(galleryLensPass(picture(), {0, 0}, g, FilterRunContext{}, 32, bokeh, 0));
}

std::vector<toolkit::Image> ourPyramid() {
  std::vector<toolkit::Image> levels{picture()};
  for (int f = 2; f <= 64; f *= 2) levels.push_back(bench::run(pyramidLevel(levels.back(), f)));
  return levels;
}

// The same six levels with libvips, each computed into memory before the next is made from it.
std::vector<bench::VipsPixels> vipsPyramid() {
  std::vector<bench::VipsPixels> levels;
  vips::VImage level = bench::toVips(picture()).gaussblur(2);
  int w = kSide, h = kSide;
  for (int k = 0; k < 6; ++k) {
    if (k > 0) {
      level = level.shrink(2, 2).gaussblur(std::sqrt(4.0 - 1.0 - 1.0 / 12));
      w = (w + 1) / 2;
      h = (h + 1) / 2;
    }
    levels.push_back(bench::vipsBytes(level));
    level = vips::VImage::new_from_memory(levels.back().get(), std::size_t(w) * h * 4, w, h, 4, VIPS_FORMAT_UCHAR);
  }
  return levels;
}

void BM_IrisLens(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(lens(iris(double(state.range(0)))));
}
BENCHMARK(BM_IrisLens)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_TiltLens(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(lens(tilt()));
}
BENCHMARK(BM_TiltLens)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_IrisWithBokeh(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(lens(iris(20), 1));
}
BENCHMARK(BM_IrisWithBokeh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Spin(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bench::run(gallerySpinPass(picture(), spin(), FilterRunContext{})));
}
BENCHMARK(BM_Spin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Noise(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench::run(galleryNoisePass(picture(), {iris(20)}, {0, 0}, FilterRunContext{}, 1, {spin()},
                                                         0.5, 0.3, 1, 0.5, 0.25, GalleryNoiseType::grain)));
  }
}
BENCHMARK(BM_Noise)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Pyramid(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ourPyramid());
}
BENCHMARK(BM_Pyramid)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_VipsPyramid(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vipsPyramid());
}
BENCHMARK(BM_VipsPyramid)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// How far the two pyramids lie apart, over all their levels.
toolkit::testing::ByteDifference pyramidsApart() {
  const std::vector<toolkit::Image> ours = ourPyramid();
  const std::vector<bench::VipsPixels> theirs = vipsPyramid();
  toolkit::testing::ByteDifference apart;
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t k = 0; k < ours.size() && k < theirs.size(); ++k) {
    const auto d = toolkit::testing::byteDifference(ours[k].premultipliedData(), theirs[k].get(), ours[k].byteCount());
    apart.largest = std::max(apart.largest, d.largest);
    sum += d.mean * double(ours[k].byteCount());
    count += ours[k].byteCount();
  }
  apart.mean = count ? sum / double(count) : 0;
  return apart;
}

void report(int threads) {
  std::printf("\n== side by side (taking turns after a warm-up, %d threads each)\n", threads);
  bench::timedRow("iris lens pass blur 200 4096 x 4096", "the same at blur 20",
                    [] { benchmark::DoNotOptimize(lens(iris(200))); }, [] { benchmark::DoNotOptimize(lens(iris(20))); },
                    3, 1.3);
  // Each level blurred with the same sigma from the level above; vips' Gaussian and ours round
  // their own ways, which the levels carry down.
  if (bench::rowWanted("pyramid")) {
    bench::comparedRow("six-level pyramid of 4096 x 4096", "vips gaussblur + shrink", pyramidsApart(), 8,
                       [] { benchmark::DoNotOptimize(ourPyramid()); }, [] { benchmark::DoNotOptimize(vipsPyramid()); },
                       7);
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
  report(threads);
  vips_shutdown();
  return bench::disagreeingRows() ? 2 : 0;
}

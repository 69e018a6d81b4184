// Minimum and Maximum (square, radius 5 and 30) on 2048 x 2048 RGBA8 beside OpenCV's erode and
// dilate with the same square (its constant border is the neutral value, as ours), which must
// give the same bytes; and Custom (a 5 x 5 integer kernel) on 4096 x 4096 beside libvips'
// integer convolution by the same mask, scale and offset. libvips' rank filter is no peer for
// the extrema: it is not always the window's extremum at 11 x 11 and larger. Both sides on the
// same thread count, taking turns after a warm-up (goal: at most 1.0 x the peer). Offset and
// HSB/HSL have no counterpart: their times are figures only.
#include "app/imaging/kernels/bench/kernel_vips_harness.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "app/imaging/other/custom_kernel.h"
#include "app/imaging/other/hsb_hsl.h"
#include "app/imaging/other/min_max.h"
#include "app/imaging/other/offset.h"

namespace {

using namespace kestrune;

constexpr int kSide = 4096;
constexpr int kExtremaSide = 2048;

const toolkit::Image& picture() {
  static const toolkit::Image image = bench::benchPicture(kSide, kSide);
  return image;
}
const toolkit::Image& extremaPicture() {
  static const toolkit::Image image = bench::benchPicture(kExtremaSide, kExtremaSide);
  return image;
}

toolkit::Image extremum(MinMaxOp op, int radius) {
  return bench::run(minMax(extremaPicture(), op, false, FilterRunContext{}, radius));
}
cv::Mat cvExtremum(MinMaxOp op, int radius) {
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * radius + 1, 2 * radius + 1));
  cv::Mat out;
  if (op == MinMaxOp::min) {
    cv::erode(bench::toMat(extremaPicture()), out, square);
  } else {
    cv::dilate(bench::toMat(extremaPicture()), out, square);
  }
  return out;
}

// A sharpening kernel whose weights sum to its scale.
constexpr CustomWeights kWeights = {0, -1, -1, -1, 0,  -1, 2, -4, 2, -1, -1, -4, 32,
                                    -4, -1, -1, 2, -4, 2,  -1, 0, -1, -1, -1, 0};
constexpr int kScale = 4, kOffset = 8;
toolkit::Image custom() { return bench::run(customKernel(picture(), kWeights, kOffset, FilterRunContext{}, kScale)); }
bench::VipsPixels vipsCustom() {
  std::vector<double> v(kWeights.begin(), kWeights.end());
  vips::VImage mask = vips::VImage::new_matrix(5, 5, v.data(), int(v.size()));
  mask.set("scale", double(kScale));
  mask.set("offset", double(kOffset));
  return bench::vipsBytes(
      bench::toVips(picture()).conv(mask, vips::VImage::option()->set("precision", VIPS_PRECISION_INTEGER)));
}

toolkit::Image offset() {
  return bench::run(offsetImage(picture(), 517, -1203, OffsetRegion{0, 0, kSide, kSide}, FilterRunContext{},
                                OffsetUndefined::wrapAround));
}
toolkit::Image hsb() { return bench::run(hsbHsl(picture(), HsbHslMode::rgb, HsbHslMode::hsl, FilterRunContext{})); }

void BM_Minimum(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(extremum(MinMaxOp::min, int(state.range(0))));
}
BENCHMARK(BM_Minimum)->Arg(5)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_Maximum(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(extremum(MinMaxOp::max, int(state.range(0))));
}
BENCHMARK(BM_Maximum)->Arg(5)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_Custom(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(custom());
}
BENCHMARK(BM_Custom)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_Offset(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(offset());
}
BENCHMARK(BM_Offset)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_HsbHsl(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(hsb());
}
BENCHMARK(BM_HsbHsl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void report(int threads, int rounds) {
  std::printf("\n== side by side (taking turns after a warm-up, %d rounds, %d threads each)\n", rounds, threads);
  for (MinMaxOp op : {MinMaxOp::min, MinMaxOp::max}) {
    for (int r : {5, 30}) {
      char what[64], peer[64];
      std::snprintf(what, sizeof what, "%s square r%d %d x %d", op == MinMaxOp::min ? "minimum" : "maximum", r,
                    kExtremaSide, kExtremaSide);
      std::snprintf(peer, sizeof peer, "OpenCV %s %d x %d rect", op == MinMaxOp::min ? "erode" : "dilate", 2 * r + 1,
                    2 * r + 1);
      bench::peerRow(what, peer, 0, [op, r] { return extremum(op, r); }, [op, r] { return cvExtremum(op, r); },
                     rounds);
    }
  }
  // vips rounds the scaled sum its own way: a level apart at some pixels.
  bench::peerRow("custom 5x5 4096 x 4096", "vips_conv integer", 1, [] { return custom(); },
                 [] { return vipsCustom(); }, rounds);
  if (bench::rowWanted("offset")) {
    std::printf("%-40s ours %7.0f ms (a figure, no counterpart)\n", "offset (wrap around)",
                toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(offset()); }, rounds));
  }
  if (bench::rowWanted("HSB/HSL")) {
    std::printf("%-40s ours %7.0f ms (a figure, no counterpart)\n", "HSB/HSL rgb to hsl",
                toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(hsb()); }, rounds));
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
  report(threads, 7);
  vips_shutdown();
  return bench::disagreeingRows() ? 2 : 0;
}

// Sharpen and Smart Sharpen (Gaussian removal, radius 2) on 4096 x 4096 RGBA8 beside
// vips_sharpen with sigma 2 at the same thread count, taking turns after a warm-up (goal: at
// most 1.0 x vips).
#include "app/services/image/kernels/bench/kernel_vips_harness.h"

#include <benchmark/benchmark.h>

#include "app/services/image/sharpen/sharpen_kernels.h"

namespace {

using namespace kestrune;

constexpr int kSide = 4096;

const toolkit::Image& picture() {
  // Built on first use and then kept, so both sides read the same pixels.
  static const toolkit::Image image = bench::benchPicture(kSide, kSide);
  return image;
}

toolkit::Image sharpen() { return bench::run(basicSharpen(picture(), FilterRunContext{}, 1)); }
toolkit::Image smart() {
  // The two empty tones are inactive, which leaves the Gaussian removal blur as the only blur. The
  // numbers are amount 1, angle 0, radius 2 and noise 0.1.
  return bench::run(smartSharpen(picture(), {}, SmartSharpenRemove::gaussian, FilterRunContext{}, {}, 1, 0, 2, 0.1));
}
bench::VipsPixels vipsSharpen() {
  // vips sharpens the L of LabS; the picture is sRGB, its fourth band alpha.
  vips::VImage in = bench::toVips(picture()).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  // libvips defers its work until pixels are asked for, so fetching the bytes belongs inside the
  // timed call.
  return bench::vipsBytes(in.sharpen(vips::VImage::option()->set("sigma", 2.0)).cast(VIPS_FORMAT_UCHAR));
}

void BM_Sharpen(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sharpen());
}
// Wall-clock time, because the work is spread over worker threads that the calling thread's CPU
// time would not count.
BENCHMARK(BM_Sharpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
void BM_SmartSharpenGaussian2(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(smart());
}
BENCHMARK(BM_SmartSharpenGaussian2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
void BM_VipsSharpenSigma2(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vipsSharpen());
}
BENCHMARK(BM_VipsSharpenSigma2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void report(int workers) {
  // The 7 in this heading is plain text; keep it in step with the two calls below.
  std::printf("\n== side by side (taking turns after a warm-up, 7 rounds each, %d workers each)\n", workers);
  bench::printRoundTimes("sharpen 4096 x 4096", "vips_sharpen sigma 2",
                         bench::sideBySide([] { benchmark::DoNotOptimize(sharpen()); },
                                           [] { benchmark::DoNotOptimize(vipsSharpen()); }, 7));
  bench::printRoundTimes("smart sharpen gaussian r 2 4096 x 4096", "vips_sharpen sigma 2",
                         bench::sideBySide([] { benchmark::DoNotOptimize(smart()); },
                                           [] { benchmark::DoNotOptimize(vipsSharpen()); }, 7));
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const int workers = bench::startVipsPeer(argv[0]);
  // Without workers there is no peer to compare with, so nothing is timed.
  if (!workers) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs whatever benchmark filter was given, and before vips_shutdown because it still calls
  // vips.
  report(workers);
  vips_shutdown();
  return 0;
}

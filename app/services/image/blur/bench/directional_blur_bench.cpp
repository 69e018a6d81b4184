// The directional and smart blurs on 4096 x 4096 RGBA8 beside libvips at the same thread count,
// taking turns after a warm-up. Goals (at most 1.0 x vips): Blur More against three vips_conv
// of the 3 x 3 binomial mask; Motion Blur of 64 pixels against vips_conv with a 65 x 1 line
// mask. Radial Blur and Smart Blur: figures only (vips has neither).
#include "app/services/image/kernels/bench/kernel_vips_harness.h"

#include <benchmark/benchmark.h>

#include "app/services/image/blur/directional_blur.h"
#include "app/services/image/blur/smart_blur.h"

namespace {

using namespace kestrune;

constexpr int kSide = 4096;

// Built on the first call and kept, so later calls cost nothing and both sides blur the same
// pixels.
const toolkit::Image& picture() {
  static const toolkit::Image image = bench::benchPicture(kSide, kSide);
  return image;
}

// The 3 matches the three chained convolutions in vipsBlurMore.
toolkit::Image blurMore() { return bench::run(binomialBlur(picture(), 3, FilterRunContext{})); }
toolkit::Image motion64() { return bench::run(motionBlur(picture(), FilterRunContext{}, 0, 64)); }
toolkit::Image spin(RadialQuality quality) {
  return bench::run(radialBlur(picture(), {kSide / 2.0, kSide / 2.0}, RadialMethod::spin, quality, FilterRunContext{}, 10));
}
toolkit::Image smart() {
  return bench::run(smartBlur(picture(), SmartBlurMode::normal, SmartBlurQuality::medium, FilterRunContext{}, 3, 25));
}

// The weights add up to 16, and the scale of 16 divides the sum again, so a flat area keeps its
// value. vips copies the array into the mask image, so the local array may go out of scope.
vips::VImage binomialMask() {
  const double m[] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
  vips::VImage mask = vips::VImage::new_matrix(3, 3, const_cast<double*>(m), 9);
  mask.set("scale", 16.0);
  return mask;
}
// 65 equal weights over a scale of 65 give a plain mean along a row: the centre pixel and 32 on
// each side.
vips::VImage lineMask() {
  std::vector<double> m(65, 1.0);
  vips::VImage mask = vips::VImage::new_matrix(65, 1, m.data(), 65);
  mask.set("scale", 65.0);
  return mask;
}
// Integer precision keeps 8-bit input at 8 bits. The default is float, which would give float
// output and could not be compared byte for byte with ours.
vips::VImage conv(const vips::VImage& in, const vips::VImage& mask) {
  return in.conv(mask, vips::VImage::option()->set("precision", VIPS_PRECISION_INTEGER));
}
bench::VipsPixels vipsBlurMore() {
  // vips at its best: the three rounds chained in one pipeline.
  const vips::VImage mask = binomialMask();
  // vips evaluates lazily: the conv calls only describe the pipeline, and the pixels are computed
  // when the bytes are asked for.
  return bench::vipsBytes(conv(conv(conv(bench::toVips(picture()), mask), mask), mask));
}
bench::VipsPixels vipsMotion64() { return bench::vipsBytes(conv(bench::toVips(picture()), lineMask())); }

void BM_BlurMore(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(blurMore());
}
// Wall time is measured because much of the work runs on other threads, which the main thread's
// CPU time would miss. The fixed count replaces the library's own search for one.
BENCHMARK(BM_BlurMore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
void BM_VipsConvBinomialThrice(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vipsBlurMore());
}
BENCHMARK(BM_VipsConvBinomialThrice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
void BM_MotionBlur64(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(motion64());
}
BENCHMARK(BM_MotionBlur64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
void BM_VipsConvLine65(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vipsMotion64());
}
BENCHMARK(BM_VipsConvLine65)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void report(int workers) {
  std::printf("\n== side by side (taking turns after a warm-up, 7 rounds each, %d workers each)\n", workers);
  bench::printRoundTimes("blur more 4096 x 4096", "vips_conv 3 x 3 binomial x 3",
                         bench::sideBySide([] { benchmark::DoNotOptimize(blurMore()); },
                                           [] { benchmark::DoNotOptimize(vipsBlurMore()); }, 7));
  bench::printRoundTimes("motion blur 64 px 4096 x 4096", "vips_conv 65 x 1 line",
                         bench::sideBySide([] { benchmark::DoNotOptimize(motion64()); },
                                           [] { benchmark::DoNotOptimize(vipsMotion64()); }, 7));
  {
    // Both results are made afresh, outside the timed rounds, so comparing them does not affect
    // the figures above.
    const toolkit::Image ours = motion64();
    const bench::VipsPixels theirs = vipsMotion64();
    // Reads the same number of bytes from both buffers; the convolution keeps the picture's size,
    // so each holds 4096 x 4096 x 4.
    const auto [mean, worst] = bench::difference(ours.premultipliedData(), theirs.get(), ours.byteCount());
    std::printf("motion blur 64 vs the 65-tap line: mean difference %.2f, largest %d levels (64 samples against 65)\n",
                mean, worst);
  }
  // The last argument of bestOfMs is the number of runs, 1 for the last two figures. C++ leaves
  // the order of these calls open, but each value still reaches its own place in the text.
  std::printf("figures only: radial spin 10 draft %.0f ms, good %.0f ms, best %.0f ms; smart blur r 3 t 25 medium "
              "%.0f ms\n",
              toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(spin(RadialQuality::draft)); }, 2),
              toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(spin(RadialQuality::good)); }, 2),
              toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(spin(RadialQuality::best)); }, 1),
              toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(smart()); }, 1));
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const int workers = bench::startVipsPeer(argv[0]);
  // A count of 0 ends the program before anything is timed.
  if (!workers) return 1;
  // Takes the benchmark library's own flags out of argv.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report(workers);
  vips_shutdown();
  // The exit status does not depend on the timings or on the difference printed by report.
  return 0;
}

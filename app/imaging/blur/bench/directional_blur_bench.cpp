// The directional and smart blurs on 4096 x 4096 RGBA8 beside their peers at the same thread
// count, taking turns after a warm-up (goal: at most 1.0 x the peer). Blur More against three
// vips_conv of the 3 x 3 binomial mask; Motion Blur of 64 pixels at 0 and 90 degrees against
// OpenCV's running box of 65 pixels along the row or column, and at 50 pixels against a box of
// 51 (a distance between whole texels). The outputs are up to 4 levels apart: our 64 samples
// half a pixel either side of the pixels weigh the two end pixels half, and each of the draws
// rounds half up, which leans about a level upwards over six draws. Radial Blur and
// Smart Blur: figures only (vips has neither).
#include "app/imaging/kernels/bench/kernel_vips_harness.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "app/imaging/blur/directional_blur.h"
#include "app/imaging/blur/smart_blur.h"

namespace {

using namespace kestrune;

constexpr int kSide = 4096;

const toolkit::Image& picture() {
  static const toolkit::Image image = bench::benchPicture(kSide, kSide);
  return image;
}

toolkit::Image blurMore() { return bench::run(binomialBlur(picture(), 3, FilterRunContext{})); }
toolkit::Image motion(double angle, double distance) {
  return bench::run(motionBlur(picture(), FilterRunContext{}, angle, distance));
}
// The running box of `side` pixels along rows (or columns), the edges repeated.
cv::Mat cvLine(int side, bool vertical) {
  cv::Mat out;
  cv::blur(bench::toMat(picture()), out, vertical ? cv::Size(1, side) : cv::Size(side, 1), cv::Point(-1, -1),
           cv::BORDER_REPLICATE);
  return out;
}
toolkit::Image spin(RadialQuality quality) {
  return bench::run(radialBlur(picture(), {kSide / 2.0, kSide / 2.0}, RadialMethod::spin, quality, FilterRunContext{}, 10));
}
toolkit::Image smart() {
  return bench::run(smartBlur(picture(), SmartBlurMode::normal, SmartBlurQuality::medium, FilterRunContext{}, 3, 25));
}

vips::VImage binomialMask() {
  const double m[] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
  vips::VImage mask = vips::VImage::new_matrix(3, 3, const_cast<double*>(m), 9);
  mask.set("scale", 16.0);
  return mask;
}
vips::VImage conv(const vips::VImage& in, const vips::VImage& mask) {
  return in.conv(mask, vips::VImage::option()->set("precision", VIPS_PRECISION_INTEGER));
}
bench::VipsPixels vipsBlurMore() {
  // vips at its best: the three rounds chained in one pipeline.
  const vips::VImage mask = binomialMask();
  return bench::vipsBytes(conv(conv(conv(bench::toVips(picture()), mask), mask), mask));
}

void BM_BlurMore(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(blurMore());
}
BENCHMARK(BM_BlurMore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
void BM_VipsConvBinomialThrice(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vipsBlurMore());
}
BENCHMARK(BM_VipsConvBinomialThrice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
void BM_MotionBlur64(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(motion(double(state.range(0)), 64));
}
BENCHMARK(BM_MotionBlur64)->Arg(0)->Arg(90)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void report(int threads, int rounds) {
  std::printf("\n== side by side (taking turns after a warm-up, %d rounds, %d threads each)\n", rounds, threads);
  // One rounding a pass against vips' one rounding of the whole mask.
  bench::peerRow("blur more 4096 x 4096", "vips_conv 3 x 3 binomial x 3", 2, [] { return blurMore(); },
                 [] { return vipsBlurMore(); }, rounds);
  bench::peerRow("motion blur 64 px 0 degrees 4096 x 4096", "OpenCV blur 65 x 1", 4, [] { return motion(0, 64); },
                 [] { return cvLine(65, false); }, rounds);
  bench::peerRow("motion blur 64 px 90 degrees 4096 x 4096", "OpenCV blur 1 x 65", 4, [] { return motion(90, 64); },
                 [] { return cvLine(65, true); }, rounds);
  bench::peerRow("motion blur 50 px 0 degrees 4096 x 4096", "OpenCV blur 51 x 1", 4, [] { return motion(0, 50); },
                 [] { return cvLine(51, false); }, rounds);
  if (bench::rowWanted("figures")) {
    std::printf("figures only: motion blur 64 px at 30 degrees %.0f ms; radial spin 10 draft %.0f ms, good %.0f ms, "
                "best %.0f ms; smart blur r 3 t 25 medium %.0f ms\n",
                toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(motion(30, 64)); }, 2),
                toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(spin(RadialQuality::draft)); }, 2),
                toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(spin(RadialQuality::good)); }, 2),
                toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(spin(RadialQuality::best)); }, 1),
                toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(smart()); }, 1));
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

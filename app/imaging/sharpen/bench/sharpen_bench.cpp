// The sharpen kernels on 4096 x 4096 RGBA8 beside OpenCV doing the same sums on the same
// thread count, taking turns after a warm-up (goal: at most 1.0 x OpenCV). Each peer is a blur
// and a weighted add, src + amount x (src - blur), at threshold 0: Unsharp Mask (amount 1.5)
// against a Gaussian of the same sigma, at radius 1.5 (below 2 both blur with the true Gaussian)
// and at radius 5 (where ours is three running boxes, a few levels from the true Gaussian at
// edges); Smart Sharpen (Gaussian removal, radius 1.5, no noise threshold) the same; Sharpen
// against the 3 x 3 binomial. vips_sharpen is no peer: it sharpens the lightness of LabS with
// its own curve. The picture is opaque, so straight and premultiplied colours are the same
// bytes; the outputs differ by the blurs' own rounding, which the amount magnifies.
#include "app/imaging/kernels/bench/kernel_vips_harness.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "app/imaging/filter_engine.h"
#include "app/imaging/sharpen/sharpen_kernels.h"

namespace {

using namespace kestrune;

constexpr int kSide = 4096;
constexpr double kAmount = 1.5;

const toolkit::Image& picture() {
  static const toolkit::Image image = bench::benchPicture(kSide, kSide);
  return image;
}

toolkit::Image unsharp(double radius) { return bench::run(FilterEngine::unsharpMask(picture(), kAmount, radius, 0)); }
toolkit::Image sharpen() { return bench::run(basicSharpen(picture(), FilterRunContext{}, 1)); }
toolkit::Image smart() {
  return bench::run(
      smartSharpen(picture(), {}, SmartSharpenRemove::gaussian, FilterRunContext{}, {}, kAmount, 0, 1.5, 0));
}

// src + amount x (src - blur), rounded and saturated.
cv::Mat weighted(const cv::Mat& blur, double amount) {
  cv::Mat out;
  cv::addWeighted(bench::toMat(picture()), 1 + amount, blur, -amount, 0, out);
  return out;
}
cv::Mat cvUnsharp(double sigma, double amount) {
  cv::Mat blur;
  cv::GaussianBlur(bench::toMat(picture()), blur, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
  return weighted(blur, amount);
}
cv::Mat cvBinomialSharpen() {
  cv::Mat blur;
  // ksize 3 with no sigma is the binomial 1/4, 1/2, 1/4 along each axis.
  cv::GaussianBlur(bench::toMat(picture()), blur, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
  return weighted(blur, 1);
}

void BM_UnsharpMask(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(unsharp(double(state.range(0)) / 2));
}
BENCHMARK(BM_UnsharpMask)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
void BM_Sharpen(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sharpen());
}
BENCHMARK(BM_Sharpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
void BM_SmartSharpenGaussian2(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(smart());
}
BENCHMARK(BM_SmartSharpenGaussian2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void report(int threads, int rounds) {
  std::printf("\n== side by side (taking turns after a warm-up, %d rounds, %d threads each)\n", rounds, threads);
  bench::peerRow("unsharp mask r 1.5 amount 1.5 4096 x 4096", "OpenCV GaussianBlur sigma 1.5 + addWeighted", 2,
                 [] { return unsharp(1.5); }, [] { return cvUnsharp(1.5, kAmount); }, rounds);
  // Three boxes against the true Gaussian: up to 4 levels apart at the picture's edges, 2.5 times
  // that sharpened.
  bench::peerRow("unsharp mask r 5 amount 1.5 4096 x 4096", "OpenCV GaussianBlur sigma 5 + addWeighted", 10,
                 [] { return unsharp(5); }, [] { return cvUnsharp(5, kAmount); }, rounds);
  bench::peerRow("smart sharpen gaussian r 1.5 amount 1.5 4096 x 4096", "OpenCV GaussianBlur sigma 1.5 + addWeighted",
                 2, [] { return smart(); }, [] { return cvUnsharp(1.5, kAmount); }, rounds);
  // Our binomial blur rounds after each axis, OpenCV once: a level apart.
  bench::peerRow("sharpen 4096 x 4096", "OpenCV 3 x 3 binomial + addWeighted", 2, [] { return sharpen(); },
                 [] { return cvBinomialSharpen(); }, rounds);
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

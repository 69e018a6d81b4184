// Median (radius 3 and 20), Box Blur (radius 10 and 100) and Average on 4096 x 4096 RGBA8 beside
// their fairest peers in process, on the same thread count, taking turns after a warm-up (goal:
// at most 1.0 x the peer): the median against OpenCV's exact median of the same square (libvips'
// rank filter is often a level off at 7 x 7 and larger); the box blur against OpenCV's running
// box with the same repeated edges (vips_convsep by a row of ones is a convolution whose cost
// grows with the radius); Average against vips' per-band means plus the recolour of every pixel
// under its alpha. Also the box blur at radius 100 on all the threads against one of them, for its
// speed-up with threads (goal: below one thread's time).
#include "app/services/image/kernels/bench/kernel_vips_harness.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "app/services/image/blur/box_blur.h"
#include "app/services/image/blur/median.h"

namespace {

using namespace kestrune;

constexpr int kSide = 4096;

const toolkit::Image& picture() {
  static const toolkit::Image image = bench::benchPicture(kSide, kSide);
  return image;
}

toolkit::Image median(int radius) { return bench::run(medianFilter(picture(), radius, FilterRunContext{})); }
cv::Mat cvMedian(int radius) {
  cv::Mat out;
  cv::medianBlur(bench::toMat(picture()), out, 2 * radius + 1);
  return out;
}

toolkit::Image box(int radius) { return bench::run(boxBlur(picture(), radius)); }
cv::Mat cvBox(int radius) {
  cv::Mat out;
  cv::blur(bench::toMat(picture()), out, cv::Size(2 * radius + 1, 2 * radius + 1), cv::Point(-1, -1),
           cv::BORDER_REPLICATE);
  return out;
}

FilterInput averageInput() {
  FilterInput input;
  input.image = picture();
  input.sourceRect = {0, 0, double(kSide), double(kSide)};
  input.visibleRect = input.sourceRect;
  input.frameRect = input.sourceRect;
  return input;
}
toolkit::Image average() { return bench::run(averageBlur(averageInput())); }
// The alpha-weighted mean of each colour band, then every pixel recoloured by it under its alpha.
bench::VipsPixels vipsAverage() {
  const vips::VImage in = bench::toVips(picture());
  const vips::VImage alpha = in.extract_band(3);
  const double alphaMean = alpha.avg();
  std::vector<double> colour(3);
  for (int band = 0; band < 3; ++band) colour[std::size_t(band)] = in.extract_band(band).avg() * 255 / alphaMean;
  const vips::VImage alphas = vips::VImage::bandjoin(std::vector<vips::VImage>{alpha, alpha, alpha});
  const vips::VImage recoloured = alphas.linear({colour[0] / 255, colour[1] / 255, colour[2] / 255}, {0.5, 0.5, 0.5});
  return bench::vipsBytes(recoloured.bandjoin(alpha).cast(VIPS_FORMAT_UCHAR));
}

void BM_Median(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(median(int(state.range(0))));
}
BENCHMARK(BM_Median)->Arg(3)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_BoxBlur(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(box(int(state.range(0))));
}
BENCHMARK(BM_BoxBlur)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_Average(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(average());
}
BENCHMARK(BM_Average)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_VipsAverage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vipsAverage());
}
BENCHMARK(BM_VipsAverage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void report(int threads, int rounds) {
  std::printf("\n== side by side (taking turns after a warm-up, %d rounds, %d threads each)\n", rounds, threads);
  char what[64], peer[64];
  for (int r : {3, 20}) {
    std::snprintf(what, sizeof what, "median r%d 4096 x 4096", r);
    std::snprintf(peer, sizeof peer, "OpenCV medianBlur %d", 2 * r + 1);
    bench::peerRow(what, peer, 0, [r] { return median(r); }, [r] { return cvMedian(r); }, rounds);
  }
  for (int r : {10, 100}) {
    std::snprintf(what, sizeof what, "box r%d 4096 x 4096", r);
    std::snprintf(peer, sizeof peer, "OpenCV blur %d x %d replicated edges", 2 * r + 1, 2 * r + 1);
    // The same rounded means; OpenCV scales its sums in floating point.
    bench::peerRow(what, peer, 1, [r] { return box(r); }, [r] { return cvBox(r); }, rounds);
  }
  {
    // All the threads against one: the band runner on two processors has one worker.
    auto on = [](int processors) {
      setBandRunnerProcessorsForTesting(processors);
      benchmark::DoNotOptimize(box(100));
      setBandRunnerProcessorsForTesting(bench::benchThreads() + 1);
    };
    std::snprintf(what, sizeof what, "box r100 4096 x 4096 on %d threads", threads);
    bench::timedRow(what, "the same on 1 thread", [&] { on(threads + 1); }, [&] { on(2); }, rounds, 1.0);
  }
  // vips' means are doubles; ours are the exact sums: a level apart where a mean lies near a half.
  bench::peerRow("average 4096 x 4096", "vips avg per band + recolour", 1, [] { return average(); },
                 [] { return vipsAverage(); }, rounds);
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

// Median (radius 3 and 20), Box Blur (radius 10 and 100) and Average on 4096 x 4096 RGBA8 beside
// libvips in process at the same thread count, taking turns after a warm-up: the median against
// vips' rank filter at the median index of the same square window and against vips' median; the
// box blur against a separable convolution by a row of ones (and, at radius 10, the 2D
// convolution by the square of ones); Average against vips' per-band means plus the recolour of
// every pixel under its alpha. Goal: at most 1.0 x vips. Each line also gives how far the two
// outputs are apart (mean and largest byte difference). Our median matches a brute-force sort of
// the window; libvips 8.14's rank filter, exact at 3 x 3, is often a level or so off at 7 x 7
// and larger on this picture, which is what the median lines' bytes apart show.
#include "app/services/image/kernels/bench/kernel_vips_harness.h"

#include <benchmark/benchmark.h>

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
bench::VipsPixels vipsRank(int radius) {
  const int side = 2 * radius + 1;
  return bench::vipsBytes(bench::toVips(picture()).rank(side, side, side * side / 2));
}
bench::VipsPixels vipsMedian(int radius) { return bench::vipsBytes(bench::toVips(picture()).median(2 * radius + 1)); }

toolkit::Image box(int radius) { return bench::run(boxBlur(picture(), radius)); }
// Ones with a scale of their count: vips rounds the integer sum divided by the scale.
vips::VImage ones(int width, int height) {
  std::vector<double> v(std::size_t(width) * height, 1.0);
  vips::VImage mask = vips::VImage::new_matrix(width, height, v.data(), int(v.size()));
  mask.set("scale", double(width) * height);
  mask.set("offset", 0.0);
  return mask;
}
bench::VipsPixels vipsBoxSeparable(int radius) {
  return bench::vipsBytes(bench::toVips(picture()).convsep(
      ones(2 * radius + 1, 1), vips::VImage::option()->set("precision", VIPS_PRECISION_INTEGER)));
}
bench::VipsPixels vipsBox2d(int radius) {
  const int side = 2 * radius + 1;
  return bench::vipsBytes(bench::toVips(picture()).conv(
      ones(side, side), vips::VImage::option()->set("precision", VIPS_PRECISION_INTEGER)));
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
void BM_VipsRankMedian(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vipsRank(int(state.range(0))));
}
BENCHMARK(BM_VipsRankMedian)->Arg(3)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_BoxBlur(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(box(int(state.range(0))));
}
BENCHMARK(BM_BoxBlur)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_VipsConvsepBox(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vipsBoxSeparable(int(state.range(0))));
}
BENCHMARK(BM_VipsConvsepBox)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_Average(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(average());
}
BENCHMARK(BM_Average)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_VipsAverage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vipsAverage());
}
BENCHMARK(BM_VipsAverage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void line(const char* what, const toolkit::testing::PeerTimes& t, const toolkit::Image& ours,
          const bench::VipsPixels& theirs) {
  const auto [mean, worst] = bench::difference(ours.premultipliedData(), theirs.get(), ours.byteCount());
  std::printf("%-44s ours %7.0f ms | vips %7.0f ms | ratio %5.2f (goal <= 1.0)%s | bytes apart: mean %.3f, max %d\n",
              what, t.ours, t.theirs, t.ratio(), t.ratio() <= 1.0 ? "" : " NOT MET", mean, worst);
}

void report(int workers, int rounds) {
  std::printf("\n== side by side on %d x %d RGBA8 (taking turns after a warm-up, best of %d each, %d workers each)\n",
              kSide, kSide, rounds, workers);
  for (int r : {3, 20}) {
    const auto rank = bench::sideBySide([r] { benchmark::DoNotOptimize(median(r)); },
                                        [r] { benchmark::DoNotOptimize(vipsRank(r)); }, rounds);
    const auto med = bench::sideBySide([r] { benchmark::DoNotOptimize(median(r)); },
                                       [r] { benchmark::DoNotOptimize(vipsMedian(r)); }, rounds);
    char what[64];
    std::snprintf(what, sizeof what, "median r%d vs vips_rank %dx%d", r, 2 * r + 1, 2 * r + 1);
    line(what, rank, median(r), vipsRank(r));
    std::snprintf(what, sizeof what, "median r%d vs vips_median %d", r, 2 * r + 1);
    line(what, med, median(r), vipsMedian(r));
  }
  for (int r : {10, 100}) {
    const auto sep = bench::sideBySide([r] { benchmark::DoNotOptimize(box(r)); },
                                       [r] { benchmark::DoNotOptimize(vipsBoxSeparable(r)); }, rounds);
    char what[64];
    std::snprintf(what, sizeof what, "box r%d vs vips_convsep 1x%d of ones", r, 2 * r + 1);
    line(what, sep, box(r), vipsBoxSeparable(r));
  }
  const auto conv = bench::sideBySide([] { benchmark::DoNotOptimize(box(10)); },
                                      [] { benchmark::DoNotOptimize(vipsBox2d(10)); }, rounds);
  line("box r10 vs vips_conv 21x21 of ones", conv, box(10), vipsBox2d(10));
  const auto avg = bench::sideBySide([] { benchmark::DoNotOptimize(average()); },
                                     [] { benchmark::DoNotOptimize(vipsAverage()); }, rounds);
  line("average vs vips_avg per band + recolour", avg, average(), vipsAverage());
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const int workers = bench::startVipsPeer(argv[0]);
  if (!workers) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report(workers, 3);
  vips_shutdown();
  return 0;
}

// Minimum and Maximum (square, radius 5 and 30) and Custom (a 5 x 5 integer kernel) on 4096 x
// 4096 RGBA8 beside libvips in process at the same thread count, taking turns after a warm-up:
// the extrema against vips' rank filter at index 0 and n^2 - 1 of the same square window, Custom
// against vips' integer convolution by the same mask, scale and offset. Goal: at most 1.0 x vips.
// Offset and HSB/HSL have no vips counterpart: their times are figures only. Each compared line
// also gives how far the two outputs are apart (mean and largest byte difference). Checked by
// brute force at sampled pixels, our extrema are exact; libvips 8.14's rank filter, exact for a
// 3 x 3 or 7 x 7 window, is not always the window's extremum at 11 x 11 and larger, which is
// what those lines' bytes apart show.
#include "app/services/image/kernels/bench/kernel_vips_harness.h"

#include <benchmark/benchmark.h>

#include "app/services/image/other/custom_kernel.h"
#include "app/services/image/other/hsb_hsl.h"
#include "app/services/image/other/min_max.h"
#include "app/services/image/other/offset.h"

namespace {

using namespace kestrune;

constexpr int kSide = 4096;

const toolkit::Image& picture() {
  static const toolkit::Image image = bench::benchPicture(kSide, kSide);
  return image;
}

toolkit::Image extremum(MinMaxOp op, int radius) {
  return bench::run(minMax(picture(), op, false, FilterRunContext{}, radius));
}
bench::VipsPixels vipsRank(MinMaxOp op, int radius) {
  const int side = 2 * radius + 1;
  return bench::vipsBytes(bench::toVips(picture()).rank(side, side, op == MinMaxOp::min ? 0 : side * side - 1));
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

void line(const char* what, const toolkit::testing::PeerTimes& t, const toolkit::Image& ours,
          const bench::VipsPixels& theirs) {
  const auto [mean, worst] = bench::difference(ours.premultipliedData(), theirs.get(), ours.byteCount());
  std::printf("%-40s ours %7.0f ms | vips %7.0f ms | ratio %5.2f (goal <= 1.0)%s | bytes apart: mean %.3f, max %d\n",
              what, t.ours, t.theirs, t.ratio(), t.ratio() <= 1.0 ? "" : " NOT MET", mean, worst);
}

void report(int workers, int rounds) {
  std::printf("\n== side by side on %d x %d RGBA8 (taking turns after a warm-up, best of %d each, %d workers each)\n",
              kSide, kSide, rounds, workers);
  for (MinMaxOp op : {MinMaxOp::min, MinMaxOp::max}) {
    for (int r : {5, 30}) {
      const auto t = bench::sideBySide([op, r] { benchmark::DoNotOptimize(extremum(op, r)); },
                                       [op, r] { benchmark::DoNotOptimize(vipsRank(op, r)); }, rounds);
      const int side = 2 * r + 1;
      char what[64];
      std::snprintf(what, sizeof what, "%s square r%d vs vips_rank index %d",
                    op == MinMaxOp::min ? "minimum" : "maximum", r, op == MinMaxOp::min ? 0 : side * side - 1);
      line(what, t, extremum(op, r), vipsRank(op, r));
    }
  }
  const auto c = bench::sideBySide([] { benchmark::DoNotOptimize(custom()); },
                                   [] { benchmark::DoNotOptimize(vipsCustom()); }, rounds);
  line("custom 5x5 vs vips_conv integer", c, custom(), vipsCustom());
  std::printf("%-40s ours %7.0f ms (a figure, no vips counterpart)\n", "offset (wrap around)",
              toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(offset()); }, rounds));
  std::printf("%-40s ours %7.0f ms (a figure, no vips counterpart)\n", "HSB/HSL rgb to hsl",
              toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(hsb()); }, rounds));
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

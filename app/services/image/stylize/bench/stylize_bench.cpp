// The stylize kernels on 4096 x 4096 RGBA8. Emboss is timed against vips' 3 x 3 convolution with
// an emboss mask and Find Edges against vips' Sobel, at the same thread count (goal: at most
// 1.0 x vips each). The others are figures only; Oil Paint also at 1024 x 1024, to show that its
// flow field costs the same whatever the size.
#include "app/services/image/kernels/bench/kernel_vips_harness.h"

#include <benchmark/benchmark.h>

#include "app/services/image/stylize/diffuse.h"
#include "app/services/image/stylize/extrude.h"
#include "app/services/image/stylize/oil_paint.h"
#include "app/services/image/stylize/stylize_basic.h"
#include "app/services/image/stylize/tiles.h"
#include "app/services/image/stylize/wind.h"

namespace {

using namespace kestrune;

// BM_OilPaint and BM_OilFlowField compare their argument with this value to choose a picture, so
// another size given there would run on the 1024 x 1024 one.
constexpr int kSide = 4096;

// The function-local static is built by the first call and returned by every later one, so both
// sides of a comparison read the same pixels.
const toolkit::Image& picture() {
  static const toolkit::Image image = bench::benchPicture(kSide, kSide);
  return image;
}

const toolkit::Image& smallPicture() {
  static const toolkit::Image image = bench::benchPicture(1024, 1024);
  return image;
}

const FilterRunContext kNever;

// The last argument is the height that the label in report() prints; change the two together.
toolkit::Image embossed() { return bench::run(emboss(picture(), kNever, 1, 135, 3)); }
toolkit::Image edges() { return bench::run(findEdges(picture(), kNever)); }

// The emboss mask: the pixel up-left minus the pixel down-right, around mid grey.
bench::VipsPixels vipsEmboss() {
  // The weights add up to 0 (three of -1, three of 1), so a flat area comes out as the offset
  // alone, 128. Where the pixels under the -1 weights are 100 and those under the 1 weights 120,
  // the sum is 360 - 300 = 60 and the result 188.
  vips::VImage mask = vips::VImage::new_matrixv(3, 3, -1.0, -1.0, 0.0, -1.0, 0.0, 1.0, 0.0, 1.0, 1.0);
  mask.set("scale", 1.0);
  mask.set("offset", 128.0);
  // vips evaluates lazily: conv only sets up the operation, and the work is done once the pixels
  // are asked for. Integer precision suits a mask of whole weights, where the default would
  // convolve in floating point.
  return bench::vipsBytes(
      bench::toVips(picture()).conv(mask, vips::VImage::option()->set("precision", VIPS_PRECISION_INTEGER)));
}
bench::VipsPixels vipsSobel() { return bench::vipsBytes(bench::toVips(picture()).sobel()); }

// Cells and depth of 30 over the whole of picture(). The centre and the half diagonal are derived
// from kSide, so this setup fits that picture and not smallPicture().
ExtrudeSetup extrudeSetup() {
  ExtrudeSetup s;
  s.grid = CellGrid(0, 0, 30);
  s.centerX = s.centerY = kSide / 2.0;
  // The distance from the centre to a corner: 4096 x 1.41421 / 2, about 2896.3. This short form
  // holds only for a square picture.
  s.halfDiagonal = kSide * std::sqrt(2.0) / 2;
  s.contentRect = {0, 0, double(kSide), double(kSide)};
  s.depth = 30;
  s.seed = 1;
  return s;
}

void BM_Emboss(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(embossed());
}
// Wall time is what counts here: by default the library's CPU time covers the main thread alone
// and would miss work done on others. The fixed iteration count replaces the library's own search
// for one, which keeps runs at this size short.
BENCHMARK(BM_Emboss)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_VipsConvEmboss(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vipsEmboss());
}
BENCHMARK(BM_VipsConvEmboss)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FindEdges(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(edges());
}
BENCHMARK(BM_FindEdges)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_VipsSobel(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vipsSobel());
}
BENCHMARK(BM_VipsSobel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Solarize(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bench::run(solarize(picture(), kNever)));
}
BENCHMARK(BM_Solarize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_TraceContour(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bench::run(traceContour(picture(), 128, kNever, false)));
}
BENCHMARK(BM_TraceContour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Wind(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench::run(wind(picture(), false, WindMethod::blast, 0, 0, kNever, 1, 1)));
  }
}
BENCHMARK(BM_Wind)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Diffuse(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench::run(diffuse(picture(), DiffuseMode::anisotropic, 0, 0, kNever, 1)));
  }
}
BENCHMARK(BM_Diffuse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Tiles(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        bench::run(tiles(picture(), 0xffffffff, TilesFill::inverse, CellGrid(0, 0, 410), kNever, 1, 0.1)));
  }
}
BENCHMARK(BM_Tiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Extrude(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bench::run(extrude(picture(), kNever, extrudeSetup())));
}
BENCHMARK(BM_Extrude)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_OilPaint(benchmark::State& state) {
  // Picture and parameters are made ready before the loop, so neither is part of the measured
  // time.
  const toolkit::Image& image = state.range(0) == kSide ? picture() : smallPicture();
  const OilPaintParams params = OilPaintParams::from(5, 5, 5, 5, true, 135, 5, 0, 0, 1);
  for (auto _ : state) benchmark::DoNotOptimize(bench::run(oilPaint(image, params, kNever)));
}
BENCHMARK(BM_OilPaint)->Arg(1024)->Arg(kSide)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Times the flow field apart from the painting, at both sizes, so that its two rows can be
// compared with each other and with those of BM_OilPaint.
void BM_OilFlowField(benchmark::State& state) {
  const toolkit::Image& image = state.range(0) == kSide ? picture() : smallPicture();
  for (auto _ : state) benchmark::DoNotOptimize(bench::run(_flowImage(image, 12)));
}
BENCHMARK(BM_OilFlowField)->Arg(1024)->Arg(kSide)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The band runner alone (a band function that copies its rows), to show what the runner itself
// costs on this machine beside the kernels above.
toolkit::Image runnerAlone() {
  return bench::run(runPixelateBands(picture(), 1, kNever, [](const BandSlice& s) {
    // The slice may begin above the band, so the rows from sliceTop to start are skipped at 4
    // bytes a pixel. With width 4096, sliceTop 99, start 100 and end 200, the copy begins at byte
    // 16384 and takes 100 x 16384 = 1638400 bytes.
    const auto first = s.bytes.begin() + (s.start - s.sliceTop) * s.width * 4;
    return Bytes(first, first + (s.end - s.start) * s.width * 4);
  }));
}

void BM_BandRunnerAlone(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(runnerAlone());
}
BENCHMARK(BM_BandRunnerAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void report(int workers) {
  std::printf("\n== side by side (taking turns after a warm-up, 7 rounds each, %d workers each)\n", workers);
  bench::printRoundTimes("emboss 4096 x 4096 (height 3)", "vips conv 3 x 3",
                         bench::sideBySide([] { benchmark::DoNotOptimize(embossed()); },
                                           [] { benchmark::DoNotOptimize(vipsEmboss()); }, 7));
  bench::printRoundTimes("find edges 4096 x 4096", "vips sobel",
                         bench::sideBySide([] { benchmark::DoNotOptimize(edges()); },
                                           [] { benchmark::DoNotOptimize(vipsSobel()); }, 7));
  // The first function's times land in ours and the second's in theirs, so theirs is the band
  // runner here and not vips.
  const auto r = bench::sideBySide([] { benchmark::DoNotOptimize(edges()); },
                                   [] { benchmark::DoNotOptimize(runnerAlone()); }, 3);
  std::printf("find edges best %.1f ms | the band runner alone best %.1f ms (a figure: the runner's share)\n", r.ours,
              r.theirs);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const int workers = bench::startVipsPeer(argv[0]);
  // Zero workers means that the vips side did not start, so the program ends before anything is
  // timed.
  if (!workers) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Needs vips still running, hence before vips_shutdown. It runs whatever benchmark filter was
  // given on the command line.
  report(workers);
  vips_shutdown();
  return 0;
}

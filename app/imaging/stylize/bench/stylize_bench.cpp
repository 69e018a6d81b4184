// The stylize kernels on 4096 x 4096 RGBA8. Emboss and Find Edges are timed against OpenCV doing
// the same sums on the same thread count (goal: at most 1.0 x OpenCV each): Emboss (height 3 at
// 135 degrees) as one filter2D by the kernel of its two bilinear taps, around mid grey, the
// alpha put back; Find Edges as 255 minus half the magnitude of the two 3 x 3 Sobel gradients.
// (vips' emboss mask and Sobel are other sums.) The picture is opaque, so straight and
// premultiplied colours are the same bytes. The others are figures only; Oil Paint also at
// 1024 x 1024, to show that its flow field costs the same whatever the size.
#include "app/imaging/kernels/bench/kernel_vips_harness.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "app/imaging/stylize/diffuse.h"
#include "app/imaging/stylize/extrude.h"
#include "app/imaging/stylize/oil_paint.h"
#include "app/imaging/stylize/stylize_basic.h"
#include "app/imaging/stylize/tiles.h"
#include "app/imaging/stylize/wind.h"

namespace {

using namespace kestrune;

constexpr int kSide = 4096;

const toolkit::Image& picture() {
  static const toolkit::Image image = bench::benchPicture(kSide, kSide);
  return image;
}

const toolkit::Image& smallPicture() {
  static const toolkit::Image image = bench::benchPicture(1024, 1024);
  return image;
}

const FilterRunContext kNever;

toolkit::Image embossed() { return bench::run(emboss(picture(), kNever, 1, 135, 3)); }
toolkit::Image edges() { return bench::run(findEdges(picture(), kNever)); }

// The emboss's two bilinear taps, a at +offset and b at -offset, as one kernel.
cv::Mat cvEmboss() {
  const EmbossOffset offset = embossOffset(135, 3);
  struct Tap {
    int i, j;
    float fx, fy;
  };
  auto tapOf = [](double ox, double oy) {
    const double fi = std::floor(ox), fj = std::floor(oy);
    return Tap{int(fi), int(fj), float(ox - fi), float(oy - fj)};
  };
  const Tap a = tapOf(offset.dx, offset.dy), b = tapOf(-offset.dx, -offset.dy);
  const int lo = std::min({a.i, a.j, b.i, b.j}), hi = std::max({a.i, a.j, b.i, b.j}) + 1;
  cv::Mat kernel = cv::Mat::zeros(hi - lo + 1, hi - lo + 1, CV_32F);
  auto add = [&](const Tap& t, float sign) {
    kernel.at<float>(t.j - lo, t.i - lo) += sign * (1 - t.fx) * (1 - t.fy);
    kernel.at<float>(t.j - lo, t.i + 1 - lo) += sign * t.fx * (1 - t.fy);
    kernel.at<float>(t.j + 1 - lo, t.i - lo) += sign * (1 - t.fx) * t.fy;
    kernel.at<float>(t.j + 1 - lo, t.i + 1 - lo) += sign * t.fx * t.fy;
  };
  add(a, 1);
  add(b, -1);
  const cv::Mat in = bench::toMat(picture());
  cv::Mat out;
  cv::filter2D(in, out, CV_8U, kernel, cv::Point(-lo, -lo), 128, cv::BORDER_REPLICATE);
  const int alpha[] = {3, 3};
  cv::mixChannels(&in, 1, &out, 1, alpha, 1);
  return out;
}
cv::Mat cvEdges() {
  const cv::Mat in = bench::toMat(picture());
  cv::Mat gx, gy, fx, fy, magnitude, out;
  cv::Sobel(in, gx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
  cv::Sobel(in, gy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
  gx.convertTo(fx, CV_32F);
  gy.convertTo(fy, CV_32F);
  cv::magnitude(fx.reshape(1), fy.reshape(1), magnitude);
  magnitude.reshape(4).convertTo(out, CV_8U, -0.5, 255);
  return out;
}

ExtrudeSetup extrudeSetup() {
  ExtrudeSetup s;
  s.grid = CellGrid(0, 0, 30);
  s.centerX = s.centerY = kSide / 2.0;
  s.halfDiagonal = kSide * std::sqrt(2.0) / 2;
  s.contentRect = {0, 0, double(kSide), double(kSide)};
  s.depth = 30;
  s.seed = 1;
  return s;
}

void BM_Emboss(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(embossed());
}
BENCHMARK(BM_Emboss)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);


void BM_FindEdges(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(edges());
}
BENCHMARK(BM_FindEdges)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);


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
  const toolkit::Image& image = state.range(0) == kSide ? picture() : smallPicture();
  const OilPaintParams params = OilPaintParams::from(5, 5, 5, 5, true, 135, 5, 0, 0, 1);
  for (auto _ : state) benchmark::DoNotOptimize(bench::run(oilPaint(image, params, kNever)));
}
BENCHMARK(BM_OilPaint)->Arg(1024)->Arg(kSide)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_OilFlowField(benchmark::State& state) {
  const toolkit::Image& image = state.range(0) == kSide ? picture() : smallPicture();
  for (auto _ : state) benchmark::DoNotOptimize(bench::run(flowImage(image, 12)));
}
BENCHMARK(BM_OilFlowField)->Arg(1024)->Arg(kSide)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The band runner alone (a band function that copies its rows), to show what the runner itself
// costs on this machine beside the kernels above.
toolkit::Image runnerAlone() {
  return bench::run(runPixelateBands(picture(), 1, kNever, [](const BandSlice& s) {
    const auto first = s.bytes.begin() + (s.start - s.sliceTop) * s.width * 4;
    return Bytes(first, first + (s.end - s.start) * s.width * 4);
  }));
}

void BM_BandRunnerAlone(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(runnerAlone());
}
BENCHMARK(BM_BandRunnerAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void report(int threads, int rounds) {
  std::printf("\n== side by side (taking turns after a warm-up, %d rounds, %d threads each)\n", rounds, threads);
  // Float sums rounded half up against OpenCV's rounding half to even: a level apart.
  bench::peerRow("emboss height 3 4096 x 4096", "OpenCV filter2D of the two taps", 1, [] { return embossed(); },
                 [] { return cvEmboss(); }, rounds);
  bench::peerRow("find edges 4096 x 4096", "OpenCV Sobel magnitude", 1, [] { return edges(); },
                 [] { return cvEdges(); }, rounds);
  if (bench::rowWanted("runner")) {
    std::printf("find edges best %.1f ms | the band runner alone best %.1f ms (a figure: the runner's share)\n",
                toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(edges()); }, 3),
                toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(runnerAlone()); }, 3));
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

// Twirl and Polar Coordinates through the distort program over a 4096 x 4096 image, beside
// libvips' mapim reading the same inverse map (computed once, before any timing, from the
// mapping's formula with the frame's repeated edges) with bilinear interpolation: both in
// process on as many threads as the process is given, taking turns after a warm-up. Then the
// render filters and the table builders, for their figures.
// The kernel harness comes first: it includes vips, whose glib headers name a member `signals`,
// which Qt defines as a keyword.
#include "app/services/image/kernels/bench/kernel_vips_harness.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "app/generators/generators/clouds_generator.h"
#include "app/generators/generators/lens_flare_generator.h"
#include "app/services/image/distort/distort_shader.h"
#include "app/services/image/distort/offset_tables.h"
#include "app/services/image/render/render_filters.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/testing/vips_mapim_peer.h"
#include "toolkit/testing/vips_peer.h"

namespace {

using namespace kestrune;

constexpr int kSide = 4096;
constexpr double kPi = std::numbers::pi;
constexpr double kTwirlAngle = 2.0;

const toolkit::Image& source() {
  static const toolkit::Image image = toolkit::testing::checkerPicture(kSide);
  return image;
}

// The frame is the whole image, its centre the image's.
constexpr double kC = kSide / 2.0, kR = kSide / 2.0;

// Twirl: inside the circle of radius R the source is the offset from the centre turned by
// angle (1 - d / R).
void twirlMap(double x, double y, double& qx, double& qy) {
  const double vx = x - kC, vy = y - kC, d = std::hypot(vx, vy);
  qx = x, qy = y;
  if (d >= kR) return;
  const double phi = kTwirlAngle * (1 - d / kR);
  qx = kC + vx * std::cos(phi) - vy * std::sin(phi);
  qy = kC + vx * std::sin(phi) + vy * std::cos(phi);
}

// Rectangular to polar: angle clockwise from up and the distance over the half side read the
// source at (W theta / 2 pi, H rho).
void polarMap(double x, double y, double& qx, double& qy) {
  const double ux = (x - kC) / kR, uy = (y - kC) / kR;
  double theta = std::atan2(ux, -uy);
  if (theta < 0) theta += 2 * kPi;
  qx = kSide * theta / (2 * kPi);
  qy = kSide * std::hypot(ux, uy);
}

// vips' index image: the source position of every output pixel centre in vips' pixel
// coordinates (centres on integers), held to the frame as repeated edges are.
vips::VImage indexImage(void (*map)(double, double, double&, double&), std::vector<float>& xy) {
  xy.resize(std::size_t(kSide) * kSide * 2);  // vips reads it in place
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      double qx, qy;
      map(x + 0.5, y + 0.5, qx, qy);
      xy[(std::size_t(y) * kSide + x) * 2] = float(std::clamp(qx - 0.5, 0.0, kSide - 1.0));
      xy[(std::size_t(y) * kSide + x) * 2 + 1] = float(std::clamp(qy - 0.5, 0.0, kSide - 1.0));
    }
  }
  return vips::VImage::new_from_memory(xy.data(), xy.size() * sizeof(float), kSide, kSide, 2, VIPS_FORMAT_FLOAT);
}

const vips::VImage& twirlIndex() {
  static std::vector<float> xy;
  static const vips::VImage index = indexImage(&twirlMap, xy);
  return index;
}
const vips::VImage& polarIndex() {
  static std::vector<float> xy;
  static const vips::VImage index = indexImage(&polarMap, xy);
  return index;
}

toolkit::Image ours(std::shared_ptr<const DistortMapping> mapping) {
  return toolkit::blockingWait(applyDistort(source(), DistortEdges::repeat, toolkit::Rect::fromLTRB(0, 0, kSide, kSide), std::move(mapping)));
}
toolkit::Image twirlOurs() { return ours(std::make_shared<DistortTwirl>(kTwirlAngle)); }
toolkit::Image polarOurs() { return ours(std::make_shared<DistortPolar>(PolarDirection::rectToPolar)); }

using Pixels = toolkit::testing::VipsPixels;

Pixels theirs(const vips::VImage& index) {
  return toolkit::testing::vipsMapimBilinear(source(), index);
}
Pixels twirlVips() { return theirs(twirlIndex()); }
Pixels polarVips() { return theirs(polarIndex()); }

void BM_DistortTwirl(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(twirlOurs());
}
BENCHMARK(BM_DistortTwirl)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_VipsMapimTwirl(benchmark::State& state) {
  twirlIndex();
  for (auto _ : state) benchmark::DoNotOptimize(twirlVips());
}
BENCHMARK(BM_VipsMapimTwirl)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_DistortPolar(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(polarOurs());
}
BENCHMARK(BM_DistortPolar)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_VipsMapimPolar(benchmark::State& state) {
  polarIndex();
  for (auto _ : state) benchmark::DoNotOptimize(polarVips());
}
BENCHMARK(BM_VipsMapimPolar)->Unit(benchmark::kMillisecond)->UseRealTime();

// Render filters over the whole image.
void renderFilter(benchmark::State& state, GeneratorParamsPtr params, RenderComposite composite) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(toolkit::blockingWait(
        renderFilterImage(source(), composite, {0, 0, kSide, kSide}, params, FilterRunContext{}, 7)));
  }
}
void BM_RenderClouds(benchmark::State& state) {
  renderFilter(state, std::make_shared<CloudsParams>(), RenderComposite::replace);
}
BENCHMARK(BM_RenderClouds)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_RenderDifferenceClouds(benchmark::State& state) {
  renderFilter(state, std::make_shared<CloudsParams>(), RenderComposite::difference);
}
BENCHMARK(BM_RenderDifferenceClouds)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_RenderLensFlare(benchmark::State& state) {
  renderFilter(state, std::make_shared<LensFlareParams>(), RenderComposite::plus);
}
BENCHMARK(BM_RenderLensFlare)->Unit(benchmark::kMillisecond)->UseRealTime();

// The table builders for a 4096 x 4096 frame, and its encoding.
void BM_WaveTable(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(buildWaveTable(kSide, 5, kSide, 1, WaveShape::sine, 35, 5, 1, 1, 120, 10));
  }
}
BENCHMARK(BM_WaveTable)->Unit(benchmark::kMicrosecond);
void BM_ShearTable(benchmark::State& state) {
  const std::vector<CurvePoint> curve = {{0, 0}, {0.3, 0.2}, {0.7, -0.3}, {1, 0.1}};
  for (auto _ : state) benchmark::DoNotOptimize(buildShearTable(kSide, curve, kSide));
}
BENCHMARK(BM_ShearTable)->Unit(benchmark::kMicrosecond);
void BM_RippleTable(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(buildRippleTable(kSide, kSide, 5.4, 36));
}
BENCHMARK(BM_RippleTable)->Unit(benchmark::kMicrosecond);
void BM_EncodeOffsetTable(benchmark::State& state) {
  const OffsetLists lists = buildWaveTable(kSide, 5, kSide, 1, WaveShape::sine, 35, 5, 1, 1, 120, 10);
  for (auto _ : state) benchmark::DoNotOptimize(encodeOffsetTable(lists.rowOffsets, lists.columnOffsets));
}
BENCHMARK(BM_EncodeOffsetTable)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const int threads = bench::startVipsPeer(argv[0]);
  if (!threads) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n== side by side (taking turns after a warm-up, 7 rounds, %d threads each)\n", threads);
  // The same map and the same bilinear reads: vips weighs its samples in 8 bits of position,
  // a level or two apart from our floats.
  bench::peerRow("twirl 2 rad 4096 x 4096", "vips mapim bilinear", 2, [] { return twirlOurs(); },
                 [] { return twirlVips(); }, 7);
  bench::peerRow("polar (rect to polar) 4096 x 4096", "vips mapim bilinear", 2, [] { return polarOurs(); },
                 [] { return polarVips(); }, 7);
  vips_shutdown();
  return bench::disagreeingRows() ? 2 : 0;
}

// Twirl and Polar Coordinates through the distort program over a 4096 x 4096 image, beside
// libvips' mapim reading the same inverse map (computed once, before any timing, from the
// mapping's formula with the frame's repeated edges) with bilinear interpolation: both in
// process on 8 threads, taking turns after a warm-up. Then the render filters and the table
// builders, for their figures.
// glib's headers name a member `signals`, which Qt defines as a keyword: vips comes first.
#include <vips/vips8>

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
constexpr int kThreads = 8;
constexpr double kPi = std::numbers::pi;
constexpr double kTwirlAngle = 2.0;

const toolkit::Image& source() {
  static const toolkit::Image image = [] {
    std::vector<std::uint8_t> px(std::size_t(kSide) * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        std::uint8_t* p = &px[(std::size_t(y) * kSide + x) * 4];
        p[0] = std::uint8_t(x / 16);
        p[1] = std::uint8_t(y / 16);
        p[2] = std::uint8_t(((x / 64) ^ (y / 64)) & 1 ? 255 : 0);
        p[3] = 255;
      }
    }
    return toolkit::Image::fromPremultiplied(kSide, kSide, std::move(px));
  }();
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

void sideBySide(const char* name, const std::function<toolkit::Image()>& mine,
                const std::function<Pixels()>& peer) {
  const toolkit::Image a = mine();
  const Pixels b = peer();
  long long sum = 0;
  int most = 0;
  for (std::size_t i = 0; i < a.byteCount(); ++i) {
    const int d = std::abs(int(a.premultipliedData()[i]) - int(b[i]));
    most = std::max(most, d);
    sum += d;
  }
  toolkit::testing::PeerTimes best;
  for (int r = 0; r < 5; ++r) {
    best.ours = std::min(best.ours, toolkit::testing::bestOfMs([&] { benchmark::DoNotOptimize(mine()); }, 1));
    best.theirs = std::min(best.theirs, toolkit::testing::bestOfMs([&] { benchmark::DoNotOptimize(peer()); }, 1));
  }
  std::printf("%s %d x %d: ours best %.1f ms | vips mapim best %.1f ms | ratio %.2f (goal <= 1.0) | mean difference "
              "%.3f level(s), largest %d\n",
              name, kSide, kSide, best.ours, best.theirs, best.ratio(), double(sum) / double(a.byteCount()), most);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (VIPS_INIT(argv[0])) {
    std::printf("libvips did not start\n");
    return 1;
  }
  QThreadPool::globalInstance()->setMaxThreadCount(kThreads);
  vips_concurrency_set(kThreads);
  vips_cache_set_max(0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n== side by side (taking turns after a warm-up, best of 5 each, %d threads each)\n", kThreads);
  sideBySide("twirl 2 rad", &twirlOurs, &twirlVips);
  sideBySide("polar (rect to polar)", &polarOurs, &polarVips);
  vips_shutdown();
  return 0;
}

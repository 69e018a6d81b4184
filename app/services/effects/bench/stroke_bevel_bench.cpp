// The solid stroke of radius 16 around a 2048 x 2048 silhouette beside libvips' morph dilation
// with a disc of the same radius (in process, both on 8 threads, alternating after a warm-up),
// and the bevel kernel over a 1024 x 1024 field.
// The side-by-side harness comes first: it includes vips, whose glib headers name a member
// `signals`, which Qt defines as a keyword.
#include "toolkit/testing/vips_side_by_side.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "app/core/fill_style.h"
#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "app/layers/effects/kinds/stroke_effect.h"
#include "app/services/effects/bevel_field_cache.h"
#include "app/services/effects/bevel_shader.h"
#include "app/services/effects/stroke_painter.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/canvas/picture.h"

namespace {

using namespace kestrune;

constexpr int kSide = 2048;
constexpr int kRadius = 16;

// A silhouette with curves and corners: a disc beside a rounded bar, opaque white, hard edged.
std::vector<std::uint8_t> silhouetteAlpha() {
  std::vector<std::uint8_t> alpha(static_cast<std::size_t>(kSide) * kSide, 0);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const bool disc = std::hypot(x - 700.0, y - 1024.0) < 520;
      const bool bar = x > 1100 && x < 1900 && y > 300 && y < 1700 && (x + y) % 400 > 40;
      alpha[static_cast<std::size_t>(y) * kSide + x] = (disc || bar) ? 255 : 0;
    }
  return alpha;
}

const std::vector<std::uint8_t>& alpha() {
  static const std::vector<std::uint8_t> a = silhouetteAlpha();
  return a;
}

const toolkit::Image& silhouette() {
  static const toolkit::Image image = [] {
    std::vector<std::uint8_t> rgba(alpha().size() * 4);
    for (std::size_t i = 0; i < alpha().size(); ++i) rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = rgba[i * 4 + 3] = alpha()[i];
    return toolkit::Image::fromPremultiplied(kSide, kSide, std::move(rgba));
  }();
  return image;
}

// The outside stroke of radius 16 around the silhouette, as the stroke pass draws it.
toolkit::Image paintStroke() {
  static const auto stroke = std::make_shared<StrokeEffect>(
      EffectCommon{.id = "s"}, StrokeFields{.fillStyle = solidFill(0xFFFF0000), .width = kRadius,
                                            .position = StrokePosition::outside});
  const int side = kSide + 2 * (kRadius + 4);
  return toolkit::drawToImageSync(side, side, [&](toolkit::Canvas& canvas) {
    LayerEffectRenderer::paintSolidStroke(canvas, *stroke, silhouette(), {kRadius + 4.0, kRadius + 4.0});
  });
}

// libvips' dilation of the same alpha, with room around it, by a disc of the same radius.
void vipsDilate() {
  static const vips::VImage mask = [] {
    const int n = 2 * kRadius + 1;
    std::vector<double> disc(static_cast<std::size_t>(n) * n);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        disc[static_cast<std::size_t>(y) * n + x] = std::hypot(x - kRadius, y - kRadius) <= kRadius ? 255 : 128;
    return vips::VImage::new_matrix(n, n, disc.data(), static_cast<int>(disc.size()));
  }();
  vips::VImage in = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(alpha().data()), alpha().size(), kSide,
                                                  kSide, 1, VIPS_FORMAT_UCHAR);
  vips::VImage out = in.embed(kRadius + 4, kRadius + 4, kSide + 2 * (kRadius + 4), kSide + 2 * (kRadius + 4))
                         .morph(mask, VIPS_OPERATION_MORPHOLOGY_DILATE);
  std::size_t size = 0;
  void* bytes = out.write_to_memory(&size);
  benchmark::DoNotOptimize(bytes);
  g_free(bytes);
}

void BM_SolidStroke(benchmark::State& state) {
  for (auto _ : state) {
    toolkit::Image out = paintStroke();
    benchmark::DoNotOptimize(out.premultipliedData());
  }
}

void BM_VipsMorphDilate(benchmark::State& state) {
  for (auto _ : state) vipsDilate();
}

// Both after a warm-up (the silhouette built, first-touch memory behind us), taking turns so
// that a spell of load on a shared machine falls on both alike.
// The dilation is vips' side of the work only (our stroke also paints), so the outputs are not
// compared.
void sideBySide() {
  std::printf("\n== side by side (taking turns after a warm-up, 7 rounds each, 8 threads each)\n");
  toolkit::testing::timedRow(
      "solid stroke radius 16, 2048 x 2048", "vips morph dilate",
      [] { benchmark::DoNotOptimize(paintStroke().premultipliedData()); }, [] { vipsDilate(); }, 7, 1.0);
}

// The processor time of one run of each, summed over all threads: on a shared, loaded machine
// it moves less than the wall time, which other processes' load stretches for both.
double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void processorTimes() {
  constexpr int kRuns = 10;
  double ours = 0, theirs = 0;
  for (int r = 0; r < kRuns; ++r) {
    const double start = processCpuMs();
    benchmark::DoNotOptimize(paintStroke().premultipliedData());
    const double between = processCpuMs();
    vipsDilate();
    ours += between - start;
    theirs += processCpuMs() - between;
  }
  std::printf("processor time per run, all threads: ours %.0f ms | vips morph dilate %.0f ms\n", ours / kRuns,
              theirs / kRuns);
}

void BM_BevelKernel1024(benchmark::State& state) {
  static const toolkit::Image field = [] {
    std::vector<std::uint8_t> rgba(1024 * 1024 * 4, 0);
    for (int y = 0; y < 1024; ++y)
      for (int x = 0; x < 1024; ++x)
        if (std::hypot(x - 512.0, y - 512.0) < 400) {
          for (int c = 0; c < 4; ++c) rgba[(static_cast<std::size_t>(y) * 1024 + x) * 4 + c] = 255;
        }
    return toolkit::Image::fromPremultiplied(1024, 1024, bevelFieldRgba({std::move(rgba), 1024, 1024}));
  }();
  toolkit::blockingWait(BevelShader::instance().preload());
  const BevelEmbossEffect bevel(EffectCommon{.id = "b"}, BevelEmbossFields{.size = 20});
  for (auto _ : state) {
    auto amounts = BevelShader::instance().renderAmounts(field, bevel, std::nullopt, {-0.43, -0.75, 0.5},
                                                         std::nullopt, {0, 0}, std::nullopt);
    benchmark::DoNotOptimize(amounts);
  }
}

BENCHMARK(BM_SolidStroke)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_VipsMorphDilate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_BevelKernel1024)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (!toolkit::testing::startVips(argv[0], 8)) return 1;
  QThreadPool::globalInstance()->setMaxThreadCount(8);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sideBySide();
  processorTimes();
  vips_shutdown();
  return 0;
}

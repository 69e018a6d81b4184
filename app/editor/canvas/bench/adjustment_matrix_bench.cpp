// An adjustment layer at full opacity over a 4096 x 4096 snapshot, drawn by the adjustment
// compositor's colour-matrix path onto a page, beside libvips' recomb of the same snapshot with
// the same 3 x 3 matrix (in process, both on 8 threads, taking turns after a warm-up, outputs
// compared).
// The side-by-side harness comes first: it includes vips, whose glib headers name a member
// `signals`, which Qt defines as a keyword.
#include "toolkit/testing/vips_side_by_side.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/editor/canvas/adjustment_painter.h"
#include "app/layers/image/adjustment_color_matrix.h"
#include "app/layers/image/adjustment_grading.h"
#include "toolkit/canvas/picture.h"

namespace {

using namespace kestrune;

constexpr int kSide = 4096;

// An opaque snapshot of smooth colour fields with fine noise.
const toolkit::Image& snapshot() {
  static const toolkit::Image image = [] {
    std::vector<std::uint8_t> px(std::size_t(kSide) * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const std::size_t i = (std::size_t(y) * kSide + x) * 4;
        const unsigned n = (unsigned(x) * 2654435761u) ^ (unsigned(y) * 40503u);
        const double fx = double(x) / kSide, fy = double(y) / kSide;
        px[i] = std::uint8_t(std::clamp(30 + 190 * fx + int(n >> 28) - 8, 0.0, 255.0));
        px[i + 1] = std::uint8_t(std::clamp(50 + 170 * fy + int((n >> 20) & 15) - 8, 0.0, 255.0));
        px[i + 2] = std::uint8_t(std::clamp(210 - 150 * fx * fy + int((n >> 12) & 15) - 8, 0.0, 255.0));
        px[i + 3] = 255;
      }
    }
    return toolkit::Image::fromStraight(kSide, kSide, px);
  }();
  return image;
}

// Saturation and hue: a set the colour matrix draws without offsets, so the 3 x 3 part is all
// of it.
std::shared_ptr<const AdjustmentLayer> adjustmentLayer() {
  ImageAdjustmentFields fields;
  fields.saturation = -0.6;
  fields.hueShift = 25;
  LayerCommon common{.id = "bench-adjustment", .name = "Hue/Saturation"};
  return std::make_shared<const AdjustmentLayer>(common, AdjustmentKind::hueSaturation,
                                                 std::make_shared<const ImageAdjustments>(fields));
}

// A fresh page, as the page painter makes one, with the adjustment drawn onto it.
toolkit::Image paintOurs(const AdjustmentLayer& layer) {
  return toolkit::drawToImageSync(kSide, kSide, [&](toolkit::Canvas& canvas) {
    paintAdjustmentOverBackdrop(canvas, snapshot(), layer, Rect{0, 0, double(kSide), double(kSide)}, std::nullopt,
                                std::nullopt);
  });
}

toolkit::testing::VipsPixels paintVips(const std::vector<double>& matrix) {
  const vips::VImage in = toolkit::testing::toVips(snapshot());
  const vips::VImage m = vips::VImage::new_matrix(3, 3, const_cast<double*>(matrix.data()), 9);
  vips::VImage rgb = in.extract_band(0, vips::VImage::option()->set("n", 3)).recomb(m);
  return toolkit::testing::vipsBytes(rgb.cast(VIPS_FORMAT_UCHAR).bandjoin(in.extract_band(3)));
}

// Rows r, g, b of the 4 x 5 matrix, without their alpha column and offsets.
std::vector<double> threeByThree(const AdjustmentLayer& layer) {
  const auto m = composedMatrixFor(*layer.adjustments());
  return {m[0], m[1], m[2], m[5], m[6], m[7], m[10], m[11], m[12]};
}

void BM_AdjustmentMatrixPath(benchmark::State& state) {
  const auto layer = adjustmentLayer();
  for (auto _ : state) benchmark::DoNotOptimize(paintOurs(*layer));
}
BENCHMARK(BM_AdjustmentMatrixPath)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsRecomb(benchmark::State& state) {
  const std::vector<double> matrix = threeByThree(*adjustmentLayer());
  for (auto _ : state) benchmark::DoNotOptimize(paintVips(matrix));
}
BENCHMARK(BM_VipsRecomb)->Unit(benchmark::kMillisecond)->UseRealTime();

void sideBySide() {
  const auto layer = adjustmentLayer();
  if (adjustmentsUseShader(*layer->adjustments())) {
    std::printf("the set needs the adjustment program: not the matrix path\n");
    return;
  }
  const std::vector<double> matrix = threeByThree(*layer);
  std::printf("\n== side by side (taking turns after a warm-up, 9 rounds each, 8 threads each)\n");
  // The two round the same products differently: a level apart at most.
  toolkit::testing::peerRow(
      "4096 x 4096 colour matrix", "vips recomb", 1, [&] { return paintOurs(*layer); },
      [&] { return paintVips(matrix); }, 9);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (!toolkit::testing::startVips(argv[0], 8)) return 1;
  QThreadPool::globalInstance()->setMaxThreadCount(8);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sideBySide();
  vips_shutdown();
  return toolkit::testing::disagreeingRows() ? 2 : 0;
}

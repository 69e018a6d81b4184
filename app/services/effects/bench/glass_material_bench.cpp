// A 2048 x 2048 glass material of blur 40 painted by the material renderer (the body, the
// blurred backdrop seen through it, the tint and the rim) beside libvips doing the same work:
// a Gaussian blur of sigma 40 of the same backdrop, the tint laid over it and the result cut
// to the body and composited over it. Both in process on 8 threads, taking turns after a
// warm-up.
// The side-by-side harness comes first: it includes vips, whose glib headers name a member
// `signals`, which Qt defines as a keyword.
#include "toolkit/testing/vips_side_by_side.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/services/effects/material_renderer.h"
#include "toolkit/canvas/picture.h"

namespace {

using namespace kestrune;

constexpr int kSide = 2048;
constexpr double kSigma = 40;

// Stripes and discs in several colours, so the blur has something to mix.
toolkit::Image backdropImage() {
  return toolkit::drawToImageSync(kSide, kSide, [](toolkit::Canvas& canvas) {
    canvas.drawColor(toolkit::Color(0xFF204060));
    for (int i = 0; i < 16; ++i) {
      toolkit::Paint stripe(toolkit::Color(i % 2 ? 0xFFE0A030 : 0xFF3090D0));
      canvas.drawRect(toolkit::Rect::fromLTWH(i * 128, 0, 64, kSide), stripe);
      toolkit::Paint disc(toolkit::Color(0xFFF04070));
      canvas.drawCircle({64.0 + i * 128, 64.0 + i * 120}, 90, disc);
    }
  });
}

// The whole page, opaque: the glass covers every pixel.
toolkit::Image bodyImage() {
  return toolkit::drawToImageSync(kSide, kSide, [](toolkit::Canvas& canvas) {
    canvas.drawColor(toolkit::Color(0xFFFFFFFF));
  });
}

const GlassMaterial& glass() {
  static const GlassMaterial material({}, {.blurSigma = kSigma, .tintStrength = 0.1, .edgeHighlight = 0.4});
  return material;
}

QImage paintOurs() {
  static const toolkit::Image backdrop = backdropImage();
  static const toolkit::Image body = bodyImage();
  const Rect page{0, 0, double(kSide), double(kSide)};
  QImage target(kSide, kSide, QImage::Format_RGBA8888_Premultiplied);
  target.fill(Qt::transparent);
  {
    toolkit::Canvas canvas(target);
    MaterialRenderer::paint(canvas, glass(), body, {0, 0}, backdrop, page, 1, page, false);
  }
  return target;
}

vips::VImage vipsOf(const toolkit::Image& image) {
  return toolkit::testing::toVips(image).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

toolkit::testing::VipsPixels paintVips() {
  static const toolkit::Image backdrop = backdropImage();
  static const toolkit::Image body = bodyImage();
  vips::VImage seen = vipsOf(backdrop).gaussblur(kSigma, vips::VImage::option()->set("precision", VIPS_PRECISION_INTEGER));
  // White at 0.1 over it, then the body's coverage and the body below.
  vips::VImage tint = vips::VImage::black(kSide, kSide, vips::VImage::option()->set("bands", 4))
                           .new_from_image({25.5, 25.5, 25.5, 25.5})
                           .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  vips::VImage base = vipsOf(body);
  return toolkit::testing::vipsBytes(
      vips::VImage::composite({base, seen, tint}, {int(VIPS_BLEND_MODE_OVER), int(VIPS_BLEND_MODE_ATOP)},
                              vips::VImage::option()->set("premultiplied", true))
          .cast(VIPS_FORMAT_UCHAR));
}

void BM_GlassMaterial(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(paintOurs());
}
BENCHMARK(BM_GlassMaterial)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsBlurAndComposite(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(paintVips());
}
BENCHMARK(BM_VipsBlurAndComposite)->Unit(benchmark::kMillisecond)->UseRealTime();

void sideBySide() {
  std::printf("\n== side by side (taking turns after a warm-up, 7 rounds each, 8 threads each)\n");
  const QImage ours = paintOurs();
  const toolkit::testing::VipsPixels theirs = paintVips();
  // Away from the page edges (where the two blurs treat the outside differently), by channel:
  // the two blurs and tints lie within 14 levels of each other there.
  toolkit::testing::ByteDifference inside;
  double sum = 0;
  constexpr int kEdge = 200;
  for (int y = kEdge; y < kSide - kEdge; ++y) {
    const std::size_t row = std::size_t(y) * kSide * 4 + kEdge * 4;
    const auto d = toolkit::testing::byteDifference(ours.constBits() + row, theirs.get() + row, (kSide - 2 * kEdge) * 4);
    inside.largest = std::max(inside.largest, d.largest);
    sum += d.mean;
  }
  inside.mean = sum / (kSide - 2 * kEdge);
  toolkit::testing::comparedRow(
      "glass material blur 40, 2048 x 2048 (inside)", "vips gaussblur + composite", inside, 16,
      [] { benchmark::DoNotOptimize(paintOurs()); }, [] { benchmark::DoNotOptimize(paintVips()); }, 7);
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

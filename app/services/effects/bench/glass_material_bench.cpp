// A 2048 x 2048 glass material of blur 40 painted by the material renderer (the body, the
// blurred backdrop seen through it, the tint and the rim) beside libvips doing the same work:
// a Gaussian blur of sigma 40 of the same backdrop, the tint laid over it and the result cut
// to the body and composited over it. Both in process on 8 threads, taking turns after a
// warm-up.
// glib's headers name a member `signals`, which Qt defines as a keyword: vips comes first.
#include <vips/vips8>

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
#include "toolkit/testing/vips_peer.h"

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

using Pixels = std::unique_ptr<std::uint8_t[], void (*)(void*)>;

vips::VImage vipsOf(const toolkit::Image& image) {
  return vips::VImage::new_from_memory(const_cast<std::uint8_t*>(image.premultipliedData()), image.byteCount(), kSide,
                                       kSide, 4, VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

Pixels paintVips() {
  static const toolkit::Image backdrop = backdropImage();
  static const toolkit::Image body = bodyImage();
  vips::VImage seen = vipsOf(backdrop).gaussblur(kSigma, vips::VImage::option()->set("precision", VIPS_PRECISION_INTEGER));
  // White at 0.1 over it, then the body's coverage and the body below.
  vips::VImage tint = vips::VImage::black(kSide, kSide, vips::VImage::option()->set("bands", 4))
                           .new_from_image({25.5, 25.5, 25.5, 25.5})
                           .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  vips::VImage base = vipsOf(body);
  vips::VImage out = vips::VImage::composite({base, seen, tint}, {int(VIPS_BLEND_MODE_OVER), int(VIPS_BLEND_MODE_ATOP)},
                                             vips::VImage::option()->set("premultiplied", true))
                         .cast(VIPS_FORMAT_UCHAR);
  std::size_t size = 0;
  return Pixels(static_cast<std::uint8_t*>(out.write_to_memory(&size)), g_free);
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
  const Pixels theirs = paintVips();
  // Away from the page edges (where the two blurs treat the outside differently), by channel.
  int worst = 0;
  for (int y = 200; y < kSide - 200; ++y) {
    const std::uint8_t* row = ours.constScanLine(y);
    for (int i = 200 * 4; i < (kSide - 200) * 4; ++i) {
      worst = std::max(worst, std::abs(int(row[i]) - int(theirs[std::size_t(y) * kSide * 4 + i])));
    }
  }
  // Seven rounds taking turns: the fastest and the middle round of each side.
  std::vector<double> oursMs, theirsMs;
  for (int r = 0; r < 7; ++r) {
    oursMs.push_back(toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(paintOurs()); }, 1));
    theirsMs.push_back(toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(paintVips()); }, 1));
  }
  std::sort(oursMs.begin(), oursMs.end());
  std::sort(theirsMs.begin(), theirsMs.end());
  const double oursMin = oursMs.front(), theirsMin = theirsMs.front();
  const double oursMedian = oursMs[oursMs.size() / 2], theirsMedian = theirsMs[theirsMs.size() / 2];
  std::printf("glass material blur 40, 2048 x 2048: ours min %.0f median %.0f ms | vips gaussblur + composite min %.0f "
              "median %.0f ms | ratio of mins %.2f, of medians %.2f (goal <= 1.0) | largest difference inside %d "
              "level(s)\n",
              oursMin, oursMedian, theirsMin, theirsMedian, oursMin / theirsMin, oursMedian / theirsMedian, worst);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (VIPS_INIT(argv[0])) {
    std::printf("libvips did not start\n");
    return 1;
  }
  QThreadPool::globalInstance()->setMaxThreadCount(8);
  vips_concurrency_set(8);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sideBySide();
  vips_shutdown();
  return 0;
}

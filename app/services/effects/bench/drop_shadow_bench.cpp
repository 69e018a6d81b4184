// A 2048 x 2048 layer with a drop shadow of sigma 40 painted through the effect passes (plan,
// body raster, shadow pass, blit; nothing cached) beside libvips doing the same work: a
// Gaussian blur of sigma 40 of the body's alpha tinted black, composited under the body. Both
// in process on 8 threads, taking turns after a warm-up.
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

#include "app/core/fill_style.h"
#include "app/layers/effects/kinds/shadow_effects.h"
#include "app/services/effects/effect_passes.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/testing/vips_peer.h"

namespace {

using namespace kestrune;

constexpr int kSide = 2048;
constexpr double kSigma = 40;
constexpr int kMargin = 160;  // the body leaves room for the shadow inside the page

// A rounded body inside the page, opaque, in a colour ramp.
toolkit::Image bodyImage() {
  return toolkit::drawToImageSync(kSide, kSide, [](toolkit::Canvas& canvas) {
    toolkit::Paint paint(toolkit::Color(0xFF3A7BD5));
    canvas.drawRRect(toolkit::RRect::fromRectXY(toolkit::Rect::fromLTRB(kMargin, kMargin, kSide - kMargin, kSide - kMargin),
                                                120, 120),
                     paint);
  });
}

class Body final : public EditorLayer {
 public:
  explicit Body(LayerCommon common, toolkit::Image image) : EditorLayer(std::move(common)), image_(std::move(image)) {}
  std::string_view kindName() const override { return "body"; }
  void render(toolkit::Canvas& canvas, toolkit::Size) const override { canvas.drawImage(image_, {0, 0}, toolkit::Paint()); }
  EditorLayerPtr copyWith(const LayerCommonChanges& c) const override { return copiedWith(*this, c); }

 private:
  toolkit::Image image_;
};

const Body& layer() {
  static const Body body(
      LayerCommon{.id = "body",
                  .bounds = Rect{0, 0, double(kSide), double(kSide)},
                  .effects = EffectList({std::make_shared<DropShadowEffect>(
                      EffectCommon{.id = "shadow"},
                      DropShadowFields{.fillStyle = solidFill(0xFF000000), .offset = {0, 0}, .blur = kSigma})})},
      bodyImage());
  return body;
}

QImage paintOurs() {
  QImage target(kSide, kSide, QImage::Format_RGBA8888_Premultiplied);
  target.fill(Qt::transparent);
  {
    toolkit::Canvas canvas(target);
    LayerEffectRenderer::renderWithEffects(canvas, layer(), toolkit::Size(kSide, kSide), true);
  }
  return target;
}

using Pixels = std::unique_ptr<std::uint8_t[], void (*)(void*)>;

Pixels paintVips() {
  static const toolkit::Image body = bodyImage();
  vips::VImage in = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(body.premultipliedData()), body.byteCount(),
                                                  kSide, kSide, 4, VIPS_FORMAT_UCHAR)
                        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  // The shadow: the alpha blurred, as a black premultiplied image.
  vips::VImage alpha = in.extract_band(3).gaussblur(kSigma, vips::VImage::option()->set("precision", VIPS_PRECISION_INTEGER));
  vips::VImage black = vips::VImage::black(kSide, kSide, vips::VImage::option()->set("bands", 3));
  vips::VImage shadow = black.bandjoin(alpha).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  vips::VImage out = vips::VImage::composite({shadow, in}, {int(VIPS_BLEND_MODE_OVER)},
                                             vips::VImage::option()->set("premultiplied", true))
                         .cast(VIPS_FORMAT_UCHAR);
  std::size_t size = 0;
  return Pixels(static_cast<std::uint8_t*>(out.write_to_memory(&size)), g_free);
}

void BM_DropShadowPasses(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(paintOurs());
}
BENCHMARK(BM_DropShadowPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsBlurAndComposite(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(paintVips());
}
BENCHMARK(BM_VipsBlurAndComposite)->Unit(benchmark::kMillisecond)->UseRealTime();

void sideBySide() {
  std::printf("\n== side by side (taking turns after a warm-up, best of 7 each, 8 threads each)\n");
  const QImage ours = paintOurs();
  const Pixels theirs = paintVips();
  int worst = 0;
  for (int y = 0; y < kSide; ++y) {
    const std::uint8_t* row = ours.constScanLine(y);
    for (int i = 3; i < kSide * 4; i += 4) worst = std::max(worst, std::abs(int(row[i]) - int(theirs[std::size_t(y) * kSide * 4 + i])));
  }
  toolkit::testing::PeerTimes best;
  for (int r = 0; r < 7; ++r) {
    best.ours = std::min(best.ours, toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(paintOurs()); }, 1));
    best.theirs = std::min(best.theirs, toolkit::testing::bestOfMs([] { benchmark::DoNotOptimize(paintVips()); }, 1));
  }
  std::printf("drop shadow sigma 40, 2048 x 2048: ours best %.0f ms | vips gaussblur + composite best %.0f ms | ratio "
              "%.2f (goal <= 1.0) | largest alpha difference %d level(s)\n",
              best.ours, best.theirs, best.ratio(), worst);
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
  installEffectPasses();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sideBySide();
  vips_shutdown();
  return 0;
}

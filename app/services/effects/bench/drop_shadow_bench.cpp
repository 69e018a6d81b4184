// A 2048 x 2048 layer with a drop shadow of sigma 40 painted through the effect passes (plan,
// body raster, shadow pass, blit; nothing cached) beside libvips doing the same work: a
// Gaussian blur of sigma 40 of the body's alpha tinted black, composited under the body. Both
// in process on 8 threads, taking turns after a warm-up.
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

#include "app/layers/effects/effects/shadow_effects.h"
#include "app/layers/fill_style.h"
#include "app/services/effects/effect_passes.h"
#include "toolkit/canvas/picture.h"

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

toolkit::testing::VipsPixels paintVips() {
  static const toolkit::Image body = bodyImage();
  vips::VImage in =
      toolkit::testing::toVips(body).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  // The shadow: the alpha blurred, as a black premultiplied image.
  vips::VImage alpha = in.extract_band(3).gaussblur(kSigma, vips::VImage::option()->set("precision", VIPS_PRECISION_INTEGER));
  vips::VImage black = vips::VImage::black(kSide, kSide, vips::VImage::option()->set("bands", 3));
  vips::VImage shadow = black.bandjoin(alpha).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  return toolkit::testing::vipsBytes(vips::VImage::composite({shadow, in}, {int(VIPS_BLEND_MODE_OVER)},
                                                             vips::VImage::option()->set("premultiplied", true))
                                         .cast(VIPS_FORMAT_UCHAR));
}

void BM_DropShadowPasses(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(paintOurs());
}
BENCHMARK(BM_DropShadowPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsBlurAndComposite(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(paintVips());
}
BENCHMARK(BM_VipsBlurAndComposite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The outputs are compared by alpha, the shadow's coverage: the two Gaussians, each to its own
// integer precision, lie a few levels apart (7 at most on this body).
void sideBySide() {
  std::printf("\n== side by side (taking turns after a warm-up, 7 rounds each, 8 threads each)\n");
  const QImage ours = paintOurs();
  const toolkit::testing::VipsPixels theirs = paintVips();
  toolkit::testing::ByteDifference alpha;
  long long sum = 0;
  for (std::size_t i = 3; i < std::size_t(kSide) * kSide * 4; i += 4) {
    const int d = std::abs(int(ours.constBits()[i]) - int(theirs[i]));
    alpha.largest = std::max(alpha.largest, d);
    sum += d;
  }
  alpha.mean = double(sum) / (double(kSide) * kSide);
  toolkit::testing::comparedRow(
      "drop shadow sigma 40, 2048 x 2048 (alpha)", "vips gaussblur + composite", alpha, 8,
      [] { benchmark::DoNotOptimize(paintOurs()); }, [] { benchmark::DoNotOptimize(paintVips()); }, 7);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (!toolkit::testing::startVips(argv[0], 8)) return 1;
  QThreadPool::globalInstance()->setMaxThreadCount(8);
  installEffectPasses();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sideBySide();
  vips_shutdown();
  return toolkit::testing::disagreeingRows() ? 2 : 0;
}

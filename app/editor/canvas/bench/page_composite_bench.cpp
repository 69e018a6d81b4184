// A 2048 x 2048 page of 16 full-size image layers painted by the sibling compositor in
// normal, multiply and screen, beside libvips' composite of the same premultiplied images
// and modes (in process, both on 8 threads, taking turns after a warm-up, outputs compared).
// Multiply and screen differ from vips' where a source is translucent, by definition: ours
// is the separable blend of straight colours in premultiplied form, (1 - Da) Sc + (1 - Sa) Dc
// + Sa Da B(Sc / Sa, Dc / Da); vips' premultiplied composite gives (1 - Sa) Dc + Sa B(Sc, Dc)
// over an opaque backdrop, the blend of the premultiplied source colour weighted by its alpha
// once more (source (200, 100, 50) at alpha 180 multiplied over opaque (100, 150, 200): ours
// 85, 86, 86, vips 68, 73, 78). Source-over agrees to a level; the other two rows report how
// far apart the outputs lie and are timed whatever it is.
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
#include <string>
#include <vector>

#include "app/editor/canvas/sibling_compositor.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/image/image_layer_hooks.h"

namespace {

using namespace kestrune;

constexpr int kSide = 2048;
constexpr int kLayers = 16;

// Smooth colour fields with fine noise, partly transparent, different per layer.
toolkit::Image layerImage(int index) {
  std::vector<std::uint8_t> px(std::size_t(kSide) * kSide * 4);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const std::size_t i = (std::size_t(y) * kSide + x) * 4;
      const unsigned n = (unsigned(x + index * 97) * 2654435761u) ^ (unsigned(y + index * 31) * 40503u);
      const double fx = double(x) / kSide, fy = double(y) / kSide;
      px[i] = std::uint8_t(std::clamp(40 + 170 * fx + index * 9 % 60 + int(n >> 28) - 8, 0.0, 255.0));
      px[i + 1] = std::uint8_t(std::clamp(60 + 150 * fy + int((n >> 20) & 15) - 8, 0.0, 255.0));
      px[i + 2] = std::uint8_t(std::clamp(200 - 140 * fx * fy + index * 5 + int((n >> 12) & 15) - 8, 0.0, 255.0));
      px[i + 3] = std::uint8_t(index == 0 ? 255 : 150 + (index * 7) % 100);
    }
  }
  return toolkit::Image::fromStraight(kSide, kSide, px);
}

const std::vector<toolkit::Image>& images() {
  static const std::vector<toolkit::Image> all = [] {
    std::vector<toolkit::Image> v;
    for (int i = 0; i < kLayers; ++i) v.push_back(layerImage(i));
    return v;
  }();
  return all;
}

LayerList pageOf(toolkit::BlendMode mode) {
  std::vector<EditorLayerPtr> layers;
  for (int i = 0; i < kLayers; ++i) {
    LayerCommon common;
    common.id = "layer" + std::to_string(i);
    common.bounds = Rect{0, 0, double(kSide), double(kSide)};
    common.blendMode = i == 0 ? toolkit::BlendMode::srcOver : mode;
    layers.push_back(std::make_shared<ImageLayer>(common, std::make_shared<const std::vector<std::uint8_t>>(), kSide,
                                                  kSide, common.id + ".png"));
  }
  return LayerList(std::move(layers));
}

QImage paintOurs(const LayerList& page) {
  QImage target(kSide, kSide, QImage::Format_RGBA8888_Premultiplied);
  target.fill(Qt::transparent);
  {
    toolkit::Canvas canvas(target);
    SiblingPaintOptions options;
    options.bypassCache = true;
    paintLayerSiblings(canvas, page, toolkit::Size(kSide, kSide), options);
  }
  return target;
}

VipsBlendMode vipsMode(toolkit::BlendMode mode) {
  switch (mode) {
    case toolkit::BlendMode::multiply:
      return VIPS_BLEND_MODE_MULTIPLY;
    case toolkit::BlendMode::screen:
      return VIPS_BLEND_MODE_SCREEN;
    default:
      return VIPS_BLEND_MODE_OVER;
  }
}

toolkit::testing::VipsPixels paintVips(toolkit::BlendMode mode) {
  std::vector<vips::VImage> in;
  for (const toolkit::Image& image : images()) {
    in.push_back(toolkit::testing::toVips(image).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
  }
  std::vector<int> modes(kLayers - 1, int(vipsMode(mode)));
  return toolkit::testing::vipsBytes(
      vips::VImage::composite(in, modes, vips::VImage::option()->set("premultiplied", true)).cast(VIPS_FORMAT_UCHAR));
}

const toolkit::BlendMode kModes[] = {toolkit::BlendMode::srcOver, toolkit::BlendMode::multiply, toolkit::BlendMode::screen};

void BM_Page(benchmark::State& state) {
  const LayerList page = pageOf(kModes[state.range(0)]);
  for (auto _ : state) benchmark::DoNotOptimize(paintOurs(page));
}
BENCHMARK(BM_Page)->ArgName("mode")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsComposite(benchmark::State& state) {
  const toolkit::BlendMode mode = kModes[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(paintVips(mode));
}
BENCHMARK(BM_VipsComposite)->ArgName("mode")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Source-over must agree to a level; multiply and screen differ by definition where a source
// is translucent, so their rows only report how far.
void sideBySide() {
  std::printf("\n== side by side (taking turns after a warm-up, 7 rounds each, 8 threads each)\n");
  for (toolkit::BlendMode mode : kModes) {
    const std::string what = std::string("page of 16 layers, ") + toolkit::blendModeName(mode) + ", 2048 x 2048";
    if (!toolkit::testing::rowWanted(what)) continue;
    const LayerList page = pageOf(mode);
    const QImage ours = paintOurs(page);
    const toolkit::testing::VipsPixels theirs = paintVips(mode);
    const std::size_t bytes = std::size_t(kSide) * kSide * 4;
    const toolkit::testing::ByteDifference apart = toolkit::testing::byteDifference(ours.constBits(), theirs.get(), bytes);
    std::size_t off = 0;
    for (std::size_t i = 0; i < bytes; ++i) off += std::abs(int(ours.constBits()[i]) - int(theirs[i])) > 2;
    std::printf("%s: %zu bytes off by more than 2\n", toolkit::blendModeName(mode), off);
    const int tolerance = mode == toolkit::BlendMode::srcOver ? 1 : 255;
    toolkit::testing::comparedRow(
        what, "vips composite", apart, tolerance, [&] { benchmark::DoNotOptimize(paintOurs(page)); },
        [&] { benchmark::DoNotOptimize(paintVips(mode)); }, 7);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (!toolkit::testing::startVips(argv[0], 8)) return 1;
  QThreadPool::globalInstance()->setMaxThreadCount(8);
  setDecodedLayerImageHook([](const std::string& id) -> std::optional<toolkit::Image> {
    return images().at(std::stoi(id.substr(5)));
  });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sideBySide();
  vips_shutdown();
  return toolkit::testing::disagreeingRows() ? 2 : 0;
}

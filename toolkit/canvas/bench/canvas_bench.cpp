// Canvas benchmarks: Gaussian blur (side by side with libvips' gaussblur in process, on as many
// threads as this process may use), dilation at a small and a stroke-sized radius (its time
// should not grow with the radius), a save-layer composite with a non-separable blend mode, and
// filling many anti-aliased paths.
// The side-by-side harness comes first: it includes vips, whose glib headers name a member
// `signals`, which Qt defines as a keyword.
#include "toolkit/testing/vips_side_by_side.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <cstdio>
#include <string>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/filters.h"

using namespace toolkit;

namespace {

constexpr int kSide = 2048;

QImage testImage() {
  QImage img(kSide, kSide, QImage::Format_RGBA8888_Premultiplied);
  QRandomGenerator rng(7);
  for (int y = 0; y < kSide; ++y) {
    std::uint8_t* p = img.scanLine(y);
    for (int x = 0; x < kSide; ++x, p += 4) {
      const int noise = int(rng.bounded(64));
      p[0] = std::uint8_t((x * 255 / kSide + noise) & 0xff);
      p[1] = std::uint8_t((y * 255 / kSide) ^ noise);
      p[2] = std::uint8_t(noise * 3);
      p[3] = 255;
    }
  }
  return img;
}

void BM_GaussianBlur(benchmark::State& state) {
  QImage img = testImage();
  const double sigma = double(state.range(0));
  for (auto _ : state) {
    gaussianBlur(img, sigma, sigma, TileMode::clamp);
    benchmark::DoNotOptimize(img.constBits());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_GaussianBlur)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Dilate(benchmark::State& state) {
  const QImage source = testImage();
  const int radius = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    QImage img = source.copy();
    state.ResumeTiming();
    morphology(img, radius, radius, true);
    benchmark::DoNotOptimize(img.constBits());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_Dilate)->Arg(2)->Arg(24)->Arg(96)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveLayerHueComposite(benchmark::State& state) {
  QImage target = testImage();
  Paint layerPaint(Color(0xC0000000));
  layerPaint.blendMode = BlendMode::hue;
  Paint fill;
  fill.shader = Shader::linear({0, 0}, {kSide, kSide}, {Color(0xFFFF2000), Color(0x8000FFC0)});
  Canvas canvas(target);
  for (auto _ : state) {
    canvas.saveLayer(std::nullopt, layerPaint);
    canvas.drawRect(Rect::fromLTWH(0, 0, kSide, kSide), fill);
    canvas.restore();
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_SaveLayerHueComposite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Fill10000AntialiasedPaths(benchmark::State& state) {
  QRandomGenerator rng(11);
  std::vector<Path> paths;
  std::vector<Paint> paints;
  for (int i = 0; i < 10000; ++i) {
    const double x = rng.bounded(double(kSide - 40)), y = rng.bounded(double(kSide - 40));
    Path p;
    p.moveTo(x, y);
    p.cubicTo(x + 30, y - 10, x + 50, y + 20, x + 25, y + 35);
    p.quadraticBezierTo(x + 5, y + 40, x + 2, y + 12);
    p.close();
    paths.push_back(std::move(p));
    paints.emplace_back(Color(0x80000000u | (rng.generate() & 0xFFFFFF)));
  }
  QImage target(kSide, kSide, QImage::Format_RGBA8888_Premultiplied);
  target.fill(Qt::white);
  Canvas canvas(target);
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) canvas.drawPath(paths[std::size_t(i)], paints[std::size_t(i)]);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Fill10000AntialiasedPaths)->Unit(benchmark::kMillisecond)->UseRealTime();

// The largest level apart of our blur and gaussblur with a kernel reaching 3 sigma like ours
// (3 at sigma 8, 1 at sigma 32).
constexpr int kBlurTolerance = 3;

// Our blur and libvips' gaussblur side by side on the same image, with vips' default kernel
// (it stops at a fifth of the peak, about 1.8 sigma: a different blur, compared for the record
// only) and with one reaching 3 sigma like ours (compared within kBlurTolerance).
void compareWithVips() {
  namespace tt = toolkit::testing;
  const QImage img = testImage();
  const vips::VImage in = vips::VImage::new_from_memory(const_cast<uchar*>(img.constBits()),
                                                        std::size_t(img.sizeInBytes()), kSide, kSide, 4,
                                                        VIPS_FORMAT_UCHAR);
  std::printf("\n== side by side on the same 2048x2048 RGBA image (taking turns after a warm-up, 5 rounds, %d "
              "thread(s) for vips)\n", tt::affinityProcessors());
  for (int sigma : {8, 32}) {
    QImage blurred = img.copy();
    gaussianBlur(blurred, sigma, sigma, TileMode::clamp);
    QImage ours = img.copy();
    struct Variant {
      const char* label;
      double minAmpl;
      int tolerance;
    };
    for (const Variant& v : {Variant{"default min-ampl 0.2", 0.2, 255}, Variant{"min-ampl 0.011 (3 sigma)", 0.011, kBlurTolerance}}) {
      const auto theirs = [&] {
        return tt::vipsBytes(in.gaussblur(sigma, vips::VImage::option()->set("min_ampl", v.minAmpl)));
      };
      tt::ByteDifference apart{0, 256};
      if (const tt::VipsPixels other = theirs()) {
        apart = tt::byteDifference(blurred.constBits(), other.get(), std::size_t(blurred.sizeInBytes()));
      }
      tt::comparedRow("canvas blur 2048 x 2048 sigma " + std::to_string(sigma), std::string("vips gaussblur ") + v.label,
                      apart, v.tolerance, [&] { gaussianBlur(ours, sigma, sigma, TileMode::clamp); },
                      [&] { benchmark::DoNotOptimize(theirs()); }, 5);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (!toolkit::testing::startVips(argv[0], toolkit::testing::affinityProcessors())) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  compareWithVips();
  vips_shutdown();
  return toolkit::testing::disagreeingRows() ? 2 : 0;
}

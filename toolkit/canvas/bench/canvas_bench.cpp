// Canvas benchmarks: Gaussian blur (compared in the same run with `vips gaussblur`), dilation
// at a small and a stroke-sized radius (its time should not grow with the radius), a
// save-layer composite with a non-separable blend mode, and filling many anti-aliased paths.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/filters.h"
#include "toolkit/testing/vips_peer.h"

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

// Times `vips gaussblur` on the same image in the same run and prints our time as a ratio.
void compareWithVips() {
  if (!toolkit::testing::vipsAvailable()) {
    std::printf("vips not found: install libvips-tools for the reference blur ratio\n");
    return;
  }
  QTemporaryDir dir;
  const std::string png = QDir(dir.path()).filePath("in.png").toStdString();
  const std::string in = QDir(dir.path()).filePath("in.v").toStdString();
  const std::string out = QDir(dir.path()).filePath("out.v").toStdString();
  const QImage img = testImage();
  img.convertToFormat(QImage::Format_RGBA8888).save(QString::fromStdString(png));
  if (std::system(("vips copy '" + png + "' '" + in + "'").c_str()) != 0) {
    std::printf("vips could not convert the test image; no ratio\n");
    return;
  }
  std::printf("\nSame-run reference: vips gaussblur on the same 2048x2048 RGBA image (best of 5, time vips reports "
              "for computing the output)\n");
  for (int sigma : {8, 32}) {
    QImage ours = img.copy();
    const double oursMs = toolkit::testing::bestOfMs([&] { gaussianBlur(ours, sigma, sigma, TileMode::clamp); }, 5);
    struct Variant {
      const char* label;
      std::string extra;
    };
    // vips' default kernel stops at 20% of the peak (about 1.8 sigma); 0.011 reaches 3 sigma like ours.
    for (const Variant& v : {Variant{"default min-ampl 0.2", ""}, Variant{"min-ampl 0.011 (3 sigma)", " --min-ampl 0.011"}}) {
      const std::string cmd = "vips gaussblur '" + in + "' '" + out + "' " + std::to_string(sigma) + v.extra;
      const double best = toolkit::testing::vipsBestMs(cmd, 5);
      if (best < 0) {
        std::printf("blur sigma %2d: vips %s failed; no ratio\n", sigma, v.label);
        continue;
      }
      std::printf("blur 2048x2048 sigma %2d: ours %7.1f ms, vips %-26s %7.1f ms -> ours/vips %.2f\n", sigma, oursMs,
                  v.label, best, oursMs / best);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  compareWithVips();
  return 0;
}

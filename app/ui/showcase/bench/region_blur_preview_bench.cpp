// The live blur preview of a 720 x 1280 frame at the largest blur strength (sigma 64 px),
// against vips gaussblur of the same pixels at the same sigma (a run of the vips command,
// so it includes that program's start) as the yardstick.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/services/showcase/showcase_region_blur.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/image.h"

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 1280;
const kestrune::ShowcaseBlurKey kKey(0.5, 0.45, 0.3, 0.5, 0.05);  // sigma 0.05 x 1280 = 64

// Red and green are ramps and blue is a checkerboard of 16 px squares, so the blur works on smooth
// areas and hard edges alike. Integer division keeps the ramps below 255: x = 719 gives 719 * 255
// / 720 = 254.
toolkit::Image frame() {
  std::vector<std::uint8_t> px(std::size_t(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t i = (std::size_t(y) * kWidth + x) * 4;
      px[i] = std::uint8_t(x * 255 / kWidth);
      px[i + 1] = std::uint8_t(y * 255 / kHeight);
      px[i + 2] = std::uint8_t(((x / 16 + y / 16) % 2) * 255);
      px[i + 3] = 255;
    }
  return toolkit::Image::fromStraight(kWidth, kHeight, px);
}

void BM_LiveBlurPreview(benchmark::State& state) {
  const toolkit::Image image = frame();
  QImage out(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
  for (auto _ : state) {
    // The same image is painted into on each pass, so the previous pass's pixels are wiped first;
    // the wipe is part of the measured time.
    out.fill(Qt::transparent);
    toolkit::Canvas canvas(out);
    kestrune::paintShowcaseRegionBlur(canvas, {double(kWidth), double(kHeight)}, kKey, [&image](toolkit::Canvas& c) {
      c.drawImage(image, toolkit::Offset(0, 0), toolkit::Paint());
    });
    benchmark::DoNotOptimize(out.constBits());
  }
}
BENCHMARK(BM_LiveBlurPreview)->Unit(benchmark::kMillisecond);

void BM_VipsGaussblurSamePixels(benchmark::State& state) {
  const char* in = "/dev/shm/vellicor_blur_bench_in.png";
  const char* out = "/dev/shm/vellicor_blur_bench_out.v";
  const toolkit::Image image = frame();
  // Alpha is 255 throughout, so the premultiplied bytes equal the straight ones. The QImage wraps
  // the buffer of `image` without copying it, so `image` has to outlive the save. Writing the PNG
  // stays outside the timed loop, while reading it is part of each vips run.
  QImage(image.premultipliedData(), kWidth, kHeight, kWidth * 4, QImage::Format_RGBA8888_Premultiplied).save(in);
  for (auto _ : state) {
    // Waits for the program to end. The result is -2 when it cannot be started and -1 when it
    // crashes, so a machine without vips ends in the skip below.
    const int rc = QProcess::execute("vips", {"gaussblur", in, out, "64"});
    if (rc != 0) {
      state.SkipWithError("vips gaussblur failed");
      break;
    }
  }
  std::remove(in);
  std::remove(out);
}
BENCHMARK(BM_VipsGaussblurSamePixels)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the QGuiApplication, which picks its platform plugin while it is
  // constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

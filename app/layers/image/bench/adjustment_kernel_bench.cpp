// The adjustment kernel: brightness, contrast and saturation over 4096 x 4096 beside libvips'
// recomb with the same colour matrix (in process, both on 8 threads, alternating after a
// warm-up, outputs compared), and the whole adjustment set over 1920 x 1080 on 8 and on 2
// threads.
// The side-by-side harness comes first: it includes vips, whose glib headers name a member
// `signals`, which Qt defines as a keyword.
#include "toolkit/testing/vips_side_by_side.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QRect>
#include <QThreadPool>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/layers/image/adjustment_color_matrix.h"
#include "app/layers/image/adjustment_helpers_test.h"
#include "app/layers/image/image_adjustments_shader.h"
#include "app/layers/tone_curve.h"
#include "toolkit/async/blocking_wait.h"

namespace {

using namespace kestrune;

constexpr int kBig = 4096;

// A photograph-like picture: smooth colour fields with fine noise, opaque.
toolkit::Image testImage(int w, int h) {
  // The width is widened before multiplying, so that the byte count is computed in size_t and not
  // in int.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
      // Noise computed from the position alone, with unsigned wrap-around, so every run measures
      // the same picture.
      const unsigned n = (static_cast<unsigned>(x) * 2654435761u) ^ (static_cast<unsigned>(y) * 40503u);
      const double fx = double(x) / w, fy = double(y) / h;
      // The top four bits give 0 to 15, less 8 a noise of -8 to 7. Each channel takes a different
      // group of four bits, so that the noise is not the same grey step in all three.
      px[i] = static_cast<std::uint8_t>(std::clamp(40 + 170 * fx + int(n >> 28) - 8, 0.0, 255.0));
      px[i + 1] = static_cast<std::uint8_t>(std::clamp(60 + 150 * fy + int((n >> 20) & 15) - 8, 0.0, 255.0));
      px[i + 2] = static_cast<std::uint8_t>(std::clamp(200 - 140 * fx * fy + int((n >> 12) & 15) - 8, 0.0, 255.0));
      // With full alpha, premultiplied and straight values are equal, so the bytes can be handed
      // over as they are.
      px[i + 3] = 255;
    }
  }
  return toolkit::Image::fromPremultiplied(w, h, std::move(px));
}

// Built on first use and then kept, so the kernel and libvips read the same pixels.
const toolkit::Image& bigImage() {
  static const toolkit::Image image = testImage(kBig, kBig);
  return image;
}

// Restricted to adjustments that a colour matrix can express, which is what lets libvips do the
// same work with a single recomb.
const ImageAdjustmentsPtr& basicSet() {
  static const ImageAdjustmentsPtr set = ImageAdjustments::create({.brightness = 0.05, .contrast = 0.2, .saturation = 0.3});
  return set;
}

// Every block of the kernel on.
const ImageAdjustmentsPtr& wholeSet() {
  // The lambda runs once, on first use, and adds a bokeh radius to the fields from the test
  // helper.
  static const ImageAdjustmentsPtr set = [] {
    ImageAdjustmentFields fields = adjustment_test::everyAdjustmentBlock();
    fields.bokehRadius = 0.3;
    return ImageAdjustments::create(std::move(fields));
  }();
  return set;
}

// A 64-level colour cube laid out as 8 x 8 tiles of 64 x 64 pixels, matching the size of 64 that
// runKernel passes.
toolkit::Image cubeLut() {
  std::vector<std::uint8_t> px(512 * 512 * 4);
  for (int y = 0; y < 512; ++y) {
    for (int x = 0; x < 512; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * 512 + x) * 4];
      // Red runs across a tile, green down it, and the tile number gives blue. Pixel (130, 70)
      // lies in tile 10 at (2, 6), so it gets red 8, green 24 and blue 235.
      const int tile = (y / 64) * 8 + x / 64;
      p[0] = static_cast<std::uint8_t>((x % 64) * 255 / 63);
      p[1] = static_cast<std::uint8_t>((y % 64) * 255 / 63);
      // Blue falls from 255 in tile 0 to 128 in tile 63, so the table is no identity and really
      // changes colours.
      p[2] = static_cast<std::uint8_t>(255 - tile * 255 / 63 / 2);
      p[3] = 255;
    }
  }
  return toolkit::Image::fromPremultiplied(512, 512, std::move(px));
}

// The global pool is shared by the whole process, so each benchmark that changes the count puts it
// back to 8.
void setThreads(int n) { QThreadPool::globalInstance()->setMaxThreadCount(n); }

// Both sides write into a fresh buffer that nothing clears first.
using Pixels = toolkit::testing::VipsPixels;
// The cast restores the type used with new[]; delete[] on a void pointer is undefined.
void freeNew(void* p) { delete[] static_cast<std::uint8_t*>(p); }

// Building the shader and allocating the output both belong to the measured time. A null LUT
// forces the intensity to 0, whatever the set says.
Pixels runKernel(const ImageAdjustments& set, const toolkit::Image& image, const toolkit::Image& curve,
                 const toolkit::Image& lut) {
  const auto shader = ImageAdjustmentsShader::instance().buildShader(
      set, curve, {double(image.width()), double(image.height())}, image, lut, lut.isNull() ? 0 : set.lutIntensity, 64);
  Pixels out(new std::uint8_t[image.byteCount()], freeNew);
  shader->shade(QRect(0, 0, image.width(), image.height()), QTransform(), out.get(), image.width() * 4);
  return out;
}

// The kernel's colour transform of the basic set as one matrix: its matrix block first, then
// the saturation step.
ColorMatrix basicKernelMatrix() {
  // The step that acts last is listed first.
  const ColorMatrix parts[] = {saturationMatrix(basicSet()->saturation), composedMatrixFor(*basicSet(), false)};
  return composeMatrices(parts);
}

Pixels runVips(const toolkit::Image& image) {
  // The matrix has four rows of five. Recomb takes only the 4 x 4 factors, so the fifth column
  // (indices 4, 9, 14 and 19) is added afterwards by linear.
  const ColorMatrix m = basicKernelMatrix();
  vips::VImage in = toolkit::testing::toVips(image);
  std::vector<double> factors;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) factors.push_back(m[r * 5 + c]);
  const vips::VImage matrix = vips::VImage::new_matrix(4, 4, factors.data(), 16);
  // Offsets in level units, + 0.5 so that the cast's truncation rounds.
  const std::vector<double> ones{1, 1, 1, 1};
  const std::vector<double> offsets{m[4] + 0.5, m[9] + 0.5, m[14] + 0.5, m[19] + 0.5};
  // The cast comes last because it drops the fraction: 99.6 becomes 100.1 and then 100, while 99.4
  // becomes 99.9 and then 99. libvips evaluates lazily, so the pixels are computed when the bytes
  // are asked for.
  return toolkit::testing::vipsBytes(in.recomb(matrix).linear(ones, offsets).cast(VIPS_FORMAT_UCHAR));
}

void BM_BasicKernel4096(benchmark::State& state) {
  setThreads(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(runKernel(*basicSet(), bigImage(), {}, {}));
  setThreads(8);
}
// Wall-clock time is what counts here, since the pool's threads do work that the calling thread's
// CPU time would miss.
BENCHMARK(BM_BasicKernel4096)->ArgName("threads")->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsRecomb4096(benchmark::State& state) {
  vips_concurrency_set(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(runVips(bigImage()));
  // The setting is global to libvips, so it goes back to 8 for whatever runs next.
  vips_concurrency_set(8);
}
BENCHMARK(BM_VipsRecomb4096)->ArgName("threads")->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WholeSet1080p(benchmark::State& state) {
  // Picture, LUT and curve are made before the timed loop and kept for both thread counts, so
  // their cost stays out of the result.
  static const toolkit::Image image = testImage(1920, 1080);
  static const toolkit::Image lut = cubeLut();
  static const toolkit::Image curve = toolkit::Image::fromStraight(256, 1, buildCombinedToneLut(*wholeSet()->toneCurves));
  setThreads(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(runKernel(*wholeSet(), image, curve, lut));
  setThreads(8);
}
BENCHMARK(BM_WholeSet1080p)->ArgName("threads")->Arg(8)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void sideBySide() {
  setThreads(8);
  vips_concurrency_set(8);
  namespace tt = toolkit::testing;
  const std::size_t bytes = bigImage().byteCount();
  tt::ByteDifference apart;
  std::size_t off = 0;
  {
    // The inner scope frees both 64 MiB outputs before the timed rounds begin.
    const auto ours = runKernel(*basicSet(), bigImage(), {}, {});
    const auto peer = runVips(bigImage());
    apart = tt::byteDifference(ours.get(), peer.get(), bytes);
    // Bytes are promoted to int before subtracting, so the difference can be negative and abs
    // works. Each comparison adds 0 or 1.
    for (std::size_t i = 0; i < bytes; ++i) off += std::abs(ours[i] - peer[i]) > 1;
  }
  std::printf("\n== side by side (alternating after a warm-up, 9 rounds, 8 threads each)\n");
  std::printf("%zu of %zu bytes off by more than 1 (the kernel clamps between its matrix and its saturation step)\n",
              off, bytes);
  // The same matrix rounded on each side: a level apart at most.
  tt::comparedRow("adjustment kernel 4096 x 4096 brightness/contrast/saturation", "vips recomb", apart, 1,
                  [] { benchmark::DoNotOptimize(runKernel(*basicSet(), bigImage(), {}, {})); },
                  [] { benchmark::DoNotOptimize(runVips(bigImage())); }, 9);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (!toolkit::testing::startVips(argv[0], 8)) return 1;
  // Waits for the preload to finish, so that loading does not run alongside the first measurement.
  toolkit::blockingWait(ImageAdjustmentsShader::instance().preload());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Must stay ahead of vips_shutdown, as it still runs libvips. The exit code is 1 when libvips
  // does not start, 2 when a compared row disagrees and 0 otherwise.
  sideBySide();
  vips_shutdown();
  return toolkit::testing::disagreeingRows() ? 2 : 0;
}

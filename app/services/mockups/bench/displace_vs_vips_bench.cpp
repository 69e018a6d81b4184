// The mockup displacement program over a 2048 x 2048 image with a 1024 x 1024 map over the
// whole image, beside libvips' mapim doing the same mapping (bilinear): both in process, at 1
// and at 8 threads each, then side by side on 8 threads, taking turns after a warm-up. vips gets
// the mapping as a ready index image, built before the timing starts from the same map, so it
// times the resampling alone while ours also reads the map.
// The side-by-side harness comes first: it includes vips, whose glib headers name a member
// `signals`, which Qt defines as a keyword.
#include "toolkit/testing/vips_side_by_side.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/services/mockups/mockup_displace_shader.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/testing/vips_mapim_peer.h"

namespace {

using namespace kestrune;

constexpr int kSide = 2048;
constexpr int kMapSide = 1024;
constexpr double kStrength = 24;

const toolkit::Image& source() {
  static const toolkit::Image image = toolkit::testing::checkerPicture(kSide);
  return image;
}

// Smooth waves in both directions, opaque.
const toolkit::Image& map() {
  static const toolkit::Image image = [] {
    std::vector<std::uint8_t> px(std::size_t(kMapSide) * kMapSide * 4);
    for (int y = 0; y < kMapSide; ++y) {
      for (int x = 0; x < kMapSide; ++x) {
        std::uint8_t* p = &px[(std::size_t(y) * kMapSide + x) * 4];
        p[0] = std::uint8_t(std::lround(127.5 + 127.5 * std::sin(x * 0.031 + y * 0.007)));
        p[1] = std::uint8_t(std::lround(127.5 + 127.5 * std::cos(y * 0.027 - x * 0.011)));
        p[2] = 128;
        p[3] = 255;
      }
    }
    return toolkit::Image::fromPremultiplied(kMapSide, kMapSide, std::move(px));
  }();
  return image;
}

toolkit::Image displaceOurs() {
  return *MockupDisplaceShader::instance().render(source(), map(), Rect{0, 0, kSide, kSide}, kStrength);
}

// The source position of each output pixel: the map read bilinearly at the pixel's place, in
// vips' pixel coordinates (centres on integers).
vips::VImage indexImage() {
  static std::vector<float> xy(std::size_t(kSide) * kSide * 2);  // vips reads it in place
  const std::uint8_t* m = map().premultipliedData();
  auto level = [&](int x, int y, int c) {
    x = std::clamp(x, 0, kMapSide - 1);
    y = std::clamp(y, 0, kMapSide - 1);
    return double(m[(std::size_t(y) * kMapSide + x) * 4 + c]);
  };
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const double u = (x + 0.5) / kSide * kMapSide - 0.5, v = (y + 0.5) / kSide * kMapSide - 0.5;
      const int u0 = int(std::floor(u)), v0 = int(std::floor(v));
      const double fu = u - u0, fv = v - v0;
      double shift[2];
      for (int c = 0; c < 2; ++c) {
        const double top = level(u0, v0, c) * (1 - fu) + level(u0 + 1, v0, c) * fu;
        const double bottom = level(u0, v0 + 1, c) * (1 - fu) + level(u0 + 1, v0 + 1, c) * fu;
        shift[c] = ((top * (1 - fv) + bottom * fv) - 128) / 127.5 * kStrength;
      }
      xy[(std::size_t(y) * kSide + x) * 2] = float(std::clamp(x + shift[0], 0.0, kSide - 1.0));
      xy[(std::size_t(y) * kSide + x) * 2 + 1] = float(std::clamp(y + shift[1], 0.0, kSide - 1.0));
    }
  }
  return vips::VImage::new_from_memory(xy.data(), xy.size() * sizeof(float), kSide, kSide, 2, VIPS_FORMAT_FLOAT);
}

using Pixels = toolkit::testing::VipsPixels;

Pixels displaceVips() {
  static const vips::VImage index = indexImage();
  return toolkit::testing::vipsMapimBilinear(source(), index);
}

// Our thread pool and vips' workers at the same count (the argument), put back to 8 after.
struct SameThreads {
  explicit SameThreads(int threads) { set(threads); }
  ~SameThreads() { set(8); }
  static void set(int threads) {
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    vips_concurrency_set(threads);
  }
};

void BM_MockupDisplace(benchmark::State& state) {
  const SameThreads threads(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(displaceOurs());
}
BENCHMARK(BM_MockupDisplace)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsMapim(benchmark::State& state) {
  const SameThreads threads(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(displaceVips());
}
BENCHMARK(BM_VipsMapim)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void sideBySide() {
  std::printf("\n== side by side (taking turns after a warm-up, 9 rounds each, 8 threads each)\n");
  const std::string what = "displace " + std::to_string(kSide) + " x " + std::to_string(kSide) + ", map " +
                           std::to_string(kMapSide) + " x " + std::to_string(kMapSide) + ", strength " +
                           std::to_string(int(kStrength));
  // The same bilinear mapping: a level apart at most.
  toolkit::testing::peerRow(what, "vips mapim bilinear", 1, [] { return displaceOurs(); },
                            [] { return displaceVips(); }, 9);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (!toolkit::testing::startVips(argv[0], 8)) return 1;
  QThreadPool::globalInstance()->setMaxThreadCount(8);
  toolkit::blockingWait(MockupDisplaceShader::instance().preload());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sideBySide();
  vips_shutdown();
  return toolkit::testing::disagreeingRows() ? 2 : 0;
}

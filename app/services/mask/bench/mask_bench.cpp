// Mask refinement on a 4096 x 4096 plane: the whole refinement, the feather and the
// contract/expand compared in the same run with `vips gaussblur` and `vips morph` (both
// sides on one thread), and the exact distance transform and the signed distance field on
// their own.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/services/mask/mask_refinement.h"
#include "toolkit/testing/vips_peer.h"

namespace {

using namespace kestrune;

constexpr int kSide = 4096;
// Runs of each side in the comparison with vips.
constexpr int kPeerRuns = 7;

// Anti-aliased discs and rectangles on a transparent ground, like a painted layer mask.
const AlphaPlane& testPlane() {
  static const AlphaPlane plane = [] {
    AlphaPlane p(static_cast<std::size_t>(kSide) * kSide, 0);
    struct Disc {
      double cx, cy, r;
    };
    const Disc discs[] = {{1200, 1300, 700}, {2900, 1000, 450}, {2500, 3000, 900}, {900, 3300, 300}, {3600, 3600, 120}};
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        double cover = (x >= 300 && x < 1900 && y >= 2100 && y < 2500) ? 1 : 0;
        for (const auto& d : discs) cover = std::max(cover, std::clamp(d.r - std::hypot(x - d.cx, y - d.cy) + 0.5, 0.0, 1.0));
        p[static_cast<std::size_t>(y) * kSide + x] = static_cast<std::uint8_t>(std::lround(cover * 255));
      }
    }
    return p;
  }();
  return plane;
}

double featherVariance(double feather) { return feather * (1 + feather) / 3; }

void BM_Refine(benchmark::State& state) {
  const AlphaPlane& plane = testPlane();
  const double feather = double(state.range(0));
  const MaskRefineOptions options{.contractExpand = int(state.range(1)), .smooth = double(state.range(2))};
  for (auto _ : state) benchmark::DoNotOptimize(MaskRefineService::apply(plane, kSide, kSide, feather, options));
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_Refine)
    ->ArgNames({"feather", "contractExpand", "smooth"})
    ->Args({10, 0, 0})
    ->Args({4, 3, 0})
    ->Args({4, -8, 0})
    ->Args({2, 0, 20})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Feather(benchmark::State& state) {
  const AlphaPlane& plane = testPlane();
  const double variance = featherVariance(double(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(gaussianBlurMask(plane, kSide, kSide, variance));
}
BENCHMARK(BM_Feather)->ArgName("feather")->Arg(4)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExpandContract(benchmark::State& state) {
  const AlphaPlane& plane = testPlane();
  const int radius = int(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(expandContractMask(plane, kSide, kSide, std::abs(radius), radius > 0));
}
BENCHMARK(BM_ExpandContract)->ArgName("radius")->Arg(3)->Arg(-3)->Arg(8)->Arg(-8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The squared distance transform's input for the plane: 0 at inside pixels, far elsewhere.
std::vector<double> insideSites() {
  const AlphaPlane& plane = testPlane();
  const double far = 2.0 * kSide * kSide + 1;
  std::vector<double> field(plane.size());
  for (std::size_t i = 0; i < plane.size(); ++i) field[i] = plane[i] >= 128 ? 0 : far;
  return field;
}

void BM_DistanceTransform(benchmark::State& state) {
  const std::vector<double> sites = insideSites();
  std::vector<double> field;
  for (auto _ : state) {
    state.PauseTiming();
    field = sites;
    state.ResumeTiming();
    squaredDistanceTransformInPlace(field, kSide, kSide);
    benchmark::DoNotOptimize(field.data());
  }
}
BENCHMARK(BM_DistanceTransform)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SignedInsideField(benchmark::State& state) {
  const AlphaPlane& plane = testPlane();
  for (auto _ : state) benchmark::DoNotOptimize(signedInsideField(plane, kSide, kSide));
}
BENCHMARK(BM_SignedInsideField)->Unit(benchmark::kMillisecond)->UseRealTime();

// vips morph's mask: 255 must be set, 128 does not matter.
std::string writeMorphMask(const std::string& path, int radius, bool round) {
  std::ofstream out(path);
  const int side = 2 * radius + 1;
  out << side << " " << side << "\n";
  for (int y = -radius; y <= radius; ++y) {
    for (int x = -radius; x <= radius; ++x) out << (!round || x * x + y * y <= radius * radius ? 255 : 128) << " ";
    out << "\n";
  }
  return path;
}

void compareWithVips() {
  namespace tt = toolkit::testing;
  if (!tt::vipsAvailable()) {
    std::printf("vips not found: install libvips-tools for the reference ratios\n");
    return;
  }
  QTemporaryDir dir;
  const std::string base = dir.path().toStdString() + "/";
  {
    std::ofstream pgm(base + "plane.pgm", std::ios::binary);
    pgm << "P5 " << kSide << " " << kSide << " 255\n";
    pgm.write(reinterpret_cast<const char*>(testPlane().data()), std::streamsize(testPlane().size()));
  }
  if (std::system(("vips copy '" + base + "plane.pgm' '" + base + "plane.v'").c_str()) != 0) {
    std::printf("vips could not read the test plane; no ratios\n");
    return;
  }
  const std::string vips = "VIPS_CONCURRENCY=1 vips ";
  const std::string in = "'" + base + "plane.v' '" + base + "out.v' ";
  const AlphaPlane& plane = testPlane();
  std::printf("\nSame-run reference on the same %dx%d one-byte plane, one thread each (best of %d "
              "runs each, taking turns; vips' own compute time):\n", kSide, kSide, kPeerRuns);
  const auto show = [](const std::string& what, const tt::PeerTimes& t) {
    std::printf("%-34s ours %7.1f ms, vips %7.1f ms -> ours/vips %.2f\n", what.c_str(), t.ours, t.theirs, t.ratio());
  };
  for (double feather : {4.0, 10.0, 40.0}) {
    const double variance = featherVariance(feather);
    const tt::PeerTimes t = tt::interleavedBestMs(
        [&] { benchmark::DoNotOptimize(gaussianBlurMask(plane, kSide, kSide, variance)); },
        vips + "gaussblur " + in + std::to_string(std::sqrt(variance)), kPeerRuns);
    char what[64];
    std::snprintf(what, sizeof what, "feather %.0f / gaussblur %.2f:", feather, std::sqrt(variance));
    show(what, t);
  }
  for (int radius : {3, 8}) {
    const bool round = radius > 3;
    const std::string mask = writeMorphMask(base + "mask" + std::to_string(radius) + ".mat", radius, round);
    for (bool expand : {true, false}) {
      const tt::PeerTimes t = tt::interleavedBestMs(
          [&] { benchmark::DoNotOptimize(expandContractMask(plane, kSide, kSide, radius, expand)); },
          vips + "morph " + in + "'" + mask + "' " + (expand ? "dilate" : "erode"), kPeerRuns);
      show(std::string(expand ? "expand " : "contract ") + std::to_string(radius) + " px (" +
               (round ? "round" : "square") + ") / morph:",
           t);
    }
  }
  const std::vector<double> sites = insideSites();
  double transform = 1e300;
  for (int run = 0; run < 3; ++run) {
    std::vector<double> field = sites;
    transform = std::min(transform, tt::bestOfMs([&] { squaredDistanceTransformInPlace(field, kSide, kSide); }, 1));
  }
  std::printf("exact squared distance transform (doubles): %.1f ms\n", transform);
  const double field = tt::bestOfMs([&] { benchmark::DoNotOptimize(signedInsideField(plane, kSide, kSide)); }, 3);
  std::printf("signed distance field (two exact distance transforms): %.1f ms\n", field);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  compareWithVips();
  return 0;
}

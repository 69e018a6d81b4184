// Mask refinement on a 4096 x 4096 plane: the whole refinement, the feather and the
// contract/expand side by side with libvips' gaussblur and morph on the same one-byte plane
// (in process, both sides on one thread, taking turns after a warm-up, outputs compared), and
// the exact distance transform and the signed distance field on their own.
// The side-by-side harness comes first: it includes vips, whose glib headers name a member
// `signals`, which Qt defines as a keyword.
#include "toolkit/testing/vips_side_by_side.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/services/mask/mask_refinement.h"

namespace {

using namespace kestrune;

constexpr int kSide = 4096;
// Rounds of each side in the comparison with vips.
constexpr int kPeerRuns = 7;
// The largest level apart of the two sides' outputs. The feather's kernel reaches 3 sigma where
// gaussblur's default stops at a fifth of its peak: they lie up to 23 levels apart (mean below
// one). vips' morph answers 0 or 255 at the anti-aliased edges where ours keeps the grey, so
// expand and contract are compared for the record only.
constexpr int kFeatherTolerance = 24;
constexpr int kMorphTolerance = 255;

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

// The plane as a one-band vips image (shared, not copied).
vips::VImage planeImage() {
  const AlphaPlane& plane = testPlane();
  return vips::VImage::new_from_memory(const_cast<std::uint8_t*>(plane.data()), plane.size(), kSide, kSide, 1,
                                       VIPS_FORMAT_UCHAR);
}

// vips morph's mask: 255 must be set, 128 does not matter.
vips::VImage morphMask(int radius, bool round) {
  const int side = 2 * radius + 1;
  std::vector<double> cells;
  for (int y = -radius; y <= radius; ++y) {
    for (int x = -radius; x <= radius; ++x) cells.push_back(!round || x * x + y * y <= radius * radius ? 255 : 128);
  }
  return vips::VImage::new_matrix(side, side, cells.data(), int(cells.size()));
}

// How far our plane and vips' output lie apart (the largest 256 when vips wrote nothing).
toolkit::testing::ByteDifference apartFrom(const AlphaPlane& ours, const toolkit::testing::VipsPixels& theirs) {
  if (!theirs || ours.size() != testPlane().size()) return {0, 256};
  return toolkit::testing::byteDifference(ours.data(), theirs.get(), ours.size());
}

void compareWithVips() {
  namespace tt = toolkit::testing;
  const AlphaPlane& plane = testPlane();
  const vips::VImage in = planeImage();
  std::printf("\n== side by side on the same %dx%d one-byte plane, one thread each (taking turns after a warm-up, "
              "%d rounds each)\n", kSide, kSide, kPeerRuns);
  for (double feather : {4.0, 10.0, 40.0}) {
    const double variance = featherVariance(feather);
    const double sigma = std::sqrt(variance);
    const auto ours = [&] { return gaussianBlurMask(plane, kSide, kSide, variance); };
    const auto theirs = [&] { return tt::vipsBytes(in.gaussblur(sigma)); };
    char what[64];
    std::snprintf(what, sizeof what, "mask feather %.0f", feather);
    char peer[64];
    std::snprintf(peer, sizeof peer, "vips gaussblur %.2f", sigma);
    tt::comparedRow(what, peer, apartFrom(ours(), theirs()), kFeatherTolerance,
                    [&] { benchmark::DoNotOptimize(ours()); }, [&] { benchmark::DoNotOptimize(theirs()); },
                    kPeerRuns);
  }
  for (int radius : {3, 8}) {
    const bool round = radius > 3;
    const vips::VImage mask = morphMask(radius, round);
    for (bool expand : {true, false}) {
      const auto ours = [&] { return expandContractMask(plane, kSide, kSide, radius, expand); };
      const auto theirs = [&] {
        return tt::vipsBytes(
            in.morph(mask, expand ? VIPS_OPERATION_MORPHOLOGY_DILATE : VIPS_OPERATION_MORPHOLOGY_ERODE));
      };
      const std::string what = std::string("mask ") + (expand ? "expand " : "contract ") + std::to_string(radius) +
                               " px (" + (round ? "round" : "square") + ")";
      tt::comparedRow(what, std::string("vips morph ") + (expand ? "dilate" : "erode"), apartFrom(ours(), theirs()),
                      kMorphTolerance, [&] { benchmark::DoNotOptimize(ours()); },
                      [&] { benchmark::DoNotOptimize(theirs()); }, kPeerRuns);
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
  if (!toolkit::testing::startVips(argv[0], 1)) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  compareWithVips();
  vips_shutdown();
  return toolkit::testing::disagreeingRows() ? 2 : 0;
}

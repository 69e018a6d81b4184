// sRGB to CMYK over the 64^3 grid of sRGB colours (262 144 colours), one thread: our transform
// beside lcms2's cmsDoTransform (TYPE_RGB_DBL -> TYPE_CMYK_DBL) for the built-in profile, in both
// intents (relative colorimetric with black-point compensation, perceptual). The summary gives
// the time ratio and the CIEDE2000 difference of the two ink sets, each read back through lcms2.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/services/color/bench/cmyk_bench_support.h"
#include "app/services/color/cmyk_transform.h"
#include "app/services/color/icc/delta_e.h"
#include "app/services/color/icc/icc_profile.h"

namespace {

using kestrune::CmykIntent;
using kestrune::CmykTransform;
using kestrune::IccProfile;

constexpr int kSteps = 64;
// The first factor is widened so that the whole product is computed as std::size_t: 64 * 64 * 64 =
// 262144.
constexpr std::size_t kColours = std::size_t(kSteps) * kSteps * kSteps;

using cmyk_bench::Lcms;
using cmyk_bench::profileBytes;

// Built on the first call and then shared, so both transforms read the very same colours. Colour i
// starts at 3 * i, with red changing fastest: colour 1 is (1/63, 0, 0) and colour 64 is (0, 1/63,
// 0).
const std::vector<double>& grid() {
  static const std::vector<double> rgb = [] {
    std::vector<double> v;
    v.reserve(kColours * 3);
    for (int b = 0; b < kSteps; ++b) {
      for (int g = 0; g < kSteps; ++g) {
        for (int r = 0; r < kSteps; ++r) v.insert(v.end(), {r / 63.0, g / 63.0, b / 63.0});
      }
    }
    return v;
  }();
  return rgb;
}

// Null when the profile does not parse or gives no transform, so callers check before use. Parsing
// and set-up happen here, outside the timed loops.
std::shared_ptr<CmykTransform> ours(CmykIntent intent) {
  const auto profile = IccProfile::parse(profileBytes());
  return profile ? CmykTransform::create(*profile, intent) : nullptr;
}

// Converts one colour per call, each writing its four inks straight into its own slot of the flat
// buffer. `inks` must already hold four values per colour, because nothing here resizes it.
void runOurs(CmykTransform& t, std::vector<double>& inks) {
  const double* rgb = grid().data();
  for (std::size_t i = 0; i < kColours; ++i) {
    t.rgbToCmyk(std::span<double, 4>(&inks[4 * i], 4), rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  }
}

void BM_OurRgbToCmyk(benchmark::State& state, CmykIntent intent) {
  auto t = ours(intent);
  if (!t) return state.SkipWithError("the built-in profile does not read");
  std::vector<double> inks(kColours * 4);
  for (auto _ : state) {
    runOurs(*t, inks);
    benchmark::DoNotOptimize(inks.data());
  }
  // Counting colours, not passes, lets the benchmark library report colours per second for both
  // sides.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kColours));
}

void BM_LcmsRgbToCmyk(benchmark::State& state, CmykIntent intent) {
  const Lcms lcms;
  cmsHTRANSFORM t = lcms.toCmyk(intent);
  if (!t) return state.SkipWithError("lcms2 made no transform");
  std::vector<double> inks(kColours * 4);
  for (auto _ : state) {
    // The whole grid goes through in one call, where our side makes one call for each colour.
    cmsDoTransform(t, grid().data(), inks.data(), static_cast<cmsUInt32Number>(kColours));
    benchmark::DoNotOptimize(inks.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kColours));
  cmsDeleteTransform(t);
}

BENCHMARK_CAPTURE(BM_OurRgbToCmyk, relativeColorimetric, CmykIntent::relativeColorimetric)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LcmsRgbToCmyk, relativeColorimetric, CmykIntent::relativeColorimetric)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OurRgbToCmyk, perceptual, CmykIntent::perceptual)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LcmsRgbToCmyk, perceptual, CmykIntent::perceptual)->Unit(benchmark::kMillisecond);

// Side by side in this run: the time ratio, and how far apart the two ink sets print.
void summary() {
  const Lcms lcms;
  // Both ink sets are read back through this one CMYK to Lab transform, whichever intent made
  // them, so the distance comes from the inks and not from two ways of reading them. The flag
  // keeps lcms2 from replacing the pipeline with an optimised approximation.
  cmsHTRANSFORM print = cmsCreateTransform(lcms.cmyk, TYPE_CMYK_DBL, lcms.lab, TYPE_Lab_DBL,
                                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  for (CmykIntent intent : {CmykIntent::relativeColorimetric, CmykIntent::perceptual}) {
    auto t = ours(intent);
    cmsHTRANSFORM theirs = lcms.toCmyk(intent);
    if (!t || !theirs || !print) {
      std::printf("%s: no transform\n", kestrune::cmykIntentName(intent));
      continue;
    }
    std::vector<double> a(kColours * 4), b(kColours * 4);
    // The buffers are allocated beforehand and reused by all five runs, so allocation stays out of
    // the time.
    const double oursSeconds = cmyk_bench::bestSeconds(5, [&] { runOurs(*t, a); });
    const double theirSeconds = cmyk_bench::bestSeconds(5, 
        [&] { cmsDoTransform(theirs, grid().data(), b.data(), static_cast<cmsUInt32Number>(kColours)); });
    // Our inks are fractions of 1, while lcms2 reads and writes percent, so 0.5 becomes 50. This
    // comes after the timing and before the read-back, which would otherwise see almost blank
    // paper.
    for (double& ink : a) ink *= 100;
    std::vector<cmsCIELab> la(kColours), lb(kColours);
    cmsDoTransform(print, a.data(), la.data(), static_cast<cmsUInt32Number>(kColours));
    cmsDoTransform(print, b.data(), lb.data(), static_cast<cmsUInt32Number>(kColours));
    double sum = 0, max = 0;
    for (std::size_t i = 0; i < kColours; ++i) {
      // Entry i of both arrays comes from the same grid colour, so this is the printed difference
      // for that one colour.
      const double d = kestrune::deltaE2000(la[i].L, la[i].a, la[i].b, lb[i].L, lb[i].a, lb[i].b);
      sum += d;
      max = std::max(max, d);
    }
    std::printf("%s: ours %.1f ms, lcms2 %.1f ms, ratio %.2f x lcms2; inks CIEDE2000 mean %.4f, max %.4f\n",
                kestrune::cmykIntentName(intent), oursSeconds * 1e3, theirSeconds * 1e3, oursSeconds / theirSeconds,
                sum / kColours, max);
    cmsDeleteTransform(theirs);
  }
  std::printf("(lcms2 interpolates the Lab-indexed B2A tables trilinearly; ours are tetrahedral)\n");
  if (print) cmsDeleteTransform(print);
}

}  // namespace

int main(int argc, char** argv) { return cmyk_bench::runWithSummary(argc, argv, summary); }

#pragma once
// What the CMYK benchmarks share: the built-in profile's bytes and lcms2's handles on it, the
// sRGB profile and a Lab profile.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/services/color/cmyk_intent.h"

namespace cmyk_bench {

inline const std::vector<std::uint8_t>& profileBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    // The built profile sits in the build folder's assets, beside bench/.
    const auto build = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    std::ifstream in(build / "assets/color/profiles/FOGRA39L_coated.icc", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

struct Lcms {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE cmyk = cmsOpenProfileFromMem(profileBytes().data(), static_cast<cmsUInt32Number>(profileBytes().size()));
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  Lcms() = default;
  Lcms(const Lcms&) = delete;
  Lcms& operator=(const Lcms&) = delete;
  ~Lcms() {
    for (cmsHPROFILE p : {srgb, cmyk, lab}) {
      if (p) cmsCloseProfile(p);
    }
  }
  static cmsUInt32Number intentOf(kestrune::CmykIntent intent) {
    return intent == kestrune::CmykIntent::perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
  }
  // Black-point compensation goes with the relative colorimetric intent.
  static cmsUInt32Number flagsOf(kestrune::CmykIntent intent) {
    return intent == kestrune::CmykIntent::perceptual ? 0 : cmsFLAGS_BLACKPOINTCOMPENSATION;
  }
  cmsHTRANSFORM toCmyk(kestrune::CmykIntent intent) const {
    return cmsCreateTransform(srgb, TYPE_RGB_DBL, cmyk, TYPE_CMYK_DBL, intentOf(intent), flagsOf(intent));
  }
};

// The shortest of `runs` runs, in seconds.
template <typename F>
double bestSeconds(int runs, F&& run) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Runs the registered benchmarks, then prints the side-by-side summary.
inline int runWithSummary(int argc, char** argv, void (*summary)()) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  summary();
  benchmark::Shutdown();
  return 0;
}

}  // namespace cmyk_bench

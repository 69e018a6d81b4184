// One whole CMYK proof-table bake of the built-in profile, one thread: ours (bakeCmykTables:
// parse, transform, 262 144 gamut checks with their separations, and the 33^3 separation
// table) beside lcms2 doing the same work (an sRGB -> CMYK cmsDoTransform over the grid, the
// inks rounded to 8 bits, a CMYK -> sRGB proof transform, sRGB -> Lab of both colours and
// cmsCIE2000DeltaE per point, the same four tables and the 33^3 table), in both intents. The
// summary gives the time ratio and how far the two sets of tables agree.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "app/services/color/bench/cmyk_bench_support.h"
#include "app/services/color/cmyk_table_bake.h"

namespace {

using kestrune::CmykBakeRequest;
using kestrune::CmykBakeResult;
using kestrune::CmykIntent;
using kestrune::CmykProofTables;
using cmyk_bench::Lcms;
using cmyk_bench::profileBytes;

// Turns a 0..1 value into a byte, rounding halves away from zero: 0.5 gives 127.5 and so 128. The
// clamp comes before the cast because converting an out-of-range double to an 8-bit integer is
// undefined; 1.02 scales to 260 and becomes 255.
std::uint8_t byteOf(double v) {
  const double scaled = std::round(v * 255.0);
  return static_cast<std::uint8_t>(scaled < 0 ? 0 : scaled > 255 ? 255 : scaled);
}

// Writes one opaque RGBA pixel; `at` is the byte offset of its red byte, not a pixel index.
void put(std::vector<std::uint8_t>& buffer, std::size_t at, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  buffer[at] = r, buffer[at + 1] = g, buffer[at + 2] = b, buffer[at + 3] = 255;
}

std::optional<CmykBakeResult> bakeOurs(CmykIntent intent) {
  return kestrune::bakeCmykTables(CmykBakeRequest{profileBytes(), intent});
}

// The same tables through lcms2; none when it makes no transform.
std::optional<CmykBakeResult> bakeLcms(CmykIntent intent) {
  // The profiles are opened and the transforms built inside the call, so their cost is part of the
  // time measured, as parsing is on our side.
  const Lcms lcms;
  cmsHTRANSFORM toCmyk = lcms.toCmyk(intent);
  cmsHTRANSFORM toRgb = cmsCreateTransform(lcms.cmyk, TYPE_CMYK_DBL, lcms.srgb, TYPE_RGB_DBL, Lcms::intentOf(intent),
                                           Lcms::flagsOf(intent));
  // Both intents measure colour difference through this same relative colorimetric transform, so
  // the gamut threshold below means the same thing in each.
  cmsHTRANSFORM toLab =
      cmsCreateTransform(lcms.srgb, TYPE_RGB_DBL, lcms.lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  std::optional<CmykBakeResult> result;
  // If one of the three is null the result stays empty, and the loop at the end still frees the
  // ones that were made.
  if (toCmyk && toRgb && toLab) {
    constexpr int n = CmykProofTables::kGridSteps;
    constexpr std::size_t count = std::size_t(n) * n * n;
    std::vector<double> rgb;
    rgb.reserve(count * 3);
    // Red runs fastest and blue slowest, so colour (r, g, b) is number r + n * (g + n * b). The
    // loop that fills the tables counts `i` in this same order and must change with it. Dividing
    // by 63 makes the last of 64 steps exactly 1.0.
    for (int b = 0; b < n; ++b) {
      for (int g = 0; g < n; ++g) {
        for (int r = 0; r < n; ++r) rgb.insert(rgb.end(), {r / 63.0, g / 63.0, b / 63.0});
      }
    }
    std::vector<double> inks(count * 4), rounded(count * 4), proof(count * 3);
    std::vector<cmsCIELab> want(count), got(count);
    cmsDoTransform(toCmyk, rgb.data(), inks.data(), static_cast<cmsUInt32Number>(count));
    // lcms2's double CMYK format holds ink in percent. Each ink is rounded to the byte a table can
    // hold and turned back into percent, so the proof shows the stored ink: 50 gives 127.5, then
    // 128, then about 50.2.
    for (std::size_t i = 0; i < inks.size(); ++i) rounded[i] = std::round(inks[i] / 100.0 * 255.0) / 255.0 * 100.0;
    cmsDoTransform(toRgb, rounded.data(), proof.data(), static_cast<cmsUInt32Number>(count));
    cmsDoTransform(toLab, rgb.data(), want.data(), static_cast<cmsUInt32Number>(count));
    cmsDoTransform(toLab, proof.data(), got.data(), static_cast<cmsUInt32Number>(count));
    result.emplace();
    for (auto* buffer : {&result->proof, &result->gamut, &result->inkCmy, &result->inkK}) {
      buffer->assign(CmykProofTables::kBytes, 0);
    }
    std::size_t i = 0;
    for (int b = 0; b < n; ++b) {
      for (int g = 0; g < n; ++g) {
        for (int r = 0; r < n; ++r, ++i) {
          // `i` follows the order of the flat lcms2 buffers, while `at` is the place the table
          // layout gives the same colour; the two are not interchangeable.
          const std::size_t at = CmykProofTables::offsetOf(r, g, b);
          put(result->proof, at, byteOf(proof[3 * i]), byteOf(proof[3 * i + 1]), byteOf(proof[3 * i + 2]));
          // 255 marks a colour that the inks miss by more than 5 CIEDE2000 units; a difference of
          // exactly 5 still counts as reproduced.
          const std::uint8_t mask = cmsCIE2000DeltaE(&want[i], &got[i], 1, 1, 1) > 5.0 ? 255 : 0;
          put(result->gamut, at, mask, mask, mask);
          // The unrounded inks go in here, since byteOf does the same rounding that was used for
          // the proof.
          put(result->inkCmy, at, byteOf(inks[4 * i] / 100), byteOf(inks[4 * i + 1] / 100),
              byteOf(inks[4 * i + 2] / 100));
          const std::uint8_t k = byteOf(inks[4 * i + 3] / 100);
          put(result->inkK, at, k, k, k);
        }
      }
    }
    // The coarse table has its own layout: four ink bytes per colour, packed without alpha, red
    // fastest. Dividing by 32 puts the last of 33 steps at 1.0.
    constexpr int m = CmykBakeResult::kSeparationSteps;
    std::vector<double> coarse;
    coarse.reserve(std::size_t(m) * m * m * 3);
    for (int b = 0; b < m; ++b) {
      for (int g = 0; g < m; ++g) {
        for (int r = 0; r < m; ++r) coarse.insert(coarse.end(), {r / 32.0, g / 32.0, b / 32.0});
      }
    }
    std::vector<double> coarseInks(std::size_t(m) * m * m * 4);
    cmsDoTransform(toCmyk, coarse.data(), coarseInks.data(), static_cast<cmsUInt32Number>(m * m * m));
    result->separations.resize(coarseInks.size());
    for (std::size_t j = 0; j < coarseInks.size(); ++j) result->separations[j] = byteOf(coarseInks[j] / 100);
  }
  // The transforms go before `lcms` closes its profiles, which happens when the function returns.
  for (cmsHTRANSFORM t : {toCmyk, toRgb, toLab}) {
    if (t) cmsDeleteTransform(t);
  }
  return result;
}

void BM_OurBake(benchmark::State& state, CmykIntent intent) {
  for (auto _ : state) {
    auto baked = bakeOurs(intent);
    if (!baked) return state.SkipWithError("the built-in profile does not bake");
    // Using the pointer keeps the compiler from dropping a bake whose tables nobody reads.
    benchmark::DoNotOptimize(baked->proof.data());
  }
}

void BM_LcmsBake(benchmark::State& state, CmykIntent intent) {
  for (auto _ : state) {
    auto baked = bakeLcms(intent);
    if (!baked) return state.SkipWithError("lcms2 made no transform");
    benchmark::DoNotOptimize(baked->proof.data());
  }
}

BENCHMARK_CAPTURE(BM_OurBake, relativeColorimetric, CmykIntent::relativeColorimetric)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LcmsBake, relativeColorimetric, CmykIntent::relativeColorimetric)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OurBake, perceptual, CmykIntent::perceptual)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LcmsBake, perceptual, CmykIntent::perceptual)->Unit(benchmark::kMillisecond);

// Side by side in this run: the time ratio, the share of grid points whose gamut mask agrees and
// the largest proof and ink byte differences.
void summary() {
  for (CmykIntent intent : {CmykIntent::relativeColorimetric, CmykIntent::perceptual}) {
    std::optional<CmykBakeResult> a, b;
    // Each run overwrites the tables, so the comparison below uses the last run while the time is
    // that of the fastest of three.
    const double oursSeconds = cmyk_bench::bestSeconds(3, [&] { a = bakeOurs(intent); });
    const double theirSeconds = cmyk_bench::bestSeconds(3, [&] { b = bakeLcms(intent); });
    if (!a || !b) {
      std::printf("%s: no tables\n", kestrune::cmykIntentName(intent));
      continue;
    }
    std::size_t agree = 0;
    int proofMax = 0, inkMax = 0;
    // Steps one RGBA pixel at a time. The mask is a grey, so its red byte alone is compared, and
    // the comparison adds 1 for each match.
    for (std::size_t i = 0; i < CmykProofTables::kBytes; i += 4) {
      agree += a->gamut[i] == b->gamut[i];
      for (int c = 0; c < 3; ++c) {
        // The bytes are promoted to int before the subtraction, so 3 - 10 is -7 and counts as 7
        // instead of wrapping.
        proofMax = std::max(proofMax, std::abs(a->proof[i + c] - b->proof[i + c]));
        inkMax = std::max(inkMax, std::abs(a->inkCmy[i + c] - b->inkCmy[i + c]));
      }
      inkMax = std::max(inkMax, std::abs(a->inkK[i] - b->inkK[i]));
    }
    std::printf("%s: ours %.1f ms, lcms2 %.1f ms, ratio %.2f x lcms2; gamut mask agrees on %.2f%% of points, "
                "largest proof byte difference %d, largest ink byte difference %d\n",
                kestrune::cmykIntentName(intent), oursSeconds * 1e3, theirSeconds * 1e3, oursSeconds / theirSeconds,
                100.0 * agree / (CmykProofTables::kBytes / 4), proofMax, inkMax);
  }
}

}  // namespace

int main(int argc, char** argv) { return cmyk_bench::runWithSummary(argc, argv, summary); }

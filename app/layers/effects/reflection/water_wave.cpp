/*
 * Builds a seeded wave field and samples it row by row into lists for drawing. The wave derives
 * its phases once at construction, and its queries only read them, so rows can be computed in any
 * order. One builder walks body rows upwards from the axis, the other walks output rows downwards
 * and maps each back to a body band. Both limit how far the wave may push a source row.
 */
#include "app/layers/effects/reflection/water_wave.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/layers/effects/reflection/reflection_geometry.h"

namespace kestrune {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Flooring rather than truncating brings negative input into the same range: -0.25 becomes 0.75.
double fractOf(double v) { return v - std::floor(v); }

// The last body row above the axis, or -1 when none is.
int lastRowAboveAxis(double aboveAxis, int bodyHeight) {
  // Rounding up counts a partly covered row: 10.5 above the axis in a 20-row body gives row 10.
  // Capping before the cast keeps a huge distance within int range.
  const double rows = std::min(static_cast<double>(bodyHeight), std::ceil(aboveAxis));
  if (!(rows >= 1)) return -1;
  return static_cast<int>(rows) - 1;
}

}  // namespace

std::array<double, 3> waterSeedPhases(std::int64_t seed) {
  std::array<double, 3> phases{};
  // Converting before adding avoids integer overflow at the largest seed. Without the 1, seed 0
  // would make all three phases 0.
  const double s = static_cast<double>(seed) + 1;
  for (int i = 0; i < 3; ++i) phases[i] = fractOf(std::sin((i * 78.233 + 12.9898) * s) * 43758.5453) * kTwoPi;
  return phases;
}

WaterWave::WaterWave(double amplitude, double wavelength, std::int64_t seed)
    : amplitude_(amplitude), wavelength_(wavelength), seed_(seed), phases_(waterSeedPhases(seed)) {}

bool WaterWave::still(double reflectionHeight) const {
  // Guards the divisions by height and wavelength in both shift functions; the negated comparisons
  // also catch NaN.
  return amplitude_ == 0 || !(reflectionHeight > 0) || !(wavelength_ > 0);
}

double WaterWave::dx(double y, double reflectionHeight) const {
  if (still(reflectionHeight)) return 0;
  const double t = std::clamp(y / reflectionHeight, 0.0, 1.0);
  const double lambda = wavelength_ * (1 + 2 * t);
  // The weights add up to 1 and the jitter adds at most 0.15, so the shift stays within 1.15 times
  // the amplitude.
  const double sum = 0.55 * std::sin(kTwoPi * y / (1.0 * lambda) + phases_[0]) +
                     0.3 * std::sin(kTwoPi * y / (0.53 * lambda) + phases_[1]) +
                     0.15 * std::sin(kTwoPi * y / (0.29 * lambda) + phases_[2]);
  // Hashing the floored depth gives one jitter value per pixel row, repeatable for the same seed.
  const double n = std::sin(static_cast<double>(seed_) * 12.9898 + std::floor(y) * 78.233) * 43758.5453;
  const double jitter = (fractOf(n) * 2 - 1) * 0.15;
  return amplitude_ * std::pow(t, 0.8) * (sum + jitter);
}

double WaterWave::dySource(double y, double reflectionHeight) const {
  if (still(reflectionHeight)) return 0;
  const double t = std::clamp(y / reflectionHeight, 0.0, 1.0);
  // Unlike the sideways shift, this wavelength does not grow with depth. Amplitude 12 moves the
  // source by at most 1.8 rows, at the bottom.
  return amplitude_ * 0.15 * t * std::sin(kTwoPi * y / (0.7 * wavelength_) + phases_[0]);
}

std::vector<WaterRow> waterRowsFor(const WaterWave& wave, double aboveAxis, int bodyHeight, double reflectionHeight) {
  std::vector<WaterRow> rows;
  if (!(reflectionHeight > 0)) return rows;
  const int last = lastRowAboveAxis(aboveAxis, bodyHeight);
  if (last < 0) return rows;
  const double lowest = std::floor(aboveAxis - 1 - reflectionHeight);
  const int first = static_cast<int>(std::max(lowest, 0.0));
  // `first` can exceed `last` when the axis lies far below the body; the inner minimum keeps the
  // count positive, and the loop then adds nothing.
  rows.reserve(static_cast<std::size_t>(last - std::min(first, last) + 1));
  for (int k = last; k >= first; --k) {
    // A partly covered row would get a negative depth (10.5 - 1 - 10 = -0.5), so it counts as
    // lying at the waterline.
    const double y = std::max(0.0, aboveAxis - 1 - k);
    const double srcY = std::clamp(k + wave.dySource(y, reflectionHeight), 0.0, static_cast<double>(last));
    rows.push_back({wave.dx(y, reflectionHeight), static_cast<double>(k), srcY});
  }
  return rows;
}

std::optional<std::vector<TiltedRow>> tiltedRowsFor(const ReflectionFields& reflection, double aboveAxis,
                                                    int bodyHeight, double reflectionHeight,
                                                    const std::optional<WaterWave>& wave) {
  const double d = aboveAxis;
  const double h = bodyHeight;
  const double st = reflection.stretch;
  const int last = lastRowAboveAxis(d, bodyHeight);
  if (!(reflectionHeight > 0) || last < 0 || !(st > 0)) return std::nullopt;
  const double skew = std::tan(reflectionRadians(reflection.skew));
  const int end = static_cast<int>(std::ceil(reflectionHeight));
  std::vector<TiltedRow> rows;
  rows.reserve(static_cast<std::size_t>(end) + 2);
  for (int r = -1; r <= end; ++r) {
    // Skips rows whose source band lies wholly above the body's top or below its bottom. With 10
    // rows above the axis, height 10 and stretch 1, rows -1 and 10 drop out.
    if (!(d - r / st > 0) || d - (r + 1) / st >= h) continue;
    double waveDx = 0;
    double dy = 0;
    if (wave) {
      waveDx = wave->dx(r, reflectionHeight);
      const double m = d - (r + 0.5) / st;
      // Including `m` in both bounds keeps them ordered and leaves a band centre already outside
      // the limits where it is, instead of snapping it inside.
      const double lo = std::min(m, 0.5);
      const double hi = std::max(last + 0.5, m);
      dy = std::clamp(wave->dySource(r, reflectionHeight) + m, lo, hi) - m;
    }
    // Row -1 counts as depth 0 and keeps scale 1. Perspective 1 and height 10 give row 9 a scale
    // of 1 + 0.9 x 0.5 = 1.45.
    const double s = 1 + std::max(r, 0) / reflectionHeight * (reflection.perspective * 0.5);
    rows.push_back({dy, static_cast<double>(r), s, r * skew + waveDx});
  }
  return rows;
}

}  // namespace kestrune

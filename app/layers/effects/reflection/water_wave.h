#pragma once
// The wave field of the water reflection and the row lists of the painters that draw a
// reflection one output row at a time. Deterministic: the same seed gives the same surface on
// every machine. Pure functions of their inputs.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/layers/effects/kinds/reflection_effect.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

// The three wave phases of a seed, in radians:
// fract(sin((i x 78.233 + 12.9898) x (seed + 1)) x 43758.5453) x 2 pi for i = 0, 1, 2.
std::array<double, 3> waterSeedPhases(std::int64_t seed);

// The displacement field of a rippled water surface: three octaves whose wavelengths stretch
// up to three times with depth, growing from nothing at the waterline.
class WaterWave {
 public:
  WaterWave(double amplitude, double wavelength, std::int64_t seed);

  // The sideways shift of the output row at depth y of a reflection H pixels high.
  double dx(double y, double reflectionHeight) const;
  // The vertical shift of the body row sampled for the output row at depth y.
  double dySource(double y, double reflectionHeight) const;

  double amplitude() const { return amplitude_; }
  double wavelength() const { return wavelength_; }
  std::int64_t seed() const { return seed_; }
  const std::array<double, 3>& phases() const { return phases_; }

 private:
  bool still(double reflectionHeight) const;

  double amplitude_;
  double wavelength_;
  std::int64_t seed_;
  std::array<double, 3> phases_;
};

// One row of the water painter: body row `k` shows body row `srcY` moved sideways by `dx`.
struct WaterRow {
  double dx = 0;
  double k = 0;
  double srcY = 0;
};

// The rows of a water reflection of a body `bodyHeight` rows high whose axis lies
// `aboveAxis` (the axis y minus the body's top) below its top, into a reflection
// `reflectionHeight` high: from the last body row above the axis upwards, as far as the
// reflection reaches. Empty when the reflection has no height or no body row lies above the axis.
std::vector<WaterRow> waterRowsFor(const WaterWave& wave, double aboveAxis, int bodyHeight, double reflectionHeight);

// One output row of a stretched, skewed or widening reflection: output row `r` below the
// reflection's top shows the body band r / stretch .. (r + 1) / stretch above the axis, its
// source moved by `dy`, scaled sideways by `s` about the centre and shifted by `shift`.
struct TiltedRow {
  double dy = 0;
  double r = 0;
  double s = 1;
  double shift = 0;
};

// The output rows -1 .. ceil(reflectionHeight) of such a reflection of a body `bodyHeight` rows
// high whose axis lies `aboveAxis` below its top; a wave moves the rows when given (water
// style). None when the reflection has no height, no body row lies above the axis or the
// stretch is not above 0.
std::optional<std::vector<TiltedRow>> tiltedRowsFor(const ReflectionFields& reflection, double aboveAxis,
                                                    int bodyHeight, double reflectionHeight,
                                                    const std::optional<WaterWave>& wave);

}  // namespace kestrune

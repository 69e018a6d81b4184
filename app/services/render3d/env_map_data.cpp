/*
 * Evaluates a prepared environment for one direction or one map position, and converts map
 * positions to directions. evaluateSh reads only the coefficients and sampleInto only the image,
 * so the two lookups are independent. Both work in double, write three channels to out and leave
 * the struct unchanged.
 */
#include "app/services/render3d/env_map_data.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrune::render3d {

// Coefficients are interleaved by channel, so coefficient 8 of blue is at 3 * 8 + 2 = 26, the last
// of the 27.
void EnvMapData::evaluateSh(double* out, double x, double y, double z) const {
  const float* L = shCoefficients.data();
  for (int ch = 0; ch < 3; ++ch) {
    auto c = [&](int k) { return static_cast<double>(L[3 * k + ch]); };
    const double e = 0.28209491637 * c(0) + 0.32573553568 * (y * c(1) + z * c(2) + x * c(3)) +
                     0.27313735466 * (x * y * c(4) + y * z * c(5) + x * z * c(7)) +
                     (0.07884793348 * z * z - 0.02628253839) * c(6) + 0.13656867733 * (x * x - y * y) * c(8);
    out[ch] = e < 0 ? 0.0 : e;
  }
}

void EnvMapData::sampleInto(double* out, double u, double v) const {
  const int w = width, h = height;
  // Texel centres lie at half steps: with h = 2, v = 0.25 gives y = 0, exactly row 0, and v = 0.5
  // gives 0.5, an even mix of both rows.
  double y = v * h - 0.5;
  y = std::isnan(y) ? 0 : std::clamp(y, 0.0, static_cast<double>(h - 1));
  const int j0 = static_cast<int>(std::floor(y));
  const int j1 = j0 + 1 < h ? j0 + 1 : h - 1;
  const double b = y - j0;
  double x = (u - std::floor(u)) * w - 0.5;
  if (std::isnan(x)) x = 0;
  const double xf = std::floor(x);
  int i0 = static_cast<int>(xf) % w;
  // x can be as low as -0.5. With w = 4 and u = 0, its floor is -1, which wraps to column 3 and
  // blends half and half with column 0.
  if (i0 < 0) i0 += w;
  const int i1 = (i0 + 1) % w;
  const double a = x - xf;
  const float* s = sharpRgb.data();
  const std::size_t r0 = static_cast<std::size_t>(w) * j0, r1 = static_cast<std::size_t>(w) * j1;
  for (int ch = 0; ch < 3; ++ch) {
    out[ch] = (1 - a) * (1 - b) * s[3 * (i0 + r0) + ch] + a * (1 - b) * s[3 * (i1 + r0) + ch] +
              (1 - a) * b * s[3 * (i0 + r1) + ch] + a * b * s[3 * (i1 + r1) + ch];
  }
}

void equirectUvToDir(double* out, double u, double v) {
  const double theta = v * std::numbers::pi;
  const double phi = (u - 0.5) * 2 * std::numbers::pi;
  const double s = std::sin(theta);
  out[0] = s * std::sin(phi);
  out[1] = std::cos(theta);
  out[2] = -s * std::cos(phi);
}

}  // namespace kestrune::render3d

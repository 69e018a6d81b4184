#pragma once
// Smooth value noise over a seeded permutation table: the lattice value at an integer point is
// a table entry over 255, blended between the four corners of its cell with a smoothstep.
#include <array>
#include <cmath>
#include <cstdint>

namespace kestrune {

class ValueNoise {
 public:
  explicit ValueNoise(std::int64_t seed) : perm(buildPerm(seed)) {}

  // A real in 0..1, continuous, equal to the lattice value at integer points. Coordinates that
  // are not finite give 0.
  double noise2(double x, double y) const;

  // 0..255 shuffled by a 31-bit xorshift of the seed (0 stands for 0x9E3779B9; only the low
  // 31 bits count), written twice.
  static std::array<std::uint8_t, 512> buildPerm(std::int64_t seed);

  const std::array<std::uint8_t, 512> perm;
};

// Defined here so the generators' per-pixel loops inline it.
namespace perlin_detail {
// floor(v) & 255 in two's complement, for the floor of any finite v (negatives wrap).
inline unsigned latticeByte(double floored) {
  if (floored > -9.0e18 && floored < 9.0e18) {
    return static_cast<unsigned>(static_cast<std::uint64_t>(static_cast<std::int64_t>(floored)) & 255u);
  }
  // Doubles this large are whole multiples of 2048.
  return 0;
}

inline double lerp(double p, double q, double f) { return p + (q - p) * f; }

// floor(v) of a finite v without a call into the maths library: beyond 2^52 every double is
// whole already. (For -0.0 it gives 0.0, which leaves every noise value the same.)
inline double floorOf(double v) {
  if (!(v > -0x1p52 && v < 0x1p52)) return v;
  const double t = static_cast<double>(static_cast<std::int64_t>(v));
  return t > v ? t - 1 : t;
}
}  // namespace perlin_detail

inline double ValueNoise::noise2(double x, double y) const {
  if (!std::isfinite(x) || !std::isfinite(y)) return 0;
  const double fx = perlin_detail::floorOf(x), fy = perlin_detail::floorOf(y);
  const double u = x - fx, v = y - fy;
  const unsigned X = perlin_detail::latticeByte(fx), Y = perlin_detail::latticeByte(fy);
  const unsigned X1 = (X + 1) & 255u, Y1 = (Y + 1) & 255u;
  auto value = [this](unsigned i, unsigned j) { return perm[perm[i] + j] / 255.0; };
  const double fu = u * u * (3 - 2 * u);
  const double fv = v * v * (3 - 2 * v);
  const double top = perlin_detail::lerp(value(X, Y), value(X1, Y), fu);
  const double bottom = perlin_detail::lerp(value(X, Y1), value(X1, Y1), fu);
  return perlin_detail::lerp(top, bottom, fv);
}

}  // namespace kestrune

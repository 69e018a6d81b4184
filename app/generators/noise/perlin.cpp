#include "app/generators/noise/perlin.h"

#include <cmath>
#include <numeric>
#include <utility>

namespace kestrune {

namespace {

// floor(v) & 255 in two's complement, for the floor of any finite v (negatives wrap).
unsigned latticeByte(double floored) {
  if (floored > -9.0e18 && floored < 9.0e18) {
    return static_cast<unsigned>(static_cast<std::uint64_t>(static_cast<std::int64_t>(floored)) & 255u);
  }
  // Doubles this large are whole multiples of 2048.
  return 0;
}

double lerp(double p, double q, double f) { return p + (q - p) * f; }

}  // namespace

std::array<std::uint8_t, 512> ValueNoise::_buildPerm(std::int64_t seed) {
  std::array<std::uint8_t, 256> p{};
  std::iota(p.begin(), p.end(), 0);
  std::uint64_t s = seed == 0 ? 0x9E3779B9u : static_cast<std::uint64_t>(seed);
  s = s & 0xFFFFFFFFu & 0x7FFFFFFFu;
  for (unsigned i = 255; i >= 1; --i) {
    s ^= (s << 13) & 0x7FFFFFFFu;
    s ^= s >> 7;
    s ^= (s << 17) & 0x7FFFFFFFu;
    const std::uint64_t j = s % (i + 1);
    std::swap(p[i], p[j]);
  }
  std::array<std::uint8_t, 512> table{};
  for (unsigned k = 0; k < 512; ++k) table[k] = p[k & 255];
  return table;
}

double ValueNoise::noise2(double x, double y) const {
  if (!std::isfinite(x) || !std::isfinite(y)) return 0;
  const double fx = std::floor(x), fy = std::floor(y);
  const double u = x - fx, v = y - fy;
  const unsigned X = latticeByte(fx), Y = latticeByte(fy);
  const unsigned X1 = (X + 1) & 255u, Y1 = (Y + 1) & 255u;
  auto value = [this](unsigned i, unsigned j) { return perm[perm[i] + j] / 255.0; };
  const double fu = u * u * (3 - 2 * u);
  const double fv = v * v * (3 - 2 * v);
  const double top = lerp(value(X, Y), value(X1, Y), fu);
  const double bottom = lerp(value(X, Y1), value(X1, Y1), fu);
  return lerp(top, bottom, fv);
}

}  // namespace kestrune

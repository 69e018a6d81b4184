#pragma once
// Smooth value noise over a seeded permutation table: the lattice value at an integer point is
// a table entry over 255, blended between the four corners of its cell with a smoothstep.
#include <array>
#include <cstdint>

namespace kestrune {

class ValueNoise {
 public:
  explicit ValueNoise(std::int64_t seed) : perm(_buildPerm(seed)) {}

  // A real in 0..1, continuous, equal to the lattice value at integer points. Coordinates that
  // are not finite give 0.
  double noise2(double x, double y) const;

  // 0..255 shuffled by a 31-bit xorshift of the seed (0 stands for 0x9E3779B9; only the low
  // 31 bits count), written twice.
  static std::array<std::uint8_t, 512> _buildPerm(std::int64_t seed);

  const std::array<std::uint8_t, 512> perm;
};

}  // namespace kestrune

/*
 * Builds the table that ValueNoise looks its lattice values up in, by a Fisher-Yates shuffle
 * driven by the seed.
 */
#include "app/generators/noise/perlin.h"

#include <numeric>
#include <utility>

namespace kestrune {

std::array<std::uint8_t, 512> ValueNoise::buildPerm(std::int64_t seed) {
  std::array<std::uint8_t, 256> p{};
  std::iota(p.begin(), p.end(), 0);
  std::uint64_t s = seed == 0 ? 0x9E3779B9u : static_cast<std::uint64_t>(seed);
  s = s & 0xFFFFFFFFu & 0x7FFFFFFFu;
  for (unsigned i = 255; i >= 1; --i) {
    s ^= (s << 13) & 0x7FFFFFFFu;
    s ^= s >> 7;
    s ^= (s << 17) & 0x7FFFFFFFu;
    // j lies in 0..i, so entry i is final after this swap.
    const std::uint64_t j = s % (i + 1);
    std::swap(p[i], p[j]);
  }
  std::array<std::uint8_t, 512> table{};
  // Doubling lets perm[perm[i] + j] reach index 255 + 255 = 510 without wrapping.
  for (unsigned k = 0; k < 512; ++k) table[k] = p[k & 255];
  return table;
}


}  // namespace kestrune

#pragma once
// A deterministic pseudo-random generator built from an integer seed.
//
// Stored designs are drawn again from their seeds whenever they are shown, so the sequence of
// a seed is part of the file format: it must never change. The state is four 64-bit words
// filled from the seed by SplitMix64; the draws are xoshiro256**.
#include <array>
#include <cstdint>

namespace kestrune {

class SeededRandom {
 public:
  explicit SeededRandom(std::int64_t seed);

  // A uniform real in [0, 1): the top 53 bits of one draw over 2^53.
  double nextDouble();
  // A uniform integer in [0, bound), unbiased (draws that would favour the low values are
  // thrown away and drawn again). Throws std::invalid_argument for a bound below 1.
  std::int64_t nextInt(std::int64_t bound);
  // True or false, one draw.
  bool nextBool();
  // The next 64 raw bits.
  std::uint64_t nextBits();

 private:
  std::array<std::uint64_t, 4> state_{};
};

}  // namespace kestrune

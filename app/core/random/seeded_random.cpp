/*
 * The constructor expands one integer into the four state words, and nextBits() both reads and
 * advances them. The other draws go through nextBits(), so adding or removing one draw shifts
 * everything a caller draws afterwards.
 */
#include "app/core/random/seeded_random.h"

#include <stdexcept>
#include <string>

namespace kestrune {

namespace {

// k must stay within 1 to 63, because shifting a 64-bit value by 64 is undefined.
std::uint64_t rotateLeft(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

SeededRandom::SeededRandom(std::int64_t seed) {
  // SplitMix64 spreads any seed, 0 included, over the whole state (never all zero).
  std::uint64_t mix = static_cast<std::uint64_t>(seed);
  for (std::uint64_t& word : state_) {
    mix += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = mix;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    word = z ^ (z >> 31);
  }
}

std::uint64_t SeededRandom::nextBits() {
  // Taken before the state moves on, from the old second word.
  const std::uint64_t result = rotateLeft(state_[1] * 5, 7) * 9;
  const std::uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = rotateLeft(state_[3], 45);
  return result;
}

// 53 bits fit a double exactly, so the largest result is 1 - 2^-53 and nothing rounds up to 1.
double SeededRandom::nextDouble() { return static_cast<double>(nextBits() >> 11) * 0x1.0p-53; }

std::int64_t SeededRandom::nextInt(std::int64_t bound) {
  if (bound < 1) throw std::invalid_argument("nextInt needs a bound of at least 1, not " + std::to_string(bound));
  // Unsigned, so that 0 - n wraps to 2^64 - n, which has the same remainder by n as 2^64.
  const std::uint64_t n = static_cast<std::uint64_t>(bound);
  // 2^64 mod n: the draws below it are the incomplete last round of the modulo.
  const std::uint64_t threshold = (0 - n) % n;
  for (;;) {
    const std::uint64_t bits = nextBits();
    if (bits >= threshold) return static_cast<std::int64_t>(bits % n);
  }
}

bool SeededRandom::nextBool() { return (nextBits() >> 63) != 0; }

}  // namespace kestrune

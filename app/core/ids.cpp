/*
 * Makes two kinds of id: UUIDs from kernel random bytes, and running ids from the clock and a
 * shared counter.
 */
#include "app/core/ids.h"

#include <sys/random.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace kestrune {
namespace {

void secureRandomBytes(uint8_t* out, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    // getrandom may deliver fewer bytes than asked, so each round continues after those already
    // filled.
    const ssize_t got = getrandom(out + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Without a secure source an id could collide or be guessed; never fall back silently.
      throw std::runtime_error("uuidV4: the system random source failed");
    }
    filled += static_cast<size_t>(got);
  }
}

}  // namespace

std::string uuidV4() {
  std::array<uint8_t, 16> b{};
  secureRandomBytes(b.data(), b.size());
  // Fixes the version and variant bits and leaves the rest random: 0xff becomes 0x4f here and 0xbf
  // in byte 8.
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0f];
  }
  return out;
}

std::string IdGenerator::generate() {
  static std::atomic<int64_t> counter{0};
  // The atomic step keeps ids distinct within one microsecond or after the clock is set back.
  const int64_t n = ++counter;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  return std::to_string(micros) + "_" + std::to_string(n);
}

}  // namespace kestrune

#pragma once
// Hexadecimal digits read as a 32-bit number (colour keys and colour texts of stored records).
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrune {

// One or more hexadecimal digits (either case) whose value fits 32 bits; none for anything
// else, a sign, a blank or an empty text included.
inline std::optional<std::uint32_t> parseHex32(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = (value << 4) | static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace kestrune

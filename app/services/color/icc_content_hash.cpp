/*
 * Finds where a profile begins in the bytes and hashes from there, so a profile gets the same name
 * with or without its two-byte prefix.
 */
#include "app/services/color/icc_content_hash.h"

#include <cstdio>

namespace kestrune {

namespace {

bool signatureAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  // The size test comes first, so short input gives false instead of a read past the end.
  return bytes.size() >= at + 4 && bytes[at] == 'a' && bytes[at + 1] == 'c' && bytes[at + 2] == 's' &&
         bytes[at + 3] == 'p';
}

}  // namespace

std::optional<std::span<const std::uint8_t>> iccStripPrefix(std::span<const std::uint8_t> bytes) {
  std::span<const std::uint8_t> profile = bytes;
  if (!signatureAt(bytes, 36) && signatureAt(bytes, 38)) profile = bytes.subspan(2);
  // The length is tested after the prefix is dropped: 133 bytes with a prefix leave 131 and are
  // refused.
  if (profile.size() < 132 || !signatureAt(profile, 36)) return std::nullopt;
  return profile;
}

std::string iccContentHash(std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> input = iccStripPrefix(bytes).value_or(bytes);
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::uint8_t b : input) {
    // XOR before multiply is the FNV-1a order; swapping the two would change the names.
    h ^= b;
    h *= 0x100000001b3ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

}  // namespace kestrune

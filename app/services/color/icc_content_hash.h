#pragma once
// The content hash that names user colour profiles: 64-bit FNV-1a over the profile's own bytes
// (a two-byte wrapping prefix left out), as 16 lower-case hexadecimal digits.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrune {

// Where the profile begins in the bytes: "acsp" at 36 keeps them whole, "acsp" at 38 drops a
// two-byte prefix; at least 132 bytes must remain. None when the bytes hold no profile.
std::optional<std::span<const std::uint8_t>> iccStripPrefix(std::span<const std::uint8_t> bytes);

// Hashes the stripped profile, or the bytes as given when they hold none.
std::string iccContentHash(std::span<const std::uint8_t> bytes);

}  // namespace kestrune

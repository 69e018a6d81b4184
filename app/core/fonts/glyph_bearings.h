#pragma once
// How far the ink of a glyph stands in from its left and right edges, per family, face
// and character, for fitting text to a width by its ink. Families that ship with the
// application answer from packed tables unpacked on first use; font files registered at
// run time replace the built-in faces of their family.
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/core/fonts/font_ink_extents.h"

namespace kestrune {

// The 254 characters that have bearings: printable ASCII, U+00C0..U+00FF, the Vietnamese
// base letters Đ đ Ơ ơ Ư ư and U+1EA0..U+1EF9.
inline constexpr std::array<char32_t, 254> kBearingCodePoints = [] {
  std::array<char32_t, 254> out{};
  std::size_t n = 0;
  for (char32_t c = 0x21; c <= 0x7E; ++c) out[n++] = c;
  for (char32_t c = 0xC0; c <= 0xFF; ++c) out[n++] = c;
  for (char32_t c : {0x110, 0x111, 0x1A0, 0x1A1, 0x1AF, 0x1B0}) out[n++] = c;
  for (char32_t c = 0x1EA0; c <= 0x1EF9; ++c) out[n++] = c;
  return out;
}();

// A packed face: 4 bytes per code point of kBearingCodePoints, left then right as
// little-endian signed 16-bit values in units of 1/10,000 em; -32768 marks a missing glyph.
inline constexpr std::size_t kPackedFaceBytes = 4 * kBearingCodePoints.size();
inline constexpr int kMissingBearing = -32768;

class GlyphBearings {
 public:
  static GlyphBearings& instance();

  // The bearings of `codePoint` in the face of `family` closest to `weight` and the style;
  // none for a family without faces or a character without bearings.
  std::optional<GlyphBearing> of(const std::string& family, char32_t codePoint, bool italic, int weight);
  // Measures one font file of `family` and keeps its table under the file's face key,
  // replacing an earlier file of that face; files that cannot be measured change nothing.
  void registerFont(const std::string& family, FontData bytes);

  // The face key of a font file; "400" when its style cannot be read.
  static std::string keyOf(FontData bytes);
  // The key of `keys` nearest to the weight, a different style costing 10,000; the first of
  // equally near keys. None only for no keys.
  static std::optional<std::string> closest(const std::vector<std::string>& keys, int weight, bool italic);
  static BearingsTable unpack(const std::string& packed);

  void resetForTesting();

 private:
  using FaceTables = std::vector<std::pair<std::string, BearingsTable>>;  // in registration order
  std::unordered_map<std::string, FaceTables> registered_;  // by lower-cased family
  std::unordered_map<std::string, BearingsTable> unpacked_;  // by "family|faceKey"
};

}  // namespace kestrune

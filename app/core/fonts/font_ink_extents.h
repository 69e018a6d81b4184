#pragma once
// Where the glyphs of a font family really draw: the ink tops of plain and accented letters
// and of the whole font, whether every Vietnamese letter is there, how far glyphs overhang
// their advance box sideways, and the capital height, all in em. Text layers place and fit
// text by these instead of the nominal line metrics.
//
// Families that ship with the application answer from a built-in table (names matched
// exactly); fonts loaded at run time are measured when they are registered, and their
// entries (names matched without regard to case) hide the built-in row of their family.
//
// This file also holds the measuring of font files shared with the glyph bearings: the
// character map lookup and the per-glyph side bearings and face style. Every measurement
// reads through range-checked views and answers none for data it cannot read.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/core/fonts/font_bytes.h"

namespace kestrune {

struct FontInkTop {
  double asciiTop = 0;   // highest ink of U+0021..U+007E
  double accentTop = 0;  // highest ink of U+00C0..U+024F, U+0300..U+036F, U+1E00..U+1EFF
  double fontTop = 0;    // "head" yMax
  bool fullAccents = false;  // a glyph for every letter U+1EA0..U+1EF9
  double side = 0;       // largest sideways overhang beyond the advance box, at least 0
  double capHeight = 0;  // ink top of "H", else the OS/2 cap height, else 0

  // The larger of each length; fullAccents only when both have it.
  FontInkTop maxWith(const FontInkTop& other) const;
  // "FontInkTop(0.8, 1.1, 1.1, fullAccents: true, side: 0.1, capHeight: 0.7)".
  std::string toString() const;
  bool operator==(const FontInkTop&) const = default;
};

std::size_t hashValue(const FontInkTop& value);

class FontInkExtents {
 public:
  static FontInkExtents& instance();

  // The measured entry of the family (any case), else its built-in row (exact name).
  std::optional<FontInkTop> of(const std::string& family) const;
  // Measures one font file of `family` and widens the family's entry with it; data that
  // cannot be measured change nothing.
  void registerFont(const std::string& family, FontData bytes);
  // Raised by one each time a measured entry changes (text layers key their caches on it).
  int generation() const { return generation_; }

  // The built-in rows in table order.
  static const std::vector<std::pair<std::string, FontInkTop>>& builtIn();

  void resetForTesting();

 private:
  std::unordered_map<std::string, FontInkTop> registered_;
  int generation_ = 0;
};

// The ink extents of one font file (a collection: its first face); none when the data
// are not a font or cannot be read. A font without glyph outlines ("glyf"), without a
// usable character map or horizontal metrics gets its font top for all three tops, full
// accents and a side of 0.25.
std::optional<FontInkTop> parseFontInkTop(FontData bytes);

// Maps a code point to a glyph id (0 when unmapped).
using CmapLookup = std::function<std::uint32_t(char32_t)>;

// The character map of the "cmap" table at `cmapOffset`: the first Unicode subtable of
// format 12, else the first of format 4; none when there is neither. The lookup reads
// `font` when called (keep the bytes alive) and throws FontRangeError on data outside it.
std::optional<CmapLookup> fontCmapLookup(FontData font, std::uint64_t cmapOffset);

// How far a glyph's ink stands in from its origin (left) and from its advance (right), in
// em; negative where the ink overhangs.
struct GlyphBearing {
  double left = 0;
  double right = 0;
  bool operator==(const GlyphBearing&) const = default;
};

using BearingsTable = std::unordered_map<char32_t, GlyphBearing>;

// The bearings of those of `codePoints` whose glyph has an outline and an advance, from a
// TrueType-outline font (a collection: its first face); none for other data.
std::optional<BearingsTable> parseGlyphBearings(FontData bytes, std::span<const char32_t> codePoints);

struct FaceStyle {
  bool italic = false;
  int weight = 400;
  bool operator==(const FaceStyle&) const = default;
};

// The OS/2 weight class and italic bit of a font file (a collection: its first face).
std::optional<FaceStyle> parseFaceStyle(FontData bytes);

}  // namespace kestrune

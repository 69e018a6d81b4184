/*
 * Measures fonts straight from their sfnt tables and answers family queries with the results. A
 * measurement locates the face header, indexes the tables by tag, chooses a character map and
 * passes these to a GlyphReader, which leads from code points to glyph boxes and advances in font
 * units; dividing by the units per em gives the published values. FontInkExtents stores the merged
 * results under lower-cased family names and consults them before its built-in rows. The parse
 * functions are the outer boundary: they catch standard exceptions raised while reading and return
 * no value.
 */
#include "app/core/fonts/font_ink_extents.h"

#include <algorithm>
#include <map>

#include "app/core/fonts/font_face_key.h"
#include "app/core/number_text.h"

namespace kestrune {

namespace font_ink_detail {

// The table offsets of one face, by tag (a later record of a tag replaces an earlier one).
struct FaceTables {
  std::uint64_t header = 0;
  std::uint32_t version = 0;
  std::map<std::uint32_t, std::uint64_t> offsets;

  std::optional<std::uint64_t> find(std::uint32_t tag) const {
    const auto it = offsets.find(tag);
    if (it == offsets.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::uint64_t> find(const char (&tag)[5]) const { return find(fontTag(tag)); }
};

// Only the start of each table is kept, not its length, so later reads are bounded by the file and
// not by the table. Offsets in the records already count from the start of the file, so `header`
// is not added to them. The version is stored unchecked; callers decide which ones they accept.
FaceTables readFaceTables(const FontBytes& b, std::uint64_t header) {
  FaceTables face;
  face.header = header;
  face.version = b.u32(header);
  const int count = b.u16(header + 4);
  for (int i = 0; i < count; ++i) {
    const std::uint64_t at = header + 12 + 16 * std::uint64_t(i);
    face.offsets[b.u32(at)] = b.u32(at + 8);
  }
  return face;
}

// The header of the face the measurements read: the file's own, or a collection's first.
std::uint64_t firstFaceHeader(const FontBytes& b) {
  // The size test comes first so that the tag is read only when four bytes exist. Shorter data
  // yield 0, as a plain font does.
  if (b.size() > 3 && b.u32(0) == kFontCollectionTag) return b.u32(12);
  return 0;
}

// The glyph measures of one face: outlines, advances and the character map.
class GlyphReader {
 public:
  // The face must have "head" and all the tables checked by hasGlyphTables, because the lookups
  // are dereferenced without a test. The reader keeps a reference to `b`, which must outlive it.
  GlyphReader(const FontBytes& b, const FaceTables& face, CmapLookup cmap) : b_(b), cmap_(std::move(cmap)) {
    const std::uint64_t head = *face.find("head");
    unitsPerEm_ = b.u16(head + 18);
    longLoca_ = b.i16(head + 50) == 1;
    loca_ = *face.find("loca");
    glyf_ = *face.find("glyf");
    hmtx_ = *face.find("hmtx");
    numGlyphs_ = b.u16(*face.find("maxp") + 4);
    numberOfHMetrics_ = b.u16(*face.find("hhea") + 34);
  }

  int unitsPerEm() const { return unitsPerEm_; }
  int numGlyphs() const { return numGlyphs_; }
  int numberOfHMetrics() const { return numberOfHMetrics_; }
  std::uint32_t glyphOf(char32_t c) const { return cmap_(c); }

  // The "glyf" offset of a glyph with an outline, else none.
  std::optional<std::uint64_t> outline(std::uint32_t g) const {
    // Glyph 0 stands for a missing character and is never measured. The upper bound also ensures
    // that entry g + 1, which marks the end of the glyph, belongs to the table.
    if (g < 1 || g >= std::uint32_t(numGlyphs_)) return std::nullopt;
    const std::uint64_t start = locaEntry(g);
    const std::uint64_t end = locaEntry(g + 1);
    if (start >= end) return std::nullopt;
    return glyf_ + start;
  }
  int xMin(std::uint64_t glyph) const { return b_.i16(glyph + 2); }
  int xMax(std::uint64_t glyph) const { return b_.i16(glyph + 6); }
  int yMax(std::uint64_t glyph) const { return b_.i16(glyph + 8); }
  int advance(std::uint32_t g) const {
    // Glyphs past the last full metric share its advance: with 3 metrics, glyph 7 reads entry 2.
    // Callers must rule out a metric count of 0 first, since the subtraction would wrap and the
    // limit would vanish.
    const std::uint32_t entry = std::min<std::uint32_t>(g, std::uint32_t(numberOfHMetrics_ - 1));
    return b_.u16(hmtx_ + 4 * std::uint64_t(entry));
  }

 private:
  std::uint64_t locaEntry(std::uint32_t g) const {
    if (longLoca_) return b_.u32(loca_ + 4 * std::uint64_t(g));
    // The short form stores offsets halved, so a stored 6 means byte 12.
    return 2 * std::uint64_t(b_.u16(loca_ + 2 * std::uint64_t(g)));
  }

  const FontBytes& b_;
  CmapLookup cmap_;
  int unitsPerEm_ = 0;
  bool longLoca_ = false;
  std::uint64_t loca_ = 0, glyf_ = 0, hmtx_ = 0;
  int numGlyphs_ = 0;
  int numberOfHMetrics_ = 0;
};

// The tables the glyph measures need besides "head".
bool hasGlyphTables(const FaceTables& face) {
  constexpr std::uint32_t kTags[] = {fontTag("cmap"), fontTag("loca"), fontTag("glyf"),
                                     fontTag("maxp"), fontTag("hhea"), fontTag("hmtx")};
  return std::all_of(std::begin(kTags), std::end(kTags), [&](std::uint32_t tag) { return face.find(tag).has_value(); });
}

template <typename Visit>
void forEachInkCodePoint(bool accents, Visit visit) {
  if (!accents) {
    for (char32_t c = 0x21; c <= 0x7E; ++c) visit(c);
    return;
  }
  for (char32_t c = 0xC0; c <= 0x24F; ++c) visit(c);
  for (char32_t c = 0x300; c <= 0x36F; ++c) visit(c);
  for (char32_t c = 0x1E00; c <= 0x1EFF; ++c) visit(c);
}

// Works in two stages: failures up to the em size give no result, and after that a missing table,
// map or metric count gives the fallback. A read outside the data throws even when the fallback is
// ready, and parseFontInkTop then returns none.
std::optional<FontInkTop> measureInk(FontData data) {
  const FontBytes b(data);
  const FaceTables face = readFaceTables(b, firstFaceHeader(b));
  if (!isSfntVersion(face.version)) return std::nullopt;
  const auto head = face.find("head");
  if (!head) return std::nullopt;
  const int unitsPerEm = b.u16(*head + 18);
  // Every length below is divided by this value.
  if (unitsPerEm == 0) return std::nullopt;
  const double em = unitsPerEm;
  const double fontTop = b.i16(*head + 42) / em;
  double capHeight = 0;
  // The cap height field exists only from OS/2 version 2 on; in older tables these bytes may lie
  // past the end.
  if (const auto os2 = face.find("OS/2"); os2 && b.u16(*os2) >= 2) capHeight = b.i16(*os2 + 88) / em;

  FontInkTop fallback{fontTop, fontTop, fontTop, true, 0.25, capHeight};
  if (!hasGlyphTables(face)) return fallback;
  auto cmap = fontCmapLookup(data, *face.find("cmap"));
  if (!cmap) return fallback;
  const GlyphReader glyphs(b, face, std::move(*cmap));
  if (glyphs.numberOfHMetrics() == 0) return fallback;

  bool fullAccents = true;
  for (char32_t c = 0x1EA0; c <= 0x1EF9; ++c) {
    const std::uint32_t g = glyphs.glyphOf(c);
    // A mapped glyph id within the font is enough here; the glyph need not have an outline.
    if (g < 1 || g >= std::uint32_t(glyphs.numGlyphs())) fullAccents = false;
  }

  // Shared by both passes of topOf, so it is complete only after the plain and the accented range
  // have been visited.
  int side = 0;
  auto topOf = [&](bool accents) {
    // Starts empty instead of at 0, so that a range whose ink lies wholly below the baseline keeps
    // its negative top.
    std::optional<int> top;
    forEachInkCodePoint(accents, [&](char32_t c) {
      const std::uint32_t g = glyphs.glyphOf(c);
      const auto glyph = glyphs.outline(g);
      if (!glyph) return;
      const int y = glyphs.yMax(*glyph);
      if (!top || y > *top) top = y;
      const int advance = glyphs.advance(g);
      // Glyphs without an advance, such as many combining marks, count for the top but not for the
      // side, where their whole width would look like overhang. With xMin -20, xMax 530 and
      // advance 500 the overhangs are 20 left and 30 right, so side becomes 30, or 0.03 at 1000
      // units per em.
      if (advance != 0) side = std::max({side, glyphs.xMax(*glyph) - advance, -glyphs.xMin(*glyph)});
    });
    return top.value_or(0) / em;
  };
  const double asciiTop = topOf(false);
  const double accentTop = topOf(true);

  // The measured top of "H" takes precedence over the OS/2 value, which stays when the glyph is
  // missing, empty or does not rise above the baseline.
  if (const auto h = glyphs.outline(glyphs.glyphOf(U'H'))) {
    const int top = glyphs.yMax(*h);
    if (top > 0) capHeight = top / em;
  }
  return FontInkTop{asciiTop, accentTop, fontTop, fullAccents, side / em, capHeight};
}

// The face read by the bearings and the face style: at least 8 bytes, a collection at
// least 32 and read at its first face.
std::optional<std::uint64_t> styleFaceHeader(const FontBytes& b) {
  if (b.size() < 8) return std::nullopt;
  if (b.u32(0) == kFontCollectionTag) {
    if (b.size() < 32) return std::nullopt;
    return b.u32(12);
  }
  return 0;
}


}  // namespace font_ink_detail

// Merging a value with itself changes nothing, which registerFont uses to detect that a file added
// no new extent. A cap height of 0 gives way to any positive one.
FontInkTop FontInkTop::maxWith(const FontInkTop& o) const {
  return FontInkTop{std::max(asciiTop, o.asciiTop), std::max(accentTop, o.accentTop), std::max(fontTop, o.fontTop),
                    fullAccents && o.fullAccents,   std::max(side, o.side),           std::max(capHeight, o.capHeight)};
}

std::string FontInkTop::toString() const {
  return "FontInkTop(" + doubleText(asciiTop) + ", " + doubleText(accentTop) + ", " + doubleText(fontTop) +
         ", fullAccents: " + (fullAccents ? "true" : "false") + ", side: " + doubleText(side) +
         ", capHeight: " + doubleText(capHeight) + ")";
}

// Covers the same fields as operator==, so equal values hash equally. The mixing depends on order,
// so the same numbers in different fields generally give different hashes.
std::size_t hashValue(const FontInkTop& v) {
  std::size_t h = 0;
  auto mix = [&h](std::size_t x) { h ^= x + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  for (double d : {v.asciiTop, v.accentTop, v.fontTop, v.side, v.capHeight}) mix(std::hash<double>()(d));
  mix(std::hash<bool>()(v.fullAccents));
  return h;
}

// Created on the first call and shared from then on. The class takes no lock, so callers on
// several threads must order their calls themselves.
FontInkExtents& FontInkExtents::instance() {
  static FontInkExtents extents;
  return extents;
}

// Values follow the field order of FontInkTop. The "Geist" row, for example, has plain ink up to
// 0.8 em, accents up to 1.076, all Vietnamese letters, an overhang of 0.036 and capitals of 0.71.
const std::vector<std::pair<std::string, FontInkTop>>& FontInkExtents::builtIn() {
  static const std::vector<std::pair<std::string, FontInkTop>> rows = {
      {"PhosphorRegular", {0.9375, 0.0, 0.9375, false, 0.0, 0.0}},
      {"PhosphorFill", {0.9375, 0.0, 0.9375, false, 0.0, 0.0}},
      {"KestruneFont", {0.0, 0.0, 0.819, false, 0.0, 0.0}},
      {"CalSans", {0.944, 1.059, 1.073, true, 0.192, 0.72}},
      {"Geist", {0.8, 1.076, 1.076, true, 0.036, 0.71}},
      {"InstrumentSerif", {0.83, 0.986, 0.986, false, 0.165, 0.72}},
      {"ArchivoBlack", {0.756, 0.957, 0.957, false, 0.056, 0.688}},
      {"DMMono", {0.8111, 0.971, 0.971, false, 0.086, 0.7}},
      {"PlayfairDisplay", {0.858, 1.166, 1.166, true, 0.132, 0.708}},
      {"NotoSerifDisplay", {0.781, 1.078, 1.08, true, 0.158, 0.714}},
      {"NotoSerifDisplayCondensed", {0.772, 1.055, 1.055, true, 0.1011, 0.714}},
      {"Prata", {0.907, 1.201, 1.201, true, 0.09, 0.8}},
      {"Montserrat", {0.842, 1.1101, 1.1101, true, 0.181, 0.7}},
      {"Unbounded", {0.849, 1.262, 1.262, true, 0.264, 0.75}},
      {"BigShouldersDisplay", {0.92, 1.2331, 1.2331, true, 0.096, 0.8}},
      {"Inter Tight", {0.962, 1.129, 1.129, true, 0.3848, 0.7275}},
      {"Raleway", {0.815, 1.151, 1.151, true, 0.135, 0.71}},
      {"Josefin Sans", {0.8041, 1.242, 1.242, true, 0.106, 0.736}},
      {"AbrilFatface", {0.795, 1.058, 1.058, false, 0.181, 0.7}},
      {"Shrikhand", {0.8111, 0.966, 1.026, false, 0.206, 0.666}},
      {"YesevaOne", {0.82, 1.079, 1.079, true, 0.13, 0.7}},
      {"GreatVibes", {0.861, 1.1101, 1.153, true, 0.585, 0.807}},
      {"PermanentMarker", {0.9083, 1.1094, 1.1094, false, 0.3506, 0.7402}},
      {"Baloo2", {0.732, 1.064, 1.064, true, 0.118, 0.616}},
      {"Fraunces", {0.885, 1.115, 1.115, true, 0.229, 0.7}},
      {"CormorantGaramond", {0.739, 1.101, 1.101, true, 0.154, 0.625}},
      {"Lora", {0.837, 1.178, 1.178, true, 0.126, 0.7}},
      {"BeVietnamPro", {0.96, 1.2391, 1.2391, true, 0.081, 0.74}},
      {"PlusJakartaSans", {0.845, 1.268, 1.268, true, 0.167, 0.745}},
      {"SpaceGrotesk", {0.816, 1.134, 1.134, true, 0.125, 0.7}},
      {"BricolageGrotesque", {0.783, 1.152, 1.152, true, 0.128, 0.66}},
      {"Manrope", {0.975, 1.175, 1.175, true, 0.0595, 0.72}},
      {"Poppins", {0.947, 0.998, 1.091, false, 0.059, 0.698}},
      {"Outfit", {0.8071, 1.015, 1.015, false, 0.13, 0.706}},
      {"Alfa Slab One", {0.94, 1.238, 1.238, true, 0.109, 0.778}},
      {"Anton", {0.9737, 1.4034, 1.4034, true, 0.1475, 0.8594}},
      {"Dancing Script", {0.733, 1.096, 1.096, true, 0.261, 0.721}},
      {"Fredoka", {0.773, 0.986, 0.986, false, 0.116, 0.69}},
      {"Righteous", {0.8311, 0.9849, 0.9849, false, 0.148, 0.7002}},
      {"Bebas Neue", {0.862, 0.912, 0.912, false, 0.043, 0.7}},
      {"Oswald", {0.908, 1.314, 1.314, true, 0.103, 0.81}},
      {"Caveat", {0.773, 0.974, 0.974, false, 0.308, 0.723}},
      {"Sora", {0.827, 1.192, 1.192, false, 0.096, 0.73}},
      {"LibreBaskerville", {0.88, 1.213, 1.213, false, 0.191, 0.77}},
  };
  return rows;
}

// The two lookups treat case differently: with nothing registered, "GEIST" finds no row although
// "Geist" does. Once any spelling is registered, both return the measured entry.
std::optional<FontInkTop> FontInkExtents::of(const std::string& family) const {
  if (const auto it = registered_.find(familyMatchKey(family)); it != registered_.end()) {
    return it->second;
  }
  for (const auto& [name, value] : builtIn())
    if (name == family) return value;
  return std::nullopt;
}

// All files of a family share one entry, which takes the larger lengths, while full accents hold
// only if every measured file has them. The first file starts the entry alone; the built-in row is
// not merged in.
void FontInkExtents::registerFont(const std::string& family, FontData bytes) {
  auto measured = parseFontInkTop(bytes);
  if (!measured) return;
  const std::string key = familyMatchKey(family);
  if (const auto it = registered_.find(key); it != registered_.end()) {
    const FontInkTop merged = it->second.maxWith(*measured);
    // Leaving here keeps the generation unchanged, so registering the same file again does not
    // invalidate caches keyed on it.
    if (merged == it->second) return;
    measured = merged;
  }
  registered_[key] = *measured;
  ++generation_;
}

// Brings back the state of a fresh instance, generation included; the built-in rows are
// unaffected.
void FontInkExtents::resetForTesting() {
  registered_.clear();
  generation_ = 0;
}

std::optional<FontInkTop> parseFontInkTop(FontData bytes) {
  try {
    return font_ink_detail::measureInk(bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Offsets in the records count from the table start `c`, unlike those in the font's table
// directory. Format 12 wins wherever it stands in the list, because format 4 cannot reach code
// points above U+FFFF.
std::optional<CmapLookup> fontCmapLookup(FontData font, std::uint64_t c) {
  const FontBytes b(font);
  const int count = b.u16(c + 2);
  std::optional<std::uint64_t> format12, format4;
  for (int i = 0; i < count; ++i) {
    const std::uint64_t record = c + 4 + 8 * std::uint64_t(i);
    const int platform = b.u16(record);
    const int encoding = b.u16(record + 2);
    // Accepts platform 0 with any encoding and platform 3 with encoding 1 or 10. Other records are
    // skipped before their subtable is touched.
    if (!(platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10)))) continue;
    const std::uint64_t sub = c + b.u32(record + 4);
    const int format = b.u16(sub);
    if (format == 12 && !format12) format12 = sub;
    if (format == 4 && !format4) format4 = sub;
  }
  if (format12) {
    const std::uint64_t sub = *format12;
    // Signed, so that zero groups make `hi` -1 and the search ends at once.
    const std::int64_t groups = b.u32(sub + 12);
    // Binary search over groups that must be sorted and must not overlap. In a group from 0x41 to
    // 0x5A starting at glyph 10, code point 0x43 gives 10 + 2 = 12.
    return CmapLookup([b, sub, groups](char32_t cp) -> std::uint32_t {
      std::int64_t lo = 0, hi = groups - 1;
      while (lo <= hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        const std::uint64_t group = sub + 16 + 12 * std::uint64_t(mid);
        if (cp < b.u32(group)) {
          hi = mid - 1;
        } else if (cp > b.u32(group + 4)) {
          lo = mid + 1;
        } else {
          return b.u32(group + 8) + (std::uint32_t(cp) - b.u32(group));
        }
      }
      return 0;
    });
  }
  if (format4) {
    const std::uint64_t sub = *format4;
    const std::uint64_t segX2 = b.u16(sub + 6);
    return CmapLookup([b, sub, segX2](char32_t cp) -> std::uint32_t {
      if (cp >= 0x10000) return 0;
      // The four arrays lie one after another, with two padding bytes after the end codes. For 3
      // segments segX2 is 6, which puts them at 14, 22, 28 and 34 from the subtable start.
      const std::uint64_t ends = sub + 14, starts = ends + segX2 + 2, deltas = starts + segX2,
                          ranges = deltas + segX2;
      for (std::uint64_t i = 0; i < segX2 / 2; ++i) {
        // The first segment whose end reaches the code point decides: if its start lies above, the
        // code point falls in a gap and is unmapped.
        if (b.u16(ends + 2 * i) < cp) continue;
        const std::uint32_t start = b.u16(starts + 2 * i);
        if (cp < start) return 0;
        const std::uint32_t delta = b.u16(deltas + 2 * i);
        const std::uint64_t rangeAt = ranges + 2 * i;
        const std::uint32_t rangeOffset = b.u16(rangeAt);
        if (rangeOffset == 0) return (std::uint32_t(cp) + delta) & 0xFFFF;
        // The range offset counts from its own position in the file, hence rangeAt as the base. A
        // 0 found there means no glyph and is returned without the delta, which would otherwise
        // turn it into a real id.
        const std::uint32_t glyph = b.u16(rangeAt + rangeOffset + 2 * (std::uint32_t(cp) - start));
        return glyph == 0 ? 0 : (glyph + delta) & 0xFFFF;
      }
      return 0;
    });
  }
  return std::nullopt;
}

// Code points without a measurable glyph are left out of the table, so a font that covers none of
// them gives an empty table, not none. A repeated code point just writes the same entry again.
std::optional<BearingsTable> parseGlyphBearings(FontData bytes, std::span<const char32_t> codePoints) {
  using namespace font_ink_detail;
  try {
    const FontBytes b(bytes);
    const auto header = styleFaceHeader(b);
    if (!header) return std::nullopt;
    const FaceTables face = readFaceTables(b, *header);
    // Narrower than the check in measureInk: only the two TrueType version tags are accepted.
    if (face.version != 0x00010000u && face.version != fontTag("true")) return std::nullopt;
    if (!face.find("head") || !hasGlyphTables(face)) return std::nullopt;
    if (b.u16(*face.find("head") + 18) == 0) return std::nullopt;
    auto cmap = fontCmapLookup(bytes, *face.find("cmap"));
    if (!cmap) return std::nullopt;
    const GlyphReader glyphs(b, face, std::move(*cmap));
    if (glyphs.numberOfHMetrics() == 0) return std::nullopt;
    const double em = glyphs.unitsPerEm();
    BearingsTable table;
    for (const char32_t c : codePoints) {
      const std::uint32_t g = glyphs.glyphOf(c);
      const auto glyph = glyphs.outline(g);
      if (!glyph) continue;
      const int advance = glyphs.advance(g);
      if (advance == 0) continue;
      // With xMin 50, xMax 560, advance 600 and 1000 units per em, left is 0.05 and right is 0.04.
      // An xMax beyond the advance makes right negative.
      table[c] = GlyphBearing{glyphs.xMin(*glyph) / em, (advance - glyphs.xMax(*glyph)) / em};
    }
    return table;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Needs only the table directory and "OS/2", so it also works for fonts without TrueType outlines.
// The version tag is not checked.
std::optional<FaceStyle> parseFaceStyle(FontData bytes) {
  using namespace font_ink_detail;
  try {
    const FontBytes b(bytes);
    const auto header = styleFaceHeader(b);
    if (!header) return std::nullopt;
    const auto os2 = readFaceTables(b, *header).find("OS/2");
    if (!os2) return std::nullopt;
    return FaceStyle{(b.u16(*os2 + 62) & 1) != 0, b.u16(*os2 + 4)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace kestrune

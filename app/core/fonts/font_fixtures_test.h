/*
 * Font bytes are assembled bottom-up: small writers emit big-endian numbers, table builders turn
 * them into tagged byte blocks, and a layout step adds the directory that points at those blocks.
 * The usual path is makeFont, which has fontTables turn a FontSpec into tables and sfnt pack them;
 * collection packs several table lists into one file instead. The append writers grow a buffer,
 * while the set writers patch bytes that must already exist, so headers are reserved as zeros
 * first and filled in once offsets are known. No state is shared between calls.
 */
#pragma once
// Small font files made in code for the tests of this folder: sfnt files and collections of
// given tables, and TrueType fonts of a few glyphs whose boxes, advances and character map
// the test chooses.
#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace kestrune::font_fixtures {

using Bytes = std::vector<std::uint8_t>;

// Keeps the low 16 bits, high byte first. Negative values therefore work once converted to
// unsigned: -20 is stored as FF EC.
inline void putU16(Bytes& b, std::uint32_t v) {
  b.push_back(std::uint8_t(v >> 8));
  b.push_back(std::uint8_t(v));
}
inline void putU32(Bytes& b, std::uint32_t v) {
  putU16(b, v >> 16);
  putU16(b, v & 0xFFFF);
}
// Overwrites in place without a bounds check; at + 1 must lie inside b.
inline void setU16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = std::uint8_t(v >> 8);
  b[at + 1] = std::uint8_t(v);
}
inline void setU32(Bytes& b, std::size_t at, std::uint32_t v) {
  setU16(b, at, v >> 16);
  setU16(b, at + 2, v & 0xFFFF);
}
inline Bytes zeros(std::size_t n) { return Bytes(n, 0); }

// The checksum is written to the directory as given and is not computed from the data.
struct Table {
  std::string tag;  // four characters
  Bytes data;
  std::uint32_t checksum = 0;
};

inline std::uint32_t tagValue(const std::string& tag) {
  return std::uint32_t(std::uint8_t(tag[0])) << 24 | std::uint32_t(std::uint8_t(tag[1])) << 16 |
         std::uint32_t(std::uint8_t(tag[2])) << 8 | std::uint8_t(tag[3]);
}

// Face headers of `faces` at the given offsets, tables laid out from `tablesAt` on, each at
// a multiple of 4; returns the bytes from `tablesAt` on and fills in the headers in `out`.
inline void layOutFaces(Bytes& out, const std::vector<std::vector<Table>>& faces, const std::vector<std::size_t>& headers,
                        std::uint32_t version) {
  // The headers must already be reserved in `out`, because the loop appends only table data and
  // patches everything else in place.
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const std::size_t h = headers[f];
    setU32(out, h, version);
    setU16(out, h + 4, std::uint32_t(faces[f].size()));
    setU16(out, h + 6, 0x10);
    setU16(out, h + 8, 0x01);
    setU16(out, h + 10, 0x20);
    for (std::size_t i = 0; i < faces[f].size(); ++i) {
      const Table& t = faces[f][i];
      while (out.size() % 4) out.push_back(0);
      // The offset is taken after padding and counts from the start of the file, not from the face
      // header, also in collections. With two tables the data start at 44; if the first holds 54
      // bytes it ends at 98 and the second starts at 100.
      const std::size_t at = out.size();
      out.insert(out.end(), t.data.begin(), t.data.end());
      const std::size_t rec = h + 12 + 16 * i;
      setU32(out, rec, tagValue(t.tag));
      setU32(out, rec + 4, t.checksum);
      setU32(out, rec + 8, std::uint32_t(at));
      setU32(out, rec + 12, std::uint32_t(t.data.size()));
    }
  }
}

// A single-font file of the tables, in the given record order.
inline Bytes sfnt(const std::vector<Table>& tables, std::uint32_t version = 0x00010000) {
  Bytes out = zeros(12 + 16 * tables.size());
  layOutFaces(out, {tables}, {0}, version);
  return out;
}

// A collection ("ttcf", version 1.0) of the faces.
inline Bytes collection(const std::vector<std::vector<Table>>& faces, std::uint32_t version = 0x00010000) {
  Bytes out = zeros(12 + 4 * faces.size());
  setU32(out, 0, tagValue("ttcf"));
  setU32(out, 4, 0x00010000);
  setU32(out, 8, std::uint32_t(faces.size()));
  // All face headers are reserved before any table is appended, since table data go to the end of
  // the buffer. For two faces the first header is at 20; if that face has 7 tables, the second is
  // at 20 + 12 + 112 = 144.
  std::vector<std::size_t> headers;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    headers.push_back(out.size());
    setU32(out, 12 + 4 * f, std::uint32_t(out.size()));
    out.resize(out.size() + 12 + 16 * faces[f].size());
  }
  layOutFaces(out, faces, headers, version);
  return out;
}

// The text goes into the table byte for byte, so a record meant to hold UTF-16 needs its text
// passed through utf16 first.
struct NameRecord {
  int platform = 3, encoding = 1, language = 0x409, nameId = 6;
  Bytes text;  // as stored
};

inline Bytes utf16(const std::string& ascii) {
  Bytes b;
  // The unsigned cast stops a negative char from being sign-extended into the high byte.
  for (char c : ascii) putU16(b, std::uint8_t(c));
  return b;
}

inline Table nameTable(const std::vector<NameRecord>& records) {
  Bytes b;
  putU16(b, 0);
  putU16(b, std::uint32_t(records.size()));
  // String storage begins right after the records, at 30 for two of them. The offsets inside the
  // records count from there, which is why each one is the size of `strings` before its text is
  // added.
  putU16(b, std::uint32_t(6 + 12 * records.size()));
  Bytes strings;
  for (const auto& r : records) {
    putU16(b, std::uint32_t(r.platform));
    putU16(b, std::uint32_t(r.encoding));
    putU16(b, std::uint32_t(r.language));
    putU16(b, std::uint32_t(r.nameId));
    putU16(b, std::uint32_t(r.text.size()));
    putU16(b, std::uint32_t(strings.size()));
    strings.insert(strings.end(), r.text.begin(), r.text.end());
  }
  b.insert(b.end(), strings.begin(), strings.end());
  return {"name", b};
}

// An OS/2 table of `length` bytes (at least 64; 96 holds the cap height).
inline Table os2Table(int version, int weight, bool italic, int fsType = 0, int capHeight = 0, std::size_t length = 96) {
  Bytes b = zeros(length);
  setU16(b, 0, std::uint32_t(version));
  setU16(b, 4, std::uint32_t(weight));
  setU16(b, 8, std::uint32_t(fsType));
  // This write reaches byte 63, which sets the minimum length of 64. The cap height is written
  // only when the table is long enough to hold bytes 88 and 89.
  setU16(b, 62, italic ? 0x01 : 0x40);
  if (length >= 90) setU16(b, 88, std::uint32_t(std::uint16_t(capHeight)));
  return {"OS/2", b};
}

struct Glyph {
  char32_t codePoint = 0;
  int xMin = 0, xMax = 0, yMax = 0;
  int advance = 0;
  bool outline = true;  // false: an empty glyph (as a space)
};

// The two format 4 kinds give the same mapping by different routes, through deltas or through a
// glyph array. With `both`, format 4 comes first and the platform and encoding of the spec are
// ignored.
enum class CmapKind { format4, format4RangeOffsets, format12, both, none };

struct FontSpec {
  std::vector<Glyph> glyphs;  // glyph ids 1, 2, ... in this order; glyph 0 is empty
  int unitsPerEm = 1000;
  int fontYMax = 900;
  bool longLoca = false;
  CmapKind cmap = CmapKind::format4;
  int cmapPlatform = 3, cmapEncoding = 1;
  int numberOfHMetrics = -1;  // -1: one per glyph
  int extraGlyphs = 0;        // ids past the last glyph that numGlyphs still counts
  bool withOs2 = true;
  int os2Version = 4, weight = 400, capHeight = 700;
  bool italic = false;
  std::uint32_t version = 0x00010000;
  std::vector<std::string> leaveOut;  // tags of tables to omit
};

// Writes one segment per code point plus the closing 0xFFFF segment. The map must be sorted by
// code point, and entries from U+10000 up are dropped because the format has 16-bit codes.
inline Bytes cmapFormat4(const std::vector<std::pair<char32_t, int>>& map, bool rangeOffsets) {
  std::vector<std::pair<char32_t, int>> bmp;
  for (const auto& m : map)
    if (m.first < 0x10000) bmp.push_back(m);
  const std::size_t segs = bmp.size() + 1;
  Bytes b;
  putU16(b, 4);
  putU16(b, 0);  // length, filled in below
  putU16(b, 0);
  putU16(b, std::uint32_t(2 * segs));
  putU16(b, 0);
  putU16(b, 0);
  putU16(b, 0);
  for (const auto& m : bmp) putU16(b, m.first);
  putU16(b, 0xFFFF);
  putU16(b, 0);
  for (const auto& m : bmp) putU16(b, m.first);
  putU16(b, 0xFFFF);
  // The delta is the glyph id minus the code point, modulo 65536. For "H" (72) as glyph 1 it is
  // 65465, and 72 + 65465 wraps back to 1. The closing segment's delta of 1 likewise sends 0xFFFF
  // to glyph 0.
  for (const auto& m : bmp) putU16(b, rangeOffsets ? 0 : std::uint32_t(m.second - int(m.first)) & 0xFFFF);
  putU16(b, 1);
  // idRangeOffset i points at glyphIdArray[i], which lies 2 * segs bytes past its own position.
  for (std::size_t i = 0; i < bmp.size(); ++i) putU16(b, rangeOffsets ? std::uint32_t(2 * segs) : 0);
  putU16(b, 0);
  if (rangeOffsets)
    for (const auto& m : bmp) putU16(b, std::uint32_t(m.second));
  setU16(b, 2, std::uint32_t(b.size()));
  return b;
}

// Each code point becomes a group of its own, with equal start and end. The map must be sorted,
// since lookups search the groups by halving.
inline Bytes cmapFormat12(const std::vector<std::pair<char32_t, int>>& map) {
  Bytes b;
  putU16(b, 12);
  putU16(b, 0);
  putU32(b, std::uint32_t(16 + 12 * map.size()));
  putU32(b, 0);
  putU32(b, std::uint32_t(map.size()));
  for (const auto& m : map) {
    putU32(b, m.first);
    putU32(b, m.first);
    putU32(b, std::uint32_t(m.second));
  }
  return b;
}

// A "cmap" table of the given subtables, each with its platform and encoding.
inline Table cmapTable(const std::vector<std::tuple<int, int, Bytes>>& subtables) {
  Bytes b;
  putU16(b, 0);
  putU16(b, std::uint32_t(subtables.size()));
  // Subtable offsets count from the start of the "cmap" table, so with two subtables the first is
  // at 20. An empty list gives a valid table with a count of zero.
  std::uint32_t at = std::uint32_t(4 + 8 * subtables.size());
  for (const auto& [platform, encoding, data] : subtables) {
    putU16(b, std::uint32_t(platform));
    putU16(b, std::uint32_t(encoding));
    putU32(b, at);
    at += std::uint32_t(data.size());
  }
  for (const auto& s : subtables) b.insert(b.end(), std::get<2>(s).begin(), std::get<2>(s).end());
  return {"cmap", b};
}

inline std::vector<Table> fontTables(const FontSpec& spec) {
  const int numGlyphs = int(spec.glyphs.size()) + 1 + spec.extraGlyphs;
  std::vector<std::pair<char32_t, int>> map;
  for (std::size_t i = 0; i < spec.glyphs.size(); ++i) map.emplace_back(spec.glyphs[i].codePoint, int(i) + 1);
  // Both cmap writers rely on this order; the glyph ids were fixed beforehand, so they still
  // follow the order of the spec.
  std::sort(map.begin(), map.end());

  Bytes head = zeros(54);
  setU32(head, 0, 0x00010000);
  setU16(head, 18, std::uint32_t(spec.unitsPerEm));
  setU16(head, 42, std::uint32_t(std::uint16_t(spec.fontYMax)));
  setU16(head, 50, spec.longLoca ? 1 : 0);

  Bytes glyf, loca;
  // Short entries store half the offset, which loses nothing because each outline written below
  // takes 12 bytes. Together with the two entries for glyph 0, the table gets numGlyphs + 1
  // entries, so each glyph has an end.
  auto locaEntry = [&](std::size_t at) { spec.longLoca ? putU32(loca, std::uint32_t(at)) : putU16(loca, std::uint32_t(at / 2)); };
  locaEntry(0);  // glyph 0 starts and ends at 0: empty
  locaEntry(0);
  for (const Glyph& g : spec.glyphs) {
    if (g.outline) {
      putU16(glyf, 1);
      putU16(glyf, std::uint32_t(std::uint16_t(g.xMin)));
      putU16(glyf, 0);
      putU16(glyf, std::uint32_t(std::uint16_t(g.xMax)));
      putU16(glyf, std::uint32_t(std::uint16_t(g.yMax)));
      putU16(glyf, 0);  // a byte of body, padded
    }
    locaEntry(glyf.size());
  }
  for (int i = 0; i < spec.extraGlyphs; ++i) locaEntry(glyf.size());

  Bytes maxp;
  putU32(maxp, 0x00005000);
  putU16(maxp, std::uint32_t(numGlyphs));

  const int metrics = spec.numberOfHMetrics < 0 ? numGlyphs : spec.numberOfHMetrics;
  Bytes hhea = zeros(36);
  setU32(hhea, 0, 0x00010000);
  setU16(hhea, 34, std::uint32_t(metrics));
  Bytes hmtx;
  for (int g = 0; g < numGlyphs; ++g) {
    const int advance = g >= 1 && g <= int(spec.glyphs.size()) ? spec.glyphs[std::size_t(g) - 1].advance : 0;
    // Glyphs past the metric count get only a side bearing, so readers must reuse the last stored
    // advance. With 3 glyphs and 1 metric the table is 4 + 2 + 2 = 8 bytes.
    if (g < metrics) putU16(hmtx, std::uint32_t(advance));
    putU16(hmtx, 0);
  }

  std::vector<std::tuple<int, int, Bytes>> subtables;
  switch (spec.cmap) {
    case CmapKind::format4: subtables.emplace_back(spec.cmapPlatform, spec.cmapEncoding, cmapFormat4(map, false)); break;
    case CmapKind::format4RangeOffsets:
      subtables.emplace_back(spec.cmapPlatform, spec.cmapEncoding, cmapFormat4(map, true));
      break;
    case CmapKind::format12: subtables.emplace_back(spec.cmapPlatform, spec.cmapEncoding, cmapFormat12(map)); break;
    case CmapKind::both:
      subtables.emplace_back(3, 1, cmapFormat4(map, false));
      subtables.emplace_back(3, 10, cmapFormat12(map));
      break;
    case CmapKind::none: break;
  }

  std::vector<Table> tables = {{"cmap", cmapTable(subtables).data}, {"glyf", glyf}, {"head", head}, {"hhea", hhea},
                               {"hmtx", hmtx},  {"loca", loca},        {"maxp", maxp}};
  if (spec.withOs2) tables.push_back(os2Table(spec.os2Version, spec.weight, spec.italic, 0, spec.capHeight));
  // Tables are left out only at the end, so the remaining ones hold the same bytes as in the full
  // font.
  std::vector<Table> kept;
  for (auto& t : tables)
    if (std::find(spec.leaveOut.begin(), spec.leaveOut.end(), t.tag) == spec.leaveOut.end()) kept.push_back(t);
  return kept;
}

inline Bytes makeFont(const FontSpec& spec) { return sfnt(fontTables(spec), spec.version); }

}  // namespace kestrune::font_fixtures

/*
 * Reads just enough of a font file or collection to choose a face for embedding and to cut it out
 * as a file of its own. Reader turns an out-of-range offset into FontFormatError; isFontCollection
 * alone reads through FontBytes. For a collection, resolveFaceIndex gives the face number that
 * extractCollectionFace takes, searching the PostScript names when the face carries no index. The
 * functions share no state and each checks the data again for itself, so none depends on an
 * earlier call.
 */
#include "app/core/fonts/font_embedding.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>

namespace kestrune {

namespace font_embedding_detail {

struct TableRecord {
  std::uint32_t tag = 0;
  std::uint32_t checksum = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// Reads that fail with the truncation message unless they lie inside the data.
class Reader {
 public:
  explicit Reader(FontData data) : data_(data) {}

  std::int64_t size() const { return std::int64_t(data_.size()); }
  FontData data() const { return data_; }

  // Testing offset against size() first keeps the subtraction from going negative, and no sum is
  // formed that could overflow. Zero bytes at the very end pass: with 10 bytes, offset 10 and
  // length 0 are accepted, offset 11 is not.
  void need(std::int64_t offset, std::int64_t length) const {
    if (offset < 0 || length < 0 || offset > size() || length > size() - offset) {
      throw FontFormatError("Font data truncated: need " + std::to_string(length) + " bytes at " +
                            std::to_string(offset) + ", have " + std::to_string(size()));
    }
  }
  std::uint16_t u16(std::int64_t at) const {
    need(at, 2);
    return std::uint16_t(data_[std::size_t(at)] << 8 | data_[std::size_t(at) + 1]);
  }
  std::uint32_t u32(std::int64_t at) const {
    need(at, 4);
    const auto* p = data_.data() + at;
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
  }

  // The 16-byte table record at `at`; the table it describes must lie inside the data.
  TableRecord readRecord(std::int64_t at) const {
    TableRecord r{u32(at), u32(at + 4), u32(at + 8), u32(at + 12)};
    need(r.offset, r.length);
    return r;
  }

  // The record of `tag` in the face whose header starts at `header`.
  std::optional<TableRecord> findTable(std::int64_t header, std::uint32_t tag) const {
    const int count = u16(header + 4);
    // The search does not rely on sorted tags, and the first match wins. Only the matching record
    // has its table range checked, so a bad table elsewhere does not hide a good one. A count
    // larger than the data can hold ends in the truncation error of u32.
    for (int i = 0; i < count; ++i) {
      const std::int64_t at = header + 12 + 16 * std::int64_t(i);
      if (u32(at) == tag) return readRecord(at);
    }
    return std::nullopt;
  }

 private:
  FontData data_;
};

// Expects at most 0x10FFFF, which decodeUtf16 cannot exceed. Surrogate values are not refused but
// take the three-byte branch, as decodeUtf16 needs for unpaired ones.
void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | c >> 6);
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | c >> 12);
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | c >> 18);
    out += char(0x80 | (c >> 12 & 0x3F));
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// UTF-16 big-endian code units as UTF-8; a surrogate without its partner stays a code unit
// of its own (encoded as its three bytes), so it can never equal a valid name.
std::string decodeUtf16(const std::uint8_t* p, std::size_t length) {
  std::string out;
  for (std::size_t i = 0; i + 1 < length; i += 2) {
    std::uint32_t unit = std::uint32_t(p[i]) << 8 | p[i + 1];
    // Two units are joined only when the second is complete and a low surrogate. D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra step of 2 then keeps the low half from
    // being decoded again.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < length) {
      const std::uint32_t low = std::uint32_t(p[i + 2]) << 8 | p[i + 3];
      if (low >= 0xDC00 && low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    appendUtf8(out, unit);
  }
  return out;
}

// Macintosh Roman as ASCII: every byte of 0x80 or above is U+FFFD.
std::string decodeMacRoman(const std::uint8_t* p, std::size_t length) {
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    if (p[i] < 0x80) {
      out += char(p[i]);
    } else {
      // Names that differ only in such bytes therefore decode to the same text.
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

// Hands the PostScript names (name id 6) of a "name" table to `visit` in record order, one
// at a time, until it returns true; true when it did.
bool visitPostScriptNames(const Reader& r, const TableRecord& name, const std::function<bool(const std::string&)>& visit) {
  const std::int64_t t = name.offset;
  const int count = r.u16(t + 2);
  const int stringOffset = r.u16(t + 4);
  for (int i = 0; i < count; ++i) {
    // Records are 12 bytes each after a 6-byte header. Their string offsets count from
    // stringOffset, which itself counts from the start of the table.
    const std::int64_t at = t + 6 + 12 * std::int64_t(i);
    const int platform = r.u16(at);
    const int encoding = r.u16(at + 2);
    if (r.u16(at + 6) != 6) continue;
    const int length = r.u16(at + 8);
    const std::int64_t start = t + stringOffset + r.u16(at + 10);
    // Comes before the platform test, so a bad range fails the whole search even for a name that
    // would be skipped. The limit is the end of the data, not the length of the name table.
    r.need(start, length);
    const std::uint8_t* bytes = r.data().data() + start;
    if (platform == 3 && encoding == 1) {
      // An odd length cannot be whole UTF-16 units; without this the name would match with its
      // last byte dropped.
      if (length % 2 != 0) continue;
      if (visit(decodeUtf16(bytes, std::size_t(length)))) return true;
    } else if (platform == 1 && encoding == 0) {
      if (visit(decodeMacRoman(bytes, std::size_t(length)))) return true;
    }
  }
  return false;
}

// Overwrites two bytes that must already exist: the caller sizes the vector first.
void putU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = std::uint8_t(v >> 8);
  out[at + 1] = std::uint8_t(v);
}

void putU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  putU16(out, at, v >> 16);
  putU16(out, at + 2, v & 0xFFFF);
}

}  // namespace font_embedding_detail

bool isFontCollection(FontData data) {
  // The length test must come first, because FontBytes::u32 throws FontRangeError on fewer than 4
  // bytes.
  return data.size() > 3 && FontBytes(data).u32(0) == kFontCollectionTag;
}

std::optional<int> readFsType(FontData data) {
  using namespace font_embedding_detail;
  try {
    const Reader r(data);
    // A collection leaves here with no value, since "ttcf" is not a face version.
    if (!isSfntVersion(r.u32(0))) return std::nullopt;
    const auto os2 = r.findTable(0, fontTag("OS/2"));
    // The field takes bytes 8 and 9 of the table, hence the minimum of 10.
    if (os2 && os2->length > 9) return r.u16(std::int64_t(os2->offset) + 8);
    return std::nullopt;
  } catch (const FontFormatError&) {
    return std::nullopt;
  }
}

std::optional<int> faceIndexForPostScriptName(FontData collection, const std::string& postScriptName) {
  using namespace font_embedding_detail;
  const Reader r(collection);
  if (r.u32(0) != kFontCollectionTag) throw FontFormatError("Not a font collection");
  const std::int64_t numFonts = r.u32(8);
  // Checks the whole offset list before the first face, which also bounds the loop by the size of
  // the data. The product is 64-bit: 0x40000000 faces need 4294967296 bytes, where 32 bits would
  // give 0.
  r.need(12, 4 * numFonts);
  for (std::int64_t i = 0; i < numFonts; ++i) {
    const std::int64_t header = r.u32(12 + 4 * i);
    // A face without names is passed over, but a damaged one ends the search with an exception,
    // even if a later face would match.
    const auto name = r.findTable(header, fontTag("name"));
    if (!name) continue;
    if (visitPostScriptNames(r, *name, [&](const std::string& n) { return n == postScriptName; })) return int(i);
  }
  return std::nullopt;
}

std::optional<int> resolveFaceIndex(const NativeFontFace& face, FontData data) {
  // A known index is not compared with the data here. Values above INT_MAX are capped because a
  // plain cast could turn them into a plausible index, as 2^32 into 0.
  if (face.faceIndex >= 0) return face.faceIndex > INT_MAX ? INT_MAX : int(face.faceIndex);
  if (isFontCollection(data)) return faceIndexForPostScriptName(data, face.postScriptName);
  return 0;
}

std::optional<NativeFontFace> nearestFace(const std::vector<NativeFontFace>& faces, int weight, bool italic) {
  if (faces.empty()) return std::nullopt;
  // These pointers refer to the caller's vector, so the chosen face is copied on return.
  std::vector<const NativeFontFace*> candidates;
  for (const auto& f : faces)
    if (f.italic == italic) candidates.push_back(&f);
  if (candidates.empty())
    for (const auto& f : faces) candidates.push_back(&f);
  const NativeFontFace* best = nullptr;
  for (const NativeFontFace* f : candidates) {
    if (!best) {
      best = f;
      continue;
    }
    const std::int64_t distance = std::llabs(f->weight - weight);
    const std::int64_t bestDistance = std::llabs(best->weight - weight);
    // For weight 500, faces of 400 and 600 are both 100 away and 600 wins; a second 600 is not
    // heavier, so the earlier one stays.
    if (distance < bestDistance || (distance == bestDistance && f->weight > best->weight)) best = f;
  }
  return *best;
}

std::vector<std::uint8_t> extractCollectionFace(FontData collection, int faceIndex) {
  using namespace font_embedding_detail;
  const Reader r(collection);
  if (r.u32(0) != kFontCollectionTag) throw FontFormatError("Not a font collection");
  const std::int64_t numFonts = r.u32(8);
  // The count is held as a signed 64-bit value, so an empty collection reports the range 0..-1.
  if (faceIndex < 0 || faceIndex >= numFonts) {
    throw FontFormatError("Face " + std::to_string(faceIndex) + " out of range (0.." + std::to_string(numFonts - 1) +
                          ")");
  }
  const std::int64_t header = r.u32(12 + 4 * std::int64_t(faceIndex));
  const std::uint32_t version = r.u32(header);
  if (!isSfntVersion(version)) throw FontFormatError("Collection face is not an sfnt");
  const int numTables = r.u16(header + 4);
  // Each record is checked against the data before it is kept, and no more are reserved
  // than the data after the header can hold.
  std::vector<TableRecord> records;
  records.reserve(std::size_t(std::min<std::int64_t>(numTables, std::max<std::int64_t>(0, r.size() - header) / 16)));
  for (int i = 0; i < numTables; ++i) records.push_back(r.readRecord(header + 12 + 16 * std::int64_t(i)));

  // 64-bit sums: 65535 lengths of up to 4 GiB each cannot wrap around.
  const std::uint64_t directory = 12 + 16 * std::uint64_t(numTables);
  std::uint64_t unpadded = directory;
  for (const auto& t : records) unpadded += t.length;
  // Tables may overlap, so each can fit while their sum far exceeds the file. Refusing that before
  // the output is allocated keeps its size close to the input's: padding, left out of this sum,
  // adds at most 3 bytes per table.
  if (unpadded > std::uint64_t(r.size())) {
    throw FontFormatError("Face " + std::to_string(faceIndex) + " claims " + std::to_string(unpadded) +
                          " bytes in a " + std::to_string(r.size()) + "-byte collection");
  }
  std::vector<std::uint64_t> offsets;
  offsets.reserve(records.size());
  std::uint64_t at = directory;
  for (const auto& t : records) {
    offsets.push_back(at);
    // Rounds up to a multiple of 4: a length of 5 takes (5 + 3) / 4 * 4 = 8 bytes, 8 stays 8 and 0
    // stays 0.
    at += (std::uint64_t(t.length) + 3) / 4 * 4;
  }

  std::vector<std::uint8_t> out(at, 0);
  putU32(out, 0, version);
  putU16(out, 4, std::uint32_t(numTables));
  // The format derives these three search fields from the table count, which does not change here,
  // so they are copied.
  putU16(out, 6, r.u16(header + 6));
  putU16(out, 8, r.u16(header + 8));
  putU16(out, 10, r.u16(header + 10));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::size_t rec = 12 + 16 * i;
    putU32(out, rec, records[i].tag);
    putU32(out, rec + 4, records[i].checksum);
    putU32(out, rec + 8, std::uint32_t(offsets[i]));
    putU32(out, rec + 12, records[i].length);
    // readRecord has checked the source range, and the output was sized from these same offsets
    // and lengths. Bytes between tables keep the zeros they were created with.
    std::copy_n(collection.data() + records[i].offset, records[i].length, out.data() + offsets[i]);
  }
  return out;
}

}  // namespace kestrune

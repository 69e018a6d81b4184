/*
 * Serialises entries in three passes: local headers with their data, the central directory, then
 * the end records. The order is fixed, because the directory needs the local offsets and the end
 * records need the directory's offset and size. An override set on an entry or on the options
 * replaces the value otherwise computed from the content, so one declared field can disagree with
 * the real bytes. The result carries the offsets of the headers along with the bytes, so a caller
 * can locate them without parsing.
 */
#pragma once
// Test support: a raw ZIP builder that can write any field of the format (counts, disk numbers,
// attributes, sizes, CRC-32, names, ZIP64 records), so tests can make damaged and hostile
// archives that no ordinary writer would produce.
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::project::testing {

inline std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

inline std::uint32_t crc32Of(std::span<const std::uint8_t> bytes) {
  // The inner call yields zlib's starting value. Empty input gives 0, which is the CRC-32 of no
  // bytes.
  return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

// Raw deflate (no zlib header), as ZIP method 8 stores it.
inline std::vector<std::uint8_t> deflateRaw(std::span<const std::uint8_t> bytes, int level = Z_DEFAULT_COMPRESSION) {
  z_stream stream{};
  // The negative window size makes zlib leave out both its header and its checksum trailer.
  deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream. A buffer of that size lets the single Z_FINISH call
  // below take all the input and end the stream.
  std::vector<std::uint8_t> out(deflateBound(&stream, bytes.size()));
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // The buffer had the worst-case size; keep only what was produced.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// One archive member. Optionals left unset are worked out in buildRawZip, and the setters return
// the entry itself so that calls can be chained.
struct RawEntry {
  std::string name;
  std::vector<std::uint8_t> content;           // the uncompressed bytes
  std::uint16_t method = 0;                    // 0: data is content; 8: data is its raw deflate
  std::optional<std::vector<std::uint8_t>> data;  // the data written, in place of the default
  std::uint16_t versionMadeBy = 20;            // (3 << 8) | 20 for Unix
  std::uint16_t flags = 0;
  std::uint32_t externalAttributes = 0;
  std::optional<std::uint32_t> crc;            // default: CRC-32 of content
  std::optional<std::uint64_t> uncompressedSize;  // default: content size
  std::optional<std::uint64_t> compressedSize;    // default: data size, in both headers
  std::optional<std::uint64_t> localCompressedSize;  // local header only
  std::optional<std::string> localName;        // local header only
  bool zip64 = false;  // sizes and offset saturated, real values in ZIP64 extra fields

  explicit RawEntry(std::string entryName, std::vector<std::uint8_t> entryContent = {}, std::uint16_t entryMethod = 0)
      : name(std::move(entryName)), content(std::move(entryContent)), method(entryMethod) {}
  // Changes only the declared size, in both headers; the data and the CRC-32 still come from the
  // content.
  RawEntry& declaring(std::uint64_t size) { uncompressedSize = size; return *this; }
  RawEntry& withCrc(std::uint32_t value) { crc = value; return *this; }
  // The compressed size follows these bytes, while the CRC-32 and the uncompressed size still
  // follow `content`.
  RawEntry& withData(std::vector<std::uint8_t> bytes) { data = std::move(bytes); return *this; }
  RawEntry& withFlags(std::uint16_t bits) { flags = bits; return *this; }
  // Host number 3 in the high byte means Unix, whose file mode sits in the upper 16 bits of the
  // attributes. A symlink mode of 0120777 (0xA1FF) becomes 0xA1FF0000.
  RawEntry& madeOnUnix(std::uint32_t mode) {
    versionMadeBy = (3 << 8) | 20;
    externalAttributes = mode << 16;
    return *this;
  }
  RawEntry& withZip64Fields() { zip64 = true; return *this; }
};

struct RawZipOptions {
  std::optional<std::uint64_t> totalEntries;   // declared count; default: the entries given
  std::uint32_t diskNumber = 0;
  std::uint32_t directoryDisk = 0;
  bool zip64End = false;  // a ZIP64 end record and locator, with the plain end record saturated
  std::string comment;

  RawZipOptions& declaringEntries(std::uint64_t n) { totalEntries = n; return *this; }
  RawZipOptions& onDisks(std::uint32_t disk, std::uint32_t directory) {
    diskNumber = disk;
    directoryDisk = directory;
    return *this;
  }
  RawZipOptions& withZip64End() { zip64End = true; return *this; }
};

// The archive and the positions of its parts; localOffsets has one element per entry, in the order
// given.
struct RawZip {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint64_t> localOffsets;
  std::uint64_t directoryOffset = 0;
  std::uint64_t endOffset = 0;  // the plain end record
};

namespace detail {
// Little-endian, keeping just the low 16 bits: a count of 70000 is written as 4464.
inline void put16(std::vector<std::uint8_t>& out, std::uint64_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The low half goes first, so 0x04034b50 comes out as the bytes 50 4b 03 04.
inline void put32(std::vector<std::uint8_t>& out, std::uint64_t v) {
  put16(out, v & 0xffff);
  put16(out, (v >> 16) & 0xffff);
}
inline void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  put32(out, v & 0xffffffffu);
  put32(out, v >> 32);
}
inline void putBytes(std::vector<std::uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }
}  // namespace detail

inline RawZip buildRawZip(const std::vector<RawEntry>& entries, const RawZipOptions& options = {}) {
  using namespace detail;
  RawZip zip;
  std::vector<std::uint8_t>& out = zip.bytes;
  std::vector<std::vector<std::uint8_t>> datas;
  for (const RawEntry& e : entries) {
    // Explicit data wins; otherwise method 8 deflates the content, and other method numbers store
    // it unchanged.
    std::vector<std::uint8_t> data = e.data ? *e.data : (e.method == 8 ? deflateRaw(e.content) : e.content);
    const std::uint64_t usize = e.uncompressedSize.value_or(e.content.size());
    const std::uint64_t csize = e.compressedSize.value_or(data.size());
    // The fallbacks chain: the local value, then compressedSize, then the real data size. With 10
    // data bytes and compressedSize 99, both headers say 99; adding localCompressedSize 5 changes
    // the local header alone.
    const std::uint64_t localCsize = e.localCompressedSize.value_or(csize);
    const std::string localName = e.localName.value_or(e.name);
    zip.localOffsets.push_back(out.size());
    put32(out, 0x04034b50);
    // Version 4.5 is the first that knows ZIP64; 20 stands for 2.0.
    put16(out, e.zip64 ? 45 : 20);
    put16(out, e.flags);
    put16(out, e.method);
    put32(out, 0);  // time and date
    put32(out, e.crc.value_or(crc32Of(e.content)));
    put32(out, e.zip64 ? 0xffffffffu : localCsize);
    put32(out, e.zip64 ? 0xffffffffu : usize);
    put16(out, localName.size());
    // A 4-byte field header plus two 8-byte sizes.
    put16(out, e.zip64 ? 20 : 0);
    putBytes(out, localName);
    if (e.zip64) {
      put16(out, 1);
      put16(out, 16);
      // The extra field puts the uncompressed size first, the reverse of the order in the fixed
      // header.
      put64(out, usize);
      put64(out, localCsize);
    }
    out.insert(out.end(), data.begin(), data.end());
    // Kept for the directory pass, which needs the data size, so nothing is deflated twice.
    datas.push_back(std::move(data));
  }
  zip.directoryOffset = out.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RawEntry& e = entries[i];
    const std::uint64_t usize = e.uncompressedSize.value_or(e.content.size());
    const std::uint64_t csize = e.compressedSize.value_or(datas[i].size());
    put32(out, 0x02014b50);
    put16(out, e.versionMadeBy);
    put16(out, e.zip64 ? 45 : 20);
    put16(out, e.flags);
    put16(out, e.method);
    put32(out, 0);
    put32(out, e.crc.value_or(crc32Of(e.content)));
    put32(out, e.zip64 ? 0xffffffffu : csize);
    put32(out, e.zip64 ? 0xffffffffu : usize);
    put16(out, e.name.size());
    // A 4-byte field header plus three 8-byte values, since the directory also holds the local
    // header offset.
    put16(out, e.zip64 ? 28 : 0);
    put16(out, 0);  // comment
    put16(out, 0);  // disk start
    put16(out, 0);  // internal attributes
    put32(out, e.externalAttributes);
    put32(out, e.zip64 ? 0xffffffffu : zip.localOffsets[i]);
    putBytes(out, e.name);
    if (e.zip64) {
      put16(out, 1);
      put16(out, 24);
      put64(out, usize);
      put64(out, csize);
      put64(out, zip.localOffsets[i]);
    }
  }
  // Taken before any end record is appended, or those bytes would count as part of the directory.
  const std::uint64_t directorySize = out.size() - zip.directoryOffset;
  const std::uint64_t total = options.totalEntries.value_or(entries.size());
  if (options.zip64End) {
    const std::uint64_t recordOffset = out.size();
    put32(out, 0x06064b50);
    // The record size leaves out the signature and this field itself: 2 + 2 + 4 + 4 + 8 + 8 + 8 +
    // 8 = 44.
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, options.diskNumber);
    put32(out, options.directoryDisk);
    // Written twice, as the count on this disk and the count overall, so an override changes both
    // alike.
    put64(out, total);
    put64(out, total);
    put64(out, directorySize);
    put64(out, zip.directoryOffset);
    // The locator follows the record and points back to its start; its disk total stays 1 whatever
    // onDisks sets.
    put32(out, 0x07064b50);
    put32(out, options.directoryDisk);
    put64(out, recordOffset);
    put32(out, 1);
  }
  zip.endOffset = out.size();
  put32(out, 0x06054b50);
  // With a ZIP64 end, saturated fields send the reader to the ZIP64 record, which holds the real
  // or overridden values.
  put16(out, options.zip64End ? 0xffff : options.diskNumber);
  put16(out, options.zip64End ? 0xffff : options.directoryDisk);
  put16(out, options.zip64End ? 0xffff : total);
  put16(out, options.zip64End ? 0xffff : total);
  put32(out, options.zip64End ? 0xffffffffu : directorySize);
  put32(out, options.zip64End ? 0xffffffffu : zip.directoryOffset);
  put16(out, options.comment.size());
  putBytes(out, options.comment);
  return zip;
}

}  // namespace kestrune::project::testing

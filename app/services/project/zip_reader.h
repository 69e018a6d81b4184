#pragma once
// A ZIP reader over a random-access source (bytes in memory or an open file).
//
// Reading happens in three separate steps so that an archive can be checked before any of its
// content is touched:
//   1. constructing a ZipReader reads the end-of-central-directory record (and the ZIP64 end
//      records) and the central-directory headers, and nothing else;
//   2. decodeEntries() builds the entry list in archive order, calling back once per entry;
//   3. read() inflates one entry on demand, in chunks, into a stream the caller supplies.
// Only stored (method 0) and deflate (method 8) entries can be read. Reads never go past the
// end of the source. Bytes that hold no end-of-central-directory record are an archive
// without entries.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/services/project/zip_error.h"

namespace kestrune::project {

// Random-access bytes of an archive. Implementations are safe to read from one thread at a time.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `out` with the bytes at `offset`. Callers never ask for bytes past size(); a source
  // that cannot deliver them (a file that shrank, an I/O error) throws ZipError.
  virtual void readAt(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;

  // A source that owns its bytes.
  static std::shared_ptr<const ZipSource> fromBytes(std::vector<std::uint8_t> bytes);
  // A source over bytes the caller keeps alive for as long as the source and its readers live.
  static std::shared_ptr<const ZipSource> viewBytes(std::span<const std::uint8_t> bytes);
  // A source over an open file; its size is taken once, when it is opened. Throws ZipError
  // when the file cannot be opened.
  static std::shared_ptr<const ZipSource> openFile(const std::filesystem::path& path);
};

// Bytes handed to an output stream in one piece: what remains of a stored entry's data.
class ZipInputStream {
 public:
  virtual ~ZipInputStream() = default;
  // Bytes not read yet.
  virtual std::uint64_t remaining() const = 0;
  // Reads up to out.size() bytes; returns how many were read (0 only at the end).
  virtual std::size_t read(std::span<std::uint8_t> out) = 0;
};

// Receives an entry's content as it is produced. The reader writes a stored entry's data with
// writeRest() and inflated data with writeBytes() in chunks of at most kZipChunkBytes.
class ZipOutputStream {
 public:
  virtual ~ZipOutputStream() = default;
  virtual void writeByte(std::uint8_t byte);
  virtual void writeBytes(std::span<const std::uint8_t> bytes) = 0;
  // Writes everything that remains in `input` (by default in chunks through writeBytes).
  virtual void writeRest(ZipInputStream& input);
};

inline constexpr std::size_t kZipChunkBytes = 65536;

// The end-of-central-directory record, with the ZIP64 end record's values in place of the
// 16- and 32-bit fields when the archive has one.
struct ZipEndRecord {
  std::uint32_t diskNumber = 0;          // number of this disk
  std::uint32_t directoryDisk = 0;       // disk where the central directory starts
  std::uint64_t entriesOnDisk = 0;
  std::uint64_t totalEntries = 0;        // declared total number of entries
  std::uint64_t directorySize = 0;
  std::uint64_t directoryOffset = 0;
  bool zip64 = false;                    // the values came from a ZIP64 end record

  bool operator==(const ZipEndRecord&) const = default;
};

// One central-directory header, with the sizes, offset and disk resolved from its ZIP64 extra
// field where the 32- or 16-bit fields say so.
struct ZipEntry {
  std::string name;                      // bytes as stored (UTF-8 when flagged, or ASCII)
  std::uint16_t versionMadeBy = 0;       // high byte: host system (3 = Unix)
  std::uint16_t versionNeeded = 0;
  std::uint16_t flags = 0;               // general-purpose bits (0: encrypted, 11: UTF-8 name)
  std::uint16_t method = 0;              // 0 stored, 8 deflate
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;    // declared size
  std::uint32_t diskStart = 0;
  std::uint16_t internalAttributes = 0;
  std::uint32_t externalAttributes = 0;  // high 16 bits: Unix mode when made on Unix
  std::uint64_t localHeaderOffset = 0;

  bool isDirectory() const { return !name.empty() && name.back() == '/'; }
  // Made on Unix (version-made-by host 3) with the file type of a symbolic link (0xA).
  bool isSymbolicLink() const;
  bool isEncrypted() const { return (flags & 0x0001) != 0; }
  bool hasUtf8Name() const { return (flags & 0x0800) != 0; }

  bool operator==(const ZipEntry&) const = default;
};

// The central directory as read, before anything is decoded or inflated.
struct ZipCentralDirectory {
  ZipEndRecord end;
  std::vector<ZipEntry> headers;         // in directory order, as many as were read
};

class ZipReader {
 public:
  // Reads the central directory of `source`. Throws ZipFormatError when the end records or the
  // directory are cut short or point outside the source.
  explicit ZipReader(std::shared_ptr<const ZipSource> source);

  const ZipSource& source() const { return *source_; }
  const ZipCentralDirectory& directory() const { return directory_; }

  // Builds the entry list from the directory, in archive order, calling `onEntry` (when given)
  // once for each entry as it is created; an exception of `onEntry` stops the pass and leaves
  // the list as it was. Calling it again rebuilds the list.
  void decodeEntries(const std::function<void(const ZipEntry&)>& onEntry = {});
  // The decoded entries in archive order (empty before decodeEntries).
  const std::vector<ZipEntry>& entries() const { return entries_; }
  // The first decoded entry of exactly this name, or null.
  const ZipEntry* find(std::string_view name) const;

  // Where the bytes of `entry` lie in the source: from its local header to the end of its
  // data. Checks the local header against the central one as read() does, and throws the
  // same ZipFormatError when they disagree or the data runs past the end.
  struct DataRange {
    std::uint64_t headerStart = 0;  // the local header
    std::uint64_t dataStart = 0;    // the stored or compressed data
    std::uint64_t end = 0;          // one past the data
  };
  DataRange dataRange(const ZipEntry& entry) const;

  // Writes the content of `entry` (one of this archive's entries) into `out`, inflating it
  // when it is compressed. Checks the local header against the central one first. Throws
  // ZipFormatError naming the entry for an encrypted entry, an unsupported method, a local
  // header that is cut short or disagrees, data past the end, or broken deflate data.
  // Exceptions of `out` pass through. Sizes and CRC-32 are not checked here.
  void read(const ZipEntry& entry, ZipOutputStream& out) const;

 private:
  std::shared_ptr<const ZipSource> source_;
  ZipCentralDirectory directory_;
  std::uint64_t directoryStart_ = 0;     // where the directory really starts in the source
  std::vector<ZipEntry> entries_;
  std::unordered_map<std::string, std::size_t> byName_;
};

}  // namespace kestrune::project

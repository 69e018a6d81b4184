#pragma once
// Archive limits and entry checks of the family project file (".kestrune").
//
// A family project file may be damaged or hostile. A load goes in this order:
//   1. read the central directory (ZipReader's constructor) and validateDirectory() it;
//   2. decode the entries with the duplicate-name guard (duplicateGuard()) and validate() them;
//   3. readBytes() each entry when its bytes are needed, under the load's budget.
// open() runs steps 1 and 2. Nothing is inflated before both pass. Every refusal throws
// KestruneArchiveFormatError with a message that begins "Invalid .kestrune file: ".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/project/zip_reader.h"

namespace kestrune::project {

// A refusal of the archive checks; message() is the system's own text for the check (what()
// shows a NUL of an entry name as "\0").
class KestruneArchiveFormatError : public std::runtime_error {
 public:
  explicit KestruneArchiveFormatError(const std::string& message)
      : std::runtime_error(visibleMessage(message)), message_(message) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

class KestruneLoadBudget;

// The limits of one kind of archive. The family project file uses the default instance; other
// archives make their own values.
class KestruneArchivePolicy {
 public:
  KestruneArchivePolicy() = default;
  KestruneArchivePolicy(std::int64_t maxEntries, std::int64_t maxEntryBytes, std::int64_t maxManifestBytes,
                        std::int64_t maxPreviewBytes, std::int64_t maxLutBytes,
                        std::int64_t maxColorProfileBytes, std::int64_t maxMaterializedBytes,
                        std::int64_t maxFontBytes, std::int64_t maxMetadataBytes);

  static const KestruneArchivePolicy& defaults();

  std::int64_t maxEntries() const { return maxEntries_; }
  std::int64_t maxEntryBytes() const { return maxEntryBytes_; }
  std::int64_t maxManifestBytes() const { return maxManifestBytes_; }
  std::int64_t maxPreviewBytes() const { return maxPreviewBytes_; }
  std::int64_t maxLutBytes() const { return maxLutBytes_; }
  std::int64_t maxColorProfileBytes() const { return maxColorProfileBytes_; }
  std::int64_t maxMaterializedBytes() const { return maxMaterializedBytes_; }
  std::int64_t maxFontBytes() const { return maxFontBytes_; }
  std::int64_t maxMetadataBytes() const { return maxMetadataBytes_; }

  // The cap of an entry name; first match wins: "manifest.json", "preview.png", then the
  // prefixes "page_previews/", "user_luts/", "color_profiles/", "fonts/", "metadata/"; any
  // other name gets maxEntryBytes.
  std::int64_t maxBytesFor(std::string_view name) const;

  // An entry name is unsafe when it is empty, begins with "/", begins with a drive letter and
  // ":/", contains a backslash or a NUL, or has a part "." or ".." between slashes.
  static bool isUnsafeEntryName(std::string_view name);

  // The checks of the central directory as read, before any entry is decoded: disk numbers,
  // declared entry count against the headers read, the entry count, then per header in order
  // the duplicate check and validateEntry() (a Unix symbolic link by its version-made-by and
  // attribute bits).
  void validateDirectory(const ZipCentralDirectory& directory) const;
  // The checks of the decoded entry list: the entry count, then validateEntry() for each entry.
  void validate(std::span<const ZipEntry> entries) const;
  // Refuses more than maxEntries entries.
  void validateEntryCount(std::int64_t count) const;
  // Refuses a symbolic link, an unsafe name, and a size below 0 or above the name's cap.
  void validateEntry(bool isSymbolicLink, std::string_view name, std::int64_t size) const;

  // A callback for ZipReader::decodeEntries that refuses a name it has already seen.
  static std::function<void(const ZipEntry&)> duplicateGuard();

  // Reads the central directory of `source`, checks it, decodes the entries under the
  // duplicate guard and checks them. Throws ZipFormatError for bytes the reader cannot parse
  // and KestruneArchiveFormatError for a refusal.
  ZipReader open(std::shared_ptr<const ZipSource> source) const;

  // The content of `entry`, inflated into a BoundedOutputMemoryStream limited to the name's
  // cap, then checked against the declared size and the CRC-32.
  std::vector<std::uint8_t> readBytes(const ZipReader& reader, const ZipEntry& entry) const;
  // The same under a load's budget: the declared size is checked before reading and the bytes
  // read are added after.
  std::vector<std::uint8_t> readBytes(const ZipReader& reader, const ZipEntry& entry,
                                      KestruneLoadBudget& budget) const;

  bool operator==(const KestruneArchivePolicy&) const = default;

 private:
  std::int64_t maxEntries_ = 32768;
  std::int64_t maxEntryBytes_ = 536870912;        // 512 MiB
  std::int64_t maxManifestBytes_ = 67108864;      // 64 MiB
  std::int64_t maxPreviewBytes_ = 67108864;       // 64 MiB
  std::int64_t maxLutBytes_ = 4194304;            // 4 MiB
  std::int64_t maxColorProfileBytes_ = 16777216;  // 16 MiB
  std::int64_t maxMaterializedBytes_ = 2147483648;  // 2 GiB
  std::int64_t maxFontBytes_ = 33554432;          // 32 MiB
  std::int64_t maxMetadataBytes_ = 1048576;       // 1 MiB
};

// The running total of bytes taken out of one archive in one load.
class KestruneLoadBudget {
 public:
  explicit KestruneLoadBudget(std::int64_t maxBytes) : maxBytes_(maxBytes) {}
  explicit KestruneLoadBudget(const KestruneArchivePolicy& policy)
      : KestruneLoadBudget(policy.maxMaterializedBytes()) {}

  // Refuses a declared size below 0 or above what is left of the budget.
  void checkBeforeRead(std::int64_t declaredSize) const;
  void addRead(std::uint64_t bytes);
  std::int64_t total() const { return total_; }

 private:
  std::int64_t maxBytes_;
  std::int64_t total_ = 0;
};

// A growable in-memory output stream that refuses to grow past its limit. Every write of k
// bytes (1 for a byte, the length of a list, the bytes left in an input) is checked first:
// when k is negative or the bytes written plus k pass the limit, the write fails and nothing of
// it is stored.
//
// Bytes past `storedBytes` (the entry's declared size) are counted but not kept, so an entry
// that inflates far past its declared size costs memory near that size while its count still
// reaches the size check. Without `storedBytes` everything up to the limit is kept.
class BoundedOutputMemoryStream final : public ZipOutputStream {
 public:
  static constexpr std::int64_t kInitialCapacity = 32768;

  BoundedOutputMemoryStream(std::int64_t limit, std::string entryName, std::int64_t storedBytes = -1);

  void writeByte(std::uint8_t byte) override;
  void writeBytes(std::span<const std::uint8_t> bytes) override;
  void writeRest(ZipInputStream& input) override;

  std::int64_t limit() const { return limit_; }
  // Bytes written so far, kept or only counted.
  std::int64_t length() const { return length_; }
  // Bytes of storage reserved.
  std::size_t capacity() const { return bytes_.capacity(); }
  // The kept bytes (all of them when length() <= storedBytes).
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> takeBytes() { return std::move(bytes_); }

 private:
  void check(std::int64_t k) const;
  void keep(std::span<const std::uint8_t> bytes);

  std::int64_t limit_;
  std::string entryName_;
  std::int64_t storedBytes_;
  std::int64_t length_ = 0;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace kestrune::project

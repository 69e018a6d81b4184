#pragma once
// A ZIP writer on libzip, to bytes in memory or to a file.
//
// Entries keep the order in which they are first added; adding a name again replaces the
// earlier entry in its position. Names are written as UTF-8 (flagged when they are not
// ASCII); sizes and CRC-32 are filled in when the archive is finished. A name that the archive
// checks of this system would refuse (see KestruneArchivePolicy::isUnsafeEntryName) is refused
// here, so no archive written here fails its own reader's name checks.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/project/zip_error.h"

struct zip;
struct zip_source;

namespace kestrune::project {

enum class ZipCompression {
  deflate,  // method 8 at libzip's default level
  stored,   // method 0
};

class ZipWriter {
 public:
  // An archive built in memory; finish() returns its bytes.
  ZipWriter();
  // An archive written to `target` by finish(), which replaces the file whole. Throws ZipError
  // when the file cannot be created.
  explicit ZipWriter(const std::filesystem::path& target);
  // An unfinished archive is discarded (a file target is left untouched).
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds a file entry holding `bytes`, or replaces the entry of that name in its position.
  // Throws ZipError naming the entry when the name is unsafe or libzip refuses it; the archive
  // is then unchanged.
  void addFile(std::string_view name, std::vector<std::uint8_t> bytes,
               ZipCompression compression = ZipCompression::deflate);
  // The same with the entry marked as a regular Unix file with the permission bits `mode`
  // (0644, say): made on Unix, so peers restore the mode on extraction.
  void addFile(std::string_view name, std::vector<std::uint8_t> bytes, ZipCompression compression,
               std::uint16_t unixMode);
  // Adds a file entry whose content is the first `length` bytes of the file at `source`,
  // read in chunks when the archive is finished, so a large file is never held in memory.
  // The entry gets the time it was added. Finishing fails when the file cannot be read then
  // or holds fewer than `length` bytes. With `unixMode`, as above.
  void addFileFromPath(std::string_view name, const std::filesystem::path& source, std::uint64_t length,
                       ZipCompression compression, std::optional<std::uint16_t> unixMode = std::nullopt);
  // Adds a directory entry; a missing trailing "/" is added. A directory already present stays.
  void addDirectory(std::string_view name);

  std::size_t entryCount() const;

  // Writes the archive. In memory it returns the bytes; to a file it writes the file and returns
  // nothing. Throws ZipError when writing fails. The writer takes no more entries afterwards.
  std::vector<std::uint8_t> finish();

 private:
  void requireOpen() const;
  std::uint64_t addSource(std::string_view name, zip_source* source);
  void setCompression(std::string_view name, std::uint64_t index, ZipCompression compression);
  void setUnixMode(std::string_view name, std::uint64_t index, std::uint16_t mode);

  zip* archive_ = nullptr;
  zip_source* buffer_ = nullptr;                     // the in-memory target, or null
  std::optional<std::filesystem::path> target_;      // the file target, or none
  std::vector<std::vector<std::uint8_t>> contents_;  // each entry's bytes, by entry index
};

}  // namespace kestrune::project

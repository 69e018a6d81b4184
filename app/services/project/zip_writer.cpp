/*
 * Builds a ZIP archive through libzip, either in a memory buffer or for a target file. Adding an
 * entry checks its name, wraps its content in a libzip source and hands that over; the content is
 * not compressed or written until finish() closes the archive. For that reason the writer keeps
 * in-memory content alive itself, by entry index. `archive_` doubles as the open mark: finish()
 * sets it to null whether it succeeds or fails, and every later call that needs an open archive
 * throws.
 */
#include "app/services/project/zip_writer.h"

#include <zip.h>

#include <sys/stat.h>

#include <ctime>
#include <fstream>

#include "app/services/project/kestrune_archive_policy.h"

namespace kestrune::project {

namespace {

std::string zipWriterInQuotes(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Copies the text before zip_error_fini(), which may free the memory it lives in. The error is
// used up afterwards, so call this once per error.
std::string libzipError(zip_error_t* error) {
  const std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

// The end record of an archive without entries (libzip writes nothing at all for one).
std::vector<std::uint8_t> emptyArchive() {
  // The signature "PK" 5 6 followed by 18 zero bytes: no disks, no entries, an empty directory and
  // no comment.
  std::vector<std::uint8_t> bytes(22, 0);
  bytes[0] = 'P';
  bytes[1] = 'K';
  bytes[2] = 5;
  bytes[3] = 6;
  return bytes;
}

// Writes a sibling named like the target plus ".partial" and renames it over the target. A sibling
// is on the same file system, which rename needs. The inner block closes the stream before the
// rename.
void writeFileWhole(const std::filesystem::path& target, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::path partial = target;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw ZipError("ZIP archive: cannot write " + zipWriterInQuotes(target.string()));
  }
  std::error_code ec;
  std::filesystem::rename(partial, target, ec);
  if (ec) {
    // The overload with an error code does not throw, so a failed cleanup cannot displace the
    // ZipError below.
    std::filesystem::remove(partial, ec);
    throw ZipError("ZIP archive: cannot write " + zipWriterInQuotes(target.string()));
  }
}

}  // namespace

ZipWriter::ZipWriter() {
  zip_error_t error;
  zip_error_init(&error);
  buffer_ = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer_ == nullptr) throw ZipError("ZIP archive: cannot create an archive in memory: " + libzipError(&error));
  // On success the archive takes over the source reference. On failure it stays with the caller
  // and is freed here, since the destructor does not run for a constructor that throws.
  archive_ = zip_open_from_source(buffer_, ZIP_TRUNCATE, &error);
  if (archive_ == nullptr) {
    zip_source_free(buffer_);
    throw ZipError("ZIP archive: cannot create an archive in memory: " + libzipError(&error));
  }
  zip_error_fini(&error);
  // Without this second reference zip_close() or zip_discard() would free the buffer while
  // `buffer_` still points to it.
  zip_source_keep(buffer_);  // the bytes are read out of it after zip_close
}

ZipWriter::ZipWriter(const std::filesystem::path& target) : target_(target) {
  int code = 0;
  // ZIP_TRUNCATE ignores what the file holds now, so an older file that is no archive is no
  // obstacle. The file on disk is not replaced before zip_close().
  archive_ = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive_ == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    throw ZipError("ZIP archive: cannot create " + zipWriterInQuotes(target.string()) + ": " + libzipError(&error));
  }
}

// Covers what finish() left over: both pointers for an unfinished memory archive, or just
// `buffer_` after an empty one or a failed close or read-back.
ZipWriter::~ZipWriter() {
  if (archive_ != nullptr) zip_discard(archive_);
  if (buffer_ != nullptr) zip_source_free(buffer_);
}

void ZipWriter::requireOpen() const {
  if (archive_ == nullptr) throw ZipError("ZIP archive: the archive is already finished");
}

// Takes ownership of `source` in every case: libzip owns it after success, and it is freed here
// after a failure, so callers must not free it. ZIP_FL_OVERWRITE makes libzip reuse the index of
// an entry with the same name, which keeps its position. The copy of the name supplies the
// terminating null that a string_view lacks.
std::uint64_t ZipWriter::addSource(std::string_view name, zip_source* source) {
  const std::string entryName(name);
  const zip_int64_t index = zip_file_add(archive_, entryName.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    throw ZipError("ZIP archive: cannot add entry " + zipWriterInQuotes(name) + ": " + zip_strerror(archive_));
  }
  return static_cast<std::uint64_t>(index);
}

void ZipWriter::setCompression(std::string_view name, std::uint64_t index, ZipCompression compression) {
  const zip_int32_t method = compression == ZipCompression::stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  if (zip_set_file_compression(archive_, index, method, 0) != 0)
    throw ZipError("ZIP archive: cannot set the compression of entry " + zipWriterInQuotes(name) + ": " +
                   zip_strerror(archive_));
}

void ZipWriter::setUnixMode(std::string_view name, std::uint64_t index, std::uint16_t mode) {
  // Mode 0644 becomes 0100644, or 0x81A4, and then 0x81A40000. The cast comes before the shift
  // because bit 31 gets set, which a signed int could not hold. The mask drops any file type bits
  // in `mode`.
  const zip_uint32_t attributes = static_cast<zip_uint32_t>(S_IFREG | (mode & 07777)) << 16;
  if (zip_file_set_external_attributes(archive_, index, 0, ZIP_OPSYS_UNIX, attributes) != 0)
    throw ZipError("ZIP archive: cannot set the mode of entry " + zipWriterInQuotes(name) + ": " + zip_strerror(archive_));
}

void ZipWriter::addFile(std::string_view name, std::vector<std::uint8_t> bytes, ZipCompression compression) {
  requireOpen();
  if (KestruneArchivePolicy::isUnsafeEntryName(name)) throw ZipError("ZIP archive: unsafe entry name " + zipWriterInQuotes(name));
  // The last argument 0 means libzip neither copies nor frees these bytes, so their address must
  // stay valid until the archive is closed or discarded.
  zip_source_t* source = zip_source_buffer(archive_, bytes.data(), bytes.size(), 0);
  if (source == nullptr)
    throw ZipError("ZIP archive: cannot add entry " + zipWriterInQuotes(name) + ": " + zip_strerror(archive_));
  const std::uint64_t index = addSource(name, source);
  // libzip reads the bytes when the archive is finished, so they are kept from here on; a
  // replaced entry's old bytes are released, since libzip has already let go of their source.
  const auto at = static_cast<std::size_t>(index);
  // Slots are matched to entry indexes, so directories and streamed files can leave empty ones:
  // with a directory at index 3, a file added at 4 grows the list to 5. Growing moves the inner
  // vectors but not their heap blocks, so the addresses libzip holds stay valid.
  if (contents_.size() <= at) contents_.resize(at + 1);
  // A move passes on the same heap block that the source points to; a copy here would leave libzip
  // with a dangling pointer.
  contents_[at] = std::move(bytes);
  setCompression(name, index, compression);
}

void ZipWriter::addFile(std::string_view name, std::vector<std::uint8_t> bytes, ZipCompression compression,
                        std::uint16_t unixMode) {
  addFile(name, std::move(bytes), compression);
  // The overload above returns no index, so the entry is looked up again by the name it was just
  // given.
  setUnixMode(name, static_cast<std::uint64_t>(zip_name_locate(archive_, std::string(name).c_str(), ZIP_FL_ENC_UTF_8)),
              unixMode);
}

void ZipWriter::addFileFromPath(std::string_view name, const std::filesystem::path& sourcePath, std::uint64_t length,
                                ZipCompression compression, std::optional<std::uint16_t> unixMode) {
  requireOpen();
  if (KestruneArchivePolicy::isUnsafeEntryName(name)) throw ZipError("ZIP archive: unsafe entry name " + zipWriterInQuotes(name));
  if (length == 0) {  // libzip reads a length of 0 as "the whole file"
    // The file at `sourcePath` is not opened in this case, so it need not even exist.
    if (unixMode) addFile(name, {}, compression, *unixMode);
    else addFile(name, {}, compression);
    return;
  }
  zip_source_t* source =
      zip_source_file(archive_, sourcePath.c_str(), 0, static_cast<zip_int64_t>(length));
  if (source == nullptr)
    throw ZipError("ZIP archive: cannot add entry " + zipWriterInQuotes(name) + " from " + zipWriterInQuotes(sourcePath.string()) +
                   ": " + zip_strerror(archive_));
  const std::uint64_t index = addSource(name, source);
  const auto at = static_cast<std::size_t>(index);
  // The entry may have replaced one held in memory, whose bytes are no longer needed. The slot
  // itself stays, so that later indexes still match.
  if (at < contents_.size()) contents_[at].clear();
  setCompression(name, index, compression);
  // Otherwise libzip would take over the modification time of the source file.
  if (zip_file_set_mtime(archive_, index, std::time(nullptr), 0) != 0)
    throw ZipError("ZIP archive: cannot set the time of entry " + zipWriterInQuotes(name) + ": " + zip_strerror(archive_));
  if (unixMode) setUnixMode(name, index, *unixMode);
}

void ZipWriter::addDirectory(std::string_view name) {
  requireOpen();
  std::string entryName(name);
  if (entryName.empty() || entryName.back() != '/') entryName += '/';
  // Checked with the slash in place, so the check sees the name exactly as it would be written.
  if (KestruneArchivePolicy::isUnsafeEntryName(entryName))
    throw ZipError("ZIP archive: unsafe entry name " + zipWriterInQuotes(entryName));
  // zip_dir_add() reports an error for a name that already exists, so a repeated directory returns
  // before it.
  if (zip_name_locate(archive_, entryName.c_str(), ZIP_FL_ENC_UTF_8) >= 0) return;
  if (zip_dir_add(archive_, entryName.c_str(), ZIP_FL_ENC_UTF_8) < 0)
    throw ZipError("ZIP archive: cannot add entry " + zipWriterInQuotes(entryName) + ": " + zip_strerror(archive_));
}

std::size_t ZipWriter::entryCount() const {
  requireOpen();
  return static_cast<std::size_t>(zip_get_num_entries(archive_, 0));
}

std::vector<std::uint8_t> ZipWriter::finish() {
  requireOpen();
  if (zip_get_num_entries(archive_, 0) == 0) {
    // Discarded and set to null before the file is written, so the writer counts as finished even
    // if that write throws.
    zip_discard(archive_);
    archive_ = nullptr;
    if (target_) {
      writeFileWhole(*target_, emptyArchive());
      return {};
    }
    return emptyArchive();
  }
  // Here libzip reads all sources, compresses and writes, so `contents_` must be intact until it
  // returns. After a failure the archive still exists: its error text is copied first, then it is
  // discarded, and only then are the bytes released.
  if (zip_close(archive_) != 0) {
    const std::string reason = zip_strerror(archive_);
    zip_discard(archive_);
    archive_ = nullptr;
    contents_.clear();
    throw ZipError("ZIP archive: cannot write " +
                   (target_ ? zipWriterInQuotes(target_->string()) : std::string("the archive")) + ": " + reason);
  }
  // A successful zip_close() has freed the archive; a pointer left here would make the destructor
  // free it again.
  archive_ = nullptr;
  contents_.clear();
  if (target_) return {};

  std::vector<std::uint8_t> bytes;
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The order matters: the size is used only if libzip marks it valid, and the source is opened
  // last, so none of these failures leaves it open.
  if (zip_source_stat(buffer_, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 || zip_source_open(buffer_) != 0)
    throw ZipError("ZIP archive: cannot read back the archive bytes");
  bytes.resize(stat.size);
  const zip_int64_t n = zip_source_read(buffer_, bytes.data(), bytes.size());
  zip_source_close(buffer_);
  // A short read is treated as an error, not returned as a truncated archive. `buffer_` is still
  // set then and the destructor frees it.
  if (n < 0 || static_cast<zip_uint64_t>(n) != stat.size) throw ZipError("ZIP archive: cannot read back the archive bytes");
  zip_source_free(buffer_);
  buffer_ = nullptr;
  return bytes;
}

}  // namespace kestrune::project

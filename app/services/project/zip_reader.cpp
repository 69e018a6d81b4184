/*
 * Locates and parses an archive's directory from its end backwards, then hands out entry content
 * on request. Every byte comes through a ZipSource, backed by memory or by a file descriptor, and
 * multi-byte fields are assembled by the little-endian helpers. The constructor fills the
 * directory and records its start, which dataRange() later uses as the upper bound for entry data.
 * read() relies on dataRange() for the position, then either passes the stored bytes on or
 * inflates them. Offsets and lengths from the archive are compared with known bounds before they
 * are used for a read.
 */
#include "app/services/project/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "toolkit/plugins/atomic_file.h"

namespace kestrune::project {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndBytes = 22;
constexpr std::size_t kZip64LocatorBytes = 20;
constexpr std::size_t kZip64EndBytes = 56;
constexpr std::size_t kCentralBytes = 46;
constexpr std::size_t kLocalBytes = 30;
constexpr std::size_t kMaxCommentBytes = 65535;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
// A header field with all bits set is saturated: the real value did not fit and is looked for in
// the ZIP64 extra field.
constexpr std::uint32_t kMax32 = 0xffffffffu;
constexpr std::uint16_t kMax16 = 0xffffu;

// Building the value byte by byte works on any host byte order and needs no alignment of p. The
// bytes 50 4b 03 04 give 0x04034b50 through le32(), which is kLocalSignature.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

std::string zipReaderInQuotes(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The buffer is allocated before anything is read, so callers must bound `size` by the archive's
// extent first. A size of zero does not touch the source at all.
std::vector<std::uint8_t> readRange(const ZipSource& source, std::uint64_t offset, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  if (size > 0) source.readAt(offset, bytes);
  return bytes;
}

// Finds the extra-field record `id` inside `extra`; its data, or nothing.
std::optional<std::span<const std::uint8_t>> findExtra(std::span<const std::uint8_t> extra,
                                                       std::uint16_t id) {
  // Each record is a 2-byte id, a 2-byte data size and the data. In a 12-byte field starting 01 00
  // 08 00, the size is 8, 0 + 4 + 8 fits exactly, and the span returned covers bytes 4 to 11. A
  // record that overruns the field ends the search with nothing. The result points into the
  // caller's bytes and must not outlive them.
  std::size_t pos = 0;
  while (pos + 4 <= extra.size()) {
    const std::uint16_t fieldId = le16(extra.data() + pos);
    const std::size_t fieldSize = le16(extra.data() + pos + 2);
    if (pos + 4 + fieldSize > extra.size()) return std::nullopt;
    if (fieldId == id) return extra.subspan(pos + 4, fieldSize);
    pos += 4 + fieldSize;
  }
  return std::nullopt;
}

// Replaces the saturated fields of a central header by the values of its ZIP64 extra field,
// which holds them in this order and only those that are saturated.
void resolveZip64(ZipEntry& entry, std::span<const std::uint8_t> extra) {
  // The entry must already hold its 32- and 16-bit values and its name, which the error messages
  // quote.
  const bool needUncompressed = entry.uncompressedSize == kMax32;
  const bool needCompressed = entry.compressedSize == kMax32;
  const bool needOffset = entry.localHeaderOffset == kMax32;
  const bool needDisk = entry.diskStart == kMax16;
  if (!needUncompressed && !needCompressed && !needOffset && !needDisk) return;
  const auto field = findExtra(extra, kZip64ExtraId);
  if (!field) return;  // saturated values without ZIP64 data are taken as they stand
  std::size_t pos = 0;
  // Takes the next 8 bytes and advances, so the calls below must stay in this order. When only the
  // offset is saturated it is read from bytes 0 to 7; when the uncompressed size is saturated too,
  // the offset comes from bytes 8 to 15.
  auto take64 = [&](std::uint64_t& value) {
    if (pos + 8 > field->size())
      throw ZipFormatError("ZIP archive: the ZIP64 extra field of entry " + zipReaderInQuotes(entry.name) +
                           " is cut short");
    value = le64(field->data() + pos);
    pos += 8;
  };
  if (needUncompressed) take64(entry.uncompressedSize);
  if (needCompressed) take64(entry.compressedSize);
  if (needOffset) take64(entry.localHeaderOffset);
  // The disk number comes last and takes 4 bytes rather than 8, hence its own length check.
  if (needDisk) {
    if (pos + 4 > field->size())
      throw ZipFormatError("ZIP archive: the ZIP64 extra field of entry " + zipReaderInQuotes(entry.name) +
                           " is cut short");
    entry.diskStart = le32(field->data() + pos);
  }
}

class MemorySource final : public ZipSource {
 public:
  // view_ is built from owned_, so owned_ has to be declared first: members are initialised in
  // declaration order. The other constructor leaves owned_ empty and only refers to the caller's
  // bytes.
  explicit MemorySource(std::vector<std::uint8_t> owned)
      : owned_(std::move(owned)), view_(owned_) {}
  explicit MemorySource(std::span<const std::uint8_t> view) : view_(view) {}
  std::uint64_t size() const override { return view_.size(); }
  void readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    // The offset is tested first so that the subtraction cannot wrap. With 100 bytes, reading 10
    // at offset 90 passes and reading 11 there throws.
    if (offset > view_.size() || out.size() > view_.size() - offset)
      throw ZipError("ZIP archive: read past the end of the archive bytes");
    std::memcpy(out.data(), view_.data() + offset, out.size());
  }

 private:
  std::vector<std::uint8_t> owned_;
  std::span<const std::uint8_t> view_;
};

class FileSource final : public ZipSource {
 public:
  explicit FileSource(const std::filesystem::path& path) : path_(path) {
    // A FIFO or a device at the path is refused here, before anything waits on it.
    fd_ = toolkit::openRegularFile(path);
    if (fd_ < 0 && errno == EINVAL) throw ZipError("ZIP archive: " + zipReaderInQuotes(path.string()) + " is not a readable file");
    if (fd_ < 0) throw ZipError("ZIP archive: cannot open " + zipReaderInQuotes(path.string()) + ": " + std::strerror(errno));
    struct stat st {};
    // The destructor does not run for an object whose constructor throws, so the descriptor is
    // closed by hand here.
    if (::fstat(fd_, &st) != 0) {
      ::close(fd_);
      throw ZipError("ZIP archive: " + zipReaderInQuotes(path.string()) + " is not a readable file");
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
  }
  ~FileSource() override { ::close(fd_); }
  // The destructor closes fd_, so a copy would close the same descriptor twice.
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t size() const override { return size_; }
  void readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    // pread() may deliver fewer bytes than asked, so the loop continues until `out` is full. An
    // interrupted call is repeated, and a result of 0 means the file now ends before the size
    // noted at opening. The explicit offset leaves the descriptor's file position unused.
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                                static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        throw ZipError("ZIP archive: cannot read " + zipReaderInQuotes(path_.string()) +
                       (n < 0 ? std::string(": ") + std::strerror(errno) : std::string(": the file got shorter")));
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The remaining stored data of one entry, read from the source in chunks.
class SourceRangeInput final : public ZipInputStream {
 public:
  SourceRangeInput(const ZipSource& source, std::uint64_t offset, std::uint64_t size)
      : source_(source), offset_(offset), remaining_(size) {}
  std::uint64_t remaining() const override { return remaining_; }
  std::size_t read(std::span<std::uint8_t> out) override {
    // Clamping to remaining_ keeps a consumer with a large buffer from reading into whatever
    // follows this entry's data.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), remaining_));
    if (n == 0) return 0;
    source_.readAt(offset_, out.first(n));
    offset_ += n;
    remaining_ -= n;
    return n;
  }

 private:
  // Held by reference, so the source must outlive this stream; read() creates the stream as a
  // local while the reader holds the source.
  const ZipSource& source_;
  std::uint64_t offset_;
  std::uint64_t remaining_;
};

// Releases zlib's state on every way out of the scope, including exceptions thrown by the output
// stream. Create it only after inflateInit2() has succeeded.
struct InflateGuard {
  z_stream* stream;
  ~InflateGuard() { inflateEnd(stream); }
};

}  // namespace

std::shared_ptr<const ZipSource> ZipSource::fromBytes(std::vector<std::uint8_t> bytes) {
  return std::make_shared<MemorySource>(std::move(bytes));
}

std::shared_ptr<const ZipSource> ZipSource::viewBytes(std::span<const std::uint8_t> bytes) {
  return std::make_shared<MemorySource>(bytes);
}

std::shared_ptr<const ZipSource> ZipSource::openFile(const std::filesystem::path& path) {
  return std::make_shared<FileSource>(path);
}

// Forwards a one-byte span, so an implementation only has to supply writeBytes().
void ZipOutputStream::writeByte(std::uint8_t byte) { writeBytes(std::span<const std::uint8_t>(&byte, 1)); }

void ZipOutputStream::writeRest(ZipInputStream& input) {
  // The buffer is no larger than the data left: 10 remaining bytes allocate 10, not 65536. With
  // nothing remaining it is empty and the loop does not run.
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(kZipChunkBytes, input.remaining())));
  while (input.remaining() > 0) {
    const std::size_t n = input.read(chunk);
    if (n == 0) break;
    writeBytes(std::span<const std::uint8_t>(chunk.data(), n));
  }
}

bool ZipEntry::isSymbolicLink() const {
  // The high byte of versionMadeBy is the host, so 0x0314 gives 3. The top four bits of the
  // attributes are the Unix file type: 0xA1FF0000 shifted by 28 gives 0xA. Both must match, since
  // other hosts give those bits another meaning.
  return (versionMadeBy >> 8) == 3 && (externalAttributes >> 28) == 0xA;
}

ZipReader::ZipReader(std::shared_ptr<const ZipSource> source) : source_(std::move(source)) {
  const std::uint64_t size = source_->size();
  if (size < kEndBytes) return;

  // The end record sits in the last 22 bytes plus at most a 64 KiB comment. The last signature
  // whose comment ends exactly at the end of the bytes is taken (a comment may itself hold the
  // signature); failing that, the last one whose comment fits (bytes appended after an archive).
  const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndBytes + kMaxCommentBytes));
  const std::uint64_t tailStart = size - tailSize;
  const std::vector<std::uint8_t> tail = readRange(*source_, tailStart, tailSize);
  std::optional<std::size_t> endAt;
  std::optional<std::size_t> fittingAt;
  // Scans backwards. The decrement happens in the condition, so the first position tested is
  // tailSize - 22 and the last is 0; a 22-byte tail tests only position 0.
  for (std::size_t pos = tailSize - kEndBytes + 1; pos-- > 0;) {
    if (le32(tail.data() + pos) != kEndSignature) continue;
    // The comment length is at offset 20 of the record. In a 100-byte tail, a record at 70 with an
    // 8-byte comment ends at 70 + 22 + 8 = 100, an exact match.
    const std::size_t recordEnd = pos + kEndBytes + le16(tail.data() + pos + 20);
    if (recordEnd == tailSize) {
      endAt = pos;
      break;
    }
    // Only the first hit is kept, which is the last one in the file because the scan runs
    // backwards. The search goes on, as an earlier signature may still match exactly.
    if (recordEnd < tailSize && !fittingAt) fittingAt = pos;
  }
  if (!endAt) endAt = fittingAt;
  if (!endAt) return;

  const std::uint8_t* e = tail.data() + *endAt;
  const std::uint64_t endOffset = tailStart + *endAt;
  ZipEndRecord& end = directory_.end;
  end.diskNumber = le16(e + 4);
  end.directoryDisk = le16(e + 6);
  end.entriesOnDisk = le16(e + 8);
  end.totalEntries = le16(e + 10);
  end.directorySize = le32(e + 12);
  end.directoryOffset = le32(e + 16);
  std::uint64_t directoryLimit = endOffset;  // the directory lies before the end records

  // A ZIP64 locator, when present, occupies the 20 bytes directly before the end record.
  if (endOffset >= kZip64LocatorBytes) {
    const std::vector<std::uint8_t> locator = readRange(*source_, endOffset - kZip64LocatorBytes, kZip64LocatorBytes);
    if (le32(locator.data()) == kZip64LocatorSignature) {
      const std::uint64_t recordOffset = le64(locator.data() + 8);
      // The 56-byte record must end at or before the locator. With the locator at 980, an offset
      // of 924 just fits and 925 leaves 55 bytes and throws. The first comparison keeps the
      // subtraction from wrapping.
      if (recordOffset > endOffset - kZip64LocatorBytes ||
          endOffset - kZip64LocatorBytes - recordOffset < kZip64EndBytes)
        throw ZipFormatError("ZIP archive: the ZIP64 end record lies outside the archive");
      const std::vector<std::uint8_t> record = readRange(*source_, recordOffset, kZip64EndBytes);
      if (le32(record.data()) != kZip64EndSignature)
        throw ZipFormatError("ZIP archive: no ZIP64 end record where its locator points");
      // All six values are replaced together, whether or not the shorter fields were saturated.
      end.diskNumber = le32(record.data() + 16);
      end.directoryDisk = le32(record.data() + 20);
      end.entriesOnDisk = le64(record.data() + 24);
      end.totalEntries = le64(record.data() + 32);
      end.directorySize = le64(record.data() + 40);
      end.directoryOffset = le64(record.data() + 48);
      end.zip64 = true;
      // The directory must now end before the ZIP64 record, which precedes the locator and the end
      // record.
      directoryLimit = recordOffset;
    }
  }

  // Written as a subtraction because offset plus size could overflow 64 bits. This check also
  // bounds the allocation below by the archive's own size.
  if (end.directoryOffset > directoryLimit || end.directorySize > directoryLimit - end.directoryOffset)
    throw ZipFormatError("ZIP archive: the central directory runs past the end of the archive");
  directoryStart_ = end.directoryOffset;

  const std::vector<std::uint8_t> dir =
      readRange(*source_, end.directoryOffset, static_cast<std::size_t>(end.directorySize));
  std::size_t pos = 0;
  // The signatures drive the loop, not the declared totalEntries: it ends at the first four bytes
  // that are not a central header, or when fewer than four are left.
  while (pos + 4 <= dir.size() && le32(dir.data() + pos) == kCentralSignature) {
    const std::size_t index = directory_.headers.size();
    auto cutShort = [&] {
      return ZipFormatError("ZIP archive: central directory header " + std::to_string(index) +
                            " is cut short");
    };
    // Checked in two stages: the fixed 46 bytes must be present before the three length fields can
    // be read, and those lengths then decide how far the whole header reaches.
    if (pos + kCentralBytes > dir.size()) throw cutShort();
    const std::uint8_t* h = dir.data() + pos;
    const std::size_t nameLength = le16(h + 28);
    const std::size_t extraLength = le16(h + 30);
    const std::size_t commentLength = le16(h + 32);
    if (pos + kCentralBytes + nameLength + extraLength + commentLength > dir.size()) throw cutShort();
    ZipEntry entry;
    entry.versionMadeBy = le16(h + 4);
    entry.versionNeeded = le16(h + 6);
    entry.flags = le16(h + 8);
    entry.method = le16(h + 10);
    entry.crc32 = le32(h + 16);
    entry.compressedSize = le32(h + 20);
    entry.uncompressedSize = le32(h + 24);
    entry.diskStart = le16(h + 34);
    entry.internalAttributes = le16(h + 36);
    entry.externalAttributes = le32(h + 38);
    entry.localHeaderOffset = le32(h + 42);
    entry.name.assign(reinterpret_cast<const char*>(h + kCentralBytes), nameLength);
    resolveZip64(entry, std::span<const std::uint8_t>(h + kCentralBytes + nameLength, extraLength));
    directory_.headers.push_back(std::move(entry));
    pos += kCentralBytes + nameLength + extraLength + commentLength;
  }
}

// Works on local containers and moves them into the members only at the end, so a throwing
// callback changes nothing. A successful rebuild replaces the elements, and pointers obtained
// earlier from find() are then invalid.
void ZipReader::decodeEntries(const std::function<void(const ZipEntry&)>& onEntry) {
  std::vector<ZipEntry> entries;
  std::unordered_map<std::string, std::size_t> byName;
  entries.reserve(directory_.headers.size());
  for (const ZipEntry& header : directory_.headers) {
    entries.push_back(header);
    if (onEntry) onEntry(entries.back());
    // emplace() does not overwrite an existing key, so with duplicate names find() returns the
    // first entry, while entries() still lists them all.
    byName.emplace(header.name, entries.size() - 1);
  }
  entries_ = std::move(entries);
  byName_ = std::move(byName);
}

const ZipEntry* ZipReader::find(std::string_view name) const {
  const auto it = byName_.find(std::string(name));
  return it == byName_.end() ? nullptr : &entries_[it->second];
}

ZipReader::DataRange ZipReader::dataRange(const ZipEntry& entry) const {
  const std::string name = zipReaderInQuotes(entry.name);
  // Entry data lies between the start of the archive and its central directory.
  const std::uint64_t limit = directoryStart_;
  const std::uint64_t local = entry.localHeaderOffset;
  // With a limit of 100, a header at 70 has exactly its 30 bytes and passes, while one at 71 is
  // refused.
  if (local > limit || limit - local < kLocalBytes)
    throw ZipFormatError("ZIP archive: the local header of entry " + name + " is cut short");
  const std::vector<std::uint8_t> header = readRange(*source_, local, kLocalBytes);
  if (le32(header.data()) != kLocalSignature)
    throw ZipFormatError("ZIP archive: entry " + name + " has no local header where its directory header points");
  const std::uint16_t localFlags = le16(header.data() + 6);
  const std::uint64_t localCompressed = le32(header.data() + 18);
  const std::size_t nameLength = le16(header.data() + 26);
  const std::size_t extraLength = le16(header.data() + 28);
  // The name and extra lengths come from the local header and may differ from the central ones, so
  // they are bounded again here. Passing this check also guarantees that dataStart below does not
  // exceed the limit.
  if (limit - local - kLocalBytes < nameLength + extraLength)
    throw ZipFormatError("ZIP archive: the local header of entry " + name + " is cut short");
  const std::vector<std::uint8_t> variable = readRange(*source_, local + kLocalBytes, nameLength + extraLength);
  if (std::string_view(reinterpret_cast<const char*>(variable.data()), nameLength) != entry.name)
    throw ZipFormatError("ZIP archive: the local header of entry " + name + " holds another name");

  // Without a data descriptor the local header repeats the compressed size (in its ZIP64
  // extra field when saturated); it must agree with the directory.
  if ((localFlags & 0x0008) == 0) {
    std::optional<std::uint64_t> compressed = localCompressed;
    if (localCompressed == kMax32) {
      const auto zip64 = findExtra(std::span<const std::uint8_t>(variable).subspan(nameLength), kZip64ExtraId);
      // The local ZIP64 field holds the uncompressed size first and the compressed size at offset
      // 8, so 16 bytes are needed. Without them there is nothing to compare and the check is
      // skipped.
      compressed = zip64 && zip64->size() >= 16 ? std::optional(le64(zip64->data() + 8)) : std::nullopt;
    }
    if (compressed && *compressed != entry.compressedSize)
      throw ZipFormatError("ZIP archive: the local header of entry " + name +
                           " gives another data size than its directory header");
  }

  const std::uint64_t dataStart = local + kLocalBytes + nameLength + extraLength;
  if (entry.compressedSize > limit - dataStart)
    throw ZipFormatError("ZIP archive: the data of entry " + name + " runs past the end of the archive");
  return {local, dataStart, dataStart + entry.compressedSize};
}

void ZipReader::read(const ZipEntry& entry, ZipOutputStream& out) const {
  const std::string name = zipReaderInQuotes(entry.name);
  // Encryption and method are refused before the local header is read, so these errors take
  // precedence over those of dataRange().
  if (entry.isEncrypted()) throw ZipFormatError("ZIP archive: entry " + name + " is encrypted");
  if (entry.method != 0 && entry.method != 8)
    throw ZipFormatError("ZIP archive: entry " + name + " uses compression method " +
                         std::to_string(entry.method) + ", which cannot be read");
  const std::uint64_t dataStart = dataRange(entry).dataStart;

  SourceRangeInput input(*source_, dataStart, entry.compressedSize);
  // Stored data goes out through a single writeRest() call, even when it is empty, so the output
  // stream can choose how to consume it.
  if (entry.method == 0) {
    out.writeRest(input);
    return;
  }

  z_stream stream{};
  // Negative window bits select raw deflate, without the zlib header and checksum, which is how
  // ZIP stores its data.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
    throw ZipError("ZIP archive: cannot start inflating entry " + name);
  InflateGuard guard{&stream};
  // The input buffer is capped at 4 * 65536 = 262144 bytes and shrinks to the compressed size for
  // smaller entries.
  std::vector<std::uint8_t> in(std::min<std::uint64_t>(4 * kZipChunkBytes, std::max<std::uint64_t>(1, entry.compressedSize)));
  std::vector<std::uint8_t> chunk(kZipChunkBytes);
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      const std::size_t n = input.read(in);
      // The input is limited to compressedSize, so running dry before Z_STREAM_END means the
      // deflate stream is incomplete.
      if (n == 0) throw ZipFormatError("ZIP archive: the deflate data of entry " + name + " ends early");
      stream.next_in = in.data();
      stream.avail_in = static_cast<uInt>(n);
    }
    // Repeats while the output chunk comes back full, since more output may be pending for the
    // same input. If one input buffer yields 150000 bytes, the writes are 65536, 65536 and 18928.
    do {
      stream.next_out = chunk.data();
      stream.avail_out = static_cast<uInt>(chunk.size());
      status = inflate(&stream, Z_NO_FLUSH);
      // Z_BUF_ERROR only says that no progress was possible, as when the previous call filled the
      // chunk exactly and nothing was left. The chunk then stays empty, the inner loop ends and
      // more input is fetched.
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
        throw ZipFormatError("ZIP archive: the deflate data of entry " + name + " is corrupt");
      const std::size_t produced = chunk.size() - stream.avail_out;
      if (produced > 0) out.writeBytes(std::span<const std::uint8_t>(chunk.data(), produced));
    } while (status != Z_STREAM_END && stream.avail_out == 0);
  }
}

}  // namespace kestrune::project

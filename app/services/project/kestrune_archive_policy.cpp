/*
 * Turns an archive's directory and entry data into checked bytes, or throws at the first rule that
 * fails. Names, counts and declared sizes are checked twice, on the raw directory headers and
 * again on the decoded entries, so both views must pass. Reading then inflates one entry into a
 * bounded stream, which counts every byte but keeps no more than the declared size; the count and
 * the CRC decide whether the bytes are handed out. A load budget, held by the caller, carries the
 * running total from one entry to the next.
 */
#include "app/services/project/kestrune_archive_policy.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "app/core/huge_pages.h"

namespace kestrune::project {

namespace {

constexpr std::string_view kPrefix = "Invalid .kestrune file: ";

[[noreturn]] void refuse(const std::string& what) {
  throw KestruneArchiveFormatError(std::string(kPrefix) + what);
}

std::string inQuotes(std::string_view name) { return "\"" + std::string(name) + "\""; }

[[noreturn]] void refuseDuplicate(std::string_view name) {
  refuse("duplicate archive entry " + inQuotes(name));
}

// substr clamps to the length of `s`, so a name shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// An unsigned size of 2^63 or more comes out negative here, which is why the size checks below
// also test for values under 0.
std::int64_t declaredSize(const ZipEntry& entry) { return static_cast<std::int64_t>(entry.uncompressedSize); }

// zlib takes the length as a uInt, so a longer span is fed in pieces with the running CRC passed
// along. An empty span skips the loop and yields zlib's initial value.
std::uint32_t crcOf(std::span<const std::uint8_t> bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const auto n = static_cast<uInt>(std::min<std::size_t>(left, std::numeric_limits<uInt>::max()));
    crc = crc32(crc, p, n);
    p += n;
    left -= n;
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace

// All nine parameters share one type, so the compiler won't notice two swapped limits. The values
// are stored unchecked.
KestruneArchivePolicy::KestruneArchivePolicy(std::int64_t maxEntries, std::int64_t maxEntryBytes,
                                             std::int64_t maxManifestBytes, std::int64_t maxPreviewBytes,
                                             std::int64_t maxLutBytes, std::int64_t maxColorProfileBytes,
                                             std::int64_t maxMaterializedBytes, std::int64_t maxFontBytes,
                                             std::int64_t maxMetadataBytes)
    : maxEntries_(maxEntries),
      maxEntryBytes_(maxEntryBytes),
      maxManifestBytes_(maxManifestBytes),
      maxPreviewBytes_(maxPreviewBytes),
      maxLutBytes_(maxLutBytes),
      maxColorProfileBytes_(maxColorProfileBytes),
      maxMaterializedBytes_(maxMaterializedBytes),
      maxFontBytes_(maxFontBytes),
      maxMetadataBytes_(maxMetadataBytes) {}

// Built on the first call; later calls return the same object.
const KestruneArchivePolicy& KestruneArchivePolicy::defaults() {
  static const KestruneArchivePolicy policy;
  return policy;
}

// Matching is case-sensitive and the prefixes include the slash: with the default limits "fonts/a"
// gets 32 MiB, while a plain "fonts" falls through to the general 512 MiB.
std::int64_t KestruneArchivePolicy::maxBytesFor(std::string_view name) const {
  if (name == "manifest.json") return maxManifestBytes_;
  if (name == "preview.png") return maxPreviewBytes_;
  if (startsWith(name, "page_previews/")) return maxPreviewBytes_;
  if (startsWith(name, "user_luts/")) return maxLutBytes_;
  if (startsWith(name, "color_profiles/")) return maxColorProfileBytes_;
  if (startsWith(name, "fonts/")) return maxFontBytes_;
  if (startsWith(name, "metadata/")) return maxMetadataBytes_;
  return maxEntryBytes_;
}

bool KestruneArchivePolicy::isUnsafeEntryName(std::string_view name) {
  if (name.empty() || name.front() == '/') return true;
  if (name.size() >= 3 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) &&
      name[1] == ':' && name[2] == '/')
    return true;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return true;
  // Walks the parts between slashes. "a/../b" yields "a", then "..", and is refused; "a..b" is one
  // part and passes. Empty parts pass too, so a directory name such as "fonts/" is accepted.
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = name.find('/', start);
    const std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "." || part == "..") return true;
    if (slash == std::string_view::npos) return false;
    // After a trailing slash `start` equals the name's length, which substr still accepts, giving
    // an empty last part.
    start = slash + 1;
  }
}

void KestruneArchivePolicy::validateDirectory(const ZipCentralDirectory& directory) const {
  if (directory.end.diskNumber != 0 || directory.end.directoryDisk != 0)
    refuse("multi-disk ZIP archives are unsupported");
  if (directory.end.totalEntries != directory.headers.size()) refuse("incomplete ZIP central directory");
  validateEntryCount(static_cast<std::int64_t>(directory.headers.size()));
  // The set holds views into the directory's own names, so the headers must not change while it is
  // in use.
  std::unordered_set<std::string_view> seen;
  seen.reserve(directory.headers.size());
  for (const ZipEntry& header : directory.headers) {
    if (!seen.insert(header.name).second) refuseDuplicate(header.name);
    // The high byte of version-made-by names the host system, 3 being Unix. The Unix mode then
    // sits in the upper 16 attribute bits with the file type on top: mode 0xA1FF gives attributes
    // 0xA1FF0000, and shifting by 28 leaves 0xA, a symbolic link.
    const bool link = (header.versionMadeBy >> 8) == 3 && (header.externalAttributes >> 28) == 0xA;
    validateEntry(link, header.name, declaredSize(header));
  }
}

void KestruneArchivePolicy::validate(std::span<const ZipEntry> entries) const {
  validateEntryCount(static_cast<std::int64_t>(entries.size()));
  for (const ZipEntry& entry : entries) validateEntry(entry.isSymbolicLink(), entry.name, declaredSize(entry));
}

// The limit itself is allowed: by default 32768 entries pass and 32769 are refused.
void KestruneArchivePolicy::validateEntryCount(std::int64_t count) const {
  if (count > maxEntries_)
    refuse("too many archive entries (" + std::to_string(count) + ", max " + std::to_string(maxEntries_) + ")");
}

// The order decides which message an entry with several faults gets. A size equal to the cap
// passes.
void KestruneArchivePolicy::validateEntry(bool isSymbolicLink, std::string_view name, std::int64_t size) const {
  if (isSymbolicLink) refuse("symbolic link entry " + inQuotes(name));
  if (isUnsafeEntryName(name)) refuse("unsafe archive entry " + inQuotes(name));
  const std::int64_t cap = maxBytesFor(name);
  if (size < 0 || size > cap)
    refuse("archive entry is too large " + inQuotes(name) + " (" + std::to_string(size) + " bytes, max " +
           std::to_string(cap) + ")");
}

// std::function needs a copyable callable, and the shared pointer makes all copies use one set.
// Each call starts a new set, so take a fresh guard for each archive.
std::function<void(const ZipEntry&)> KestruneArchivePolicy::duplicateGuard() {
  auto seen = std::make_shared<std::unordered_set<std::string>>();
  return [seen](const ZipEntry& entry) {
    if (!seen->insert(entry.name).second) refuseDuplicate(entry.name);
  };
}

ZipReader KestruneArchivePolicy::open(std::shared_ptr<const ZipSource> source) const {
  ZipReader reader(std::move(source));
  validateDirectory(reader.directory());
  reader.decodeEntries(duplicateGuard());
  validate(reader.entries());
  return reader;
}

// Example: with a cap of 1000 and a declared size of 100, an entry inflating to 300 bytes has 100
// kept and 300 counted, and the size comparison refuses it. Once the sizes agree, the kept bytes
// are the whole content, so the CRC covers all of it.
std::vector<std::uint8_t> KestruneArchivePolicy::readBytes(const ZipReader& reader, const ZipEntry& entry) const {
  const std::int64_t declared = declaredSize(entry);
  BoundedOutputMemoryStream out(maxBytesFor(entry.name), entry.name, declared);
  reader.read(entry, out);
  if (out.length() != declared)
    refuse("archive entry size mismatch " + inQuotes(entry.name) + " (declared " + std::to_string(declared) +
           ", actual " + std::to_string(out.length()) + ")");
  std::vector<std::uint8_t> bytes = out.takeBytes();
  if (crcOf(bytes) != entry.crc32) refuse("archive entry CRC mismatch " + inQuotes(entry.name));
  return bytes;
}

std::vector<std::uint8_t> KestruneArchivePolicy::readBytes(const ZipReader& reader, const ZipEntry& entry,
                                                           KestruneLoadBudget& budget) const {
  // The inner read returns only when the actual size equals the declared one, so what is added
  // afterwards is exactly what was checked here. A read that throws leaves the total unchanged.
  budget.checkBeforeRead(declaredSize(entry));
  std::vector<std::uint8_t> bytes = readBytes(reader, entry);
  budget.addRead(bytes.size());
  return bytes;
}

void KestruneLoadBudget::checkBeforeRead(std::int64_t declaredSize) const {
  // Subtracting from the maximum avoids the overflow that adding to the total could cause. With a
  // maximum of 100 and 60 used, 40 passes and 41 is refused. Nothing is reserved, so each check
  // needs its addRead before the next check.
  if (declaredSize < 0 || declaredSize > maxBytes_ - total_)
    refuse("materialized data exceeds the RAM budget (" + std::to_string(maxBytes_) + " bytes)");
}

void KestruneLoadBudget::addRead(std::uint64_t bytes) { total_ += static_cast<std::int64_t>(bytes); }

BoundedOutputMemoryStream::BoundedOutputMemoryStream(std::int64_t limit, std::string entryName,
                                                     std::int64_t storedBytes)
    : limit_(limit), entryName_(std::move(entryName)), storedBytes_(storedBytes) {
  // The clamp turns a negative limit into 0 and keeps small limits from reserving the full initial
  // capacity.
  bytes_.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(limit_, 0, kInitialCapacity)));
}

void BoundedOutputMemoryStream::check(std::int64_t k) const {
  if (k < 0 || k > limit_ - length_)
    refuse("archive entry expanded beyond its limit " + inQuotes(entryName_) + " (max " + std::to_string(limit_) +
           " bytes)");
}

// Callers must run check() first, since this method never refuses. With 90 of 100 declared bytes
// kept, a chunk of 30 stores 10 and raises the length by 30.
void BoundedOutputMemoryStream::keep(std::span<const std::uint8_t> bytes) {
  // A declared size of 0 is a real size that keeps nothing; only a negative value means the size
  // is unknown.
  const std::int64_t keepLimit = storedBytes_ >= 0 ? storedBytes_ : limit_;
  const std::int64_t room = std::max<std::int64_t>(0, keepLimit - static_cast<std::int64_t>(bytes_.size()));
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(room, static_cast<std::int64_t>(bytes.size())));
  if (n > 0) {
    const std::size_t needed = bytes_.size() + n;
    if (needed > bytes_.capacity()) {
      // Past the initial capacity an entry of known size gets all of it at once (pages are only
      // committed as they are written); otherwise storage doubles up to the limit.
      const std::size_t doubled = std::max<std::size_t>(bytes_.capacity() * 2, 1);
      const auto cap = static_cast<std::size_t>(keepLimit);
      // Unknown size, limit 50000, capacity 32768, one more byte needed: doubling gives 65536, cut
      // to 50000. The outer max covers a single write larger than the doubled capacity.
      bytes_.reserve(storedBytes_ >= 0 ? cap : std::max(needed, std::min(doubled, cap)));
      // reserve() has just moved the data to a new block, so the advice has to follow it.
      adviseHugePages(bytes_);
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // Counts the full input, including bytes dropped above; readBytes relies on this to notice an
  // entry longer than declared.
  length_ += static_cast<std::int64_t>(bytes.size());
}

void BoundedOutputMemoryStream::writeByte(std::uint8_t byte) {
  check(1);
  keep(std::span<const std::uint8_t>(&byte, 1));
}

void BoundedOutputMemoryStream::writeBytes(std::span<const std::uint8_t> bytes) {
  check(static_cast<std::int64_t>(bytes.size()));
  keep(bytes);
}

void BoundedOutputMemoryStream::writeRest(ZipInputStream& input) {
  const std::uint64_t remaining = input.remaining();
  // The whole remainder is checked once up front, so the loop can call keep() directly. A
  // remainder too large for int64 is passed as -1, which check() refuses.
  check(remaining > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
            ? -1
            : static_cast<std::int64_t>(remaining));
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(kZipChunkBytes, remaining)));
  while (input.remaining() > 0) {
    const std::size_t n = input.read(chunk);
    // A read that delivers nothing would otherwise loop forever. Stopping leaves the length short,
    // which the size comparison in readBytes then catches.
    if (n == 0) break;
    keep(std::span<const std::uint8_t>(chunk.data(), n));
  }
}

}  // namespace kestrune::project

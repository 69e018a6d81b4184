/*
 * Saves a project with its media in one ZIP archive and opens it again. For saving,
 * planVellicorMedia hashes each referenced file into a token (SHA-1 plus extension) and
 * writeVellicorArchive stores the manifest, the project and one entry per token. For opening,
 * readVellicorArchive checks the directory and the manifest before any media is written, and its
 * result feeds readVellicorProject and extractVellicorMedia. One walk over the media fields serves
 * collecting paths, replacing them with references and restoring them. A bad archive is reported
 * as VellicorFileException, while a disk failure during extraction stays a filesystem_error.
 */
#include "app/services/vellicor/vellicor_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>
#include <system_error>

#include "app/core/isolate.h"
#include "app/core/json_bounded.h"
#include "app/core/sha1.h"
#include "app/imaging/image_decoding.h"
#include "app/services/project/kestrune_archive_policy.h"
#include "app/services/project/zip_writer.h"

namespace kestrune {

using project::KestruneArchiveFormatError;
using project::KestruneArchivePolicy;
using project::ZipEntry;
using project::ZipError;
using project::ZipFormatError;
using project::ZipReader;
using project::ZipSource;

namespace {

constexpr std::uint16_t kEntryMode = 0644;
constexpr std::int64_t kUnlimited = std::numeric_limits<std::int64_t>::max();

// Being noreturn, it can end a catch block or a function that still owes a value.
[[noreturn]] void broken(std::optional<std::string> detail = std::nullopt) {
  throw VellicorFileException(VellicorFileProblem::broken, std::move(detail));
}

// The outer archive: the family's entry count and name checks, and no size caps of its own.
const KestruneArchivePolicy& outerPolicy() {
  // Sizes are bounded later instead: readCapped limits the manifest and the project, and
  // readVellicorArchive holds the sum of the media against the size of the file.
  static const KestruneArchivePolicy policy(KestruneArchivePolicy::defaults().maxEntries(), kUnlimited, kUnlimited,
                                            kUnlimited, kUnlimited, kUnlimited, kUnlimited, kUnlimited, kUnlimited);
  return policy;
}

KestruneArchivePolicy cappedPolicy(std::int64_t cap) {
  return KestruneArchivePolicy(KestruneArchivePolicy::defaults().maxEntries(), cap, cap, cap, cap, cap, cap, cap, cap);
}

// One entry read into memory within `cap` bytes, checked against its size and CRC. Inflating
// stops as soon as the entry passes the size it declares, so a few bytes that inflate to
// gigabytes cost no more than what the entry admits to.
std::vector<std::uint8_t> readCapped(const ZipReader& reader, const ZipEntry& entry, std::int64_t cap) {
  // Two limits in turn: the declared size must fit the cap before a byte is read, then it becomes
  // the cap itself. An entry declaring 1,000 bytes under a cap of 4,096 passes the first check,
  // and reading it is then held to 1,000.
  const auto declared = static_cast<std::int64_t>(entry.uncompressedSize);
  cappedPolicy(cap).validateEntry(false, entry.name, declared);
  return cappedPolicy(declared).readBytes(reader, entry);
}

std::string errorText(const std::exception& e) {
  if (const auto* refusal = dynamic_cast<const KestruneArchiveFormatError*>(&e)) return refusal->message();
  if (const auto* zip = dynamic_cast<const ZipError*>(&e)) return zip->message();
  return e.what();
}

// Plain ranges do not depend on the locale and take negative chars, which the isalnum family does
// not.
bool isLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool isLowerHex(char c) { return (c >= 'a' && c <= 'f') || (c >= '0' && c <= '9'); }

// Changes A to Z and leaves other bytes alone, so UTF-8 sequences survive.
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Rewrites in place each text that can name a media file. A field that is absent or of another
// type is skipped, so metadata of any shape passes through. The order of the visits also sets the
// order of the files in a plan.
void forEachMediaField(nlohmann::ordered_json& meta, const VellicorMediaRewrite& rewrite) {
  if (!meta.is_object()) return;
  auto showcase = meta.find("showcase");
  if (showcase == meta.end() || !showcase->is_object()) return;
  auto settings = showcase->find("settings");
  if (settings == showcase->end() || !settings->is_object()) return;
  nlohmann::ordered_json& s = *settings;
  for (const char* key : {"screen", "outerScreen"}) {
    auto screen = s.find(key);
    if (screen == s.end() || !screen->is_object()) continue;
    auto path = screen->find("path");
    if (path != screen->end() && path->is_string()) *path = rewrite(path->get<std::string>());
  }
  if (auto icons = s.find("decoyIcons"); icons != s.end() && icons->is_array()) {
    for (auto& item : *icons)
      if (item.is_string()) item = rewrite(item.get<std::string>());
  }
  if (auto names = s.find("decoyNames"); names != s.end() && names->is_object()) {
    // Here the paths are the keys, and a key cannot be changed in place, so the object is built
    // anew in the same order. Two paths to identical files can get the same reference and then end
    // up as one member.
    nlohmann::ordered_json renamed = nlohmann::ordered_json::object();
    for (auto it = names->begin(); it != names->end(); ++it) {
      // A later key that rewrites to an earlier one's text replaces its value in place.
      renamed[rewrite(it.key())] = it.value();
    }
    *names = std::move(renamed);
  }
  for (const char* key : {"backdropImage", "iconImage", "wallpaperImage"}) {
    auto value = s.find(key);
    if (value != s.end() && value->is_string()) *value = rewrite(value->get<std::string>());
  }
}

// Receives a stored media entry into a ".part" file, hashing as it goes.
class MediaFileOutput final : public project::ZipOutputStream {
 public:
  explicit MediaFileOutput(const std::filesystem::path& path) : path_(path) {
    // O_TRUNC drops what an interrupted extraction left behind. O_NOFOLLOW makes the open fail if
    // the name is a symbolic link, so the bytes cannot land in the file it points to.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) fail("cannot create file");
  }
  ~MediaFileOutput() override {
    // Closes the file when an exception cuts the extraction short; after finish() the descriptor
    // is -1 and nothing is left to do.
    if (fd_ >= 0) ::close(fd_);
  }

  void writeBytes(std::span<const std::uint8_t> bytes) override {
    // Hash, CRC and length are taken from the bytes on their way to the disk, so the checks in
    // extractOne need no second read.
    sha1_.add(bytes.data(), bytes.size());
    crc_ = crc32(crc_, bytes.data(), static_cast<uInt>(bytes.size()));
    length_ += bytes.size();
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    // write() may take fewer bytes than asked: of 65,536 it may accept 40,000, and the next round
    // offers the other 25,536. EINTR means that nothing was written, so the same bytes are offered
    // again.
    while (left > 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail("cannot write file");
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  // Flushes the file to the disk and closes it.
  void finish() {
    if (::fsync(fd_) != 0) fail("cannot flush file");
    const int fd = fd_;
    // Cleared before close(), so that the destructor does not close the same number again when
    // close() reports an error. By then another thread could have been given that number.
    fd_ = -1;
    if (::close(fd) != 0) fail("cannot close file");
  }

  // Ends the hash, so it belongs after the last writeBytes().
  std::string sha1() { return sha1_.close(); }
  std::uint32_t crc() const { return static_cast<std::uint32_t>(crc_); }
  std::uint64_t length() const { return length_; }

 private:
  // Reads errno, so it has to be called directly after the system call that failed.
  [[noreturn]] void fail(const char* what) {
    throw std::filesystem::filesystem_error(what, path_, std::error_code(errno, std::generic_category()));
  }

  std::filesystem::path path_;
  int fd_ = -1;
  Sha1 sha1_;
  uLong crc_ = crc32(0L, Z_NULL, 0);
  std::uint64_t length_ = 0;
};

// Forces a written file to the disk.
void syncFile(const std::filesystem::path& path) {
  // A read-only descriptor is enough, as fsync flushes the file itself, whoever wrote it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    // Kept before close(), which may overwrite errno.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw std::filesystem::filesystem_error("cannot flush file", path, std::error_code(error, std::generic_category()));
  }
  ::close(fd);
}

// Tells whether the token's content is already in place, so that extractOne can skip the entry.
// The cheap checks of type and size come first and spare hashing a file that cannot match.
bool holdsToken(const std::filesystem::path& file, const std::string& token, std::uint64_t size) {
  std::error_code ec;
  // Does not follow links, so a symbolic link is not accepted as the file, even when its target
  // has the right bytes.
  const auto status = std::filesystem::symlink_status(file, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return false;
  if (std::filesystem::file_size(file, ec) != size || ec) return false;
  try {
    return Sha1::ofFile(file).hex == token.substr(0, 40);
  } catch (const std::filesystem::filesystem_error&) {
    return false;
  }
}

// The flag decides what a failed open undoes: files that were there before are not put on the list
// of files to remove.
struct ExtractedFile {
  std::filesystem::path path;
  bool written = false;  // false: the file was there already
};

// Runs on the worker: one media entry into its file.
ExtractedFile extractOne(const ZipReader& reader, const std::string& token, const ZipEntry& entry,
                         const std::filesystem::path& mediaDir, const std::optional<std::string>& name) {
  std::filesystem::path target = mediaDir / token;
  if (name) {
    // Each token has its own folder, so two different media files both called "clip.mp4" do not
    // overwrite each other. Token and name were checked by readVellicorArchive and hold no
    // separators, so the path stays below mediaDir.
    const std::filesystem::path folder = mediaDir / std::string(kVellicorNamedMediaFolder) / token;
    std::filesystem::create_directories(folder);
    target = folder / *name;
  }
  if (holdsToken(target, token, entry.uncompressedSize)) return {target, false};
  std::filesystem::path part = target;
  // Appends to the name, so "clip.mp4" becomes "clip.mp4.part" in the same folder. The later
  // rename therefore stays within one file system.
  part += ".part";
  try {
    // Lives inside the try block, so the file is closed before the handler below removes it.
    MediaFileOutput out(part);
    try {
      reader.read(entry, out);
    } catch (const ZipFormatError& e) {
      // An entry the reader cannot read (encrypted, say) is a damaged file, not a failure
      // of the disk.
      broken("media entry " + entry.name + ": " + errorText(e));
    }
    // Size and CRC compare the data with the directory; the SHA-1 below compares it with the name
    // the entry goes by.
    if (out.length() != entry.uncompressedSize || out.crc() != entry.crc32)
      broken("media entry damaged " + entry.name);
    if (out.sha1() != token.substr(0, 40)) broken("media name " + entry.name);
    // Flush first, then rename: the final name appears once the content is checked and on the
    // disk, so a crash midway leaves at most a ".part" file.
    out.finish();
    std::filesystem::rename(part, target);
  } catch (...) {
    // A failed removal must not replace the exception that says what went wrong.
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    throw;
  }
  return {target, true};
}

// Refuses an archive two of whose entries share bytes: a small file whose directory names one
// stored run of data a hundred times would otherwise write it out a hundred times.
void checkDisjoint(const ZipReader& reader) {
  std::vector<ZipReader::DataRange> ranges;
  ranges.reserve(reader.entries().size());
  try {
    for (const ZipEntry& entry : reader.entries()) ranges.push_back(reader.dataRange(entry));
  } catch (const std::exception& e) {
    broken(errorText(e));
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const auto& a, const auto& b) { return a.headerStart < b.headerStart; });
  // After sorting, comparing neighbours is enough: if each range starts at or after the end of the
  // one before, no two can overlap. Ranges 0 to 100 and 100 to 250 pass, while 0 to 100 and 60 to
  // 120 are refused.
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].headerStart < ranges[i - 1].end) broken("entries overlap");
  }
}

}  // namespace

const char* vellicorFileProblemName(VellicorFileProblem problem) {
  switch (problem) {
    case VellicorFileProblem::kestruneFile: return "kestruneFile";
    case VellicorFileProblem::newerVersion: return "newerVersion";
    case VellicorFileProblem::broken: return "broken";
  }
  // Reached for a value outside the enumeration; the switch has no default, so compilers can warn
  // when a new problem lacks a name.
  return "broken";
}

namespace {
// Gives "VellicorFileException(broken: no project)", or "VellicorFileException(newerVersion)" when
// there is no detail.
std::string exceptionText(VellicorFileProblem problem, const std::optional<std::string>& detail) {
  std::string text = std::string("VellicorFileException(") + vellicorFileProblemName(problem);
  if (detail) text += ": " + *detail;
  return text + ")";
}
}  // namespace

// The base class is initialized first, so the text is built before detail is moved into its
// member. The text of what() goes through visibleMessage, while detail_ keeps the text as given.
VellicorFileException::VellicorFileException(VellicorFileProblem problem, std::optional<std::string> detail)
    : std::runtime_error(project::visibleMessage(exceptionText(problem, detail))),
      problem_(problem),
      detail_(std::move(detail)) {}

std::string vellicorNameOf(std::string_view path) {
  // Both separators count on any platform, so "C:\media\clip.mp4" gives "clip.mp4". A path that
  // ends in a separator gives an empty name.
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::optional<std::string> vellicorExtensionOf(std::string_view path) {
  const std::string name = vellicorNameOf(path);
  const std::size_t dot = name.rfind('.');
  // ".profile" and "clip." have no extension. "a.tar.GZ" gives "gz", from the last dot and in
  // lower case.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  const std::string ext = lowerAscii(std::string_view(name).substr(dot + 1));
  if (ext.size() > 10 || !std::all_of(ext.begin(), ext.end(), isLowerAlnum)) return std::nullopt;
  return ext;
}

// The extension is part of the identity: the same bytes saved as ".mp4" and as ".mov" get two
// tokens and are stored twice.
std::string vellicorTokenOf(std::string_view sha1Hex, std::string_view path) {
  std::string token(sha1Hex);
  if (const auto ext = vellicorExtensionOf(path)) token += "." + *ext;
  return token;
}

// Accepts 40 lower-case hex digits, alone or followed by a dot and 1 to 10 lower-case letters or
// digits. No separator and no second dot can pass, which lets extractOne use a token as a file
// name.
bool isVellicorToken(std::string_view token) {
  if (token.size() < 40 || !std::all_of(token.begin(), token.begin() + 40, isLowerHex)) return false;
  if (token.size() == 40) return true;
  // The length is at least 41 here, so substr cannot throw; a token that ends in its dot gives an
  // empty extension and is refused.
  const std::string_view ext = token.substr(41);
  return token[40] == '.' && !ext.empty() && ext.size() <= 10 && std::all_of(ext.begin(), ext.end(), isLowerAlnum);
}

// A kept name becomes one path component under the token's folder, hence the bans on separators,
// "." and "..". A name equal to the token adds nothing and is dropped too.
bool isVellicorKeptName(std::string_view name, std::string_view token) {
  if (name.empty() || name.size() > 255 || name == "." || name == ".." || name == token) return false;
  for (const char c : name) {
    // Plain char may be signed; without the cast the bytes of UTF-8 letters would be negative and
    // count as control characters.
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
  }
  const std::optional<std::string> ext = vellicorExtensionOf(name);
  const std::size_t dot = token.find('.');
  const std::optional<std::string> tokenExt =
      dot == std::string_view::npos ? std::nullopt : std::optional<std::string>(token.substr(dot + 1));
  // The name may not change the file's type: for a token ending in ".mp4", "Intro.MP4" is kept and
  // "Intro.mov" is not. Without an extension on either side they match as well.
  return ext == tokenExt;
}

// Judges by the ending alone and does not touch the disk; whether the file exists is tested in
// planVellicorMedia.
bool isVellicorMediaPath(std::string_view path) {
  const std::string name = vellicorNameOf(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = lowerAscii(std::string_view(name).substr(dot + 1));
  if (ext == "mp4" || ext == "mov" || ext == "m4v") return true;
  const std::vector<std::string> pictures = ImageService::supportedExtensions();
  return std::find(pictures.begin(), pictures.end(), ext) != pictures.end();
}

// The callback gets each media text and returns its replacement. Returning the text unchanged
// turns the walk into a plain visit, which is how planVellicorMedia collects the paths.
nlohmann::ordered_json vellicorMapMedia(const nlohmann::ordered_json& meta, const VellicorMediaRewrite& rewrite) {
  nlohmann::ordered_json copy = meta;  // a deep copy, also of texts that are not valid UTF-8
  forEachMediaField(copy, rewrite);
  return copy;
}

// A path without a token, such as one listed as missing, stays as it was.
nlohmann::ordered_json VellicorMediaPlan::rewrite(const nlohmann::ordered_json& meta) const {
  return vellicorMapMedia(meta, [this](const std::string& path) {
    const auto it = tokenOfPath.find(path);
    return it == tokenOfPath.end() ? path : std::string(kVellicorMediaReference) + it->second;
  });
}

nlohmann::ordered_json VellicorMediaPlan::manifest() const {
  nlohmann::ordered_json media = nlohmann::ordered_json::object();
  // When several paths share a token, the name of the first one found is kept.
  for (const VellicorMediaFile& file : files) media[file.token] = vellicorNameOf(file.source.string());
  nlohmann::ordered_json manifest = nlohmann::ordered_json::object();
  manifest["format"] = "vellicor";
  // readVellicorArchive refuses anything above this number as newer, so the two have to change
  // together.
  manifest["version"] = 1;
  manifest["media"] = std::move(media);
  return manifest;
}

// Takes the metadata by value, because the coroutine may still be suspended when the caller's
// object is gone. Files are hashed one after another, and one that cannot be read is listed as
// missing and does not fail the plan.
QCoro::Task<VellicorMediaPlan> planVellicorMedia(nlohmann::ordered_json meta) {
  std::vector<std::string> paths;
  std::set<std::string> seen;
  vellicorMapMedia(meta, [&](const std::string& path) {
    // The set finds repeats, while the vector keeps the order in which the paths were met.
    if (seen.insert(path).second) paths.push_back(path);
    return path;
  });

  VellicorMediaPlan plan;
  std::set<std::string> tokens;
  for (const std::string& path : paths) {
    if (!isVellicorMediaPath(path)) {
      plan.missing.push_back(path);
      continue;
    }
    std::filesystem::path file(path);
    auto digestTask = runIsolated(
        [file]() -> std::optional<Sha1::FileDigest> {
          std::error_code ec;
          if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
          try {
            return Sha1::ofFile(file);
          } catch (const std::filesystem::filesystem_error&) {
            return std::nullopt;
          }
        },
        "vellicor-sha1");
    const std::optional<Sha1::FileDigest> digest = co_await std::move(digestTask);
    if (!digest) {
      plan.missing.push_back(path);
      continue;
    }
    const std::string token = vellicorTokenOf(digest->hex, path);
    plan.tokenOfPath[path] = token;
    // Identical files are stored once. Two copies of a 10 MB clip in different folders both map to
    // one token, giving one entry in files and 10 MB in mediaBytes.
    if (tokens.insert(token).second) {
      plan.files.push_back({token, file, digest->size});
      plan.mediaBytes += digest->size;
    }
  }
  co_return plan;
}

QCoro::Task<void> writeVellicorArchive(std::filesystem::path target, std::vector<std::uint8_t> projectBytes,
                                       VellicorMediaPlan plan) {
  auto job = runIsolated(
      [target, projectBytes = std::move(projectBytes), plan = std::move(plan)]() mutable {
        const std::string manifest = plan.manifest().dump();
        project::ZipWriter writer(target);
        writer.addFile(kVellicorManifestName, std::vector<std::uint8_t>(manifest.begin(), manifest.end()),
                       project::ZipCompression::stored, kEntryMode);
        writer.addFile(kVellicorProjectName, std::move(projectBytes), project::ZipCompression::stored, kEntryMode);
        // Media must be stored without compression: readVellicorArchive refuses a media entry with
        // any other method.
        for (const VellicorMediaFile& file : plan.files)
          writer.addFileFromPath(std::string(kVellicorMediaPrefix) + file.token, file.source, file.size,
                                 project::ZipCompression::stored, kEntryMode);
        writer.finish();
        // Comes after finish(), since the ZIP directory stands at the end of the file and has to
        // be flushed with the rest.
        syncFile(target);
      },
      "vellicor-save");
  co_await std::move(job);
}

std::uint64_t vellicorProjectBudget(std::uint64_t archiveBytes) {
  const auto most = static_cast<std::uint64_t>(KestruneArchivePolicy::defaults().maxMaterializedBytes());
  // Dividing first avoids an overflow in the product. With a limit of 1,000 and a factor of 20,
  // for example, 60 bytes are above 50 and give 1,000 at once, while 40 bytes give 800.
  const std::uint64_t honest =
      archiveBytes > most / kVellicorInflateFactor ? most : archiveBytes * kVellicorInflateFactor;
  // The floor gives small archives room for a project that compresses well; the outer min lets the
  // policy's limit win even over the floor.
  return std::min(most, std::max(kVellicorInflateFloorBytes, honest));
}

VellicorArchive readVellicorArchive(std::shared_ptr<const ZipSource> source) {
  VellicorArchive archive;
  // Taken before the source is moved into the reader below.
  archive.sourceBytes = source ? source->size() : 0;
  try {
    archive.reader = std::make_shared<ZipReader>(outerPolicy().open(std::move(source)));
  } catch (const std::exception& e) {
    broken(errorText(e));
  }
  const ZipReader& reader = *archive.reader;
  // Runs before any entry is read, and the sum of the media sizes further down relies on it.
  checkDisjoint(reader);

  const ZipEntry* manifestEntry = reader.find(kVellicorManifestName);
  if (manifestEntry == nullptr) {
    // An archive with the family's own manifest is a different kind of file, not a damaged one, so
    // it gets its own problem value.
    if (reader.find("manifest.json") != nullptr) throw VellicorFileException(VellicorFileProblem::kestruneFile);
    broken();
  }
  nlohmann::json manifest;
  try {
    const std::vector<std::uint8_t> bytes =
        readCapped(reader, *manifestEntry, KestruneArchivePolicy::defaults().maxMetadataBytes());
    manifest = parseBoundedJson<nlohmann::json>(bytesAsText(bytes));
  } catch (const std::exception& e) {
    broken("manifest: " + errorText(e));
  }
  if (!manifest.is_object()) broken("manifest");
  const auto format = manifest.find("format");
  const auto version = manifest.find("version");
  if (format == manifest.end() || !format->is_string() || format->get<std::string>() != "vellicor" ||
      version == manifest.end() || !version->is_number_integer())
    broken("manifest");
  // The sign decides how the number is read: 9223372036854775808 taken as a signed 64-bit value
  // would turn negative and pass for an old version.
  const bool newer = version->is_number_unsigned() ? version->get<std::uint64_t>() > 1 : version->get<std::int64_t>() > 1;
  if (newer) throw VellicorFileException(VellicorFileProblem::newerVersion);

  const ZipEntry* projectEntry = reader.find(kVellicorProjectName);
  if (projectEntry == nullptr || projectEntry->isDirectory()) broken("no project");
  // Copied out with the reader, so readVellicorProject needs no second search.
  archive.project = *projectEntry;

  for (const ZipEntry& entry : reader.entries()) {
    // Entries outside the media prefix are ignored, not refused.
    if (entry.isDirectory() || entry.name.rfind(kVellicorMediaPrefix, 0) != 0) continue;
    const std::string token = entry.name.substr(kVellicorMediaPrefix.size());
    if (!isVellicorToken(token)) broken("media name " + entry.name);
    // Method 0 means stored. A compressed entry could grow beyond the size of the archive and
    // defeat the sum check below.
    if (entry.method != 0) broken("media not stored " + entry.name);
    auto same = std::find_if(archive.media.begin(), archive.media.end(),
                             [&](const auto& m) { return m.first == token; });
    // Of two entries with the same token the later one counts, in the place of the first, so each
    // token is extracted once.
    if (same != archive.media.end()) same->second = entry;
    else archive.media.emplace_back(token, entry);
  }
  // The names the manifest keeps ("media": token -> file name): informative, so one it cannot
  // keep is left out and its file takes the token's name.
  if (const auto names = manifest.find("media"); names != manifest.end() && names->is_object()) {
    for (const auto& [token, entry] : archive.media) {
      const auto name = names->find(token);
      if (name == names->end() || !name->is_string()) continue;
      const std::string text = name->get<std::string>();
      if (isVellicorKeptName(text, token)) archive.names[token] = text;
    }
  }
  // Stored, and each in its own range: together the media cannot be larger than the file.
  std::uint64_t mediaBytes = 0;
  for (const auto& [token, entry] : archive.media) {
    // Comparing with what is left cannot overflow, because mediaBytes never passes sourceBytes. In
    // a file of 100 bytes an entry of 60 fits, and a second one of 50 is refused because 40 are
    // left.
    if (entry.uncompressedSize > archive.sourceBytes - mediaBytes) broken("media larger than the file");
    mediaBytes += entry.uncompressedSize;
  }
  return archive;
}

// Needs an archive from readVellicorArchive, which sets the reader and the entry. The budget grows
// with the size of the archive, so a small file cannot ask for the full limit.
std::vector<std::uint8_t> readVellicorProject(const VellicorArchive& archive) {
  try {
    return readCapped(*archive.reader, archive.project,
                      static_cast<std::int64_t>(vellicorProjectBudget(archive.sourceBytes)));
  } catch (const std::exception& e) {
    broken("project: " + errorText(e));
  }
}

// Undoes an extraction as far as it can: a file that cannot be removed does not stop the others.
void removeVellicorMedia(const std::vector<std::filesystem::path>& written) {
  for (const std::filesystem::path& file : written) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    // A named file's own folder goes with it when nothing else is left in it.
    const std::filesystem::path folder = file.parent_path();
    // Both names must match, so for a file lying directly in the media folder that folder is left
    // alone. remove() deletes a directory when it is empty and otherwise reports an error, which
    // is ignored.
    if (isVellicorToken(folder.filename().string()) &&
        folder.parent_path().filename() == std::string(kVellicorNamedMediaFolder)) {
      std::filesystem::remove(folder, ignored);
    }
  }
}

QCoro::Task<VellicorExtractedMedia> extractVellicorMedia(VellicorArchive archive, std::filesystem::path mediaDir) {
  // Has to exist before the first entry, as extractOne creates just the subfolders for named
  // files.
  std::filesystem::create_directories(mediaDir);
  VellicorExtractedMedia out;
  // Carries the first failure out of the loop, so the files written so far are removed before the
  // caller sees it with its original type.
  std::exception_ptr failure;
  for (const auto& [token, entry] : archive.media) {
    try {
      std::optional<std::string> name;
      if (const auto kept = archive.names.find(token); kept != archive.names.end()) name = kept->second;
      // The job holds its own copies and a share of the reader, so it does not depend on variables
      // of this loop.
      auto job = runIsolated([reader = archive.reader, token = token, entry = entry, mediaDir,
                              name = std::move(name)]() { return extractOne(*reader, token, entry, mediaDir, name); },
                             "vellicor-sha1");
      ExtractedFile file = co_await std::move(job);
      // The path is copied here first, because the next line moves it away.
      if (file.written) out.written.push_back(file.path);
      out.files[token] = std::move(file.path);
    } catch (...) {
      failure = std::current_exception();
      break;
    }
  }
  if (failure) {
    removeVellicorMedia(out.written);
    std::rethrow_exception(failure);
  }
  co_return out;
}

// The reverse of VellicorMediaPlan::rewrite. Ordinary paths stay as they are, and so does a
// reference whose token has no extracted file.
nlohmann::ordered_json restoreVellicorMediaPaths(const nlohmann::ordered_json& meta,
                                                 const std::map<std::string, std::filesystem::path>& files) {
  return vellicorMapMedia(meta, [&files](const std::string& value) {
    if (value.rfind(kVellicorMediaReference, 0) != 0) return value;
    const auto it = files.find(value.substr(kVellicorMediaReference.size()));
    return it == files.end() ? value : it->second.string();
  });
}

// A quick test by the manifest's name alone; its content and version are left to
// readVellicorArchive. A file that cannot be opened or is no ZIP gives false, not an exception.
bool isVellicorArchiveFile(const std::filesystem::path& path) {
  try {
    ZipReader reader(ZipSource::openFile(path));
    reader.decodeEntries();
    return reader.find(kVellicorManifestName) != nullptr;
  } catch (...) {
    return false;
  }
}

}  // namespace kestrune

/*
 * Turns a set of used font faces into the font files a document can carry. For each face, resolve
 * takes bytes from the registry of embedded fonts or, failing that, asks the font service for the
 * family's files and has _faceBytes read and cut the nearest one. _accept then decides on
 * permission and size and adds the face to the result. The three share one Pass, which holds the
 * caches, the byte total and the skip reasons of a single run. A problem with one face costs that
 * face, while an unexpected exception undoes the whole family.
 */
#include "app/services/fonts/font_embedder.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <sstream>
#include <system_error>

#include "app/core/fonts/font_bytes.h"
#include "app/core/fonts/font_embedding.h"
#include "app/core/fonts/font_face_key.h"
#include "app/core/log.h"
#include "app/core/sha256.h"
#include "app/services/font_service.h"
#include "app/services/fonts/embedded_font_registry.h"
#include "toolkit/plugins/atomic_file.h"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

const Log& fontEmbedderLog() {
  static const Log l("fonts");
  return l;
}

// Gives bare lower-case digits, so 0x0200 becomes "200"; the log line adds the "0x" itself.
std::string hexOf(int value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

}  // namespace

// Twelve of the 64 digits are kept. _accept uses this value to recognise equal files, so it must
// depend on the bytes alone and not on the family or face.
std::string EmbeddedFontFace::shaOf(const FontFileBytes& bytes) {
  return Sha256::hexOf(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())).substr(0, 12);
}

EmbeddedFontFace EmbeddedFontFace::make(std::string family, std::string face, SharedFontBytes bytes, int fsType) {
  // The hash is taken before the bytes are moved away in the next line. A null pointer is hashed
  // like an empty file.
  std::string sha = shaOf(bytes ? *bytes : FontFileBytes());
  return EmbeddedFontFace{std::move(family), std::move(face), std::move(bytes), fsType, std::move(sha)};
}

// Families are compared by exact spelling, and a family without any dependency row is left out.
// The order of the entries is kept.
FontFaceUsage systemFontUsage(const FontFaceUsage& usage, const std::vector<FontDependency>& dependencies) {
  FontFaceUsage out;
  for (const FontFaceUsage::Entry& entry : usage.entries()) {
    if (entry.faces.empty()) continue;
    const bool system = std::any_of(dependencies.begin(), dependencies.end(), [&entry](const FontDependency& d) {
      return d.family == entry.family && d.source == "system";
    });
    if (!system) continue;
    for (const std::string& face : entry.faces) out.add(entry.family, face);
  }
  return out;
}

FontFileBytes NativeFontEmbedder::readWholeFile(const fs::path& path) {
  FontFileBytes bytes;
  std::string error;
  if (!toolkit::readWholeFile(path, bytes, &error)) {
    // The error is thrown as a filesystem_error because _faceBytes catches std::system_error and
    // then gives up just this file. Another type of exception would cost the family its other
    // faces too.
    throw fs::filesystem_error(error, path, std::make_error_code(std::errc::io_error));
  }
  return bytes;
}

// An empty function is replaced by readWholeFile, so readFile_ can be called without a check.
NativeFontEmbedder::NativeFontEmbedder(FontService& fontService, EmbeddedFontRegistry& registry,
                                       std::int64_t faceCap, std::int64_t documentCap, FileReader readFile)
    : fontService_(fontService),
      registry_(registry),
      faceCap_(faceCap),
      documentCap_(documentCap),
      readFile_(readFile ? std::move(readFile) : FileReader(&NativeFontEmbedder::readWholeFile)) {}

std::pair<int, bool> NativeFontEmbedder::parseFaceKey(const std::string& key) {
  const bool italic = !key.empty() && key.back() == 'i';
  const std::string digits = italic ? key.substr(0, key.size() - 1) : key;
  int weight = 400;
  const char* first = digits.data();
  const char* last = digits.data() + digits.size();
  int value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  // The whole rest must be digits: "7x0" stops at the "x" and keeps 400, as does a number too
  // large for int. For "i" the rest is empty, which gives 400 and italic.
  if (error == std::errc() && end == last && !digits.empty()) weight = value;
  return {weight, italic};
}

// Lives in the frame of one resolve call, so nothing cached here carries over to the next save.
struct NativeFontEmbedder::Pass {
  std::vector<EmbeddedFontFace> result;
  std::map<std::string, std::string> skips;             // family -> the first reason
  // An entry without a value marks bytes that were refused because of the document cap.
  std::map<std::string, std::optional<int>> seen;       // sha -> fsType of an accepted copy
  std::int64_t total = 0;
  // In both caches an empty value records a failure, so a bad file or face is not tried again in
  // the same run.
  std::map<std::string, std::optional<FontFileBytes>> faceCache;  // path#index#postScriptName
  std::map<std::string, std::optional<FontFileBytes>> fileCache;  // path

  // emplace leaves an existing entry alone, which is what keeps the first reason.
  void skip(const std::string& family, const std::string& reason) { skips.emplace(family, reason); }
};

// The usage is taken by value because the coroutine can be suspended and must not depend on the
// caller's object.
QCoro::Task<std::vector<EmbeddedFontFace>> NativeFontEmbedder::resolve(FontFaceUsage usage) {
  Pass pass;
  std::vector<FontFaceUsage::Entry> families = usage.entries();
  // The order decides more than the output: families that sort first get the room under the
  // document cap first.
  std::sort(families.begin(), families.end(),
            [](const FontFaceUsage::Entry& a, const FontFaceUsage::Entry& b) { return a.family < b.family; });
  for (FontFaceUsage::Entry& entry : families) {
    const std::string& family = entry.family;
    // This length, the total below and the list of added hashes are what is needed to undo the
    // family if it fails part way.
    const std::size_t resultLength = pass.result.size();
    const std::int64_t total = pass.total;
    std::vector<std::string> added;
    std::vector<std::string> keys = entry.faces;
    std::sort(keys.begin(), keys.end());
    // Filled at the first face that the registry lacks, so the system is asked at most once per
    // family, and not at all if the registry has every face.
    std::optional<std::vector<NativeFontFace>> systemFaces;
    std::string failure;
    try {
      for (const std::string& key : keys) {
        SharedFontBytes bytes;
        // The lookup is repeated for each key, so no iterator into the registry is held across a
        // co_await. It uses the match key, so the spelling may differ from the registered one; the
        // result keeps the spelling of the usage.
        const auto held = registry_.fonts().find(familyMatchKey(family));
        if (held != registry_.fonts().end()) {
          if (const auto face = held->second.find(key); face != held->second.end()) bytes = face->second;
        }
        if (!bytes) {
          if (!systemFaces) {
            auto asking = fontService_.getFontFaceFiles(family);
            systemFaces = co_await std::move(asking);
          }
          const auto [weight, italic] = parseFaceKey(key);
          const std::optional<NativeFontFace> file = nearestFace(*systemFaces, weight, italic);
          if (!file) {
            fontEmbedderLog().info("Font embed: no installed file for " + family + " " + key);
            pass.skip(family, "file not found");
            continue;
          }
          // The path alone would not do, since one collection file holds several faces.
          const std::string cacheKey = file->path + "#" + std::to_string(file->faceIndex) + "#" + file->postScriptName;
          auto cached = pass.faceCache.find(cacheKey);
          if (cached == pass.faceCache.end()) {
            auto cutting = _faceBytes(*file, pass);
            std::optional<FontFileBytes> cut = co_await std::move(cutting);
            cached = pass.faceCache.emplace(cacheKey, std::move(cut)).first;
          }
          if (cached->second) bytes = std::make_shared<const FontFileBytes>(*cached->second);
        }
        if (!bytes) {
          pass.skip(family, "unreadable");
          continue;
        }
        // A hash comes back only when the face was newly charged to the total. Faces that share
        // earlier bytes are not listed, so undoing this family leaves another family's hash in
        // place.
        if (std::optional<std::string> sha = _accept(pass, family, key, bytes)) added.push_back(*sha);
      }
    } catch (const std::exception& e) {
      failure = e.what();
      if (failure.empty()) failure = "unknown error";
    }
    if (!failure.empty()) {
      fontEmbedderLog().warning("Font embed: " + family + " failed (" + failure + ") - skipped");
      // The family's faces, bytes and hashes are all taken back, so a later family can use the
      // room and is charged for the same file itself. The reason is assigned directly and replaces
      // one recorded earlier.
      pass.result.resize(resultLength);
      pass.total = total;
      for (const std::string& sha : added) pass.seen.erase(sha);
      pass.skips[family] = "unreadable";
    }
  }
  // The list is replaced only at the end of a run, and the map yields it sorted by family.
  skipped_.clear();
  for (const auto& [family, reason] : pass.skips) skipped_.push_back(Skip{family, reason});
  co_return std::move(pass.result);
}

// Checks run from known bytes to permission, face cap and document cap. An empty return does not
// always mean refusal: a face that shares bytes already accepted is added but returns nothing,
// because it costs no room.
std::optional<std::string> NativeFontEmbedder::_accept(Pass& pass, const std::string& family,
                                                       const std::string& faceKey, SharedFontBytes bytes) {
  const std::string label = family + " " + faceKey;
  const std::string sha = EmbeddedFontFace::shaOf(*bytes);
  if (const auto seen = pass.seen.find(sha); seen != pass.seen.end()) {
    if (seen->second) {
      pass.result.push_back(EmbeddedFontFace{family, faceKey, std::move(bytes), *seen->second, sha});
    } else {
      pass.skip(family, "too large");
    }
    return std::nullopt;
  }
  // A font that does not declare its permission is treated like one that forbids embedding.
  const std::optional<int> fsType = readFsType(*bytes);
  if (!fsType) {
    fontEmbedderLog().info("Font embed: " + label + " has no OS/2 fsType - skipped");
    pass.skip(family, "restricted");
    return std::nullopt;
  }
  if (EmbeddedFontFace::forbidsEmbedding(*fsType)) {
    fontEmbedderLog().info("Font embed: " + label + " forbids embedding (fsType 0x" + hexOf(*fsType) + ") - skipped");
    pass.skip(family, "restricted");
    return std::nullopt;
  }
  const auto length = std::int64_t(bytes->size());
  if (length > faceCap_) {
    fontEmbedderLog().info("Font embed: " + label + " is " + std::to_string(length) + " bytes, over the " +
               std::to_string(faceCap_) + "-byte face cap - skipped");
    pass.skip(family, "too large");
    return std::nullopt;
  }
  // With a cap of 100 and a total of 60, a face of 40 bytes still fits and one of 41 does not. A
  // refusal does not end the run, so a smaller face may still fit later.
  if (pass.total + length <= documentCap_) {
    pass.seen[sha] = *fsType;
    pass.total += length;
    pass.result.push_back(EmbeddedFontFace{family, faceKey, std::move(bytes), *fsType, sha});
    return sha;
  }
  // A later face with the same bytes is then refused at the top, without being measured again.
  pass.seen[sha] = std::nullopt;
  fontEmbedderLog().info("Font embed: " + label + " would take the document past " + std::to_string(documentCap_) +
             " bytes of fonts - skipped");
  pass.skip(family, "too large");
  return std::nullopt;
}

// Both references point into the frame of resolve, which awaits this task and so outlives it.
QCoro::Task<std::optional<FontFileBytes>> NativeFontEmbedder::_faceBytes(const NativeFontFace& face, Pass& pass) {
  auto cached = pass.fileCache.find(face.path);
  if (cached == pass.fileCache.end()) {
    std::optional<FontFileBytes> file;
    try {
      file = readFile_(face.path);
    } catch (const std::system_error& e) {
      fontEmbedderLog().info("Font embed: cannot read " + face.path + " (" + e.what() + ") - skipped");
    }
    cached = pass.fileCache.emplace(face.path, std::move(file)).first;
  }
  if (!cached->second) co_return std::optional<FontFileBytes>();
  const FontFileBytes& file = *cached->second;
  try {
    const std::optional<int> index = resolveFaceIndex(face, file);
    if (!index) {
      fontEmbedderLog().info("Font embed: " + face.postScriptName + " not found in " + face.path + " - skipped");
      co_return std::optional<FontFileBytes>();
    }
    // A single-face file is returned whole; from a collection just the wanted face is cut out.
    if (isFontCollection(file)) co_return std::optional<FontFileBytes>(extractCollectionFace(file, *index));
    co_return std::optional<FontFileBytes>(file);
  } catch (const FontFormatError& e) {
    fontEmbedderLog().info("Font embed: " + face.path + " is malformed (" + e.what() + ") - skipped");
  }
  co_return std::optional<FontFileBytes>();
}

}  // namespace kestrune

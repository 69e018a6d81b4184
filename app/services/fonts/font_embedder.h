#pragma once
// Which font faces a saved family document carries with it. The embedder finds each face its
// text uses among the faces that came embedded in documents opened this session, or among the
// operating system's font files; it cuts single faces out of collections, honours the fonts'
// embedding permissions (OS/2 fsType) and keeps within a per-face and a per-document byte cap.
// Every refusal is a log line and a skip reason; nothing here is shown to the user.
//
// Runs on the UI event loop. One embedder serves one save at a time.
#include <QCoroTask>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/fonts/native_font_face.h"
#include "app/services/fonts/font_dependencies.h"

namespace kestrune {

class EmbeddedFontRegistry;
class FontService;

using FontFileBytes = std::vector<std::uint8_t>;
using SharedFontBytes = std::shared_ptr<const FontFileBytes>;

// One font face carried inside a family document: the family it renders under, its face key
// (fontFaceKey), the complete file of that single face, the fsType declared for it and the
// first 12 lower-case hexadecimal digits of the SHA-256 of the bytes.
struct EmbeddedFontFace {
  std::string family;
  std::string face;
  SharedFontBytes bytes;
  int fsType = 0;
  std::string sha;

  // fsType bits that forbid embedding: restricted-licence and bitmap-only embedding.
  static constexpr int kRestrictedLicence = 0x0002;
  static constexpr int kBitmapOnly = 0x0200;
  static bool forbidsEmbedding(std::int64_t fsType) { return (fsType & (kRestrictedLicence | kBitmapOnly)) != 0; }

  static std::string shaOf(const FontFileBytes& bytes);
  // The face with the sha of its bytes.
  static EmbeddedFontFace make(std::string family, std::string face, SharedFontBytes bytes, int fsType);

  bool operator==(const EmbeddedFontFace& other) const {
    return family == other.family && face == other.face && fsType == other.fsType && sha == other.sha &&
           (bytes == other.bytes || (bytes && other.bytes && *bytes == *other.bytes));
  }
};

// Of the usage, the families whose dependency has the source "system" and whose face set is not
// empty: bundled, catalog and user-installed families are never embedded.
FontFaceUsage systemFontUsage(const FontFaceUsage& usage, const std::vector<FontDependency>& dependencies);

class NativeFontEmbedder {
 public:
  struct Skip {
    std::string family;
    std::string reason;  // "file not found", "unreadable", "restricted" or "too large"
    bool operator==(const Skip&) const = default;
  };

  // Reads a whole font file. A file that cannot be read throws std::filesystem::filesystem_error
  // (or another std::system_error); any other exception is an unexpected failure that costs the
  // family all its faces.
  using FileReader = std::function<FontFileBytes(const std::filesystem::path&)>;
  static FontFileBytes readWholeFile(const std::filesystem::path& path);

  // Both objects must outlive the embedder. The caps are inclusive byte counts.
  NativeFontEmbedder(FontService& fontService, EmbeddedFontRegistry& registry, std::int64_t faceCap,
                     std::int64_t documentCap, FileReader readFile = &NativeFontEmbedder::readWholeFile);

  // The faces to embed for the usage (family -> face keys), families and faces in ascending
  // code-unit order; sets skipped().
  QCoro::Task<std::vector<EmbeddedFontFace>> resolve(FontFaceUsage usage);

  // Of the last resolve: the families that lost at least one face, sorted, each with the first
  // reason recorded for it.
  const std::vector<Skip>& skipped() const { return skipped_; }

  std::int64_t faceCap() const { return faceCap_; }
  std::int64_t documentCap() const { return documentCap_; }

  // "700i" -> (700, italic); the weight is 400 when the rest does not read as a decimal number.
  static std::pair<int, bool> parseFaceKey(const std::string& key);

 private:
  struct Pass;  // the state of one resolve
  QCoro::Task<std::optional<FontFileBytes>> _faceBytes(const NativeFontFace& face, Pass& pass);
  std::optional<std::string> _accept(Pass& pass, const std::string& family, const std::string& faceKey,
                                     SharedFontBytes bytes);

  FontService& fontService_;
  EmbeddedFontRegistry& registry_;
  std::int64_t faceCap_;
  std::int64_t documentCap_;
  FileReader readFile_;
  std::vector<Skip> skipped_;
};

}  // namespace kestrune

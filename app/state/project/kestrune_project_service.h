#pragma once
// The family project file (".kestrune"): a ZIP archive holding "manifest.json" with the
// document settings and the layer records of its pages, one entry for every binary asset the
// records and settings name, and the records of the AI features.
//
// saveToBytes builds the archive in memory; loadFromBytes reads one back under the archive
// limits of KestruneArchivePolicy. Both run on the UI event loop.
#include <QCoroTask>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/fonts/font_dependencies.h"
#include "app/services/fonts/font_embedder.h"
#include "app/services/project/kestrune_archive_policy.h"
#include "app/services/project/layer_id_remint.h"
#include "app/state/editor_document_state.h"
#include "app/state/page_state.h"

namespace kestrune::project {

// Archive entries by name.
using KestruneEntries = std::map<std::string, std::vector<std::uint8_t>>;

// A manifest whose "version" is above the newest this build reads: "Unsupported .kestrune
// format version: " + version + " (max supported: 6)".
class NewerKestruneFormatException : public KestruneArchiveFormatError {
 public:
  using KestruneArchiveFormatError::KestruneArchiveFormatError;
};

// A manifest value of the wrong JSON type; the message names the key.
class KestruneProjectTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A "userLuts" id that is not a user LUT id: "Invalid user LUT id: " + the id in quotes.
class KestruneInvalidArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct KestruneSaveOptions {
  // The pages of the open document in order; none or empty: one page made of the state.
  std::optional<std::vector<PageState>> pages;
  std::optional<std::vector<std::uint8_t>> previewPng;
  // The studio frames metadata.
  std::optional<nlohmann::ordered_json> studioMeta;
  // The app-icon studio settings (stored only in a version 4 file).
  std::optional<nlohmann::ordered_json> appIconMeta;
  std::optional<std::vector<std::uint8_t>> designChat;
  std::optional<KestruneEntries> brandArchive;
  std::optional<KestruneEntries> aiResults;
  // When given, the system fonts the document's text uses are embedded (it must outlive the
  // save). The edition's own saves pass none.
  NativeFontEmbedder* fontEmbedder = nullptr;
  // False leaves out the document metadata, the EXIF block, the work path, the export slices
  // and the localization.
  bool includeMetadata = true;
};

struct KestruneLoadOptions {
  bool acceptEmbeddedFonts = true;
  // False reads no document metadata (nor the EXIF block), work path, slices or localization.
  bool acceptMetadata = true;
  // The document name when the manifest has none.
  std::optional<std::string> fallbackName;
};

struct KestruneLoadResult {
  std::optional<KestruneEntries> aiResults;     // none without such entries
  std::optional<nlohmann::ordered_json> appIcon;
  std::optional<KestruneEntries> brandArchive;  // none without such entries
  std::optional<std::vector<std::uint8_t>> designChat;
  EditorDocumentState document;                 // the first page's document
  std::vector<FontDependency> fontDeps;         // the manifest's "fontDeps"
  std::vector<PageState> pages;                 // at least one
  std::optional<nlohmann::ordered_json> studio;
  LayerIdMap layerIds;                          // old layer id -> the id it got in this load
  std::vector<EmbeddedFontFace> embeddedFonts;  // the faces staged from "embeddedFonts"
};

class KestruneProjectService {
 public:
  static constexpr int kNewestVersion = 6;
  static constexpr std::size_t kColorProfileEmbedCap = 16777216;
  static constexpr std::size_t kExifEmbedCap = 1048576;
  // Largest embedded font face the archive takes.
  static constexpr std::size_t kFontEmbedCap = 33554432;
  // Deepest nesting of arrays and objects a manifest may have.
  static constexpr int kMaxJsonDepth = 256;
  // Canvas bounds of a manifest: each side 1 to 32768, at most 2^28 pixels.
  static constexpr double kMaxCanvasSide = 32768;
  static constexpr double kMaxCanvasPixels = 268435456;

  explicit KestruneProjectService(KestruneArchivePolicy policy = KestruneArchivePolicy::defaults());

  // The archive bytes of the document. Fails for a layer no codec writes ("Unknown layer
  // type: ...") and for archive errors; nothing is returned then.
  QCoro::Task<std::vector<std::uint8_t>> saveToBytes(EditorDocumentState state, KestruneSaveOptions options = {}) const;

  // The pages and side records of a family project file. Archive refusals, a missing
  // manifest, a bad page list and out-of-range canvas sizes fail with
  // KestruneArchiveFormatError ("Invalid .kestrune file: ..."); a newer version with
  // NewerKestruneFormatException; values of the wrong type with KestruneProjectTypeError;
  // layer records with the layer codec's errors.
  QCoro::Task<KestruneLoadResult> loadFromBytes(std::vector<std::uint8_t> bytes,
                                                KestruneLoadOptions options = {}) const;

  // Writes saveToBytes' archive to `path` (through the access bookmarks) and answers the
  // path written. The file is replaced atomically: when any step fails, a file that was
  // there stays whole and the error reaches the caller.
  QCoro::Task<std::string> save(EditorDocumentState state, std::string path, KestruneSaveOptions options = {}) const;
  // The autosave copy, "autosave.kestrune" in the autosave folder, without preview image.
  QCoro::Task<std::string> autoSave(EditorDocumentState state, KestruneSaveOptions options = {}) const;
  // The data folder's "autosave", made with its parents when missing.
  static QCoro::Task<std::filesystem::path> autoSaveDir();

  // Reads an entry of the archive for the font staging: none when there is no such entry;
  // throws when a check of the archive refuses it.
  using FontEntryReader = std::function<std::optional<std::vector<std::uint8_t>>(const std::string& name)>;
  // The faces of the manifest's "embeddedFonts" rows whose entry exists, may be embedded and
  // matches its digest, in row order; every refusal is a debug line. Each file is read once.
  static std::vector<EmbeddedFontFace> stageEmbeddedFonts(const nlohmann::ordered_json& rows,
                                                           const FontEntryReader& read);

  // Adds an archive entry for an embedded face.
  using FontEntryWriter = std::function<void(const std::string& name, const std::vector<std::uint8_t>& bytes)>;
  // The "embeddedFonts" rows of the system families among `dependencies` that the layers and
  // the watermark use, their faces written through `write` once per digest; empty when nothing
  // is embedded. No font problem fails the save: every refusal is a debug line.
  static QCoro::Task<nlohmann::ordered_json> embedFonts(FontEntryWriter write, NativeFontEmbedder& embedder,
                                                         LayerList layers, WatermarkSettings watermark,
                                                         std::vector<FontDependency> dependencies);
  // Whether a family is available on this machine: ours or installed by the user (asking the
  // system for its families only when some staged family is neither).
  using FontFamilyTest = std::function<bool(const std::string& family)>;
  static QCoro::Task<FontFamilyTest> localFontFamilyTest(std::vector<EmbeddedFontFace> staged);

  // 4 without pages or with fewer than 2; 6 when some page's canvas differs from the first
  // page's; else 5.
  static int formatVersionFor(const std::optional<std::vector<PageState>>& pages);
  // "assets/watermark_" + id + ".png"
  static std::string _watermarkLogoAssetPath(const std::string& assetId);
  // The page's own "canvasWidth" and "canvasHeight" when both are numbers above 0.
  static std::optional<CanvasSize> _pageCanvasSizeOf(const nlohmann::ordered_json& page);

  const KestruneArchivePolicy& policy() const { return policy_; }

 private:
  KestruneArchivePolicy policy_;
};

// The studio frames metadata with its "frameCount" brought in line with the canvas: when
// its "deviceId" names a device target w x h and the canvas is n x w by h (to 0.01) with
// 1 <= n <= 10, a copy with "frameCount" n; otherwise the metadata as given.
std::optional<nlohmann::ordered_json> reconcileStudioMeta(CanvasSize canvas,
                                                           const std::optional<nlohmann::ordered_json>& meta);

// Parses manifest text: UTF-8 JSON of at most kMaxJsonDepth levels. Anything else fails with
// KestruneArchiveFormatError "Invalid .kestrune file: " + the cause.
nlohmann::ordered_json parseManifestText(const std::vector<std::uint8_t>& bytes);

}  // namespace kestrune::project

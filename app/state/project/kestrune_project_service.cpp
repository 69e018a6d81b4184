#include "app/state/project/kestrune_project_service.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

#include "app/core/device_targets.h"
#include "app/services/platform/file_dialog_service.h"
#include "app/core/app_data_directory.h"
#include "toolkit/core/json_text.h"
#include "toolkit/plugins/atomic_file.h"
#include "app/core/geometry.h"
#include "app/core/ids.h"
#include "app/core/json_bounded.h"
#include "app/core/json_read.h"
#include "app/core/log.h"
#include "app/core/sha256.h"
#include "app/core/fonts/font_face_key.h"
#include "app/layers/adjustment/adjustment_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/services/color/cmyk_profile_store.h"
#include "app/services/font_service.h"
#include "app/services/fonts/embedded_font_registry.h"
#include "app/services/fonts/installed_font_registry.h"
#include "app/services/image/lut_texture_cache.h"
#include "app/services/image/user_lut_library.h"
#include "app/services/image/watermark_logo_cache.h"
#include "app/services/project/legacy_text_box_migration.h"
#include "app/services/project/layer_serialization.h"
#include "app/services/project/shared_entries.h"
#include "app/services/project/zip_reader.h"
#include "app/services/project/zip_writer.h"
#include "app/services/patterns/pattern_ref.h"
#include "app/services/patterns/user_pattern_store.h"
#include "app/state/layer_tree.h"
#include "app/state/page_lock.h"

namespace kestrune::project {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

namespace {

const Log& log() {
  static const Log l("kestrune");
  return l;
}

constexpr const char* kInvalid = "Invalid .kestrune file: ";

[[noreturn]] void formatError(const std::string& detail) { throw KestruneArchiveFormatError(kInvalid + detail); }

[[noreturn]] void typeError(const std::string& what, const char* expected) {
  throw KestruneProjectTypeError("Invalid .kestrune manifest: " + what + " is not " + expected);
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The user LUT an image or adjustment layer grades with, or none.
std::optional<std::string> userLutIdOf(const EditorLayer& layer) {
  const ImageAdjustments* set = nullptr;
  if (const auto* image = dynamic_cast<const ImageLayer*>(&layer)) set = &image->adjustments();
  if (const auto* adjustment = dynamic_cast<const AdjustmentLayer*>(&layer)) set = adjustment->adjustments().get();
  if (!set || !set->lutId || !isUserLutId(*set->lutId)) return std::nullopt;
  return set->lutId;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A key that is absent or null reads as absent.
const Json* presentMember(const Json& object, const char* key) {
  const Json* v = member(object, key);
  return v && !v->is_null() ? v : nullptr;
}

std::optional<Json> optionalObject(const Json& object, const char* key, const std::string& where) {
  const Json* v = presentMember(object, key);
  if (!v) return std::nullopt;
  if (!v->is_object()) typeError(where + quoted(key), "an object");
  return *v;
}

std::optional<std::string> optionalString(const Json& object, const char* key, const std::string& where) {
  const Json* v = presentMember(object, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) typeError(where + quoted(key), "a string");
  return v->get<std::string>();
}

bool optionalBool(const Json& object, const char* key, bool fallback, const std::string& where) {
  const Json* v = presentMember(object, key);
  if (!v) return fallback;
  if (!v->is_boolean()) typeError(where + quoted(key), "a boolean");
  return v->get<bool>();
}

double optionalNumber(const Json& object, const char* key, double fallback, const std::string& where) {
  const Json* v = presentMember(object, key);
  if (!v) return fallback;
  if (!v->is_number()) typeError(where + quoted(key), "a number");
  return v->get<double>();
}

// Canvas sizes come from outside: they must be finite, 1 to 32768 a side and at most 2^28
// pixels before anything is sized from them.
CanvasSize boundedCanvas(double width, double height, const std::string& where) {
  const bool ok = std::isfinite(width) && std::isfinite(height) && width >= 1 && height >= 1 &&
                  width <= KestruneProjectService::kMaxCanvasSide &&
                  height <= KestruneProjectService::kMaxCanvasSide &&
                  width * height <= KestruneProjectService::kMaxCanvasPixels;
  if (!ok) {
    const auto text = [](double v) { return Json(v).dump(); };
    formatError(where + "canvas size " + text(width) + " x " + text(height) +
                " is outside 1 to 32768 a side and 268435456 pixels");
  }
  return CanvasSize{width, height};
}

nlohmann::json plainJson(const Json& value) { return toolkit::parseJsonText<nlohmann::json>(value.dump()); }

std::vector<PageState> pageListOf(const KestruneSaveOptions& options) {
  if (options.pages && !options.pages->empty()) return *options.pages;
  return {};
}

// --- the writer's archive

class ArchiveBuilder {
 public:
  void add(const std::string& name, const Bytes& bytes, ZipCompression compression = ZipCompression::deflate) {
    writer_.addFile(name, bytes, compression);
    names_.insert(name);
  }
  bool has(const std::string& name) const { return names_.count(name) > 0; }
  Bytes finish() { return writer_.finish(); }

 private:
  ZipWriter writer_;
  std::set<std::string> names_;
};

struct PageRecords {
  LayerList layers;
  Json layerJson = Json::array();
};

}  // namespace

KestruneProjectService::KestruneProjectService(KestruneArchivePolicy policy) : policy_(std::move(policy)) {}

int KestruneProjectService::formatVersionFor(const std::optional<std::vector<PageState>>& pages) {
  if (!pages || pages->size() < 2) return 4;
  return PerPageCanvasSize::pagesDiffer(*pages) ? 6 : 5;
}

std::string KestruneProjectService::_watermarkLogoAssetPath(const std::string& assetId) {
  return "assets/watermark_" + assetId + ".png";
}

std::optional<CanvasSize> KestruneProjectService::_pageCanvasSizeOf(const Json& page) {
  const Json* w = member(page, "canvasWidth");
  const Json* h = member(page, "canvasHeight");
  if (!w || !h || !w->is_number() || !h->is_number()) return std::nullopt;
  const double width = w->get<double>();
  const double height = h->get<double>();
  if (!(width > 0) || !(height > 0)) return std::nullopt;
  return CanvasSize{width, height};
}

std::optional<Json> reconcileStudioMeta(CanvasSize canvas, const std::optional<Json>& meta) {
  if (!meta) return std::nullopt;
  std::string deviceId;
  if (const Json* id = member(*meta, "deviceId"); id && id->is_string()) deviceId = id->get<std::string>();
  const auto target = DeviceTargets::byId(deviceId);
  if (!target || target->width <= 0 || target->height <= 0) return meta;
  const double w = target->width;
  const double h = target->height;
  const double n = std::round(canvas.width / w);
  if (!(std::abs(canvas.width - n * w) < 0.01 && std::abs(canvas.height - h) < 0.01 && n >= 1 && n <= 10)) {
    return meta;
  }
  const Json* frameCount = member(*meta, "frameCount");
  if (frameCount && frameCount->is_number() && frameCount->get<double>() == n) return meta;
  Json copy = *meta;
  copy["frameCount"] = static_cast<std::int64_t>(n);
  return copy;
}

Json parseManifestText(const Bytes& bytes) {
  // Bounded: no deeper than kMaxJsonDepth, and an object of many keys costs linear time
  // (an ordered object otherwise searches its keys on every insert).
  try {
    return parseBoundedJson<Json>(bytesAsText(bytes), KestruneProjectService::kMaxJsonDepth);
  } catch (const JsonTooDeep&) {
    formatError("manifest.json nests deeper than " + std::to_string(KestruneProjectService::kMaxJsonDepth) +
                " levels");
  } catch (const nlohmann::json::exception& e) {
    // The parser quotes what it last read, which may be the very bytes that are not UTF-8:
    // the message keeps printable ASCII only.
    std::string cause = e.what();
    for (char& c : cause) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u >= 0x7F) c = '?';
    }
    formatError(cause);
  }
}

// --- saveToBytes

namespace {

// The layer lists to write (one per page, or the document's own), without preview layers, and
// their records. Layers whose entries hold the same bytes name one entry: the caller keeps a
// SharedEntryNamesScope open from here until the layer assets are written.
std::vector<PageRecords> layerRecordsOf(const EditorDocumentState& state, const std::vector<PageState>& pages) {
  std::vector<PageRecords> lists;
  if (pages.empty()) {
    lists.push_back(PageRecords{withoutPreviewLayers(state.layers)});
  } else {
    for (const PageState& page : pages) lists.push_back(PageRecords{withoutPreviewLayers(page.document.layers)});
  }
  for (PageRecords& list : lists) {
    for (const EditorLayerPtr& layer : list.layers) list.layerJson.push_back(layerToJson(*layer).record);
  }
  return lists;
}

// Layer assets: the first layer that names an entry gives its bytes. Answers the user pattern
// references of the records (nested records included), each once, in first-seen order.
std::vector<std::string> addLayerAssets(ArchiveBuilder& archive, const std::vector<PageRecords>& lists) {
  std::vector<std::string> patternRefs;
  std::set<std::string> seenPatternRefs;
  for (const PageRecords& list : lists) {
    for (const LayerWalkEntry& entry : walkLayers(list.layers)) {
      const LayerJson json = layerToJson(*entry.layer);
      std::set<std::string> refs;
      collectUserPatternRefs(json.record, refs);
      for (const std::string& ref : refs) {
        if (seenPatternRefs.insert(ref).second) patternRefs.push_back(ref);
      }
      for (const auto& [name, bytes] : json.assets.entries()) {
        if (archive.has(name) || !bytes) continue;
        archive.add(name, *bytes);
      }
    }
  }
  return patternRefs;
}

// The user LUTs written so far, each once, and the "userLuts" rows that list them.
struct UserLutEntries {
  Json rows = Json::object();
  std::set<std::string> written;

  void add(ArchiveBuilder& archive, const std::string& id, const std::string& name, const Bytes& bytes) {
    written.insert(id);
    archive.add(userLutEntryName(id), bytes);
    rows[id] = name.empty() ? id : name;
  }
};

// User LUTs the kept records carry.
void addCarriedUserLuts(ArchiveBuilder& archive, const std::vector<PageRecords>& lists, UserLutEntries& luts) {
  for (const PageRecords& list : lists) {
    for (const LayerWalkEntry& entry : walkLayers(list.layers)) {
      auto kept = dynamic_cast<const KeptLayerRecord*>(entry.layer.get());
      if (!kept) continue;
      for (const KeptUserLut& lut : kept->carried().luts) {
        if (!isUserLutId(lut.id) || !lut.bytes || luts.written.count(lut.id)) continue;
        luts.add(archive, lut.id, lut.name, *lut.bytes);
      }
    }
  }
}

// Image and adjustment layers that grade with a user LUT: the copy the open document carries,
// else the library's; nothing when neither has the table.
QCoro::Task<void> addGradingUserLuts(ArchiveBuilder& archive, const std::vector<PageRecords>& lists,
                                     UserLutEntries& luts) {
  for (const PageRecords& list : lists) {
    for (const LayerWalkEntry& entry : walkLayers(list.layers)) {
      const std::optional<std::string> lutId = userLutIdOf(*entry.layer);
      if (!lutId || luts.written.count(*lutId)) continue;
      std::optional<LutTextureCache::CarriedLut> lut = LutTextureCache::instance().carriedLutFor(*lutId);
      if (!lut) {
        UserLutLibrary& library = UserLutLibrary::instance();
        QCoro::Task<std::optional<Bytes>> reading = library.bytesFor(*lutId);
        std::optional<Bytes> bytes = co_await std::move(reading);
        if (!bytes) continue;
        const std::optional<UserLut> listed = library.find(*lutId);
        lut = LutTextureCache::CarriedLut{listed ? listed->name : std::string(),
                                          std::make_shared<const Bytes>(std::move(*bytes))};
      }
      luts.add(archive, *lutId, lut->name, *lut->bytes);
    }
  }
}

// User patterns, each once: the bytes kept records carry, then those of every reference of the
// records that the pattern store holds, in first-seen order.
void addUserPatterns(ArchiveBuilder& archive, const std::vector<PageRecords>& lists,
                     const std::vector<std::string>& patternRefs) {
  for (const PageRecords& list : lists) {
    for (const LayerWalkEntry& entry : walkLayersDeep(list.layers)) {
      auto kept = dynamic_cast<const KeptLayerRecord*>(entry.layer.get());
      if (!kept) continue;
      for (const auto& [digits, bytes] : kept->carried().patterns) {
        const std::string name = userPatternEntryName(digits);
        if (!bytes || archive.has(name)) continue;
        archive.add(name, *bytes);
      }
    }
  }
  for (const std::string& ref : patternRefs) {
    const std::string name = userPatternEntryName(userPatternSha(ref));
    if (archive.has(name)) continue;
    if (const UserPatternStore::Bytes bytes = UserPatternStore::instance().bytesFor(ref)) archive.add(name, *bytes);
  }
}

// Every page's layers and the layers of the text of their other locales: what the fonts are
// gathered from.
LayerList fontLayersOf(const EditorDocumentState& state, const std::vector<PageState>& pages,
                       const std::vector<PageRecords>& lists) {
  std::vector<EditorLayerPtr> items;
  for (const PageRecords& list : lists) items.insert(items.end(), list.layers.begin(), list.layers.end());
  const auto addOtherLocales = [&items](const EditorDocumentState& doc) {
    for (EditorLayerPtr& layer : otherLocaleLayers(doc)) items.push_back(std::move(layer));
  };
  if (pages.empty()) {
    addOtherLocales(state);
  } else {
    for (const PageState& page : pages) addOtherLocales(page.document);
  }
  return LayerList(std::move(items));
}

// A user CMYK profile, within its cap.
QCoro::Task<void> addUserCmykProfile(ArchiveBuilder& archive, const EditorDocumentState& state) {
  if (!state.cmykProfile || !startsWith(state.cmykProfile->id, "user:")) co_return;
  const std::string id = state.cmykProfile->id;
  QCoro::Task<std::optional<Bytes>> asking = CmykProfileStore::instance().bytesFor(id);
  const std::optional<Bytes> profile = co_await std::move(asking);
  if (!profile) co_return;
  constexpr std::size_t cap = KestruneProjectService::kColorProfileEmbedCap;
  if (profile->size() <= cap) {
    archive.add("color_profiles/" + id.substr(5) + ".icc", *profile);
  } else {
    log().debug("CMYK profile " + id + " is " + std::to_string(profile->size()) + " bytes - over the " +
                std::to_string(cap) +
                "-byte embed cap, so it is not embedded and will open as missing on another machine");
  }
}

// The "metadata" record, and its EXIF block within its cap.
Json addMetadata(ArchiveBuilder& archive, const EditorDocumentState& state) {
  Json metadataJson = state.metadata.toManifestJson();
  if (const ByteBlock& exif = state.metadata.exifBlob; exif && !exif->empty()) {
    constexpr std::size_t cap = KestruneProjectService::kExifEmbedCap;
    if (exif->size() <= cap) {
      archive.add("metadata/exif.bin", *exif);
    } else {
      log().debug("Metadata EXIF blob is " + std::to_string(exif->size()) + " bytes - over the " +
                  std::to_string(cap) + "-byte embed cap, so it is not embedded and will be absent on reopen");
    }
  }
  return metadataJson;
}

// The document's alpha channels under `owner`, and their rows. Two pages of one id would write
// their channels under the same names: a later page then takes another folder, which its rows
// name.
Json addAlphaChannels(ArchiveBuilder& archive, const std::string& owner, const EditorDocumentState& doc) {
  AlphaChannelArchive channels = alphaChannelsToArchive(owner, doc.alphaChannels);
  const auto clashes = [&] {
    return std::any_of(channels.assets.begin(), channels.assets.end(),
                       [&](const auto& entry) { return archive.has(entry.first); });
  };
  for (int n = 2; clashes(); ++n) {
    channels = alphaChannelsToArchive(owner + "_" + std::to_string(n), doc.alphaChannels);
  }
  for (const auto& [name, bytes] : channels.assets) archive.add(name, bytes);
  Json rows = Json::array();
  for (Json& row : channels.json) rows.push_back(std::move(row));
  return rows;
}

// The keys every page record has (the manifest's own for a single page): background, guides,
// alpha channels, the metadata keys when metadata is written, and the layer records.
void writePageKeys(Json& out, ArchiveBuilder& archive, const EditorDocumentState& doc, const std::string& owner,
                   const Json& layerJson, bool includeMetadata) {
  out["backgroundFill"] = fillStyleToJson(*doc.backgroundFill);
  out["isBackgroundTransparent"] = doc.isBackgroundTransparent;
  out["safeZonePadding"] = doc.safeZonePadding;
  if (!doc.guides.empty()) {
    Json guides = Json::array();
    for (const Guide& g : doc.guides) guides.push_back(g.toJson());
    out["guides"] = std::move(guides);
  }
  if (!doc.alphaChannels.empty()) out["alphaChannels"] = addAlphaChannels(archive, owner, doc);
  if (includeMetadata) {
    if (doc.workPath && doc.workPath->isNotEmpty()) out["workPath"] = doc.workPath->toJson();
    if (!doc.exportSlices.empty()) {
      Json slices = Json::array();
      for (const ExportSlice& s : doc.exportSlices) slices.push_back(s.toJson());
      out["slices"] = std::move(slices);
    }
    if (doc.localization && doc.localization->isLocalized()) out["localization"] = doc.localization->toJson();
  }
  out["layers"] = layerJson;
}

// One row of "pages": its id and name, its own canvas in version 6, the page keys, and the
// lock, visibility, transition and hold that differ from a new page's.
Json pageRecord(ArchiveBuilder& archive, const PageState& page, const Json& layerJson, int version,
                bool includeMetadata) {
  Json out = Json::object();
  out["id"] = page.id;
  out["name"] = page.name;
  if (version == 6) {
    out["canvasWidth"] = page.document.canvasSize.width;
    out["canvasHeight"] = page.document.canvasSize.height;
  }
  writePageKeys(out, archive, page.document, page.id, layerJson, includeMetadata);
  if (auto token = PageLockCodec::token(page.lock)) out["lock"] = *token;
  if (page.isHidden) out["hidden"] = true;
  if (auto transition = page.transitionOut.toJson()) out["transition"] = *transition;
  if (page.holdMs != 3000) out["holdMs"] = page.holdMs;
  return out;
}

// The document-wide keys that lead the manifest.
Json manifestHead(const EditorDocumentState& state, const std::vector<PageState>& pages, int version,
                  const KestruneSaveOptions& options, const Json& metadataJson) {
  Json manifest = Json::object();
  manifest["version"] = version;
  manifest["name"] = state.name;
  const CanvasSize topCanvas = version == 6 ? pages.front().document.canvasSize : state.canvasSize;
  manifest["canvasWidth"] = topCanvas.width;
  manifest["canvasHeight"] = topCanvas.height;
  if (state.dpi != 96) manifest["dpi"] = state.dpi;
  if (options.includeMetadata && !metadataJson.empty()) manifest["metadata"] = metadataJson;
  if (!state.globalLight.isStandard()) manifest["globalLight"] = state.globalLight.toJson();
  if (state.colorMode != DocumentColorMode::rgb) manifest["colorMode"] = documentColorModeName(state.colorMode);
  if (state.cmykProfile) manifest["cmykProfile"] = state.cmykProfile->toJson();
  return manifest;
}

// The page keys: the manifest's own for a single page (with its "pageLock"), else one row of
// "pages" each.
void writePages(Json& manifest, ArchiveBuilder& archive, const EditorDocumentState& state,
                const std::vector<PageState>& pages, const std::vector<PageRecords>& lists, int version,
                bool includeMetadata) {
  if (version < 5) {
    const EditorDocumentState& doc = pages.size() == 1 ? pages.front().document : state;
    writePageKeys(manifest, archive, doc, "doc", lists.front().layerJson, includeMetadata);
    if (pages.size() == 1) {
      if (auto token = PageLockCodec::token(pages.front().lock)) manifest["pageLock"] = *token;
    }
    return;
  }
  Json pageArray = Json::array();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    pageArray.push_back(pageRecord(archive, pages[i], lists[i].layerJson, version, includeMetadata));
  }
  manifest["pages"] = std::move(pageArray);
}

// The watermark when it is not the default, and the template record (the read one, else the
// one kept as it was read).
void writeWatermarkAndTemplate(Json& manifest, const EditorDocumentState& state) {
  if (!state.watermark.isDefault()) manifest["watermark"] = state.watermark.toJson();
  if (state.templateMeta) {
    manifest["template"] = state.templateMeta->toJson();
  } else if (state.keptTemplateMeta) {
    manifest["template"] = *state.keptTemplateMeta;
  }
}

// The entries that follow the manifest: the preview, the design chat, the brand and the AI
// results as the caller gives them.
void addSideEntries(ArchiveBuilder& archive, const KestruneSaveOptions& options) {
  if (options.previewPng && !options.previewPng->empty()) {
    archive.add("preview.png", *options.previewPng, ZipCompression::stored);
  }
  if (options.designChat && !options.designChat->empty()) archive.add("ai_chat.json", *options.designChat);
  if (options.brandArchive) {
    for (const auto& [name, bytes] : *options.brandArchive) archive.add(name, bytes);
  }
  if (options.aiResults) {
    for (const auto& [name, bytes] : *options.aiResults) {
      archive.add(name, bytes, startsWith(name, "ai_results/") ? ZipCompression::stored : ZipCompression::deflate);
    }
  }
}

}  // namespace

QCoro::Task<Bytes> KestruneProjectService::saveToBytes(EditorDocumentState state, KestruneSaveOptions options) const {
  // 1. The archive and the version.
  ArchiveBuilder archive;
  const std::vector<PageState> pages = pageListOf(options);
  const int version = formatVersionFor(pages.empty() ? std::nullopt : std::optional(pages));
  const bool multiPage = version >= 5;

  // 2 to 4. Layer records and layer assets; the shared entry names hold until the assets are
  // written (these steps run without waiting, as the names require).
  SharedEntryNames sharedNames;
  std::optional<SharedEntryNamesScope> naming(std::in_place, sharedNames);
  const std::vector<PageRecords> lists = layerRecordsOf(state, pages);
  const std::vector<std::string> patternRefs = addLayerAssets(archive, lists);
  naming.reset();

  // 5. User LUTs the records carry, each once, listed under "userLuts".
  UserLutEntries userLuts;
  addCarriedUserLuts(archive, lists, userLuts);
  QCoro::Task<void> grading = addGradingUserLuts(archive, lists, userLuts);
  co_await std::move(grading);

  // 6. User patterns.
  addUserPatterns(archive, lists, patternRefs);

  // 7. The watermark logo.
  if (state.watermark.logoAssetId) {
    if (auto bytes = WatermarkLogoCache::instance().bytesFor(*state.watermark.logoAssetId)) {
      archive.add(_watermarkLogoAssetPath(*state.watermark.logoAssetId), *bytes);
    }
  }

  // 8. Font dependencies and the embedded faces.
  const LayerList fontLayers = fontLayersOf(state, pages, lists);
  const std::vector<FontDependency> fontDeps =
      collectFontDependencies(fontLayers, installedFontLookup(), state.watermark.fontFamily);
  Json embeddedFontRows = Json::array();
  if (options.fontEmbedder) {
    auto embedding = embedFonts([&archive](const std::string& name, const Bytes& bytes) { archive.add(name, bytes); },
                                 *options.fontEmbedder, fontLayers, state.watermark, fontDeps);
    embeddedFontRows = co_await std::move(embedding);
  }

  // 9. Studio frames metadata.
  const std::optional<Json> studio = reconcileStudioMeta(state.canvasSize, options.studioMeta);

  // 10, 11. A user CMYK profile; metadata and its EXIF block.
  QCoro::Task<void> profile = addUserCmykProfile(archive, state);
  co_await std::move(profile);
  const Json metadataJson = options.includeMetadata ? addMetadata(archive, state) : Json::object();

  // 12, 13. Alpha channels and the manifest.
  Json manifest = manifestHead(state, pages, version, options, metadataJson);
  writePages(manifest, archive, state, pages, lists, version, options.includeMetadata);
  if (studio) manifest["studio"] = *studio;
  if (!multiPage && options.appIconMeta) manifest["appIcon"] = *options.appIconMeta;
  if (!userLuts.rows.empty()) manifest["userLuts"] = userLuts.rows;
  writeWatermarkAndTemplate(manifest, state);
  if (!fontDeps.empty()) {
    Json rows = Json::array();
    for (const FontDependency& dependency : fontDeps) rows.push_back(dependency.toJson());
    manifest["fontDeps"] = std::move(rows);
  }
  if (!embeddedFontRows.empty()) manifest["embeddedFonts"] = std::move(embeddedFontRows);

  const std::string text = manifest.dump(2);
  archive.add("manifest.json", Bytes(text.begin(), text.end()));
  addSideEntries(archive, options);

  // 14.
  co_return archive.finish();
}

// --- loadFromBytes

namespace {

// The working state of one load.
class ArchiveLoad {
 public:
  // The policy is copied: a load outlives the service object that began it when the caller
  // does not keep that object while awaiting.
  ArchiveLoad(KestruneArchivePolicy policy, std::shared_ptr<const ZipSource> source)
      : policy_(std::move(policy)), reader_(policy_.open(std::move(source))), budget_(policy_) {
    policy_.validate(reader_.entries());  // 1.
  }

  const ZipReader& reader() const { return reader_; }
  const ZipEntry* find(const std::string& name) const {
    const ZipEntry* entry = reader_.find(name);
    return entry && !entry->isDirectory() ? entry : nullptr;
  }

  Bytes materialize(const ZipEntry& entry) { return policy_.readBytes(reader_, entry, budget_); }

  // Asset references: only the asset folders; a reference with no entry gives null.
  AssetBytes loadAsset(const std::string& reference) {
    if (auto it = assets_.find(reference); it != assets_.end()) return it->second;
    if (!(startsWith(reference, "assets/") || startsWith(reference, "masks/") || startsWith(reference, "liquify/") ||
          startsWith(reference, "channels/"))) {
      formatError("unsafe asset reference " + quoted(reference));
    }
    const ZipEntry* entry = find(reference);
    if (!entry) return nullptr;
    auto bytes = std::make_shared<const Bytes>(materialize(*entry));
    assets_.emplace(reference, bytes);
    return bytes;
  }

 private:
  KestruneArchivePolicy policy_;
  ZipReader reader_;
  KestruneLoadBudget budget_;
  std::map<std::string, AssetBytes> assets_;
};

bool isPatternEntryName(std::string_view name) {
  if (name.size() != 9 + 64 + 4 || !startsWith(name, "patterns/") || name.substr(73) != ".png") return false;
  for (char c : name.substr(9, 64)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

struct DocumentWide {
  std::string name;
  CanvasSize canvas;
  double dpi = 96;
  DocumentMetadata metadata;
  GlobalLight globalLight;
  DocumentColorMode colorMode = DocumentColorMode::rgb;
  std::optional<CmykProfileRef> cmykProfile;
  WatermarkSettings watermark;
  std::optional<DesignTemplateMeta> templateMeta;
  std::optional<Json> keptTemplateMeta;
};

// The manifest: "manifest.json", an object.
Json readManifest(ArchiveLoad& archive) {
  const ZipEntry* manifestEntry = archive.find("manifest.json");
  if (!manifestEntry) formatError("missing manifest.json");
  Json manifest = parseManifestText(archive.materialize(*manifestEntry));
  if (!manifest.is_object()) typeError("manifest.json", "an object");
  return manifest;
}

// The manifest's "version", 1 when it has none; a version this program does not know yet is
// refused.
void checkVersion(const Json& manifest) {
  std::int64_t version = 1;
  if (const Json* v = presentMember(manifest, "version")) {
    if (!v->is_number_integer()) typeError(quoted("version"), "an integer");
    version = v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX ? INT64_MAX : v->get<std::int64_t>();
  }
  if (version > KestruneProjectService::kNewestVersion) {
    throw NewerKestruneFormatException("Unsupported .kestrune format version: " + std::to_string(version) +
                                       " (max supported: " +
                                       std::to_string(KestruneProjectService::kNewestVersion) + ")");
  }
}

// User LUTs listed under "userLuts" whose entries exist.
std::vector<KeptUserLut> readUserLuts(ArchiveLoad& archive, const Json& manifest) {
  std::vector<KeptUserLut> luts;
  if (auto listed = optionalObject(manifest, "userLuts", "")) {
    for (const auto& [id, name] : listed->items()) {
      if (!name.is_null() && !name.is_string()) typeError(quoted("userLuts") + " name of " + quoted(id), "a string");
      const ZipEntry* entry = archive.find(userLutEntryName(id));
      if (!entry) continue;
      auto lutBytes = std::make_shared<const Bytes>(archive.materialize(*entry));
      luts.push_back(KeptUserLut{id, name.is_string() ? name.get<std::string>() : id, std::move(lutBytes)});
    }
  }
  return luts;
}

// The user pattern entries by their 64 digits, with their bytes, not yet checked against them.
using PatternEntries = std::vector<std::pair<std::string, AssetBytes>>;
PatternEntries readPatternEntries(ArchiveLoad& archive) {
  PatternEntries entries;
  for (const ZipEntry& entry : archive.reader().entries()) {
    if (entry.isDirectory() || !isPatternEntryName(entry.name)) continue;
    entries.emplace_back(entry.name.substr(9, 64), std::make_shared<const Bytes>(archive.materialize(entry)));
  }
  return entries;
}

// Colour mode and the CMYK reference; answers the profile the file embeds for a user
// reference.
std::optional<Bytes> readColorMode(ArchiveLoad& archive, const Json& manifest, DocumentWide& wide) {
  wide.colorMode = documentColorModeFromJson(manifest.value("colorMode", Json()));
  wide.cmykProfile = CmykProfileRef::fromJson(manifest.value("cmykProfile", Json()));
  std::optional<Bytes> embeddedProfile;
  if (wide.cmykProfile && startsWith(wide.cmykProfile->id, "user:")) {
    if (const ZipEntry* entry = archive.find("color_profiles/" + wide.cmykProfile->id.substr(5) + ".icc")) {
      embeddedProfile = archive.materialize(*entry);
    }
  }
  return embeddedProfile;
}

// The "layers" array of every page of "pages", or the manifest's own when it has no pages.
std::vector<Json*> layerArraysOf(Json& manifest, bool hasPages) {
  std::vector<Json*> layerArrays;
  if (hasPages) {
    Json& pagesJson = manifest["pages"];
    if (!pagesJson.is_array()) formatError(quoted("pages") + " is not an array");
    if (pagesJson.empty()) formatError(quoted("pages") + " must not be empty");
    for (std::size_t i = 0; i < pagesJson.size(); ++i) {
      if (!pagesJson[i].is_object()) formatError("page " + std::to_string(i) + " is not an object");
    }
    for (std::size_t i = 0; i < pagesJson.size(); ++i) {
      auto it = pagesJson[i].find("layers");
      if (it == pagesJson[i].end() || !it->is_array()) {
        formatError("page " + std::to_string(i) + " is missing " + quoted("layers"));
      }
      layerArrays.push_back(&*it);
    }
  } else {
    auto it = manifest.find("layers");
    if (it == manifest.end() || !it->is_array()) typeError(quoted("layers"), "an array");
    layerArrays.push_back(&*it);
  }
  return layerArrays;
}

// The watermark, and its logo into the logo cache.
void readWatermark(ArchiveLoad& archive, const Json& manifest, DocumentWide& wide) {
  if (auto watermark = optionalObject(manifest, "watermark", "")) {
    try {
      wide.watermark = WatermarkSettings::fromJson(plainJson(*watermark));
    } catch (const JsonFormatError& e) {
      throw KestruneProjectTypeError(std::string("Invalid .kestrune manifest: \"watermark\": ") + e.what());
    }
  }
  if (wide.watermark.logoAssetId) {
    const std::string path = KestruneProjectService::_watermarkLogoAssetPath(*wide.watermark.logoAssetId);
    if (AssetBytes logo = archive.loadAsset(path)) {
      WatermarkLogoCache::instance().putBytes(*wide.watermark.logoAssetId, *logo);
    }
  }
}

// Template metadata, read after its roles were re-keyed. A record that does not read stays as
// it is (re-keyed) and is written back so: it never makes the file unopenable.
void readTemplateMeta(std::optional<Json> templateMeta, DocumentWide& wide) {
  if (!templateMeta) return;
  try {
    wide.templateMeta = DesignTemplateMeta::fromJson(*templateMeta);
  } catch (const JsonFormatError& e) {
    log().debug(std::string("Template record kept as read: ") + e.what());
    wide.keptTemplateMeta = std::move(templateMeta);
  }
}

// Name, canvas, dpi, metadata and light.
void readDocumentKeys(ArchiveLoad& archive, const Json& manifest, const KestruneLoadOptions& options,
                      DocumentWide& wide) {
  if (auto name = optionalString(manifest, "name", "")) {
    wide.name = *name;
  } else {
    wide.name = options.fallbackName.value_or("Untitled");
  }
  const Json* w = member(manifest, "canvasWidth");
  const Json* h = member(manifest, "canvasHeight");
  if (!w || !h || !w->is_number() || !h->is_number()) typeError("the canvas size", "a pair of numbers");
  wide.canvas = boundedCanvas(w->get<double>(), h->get<double>(), "");
  wide.dpi = sanitizeDocumentDpi(plainJson(manifest.value("dpi", Json())));
  if (options.acceptMetadata) {
    ByteBlock exif;
    if (const ZipEntry* entry = archive.find("metadata/exif.bin")) {
      exif = std::make_shared<const Bytes>(archive.materialize(*entry));
    }
    wide.metadata = DocumentMetadata::fromManifestJson(manifest.value("metadata", Json()), exif);
  }
  wide.globalLight = GlobalLight::fromJson(manifest.value("globalLight", Json()));
}

// Patterns whose bytes hash to their name, by their digits; the others stay behind. They are
// held in memory for painting and saving; nothing goes into the user's library.
std::map<std::string, AssetBytes> verifiedPatterns(PatternEntries entries) {
  std::map<std::string, AssetBytes> patterns;
  for (auto& [digits, patternBytes] : entries) {
    Sha256 sha;
    sha.add(patternBytes->data(), patternBytes->size());
    sha.close();
    if (sha.hexDigest() == digits) {
      UserPatternStore::instance().put(digits, patternBytes);
      patterns.emplace(digits, std::move(patternBytes));
    } else {
      log().debug("[patterns] skipped " + digits + ": bytes do not match the name");
    }
  }
  return patterns;
}

// Reads the pages of a manifest, their layers through the archive with the verified patterns
// and LUTs the file carries beside them.
class PageReader {
 public:
  PageReader(std::shared_ptr<ArchiveLoad> load, const DocumentWide& wide, const KestruneLoadOptions& options,
             const LayerIdMap& ids, const std::map<std::string, AssetBytes>& patterns,
             const std::vector<KeptUserLut>& luts)
      : load_(load), wide_(wide), options_(options), ids_(ids), lookup_([load](const std::string& name) {
          return load->loadAsset(name);
        }) {
    // Records that name one entry share its decoded value, and what the document decodes is
    // held to a budget.
    side_.decodes = std::make_shared<SharedEntryDecodes>();
    side_.pattern = [&patterns](const std::string& digits) -> AssetBytes {
      auto it = patterns.find(digits);
      return it == patterns.end() ? nullptr : it->second;
    };
    side_.userLut = [&luts](const std::string& id) -> std::optional<KeptUserLut> {
      for (const KeptUserLut& lut : luts) {
        if (lut.id == id) return lut;
      }
      return std::nullopt;
    };
  }

  // The single page of a manifest without "pages".
  PageState onePage(const Json& manifest, const Json& layerArray) const {
    LayerList layers = layersFrom(layerArray);
    FillStylePtr fill = fillOf(manifest, "", true, 0);
    const bool transparent = optionalBool(manifest, "isBackgroundTransparent", true, "");
    const double padding = optionalNumber(manifest, "safeZonePadding", 0, "");
    std::vector<Guide> guides = guidesFromJson(manifest.value("guides", Json()));
    EditorDocumentState doc =
        documentFor(manifest, wide_.canvas, std::move(layers), std::move(fill), transparent, padding, std::move(guides));
    PageState::InitialOptions initial;
    initial.lock = PageLockCodec::fromToken(manifest.value("pageLock", Json()));
    return PageState::initial(std::move(doc), IdGenerator::generate(), initial);
  }

  // Every page of "pages", with its layer array.
  std::vector<PageState> everyPage(const Json& pagesJson, const std::vector<Json*>& layerArrays) const {
    std::vector<PageState> pages;
    std::set<std::string> pageIds;
    for (std::size_t i = 0; i < pagesJson.size(); ++i) {
      const Json& page = pagesJson[i];
      const std::string where = "page " + std::to_string(i) + " ";
      std::string id = optionalString(page, "id", where).value_or(IdGenerator::generate());
      // Page ids key the page's entries and records: a repeated one gets a fresh id.
      if (!pageIds.insert(id).second) {
        id = IdGenerator::generate();
        pageIds.insert(id);
      }
      PageState::InitialOptions initial;
      initial.name = optionalString(page, "name", where).value_or("Page " + std::to_string(i + 1));
      LayerList layers = layersFrom(*layerArrays[i]);
      FillStylePtr fill = fillOf(page, where, false, i);
      const bool transparent = optionalBool(page, "isBackgroundTransparent", true, where);
      const double padding = optionalNumber(page, "safeZonePadding", 0, where);
      std::vector<Guide> guides = guidesFromJson(page.value("guides", Json()));
      CanvasSize canvas = wide_.canvas;
      if (auto own = KestruneProjectService::_pageCanvasSizeOf(page)) {
        canvas = boundedCanvas(own->width, own->height, where);
      }
      readPlayback(page, initial);
      EditorDocumentState doc =
          documentFor(page, canvas, std::move(layers), std::move(fill), transparent, padding, std::move(guides));
      pages.push_back(PageState::initial(std::move(doc), std::move(id), initial));
    }
    return pages;
  }

 private:
  LayerList layersFrom(const Json& array) const {
    LayerList::Items layers;
    for (const Json& element : array) {
      // An element that is no record, like a damaged record, is kept as it was stored.
      try {
        layers.push_back(layerFromJson(element, lookup_, side_));
      } catch (const UnsupportedLayerTypeError& e) {
        log().debug(std::string("Skipping unknown layer on load: ") + e.what());
      }
    }
    // Text boxes of older files that are shorter than their text grow to it.
    return growLegacyTextBoxes(LayerList(std::move(layers)));
  }

  static FillStylePtr fillOf(const Json& page, const std::string& where, bool singlePage, std::size_t index) {
    const Json* fill = presentMember(page, "backgroundFill");
    if (!fill || !fill->is_object()) {
      if (singlePage) typeError(where + quoted("backgroundFill"), "an object");
      formatError("page " + std::to_string(index) + " is missing " + quoted("backgroundFill"));
    }
    return FillStyle::fromJson(*fill);
  }

  // A page's lock, visibility, transition and hold.
  static void readPlayback(const Json& page, PageState::InitialOptions& initial) {
    initial.lock = PageLockCodec::fromToken(page.value("lock", Json()));
    const Json* hidden = member(page, "hidden");
    initial.isHidden = hidden && hidden->is_boolean() && hidden->get<bool>();
    initial.transitionOut = PageTransition::fromJson(page.value("transition", Json()));
    initial.holdMs = 3000;
    if (const Json* hold = member(page, "holdMs"); hold && hold->is_number()) {
      const double ms = hold->get<double>();
      initial.holdMs = std::isnan(ms) ? 3000 : static_cast<int>(std::clamp(std::round(ms), 500.0, 20000.0));
    }
  }

  EditorDocumentState documentFor(const Json& page, CanvasSize canvas, LayerList layers, FillStylePtr fill,
                                  bool transparent, double padding, std::vector<Guide> guides) const {
    EditorDocumentState doc;
    doc.name = wide_.name;
    doc.canvasSize = canvas;
    doc.layers = std::move(layers);
    doc.backgroundFill = std::move(fill);
    doc.dpi = wide_.dpi;
    doc.isBackgroundTransparent = transparent;
    doc.safeZonePadding = padding;
    doc.templateMeta = wide_.templateMeta;
    doc.keptTemplateMeta = wide_.keptTemplateMeta;
    doc.watermark = wide_.watermark;
    doc.colorMode = wide_.colorMode;
    doc.cmykProfile = wide_.cmykProfile;
    doc.guides = std::move(guides);
    if (options_.acceptMetadata) doc.exportSlices = exportSlicesFromJson(page.value("slices", Json()));
    doc.alphaChannels = alphaChannelsOf(page);
    doc.metadata = wide_.metadata;
    doc.globalLight = wide_.globalLight;
    if (options_.acceptMetadata) {
      const std::optional<StudioLocalization> localization =
          StudioLocalization::fromJson(page.value("localization", Json()));
      if (localization) doc.localization = remapLocalizationIds(*localization, ids_);
      doc.workPath = WorkPath::fromJson(page.value("workPath", Json()));
    }
    return doc;
  }

  // Every channel row's asset goes through the asset lookup's checks first, so an unsafe
  // reference ends the load instead of dropping the channel.
  std::vector<AlphaChannelPtr> alphaChannelsOf(const Json& page) const {
    ArchiveLoad& archive = *load_;
    if (const Json* rows = member(page, "alphaChannels"); rows && rows->is_array()) {
      for (const Json& row : *rows) {
        if (const Json* asset = member(row, "asset"); asset && asset->is_string()) {
          archive.loadAsset(asset->get<std::string>());
        }
      }
    }
    return alphaChannelsFromJson(page.value("alphaChannels", Json()),
                                 [&](const std::string& path) -> std::optional<Bytes> {
                                   AssetBytes found = archive.loadAsset(path);
                                   if (!found) return std::nullopt;
                                   return *found;
                                 });
  }

  std::shared_ptr<ArchiveLoad> load_;
  const DocumentWide& wide_;
  const KestruneLoadOptions& options_;
  const LayerIdMap& ids_;
  AssetLookup lookup_;
  LayerSideEntries side_;
};

// Patterns stay with the records that name them; nothing enters the user's library. LUTs
// likewise travel with the document (the LUT texture cache answers for them before the
// library), but an id that is not a user LUT id is refused.
void carryUserLuts(const std::vector<KeptUserLut>& luts) {
  for (const KeptUserLut& lut : luts) {
    if (!isUserLutId(lut.id)) throw KestruneInvalidArgumentError("Invalid user LUT id: " + quoted(lut.id));
  }
  for (const KeptUserLut& lut : luts) LutTextureCache::instance().putCarriedLut(lut.id, {lut.name, lut.bytes});
}

// A user CMYK profile: the embedded one when the store takes it, else the store's own, else
// marked missing.
QCoro::Task<void> registerCmykProfile(const DocumentWide& wide, const std::optional<Bytes>& embeddedProfile) {
  if (!wide.cmykProfile || !startsWith(wide.cmykProfile->id, "user:")) co_return;
  CmykProfileStore& store = CmykProfileStore::instance();
  const std::string id = wide.cmykProfile->id;
  const bool registered = embeddedProfile && store.registerEmbedded(id, *embeddedProfile);
  if (!registered) {
    QCoro::Task<std::optional<Bytes>> asking = store.bytesFor(id);
    const std::optional<Bytes> known = co_await std::move(asking);
    if (!known) store.markMissing(id);
  }
}

// The design chat, brand and AI result entries; one that cannot be read is left out.
void readSideEntries(ArchiveLoad& archive, KestruneLoadResult& result) {
  if (const ZipEntry* entry = archive.find("ai_chat.json")) {
    try {
      result.designChat = archive.materialize(*entry);
    } catch (const std::exception& e) {
      log().debug(std::string("[design-chat] skipped ai_chat.json: ") + e.what());
    }
  }
  for (const ZipEntry& entry : archive.reader().entries()) {
    if (entry.isDirectory()) continue;
    const bool brand = entry.name == "brand.json" || startsWith(entry.name, "brand/options/");
    const bool ai = entry.name == "ai_results.json" || entry.name == "ai_results.unreadable.json" ||
                    startsWith(entry.name, "ai_results/");
    if (!brand && !ai) continue;
    try {
      Bytes content = archive.materialize(entry);
      auto& target = brand ? result.brandArchive : result.aiResults;
      if (!target) target.emplace();
      target->emplace(entry.name, std::move(content));
    } catch (const std::exception& e) {
      log().debug(std::string(brand ? "[brand] skipped " : "[ai-results] skipped ") + entry.name + ": " + e.what());
    }
  }
}

}  // namespace

QCoro::Task<KestruneLoadResult> KestruneProjectService::loadFromBytes(Bytes bytes, KestruneLoadOptions options) const {
  auto load = std::make_shared<ArchiveLoad>(policy_, ZipSource::fromBytes(std::move(bytes)));
  ArchiveLoad& archive = *load;

  // 2 to 5. The manifest, its version, the user LUTs it lists and the user pattern entries.
  Json manifest = readManifest(archive);
  checkVersion(manifest);
  const std::vector<KeptUserLut> luts = readUserLuts(archive, manifest);
  PatternEntries patternEntries = readPatternEntries(archive);

  // 6. Colour mode and the CMYK reference with its embedded profile.
  DocumentWide wide;
  const std::optional<Bytes> embeddedProfile = readColorMode(archive, manifest, wide);

  // 7. Embedded fonts.
  std::vector<EmbeddedFontFace> stagedFonts;
  if (options.acceptEmbeddedFonts) {
    if (const Json* rows = member(manifest, "embeddedFonts")) {
      stagedFonts = stageEmbeddedFonts(*rows, [&archive](const std::string& name) -> std::optional<Bytes> {
        const ZipEntry* entry = archive.find(name);
        if (!entry) return std::nullopt;
        return archive.materialize(*entry);
      });
    }
  }

  // 8. The page list.
  const bool hasPages = presentMember(manifest, "pages") != nullptr;
  const std::vector<Json*> layerArrays = layerArraysOf(manifest, hasPages);

  // 9. Fresh layer ids, with the studio and template role keys.
  std::optional<Json> studioMeta = optionalObject(manifest, "studio", "");
  std::optional<Json> templateMeta;
  if (const Json* value = presentMember(manifest, "template")) templateMeta = *value;
  const LayerIdMap ids = remintLayerIds(layerArrays, studioMeta ? &*studioMeta : nullptr,
                                        templateMeta ? &*templateMeta : nullptr);

  // 10 to 12. The watermark and its logo, template metadata, name, canvas, dpi, metadata, light.
  readWatermark(archive, manifest, wide);
  readTemplateMeta(std::move(templateMeta), wide);
  readDocumentKeys(archive, manifest, options, wide);
  const std::map<std::string, AssetBytes> patterns = verifiedPatterns(std::move(patternEntries));

  // 13, 14. One page, or every page.
  const PageReader reader(load, wide, options, ids, patterns, luts);
  std::vector<PageState> pages;
  if (!hasPages) {
    pages.push_back(reader.onePage(manifest, *layerArrays.front()));
  } else {
    pages = reader.everyPage(manifest["pages"], layerArrays);
  }

  // 15 to 17. The LUTs the file carries, and the CMYK profile.
  carryUserLuts(luts);
  QCoro::Task<void> registering = registerCmykProfile(wide, embeddedProfile);
  co_await std::move(registering);

  // 18 to 20. The design chat, brand and AI result entries.
  KestruneLoadResult result;
  readSideEntries(archive, result);

  // 21. The result.
  result.studio = reconcileStudioMeta(pages.front().document.canvasSize, studioMeta);
  result.appIcon = optionalObject(manifest, "appIcon", "");
  if (const Json* deps = member(manifest, "fontDeps")) result.fontDeps = parseFontDependencies(*deps);
  result.document = pages.front().document;
  result.pages = std::move(pages);
  result.layerIds = ids;
  result.embeddedFonts = std::move(stagedFonts);
  // 22. The faces the file carries, only now that the whole load has succeeded.
  if (!result.embeddedFonts.empty()) {
    auto testing = localFontFamilyTest(result.embeddedFonts);
    FontFamilyTest availableHere = co_await std::move(testing);
    auto registeringFaces =
        EmbeddedFontRegistry::instance().registerFaces(result.embeddedFonts, std::move(availableHere));
    co_await std::move(registeringFaces);
  }
  co_return result;
}

// ---- saving to a file ----

QCoro::Task<std::string> KestruneProjectService::save(EditorDocumentState state, std::string path,
                                                      KestruneSaveOptions options) const {
  options.includeMetadata = true;
  auto building = saveToBytes(std::move(state), std::move(options));
  const std::vector<std::uint8_t> bytes = co_await std::move(building);
  const std::optional<std::filesystem::path> resolved = BookmarkStore::resolve(path);
  const std::filesystem::path target = resolved ? *resolved : std::filesystem::path(path);
  BookmarkStore::withAccess(target, [&] {
    std::string error;
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!toolkit::writeFileAtomically(target, data, 0644, &error))
      throw std::runtime_error("could not write " + target.string() + ": " + error);
  });
  co_return target.string();
}

QCoro::Task<std::filesystem::path> KestruneProjectService::autoSaveDir() {
  auto resolving = AppDataDirectory::resolve();
  const std::filesystem::path data = co_await std::move(resolving);
  const std::filesystem::path dir = data / "autosave";
  std::filesystem::create_directories(dir);  // throws when it cannot be made
  co_return dir;
}

QCoro::Task<std::string> KestruneProjectService::autoSave(EditorDocumentState state,
                                                          KestruneSaveOptions options) const {
  auto locating = autoSaveDir();
  const std::filesystem::path dir = co_await std::move(locating);
  options.previewPng.reset();
  auto saving = save(std::move(state), (dir / "autosave.kestrune").string(), std::move(options));
  std::string written = co_await std::move(saving);
  co_return written;
}

// ---- embedded fonts ----

QCoro::Task<Json> KestruneProjectService::embedFonts(FontEntryWriter write, NativeFontEmbedder& embedder,
                                                      LayerList layers, WatermarkSettings watermark,
                                                      std::vector<FontDependency> dependencies) {
  Json rows = Json::array();
  const FontFaceUsage usage = collectFontFaceUsage(layers, watermark.fontFamily,
                                                   watermark.fontStyle == WatermarkFontStyle::italic, watermark.fontWeight);
  const FontFaceUsage system = systemFontUsage(usage, dependencies);
  if (system.empty()) co_return rows;
  std::vector<EmbeddedFontFace> faces;
  std::string failure;
  try {
    auto resolving = embedder.resolve(system);
    faces = co_await std::move(resolving);
  } catch (const std::exception& e) {
    failure = e.what();
    if (failure.empty()) failure = "unknown error";
  }
  if (!failure.empty()) {
    log().debug("Font embed failed, saving without fonts: " + failure);
    co_return rows;
  }
  std::set<std::string> written;
  for (const EmbeddedFontFace& face : faces) {
    const std::string label = face.family + " " + face.face;
    if (EmbeddedFontFace::forbidsEmbedding(face.fsType)) {
      std::ostringstream hex;
      hex << std::hex << face.fsType;
      log().debug("Font embed: " + label + " forbids embedding (fsType 0x" + hex.str() + ") - not embedded");
      continue;
    }
    const std::size_t size = face.bytes ? face.bytes->size() : 0;
    if (size == 0 || size > kFontEmbedCap) {
      log().debug("Font embed: " + label + " is " + std::to_string(size) + " bytes - outside the archive cap, not embedded");
      continue;
    }
    const std::string file = "fonts/" + face.sha + ".ttf";
    if (written.insert(file).second) write(file, *face.bytes);
    Json row = Json::object();
    row["family"] = face.family;
    row["face"] = face.face;
    row["file"] = file;
    row["fsType"] = face.fsType;
    row["sha"] = face.sha;
    rows.push_back(std::move(row));
  }
  co_return rows;
}

QCoro::Task<KestruneProjectService::FontFamilyTest> KestruneProjectService::localFontFamilyTest(
    std::vector<EmbeddedFontFace> staged) {
  // The installed fonts are known once their index has been read.
  auto loading = InstalledFontRegistry::instance().ensureLoaded();
  co_await std::move(loading);
  std::set<std::string> installed;
  for (const std::string& family : InstalledFontRegistry::instance().installedFamilies())
    installed.insert(familyMatchKey(family));
  const auto quick = [installed](const std::string& family) {
    return isBundledFamily(family) || installed.count(familyMatchKey(family)) > 0;
  };
  if (std::all_of(staged.begin(), staged.end(), [&](const EmbeddedFontFace& face) { return quick(face.family); })) {
    co_return FontFamilyTest([](const std::string&) { return true; });
  }
  FontService service(FontService::defaultMessenger());
  auto asking = service.getAvailableFontFamilies();
  const std::vector<std::string> families = co_await std::move(asking);
  std::set<std::string> system;
  for (const std::string& family : families) system.insert(familyMatchKey(family));
  co_return FontFamilyTest([quick, system](const std::string& family) {
    return quick(family) || system.count(familyMatchKey(family)) > 0;
  });
}

std::vector<EmbeddedFontFace> KestruneProjectService::stageEmbeddedFonts(const Json& rows,
                                                                          const FontEntryReader& read) {
  std::vector<EmbeddedFontFace> staged;
  if (!rows.is_array()) return staged;
  std::map<std::string, std::shared_ptr<const Bytes>> files;  // null: missing or unreadable
  for (const Json& row : rows) {
    const bool wellFormed =
        row.is_object() && row.contains("family") && row["family"].is_string() &&
        !row["family"].get<std::string>().empty() && row.contains("face") && row["face"].is_string() &&
        row.contains("file") && row["file"].is_string() && row.contains("sha") && row["sha"].is_string() &&
        row.contains("fsType") && row["fsType"].is_number_integer() &&
        row["file"].get<std::string>() == "fonts/" + row["sha"].get<std::string>() + ".ttf";
    if (!wellFormed) {
      std::string text = row.dump();
      if (text.size() > 200) text = text.substr(0, 200) + "...";
      log().debug("Embedded font row is malformed - skipped: " + text);
      continue;
    }
    const std::string family = row["family"].get<std::string>();
    const std::string face = row["face"].get<std::string>();
    const std::string file = row["file"].get<std::string>();
    const std::int64_t fsType64 = row["fsType"].get<std::int64_t>();
    const int fsType = static_cast<int>(std::clamp<std::int64_t>(fsType64, INT32_MIN, INT32_MAX));
    if ((fsType64 & (EmbeddedFontFace::kRestrictedLicence | EmbeddedFontFace::kBitmapOnly)) != 0) {
      log().debug("Embedded font " + family + " " + face + " forbids embedding - skipped");
      continue;
    }
    std::shared_ptr<const Bytes> bytes;
    if (auto known = files.find(file); known != files.end()) {
      bytes = known->second;
    } else {
      try {
        std::optional<Bytes> read_ = read(file);
        if (read_) {
          bytes = std::make_shared<const Bytes>(std::move(*read_));
        } else {
          log().debug("Embedded font " + file + ": entry missing - skipped");
        }
      } catch (const std::exception& e) {
        log().debug("Embedded font " + file + ": unreadable - skipped (" + e.what() + ")");
      }
      files.emplace(file, bytes);
    }
    if (!bytes) continue;
    EmbeddedFontFace made = EmbeddedFontFace::make(family, face, bytes, fsType);
    if (made.sha != row["sha"].get<std::string>()) {
      log().debug("Embedded font " + family + " " + face + ": sha mismatch - skipped");
      continue;
    }
    staged.push_back(std::move(made));
  }
  return staged;
}

}  // namespace kestrune::project

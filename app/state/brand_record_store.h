#pragma once
// The brand record of each open document (logo options and their images, the vector mark,
// the logo system, brand colours, heading font and voice), keyed by document session id. The
// family file keeps it as "brand.json" and one "brand/options/" entry per option image.
// Nothing in this edition makes a brand record: the store starts empty and stays so, and
// what runs is the housekeeping of the document sessions (drop, clear).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"
#include "app/core/insertion_ordered_map.h"
#include "app/core/vector_path.h"
#include "app/services/catalog/style_recipes.h"
#include "app/state/ai_results_store.h"
#include "app/state/document_keyed_store.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// Values of the brief, the voice and the wordmark refusal are written as held.
struct BrandBriefFacts {
  nlohmann::ordered_json description;
  nlohmann::ordered_json industry;
  nlohmann::ordered_json audience;
  nlohmann::ordered_json personality;
  // The four facts, then "tagline" (always the empty string).
  nlohmann::ordered_json toJson() const;
  bool operator==(const BrandBriefFacts&) const = default;
};

struct BrandLogoOption {
  std::string id;
  std::string prompt{};
  int width = 0;
  int height = 0;
  std::int64_t createdAt = 0;
  nlohmann::ordered_json toJson() const;
  bool operator==(const BrandLogoOption&) const = default;
};

struct BrandSize {
  double width = 0;
  double height = 0;
  nlohmann::ordered_json toJson() const { return {{"w", width}, {"h", height}}; }  // {"w", "h"}
  bool operator==(const BrandSize&) const = default;
};

// [left, top, width, height]
nlohmann::ordered_json brandRectToJson(const Rect& rect);

struct BrandMarkRegion {
  std::uint32_t color = 0;  // ARGB
  VectorPath outer;
  std::vector<VectorPath> holes;
  // "color", "outer", and "holes" when there are any.
  nlohmann::ordered_json toJson() const;
  bool operator==(const BrandMarkRegion&) const = default;
};

struct BrandVectorReport {
  int regions = 0;
  int anchors = 0;
  int colours = 0;
  double silhouette = 0;
  double colourError = 0;
  double legibility16 = 0;
  double fragments = 0;
  double overshoot = 0;
  nlohmann::ordered_json toJson() const;
  bool operator==(const BrandVectorReport&) const = default;
};

struct BrandVectorMark {
  BrandSize size;
  std::vector<BrandMarkRegion> regions;
  std::string sourceOptionId;
  BrandVectorReport report;
  // "width", "height", "regions", "sourceOptionId", "report".
  nlohmann::ordered_json toJson() const;
  bool operator==(const BrandVectorMark&) const = default;
};

struct BrandSystemInputs {
  std::string optionId;
  std::string name;
  std::optional<StyleFontRole> font;
  nlohmann::ordered_json toJson() const;  // "optionId", "name", "font" when set
  bool operator==(const BrandSystemInputs&) const = default;
};

struct BrandWordmark {
  std::string text;
  StyleFontRole font;
  nlohmann::ordered_json licence;
  std::vector<BrandMarkRegion> glyphs;
  BrandSize viewBox;
  double capHeight = 0;
  double baseline = 0;
  nlohmann::ordered_json toJson() const;
  bool operator==(const BrandWordmark&) const = default;
};

struct BrandLockupGeometry {
  BrandSize viewBox;
  Rect markRect;
  std::optional<Rect> wordRect;
  double clearSpace = 0;
  double minScreenPx = 0;
  double minPrintMm = 0;
  double minPrintReversedMm = 0;
  nlohmann::ordered_json toJson() const;
  bool operator==(const BrandLockupGeometry&) const = default;
};

struct BrandLogoSystem {
  BrandSystemInputs inputs;
  std::vector<BrandMarkRegion> monoMark;
  BrandSize monoViewBox;
  double monoDetailLoss = 0;
  std::optional<BrandWordmark> wordmark;
  std::optional<nlohmann::ordered_json> wordmarkRefused;
  InsertionOrderedMap<std::string, BrandLockupGeometry> lockups;  // by lockup name
  bool packageExported = false;
  nlohmann::ordered_json toJson() const;
  bool operator==(const BrandLogoSystem&) const = default;
};

struct BrandColorGroup {
  std::string id;
  std::string name;
  std::vector<std::uint32_t> colors;  // ARGB; written "#RRGGBB"
  nlohmann::ordered_json toJson() const;
  bool operator==(const BrandColorGroup&) const = default;
};

struct BrandRevision {
  int revision = 0;
  std::int64_t savedAt = 0;
  nlohmann::ordered_json snapshot = nlohmann::ordered_json::object();
  bool operator==(const BrandRevision&) const = default;
};

struct BrandRecord {
  std::string id;
  int revision = 0;
  std::string name;
  BrandBriefFacts brief;
  std::vector<BrandLogoOption> options;
  std::optional<std::string> selectedOptionId;
  std::optional<BrandVectorMark> vectorMark;
  std::optional<BrandLogoSystem> logoSystem;
  std::vector<BrandColorGroup> colors;
  std::optional<StyleFontRole> heading;
  nlohmann::ordered_json voice;
  std::vector<BrandRevision> revisions;

  // "schemaVersion" 1, "id", "revision", "name", "brief", "options", then "selectedOptionId",
  // "vectorMark" and "logoSystem" when set, "colors", "heading" when set, "voice".
  nlohmann::ordered_json snapshotJson() const;
  // The snapshot, then "revisions" [{"revision", "savedAt", "snapshot"}, ...].
  nlohmann::ordered_json toJson() const;

  bool operator==(const BrandRecord&) const = default;
};

struct BrandRecordState {
  std::optional<BrandRecord> record;
  std::map<std::string, AiEntryBytes> optionImages;  // logo option id -> PNG bytes
  bool operator==(const BrandRecordState&) const = default;
};

// "brand/options/" + option id + ".png", the id replaced by a safe segment when it is not one.
std::string brandOptionEntryName(const std::string& optionId);

// None without a record; otherwise "brand.json" and the image of each option that has one.
std::optional<AiArchiveEntries> encodeBrandArchive(const BrandRecordState& state);

// of (the empty state for a document without one), drop and clearAll.
class BrandRecordNotifier : public DocumentKeyedStore<BrandRecordState> {};

extern const toolkit::StateNotifierProvider<BrandRecordNotifier> brandRecordProvider;

}  // namespace kestrune

/*
 * Writes a brand record out: nested toJson calls build one JSON tree, and encodeBrandArchive turns
 * that tree and the option images into named archive entries. Keys keep the order of the
 * assignments, so moving a line changes the written file. Optional parts are left out when unset;
 * lists, apart from a region's holes, are written even when empty. BrandRecord::snapshotJson does
 * the bulk of the record and toJson adds the revisions to it.
 */
#include "app/state/brand_record_store.h"

#include <cstdio>

#include "app/state/channels/alpha_channel.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

namespace {

Json regionsJson(const std::vector<BrandMarkRegion>& regions) {
  Json list = Json::array();
  for (const BrandMarkRegion& region : regions) list.push_back(region.toJson());
  return list;
}

// "#" and the low 24 bits in upper-case hexadecimal, six digits.
std::string hexColor(std::uint32_t argb) {
  // Eight bytes hold "#", six digits and the end mark. Without the mask 0x80ABCDEF would print
  // eight digits and be cut to "#80ABCD", a different colour; with it the text is "#ABCDEF". The
  // zero padding keeps 0xFF000001 at six digits, "#000001".
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(argb & 0xFFFFFFu));
  return text;
}

}  // namespace

Json BrandBriefFacts::toJson() const {
  Json json = Json::object();
  // A fact that was not set is JSON null and is still written, so the four keys are present in
  // each brief.
  json["description"] = description;
  json["industry"] = industry;
  json["audience"] = audience;
  json["personality"] = personality;
  json["tagline"] = "";
  return json;
}

Json BrandLogoOption::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["prompt"] = prompt;
  json["width"] = width;
  json["height"] = height;
  json["createdAt"] = createdAt;
  return json;
}

// The last two numbers are sizes, not the right and bottom edges: a rectangle from (120, 20) to
// (400, 80) gives [120, 20, 280, 60].
Json brandRectToJson(const Rect& rect) { return Json::array({rect.left, rect.top, rect.width(), rect.height()}); }

Json BrandMarkRegion::toJson() const {
  Json json = Json::object();
  // Written as a plain number with its alpha, unlike the colours of a group, which become
  // "#RRGGBB" text.
  json["color"] = color;
  json["outer"] = outer.toJson();
  if (!holes.empty()) {
    Json list = Json::array();
    for (const VectorPath& hole : holes) list.push_back(hole.toJson());
    json["holes"] = std::move(list);
  }
  return json;
}

Json BrandVectorReport::toJson() const {
  Json json = Json::object();
  json["regions"] = regions;
  json["anchors"] = anchors;
  json["colours"] = colours;
  json["silhouette"] = silhouette;
  json["colourError"] = colourError;
  json["legibility16"] = legibility16;
  json["fragments"] = fragments;
  json["overshoot"] = overshoot;
  return json;
}

Json BrandVectorMark::toJson() const {
  Json json = Json::object();
  json["width"] = size.width;
  json["height"] = size.height;
  json["regions"] = regionsJson(regions);
  json["sourceOptionId"] = sourceOptionId;
  json["report"] = report.toJson();
  return json;
}

Json BrandSystemInputs::toJson() const {
  Json json = Json::object();
  json["optionId"] = optionId;
  json["name"] = name;
  if (font) json["font"] = font->toJson();
  return json;
}

Json BrandWordmark::toJson() const {
  Json json = Json::object();
  json["text"] = text;
  json["font"] = font.toJson();
  json["licence"] = licence;
  json["glyphs"] = regionsJson(glyphs);
  json["viewBox"] = viewBox.toJson();
  json["capHeight"] = capHeight;
  json["baseline"] = baseline;
  return json;
}

Json BrandLockupGeometry::toJson() const {
  Json json = Json::object();
  json["viewBox"] = viewBox.toJson();
  json["markRect"] = brandRectToJson(markRect);
  if (wordRect) json["wordRect"] = brandRectToJson(*wordRect);
  json["clearSpace"] = clearSpace;
  json["minScreenPx"] = minScreenPx;
  json["minPrintMm"] = minPrintMm;
  json["minPrintReversedMm"] = minPrintReversedMm;
  return json;
}

Json BrandLogoSystem::toJson() const {
  Json json = Json::object();
  json["inputs"] = inputs.toJson();
  json["monoMark"] = regionsJson(monoMark);
  json["monoViewBox"] = monoViewBox.toJson();
  json["monoDetailLoss"] = monoDetailLoss;
  if (wordmark) json["wordmark"] = wordmark->toJson();
  // Tests whether a refusal is held, not what it says: a held JSON null is still written.
  if (wordmarkRefused) json["wordmarkRefused"] = *wordmarkRefused;
  Json map = Json::object();
  for (const auto& [name, geometry] : lockups) map[name] = geometry.toJson();
  json["lockups"] = std::move(map);
  if (packageExported) json["packageExported"] = true;
  return json;
}

Json BrandColorGroup::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["name"] = name;
  Json list = Json::array();
  for (std::uint32_t color : colors) list.push_back(hexColor(color));
  json["colors"] = std::move(list);
  return json;
}

Json BrandRecord::snapshotJson() const {
  Json json = Json::object();
  json["schemaVersion"] = 1;
  json["id"] = id;
  json["revision"] = revision;
  json["name"] = name;
  json["brief"] = brief.toJson();
  Json list = Json::array();
  for (const BrandLogoOption& option : options) list.push_back(option.toJson());
  json["options"] = std::move(list);
  if (selectedOptionId) json["selectedOptionId"] = *selectedOptionId;
  if (vectorMark) json["vectorMark"] = vectorMark->toJson();
  if (logoSystem) json["logoSystem"] = logoSystem->toJson();
  Json groups = Json::array();
  for (const BrandColorGroup& group : colors) groups.push_back(group.toJson());
  json["colors"] = std::move(groups);
  if (heading) json["heading"] = heading->toJson();
  json["voice"] = voice;
  return json;
}

Json BrandRecord::toJson() const {
  // Revisions are added here and not in snapshotJson, so a snapshot does not carry the history
  // within it.
  Json json = snapshotJson();
  Json list = Json::array();
  for (const BrandRevision& r : revisions) {
    list.push_back(Json{{"revision", r.revision}, {"savedAt", r.savedAt}, {"snapshot", r.snapshot}});
  }
  json["revisions"] = std::move(list);
  return json;
}

std::string brandOptionEntryName(const std::string& optionId) {
  return "brand/options/" + entrySegmentFor(optionId) + ".png";
}

std::optional<AiArchiveEntries> encodeBrandArchive(const BrandRecordState& state) {
  if (!state.record) return std::nullopt;
  AiArchiveEntries entries;
  const std::string text = state.record->toJson().dump();
  entries["brand.json"] = AiEntryBytes(text.begin(), text.end());
  // Two ids whose safe names meet (unsafe ids cut to the same length) take distinct names.
  std::map<std::string, std::string> owners;  // entry name -> option id
  // Goes by the options, so an image stored under an id that no option has is left out. An option
  // without an image still stands in brand.json.
  for (const BrandLogoOption& option : state.record->options) {
    const auto image = state.optionImages.find(option.id);
    if (image == state.optionImages.end()) continue;
    std::string name = brandOptionEntryName(option.id);
    // The count check comes first because owners[name] would insert a missing name. If two ids
    // share the segment s, the second gets s_2.png and a third s_3.png; each candidate is tested
    // again, so one already owned by another id is passed over. An id that appears twice keeps its
    // name and writes the same image over again.
    for (int n = 2; owners.count(name) && owners[name] != option.id; ++n) {
      name = "brand/options/" + entrySegmentFor(option.id) + "_" + std::to_string(n) + ".png";
    }
    owners[name] = option.id;
    entries[name] = image->second;
  }
  return entries;
}

const toolkit::StateNotifierProvider<BrandRecordNotifier> brandRecordProvider(
    [](toolkit::Ref&) { return std::make_unique<BrandRecordNotifier>(); }, "brandRecord");

}  // namespace kestrune

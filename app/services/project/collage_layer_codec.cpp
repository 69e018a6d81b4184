#include "app/services/project/collage_layer_codec.h"

#include "app/core/json_read.h"
#include "app/layers/collage/collage_layer.h"
#include "app/services/project/layer_codec_support.h"
#include "app/services/project/shared_entries.h"
#include "app/services/project/layer_entry_names.h"
#include "app/services/project/picture_codec_support.h"

namespace kestrune::project {

using Json = nlohmann::ordered_json;
using namespace layer_record;

namespace {

std::string slotEntryName(const std::string& layerId, std::size_t index) {
  return layerEntryName("assets/", layerId, "_slot_" + std::to_string(index));
}

LayerJson writeCollage(const EditorLayer& layer) {
  const auto& collage = static_cast<const CollageLayer&>(layer);
  const CollageLayerFields& f = collage.fields();
  Json r = baseToJson(collage, "collage");
  r["layout"] = collageLayoutName(f.layout);
  r["spacing"] = f.spacing;
  r["outerMargin"] = f.outerMargin;
  r["columns"] = f.columns;
  // No fill is written as null, so that it reads back as none rather than as the older
  // files' default.
  r["background"] = f.background ? fillStyleToJson(*f.background) : Json(nullptr);
  r["backgroundTransparent"] = f.backgroundTransparent;
  r["cornerRadius"] = f.cornerRadius;
  r["borderWidth"] = f.borderWidth;
  r["borderFill"] = f.borderFill ? fillStyleToJson(*f.borderFill) : Json(nullptr);
  r["polaroidSeed"] = f.polaroidSeed;
  AssetMap assets;
  Json slotRecords = Json::array();
  for (std::size_t i = 0; i < f.slots_.size(); ++i) {
    const CollageSlot& slot = f.slots_[i];
    // A slot without a photo keeps an empty entry, so it is still there when read back; slots of
    // one photo name one entry.
    const auto [name, bytes] =
        sharedEntry(slotEntryName(collage.id, i), slot.imageBytes.get(), "slot", slot.imageBytes,
                    [&] { return slot.imageBytes ? slot.imageBytes : entryBytes(std::vector<std::uint8_t>{}); });
    assets.add(name, bytes);
    Json s = Json::object();
    s["assetRef"] = name;
    s["w"] = slot.w;
    s["h"] = slot.h;
    s["fileName"] = slot.fileName;
    s["cropX"] = slot.cropOffset.x;
    s["cropY"] = slot.cropOffset.y;
    s["cropZoom"] = slot.cropZoom;
    if (slot.caption) s["caption"] = *slot.caption;
    slotRecords.push_back(std::move(s));
  }
  r["slots"] = std::move(slotRecords);
  return finishedLayerJson(std::move(r), collage, std::move(assets));
}

// The fill under `key`: none when it is null; when the key is absent (files written before the
// fill objects), a solid fill of the ARGB integer under `colourKey`, opaque white without it.
FillStylePtr fillOrColour(const Json& record, const char* key, const char* colourKey) {
  if (const auto it = record.find(key); it != record.end() && it->is_null()) return nullptr;
  if (FillStylePtr stored = fill(record, key)) return stored;
  return solidFill(argb(record, colourKey, 0xFFFFFFFFu));
}

// A slot picture's pixel size: any number, truncated; 1 when absent.
std::int64_t slotPixels(const Json& slot, const char* key) {
  const Json* v = present(slot, key);
  if (!v) return 1;
  if (!v->is_number()) typeError(key, "a number");
  return json_read::truncatedInteger(*v);
}

EditorLayerPtr readCollage(const Json& record, const LayerRecordBase& base, const AssetLookup& lookup) {
  CollageLayerFields f;
  if (const Json* slotRecords = list(record, "slots")) {
    for (const Json& s : *slotRecords) {
      if (!s.is_object()) typeError("slots", "a list of objects");
      const std::string ref = requiredString(s, "assetRef");
      AssetBytes bytes = lookup(ref);
      if (!bytes) continue;  // a slot whose picture is gone is left out
      CollageSlot slot;
      slot.imageBytes = std::move(bytes);
      slot.w = slotPixels(s, "w");
      slot.h = slotPixels(s, "h");
      slot.fileName = optionalString(s, "fileName").value_or("photo.png");
      slot.cropOffset = Point{number(s, "cropX", 0), number(s, "cropY", 0)};
      slot.cropZoom = number(s, "cropZoom", 1);
      slot.caption = optionalString(s, "caption");
      f.slots_.push_back(std::move(slot));
    }
  }
  const Json& layout = valueOrNull(record, "layout");
  f.layout = layout.is_string() ? collageLayoutFromName(layout.get<std::string>()).value_or(CollageLayout::grid)
                                : CollageLayout::grid;
  f.spacing = number(record, "spacing", 12);
  f.outerMargin = number(record, "outerMargin", 0);
  f.columns = truncatedNumber(record, "columns", 2);
  f.background = fillOrColour(record, "background", "backgroundColor");
  f.backgroundTransparent = boolean(record, "backgroundTransparent", false);
  f.cornerRadius = number(record, "cornerRadius", 0);
  f.borderWidth = number(record, "borderWidth", 0);
  f.borderFill = fillOrColour(record, "borderFill", "borderColor");
  f.polaroidSeed = number(record, "polaroidSeed", 0);
  LayerCommon common = layerCommonFromRecord(
      record, base,
      {"layout", "spacing", "outerMargin", "columns", "background", "backgroundColor", "backgroundTransparent",
       "cornerRadius", "borderWidth", "borderFill", "borderColor", "polaroidSeed", "slots"});
  return std::make_shared<const CollageLayer>(std::move(common), std::move(f));
}

}  // namespace

LayerKindCodec collageLayerCodec() { return LayerKindCodec{readCollage, writeCollage}; }

}  // namespace kestrune::project

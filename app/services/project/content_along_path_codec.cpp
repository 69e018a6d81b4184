/*
 * Turns a content-along-path layer into a JSON record with asset entries, and back. The path
 * settings are plain keys, while the template, source and source path are whole layer records
 * nested inside, written by the same layerToJson as the outer layer. Their pictures are gathered
 * into one asset map for the outer layer, and reading hands the same lookup down to each nested
 * record. A missing template or path makes the read throw, whereas absent settings take defaults.
 */
#include "app/services/project/content_along_path_codec.h"

#include "app/layers/content_path/content_along_path_layer.h"
#include "app/services/image/content_template_cache.h"
#include "app/services/project/layer_codec_support.h"
#include "app/services/project/picture_codec_support.h"

namespace kestrune::project {

using Json = nlohmann::ordered_json;
using namespace layer_record;

namespace {

LayerJson writeContentAlongPath(const EditorLayer& layer) {
  // The cast is unchecked, so the caller must pass a layer of this kind.
  const auto& cap = static_cast<const ContentAlongPathLayer&>(layer);
  const ContentAlongPathFields& f = cap.fields();
  Json r = baseToJson(cap, "contentAlongPath");
  r["path"] = f.path.toJson();
  r["mode"] = contentSpacingModeName(f.mode);
  r["count"] = f.count;
  r["spacingPx"] = f.spacingPx;
  r["followPath"] = f.followPath;
  r["itemScale"] = f.itemScale;
  r["startOffset"] = f.startOffset;
  r["endOffset"] = f.endOffset;
  r["perpendicularOffset"] = f.perpendicularOffset;
  r["showPath"] = f.showPath;
  // A layer without a stroke is written with the fill the reader uses for an absent key, so a null
  // stroke does not come back as null. Its alpha 0x66 is 102 of 255, or 40%.
  r["pathStroke"] = fillStyleToJson(f.pathStroke ? *f.pathStroke : *solidFill(0x66808080));
  r["pathStrokeWidth"] = f.pathStrokeWidth;
  std::vector<AssetMap::Entry> assets;
  if (f.templateLayer) {
    LayerJson tpl = layerToJson(*f.templateLayer);
    r["template"] = std::move(tpl.record);
    replaceAssets(assets, tpl.assets);
  }
  if (f.source) {
    // Only the record is used here; the source's entries are gathered by the next call.
    r["source"] = layerToJson(*f.source).record;
    addNestedLayerAssets(assets, LayerList(LayerList::Items{f.source}));
  }
  if (f.sourcePath) {
    LayerJson path = layerToJson(*f.sourcePath);
    r["sourcePath"] = std::move(path.record);
    replaceAssets(assets, path.assets);
  }
  return finishedLayerJson(std::move(r), cap, assetMapOf(assets));
}

// A nested record that may fail: its layer, or null with the debug line `dropped` + the error.
EditorLayerPtr droppableLayer(const Json& record, const char* key, const AssetLookup& lookup, const char* dropped) {
  const Json* value = present(record, key);
  // A value that is no object gives null without a debug line; only an exception logs one.
  if (!value || !value->is_object()) return nullptr;
  try {
    // The lookup runs inside this try as well, so an entry it refuses by throwing drops just this
    // nested layer.
    return nestedLayerFromJson(*value, lookup);
  } catch (const std::exception& error) {
    throttledLayerDebug(std::string(dropped) + error.what());
    return nullptr;
  }
}

EditorLayerPtr readContentAlongPath(const Json& record, const LayerRecordBase& base, const AssetLookup& lookup) {
  ContentAlongPathFields f;
  const Json* tpl = present(record, "template");
  if (!tpl || !tpl->is_object()) typeError("template", "an object");
  f.templateLayer = translatingValueErrors([&] { return contentAlongPathTemplateOf(nestedLayerFromJson(*tpl, lookup)); });
  // Dereferences the template, so it must come after the assignment above.
  ContentTemplateCache::wire(*f.templateLayer);
  f.source = droppableLayer(record, "source", lookup, "contentAlongPath: dropped an unreadable source - ");
  // A layer that reads well but is no PathLayer also becomes null here, silently.
  f.sourcePath = std::dynamic_pointer_cast<const PathLayer>(
      droppableLayer(record, "sourcePath", lookup, "contentAlongPath: dropped an unreadable source path - "));
  if (auto mode = optionalString(record, "mode")) {
    // An unknown name, such as "Spacing" with a capital, falls back to count instead of failing
    // the read.
    f.mode = contentSpacingModeFromName(*mode).value_or(ContentSpacingMode::count);
  }
  const Json* path = present(record, "path");
  if (!path || !path->is_object()) typeError("path", "an object");
  // The record is ordered_json, so the value is converted to a plain json for fromJson.
  f.path = translatingValueErrors([&] { return VectorPath::fromJson(nlohmann::json(*path)); });
  f.count = truncatedNumber(record, "count", 8);
  f.spacingPx = number(record, "spacingPx", 60);
  f.itemScale = number(record, "itemScale", 1);
  f.startOffset = number(record, "startOffset", 0);
  f.endOffset = number(record, "endOffset", 0);
  f.perpendicularOffset = number(record, "perpendicularOffset", 0);
  f.pathStrokeWidth = number(record, "pathStrokeWidth", 2);
  f.followPath = boolean(record, "followPath", true);
  f.showPath = boolean(record, "showPath", false);
  f.pathStroke = fill(record, "pathStroke");
  // Layers that were read therefore have a stroke.
  if (!f.pathStroke) f.pathStroke = solidFill(0x66808080);
  // The stored deformation, wrap and mask keys do not apply to this kind and are not kept.
  LayerCommon common = layerCommonFromRecord(
      record, base,
      {"path", "mode", "count", "spacingPx", "followPath", "itemScale", "startOffset", "endOffset",
       "perpendicularOffset", "showPath", "pathStroke", "pathStrokeWidth", "template", "source", "sourcePath", "mask"});
  return std::make_shared<const ContentAlongPathLayer>(std::move(common), std::move(f));
}

}  // namespace

LayerKindCodec contentAlongPathLayerCodec() { return LayerKindCodec{readContentAlongPath, writeContentAlongPath}; }

}  // namespace kestrune::project

/*
 * Writes a smart object layer as one JSON record plus its archive entries, and reads such a record
 * back. Both directions go through the layer codec again for the source's content, so child layers
 * nest inside the record while their entries end up in one flat map. The writer merges entries in
 * a fixed order: children, mask, filter maps, displacement, with a later one replacing an earlier
 * one of the same name. The reader also depends on order, as filter maps are registered before
 * filters are parsed and the surface mesh is read before the distortions it rules out.
 */
#include "app/services/project/smart_object_codec.h"

#include "app/layers/smart_object/smart_object_layer.h"
#include "app/imaging/filters/smart_filter_maps.h"
#include "app/services/project/layer_codec_support.h"
#include "app/services/project/shared_entries.h"
#include "app/services/project/layer_entry_names.h"
#include "app/services/project/picture_codec_support.h"

namespace kestrune::project {

using Json = nlohmann::ordered_json;
using namespace layer_record;

namespace {

LayerJson writeSmartObject(const EditorLayer& layer) {
  // Unchecked cast: the caller must pass a SmartObjectLayer.
  const auto& so = static_cast<const SmartObjectLayer&>(layer);
  const SmartObjectFields& f = so.fields();
  Json r = baseToJson(so, "smartObject");
  r["sourceId"] = f.sourceId;
  // Without a source the record still gets a default size, version 0 and an empty content list.
  const toolkit::Size contentSize = f.source ? f.source->contentSize() : toolkit::Size();
  r["contentW"] = contentSize.width;
  r["contentH"] = contentSize.height;
  r["contentVersion"] = f.source ? f.source->contentVersion() : 0;
  r["fit"] = std::string(smartObjectFitName(f.fit));
  if (f.linkedPageId) r["linkedPageId"] = *f.linkedPageId;
  if (!f.smartFilters.empty()) r["smartFilters"] = smartFiltersToJson(f.smartFilters);
  if (f.source && f.source->originFileName()) r["originFileName"] = *f.source->originFileName();
  if (f.source && f.source->placedId()) r["placedId"] = *f.source->placedId();
  Json content = Json::array();
  std::vector<AssetMap::Entry> gathered;
  if (f.source) {
    for (const EditorLayerPtr& child : f.source->content()) content.push_back(layerToJson(*child).record);
    // Covers descendants of groups too. A smart object among the children brings the entries of
    // its own content, because its layerToJson call runs this same writer.
    addNestedLayerAssets(gathered, f.source->content());
  }
  r["content"] = std::move(content);
  AssetMap own;
  if (f.mask) writeLayerMask(r, own, so.id, *f.mask);
  // Merged after the children, so this layer's mask entry wins if a child used the same name.
  replaceAssets(gathered, own);
  replaceAssets(gathered, smartFilterMapAssets(f.smartFilters));
  if (f.displacement) {
    const AssetBytes& mapBytes = f.displacement->mapBytes();
    // In a write with shared names this may be the name another layer was given for the same
    // buffer. The record and the map below must therefore both use `ref`, not the proposed name.
    const std::string ref = sharedEntry(layerEntryName("assets/", so.id, "_displace.png"), mapBytes.get(),
                                        "displacement", mapBytes, [&] { return mapBytes; })
                                .first;
    r["displacement"] = f.displacement->toJson(ref);
    AssetMap map;
    map.add(ref, f.displacement->mapBytes());
    replaceAssets(gathered, map);
  }
  if (f.surfaceMesh) r["surfaceMesh"] = f.surfaceMesh->toJson();
  return finishedLayerJson(std::move(r), so, assetMapOf(gathered));
}

EditorLayerPtr readSmartObject(const Json& record, const LayerRecordBase& base, const AssetLookup& lookup) {
  // The maps go into the store first: the filter readers accept a map key only when it is there.
  registerSmartFilterMaps(valueOrNull(record, "smartFilters"), lookup);
  SmartObjectFields f;
  // Read early because the distortion fields further down depend on whether there is a mesh.
  if (auto mesh = SurfaceMesh::fromJson(valueOrNull(record, "surfaceMesh"))) {
    f.surfaceMesh = std::make_shared<const SurfaceMesh>(std::move(*mesh));
  }
  LayerList::Items content;
  if (const Json* items = list(record, "content")) {
    for (const Json& item : *items) {
      if (!item.is_object()) typeError("content", "a list of layer objects");
      // Children use the same lookup, since their entries were written into the same flat map as
      // this layer's.
      content.push_back(nestedLayerFromJson(item, lookup));
    }
  }
  // A record with no content size takes the size of the layer's bounds.
  const double contentW = number(record, "contentW", base.bounds.width());
  const double contentH = number(record, "contentH", base.bounds.height());
  const Json* version = present(record, "contentVersion");
  if (version && !version->is_number()) typeError("contentVersion", "a number");
  // A missing version reads as 0, the value the writer stores when there is no source.
  f.source = SmartObjectSource::create(toolkit::Size(contentW, contentH), LayerList(std::move(content)),
                                       version ? json_read::truncatedInteger(*version) : 0,
                                       optionalString(record, "originFileName"), optionalString(record, "placedId"));
  // A record with no source id falls back to the layer's own id, so the field is still filled.
  f.sourceId = optionalString(record, "sourceId").value_or(base.id);
  const Json& fit = valueOrNull(record, "fit");
  // A missing fit, or one that is not a string, becomes cover and does not fail the read.
  f.fit = fit.is_string() ? smartObjectFitFromName(fit.get_ref<const std::string&>()) : SmartObjectFit::cover;
  const Json& linked = valueOrNull(record, "linkedPageId");
  // An empty string counts as no link, so the key is left out at the next write.
  if (linked.is_string() && !linked.get_ref<const std::string&>().empty()) f.linkedPageId = linked.get<std::string>();
  if (auto mask = maskFromJson(record, lookup)) f.mask = std::make_shared<const LayerMask>(std::move(*mask));
  f.warp = warpFromJson(record);
  f.puppet = puppetFromJson(record);
  // A surface mesh takes precedence: with one present, the distort quad and perspective warp are
  // not parsed into fields.
  if (!f.surfaceMesh) {
    f.distortQuad = distortQuadFromJson(record);
    if (const Json* perspective = present(record, "perspectiveWarp")) {
      f.perspectiveWarp = translatingValueErrors([&] { return PerspectiveWarpSpec::fromJson(*perspective); });
    }
  }
  if (auto displacement = DisplacementSpec::fromJson(valueOrNull(record, "displacement"), lookup)) {
    f.displacement = std::make_shared<const DisplacementSpec>(std::move(*displacement));
  }
  f.smartFilters = smartFiltersFromJson(valueOrNull(record, "smartFilters"));
  // These are the keys the writer adds to the base record; a key added there has to be listed here
  // as well.
  LayerCommon common = layerCommonFromRecord(
      record, base,
      {"sourceId", "contentW", "contentH", "contentVersion", "fit", "linkedPageId", "smartFilters", "originFileName",
       "placedId", "content", "mask", "displacement", "surfaceMesh"});
  return std::make_shared<const SmartObjectLayer>(std::move(common), std::move(f));
}

}  // namespace

LayerKindCodec smartObjectLayerCodec() { return LayerKindCodec{readSmartObject, writeSmartObject}; }

}  // namespace kestrune::project

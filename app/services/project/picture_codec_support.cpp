/*
 * Converts the small values that layer records are made of to JSON and entry bytes and back, and
 * gathers the archive entries of nested layers. Gathering walks the layer tree depth first, writes
 * each layer through layerToJson and merges its entries by name into a vector, where an earlier
 * entry can be overwritten in place. assetMapOf then turns the finished vector into an AssetMap.
 */
#include "app/services/project/picture_codec_support.h"

#include <algorithm>

#include "app/services/project/layer_codec_support.h"

namespace kestrune::project {

using Json = nlohmann::ordered_json;

namespace {

void flattenInto(const LayerList& layers, std::vector<EditorLayerPtr>& out) {
  for (const EditorLayerPtr& layer : layers) {
    out.push_back(layer);
    if (const LayerList* children = layer->groupChildren()) flattenInto(*children, out);
  }
}

}  // namespace

const Json& valueOrNull(const Json& record, const char* key) {
  // Static, so the reference returned for an absent key outlives the call.
  static const Json kNull;
  const Json* v = layer_record::present(record, key);
  return v ? *v : kNull;
}

// A rectangle with left 10, top 20, right 40 and bottom 60 is stored as [10, 20, 30, 40].
Json storedRectList(const Rect& r) { return Json::array({r.left, r.top, r.width(), r.height()}); }

Rect rectFromStoredList(const Json& value) {
  const toolkit::Rect r = rectFromList(value);
  return Rect{r.left, r.top, r.right, r.bottom};
}

AssetBytes entryBytes(const AssetBytes& bytes) {
  return bytes ? bytes : std::make_shared<const std::vector<std::uint8_t>>();
}

AssetBytes entryBytes(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

AssetBytes entryBytes(std::span<const std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> bytesView(const AssetBytes& bytes) {
  return bytes ? std::span<const std::uint8_t>(bytes->data(), bytes->size()) : std::span<const std::uint8_t>();
}


std::vector<EditorLayerPtr> flattenGroupsForAssets(const LayerList& layers) {
  std::vector<EditorLayerPtr> out;
  flattenInto(layers, out);
  return out;
}

void replaceAssets(std::vector<AssetMap::Entry>& assets, const AssetMap& add) {
  for (const AssetMap::Entry& entry : add.entries()) {
    // Overwriting in place keeps the order: merging [b2, c] into [a, b], where b2 bears the name
    // of b, gives [a, b2, c].
    auto it = std::find_if(assets.begin(), assets.end(), [&](const AssetMap::Entry& e) { return e.first == entry.first; });
    if (it != assets.end()) {
      it->second = entry.second;
    } else {
      assets.push_back(entry);
    }
  }
}

void addNestedLayerAssets(std::vector<AssetMap::Entry>& assets, const LayerList& layers) {
  for (const EditorLayerPtr& layer : flattenGroupsForAssets(layers)) replaceAssets(assets, layerToJson(*layer).assets);
}

AssetMap assetMapOf(const std::vector<AssetMap::Entry>& assets) {
  AssetMap map;
  for (const auto& [name, bytes] : assets) map.add(name, bytes);
  return map;
}

}  // namespace kestrune::project

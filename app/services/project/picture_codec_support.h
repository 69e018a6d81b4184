#pragma once
// Small pieces the codecs of the image, container, smart-object, 3D device and content-along-path
// kinds share.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"
#include "app/layers/kept_layer_record.h"
#include "app/services/project/layer_serialization.h"

namespace kestrune::project {

// The value of a key, or a null value when the key is absent.
const nlohmann::ordered_json& valueOrNull(const nlohmann::ordered_json& record, const char* key);

// [left, top, width, height] of a rectangle, and back (the codec's rectangle reader).
nlohmann::ordered_json storedRectList(const Rect& rect);
Rect rectFromStoredList(const nlohmann::ordered_json& value);

// The bytes as an entry; an empty entry for none, so a record never names an entry the archive
// lacks.
AssetBytes entryBytes(const AssetBytes& bytes);
AssetBytes entryBytes(std::vector<std::uint8_t> bytes);
AssetBytes entryBytes(std::span<const std::uint8_t> bytes);
std::span<const std::uint8_t> bytesView(const AssetBytes& bytes);

// Each layer of the list and, for a group, then all of its descendants the same way (a group
// before its children). Smart-object content is not entered.
std::vector<EditorLayerPtr> flattenGroupsForAssets(const LayerList& layers);

// The entries of every layer `flattenGroupsForAssets` yields for `layers`, added to `assets`;
// an entry of a later layer replaces an earlier one of the same name, in that name's place.
void addNestedLayerAssets(std::vector<AssetMap::Entry>& assets, const LayerList& layers);
// The entries of `add` replacing those of the same name in `assets`.
void replaceAssets(std::vector<AssetMap::Entry>& assets, const AssetMap& add);
AssetMap assetMapOf(const std::vector<AssetMap::Entry>& assets);


}  // namespace kestrune::project

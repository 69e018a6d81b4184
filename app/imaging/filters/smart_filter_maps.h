#pragma once
// Moving the filter maps that smart filter values refer to between a family document and the
// filter map store: registered from the archive when a layer is read, handed back as archive
// entries when it is written. The entries themselves hold only the maps' keys.
#include <nlohmann/json.hpp>

#include "app/layers/kept_layer_record.h"
#include "app/layers/smart_object/displacement_spec.h"
#include "app/layers/smart_object/smart_filter_entry.h"

namespace kestrune {

// For every string of a "values" object in the raw "smartFilters" list that is a map key the
// store does not hold yet: reads "assets/filtermap_" + key + ".png" through the reader and puts
// the bytes into the store when their SHA-1 is that key. A failing read is logged
// ("registerSmartFilterMaps: map " + key + " not loaded - " + error), and so are bytes of
// another digest, which are refused; an absent entry is skipped. A value that is not a list
// does nothing. Call before the entries are read: the filter wire reader accepts a map key
// only when the store holds the map.
void registerSmartFilterMaps(const nlohmann::ordered_json& smartFilters, const LayerAssetReader& reader);

// The archive entries of the maps the entries' "values" refer to (every kind takes part, a kept
// entry through its stored values): "assets/filtermap_" + key + ".png" -> the bytes, for each
// key the store holds; a key it lacks adds nothing.
AssetMap smartFilterMapAssets(const SmartFilterList& entries);

}  // namespace kestrune

#pragma once
// Fresh layer ids on every load: a file opened twice gives layers with different ids, and every
// reference to an old id follows it.
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrune::project {

// Old id -> new id, one entry per distinct old id.
using LayerIdMap = std::map<std::string, std::string>;

// The keys whose string values name a layer.
const std::vector<std::string>& layerReferenceKeys();

// Every node (an object with a "type" key and a string "id") at any depth of the pages' layer
// JSON gets a fresh id (a repeated old id the same new one); reference keys naming an old id
// follow it; the "roles" objects of the studio and template metadata are re-keyed in order.
// Everything is changed in place. `pages` holds one layer array per page.
LayerIdMap remintLayerIds(std::vector<nlohmann::ordered_json*> pages, nlohmann::ordered_json* studioMeta,
                          nlohmann::ordered_json* templateMeta);

// An object rebuilt in its key order with every key the map holds replaced by its new id; when
// two keys end up the same, the later value wins (in the place of the first).
nlohmann::ordered_json rekeyed(const nlohmann::ordered_json& object, const LayerIdMap& ids);

}  // namespace kestrune::project

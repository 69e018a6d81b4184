/*
 * Gives the nodes of a project's layer JSON new ids in two passes over all pages: collect fills
 * the old-to-new map, then rewrite applies it to ids and reference keys. The role tables are
 * re-keyed last from the same map. The map must be complete before anything is rewritten, since a
 * reference may stand before its node or on another page.
 */
#include "app/services/project/layer_id_remint.h"

#include <algorithm>

#include "app/core/ids.h"

namespace kestrune::project {

using Json = nlohmann::ordered_json;

namespace {

// The pointer leads into `value` itself and ends with any change to that string.
const std::string* nodeId(const Json& value) {
  if (!value.is_object() || !value.contains("type")) return nullptr;
  auto it = value.find("id");
  return it != value.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

void collect(const Json& value, LayerIdMap& ids) {
  if (value.is_array()) {
    for (const Json& v : value) collect(v, ids);
  } else if (value.is_object()) {
    // The first sighting of an id decides its new one; repeats add nothing.
    if (const std::string* id = nodeId(value); id && !ids.count(*id)) ids.emplace(*id, IdGenerator::generate());
    for (auto it = value.begin(); it != value.end(); ++it) collect(it.value(), ids);
  }
}

void rewrite(Json& value, const LayerIdMap& ids) {
  if (value.is_array()) {
    for (Json& v : value) rewrite(v, ids);
    return;
  }
  if (!value.is_object()) return;
  if (const std::string* id = nodeId(value)) {
    auto found = ids.find(*id);
    // Overwrites the string `id` points to, so the lookup has to come first.
    if (found != ids.end()) value["id"] = found->second;
  }
  for (const std::string& key : layerReferenceKeys()) {
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) continue;
    auto found = ids.find(it->get_ref<const std::string&>());
    // A reference to an id outside the map stays as it is.
    if (found != ids.end()) *it = found->second;
  }
  for (auto it = value.begin(); it != value.end(); ++it) rewrite(it.value(), ids);
}

void rewriteRoles(Json* meta, const LayerIdMap& ids) {
  if (!meta || !meta->is_object()) return;
  auto roles = meta->find("roles");
  if (roles == meta->end() || !roles->is_object()) return;
  *roles = rekeyed(*roles, ids);
}

}  // namespace

const std::vector<std::string>& layerReferenceKeys() {
  static const std::vector<std::string> keys{"layerId",  "focusPlaneId", "sourceId",
                                             "placedId", "skyLayerId",   "foregroundLayerId"};
  return keys;
}

Json rekeyed(const Json& object, const LayerIdMap& ids) {
  Json out = Json::object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    auto found = ids.find(it.key());
    // With a mapped to b, {"a":1,"b":2} first stores b = 1, then overwrites it with 2.
    out[found != ids.end() ? found->second : it.key()] = it.value();
  }
  return out;
}

LayerIdMap remintLayerIds(std::vector<Json*> pages, Json* studioMeta, Json* templateMeta) {
  LayerIdMap ids;
  for (const Json* page : pages) {
    if (page) collect(*page, ids);
  }
  for (Json* page : pages) {
    if (page) rewrite(*page, ids);
  }
  rewriteRoles(studioMeta, ids);
  rewriteRoles(templateMeta, ids);
  return ids;
}

}  // namespace kestrune::project

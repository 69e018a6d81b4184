/*
 * Moves filter map bytes between a reader of asset paths and the process-wide FilterMapStore, in
 * both directions. Both walks look only at strings directly inside a "values" object and leave it
 * to FilterMapStore::assetPathFor to tell keys from other text.
 */
#include "app/imaging/filters/smart_filter_maps.h"

#include <exception>
#include <string>

#include "app/core/log.h"
#include "app/core/sha1.h"
#include "app/imaging/filters/filter_map_store.h"

namespace kestrune {

namespace {

void logNotLoaded(const std::string& key, const std::string& error) {
  Log("smartFilters").warning("registerSmartFilterMaps: map " + key + " not loaded - " + error);
}

}  // namespace

void registerSmartFilterMaps(const nlohmann::ordered_json& smartFilters, const LayerAssetReader& reader) {
  if (!smartFilters.is_array()) return;
  FilterMapStore& store = FilterMapStore::instance();
  for (const auto& item : smartFilters) {
    if (!item.is_object()) continue;
    const auto values = item.find("values");
    if (values == item.end() || !values->is_object()) continue;
    for (const auto& value : *values) {
      if (!value.is_string()) continue;
      const std::string& key = value.get_ref<const std::string&>();
      const std::optional<std::string> path = FilterMapStore::assetPathFor(key);
      // The store is asked again for each string, so a map loaded for an earlier entry is not read
      // a second time.
      if (!path || store.contains(key)) continue;
      AssetBytes bytes;
      try {
        // An empty reader leaves bytes null, which then counts as an absent entry.
        if (reader) bytes = reader(*path);
      } catch (const std::exception& e) {
        logNotLoaded(key, e.what());
        continue;
      } catch (...) {
        logNotLoaded(key, "unknown error");
        continue;
      }
      if (!bytes) continue;
      const std::string digest =
          Sha1::hexOf(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      if (digest != key) {
        logNotLoaded(key, "its bytes have the digest " + digest);
        continue;
      }
      // put receives no key, so the digest comparison above is what ties these bytes to the key
      // the values name.
      store.put(*bytes);
    }
  }
}

AssetMap smartFilterMapAssets(const SmartFilterList& entries) {
  AssetMap assets;
  const FilterMapStore& store = FilterMapStore::instance();
  for (const SmartFilterEntryPtr& entry : entries) {
    // Kept in a local because the iterator and the key reference below point into it.
    const nlohmann::ordered_json json = entry->toJson();
    const auto values = json.find("values");
    if (values == json.end() || !values->is_object()) continue;
    for (const auto& value : *values) {
      if (!value.is_string()) continue;
      const std::string& key = value.get_ref<const std::string&>();
      const std::optional<std::string> path = FilterMapStore::assetPathFor(key);
      if (!path) continue;
      if (AssetBytes bytes = store.bytesOf(key)) assets.add(*path, std::move(bytes));
    }
  }
  return assets;
}

}  // namespace kestrune

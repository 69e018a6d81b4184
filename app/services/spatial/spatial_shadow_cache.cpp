/*
 * Holds shadow images in a map per layer id and, inside it, per key, so that remove can drop a
 * layer's images together. Listeners are told after the change, on put as well.
 */
#include "app/services/spatial/spatial_shadow_cache.h"

namespace kestrune {

SpatialShadowCache& SpatialShadowCache::instance() {
  static SpatialShadowCache cache;
  return cache;
}

// The pointer leads into the map: adding other entries leaves it valid, removing the layer or
// clearing ends it.
const toolkit::Image* SpatialShadowCache::get(const std::string& layerId, const std::string& key) const {
  const auto layer = entries_.find(layerId);
  if (layer == entries_.end()) return nullptr;
  const auto it = layer->second.find(key);
  return it == layer->second.end() ? nullptr : &it->second;
}

void SpatialShadowCache::put(const std::string& layerId, const std::string& key, toolkit::Image image) {
  entries_[layerId][key] = std::move(image);
  listeners_.notifyListeners();
}

void SpatialShadowCache::remove(const std::string& layerId) {
  if (entries_.erase(layerId)) listeners_.notifyListeners();
}

void SpatialShadowCache::clear() {
  if (entries_.empty()) return;
  entries_.clear();
  listeners_.notifyListeners();
}

}  // namespace kestrune

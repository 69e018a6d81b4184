/*
 * A process-wide map from string keys to thumbnail images, where dropping a layer's thumbnails
 * means erasing the entries that share its key prefix.
 */
#include "app/services/preset/preset_thumbnail_cache.h"

namespace kestrune {

PresetThumbnailCache& PresetThumbnailCache::instance() {
  static PresetThumbnailCache cache;
  return cache;
}

std::optional<toolkit::Image> PresetThumbnailCache::imageFor(const std::string& key) const {
  const auto it = images_.find(key);
  return it == images_.end() ? std::nullopt : std::optional(it->second);
}

void PresetThumbnailCache::invalidateLayer(const std::string& layerId) {
  // The separator keeps "L7" from matching "L70|shadow".
  const std::string prefix = layerId + "|";
  std::erase_if(images_, [&](const auto& entry) { return entry.first.rfind(prefix, 0) == 0; });
}

}  // namespace kestrune

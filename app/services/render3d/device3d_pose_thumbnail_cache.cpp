/*
 * Keeps rendered thumbnails by text key in a sorted map and tells listeners after a change; the
 * pointer that get hands out lasts until its entry is erased.
 */
#include "app/services/render3d/device3d_pose_thumbnail_cache.h"

namespace kestrune::render3d {

Device3DPoseThumbnailCache& Device3DPoseThumbnailCache::instance() {
  static Device3DPoseThumbnailCache cache;
  return cache;
}

const toolkit::Image* Device3DPoseThumbnailCache::get(const std::string& key) const {
  const auto it = thumbnails_.find(key);
  return it == thumbnails_.end() ? nullptr : &it->second;
}

void Device3DPoseThumbnailCache::put(const std::string& key, toolkit::Image image) {
  thumbnails_[key] = std::move(image);
  listeners_.notifyListeners();
}

void Device3DPoseThumbnailCache::invalidateLayer(const std::string& layerId) {
  const std::string prefix = layerId + "|";
  bool removed = false;
  // Keys with the same prefix sit side by side in the sorted map, so the walk ends at the first
  // mismatch; the "|" keeps layer "a" from matching the keys of "ab".
  for (auto it = thumbnails_.lower_bound(prefix); it != thumbnails_.end() && it->first.starts_with(prefix);) {
    it = thumbnails_.erase(it);
    removed = true;
  }
  if (removed) listeners_.notifyListeners();
}

void Device3DPoseThumbnailCache::clear() {
  if (thumbnails_.empty()) return;
  thumbnails_.clear();
  listeners_.notifyListeners();
}

}  // namespace kestrune::render3d

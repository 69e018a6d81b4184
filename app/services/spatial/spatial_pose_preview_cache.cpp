/*
 * Holds one camera pose per layer id in a process-wide map and tells listeners after each change,
 * so that they read the new state.
 */
#include "app/services/spatial/spatial_pose_preview_cache.h"

namespace kestrune {

SpatialPosePreviewCache& SpatialPosePreviewCache::instance() {
  static SpatialPosePreviewCache cache;
  return cache;
}

std::optional<SpatialCameraPose> SpatialPosePreviewCache::get(const std::string& layerId) const {
  const auto it = poses_.find(layerId);
  if (it == poses_.end()) return std::nullopt;
  return it->second;
}

// Tells the listeners even when the pose equals the one already held, unlike remove and clear,
// which stay silent when nothing goes.
void SpatialPosePreviewCache::put(const std::string& layerId, SpatialCameraPose pose) {
  poses_[layerId] = pose;
  listeners_.notifyListeners();
}

void SpatialPosePreviewCache::remove(const std::string& layerId) {
  if (poses_.erase(layerId)) listeners_.notifyListeners();
}

void SpatialPosePreviewCache::clear() {
  if (poses_.empty()) return;
  poses_.clear();
  listeners_.notifyListeners();
}

}  // namespace kestrune

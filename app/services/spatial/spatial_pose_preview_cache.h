#pragma once
// The previewed camera pose of spatial groups, per layer id. Listeners are told when entries
// go. UI thread only.
#include <map>
#include <optional>
#include <string>

#include "app/services/spatial/spatial_projection_resolver.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

class SpatialPosePreviewCache {
 public:
  static SpatialPosePreviewCache& instance();

  std::optional<SpatialCameraPose> get(const std::string& layerId) const;
  void put(const std::string& layerId, SpatialCameraPose pose);
  // Forgets the layer's pose; tells the listeners when it had one.
  void remove(const std::string& layerId);
  // Forgets every pose; tells the listeners when there was one.
  void clear();

  toolkit::ChangeNotifier& listeners() { return listeners_; }

 private:
  SpatialPosePreviewCache() = default;
  std::map<std::string, SpatialCameraPose> poses_;
  toolkit::ChangeNotifier listeners_;
};

}  // namespace kestrune

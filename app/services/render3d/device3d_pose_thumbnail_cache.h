#pragma once
// Pose thumbnails of 3D device layers, keyed by text that begins with the layer id and "|".
// Listeners are told when thumbnails go. UI thread only.
#include <map>
#include <string>

#include "toolkit/canvas/image.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune::render3d {

class Device3DPoseThumbnailCache {
 public:
  static Device3DPoseThumbnailCache& instance();

  const toolkit::Image* get(const std::string& key) const;
  void put(const std::string& key, toolkit::Image image);
  // Lets go of every thumbnail whose key begins with the layer id followed by "|".
  void invalidateLayer(const std::string& layerId);
  void clear();
  std::size_t size() const { return thumbnails_.size(); }

  toolkit::ChangeNotifier& listeners() { return listeners_; }

 private:
  Device3DPoseThumbnailCache() = default;
  std::map<std::string, toolkit::Image> thumbnails_;
  toolkit::ChangeNotifier listeners_;
};

}  // namespace kestrune::render3d

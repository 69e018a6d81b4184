#pragma once
// Rendered shadow images of spatial scenes, per layer id and text key. Listeners are told when
// entries go. UI thread only.
#include <map>
#include <string>

#include "toolkit/canvas/image.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

class SpatialShadowCache {
 public:
  static SpatialShadowCache& instance();

  const toolkit::Image* get(const std::string& layerId, const std::string& key) const;
  void put(const std::string& layerId, const std::string& key, toolkit::Image image);
  // Lets go of the layer's images; tells the listeners when it had any.
  void remove(const std::string& layerId);
  // Lets go of every image; tells the listeners when there was one.
  void clear();
  bool empty() const { return entries_.empty(); }

  toolkit::ChangeNotifier& listeners() { return listeners_; }

 private:
  SpatialShadowCache() = default;
  std::map<std::string, std::map<std::string, toolkit::Image>> entries_;
  toolkit::ChangeNotifier listeners_;
};

}  // namespace kestrune

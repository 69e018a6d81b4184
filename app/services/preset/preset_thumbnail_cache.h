#pragma once
// Thumbnails of presets applied to a layer, by keys that begin with the layer's id and "|".
// The cache owns its images and releases them on clear and when their layer goes. UI thread
// only.
#include <map>
#include <optional>
#include <string>

#include "toolkit/canvas/image.h"

namespace kestrune {

class PresetThumbnailCache {
 public:
  static PresetThumbnailCache& instance();

  PresetThumbnailCache() = default;
  PresetThumbnailCache(const PresetThumbnailCache&) = delete;
  PresetThumbnailCache& operator=(const PresetThumbnailCache&) = delete;

  std::optional<toolkit::Image> imageFor(const std::string& key) const;
  void put(const std::string& key, toolkit::Image image) { images_[key] = std::move(image); }
  std::size_t size() const { return images_.size(); }

  // Releases every thumbnail; nobody is told.
  void clear() { images_.clear(); }
  // Releases the thumbnails whose keys begin with `layerId` + "|"; the others stay.
  void invalidateLayer(const std::string& layerId);

 private:
  std::map<std::string, toolkit::Image> images_;
};

}  // namespace kestrune

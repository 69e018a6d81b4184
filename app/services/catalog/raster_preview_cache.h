#pragma once
// Rendered preview images by key, with the set of keys whose render is under way. The cache
// owns its images: clearing releases them and tells the listeners. UI thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "toolkit/canvas/image.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class RasterPreviewCache {
 public:
  RasterPreviewCache() = default;
  virtual ~RasterPreviewCache() = default;
  RasterPreviewCache(const RasterPreviewCache&) = delete;
  RasterPreviewCache& operator=(const RasterPreviewCache&) = delete;

  std::optional<toolkit::Image> imageFor(const std::string& key) const;
  // Keeps `image` under `key` (releasing the one it replaces) and ends the key's render.
  void put(const std::string& key, toolkit::Image image);
  void markRendering(const std::string& key) { rendering_.insert(key); }
  bool isRendering(const std::string& key) const { return rendering_.count(key) != 0; }
  std::size_t size() const { return images_.size(); }

  // Releases every image, forgets every key and tells the listeners.
  void clear();

  toolkit::Subscription addListener(std::function<void()> listener);

 private:
  std::map<std::string, toolkit::Image> images_;
  std::set<std::string> rendering_;
  std::map<std::uint64_t, std::function<void()>> listeners_;
  std::uint64_t nextListener_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestrune

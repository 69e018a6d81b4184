/*
 * Stores finished previews and tracks pending ones; only clear() notifies listeners, put() does
 * not.
 */
#include "app/services/catalog/raster_preview_cache.h"

namespace kestrune {

std::optional<toolkit::Image> RasterPreviewCache::imageFor(const std::string& key) const {
  const auto it = images_.find(key);
  return it == images_.end() ? std::nullopt : std::optional(it->second);
}

void RasterPreviewCache::put(const std::string& key, toolkit::Image image) {
  images_[key] = std::move(image);
  rendering_.erase(key);
}

void RasterPreviewCache::clear() {
  images_.clear();
  rendering_.clear();
  // Iterates over a copy, so a listener may add or remove listeners during the call.
  const auto listeners = listeners_;
  for (const auto& [id, listener] : listeners) listener();
}

toolkit::Subscription RasterPreviewCache::addListener(std::function<void()> listener) {
  const std::uint64_t id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return toolkit::Subscription([alive = std::weak_ptr<bool>(alive_), this, id] {
    // A subscription can outlive the cache; the expired weak pointer then keeps it from touching
    // the destroyed map.
    if (const auto a = alive.lock(); a && *a) listeners_.erase(id);
  });
}

}  // namespace kestrune

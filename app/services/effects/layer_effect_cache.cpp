/*
 * Keeps rendered images in a list ordered by last use, with a map from key to list node and a
 * running byte total. A lookup moves its node to the end and a store appends there, so eviction
 * takes from the front until the total fits the budget. List, map and total have to change
 * together. A dropped entry's image goes through the disposal function, unless the image replacing
 * it shares its pixels.
 */
#include "app/services/effects/layer_effect_cache.h"

#include <utility>

#include "app/core/key_segment.h"

namespace kestrune {

namespace {

std::function<void(const toolkit::Image&)>& disposalProbe() {
  static std::function<void(const toolkit::Image&)> probe;
  return probe;
}

std::int64_t costOf(const toolkit::Image& image) {
  return static_cast<std::int64_t>(image.width()) * image.height() * 4;
}

}  // namespace

void disposeEffectImage(toolkit::Image& image) {
  // The probe runs before the handle is emptied, so it can still read the pixel address; a second
  // call on the same handle finds a null image and reports nothing.
  if (!image.isNull() && disposalProbe()) disposalProbe()(image);
  image = toolkit::Image();
}

void setEffectImageDisposalProbe(std::function<void(const toolkit::Image&)> probe) {
  disposalProbe() = std::move(probe);
}

LayerEffectCache& LayerEffectCache::instance() {
  static LayerEffectCache cache;
  return cache;
}

std::string LayerEffectCache::keyComposite(const std::string& layerId, const std::string& effectKey,
                                            int passIndex) {
  return keySegment(layerId) + "|c|" + effectKey + "|p" + std::to_string(passIndex);
}

std::optional<_CacheEntry> LayerEffectCache::touch(const std::string& key) {
  const auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  order_.splice(order_.end(), order_, it->second);  // the iterator stays valid
  return it->second->second;
}

void LayerEffectCache::removeEntry(Order::iterator it) {
  bytes_ -= it->second.bytes;
  disposeEffectImage(it->second.image);
  // The key lives inside the list node, so the index entry goes first and the node last.
  index_.erase(it->first);
  order_.erase(it);
}

void LayerEffectCache::put(const std::string& key, toolkit::Image image, toolkit::Offset offset) {
  if (const auto it = index_.find(key); it != index_.end()) {
    Order::iterator old = it->second;
    bytes_ -= old->second.bytes;
    if (!old->second.image.sharesPixelsWith(image)) disposeEffectImage(old->second.image);
    index_.erase(it);
    order_.erase(old);
  }
  // The size is read here because the next line moves the image away.
  const std::int64_t bytes = costOf(image);
  order_.emplace_back(key, _CacheEntry{std::move(image), bytes, offset});
  index_[key] = std::prev(order_.end());
  bytes_ += bytes;
  _evictUntilWithinBudget();
  notifyListeners();
}

void LayerEffectCache::_evictUntilWithinBudget() {
  while (bytes_ > maxBytes_ && !order_.empty()) removeEntry(order_.begin());
}

void LayerEffectCache::erase(const std::string& key) {
  const auto it = index_.find(key);
  if (it == index_.end()) return;
  removeEntry(it->second);
  notifyListeners();
}

void LayerEffectCache::invalidateLayer(const std::string& layerId) {
  // The generation rises even when no pass is stored, since other caches version the layer by it.
  ++generations_[layerId];
  const std::string prefix = keySegment(layerId) + "|c|";
  bool removed = false;
  for (auto it = order_.begin(); it != order_.end();) {
    // Removing a node invalidates its own iterator, so the next one is taken beforehand.
    const auto next = std::next(it);
    if (it->first.compare(0, prefix.size(), prefix) == 0) {
      removeEntry(it);
      removed = true;
    }
    it = next;
  }
  if (removed) notifyListeners();
}

void LayerEffectCache::clear() {
  ++epoch_;
  // Generations restart at 0, but the raised epoch keeps tags distinct: "0.1" becomes "1.0".
  generations_.clear();
  for (auto& [key, entry] : order_) disposeEffectImage(entry.image);
  order_.clear();
  index_.clear();
  bytes_ = 0;
  notifyListeners();
}

std::string LayerEffectCache::generationTag(const std::string& layerId) const {
  const auto it = generations_.find(layerId);
  return std::to_string(epoch_) + "." + std::to_string(it == generations_.end() ? 0 : it->second);
}

std::vector<std::string> LayerEffectCache::keys() const {
  std::vector<std::string> out;
  out.reserve(order_.size());
  for (const auto& [key, entry] : order_) out.push_back(key);
  return out;
}

}  // namespace kestrune

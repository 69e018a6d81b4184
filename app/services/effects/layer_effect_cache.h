#pragma once
// The process-wide store of rendered effect passes: one image per composite pass of a layer,
// under a key made of the layer id, the effect key and the pass index, so that an unchanged
// layer is redrawn by blitting. A byte budget of 200 MiB is kept by dropping the least
// recently used passes. The cache owns its images and lets go of each one exactly once: when
// it is replaced under its key, evicted, invalidated with its layer or cleared.
//
// Whoever changes a layer's pixels calls invalidateLayer; the per-layer and global
// generations it keeps version the layer for the bevel-field and stroke-contour caches.
// UI thread only; listeners are told synchronously.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

struct _CacheEntry {
  toolkit::Image image;
  std::int64_t bytes = 0;  // width x height x 4
  // From the top-left corner of the layer's bounds to the pass image's, in layer units.
  toolkit::Offset offset{};
};

// Letting go of an effect image the renderer or the cache owns. Tests watch through the probe,
// which sees every non-null image once as it is let go.
void disposeEffectImage(toolkit::Image& image);
void setEffectImageDisposalProbe(std::function<void(const toolkit::Image&)> probe);

class LayerEffectCache : public toolkit::ChangeNotifier {
 public:
  static constexpr std::int64_t kMaxBytes = 209'715'200;  // 200 MiB

  // The process-wide cache has the 200 MiB budget; tests make caches of other budgets.
  explicit LayerEffectCache(std::int64_t maxBytes = kMaxBytes) : maxBytes_(maxBytes) {}
  static LayerEffectCache& instance();

  std::int64_t maxBytes() const { return maxBytes_; }

  // The layer id (as one whole key segment), "|c|", the effect key, "|p" and the pass index.
  static std::string keyComposite(const std::string& layerId, const std::string& effectKey, int passIndex);

  // The entry of the key, which becomes the most recently used; none on a miss.
  std::optional<_CacheEntry> touch(const std::string& key);
  // Stores the image under the key at the most recent end (a different image held under the
  // key is let go), evicts down to the budget and tells the listeners.
  void put(const std::string& key, toolkit::Image image, toolkit::Offset offset);
  // Drops least recently used entries while the total is above the budget.
  void _evictUntilWithinBudget();

  // Lets go of the pass under the key, when there is one; tells the listeners only then.
  void erase(const std::string& key);
  // Raises the layer's generation and drops every pass of the layer; tells the listeners only
  // when something was dropped.
  void invalidateLayer(const std::string& layerId);
  // Raises the epoch, forgets every generation, drops every pass and tells the listeners.
  void clear();
  // The epoch, ".", and the layer's generation (0 when it has none).
  std::string generationTag(const std::string& layerId) const;

  std::int64_t totalBytes() const { return bytes_; }
  std::size_t size() const { return order_.size(); }
  bool contains(const std::string& key) const { return index_.count(key) > 0; }
  // The keys from least to most recently used.
  std::vector<std::string> keys() const;

 private:
  using Order = std::list<std::pair<std::string, _CacheEntry>>;
  void removeEntry(Order::iterator it);

  std::int64_t maxBytes_;
  Order order_;  // least recently used first
  std::unordered_map<std::string, Order::iterator> index_;
  std::int64_t bytes_ = 0;
  std::map<std::string, std::int64_t> generations_;
  std::int64_t epoch_ = 0;
};

}  // namespace kestrune

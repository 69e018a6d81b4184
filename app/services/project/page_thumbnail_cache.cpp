/*
 * Keeps thumbnails in a map by page id with a running byte total beside it, which every insert,
 * replacement and removal must adjust together. Listeners are told last, once map and total agree,
 * so they can read the cache from their callback.
 */
#include "app/services/project/page_thumbnail_cache.h"

namespace kestrune {

PageThumbnailCache& PageThumbnailCache::instance() {
  static PageThumbnailCache cache;
  return cache;
}

std::uint64_t PageThumbnailCache::addListener(Listener listener) {
  const std::uint64_t id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void PageThumbnailCache::removeListener(std::uint64_t id) { listeners_.erase(id); }

// Calls copies of the listeners, so one removed during the round is still called in it, and one
// added waits for the next.
void PageThumbnailCache::notify() {
  // A listener may remove itself (or another) while it is told.
  std::vector<Listener> now;
  now.reserve(listeners_.size());
  for (const auto& [id, l] : listeners_) now.push_back(l);
  for (const Listener& l : now)
    if (l) l();
}

void PageThumbnailCache::put(const std::string& pageId, toolkit::Image image, std::int64_t stamp) {
  // Read before the image is moved from below.
  const auto cost = static_cast<std::int64_t>(image.byteCount());
  auto at = entries_.find(pageId);
  if (at != entries_.end()) {
    totalBytes_ -= at->second.costBytes;
    at->second = Entry{std::move(image), cost, stamp};
  } else {
    entries_.emplace(pageId, Entry{std::move(image), cost, stamp});
  }
  totalBytes_ += cost;
  notify();
}

void PageThumbnailCache::clear() {
  entries_.clear();  // each entry's hold on its picture goes with it
  totalBytes_ = 0;
  notify();
}

void PageThumbnailCache::releasePages(const std::vector<std::string>& pageIds) {
  bool removed = false;
  for (const std::string& id : pageIds) {
    auto at = entries_.find(id);
    // An id listed twice is missing the second time, so its cost is subtracted once.
    if (at == entries_.end()) continue;
    totalBytes_ -= at->second.costBytes;
    entries_.erase(at);
    removed = true;
  }
  if (removed) notify();
}

}  // namespace kestrune

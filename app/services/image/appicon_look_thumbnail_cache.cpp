/*
 * Keeps thumbnail lists and one opaque value per key in a sorted map, and tells its listeners
 * after changes. The key format and the sort order work together: the keys of one session lie side
 * by side, so a release removes them as one range. Listeners run after the map has changed, so one
 * that reads the cache sees the new state.
 */
#include "app/services/image/appicon_look_thumbnail_cache.h"

namespace kestrune {

AppIconLookThumbnailCache& AppIconLookThumbnailCache::instance() {
  static AppIconLookThumbnailCache cache;
  return cache;
}

std::string AppIconLookThumbnailCache::keyFor(std::string_view sessionId, std::string_view rest) {
  std::string key(sessionId);
  // push_back adds a real NUL character that counts towards the length: "s1" and "look-a" give a
  // key of 9 characters.
  key.push_back('\0');
  key.append(rest);
  return key;
}

void AppIconLookThumbnailCache::put(const std::string& key, std::vector<toolkit::Image> thumbnails, std::any value) {
  entries_[key] = Entry{std::move(thumbnails), std::move(value)};
  listeners_.notifyListeners();
}

std::vector<toolkit::Image> AppIconLookThumbnailCache::thumbnailsOf(const std::string& key) const {
  auto it = entries_.find(key);
  // The list is returned by value, so it stays usable after the entry is replaced or released.
  return it == entries_.end() ? std::vector<toolkit::Image>{} : it->second.thumbnails;
}

std::any AppIconLookThumbnailCache::valueOf(const std::string& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? std::any{} : it->second.value;
}

bool AppIconLookThumbnailCache::contains(const std::string& key) const { return entries_.count(key) > 0; }

void AppIconLookThumbnailCache::release(std::string_view sessionId) {
  std::string prefix(sessionId);
  prefix.push_back('\0');
  // The keys of one session sort together, from the prefix on; the images go with their lists.
  auto first = entries_.lower_bound(prefix);
  auto last = first;
  while (last != entries_.end() && last->first.starts_with(prefix)) ++last;
  // An empty range means the session has no keys, and listeners are not called for nothing.
  if (first == last) return;
  entries_.erase(first, last);
  listeners_.notifyListeners();
}

void AppIconLookThumbnailCache::clear() {
  if (entries_.empty()) return;
  entries_.clear();
  listeners_.notifyListeners();
}

}  // namespace kestrune

#pragma once
// The look thumbnails of the app-icon studio, by key: a list of thumbnail images and one opaque
// value per key. A key begins with the document session it belongs to and a NUL character, so
// closing a document drops its thumbnails and nobody else's. UI thread only.
#include <any>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/canvas/image.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

class AppIconLookThumbnailCache {
 public:
  static AppIconLookThumbnailCache& instance();

  // The session id followed by U+0000 and the rest of the key.
  static std::string keyFor(std::string_view sessionId, std::string_view rest);

  // Stores the thumbnails and the value of a key (replacing what it held) and tells the
  // listeners.
  void put(const std::string& key, std::vector<toolkit::Image> thumbnails, std::any value = {});
  // The thumbnails of a key (empty when it has none) and its value (empty when unset).
  std::vector<toolkit::Image> thumbnailsOf(const std::string& key) const;
  std::any valueOf(const std::string& key) const;
  bool contains(const std::string& key) const;
  std::size_t size() const { return entries_.size(); }

  // Drops the thumbnails and values of every key that begins with the session id and U+0000;
  // tells the listeners once when it dropped any, else does nothing.
  void release(std::string_view sessionId);
  // Drops everything and tells the listeners; nothing when the cache holds no key.
  void clear();

  std::size_t addListener(std::function<void()> listener) { return listeners_.addListener(std::move(listener)); }
  void removeListener(std::size_t id) { listeners_.removeListener(id); }

 private:
  AppIconLookThumbnailCache() = default;

  struct Entry {
    std::vector<toolkit::Image> thumbnails;
    std::any value;
  };
  std::map<std::string, Entry, std::less<>> entries_;
  toolkit::ChangeNotifier listeners_;
};

}  // namespace kestrune

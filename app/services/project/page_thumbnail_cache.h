#pragma once
// The thumbnails of pages, by page id, within a byte budget. Listeners hear every change of
// its content. A closed document's pages are released from it, and the document-wide cache
// clear empties it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "toolkit/canvas/image.h"

namespace kestrune {

class PageThumbnailCache {
 public:
  static constexpr std::int64_t kBudgetBytes = 33554432;  // 32 MiB

  struct Entry {
    // This cache's own hold on the picture, which other holders may share; the pixels are
    // freed when the last holder lets go.
    toolkit::Image image;
    std::int64_t costBytes = 0;
    std::int64_t stamp = 0;
  };

  // The process-wide cache, created on first use. UI thread only.
  static PageThumbnailCache& instance();

  PageThumbnailCache() = default;
  PageThumbnailCache(const PageThumbnailCache&) = delete;
  PageThumbnailCache& operator=(const PageThumbnailCache&) = delete;

  using Listener = std::function<void()>;
  std::uint64_t addListener(Listener listener);
  void removeListener(std::uint64_t id);

  // Keeps a page's thumbnail (replacing an older one of that page), its cost being its
  // pixel bytes. Notifies.
  void put(const std::string& pageId, toolkit::Image image, std::int64_t stamp = 0);

  // Releases every thumbnail and notifies, also when there was none.
  void clear();
  // Releases the thumbnails of these pages; notifies once when at least one was kept.
  void releasePages(const std::vector<std::string>& pageIds);

  bool contains(const std::string& pageId) const { return entries_.count(pageId) != 0; }
  std::size_t size() const { return entries_.size(); }
  std::int64_t totalBytes() const { return totalBytes_; }
  std::int64_t budgetBytes() const { return kBudgetBytes; }

 private:
  void notify();

  std::map<std::string, Entry> entries_;
  std::int64_t totalBytes_ = 0;
  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t nextListener_ = 1;
};

}  // namespace kestrune

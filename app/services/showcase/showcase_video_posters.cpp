/*
 * Loads a frame and the duration of a video as its poster and caches posters by path in order of
 * last use. A request goes through the path's provider to the cache, which hands out a shared
 * future and starts the loader only on a miss. Entries that are pushed out or cleared get their
 * image emptied once their load is done. A clip that cannot be read gives an empty poster, which
 * is cached like a good one.
 */
#include "app/services/showcase/showcase_video_posters.h"

#include <exception>
#include <vector>

#include "app/core/device_capabilities.h"
#include "app/core/exception_text.h"
#include "app/core/log.h"
#include "app/services/export/native_video_decoder.h"
#include "toolkit/async/detach.h"

namespace kestrune {

namespace {

const Log& showcaseVideoPostersLog() {
  static const Log l("showcase");
  return l;
}

}  // namespace

ShowcaseVideoPosterCache::ShowcaseVideoPosterCache(ShowcaseVideoPosterLoader loader, std::size_t capacity)
    : loader_(std::move(loader)), capacity_(capacity) {}

ShowcaseVideoPosterCache::~ShowcaseVideoPosterCache() { clear(); }

toolkit::SharedFuture<ShowcaseVideoPoster> ShowcaseVideoPosterCache::get(const std::string& path) {
  if (auto it = index_.find(path); it != index_.end()) {
    // Moving the node with splice keeps the iterator in index_ valid. The back of the list is the
    // latest use, the front the next to go.
    order_.splice(order_.end(), order_, it->second);
    return it->second->second;
  }
  auto poster = toolkit::SharedFuture<ShowcaseVideoPoster>::start(loader_(path));
  // The future is stored while the load may still be running, so a second request for the path
  // joins it.
  order_.emplace_back(path, poster);
  index_[path] = std::prev(order_.end());
  while (order_.size() > capacity_) {
    Entry oldest = std::move(order_.front());
    index_.erase(oldest.first);
    order_.pop_front();
    _release(std::move(oldest.second));
  }
  return poster;
}

void ShowcaseVideoPosterCache::clear() {
  // Taking the list out leaves the cache empty before a release starts. The clear() that follows
  // puts the moved-from list in a known state.
  std::list<Entry> entries = std::move(order_);
  order_.clear();
  index_.clear();
  for (auto& entry : entries) _release(std::move(entry.second));
}

std::vector<std::string> ShowcaseVideoPosterCache::paths() const {
  std::vector<std::string> out;
  for (const auto& e : order_) out.push_back(e.first);
  return out;
}

void ShowcaseVideoPosterCache::_release(toolkit::SharedFuture<ShowcaseVideoPoster> poster) {
  // Captures nothing and owns its future, so a release can finish after the cache is gone.
  auto dispose = [](toolkit::SharedFuture<ShowcaseVideoPoster> p) -> QCoro::Task<void> {
    std::optional<ShowcaseVideoPoster> ready;
    try {
      auto getting = p.get();
      ready = co_await std::move(getting);
    } catch (...) {
    }
    // Empties the image behind the shared pointer, so other copies of this poster lose their
    // picture too.
    if (ready && ready->image) *ready->image = toolkit::Image();
  };
  toolkit::detach(dispose(std::move(poster)), "showcase poster release");
}

// Takes the path by value because the coroutine still needs it after suspending.
QCoro::Task<ShowcaseVideoPoster> loadPoster(std::string path) {
  if (!DeviceCapabilities::isAvailable(DeviceCapability::videoDecode)) co_return ShowcaseVideoPoster{};
  std::optional<VideoClipReader> reader;
  std::optional<std::string> failure;
  ShowcaseVideoPoster poster;
  try {
    {
      auto opening = NativeVideoDecoder::open(path, 480);
      reader = co_await std::move(opening);
    }
    std::optional<VideoFrame> frame;
    {
      auto reading = reader->next();
      frame = co_await std::move(reading);
    }
    poster.durationMs = reader->info().durationMs;
    // A clip that yields no frame still keeps its duration, with no image.
    if (frame && reader->width() > 0 && reader->height() > 0) {
      poster.image = std::make_shared<toolkit::Image>(
          toolkit::Image::fromStraight(reader->width(), reader->height(), frame->rgba));
    }
  } catch (...) {
    // A handler cannot contain co_await, so the error is kept as text and the reader is closed
    // below, after success and failure alike.
    failure = exceptionText(std::current_exception());
  }
  if (reader) {
    auto closing = reader->close();
    co_await std::move(closing);
  }
  if (failure) {
    showcaseVideoPostersLog().info("showcase poster: " + path + " could not be read (" + *failure + ")");
    co_return ShowcaseVideoPoster{};
  }
  co_return poster;
}

const toolkit::Provider<ShowcaseVideoPosterLoader> showcaseVideoPosterLoaderProvider(
    [](toolkit::Ref&) { return ShowcaseVideoPosterLoader(&loadPoster); }, "showcaseVideoPosterLoader");

const toolkit::Provider<std::shared_ptr<ShowcaseVideoPosterCache>> showcaseVideoPosterCacheProvider(
    [](toolkit::Ref& ref) {
      return std::make_shared<ShowcaseVideoPosterCache>(ref.watch(showcaseVideoPosterLoaderProvider));
    },
    "showcaseVideoPosterCache");

const toolkit::ProviderFamily<toolkit::SharedFuture<ShowcaseVideoPoster>, std::string> showcaseVideoPosterProvider(
    [](toolkit::Ref& ref, const std::string& path) { return ref.watch(showcaseVideoPosterCacheProvider)->get(path); },
    "showcaseVideoPoster");

}  // namespace kestrune

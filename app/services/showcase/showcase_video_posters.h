#pragma once
// Stills of screen videos for the media well and the recent media: the first frame decoded
// at most 480 pixels on its longer side and the video's length, kept for the 24 videos asked
// for most recently.
#include <QCoroTask>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "toolkit/async/shared_future.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// The first frame (or none) and the length. The image is shared by everyone holding the
// poster; once the cache lets go of the poster it is disposed (a null image).
struct ShowcaseVideoPoster {
  std::shared_ptr<toolkit::Image> image;
  std::optional<std::int64_t> durationMs;
  bool hasImage() const { return image && !image->isNull(); }
};

using ShowcaseVideoPosterLoader = std::function<QCoro::Task<ShowcaseVideoPoster>(std::string path)>;

class ShowcaseVideoPosterCache {
 public:
  explicit ShowcaseVideoPosterCache(ShowcaseVideoPosterLoader loader, std::size_t capacity = 24);
  ~ShowcaseVideoPosterCache();
  ShowcaseVideoPosterCache(const ShowcaseVideoPosterCache&) = delete;
  ShowcaseVideoPosterCache& operator=(const ShowcaseVideoPosterCache&) = delete;

  // The same pending poster for repeated asks; the path becomes the most recent.
  toolkit::SharedFuture<ShowcaseVideoPoster> get(const std::string& path);
  // Lets go of every poster; each one's image is disposed once it is ready.
  void clear();
  std::size_t size() const { return order_.size(); }
  // Oldest first.
  std::vector<std::string> paths() const;

 private:
  using Entry = std::pair<std::string, toolkit::SharedFuture<ShowcaseVideoPoster>>;
  static void _release(toolkit::SharedFuture<ShowcaseVideoPoster> poster);

  ShowcaseVideoPosterLoader loader_;
  std::size_t capacity_;
  std::list<Entry> order_;
  std::map<std::string, std::list<Entry>::iterator> index_;
};

// The poster of the video at `path`; the empty poster when video cannot be decoded here or the
// file cannot be read (logged). Never fails.
QCoro::Task<ShowcaseVideoPoster> loadPoster(std::string path);

extern const toolkit::Provider<ShowcaseVideoPosterLoader> showcaseVideoPosterLoaderProvider;
extern const toolkit::Provider<std::shared_ptr<ShowcaseVideoPosterCache>> showcaseVideoPosterCacheProvider;
extern const toolkit::ProviderFamily<toolkit::SharedFuture<ShowcaseVideoPoster>, std::string>
    showcaseVideoPosterProvider;

}  // namespace kestrune

#pragma once
// Seamless tiles of pattern images for effects that tile a pattern: the image faded, towards
// each edge, into the pixel half a tile away, so the left edge continues the right and the top
// continues the bottom. Tiles are built on a background worker, one build per key at a time,
// and the twelve most recently used are kept. Keys are the material texture keys (an asset
// path, "library:" + a file path, "cloud:" + an element id, a user pattern reference);
// "library:" textures are handed through as they are. UI thread only.
#include <QCoroTask>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/async/shared_future.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// The tile maths on straight RGBA bytes (width x height x 4): every channel, alpha included,
// becomes round(own k + partner (1 - k)) with the partner pixel half a tile away and
// k = s(tx) s(ty), s(t) = t t (3 - 2t), tx and ty the distance to the nearest edge over the
// band width (a quarter of the side, at least 1, at most half). Images narrower or lower than
// 2 pixels come back unchanged.
std::vector<std::uint8_t> makeSeamlessRgba(const std::vector<std::uint8_t>& rgba, int width, int height);

// Where the source images come from: the material texture cache.
class SeamlessPatternSource {
 public:
  virtual ~SeamlessPatternSource() = default;
  // The decoded image of the key when it is already at hand.
  virtual std::optional<toolkit::Image> cachedImage(const std::string& key) = 0;
  // The image of the key, loading it when needed; fails with the load's error.
  virtual QCoro::Task<toolkit::Image> ensureImage(std::string key) = 0;
};

class SeamlessPatternCache {
 public:
  static constexpr std::size_t kMaxTiles = 12;

  // The process-wide cache; its source is installed by the material texture cache.
  static SeamlessPatternCache& instance();

  explicit SeamlessPatternCache(std::shared_ptr<SeamlessPatternSource> source = nullptr);
  ~SeamlessPatternCache();
  SeamlessPatternCache(const SeamlessPatternCache&) = delete;
  SeamlessPatternCache& operator=(const SeamlessPatternCache&) = delete;

  void setSource(std::shared_ptr<SeamlessPatternSource> source) { source_ = std::move(source); }

  // For painting: the ready tile (now the most recently used), or none after starting its
  // build (listeners hear when it is ready). A "library:" key gives the source's image, or
  // none after asking the source to load it.
  std::optional<toolkit::Image> lookup(const std::string& key);
  // The tile once it exists; none when the source image has no pixels; fails when the source
  // image cannot be loaded. Calls for one key during a build share it.
  QCoro::Task<std::optional<toolkit::Image>> ensure(std::string key);
  bool isReady(const std::string& key) const;

  toolkit::Subscription addListener(std::function<void()> listener);

  // The ready tiles' keys, least recently used first.
  std::vector<std::string> readyKeys() const;
  bool isBuilding(const std::string& key) const { return pending_.count(key) != 0; }

 private:
  using Result = std::optional<toolkit::Image>;
  QCoro::Task<Result> build(std::string key, std::shared_ptr<bool> alive);
  QCoro::Task<Result> buildTile(std::string key, std::shared_ptr<bool> alive);
  void store(const std::string& key, toolkit::Image tile);
  void notify();

  std::shared_ptr<SeamlessPatternSource> source_;
  std::vector<std::pair<std::string, toolkit::Image>> ready_;  // oldest first
  std::map<std::string, toolkit::SharedFuture<Result>> pending_;
  std::map<std::uint64_t, std::function<void()>> listeners_;
  std::uint64_t nextListener_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestrune

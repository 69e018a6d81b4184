/*
 * Makes pattern images tile by blending each pixel with the one half a tile away, and caches the
 * results by key. Painting calls lookup, which answers from the cache or starts the work and
 * returns none; ensure waits for the tile instead. Both share one pending future per key, behind
 * which the source image is fetched, blended on a worker, stored and announced to listeners. The
 * alive_ flag is shared with running builds, so one that resumes after the cache is destroyed
 * leaves its members alone.
 */
#include "app/services/patterns/seamless_tile.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/core/isolate.h"
#include "toolkit/async/detach.h"

namespace kestrune {

namespace {

bool isLibraryKey(const std::string& key) { return key.rfind("library:", 0) == 0; }

// Runs from 0 to 1 with no slope at either end, so the fade starts and stops without a crease; t =
// 1/4 gives 0.0625 * 2.5 = 0.15625.
double smooth(double t) { return t * t * (3 - 2 * t); }

}  // namespace

std::vector<std::uint8_t> makeSeamlessRgba(const std::vector<std::uint8_t>& rgba, int width, int height) {
  if (width < 2 || height < 2) return rgba;
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  if (rgba.size() < w * h * 4) throw std::invalid_argument("makeSeamlessRgba: fewer bytes than the image holds");
  // The lower bound keeps the divisor at 1 or more, and sides of at least 2 keep the clamp's
  // bounds in order: width 16 gives 4, width 2 gives 1.
  const double bx = std::clamp(0.25 * width, 1.0, width / 2.0);
  const double by = std::clamp(0.25 * height, 1.0, height / 2.0);
  std::vector<std::uint8_t> out(w * h * 4);
  for (std::size_t i = 0; i < h; ++i) {
    const double ty = std::clamp(static_cast<double>(std::min(i, h - 1 - i)) / by, 0.0, 1.0);
    const std::size_t sy = (i + h / 2) % h;
    for (std::size_t j = 0; j < w; ++j) {
      const double tx = std::clamp(static_cast<double>(std::min(j, w - 1 - j)) / bx, 0.0, 1.0);
      // At the edges k is 0 and the partner replaces the pixel. With w = 16, column 0 takes column
      // 8 and column 15 takes column 7, which are neighbours in the source, so the seam closes.
      const std::size_t sx = (j + w / 2) % w;
      const double k = smooth(tx) * smooth(ty);
      const std::uint8_t* own = &rgba[(i * w + j) * 4];
      const std::uint8_t* partner = &rgba[(sy * w + sx) * 4];
      std::uint8_t* to = &out[(i * w + j) * 4];
      for (int c = 0; c < 4; ++c) to[c] = static_cast<std::uint8_t>(std::round(own[c] * k + partner[c] * (1 - k)));
    }
  }
  return out;
}

SeamlessPatternCache& SeamlessPatternCache::instance() {
  static SeamlessPatternCache cache;
  return cache;
}

SeamlessPatternCache::SeamlessPatternCache(std::shared_ptr<SeamlessPatternSource> source) : source_(std::move(source)) {}

SeamlessPatternCache::~SeamlessPatternCache() { *alive_ = false; }

std::optional<toolkit::Image> SeamlessPatternCache::lookup(const std::string& key) {
  if (isLibraryKey(key)) {
    if (!source_) return std::nullopt;
    if (auto image = source_->cachedImage(key)) return image;
    // No pending entry is kept for library keys, so each lookup asks the source again until
    // cachedImage has the image.
    toolkit::detach(source_->ensureImage(key), "library texture " + key);
    return std::nullopt;
  }
  const auto it = std::find_if(ready_.begin(), ready_.end(), [&](const auto& e) { return e.first == key; });
  if (it != ready_.end()) {
    // Moves the used tile to the back and keeps the order of the rest: a, b, c becomes b, c, a.
    // Afterwards the tile is at back(), no longer at it.
    std::rotate(it, it + 1, ready_.end());
    return ready_.back().second;
  }
  // The error (a pattern that cannot be loaded) is dropped here: the next lookup tries again.
  auto ensuring = [](SeamlessPatternCache* self, std::string k) -> QCoro::Task<void> {
    // The cache and the key come in as parameters, which live in the coroutine frame; captures
    // would go with the lambda when lookup returns.
    try {
      auto building = self->ensure(std::move(k));
      co_await std::move(building);
    } catch (...) {
    }
  };
  (void)ensuring(this, key);
  return std::nullopt;
}

QCoro::Task<std::optional<toolkit::Image>> SeamlessPatternCache::ensure(std::string key) {
  if (isLibraryKey(key)) {
    if (!source_) throw std::runtime_error("material texture cache unavailable");
    auto loading = source_->ensureImage(key);
    toolkit::Image image = co_await std::move(loading);
    co_return image;
  }
  // A hit here does not change the recency order; only lookup does.
  for (const auto& [k, tile] : ready_) {
    if (k != key) continue;
    const Result copy = tile;  // a copy: GCC 12 may move from what co_return names
    co_return copy;
  }
  toolkit::SharedFuture<Result> pending;
  if (const auto it = pending_.find(key); it != pending_.end()) {
    pending = it->second;
  } else {
    pending = toolkit::SharedFuture<Result>::start(build(key, alive_));
    // A build that finished inside start has already done its erase, so adding it now would leave
    // the key marked as building for good.
    if (!pending.isReady()) pending_.emplace(key, pending);
  }
  auto waiting = pending.get();
  Result tile = co_await std::move(waiting);
  co_return tile;
}

bool SeamlessPatternCache::isReady(const std::string& key) const {
  if (isLibraryKey(key)) return source_ && source_->cachedImage(key).has_value();
  return std::any_of(ready_.begin(), ready_.end(), [&](const auto& e) { return e.first == key; });
}

QCoro::Task<SeamlessPatternCache::Result> SeamlessPatternCache::build(std::string key, std::shared_ptr<bool> alive) {
  Result tile;
  try {
    auto building = buildTile(key, alive);
    tile = co_await std::move(building);
  } catch (...) {
    if (*alive) pending_.erase(key);
    throw;
  }
  // The entry goes on success and on failure alike, which lets a failed key be tried again.
  // Listeners run earlier, from store, and can still see isBuilding true.
  if (*alive) pending_.erase(key);
  co_return tile;
}

QCoro::Task<SeamlessPatternCache::Result> SeamlessPatternCache::buildTile(std::string key, std::shared_ptr<bool> alive) {
  if (!source_) throw std::runtime_error("material texture cache unavailable");
  // Holding its own reference keeps the source alive across the wait, even if setSource replaces
  // it or the cache goes.
  const std::shared_ptr<SeamlessPatternSource> source = source_;
  auto loading = source->ensureImage(key);
  const toolkit::Image image = co_await std::move(loading);
  if (image.isNull()) co_return std::nullopt;
  const int w = image.width(), h = image.height();
  auto making = runIsolated([bytes = image.straightBytes(), w, h] { return makeSeamlessRgba(bytes, w, h); },
                            "seamless tile");
  const std::vector<std::uint8_t> rgba = co_await std::move(making);
  toolkit::Image tile = toolkit::Image::fromStraight(w, h, rgba);
  // Callers still get their tile when the cache is gone; it is just not stored.
  if (*alive) store(key, tile);
  co_return tile;
}

void SeamlessPatternCache::store(const std::string& key, toolkit::Image tile) {
  // Dropping an older entry first keeps each key in the list once and puts the new tile at the
  // recently used end.
  std::erase_if(ready_, [&](const auto& e) { return e.first == key; });
  ready_.emplace_back(key, std::move(tile));
  while (ready_.size() > kMaxTiles) ready_.erase(ready_.begin());
  notify();
}

toolkit::Subscription SeamlessPatternCache::addListener(std::function<void()> listener) {
  const std::uint64_t id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return toolkit::Subscription([alive = std::weak_ptr<bool>(alive_), this, id] {
    // The flag can outlive the cache while a build holds it, so its value is checked as well as
    // its existence.
    if (const auto a = alive.lock(); a && *a) listeners_.erase(id);
  });
}

std::vector<std::string> SeamlessPatternCache::readyKeys() const {
  std::vector<std::string> keys;
  for (const auto& e : ready_) keys.push_back(e.first);
  return keys;
}

void SeamlessPatternCache::notify() {
  // Iterating over a copy lets a listener add or remove listeners; one removed during the round is
  // still called in it.
  const auto listeners = listeners_;
  for (const auto& [id, listener] : listeners) listener();
}

}  // namespace kestrune

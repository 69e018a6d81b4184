/*
 * Decodes displacement maps on demand and keeps the newest one for each layer. A request is
 * answered from the stored map, from the remembered failures, from a decode already running, or by
 * starting a new one, in that order. Each decode carries the layer's generation and the cache's
 * epoch from its start, and its image is stored only if both still hold when it ends.
 */
#include "app/services/mockups/displacement_map_cache.h"

#include <exception>

#include "app/core/throttled_log.h"
#include "app/services/image/bounded_decode.h"

namespace kestrune {

namespace {

ThrottledLog& mapLog() {
  static ThrottledLog log("mockups");
  return log;
}

}  // namespace

DisplacementMapCache& DisplacementMapCache::instance() {
  static DisplacementMapCache cache;
  return cache;
}

// The serial is part of the key, so two maps decoding for one layer do not share an entry: layer
// "a" with serial 7 gives "a#7".
std::string DisplacementMapCache::keyOf(const std::string& layerId, const DisplacementSpec& spec) {
  return layerId + "#" + std::to_string(spec.mapSerial());
}

std::optional<toolkit::Image> DisplacementMapCache::peek(const std::string& layerId,
                                                         const DisplacementSpec& spec) const {
  const auto it = maps_.find(layerId);
  if (it == maps_.end() || it->second.serial != spec.mapSerial()) return std::nullopt;
  return it->second.image;
}

bool DisplacementMapCache::inFlight(const std::string& layerId, const DisplacementSpec& spec) const {
  return inFlight_.count(keyOf(layerId, spec)) > 0;
}

QCoro::Task<std::optional<toolkit::Image>> DisplacementMapCache::ensure(std::string layerId, DisplacementSpec spec) {
  if (auto image = peek(layerId, spec)) co_return image;
  if (failed_.count(spec.mapSerial())) co_return std::nullopt;
  const std::string key = keyOf(layerId, spec);
  auto running = inFlight_.find(key);
  if (running == inFlight_.end()) {
    // Raised before the decode starts, so an older decode of the layer no longer matches: if one
    // began as 1 and this one is 2, the first finds 2 on arrival and is dropped.
    const std::uint64_t generation = ++generations_[layerId];
    auto decode = toolkit::SharedFuture<std::optional<toolkit::Image>>::start(
        _decode(layerId, spec.mapBytes(), spec.mapSerial(), generation, epoch_));
    // A decode that ended at once has already tried to forget itself.
    if (!decode.isReady()) running = inFlight_.emplace(key, decode).first;
    auto waiting = decode.get();
    co_return co_await std::move(waiting);
  }
  // The future is taken before waiting, since the entry behind the iterator may be erased
  // meanwhile.
  auto waiting = running->second.get();
  co_return co_await std::move(waiting);
}

QCoro::Task<std::optional<toolkit::Image>> DisplacementMapCache::_decode(std::string layerId, AssetBytes bytes,
                                                                         std::uint64_t serial, std::uint64_t generation,
                                                                         std::uint64_t epoch) {
  const std::string key = layerId + "#" + std::to_string(serial);
  toolkit::Image image;
  try {
    QCoro::Task<toolkit::Image> decoding =
        decoder_ ? decoder_(bytes) : decodeFirstFrameBounded(bytes, kMaxMapPixels);
    image = co_await std::move(decoding);
    if (image.isNull()) throw std::runtime_error("the map has no pixels");
  } catch (const std::exception& error) {
    // A clear since the start forgets failures too: this one was of an older epoch.
    if (epoch == epoch_) {
      // Failures go by serial alone, so another layer with the same bytes is refused as well.
      failed_.insert(serial);
      inFlight_.erase(key);
    }
    mapLog().debug(layerId, "DisplacementMapCache: map for " + layerId + " did not decode - " + error.what());
    co_return std::nullopt;
  }
  // After a clear the key may name a newer decode of the same bytes.
  if (epoch == epoch_) inFlight_.erase(key);
  // The generation alone is not enough: clear restarts the count, so a decode from before it and
  // one from after it can both be number 1. The epoch tells them apart.
  const auto g = generations_.find(layerId);
  if (epoch != epoch_ || g == generations_.end() || g->second != generation) co_return std::nullopt;
  // Stored before the listeners hear of it, so a listener that peeks finds the new map.
  maps_[layerId] = Entry{serial, image};
  listeners_.notifyListeners();
  co_return image;
}

void DisplacementMapCache::remove(const std::string& layerId) {
  mapLog().forget(layerId);
  // Counted up rather than erased: a restarted count could match a decode still running.
  ++generations_[layerId];
  maps_.erase(layerId);
}

void DisplacementMapCache::clear() {
  mapLog().clear();
  maps_.clear();
  failed_.clear();
  generations_.clear();
  inFlight_.clear();
  ++epoch_;
}

}  // namespace kestrune

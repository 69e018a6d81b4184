/*
 * Builds the texture of a set of tone curves on a worker and keeps the latest one for each key. A
 * request goes through _startBuild to a detached _build, which stores the result, clears the key's
 * build mark and starts the curves left waiting; ensure awaits a build of its own inside the
 * caller's coroutine. The three containers are shared by these paths without a lock, so all of
 * them have to run on one thread.
 */
#include "app/services/image/tone_curve_lut_cache.h"

#include <optional>
#include <utility>

#include "toolkit/async/detach.h"
#include "toolkit/async/worker.h"

namespace kestrune {

ToneCurveLutCache& ToneCurveLutCache::instance() {
  static ToneCurveLutCache cache;
  return cache;
}

std::optional<toolkit::Image> ToneCurveLutCache::get(const std::string& key) const {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second.image;
}

std::optional<ToneCurves> ToneCurveLutCache::curvesFor(const std::string& key) const {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second.curves;
}

toolkit::Image ToneCurveLutCache::textureFor(const ToneCurves& curves) {
  // Every texel is opaque, so the straight bytes are also the premultiplied ones.
  return toolkit::Image::fromPremultiplied(256, 1, buildCombinedToneLut(curves));
}

QCoro::Task<toolkit::Image> ToneCurveLutCache::makeTexture(const ToneCurves& curves) {
  if (builder_) return builder_(curves);
  // The curves are captured by value because the worker reads them on another thread, where the
  // caller's reference may no longer hold.
  return toolkit::runOnWorker("tone curve texture", [curves] { return textureFor(curves); });
}

void ToneCurveLutCache::store(const std::string& key, const ToneCurves& curves, toolkit::Image image) {
  entries_[key] = Entry{std::move(image), curves};
}

QCoro::Task<toolkit::Image> ToneCurveLutCache::ensure(std::string key, ToneCurves curves) {
  if (const auto it = entries_.find(key); it != entries_.end() && it->second.curves == curves) {
    // A copy: what co_return is given is moved from, which would empty the cache.
    co_return toolkit::Image(it->second.image);
  }
  auto making = makeTexture(curves);
  toolkit::Image image = co_await std::move(making);
  store(key, curves, image);
  building_.erase(key);
  queued_.erase(key);
  notifyListeners();
  co_return image;
}

void ToneCurveLutCache::request(const std::string& key, const ToneCurves& curves) {
  if (const auto it = entries_.find(key); it != entries_.end() && it->second.curves == curves) return;
  if (building_.count(key)) {
    queued_.insert_or_assign(key, curves);
    return;
  }
  _startBuild(key, curves);
}

void ToneCurveLutCache::_startBuild(const std::string& key, const ToneCurves& curves) {
  building_.insert(key);
  toolkit::detach(_build(key, curves), "tone curve texture");
}

// Key and curves are taken by value: the detached coroutine outlives the references it was started
// with, such as the local next below.
QCoro::Task<void> ToneCurveLutCache::_build(std::string key, ToneCurves curves) {
  std::optional<toolkit::Image> image;
  try {
    auto making = makeTexture(curves);
    image = co_await std::move(making);
  } catch (...) {
    // Nothing stored: the key keeps what it held, and the curves waiting behind still build.
  }
  if (image) store(key, curves, std::move(*image));
  // Cleared before the waiting curves start, because _startBuild sets the mark again for the same
  // key.
  building_.erase(key);
  if (const auto waiting = queued_.find(key); waiting != queued_.end()) {
    const ToneCurves next = std::move(waiting->second);
    queued_.erase(waiting);
    // Curves equal to those just stored need no second build, but after a failure even equal ones
    // are tried again.
    if (!image || !(next == curves)) _startBuild(key, next);
  }
  notifyListeners();
}

// A running build is not cancelled: it still stores its texture when it ends.
void ToneCurveLutCache::remove(const std::string& key) {
  entries_.erase(key);
  building_.erase(key);
  queued_.erase(key);
}

void ToneCurveLutCache::clear() {
  entries_.clear();
  building_.clear();
  queued_.clear();
}

}  // namespace kestrune

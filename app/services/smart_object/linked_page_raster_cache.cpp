/*
 * Keeps rasters, page states, timers and waiters in maps under one id. Both clear and remove
 * cancel timers first, then complete the waiters, then drop the rest.
 */
#include "app/services/smart_object/linked_page_raster_cache.h"

namespace kestrune {

LinkedPageRasterCache& LinkedPageRasterCache::instance() {
  static LinkedPageRasterCache cache;
  return cache;
}

void LinkedPageRasterCache::_completeWaiters(const std::string& id) {
  const auto it = waiters_.find(id);
  if (it == waiters_.end()) return;
  // The list is taken out of the map before any completion, so changes to waiters_ cannot disturb
  // the loop. `id` may be the erased key itself, as clear passes it, and must not be used after
  // the erase.
  const std::vector<toolkit::Completer<void>> waiting = std::move(it->second);
  waiters_.erase(it);
  for (const toolkit::Completer<void>& w : waiting) {
    if (!w.isCompleted()) w.complete();
  }
}

void LinkedPageRasterCache::clear() {
  for (const auto& [id, timer] : timers_) timer.cancel();
  timers_.clear();
  while (!waiters_.empty()) _completeWaiters(waiters_.begin()->first);
  entries_.clear();
  bakedStates_.clear();
  bakingStates_.clear();
  wantedStates_.clear();
}

void LinkedPageRasterCache::remove(const std::string& id) {
  if (const auto timer = timers_.find(id); timer != timers_.end()) {
    timer->second.cancel();
    timers_.erase(timer);
  }
  _completeWaiters(id);
  entries_.erase(id);
  bakedStates_.erase(id);
  bakingStates_.erase(id);
  wantedStates_.erase(id);
}

}  // namespace kestrune

/*
 * Bakes filtered rasters in the background and keeps the latest per layer. A request goes through
 * _start, which joins a matching running bake or records a new one under a fresh serial, and _run
 * stores the result only if that serial is still the recorded one. entries_ holds what can be
 * shown, bakes_ what is awaited. Rasters are let go through releaseSmartFilterImage, so their
 * padding is forgotten with them.
 */
#include "app/services/smart_object/smart_filter_raster_cache.h"

#include <exception>

#include "app/core/exception_text.h"
#include "app/core/log.h"
#include "app/services/adjustment/adjustment_bake.h"
#include "app/services/image/tone_curve_lut_cache.h"
#include "app/services/smart_object/smart_object_raster.h"

namespace kestrune {

SmartFilterRasterCache& SmartFilterRasterCache::instance() {
  static SmartFilterRasterCache cache;
  return cache;
}

std::optional<toolkit::Image> SmartFilterRasterCache::resolve(const SmartObjectLayer& layer,
                                                              const toolkit::Image& content, bool request) {
  if (!layer.smartFilters().anyEnabled()) return std::nullopt;
  const auto held = entries_.find(layer.id);
  const bool has = held != entries_.end();
  if (has && held->second.content.sharesPixelsWith(content) && held->second.entries == layer.smartFilters()) {
    return held->second.image;
  }
  // The bake's completion is not needed here: a caller showing the stale raster learns of the new
  // one through the listeners.
  if (request) (void)_start(layer, content);
  if (!has) return std::nullopt;
  return held->second.image;
}

QCoro::Task<void> SmartFilterRasterCache::ensureCurrent(const SmartObjectLayer& layer) {
  if (!layer.smartFilters().anyEnabled()) co_return;
  const std::optional<toolkit::Image> content = smartObjectContentRasterFor(layer, false);
  if (!content) co_return;
  const auto held = entries_.find(layer.id);
  if (held != entries_.end() && held->second.content.sharesPixelsWith(*content) &&
      held->second.entries == layer.smartFilters()) {
    co_return;
  }
  const toolkit::SharedFuture<bool> completion = _start(layer, *content);
  QCoro::Task<bool> waiting = completion.get();
  // The bool is ignored, so the wait also ends when the bake fails or is superseded. `layer` is
  // not touched after this point.
  co_await std::move(waiting);
}

std::set<std::string> SmartFilterRasterCache::failedIdsOf(const std::string& id) const {
  const auto it = entries_.find(id);
  return it == entries_.end() ? std::set<std::string>{} : it->second.failedIds;
}

toolkit::SharedFuture<bool> SmartFilterRasterCache::_start(const SmartObjectLayer& layer, const toolkit::Image& content) {
  const std::string& id = layer.id;
  // The same content and list are already baking, so the callers share one run.
  if (const auto running = bakes_.find(id); running != bakes_.end() && running->second.content.sharesPixelsWith(content) &&
                                            running->second.entries == layer.smartFilters() &&
                                            running->second.completion.valid()) {
    return running->second.completion;
  }
  const std::uint64_t serial = ++nextSerial_;
  // Recorded before _run starts, as a run that finishes without suspending must already find its
  // serial here.
  bakes_[id] = Bake{content, layer.smartFilters(), {}, serial};
  // Noted even if the bake never lands, so that clear can still drop its strip.
  scopes_.insert(id);
  const toolkit::Size contentSize = layer.source() ? layer.source()->contentSize() : toolkit::Size();
  toolkit::SharedFuture<bool> completion =
      toolkit::SharedFuture<bool>::start(_run(id, serial, content, contentSize, layer.smartFilters()));
  // The run may already have ended and erased its record, or a newer bake may have replaced it;
  // then there is nothing to attach the completion to.
  if (const auto mine = bakes_.find(id); mine != bakes_.end() && mine->second.serial == serial) {
    mine->second.completion = completion;
  }
  return completion;
}

// Takes everything by value, since the layer may change or go while the run is suspended.
QCoro::Task<bool> SmartFilterRasterCache::_run(std::string id, std::uint64_t serial, toolkit::Image handle,
                                               toolkit::Size contentSize, SmartFilterList entries) {
  SmartFilterRunResult result;
  std::exception_ptr failure;
  try {
    QCoro::Task<SmartFilterRunResult> running = runner_ ? runner_(handle, contentSize, _scope(id), entries)
                                                        : runSmartFilters(handle, contentSize, _scope(id), entries);
    result = co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  const toolkit::Image content = handle;  // compared by identity below; dropped with this frame
  handle = toolkit::Image();
  // Looked up only after the wait, as the map may have changed meanwhile. If bake 1 is running and
  // a new list starts bake 2, bake 1 finds serial 2 here and its result is dropped.
  const auto bake = bakes_.find(id);
  const bool current = bake != bakes_.end() && bake->second.serial == serial;
  if (failure) {
    // Only this bake's own record goes; a raster already held stays and can still be shown.
    if (current) bakes_.erase(bake);
    Log("smartObject").debug("SmartFilterRasterCache bake failed for " + id + ": " + exceptionText(failure));
    co_return false;
  }
  if (!current) {
    releaseSmartFilterImage(result.image);
    co_return false;
  }
  // Record and raster are settled before notifying, so a listener that calls resolve finds the new
  // raster and starts no further bake for the same content and list.
  bakes_.erase(bake);
  if (const auto old = entries_.find(id); old != entries_.end()) releaseSmartFilterImage(old->second.image);
  entries_[id] = Entry{std::move(result.image), content, std::move(entries), result.failedIds()};
  notifyListeners();
  co_return true;
}

void SmartFilterRasterCache::clear() {
  for (auto& [id, entry] : entries_) releaseSmartFilterImage(entry.image);
  entries_.clear();
  // Running bakes are not stopped; they find no record and let their result go. nextSerial_ keeps
  // counting, so an old bake cannot match one started later.
  bakes_.clear();
  for (const std::string& id : scopes_) ToneCurveLutCache::instance().remove(_scope(id));
  scopes_.clear();
}

void SmartFilterRasterCache::remove(const std::string& id) {
  if (const auto it = entries_.find(id); it != entries_.end()) {
    releaseSmartFilterImage(it->second.image);
    entries_.erase(it);
  }
  bakes_.erase(id);
  // A layer that never started a bake has no scope, and nothing is released for it.
  if (scopes_.erase(id) > 0) releaseBakeCurveTexture(_scope(id));
}

}  // namespace kestrune

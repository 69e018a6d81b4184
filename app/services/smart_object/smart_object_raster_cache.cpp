/*
 * Keeps one content raster per layer id and bakes missing ones in coroutines. ensureBaked records
 * the wanted version in pending_ and detaches _bake, which joins the bake already running for the
 * same source or starts one. When the bake lands, the raster is stored only if pending_ still
 * names that id and version, so remove, clear or a newer request turns a running bake into a
 * discarded one without cancelling it. Listeners are told after the maps are updated and can read
 * the new raster at once.
 */
#include "app/services/smart_object/smart_object_raster_cache.h"

#include <exception>

#include "app/core/exception_text.h"
#include "app/core/log.h"
#include "app/services/smart_object/smart_object_baker.h"
#include "toolkit/async/detach.h"

namespace kestrune {

SmartObjectRasterCache& SmartObjectRasterCache::instance() {
  static SmartObjectRasterCache cache;
  return cache;
}

bool SmartObjectRasterCache::holdsCurrent(const SmartObjectLayer& layer) const {
  const auto held = entries_.find(layer.id);
  return held != entries_.end() && layer.source() && held->second.source == layer.source() &&
         held->second.version == layer.source()->contentVersion();
}

void SmartObjectRasterCache::ensureBaked(const SmartObjectLayer& layer) {
  const SmartObjectSourcePtr& source = layer.source();
  if (!source || source->isEmpty()) return;
  const std::string& id = layer.id;
  const std::int64_t v = source->contentVersion();
  if (holdsCurrent(layer)) return;
  const auto pending = pending_.find(id);
  if (pending != pending_.end() && pending->second == v) return;
  // Both the source object and the version must match; an equal version of another source says
  // nothing about the pixels.
  for (const auto& [otherId, entry] : entries_) {
    if (otherId == id || entry.source != source || entry.version != v) continue;
    // A copy of the smart object: the same raster under this id too.
    Entry shared{entry.image, v, source};
    entries_[id] = std::move(shared);
    return;
  }
  // Recorded before the bake starts, because _bake compares against it on landing and drops a
  // raster nobody has pending.
  pending_[id] = v;
  toolkit::detach(_bake(id, source, v), "smart object bake");
}

std::optional<toolkit::Image> SmartObjectRasterCache::get(const std::string& id) const {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  return it->second.image;
}

std::optional<toolkit::Image> SmartObjectRasterCache::put(const std::string& id, toolkit::Image image,
                                                          std::int64_t contentVersion, SmartObjectSourcePtr source) {
  std::optional<toolkit::Image> replaced;
  if (const auto it = entries_.find(id); it != entries_.end()) replaced = std::move(it->second.image);
  entries_[id] = Entry{std::move(image), contentVersion, std::move(source)};
  pending_.erase(id);
  notifyListeners();
  return replaced;
}

// inFlight_ is left alone: a bake that is still running keeps its record, so a new request for the
// same source joins it instead of starting a second one.
void SmartObjectRasterCache::clear() {
  entries_.clear();
  pending_.clear();
}

void SmartObjectRasterCache::remove(const std::string& id) {
  entries_.erase(id);
  pending_.erase(id);
}

QCoro::Task<void> SmartObjectRasterCache::_bake(std::string id, SmartObjectSourcePtr source, std::int64_t version) {
  const SmartObjectSource* key = source.get();
  std::optional<std::uint64_t> started;
  toolkit::SharedFuture<toolkit::Image> bake;
  if (const auto running = inFlight_.find(key); running != inFlight_.end()) {
    bake = running->second.bake;
  } else {
    bake = toolkit::SharedFuture<toolkit::Image>::start(baker_ ? baker_(source) : bakeSmartObject(source));
    started = ++nextSerial_;
    inFlight_[key] = InFlight{bake, *started};
  }
  toolkit::Image image;
  std::exception_ptr failure;
  try {
    QCoro::Task<toolkit::Image> waiting = bake.get();
    image = co_await std::move(waiting);
  } catch (...) {
    failure = std::current_exception();
  }
  // Only the waiter that started the bake removes the record, after success and failure alike, so
  // that a later request bakes afresh rather than joining a finished result.
  if (started) {
    const auto record = inFlight_.find(key);
    if (record != inFlight_.end() && record->second.serial == *started) inFlight_.erase(record);
  }
  bake = {};  // this waiter's hold on the shared result; the image below is its own handle
  const auto pending = pending_.find(id);
  const bool current = pending != pending_.end() && pending->second == version;
  if (failure) {
    if (current) pending_.erase(pending);
    Log("smartObject").debug("SmartObjectRasterCache bake failed for " + id + ": " + exceptionText(failure));
    co_return;
  }
  if (!current) co_return;  // superseded, removed or cleared: the raster goes with `image`
  entries_[id] = Entry{std::move(image), version, std::move(source)};
  pending_.erase(id);
  notifyListeners();
}

}  // namespace kestrune

/*
 * Keeps rasters prepared for selection tools in two in-memory tables. The gate table holds one
 * image per layer id and answers only when the caller's key equals the stored one. The analysis
 * table is keyed by the address of the source buffer: ensure answers from entries_, else joins the
 * run listed in pending_, else starts one through buildAndKeep. When that run ends, its land
 * callback takes it out of pending_ and, on success, puts the result into entries_.
 */
#include "app/services/mask/selection_caches.h"

#include <utility>

namespace kestrune {

// ---- SelectionGateCache --------------------------------------------------------------------------

SelectionGateCache& SelectionGateCache::instance() {
  static SelectionGateCache cache;
  return cache;
}

std::optional<toolkit::Image> SelectionGateCache::lookup(const std::string& layerId, const std::string& key) const {
  const auto it = entries_.find(layerId);
  if (it == entries_.end() || it->second.key != key) return std::nullopt;
  return it->second.image;
}

void SelectionGateCache::put(const std::string& layerId, std::string key, toolkit::Image image) {
  // Overwrites whatever the layer held, so put("a", "k1") followed by put("a", "k2") makes a
  // lookup with "k1" miss.
  entries_[layerId] = _Entry{std::move(key), std::move(image)};
}

void SelectionGateCache::remove(const std::string& layerId) { entries_.erase(layerId); }

void SelectionGateCache::clear() { entries_.clear(); }

// ---- QuickSelectionClassicCache ------------------------------------------------------------------

namespace {

// Takes its arguments by value so that the builder and the callback live in the coroutine frame
// for as long as the run is suspended.
QCoro::Task<QuickSelectionClassicEntry> buildAndKeep(std::weak_ptr<QuickSelectionClassicCache*> weak,
                                                     QuickSelectionClassicCache::Builder build,
                                                     std::function<void(QuickSelectionClassicCache&, const QuickSelectionClassicEntry*)> land) {
  std::optional<QuickSelectionClassicEntry> entry;
  std::exception_ptr error;
  try {
    auto building = build();
    entry = co_await std::move(building);
  } catch (...) {
    // Held back instead of rethrown here, so that land also runs after a failure and takes the run
    // out of pending_. Otherwise later callers would keep joining the failed run.
    error = std::current_exception();
  }
  // self_ dies with the cache, so a run that outlives it fails to lock and touches no table. A
  // null entry tells land that the build failed.
  if (const auto self = weak.lock()) land(**self, entry ? &*entry : nullptr);
  if (error) std::rethrow_exception(error);
  co_return *entry;
}

}  // namespace

QuickSelectionClassicCache& QuickSelectionClassicCache::instance() {
  static QuickSelectionClassicCache cache;
  return cache;
}

std::optional<QuickSelectionClassicEntry> QuickSelectionClassicCache::lookup(const Source& source) const {
  const auto it = entries_.find(source.get());
  if (it == entries_.end()) return std::nullopt;
  return it->second.second;
}

QCoro::Task<QuickSelectionClassicEntry> QuickSelectionClassicCache::ensure(Source source, Builder build) {
  // A copy: what co_return is given is moved from, which would empty the cache.
  if (const auto it = entries_.find(source.get()); it != entries_.end()) {
    co_return QuickSelectionClassicEntry(it->second.second);
  }
  toolkit::SharedFuture<QuickSelectionClassicEntry> future;
  if (const auto it = pending_.find(source.get()); it != pending_.end()) {
    future = it->second.future;
  } else {
    // Tells apart two runs for one address. After ensure (token 1), remove and ensure again (token
    // 2), the first run lands, meets token 2 and leaves the newer run alone.
    const std::uint64_t token = ++nextToken_;
    const void* address = source.get();
    auto land = [address, token](QuickSelectionClassicCache& cache, const QuickSelectionClassicEntry* entry) {
      const auto running = cache.pending_.find(address);
      if (running == cache.pending_.end() || running->second.token != token) return;  // removed or cleared
      // Moved out before the erase destroys it. The entry must go on owning the buffer, or its
      // address could be reused and match a different picture.
      Source kept = std::move(running->second.source);
      cache.pending_.erase(running);
      if (entry) cache.entries_[address] = {std::move(kept), *entry};
    };
    // Listed before the start, because a builder that finishes at once lands inside that call and
    // keeps its result only if it finds its token here.
    pending_[address] = Pending{source, {}, token};
    future = toolkit::SharedFuture<QuickSelectionClassicEntry>::start(
        buildAndKeep(self_, std::move(build), std::move(land)));
    // A builder that finished at once has landed already; otherwise remember the run.
    if (const auto it = pending_.find(address); it != pending_.end() && it->second.token == token) {
      it->second.future = future;
    }
  }
  auto waiting = future.get();
  // Waits on the shared future and not on the table, so a caller still gets its result after a
  // remove or clear.
  co_return co_await std::move(waiting);
}

void QuickSelectionClassicCache::remove(const Source& source) {
  entries_.erase(source.get());
  // The builder itself runs on; with its token gone, its landing changes nothing.
  pending_.erase(source.get());
}

void QuickSelectionClassicCache::clear() {
  entries_.clear();
  pending_.clear();
}

}  // namespace kestrune

/*
 * Answers a request for a proof entry from the stored entries, then the known failures, then the
 * bakes under way, and starts a new bake only when all three miss. A bake fetches the profile
 * bytes, has a worker compute the tables, and resumes here to build the images, store the entry
 * and tell the listeners. The members have no lock, so calls must not overlap across threads.
 * generation_ rises with each store change and epoch_ with each reset; a bake compares them with
 * the values it began with to learn whether its result still counts.
 */
#include "app/services/color/cmyk_proof_cache.h"

#include <exception>
#include <optional>
#include <vector>

#include "app/core/isolate.h"
#include "app/core/log.h"
#include "app/services/color/cmyk_profile_store.h"
#include "app/services/color/cmyk_table_bake.h"
#include "app/services/color/icc/icc_profile.h"
#include "toolkit/async/detach.h"

namespace kestrune {

namespace cmyk_proof_cache_detail {

const Log& log() {
  static const Log l("cmyk");
  return l;
}

}  // namespace cmyk_proof_cache_detail

// Entries are shared, so anyone still holding one sees its images turn null. The transform and the
// ink colours stay.
void CmykProofEntry::dispose() {
  proof = {};
  gamut = {};
  inkCmy = {};
  inkK = {};
}

CmykProofCache& CmykProofCache::instance() {
  static CmykProofCache cache;
  return cache;
}

CmykProofEntryPtr CmykProofCache::get(const std::string& profileId, CmykIntent intent) const {
  const Key key{profileId, intent};
  for (const auto& [k, entry] : entries_) {
    if (k == key) return entry;
  }
  return nullptr;
}

void CmykProofCache::request(const std::string& profileId, CmykIntent intent) {
  // ensure takes the id by value, because the detached task can outlive the caller's string.
  toolkit::detach(ensure(profileId, intent), "CMYK proof request");
}

QCoro::Task<CmykProofEntryPtr> CmykProofCache::ensure(std::string profileId, CmykIntent intent) {
  // Has to come before failed_ and generation_ are read: a first subscription clears the one and
  // raises the other.
  subscribe();
  const Key key{std::move(profileId), intent};
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      // splice relinks the node at the end without copying it, so back() below is the entry just
      // found.
      entries_.splice(entries_.end(), entries_, it);
      // A named copy: the entry itself must stay in the list.
      CmykProofEntryPtr found = entries_.back().second;
      co_return found;
    }
  }
  if (failed_.count(key)) co_return CmykProofEntryPtr{};
  toolkit::SharedFuture<CmykProofEntryPtr> result;
  if (auto it = pending_.find(key); it != pending_.end()) {
    result = it->second.result;
  } else {
    // The serial lets a bake tell its own pending record from a later one under the same key.
    const std::uint64_t serial = ++nextSerial_;
    ++bakesStarted_;
    result = toolkit::SharedFuture<CmykProofEntryPtr>::start(bakeAndRecord(key, serial, generation_));
    // A bake that finished at once has already cleaned up after itself.
    if (!result.isReady()) pending_[key] = Pending{serial, result};
  }
  QCoro::Task<CmykProofEntryPtr> wait = result.get();
  CmykProofEntryPtr entry = co_await std::move(wait);
  co_return entry;
}

QCoro::Task<CmykProofEntryPtr> CmykProofCache::bakeAndRecord(Key key, std::uint64_t serial, std::uint64_t generation) {
  QCoro::Task<CmykProofEntryPtr> baking = bake(key);
  CmykProofEntryPtr entry = co_await std::move(baking);
  // A failure counts only for the store it was met with. If the bake began at generation 3 and the
  // store has since moved on to 4, the key stays free for another try.
  if (!entry && generation_ == generation) failed_.insert(key);
  // A store change clears pending_, and a new bake, say serial 8, may then wait under this key
  // while serial 7 still runs. Without the serial check 7 would remove the record of 8.
  if (auto it = pending_.find(key); it != pending_.end() && it->second.serial == serial) pending_.erase(it);
  co_return entry;
}

QCoro::Task<CmykProofEntryPtr> CmykProofCache::bake(Key key) {
  // Both counters are copied before the first co_await, since the store or the cache may change
  // during any wait.
  const std::uint64_t generation = generation_;
  const std::uint64_t epoch = epoch_;
  try {
    CmykProfileStore& store = CmykProfileStore::instance();
    QCoro::Task<std::optional<std::vector<std::uint8_t>>> own = store.bytesFor(key.first);
    std::optional<std::vector<std::uint8_t>> bytes = co_await std::move(own);
    bool fallback = false;
    if (!bytes) {
      fallback = true;
      QCoro::Task<std::optional<std::vector<std::uint8_t>>> builtin = store.bytesFor(CmykProfileStore::kBuiltinId);
      bytes = co_await std::move(builtin);
    }
    if (!bytes) co_return CmykProofEntryPtr{};
    // The worker gets a copy of the bytes and hands back plain buffers; the transform and the
    // images are made here.
    CmykBakeRequest job{*bytes, key.second};
    std::string debugName = "CMYK proof bake";
    QCoro::Task<std::optional<CmykBakeResult>> baking =
        runIsolated([job = std::move(job)] { return bakeCmykTables(job); }, std::move(debugName));
    std::optional<CmykBakeResult> baked = co_await std::move(baking);
    if (!baked) co_return CmykProofEntryPtr{};
    const auto profile = IccProfile::parse(*bytes);
    std::shared_ptr<CmykTransform> transform = profile ? CmykTransform::create(*profile, key.second) : nullptr;
    if (!transform) co_return CmykProofEntryPtr{};
    constexpr int side = CmykProofTables::kSide;
    auto entry = std::make_shared<CmykProofEntry>();
    // Written texels have alpha 255 and the rest are all zero, so the tables already count as
    // premultiplied. Each buffer is moved, not copied.
    entry->proof = toolkit::Image::fromPremultiplied(side, side, std::move(baked->proof));
    entry->gamut = toolkit::Image::fromPremultiplied(side, side, std::move(baked->gamut));
    entry->inkCmy = toolkit::Image::fromPremultiplied(side, side, std::move(baked->inkCmy));
    entry->inkK = toolkit::Image::fromPremultiplied(side, side, std::move(baked->inkK));
    entry->inkColors = inkColorsOf(*transform);
    entry->transform = std::move(transform);
    entry->fallback = fallback;
    // Only a fallback is thrown away here; a result from the profile's own bytes is kept across
    // store changes. The request finds pending_ without this bake, so it starts a fresh one or
    // joins one begun since the change.
    if (fallback && generation_ != generation) {
      // The store changed while this ran: the real profile may be there now.
      entry->dispose();
      request(key.first, key.second);
      co_return CmykProofEntryPtr{};
    }
    if (epoch != epoch_) {
      entry->dispose();
      co_return CmykProofEntryPtr{};
    }
    // Stored before the notice goes out, so a listener that calls get finds the entry.
    storeEntry(key, entry);
    notify();
    co_return entry;
  } catch (const std::exception& e) {
    cmyk_proof_cache_detail::log().warning(std::string("CMYK proof bake failed - ") + e.what());
  } catch (...) {
    cmyk_proof_cache_detail::log().warning("CMYK proof bake failed - unknown error");
  }
  co_return CmykProofEntryPtr{};
}

void CmykProofCache::storeEntry(const Key& key, std::shared_ptr<CmykProofEntry> entry) {
  // Two bakes of one key can both finish when a store change cleared the first one's pending
  // record, so an older entry may be here.
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      it->second->dispose();
      entries_.erase(it);
      break;
    }
  }
  entries_.emplace_back(key, std::move(entry));
  // The new entry sits at the end and the oldest at the front: with a and b stored, adding c drops
  // a.
  while (entries_.size() > kCapacity) {
    entries_.front().second->dispose();
    entries_.pop_front();
  }
}

void CmykProofCache::subscribe() {
  CmykProfileStore& store = CmykProfileStore::instance();
  if (store_ == &store) return;
  if (store_) store_->removeListener(storeListener_);
  // Changes made before the subscription went unheard, so earlier failures may no longer hold.
  failed_.clear();
  ++generation_;
  store_ = &store;
  storeListener_ = store.addListener([this] { storeChanged(); });
}

void CmykProofCache::storeChanged() {
  ++generation_;
  // Running bakes go on and their waiters keep the shared result, but the next ensure starts
  // afresh with what the store holds now.
  pending_.clear();
  const bool forgotFailures = !failed_.empty();
  failed_.clear();
  const std::size_t before = entries_.size();
  entries_.remove_if([](const auto& e) {
    if (e.second->fallback) e.second->dispose();
    return e.second->fallback;
  });
  // Silent when nothing was dropped or forgotten, since listeners would then see the same state as
  // before.
  if (forgotFailures || entries_.size() != before) notify();
}

std::size_t CmykProofCache::addListener(std::function<void()> listener) {
  // Ids start at 1 and only count up, so a removed id does not come back for another listener.
  listeners_.emplace(++nextListener_, std::move(listener));
  return nextListener_;
}

void CmykProofCache::removeListener(std::size_t id) { listeners_.erase(id); }

void CmykProofCache::notify() {
  const auto listeners = listeners_;  // a listener may remove itself or others
  for (const auto& [id, listener] : listeners) {
    // Skips a listener that an earlier one removed during this round. One added during the round
    // waits for the next.
    if (listeners_.count(id)) listener();
  }
}

void CmykProofCache::resetForTesting() {
  if (store_) store_->removeListener(storeListener_);
  store_ = nullptr;
  for (auto& [key, entry] : entries_) entry->dispose();
  entries_.clear();
  pending_.clear();
  failed_.clear();
  // Bakes still running outlive the reset: the new generation keeps their failures out of failed_,
  // the new epoch keeps their entries out of the list. listeners_ is left alone, so each owner
  // must still remove its own.
  ++generation_;
  ++epoch_;
  bakesStarted_ = 0;
}

}  // namespace kestrune

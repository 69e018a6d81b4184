#pragma once
// The process-wide cache of CMYK transforms per profile and rendering intent, for the colour
// controls of CMYK documents: at most two entries (the least recently used goes first), each
// made on a worker from the profile store's bytes. A profile the store cannot supply is
// replaced by the built-in one (the entry says so); a key whose bake gave nothing is not baked
// again until the store changes. Listeners hear of every new entry, and of a store change that
// dropped an entry or forgot a failure.
#include <QCoroTask>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "app/services/color/cmyk_intent.h"
#include "app/services/color/cmyk_transform.h"
#include "toolkit/async/shared_future.h"

namespace kestrune {

class CmykProfileStore;

struct CmykProofEntry {
  // Made on a worker and handed over; used on the UI thread only.
  std::shared_ptr<CmykTransform> transform;
  // The profile was not found and the built-in profile was used instead.
  bool fallback = false;
};
using CmykProofEntryPtr = std::shared_ptr<const CmykProofEntry>;

class CmykProofCache {
 public:
  static constexpr std::size_t kCapacity = 2;

  static CmykProofCache& instance();

  // The entry of the profile id and intent, or none; starts nothing, changes no recency.
  CmykProofEntryPtr get(const std::string& profileId, CmykIntent intent) const;
  // Starts the bake of the entry unless it is present, being baked or failed before.
  void request(const std::string& profileId, CmykIntent intent);
  // The entry (made when needed, moved to the most recently used end), or none.
  QCoro::Task<CmykProofEntryPtr> ensure(std::string profileId, CmykIntent intent);

  std::size_t addListener(std::function<void()> listener);
  void removeListener(std::size_t id);

  // How many bakes have started since the last reset (tests).
  std::size_t bakesStarted() const { return bakesStarted_; }
  // Forgets entries, failures and pending bakes, and stops listening to the store (tests).
  void resetForTesting();

 private:
  using Key = std::pair<std::string, CmykIntent>;
  struct Pending {
    std::uint64_t serial = 0;
    toolkit::SharedFuture<CmykProofEntryPtr> result;
  };

  void subscribe();
  void storeChanged();
  void notify();
  QCoro::Task<CmykProofEntryPtr> bakeAndRecord(Key key, std::uint64_t serial, std::uint64_t generation);
  QCoro::Task<CmykProofEntryPtr> bake(Key key);

  std::list<std::pair<Key, CmykProofEntryPtr>> entries_;  // least recently used first
  std::map<Key, Pending> pending_;
  std::set<Key> failed_;
  std::uint64_t generation_ = 0;
  std::uint64_t nextSerial_ = 0;
  std::uint64_t epoch_ = 0;  // raised by resets: bakes started before one store nothing
  std::size_t bakesStarted_ = 0;
  CmykProfileStore* store_ = nullptr;
  std::size_t storeListener_ = 0;
  std::map<std::size_t, std::function<void()>> listeners_;
  std::size_t nextListener_ = 0;
};

}  // namespace kestrune

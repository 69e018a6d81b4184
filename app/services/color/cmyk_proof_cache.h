#pragma once
// The process-wide cache of CMYK proof entries per profile and rendering intent, for the colour
// controls and the soft proof of CMYK documents: at most two entries (the least recently used
// goes first, its images released), each baked on a worker from the profile store's bytes. A
// profile the store cannot supply is replaced by the built-in one (the entry says so); a key
// whose bake gave nothing is not baked again until the store changes. Listeners hear of every
// new entry, and of a store change that dropped an entry or forgot a failure.
#include <QCoroTask>

#include <array>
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
#include "toolkit/canvas/image.h"

namespace kestrune {

class CmykProfileStore;

struct CmykProofEntry {
  // 512 x 512 RGBA images in the layout of CmykProofTables: the printable colour, the gamut
  // mask, the cyan/magenta/yellow and the black ink amounts of each RGB grid point.
  toolkit::Image proof;
  toolkit::Image gamut;
  toolkit::Image inkCmy;
  toolkit::Image inkK;
  // The sRGB colours of pure cyan, magenta, yellow and black, three channels each.
  std::array<double, 12> inkColors{};
  // Made on the UI thread from the same bytes as the tables; used there only.
  std::shared_ptr<CmykTransform> transform;
  // The profile was not found and the built-in profile was used instead.
  bool fallback = false;

  // Releases the four images (the cache does, when the entry leaves it).
  void dispose();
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

  void storeEntry(const Key& key, std::shared_ptr<CmykProofEntry> entry);

  std::list<std::pair<Key, std::shared_ptr<CmykProofEntry>>> entries_;  // least recently used first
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

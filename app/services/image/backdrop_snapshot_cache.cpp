/*
 * Stores backdrop images under text keys within a byte budget, and builds those keys from object
 * identities. A list holds the entries from least to most recent and a map finds a key's place in
 * it, so both must change together along with the byte total. Changes in three other caches empty
 * this one. A per-thread chain of keeping scopes lets a flatten record what it stored, so that
 * forgetKeptSnapshots can remove it again.
 */
#include "app/services/image/backdrop_snapshot_cache.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

#include "app/core/number_text.h"
#include "app/layers/generator/generator_raster_cache.h"
#include "app/layers/render_context.h"
#include "app/services/effects/layer_effect_cache.h"
#include "app/services/image/editor_session_caches.h"

namespace kestrune {

namespace {

// Digits are taken from the low end and put in front: 31 gives "f", then "1f". The loop runs at
// least once, so 0 becomes "0" and not an empty text.
std::string hexText(std::uint64_t value) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return out;
}

std::int64_t costOf(const toolkit::Image& image) {
  // Four bytes per pixel. The cast comes first so that the whole product is computed in 64 bits;
  // 1920 x 1080 costs 8,294,400.
  return static_cast<std::int64_t>(image.width()) * image.height() * 4;
}

}  // namespace

std::uint64_t objectSerialOf(const std::shared_ptr<const void>& object) {
  struct Named {
    std::weak_ptr<const void> object;
    std::uint64_t serial = 0;
  };
  // The weak pointers let the table remember objects without keeping them alive.
  static std::map<const void*, Named> named;
  static std::uint64_t last = 0;
  static std::size_t pruneAt = 64;
  if (!object) return 0;
  // An entry whose object is gone names nothing: a new object at its address gets a new number.
  if (named.size() >= pruneAt) {
    for (auto it = named.begin(); it != named.end();) it = it->second.object.expired() ? named.erase(it) : std::next(it);
    // The next sweep waits until the table has doubled: with 100 survivors it comes at 200
    // entries. This keeps sweeps rare while many objects live.
    pruneAt = std::max<std::size_t>(64, named.size() * 2);
  }
  const auto it = named.find(object.get());
  if (it != named.end()) {
    const std::shared_ptr<const void> held = it->second.object.lock();
    // An equal address is not enough. Neither pointer ordering before the other means they share
    // one owner; otherwise the entry is replaced below and the object gets a new number.
    if (held && !held.owner_before(object) && !object.owner_before(held)) return it->second.serial;
  }
  named[object.get()] = Named{object, ++last};
  return last;
}

BackdropSnapshotCache& BackdropSnapshotCache::instance() {
  static BackdropSnapshotCache cache;
  return cache;
}

BackdropSnapshotCache::BackdropSnapshotCache() {
  generatorListener_ = GeneratorRasterCache::instance().addListener([this] { clear(); });
  // A live preview changes how a layer below looks without making it a new object.
  replaceListener_ = LiveImageReplaceCache::instance().addListener([this] { clear(); });
  deformListener_ = LiveDeformPatchCache::instance().addListener([this] { clear(); });
}

BackdropSnapshotCache::~BackdropSnapshotCache() = default;

std::optional<toolkit::Image> BackdropSnapshotCache::get(const std::string& key) {
  const auto found = index_.find(key);
  if (found == index_.end()) return std::nullopt;
  // Splicing moves the node to the end without copying it, and iterators stay valid, so the index
  // needs no update.
  entries_.splice(entries_.end(), entries_, found->second);
  return found->second->second.image;
}

void BackdropSnapshotCache::put(const std::string& key, toolkit::Image image) {
  // Removing an old entry first takes its cost off the total and keeps a second node with the same
  // key out of the list.
  erase(key);
  const std::int64_t cost = costOf(image);
  entries_.emplace_back(key, Entry{std::move(image), cost});
  index_[key] = std::prev(entries_.end());
  totalBytes_ += cost;
  // Three images of 100,000,000 bytes exceed the budget and the oldest goes; two of 150,000,000
  // bytes both stay.
  while (totalBytes_ > kBudgetBytes && entries_.size() > 2) {
    totalBytes_ -= entries_.front().second.cost;
    // The key is read from the front node, so the index entry must go before the node does.
    index_.erase(entries_.front().first);
    entries_.pop_front();
  }
}

void BackdropSnapshotCache::erase(const std::string& key) {
  const auto found = index_.find(key);
  if (found == index_.end()) return;
  totalBytes_ -= found->second->second.cost;
  entries_.erase(found->second);
  index_.erase(found);
}

void BackdropSnapshotCache::clear() {
  entries_.clear();
  index_.clear();
  totalBytes_ = 0;
  // Called last, so listeners find the cache already empty.
  notifyListeners();
}

std::vector<std::string> BackdropSnapshotCache::keys() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& [key, entry] : entries_) out.push_back(key);
  return out;
}

std::string BackdropSnapshotCache::keyFor(toolkit::Size size, const std::vector<std::shared_ptr<const void>>& keyObjects,
                                          const std::string& purpose, double scale) {
  std::string key = std::to_string(static_cast<long long>(std::ceil(size.width))) + "x" +
                    std::to_string(static_cast<long long>(std::ceil(size.height)));
  if (scale != 1) key += "@" + fixedText(scale, 3);
  if (!purpose.empty()) key += "|" + purpose;
  key += "|";
  for (std::size_t i = 0; i < keyObjects.size(); ++i) {
    if (i > 0) key += ".";
    key += hexText(objectSerialOf(keyObjects[i]));
  }
  return key;
}

double BackdropSnapshotCache::resolveRasterScale(toolkit::Size size) {
  const double area = size.width * size.height;
  // Written as a negation so that a NaN area is caught along with zero and negative ones.
  if (!(area > 0)) return 1;
  const double s = CanvasRenderContext::instance().exportScale();
  if (s == 1) return 1;
  // A 4000 x 2000 world has 8,000,000 pixels, so the cap is the root of 4, which is 2, and an
  // export at 3 is held to 2. For larger worlds the cap stops at 1.
  const double cap = std::max(1.0, std::min(4.0, std::sqrt(kMaxWorldPixels / area)));
  // clamp would pass a NaN through unchanged, so it is replaced by 1 here.
  if (std::isnan(s)) return 1;
  return std::clamp(s, 0.5, cap);
}

namespace {
thread_local FlattenSnapshotKeeping* innermostKeeping = nullptr;
}  // namespace

// Each scope remembers the one it covers and the destructor puts that back, so scopes must end in
// reverse order on the thread that opened them. The entries passed in are held by reference and
// must outlive the scope.
FlattenSnapshotKeeping::FlattenSnapshotKeeping(FlattenKeptEntries& stored)
    : previous_(innermostKeeping), stored_(stored) {
  innermostKeeping = this;
}

FlattenSnapshotKeeping::~FlattenSnapshotKeeping() { innermostKeeping = previous_; }

FlattenSnapshotKeeping* FlattenSnapshotKeeping::current() { return innermostKeeping; }

void forgetKeptSnapshots(FlattenKeptEntries& stored) {
  BackdropSnapshotCache& snapshots = BackdropSnapshotCache::instance();
  // A snapshot already evicted by the budget is simply not found, and erase then does nothing.
  for (const std::string& key : stored.snapshots) snapshots.erase(key);
  stored.snapshots.clear();
  LayerEffectCache& passes = LayerEffectCache::instance();
  for (const std::string& key : stored.effectPasses) passes.erase(key);
  stored.effectPasses.clear();
}

}  // namespace kestrune

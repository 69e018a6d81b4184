/*
 * Turns layer masks into images for painting and keeps them in a byte-bounded store ordered by
 * last touch. A key is built from the layer id, a stamp and the mask; a hit answers at once, while
 * a miss starts a computation and the layer's previous image stands in. The computation refines
 * the plane, applies inversion and density, packs RGBA and decodes it, then stores the image and
 * tells the listeners. Coroutines hold the shared state weakly, so the cache can go while they
 * wait. A layer must be invalidated when its pixels change, because its stamp is otherwise kept.
 */
#include "app/services/mask/layer_mask_cache.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <list>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "app/core/isolate.h"
#include "app/core/key_segment.h"
#include "app/services/effects/layer_effect_cache.h"
#include "app/services/mask/mask_refinement.h"
#include "toolkit/async/detach.h"
#include "toolkit/async/shared_future.h"

namespace kestrune {

namespace {

using Micros = std::chrono::microseconds;

// NaN needs its own answer because std::clamp would hand it back unchanged; infinities end at lo
// or hi.
double heldTo(double value, double lo, double hi, double ifNaN) {
  return std::isnan(value) ? ifNaN : std::clamp(value, lo, hi);
}

// Stamps stand for a layer's pixels as they are now; a counter never repeats within the run.
std::string nextStamp(std::size_t planeBytes) {
  // fetch_add gives the value before the addition, so the first stamp of a 4096-byte plane is
  // "1_4096". Relaxed order is enough, as only uniqueness matters.
  static std::atomic<std::uint64_t> last{0};
  return std::to_string(last.fetch_add(1, std::memory_order_relaxed) + 1) + "_" + std::to_string(planeBytes);
}

// Four bytes a pixel, widened before multiplying so that large images do not overflow int.
std::int64_t costOf(const toolkit::Image& image) { return std::int64_t(image.width()) * image.height() * 4; }

// Fills in only the executors left empty, so a caller can replace one and keep the other. The
// inputs move into the worker's closure, which therefore refers to nothing in the cache.
LayerMaskCache::Executors withDefaults(LayerMaskCache::Executors e) {
  if (!e.refine) {
    e.refine = [](EffectiveMaskSpec spec) {
      return runIsolated([spec = std::move(spec)] { return encodeMaskForCache(spec); }, "mask refinement");
    };
  }
  if (!e.decode) {
    e.decode = [](std::vector<std::uint8_t> rgba, int width, int height) {
      return runIsolated([rgba = std::move(rgba), width, height] { return toolkit::Image::fromStraight(width, height, rgba); },
                         "mask image");
    };
  }
  return e;
}

}  // namespace

// ---- the encode steps ----------------------------------------------------------------------------

bool EffectiveMaskSpec::needsRefinement() const { return contractExpand != 0 || feather > 0 || smooth > 0; }

// Negative sides are refused before the cast to size_t, where -1 x -1 would wrap round to 1 and
// match a one-byte plane. A null plane counts as 0 bytes and passes only when a side is 0.
EffectiveMaskSpec EffectiveMaskSpec::of(const LayerMask& mask) {
  const std::size_t have = mask.pixels ? mask.pixels->size() : 0;
  if (mask.width < 0 || mask.height < 0 || have != std::size_t(mask.width) * std::size_t(mask.height)) {
    throw std::invalid_argument("mask plane holds " + std::to_string(have) + " bytes, not " +
                                std::to_string(mask.width) + " x " + std::to_string(mask.height));
  }
  EffectiveMaskSpec spec;
  // An empty plane replaces a null one, so the later steps can dereference alpha unchecked.
  spec.alpha = mask.pixels ? mask.pixels : std::make_shared<const std::vector<std::uint8_t>>();
  spec.width = mask.width;
  spec.height = mask.height;
  spec.contractExpand = std::clamp(mask.contractExpand, -500, 500);
  // NaN turns feather and smooth off, while a NaN density means full density.
  spec.feather = heldTo(mask.feather, 0, 1000, 0);
  spec.smooth = heldTo(mask.smooth, 0, 100, 0);
  spec.inverted = mask.isInverted;
  spec.density = heldTo(mask.density, 0, 1, 1);
  return spec;
}

// Hands back the spec's own plane, shared and not copied, when there is nothing to refine.
MaskPlane refineMaskPlane(const EffectiveMaskSpec& spec) {
  if (!spec.needsRefinement() || spec.width == 0 || spec.height == 0) return spec.alpha;
  return std::make_shared<const std::vector<std::uint8_t>>(MaskRefineService::apply(
      *spec.alpha, spec.width, spec.height, spec.feather,
      MaskRefineOptions{.contractExpand = spec.contractExpand, .smooth = spec.smooth}));
}

// Inverts first, then pulls values towards 255 as density falls; adding 127 rounds to the nearest.
// With value 55 and density 0.5, k is 128 and (200 * 128 + 127) / 255 = 100, giving 155. At
// density 0 every value becomes 255.
MaskPlane invertAndDensity(const MaskPlane& plane, bool inverted, double density) {
  const int k = static_cast<int>(std::lround(heldTo(density, 0, 1, 1) * 255));
  if (!inverted && k == 255) return plane;
  std::uint8_t table[256];
  for (int v = 0; v < 256; ++v) {
    const int s = inverted ? 255 - v : v;
    table[v] = static_cast<std::uint8_t>(255 - ((255 - s) * k + 127) / 255);
  }
  std::vector<std::uint8_t> out(plane ? plane->size() : 0);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = table[(*plane)[i]];
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(out));
}

// White pixels with the mask value as straight alpha: the plane {0, 128} becomes 255, 255, 255, 0,
// 255, 255, 255, 128.
std::vector<std::uint8_t> packMaskRgba(const std::vector<std::uint8_t>& plane) {
  std::vector<std::uint8_t> rgba(plane.size() * 4, 255);
  for (std::size_t i = 0; i < plane.size(); ++i) rgba[i * 4 + 3] = plane[i];
  return rgba;
}

// Keeps the refined plane from before inversion and density, so that a later change to those two
// alone can start from it.
EncodedMask encodeMaskForCache(const EffectiveMaskSpec& spec) {
  EncodedMask out;
  out.refined = refineMaskPlane(spec);
  out.rgba = packMaskRgba(*invertAndDensity(out.refined, spec.inverted, spec.density));
  return out;
}

// ---- the cache ------------------------------------------------------------------------------------

struct LayerMaskCache::State : std::enable_shared_from_this<LayerMaskCache::State> {
  struct _MaskEntry {
    toolkit::Image image;
    std::int64_t bytes = 0;
  };
  // One running key and the newest one wanted behind it. A new want overwrites the old, so if ten
  // slider values arrive while the first computes, only the first and the last are computed.
  // wantKey and wantMask are set and cleared together; _drain reads the mask after testing only
  // the key.
  struct _LayerPump {
    std::optional<std::string> busyKey;
    std::optional<std::string> wantKey;
    std::optional<LayerMask> wantMask;
    void clearWant() {
      wantKey.reset();
      wantMask.reset();
    }
  };
  struct _RefinedMemo {
    std::string layerId;
    std::string refineKey;
    MaskPlane refined;
  };
  using Order = std::list<std::pair<std::string, _MaskEntry>>;

  LayerMaskCache* owner = nullptr;
  Executors executors;
  Clock clock;
  std::int64_t maxBytes = kMaxBytes;

  Order order;  // least recently touched first
  // List iterators stay valid when entries are spliced or others erased, so a touch needs no
  // update here.
  std::unordered_map<std::string, Order::iterator> index;
  std::int64_t bytes = 0;
  // Set by every touch, also of an image shown as fallback, and by storing; recent entries are
  // spared by the budget eviction.
  std::map<std::string, Micros> touchedAt;
  // Set only when the exact key was asked for. An image shown merely as fallback does not count,
  // so it can go once its successor is stored.
  std::map<std::string, Micros> usedAt;
  std::map<std::string, toolkit::SharedFuture<toolkit::Image>> inflight;
  // Made when a layer's first key is built and kept until the layer is invalidated or the cache
  // cleared; a changed plane alone does not renew it.
  std::map<std::string, std::string> stamps;
  // The key of the image each layer falls back on while a newer one is computed.
  std::map<std::string, std::string> lastGood;
  std::map<std::string, std::int64_t> layerGenerations;
  std::int64_t epoch = 0;
  std::map<std::string, std::shared_ptr<_LayerPump>> pumps;
  std::list<_RefinedMemo> refined;  // at most 2, oldest first
  int pinDepth = 0;
  // Keys touched or stored while a pin scope is open. Both eviction passes spare them, but a full
  // invalidation does not.
  std::set<std::string> pinned;
  int refinements = 0;

  Micros now() const { return clock(); }
  bool recent(const std::map<std::string, Micros>& times, const std::string& key) const {
    const auto it = times.find(key);
    return it != times.end() && now() - it->second < kRecentUse;
  }
  static bool ofLayer(const std::string& key, const std::string& layerId) { return leadingKeySegment(key) == layerId; }
  // A copy, because the eviction loops erase from the list while they walk the keys.
  std::vector<std::string> keySnapshot() const {
    std::vector<std::string> keys;
    keys.reserve(order.size());
    for (const auto& [key, entry] : order) keys.push_back(key);
    return keys;
  }

  std::string _stampFor(const std::string& layerId, const LayerMask& mask) {
    const auto it = stamps.find(layerId);
    if (it != stamps.end()) return it->second;
    return stamps[layerId] = nextStamp(mask.pixels ? mask.pixels->size() : 0);
  }
  // Gives "epoch:count", such as "0:0". A computation notes it at the start and compares at the
  // end to learn whether the layer was fully invalidated meanwhile.
  std::string _generationOf(const std::string& layerId) const {
    const auto it = layerGenerations.find(layerId);
    return std::to_string(epoch) + ":" + std::to_string(it == layerGenerations.end() ? 0 : it->second);
  }
  // The layer id comes first so that ofLayer can read it back from the key. Building a key also
  // creates the layer's stamp if it has none.
  std::string _keyFor(const std::string& layerId, const LayerMask& mask) {
    return keySegment(layerId) + "|" + mask.cacheKey(_stampFor(layerId, mask));
  }

  const _MaskEntry* touch(const std::string& key) {
    const auto it = index.find(key);
    if (it == index.end()) return nullptr;
    order.splice(order.end(), order, it->second);
    touchedAt[key] = now();
    if (pinDepth > 0) pinned.insert(key);
    return &it->second->second;
  }

  // Never waits: an exact hit returns its image, a miss asks for the computation and returns the
  // last good image, or nothing if there is none.
  std::optional<toolkit::Image> getEffectiveAlpha(const std::string& layerId, const LayerMask& mask) {
    const std::string key = _keyFor(layerId, mask);
    if (const _MaskEntry* hit = touch(key)) {
      usedAt[key] = now();
      return hit->image;
    }
    _request(layerId, key, mask);
    // Looked up after the request, since a computation that finishes within the call has already
    // made its image the last good one.
    const auto fallback = lastGood.find(layerId);
    if (fallback == lastGood.end()) return std::nullopt;
    if (const _MaskEntry* previous = touch(fallback->second)) return previous->image;
    lastGood.erase(layerId);
    return std::nullopt;
  }

  void _request(const std::string& layerId, const std::string& key, const LayerMask& mask) {
    std::shared_ptr<_LayerPump>& slot = pumps[layerId];
    if (!slot) slot = std::make_shared<_LayerPump>();
    // A copy of the pointer keeps the pump alive even if clear() empties the map during _drain.
    const std::shared_ptr<_LayerPump> pump = slot;
    if (inflight.count(key)) {
      pump->clearWant();  // the running computation is the one wanted
      return;
    }
    pump->wantKey = key;
    pump->wantMask = mask;
    if (!pump->busyKey) _drain(layerId, pump);
  }

  // Starts the wanted computation, at most one at a time for a pump; drainAfter calls back here
  // when it ends.
  void _drain(const std::string& layerId, const std::shared_ptr<_LayerPump>& pump) {
    for (;;) {
      if (!pump->wantKey) return;
      const std::string key = *pump->wantKey;
      const LayerMask mask = *pump->wantMask;
      pump->clearWant();
      // The image may have arrived through decodeFor while this want was waiting.
      if (index.count(key)) continue;
      pump->busyKey = key;
      const auto running = inflight.find(key);
      // Joins a computation that decodeFor already started for the key, so that it does not run
      // twice.
      toolkit::SharedFuture<toolkit::Image> future =
          running != inflight.end() ? running->second : _startEncode(layerId, key, mask);
      toolkit::detach(drainAfter(weak_from_this(), layerId, pump, std::move(future)), "mask pump");
      return;
    }
  }

  static QCoro::Task<void> drainAfter(std::weak_ptr<State> weak, std::string layerId, std::shared_ptr<_LayerPump> pump,
                                      toolkit::SharedFuture<toolkit::Image> future) {
    try {
      auto waiting = future.get();
      co_await std::move(waiting);
    } catch (...) {
      // A failed computation leaves nothing; the next paint that asks starts it again.
    }
    const auto s = weak.lock();
    if (!s) co_return;
    pump->busyKey.reset();
    const auto it = s->pumps.find(layerId);
    // After clear() the layer may have a new pump; the old one must not start work beside it.
    if (it != s->pumps.end() && it->second == pump) s->_drain(layerId, pump);
  }

  toolkit::SharedFuture<toolkit::Image> _startEncode(const std::string& layerId, const std::string& key,
                                                     const LayerMask& mask) {
    const std::string generation = _generationOf(layerId);
    const std::string stamp = _stampFor(layerId, mask);
    auto future = toolkit::SharedFuture<toolkit::Image>::start(
        encodeAndPut(weak_from_this(), layerId, key, stamp, mask, generation));
    // A computation that finished at once has already erased its key, so entering it now would
    // leave an entry that nothing removes.
    if (!future.isReady()) inflight[key] = future;
    return future;
  }

  // Runs the encoding and stores its result if the cache still exists. Errors are held until the
  // key has left inflight, so a failed mask can be asked for again, and then reach everyone who
  // waits.
  static QCoro::Task<toolkit::Image> encodeAndPut(std::weak_ptr<State> weak, std::string layerId, std::string key,
                                                  std::string stamp, LayerMask mask, std::string generation) {
    std::optional<toolkit::Image> image;
    std::exception_ptr error;
    try {
      auto encoding = _encodeAlpha(weak, layerId, stamp, std::move(mask));
      image = co_await std::move(encoding);
    } catch (...) {
      error = std::current_exception();
    }
    if (const auto s = weak.lock()) {
      // Erased before storing, so listeners called by _put no longer see the key as computing.
      s->inflight.erase(key);
      if (image) s->_put(key, *image, s->_generationOf(layerId) == generation, layerId);
    }
    if (error) std::rethrow_exception(error);
    co_return *image;
  }

  static QCoro::Task<toolkit::Image> _encodeAlpha(std::weak_ptr<State> weak, std::string layerId, std::string stamp,
                                                  LayerMask mask) {
    // Throws on a plane of the wrong size, which ends the computation as a failed future.
    const EffectiveMaskSpec spec = EffectiveMaskSpec::of(mask);
    Executors executors;
    std::vector<std::uint8_t> rgba;
    std::string refineKey;
    bool onWorker = false;
    {
      // The strong reference lasts only for this block; held across the awaits below, it would
      // keep the state alive after the cache is gone.
      const auto s = weak.lock();
      if (!s) throw std::runtime_error("the mask cache is gone");
      executors = s->executors;
      // Inversion and density are a table lookup per pixel, done here without a worker whatever
      // the size.
      if (!spec.needsRefinement()) {
        rgba = packMaskRgba(*invertAndDensity(spec.alpha, spec.inverted, spec.density));
      } else {
        refineKey = mask.refineKey(stamp);
        const auto memo = std::find_if(s->refined.begin(), s->refined.end(),
                                       [&](const _RefinedMemo& m) { return m.layerId == layerId; });
        if (memo != s->refined.end() && memo->refineKey == refineKey) {
          // Only the inversion or the density changed: no refinement again.
          rgba = packMaskRgba(*invertAndDensity(memo->refined, spec.inverted, spec.density));
        } else if (std::int64_t(spec.width) * spec.height <= kInlinePixels) {
          // Small masks are refined on the calling thread.
          ++s->refinements;
          EncodedMask record = encodeMaskForCache(spec);
          s->_rememberRefined(layerId, refineKey, record.refined);
          rgba = std::move(record.rgba);
        } else {
          ++s->refinements;
          onWorker = true;
        }
      }
    }
    if (onWorker) {
      auto refining = executors.refine(spec);
      EncodedMask record = co_await std::move(refining);
      // Locked again because the cache may have gone while the worker ran; the image is still
      // decoded for those who wait.
      if (const auto s = weak.lock()) s->_rememberRefined(layerId, refineKey, record.refined);
      rgba = std::move(record.rgba);
    }
    auto decoding = executors.decode(std::move(rgba), spec.width, spec.height);
    co_return co_await std::move(decoding);
  }

  // Keeps one plane per layer and lets the oldest go when a third layer arrives.
  void _rememberRefined(const std::string& layerId, const std::string& refineKey, MaskPlane plane) {
    forgetRefined(layerId);
    refined.push_back({layerId, refineKey, std::move(plane)});
    while (refined.size() > 2) refined.pop_front();
  }
  void forgetRefined(const std::string& layerId) {
    refined.remove_if([&](const _RefinedMemo& m) { return m.layerId == layerId; });
  }

  // Stores the image, then evicts, then notifies, so listeners see the store settled.
  void _put(const std::string& key, toolkit::Image image, bool current, const std::string& layerId) {
    if (const auto it = index.find(key); it != index.end()) {
      bytes -= it->second->second.bytes;
      order.erase(it->second);  // the image held before is let go unless it is this one
      index.erase(it);
    }
    const std::int64_t cost = costOf(image);
    order.emplace_back(key, _MaskEntry{std::move(image), cost});
    index[key] = std::prev(order.end());
    bytes += cost;
    touchedAt[key] = now();
    if (pinDepth > 0) pinned.insert(key);
    // A result from before a full invalidation or a clear() is stored, but neither becomes the
    // fallback nor pushes out the layer's other images.
    if (current) {
      lastGood[layerId] = key;
      _evictSupersededFor(layerId, key);
    }
    // Comes before the notification, so a repaint it sets off does not meet effects cached with
    // the old mask.
    LayerEffectCache::instance().invalidateLayer(layerId);
    _evictUntilWithinBudget();
    owner->notifyListeners();
  }

  void _evictSupersededFor(const std::string& layerId, const std::string& key) {
    for (const std::string& k : keySnapshot()) {
      if (k != key && ofLayer(k, layerId) && !pinned.count(k) && !recent(usedAt, k)) _evict(k);
    }
  }

  // Evicts the least recently touched first. Pinned and recent entries stay, so the total can
  // remain above maxBytes until a later pass.
  void _evictUntilWithinBudget() {
    if (bytes <= maxBytes) return;
    for (const std::string& k : keySnapshot()) {
      if (bytes <= maxBytes) return;
      if (!pinned.count(k) && !recent(touchedAt, k)) _evict(k);
    }
  }

  void _evict(const std::string& key) {
    touchedAt.erase(key);
    usedAt.erase(key);
    pinned.erase(key);
    if (const auto it = index.find(key); it != index.end()) {
      bytes -= it->second->second.bytes;
      order.erase(it->second);
      index.erase(it);
    }
    // The fallback must not go on naming an entry that is gone.
    if (const auto layer = leadingKeySegment(key)) {
      const auto fallback = lastGood.find(*layer);
      if (fallback != lastGood.end() && fallback->second == key) lastGood.erase(fallback);
    }
  }

  // Scopes nest: only the end of the last one drops the pins and makes up for evictions they held
  // back.
  void endPinScope() {
    --pinDepth;
    if (pinDepth > 0) return;
    pinDepth = 0;
    pinned.clear();
    _evictUntilWithinBudget();
  }

  // With keepStaleFallback only the stamp and the refined plane go: the next key misses, and the
  // old image shows until the new one is stored. Otherwise the layer's images go too, and the
  // raised generation keeps a running computation from becoming the fallback.
  void invalidateLayer(const std::string& layerId, bool keepStaleFallback) {
    forgetRefined(layerId);
    if (keepStaleFallback) {
      stamps.erase(layerId);
      return;
    }
    ++layerGenerations[layerId];
    if (const auto pump = pumps.find(layerId); pump != pumps.end()) pump->second->clearWant();
    bool evicted = false;
    for (const std::string& k : keySnapshot()) {
      if (ofLayer(k, layerId)) {
        _evict(k);
        evicted = true;
      }
    }
    stamps.erase(layerId);
    lastGood.erase(layerId);
    if (evicted) owner->notifyListeners();
  }

  void clear() {
    order.clear();
    index.clear();
    bytes = 0;
    stamps.clear();
    lastGood.clear();
    touchedAt.clear();
    usedAt.clear();
    pinned.clear();
    layerGenerations.clear();
    refined.clear();
    // The layer counts restart at 0, so without a new epoch a computation begun at "0:0" would
    // still pass as current. Running ones stay in inflight and remove themselves when they end.
    ++epoch;
    for (auto& [id, pump] : pumps) pump->clearWant();
    pumps.clear();
    owner->notifyListeners();
  }
};

LayerMaskCache::LayerMaskCache(Executors executors, Clock clock, std::int64_t maxBytes)
    : state_(std::make_shared<State>()) {
  state_->owner = this;
  state_->executors = withDefaults(std::move(executors));
  // The steady clock keeps ages right when the system time is changed.
  state_->clock = clock ? std::move(clock) : [] {
    return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now().time_since_epoch());
  };
  state_->maxBytes = maxBytes;
}

LayerMaskCache::~LayerMaskCache() = default;

LayerMaskCache& LayerMaskCache::instance() {
  static LayerMaskCache cache;
  return cache;
}

std::optional<toolkit::Image> LayerMaskCache::getEffectiveAlpha(const std::string& layerId, const LayerMask& mask) {
  return state_->getEffectiveAlpha(layerId, mask);
}

// Waits for the exact image and never gives a fallback. It goes round the pump, so a newer request
// cannot replace this one, and a failed computation throws to the caller.
QCoro::Task<toolkit::Image> LayerMaskCache::decodeFor(std::string layerId, LayerMask mask) {
  // Nothing of the cache is used once the computation is awaited: the cache may go meanwhile.
  State& s = *state_;
  const std::string key = s._keyFor(layerId, mask);
  if (const State::_MaskEntry* hit = s.touch(key)) {
    s.usedAt[key] = s.now();
    co_return hit->image;
  }
  const auto running = s.inflight.find(key);
  toolkit::SharedFuture<toolkit::Image> future =
      running != s.inflight.end() ? running->second : s._startEncode(layerId, key, mask);
  auto waiting = future.get();
  co_return co_await std::move(waiting);
}

LayerMaskCache::PinScope& LayerMaskCache::PinScope::operator=(PinScope&& other) noexcept {
  if (this != &other) {
    // Ends the scope held so far before taking the other; the other is emptied so that the depth
    // falls only once for it.
    end();
    state_ = std::move(other.state_);
    other.state_.reset();
  }
  return *this;
}

void LayerMaskCache::PinScope::end() {
  const auto s = state_.lock();
  // Emptied first, so a second end() does nothing; if the cache is gone there is no depth to
  // lower.
  state_.reset();
  if (s) s->endPinScope();
}

LayerMaskCache::PinScope LayerMaskCache::beginPinScope() {
  ++state_->pinDepth;
  return PinScope(state_);
}

void LayerMaskCache::invalidateLayer(const std::string& layerId, bool keepStaleFallback) {
  state_->invalidateLayer(layerId, keepStaleFallback);
}

void LayerMaskCache::clear() { state_->clear(); }

std::int64_t LayerMaskCache::totalBytes() const { return state_->bytes; }
std::int64_t LayerMaskCache::maxBytes() const { return state_->maxBytes; }
std::vector<std::string> LayerMaskCache::keys() const { return state_->keySnapshot(); }
bool LayerMaskCache::isComputing(const std::string& key) const { return state_->inflight.count(key) > 0; }
// Not const, because asking for a key may create the layer's stamp.
std::string LayerMaskCache::keyFor(const std::string& layerId, const LayerMask& mask) {
  return state_->_keyFor(layerId, mask);
}
std::vector<std::string> LayerMaskCache::refinedMemoLayers() const {
  std::vector<std::string> out;
  for (const auto& memo : state_->refined) out.push_back(memo.layerId);
  return out;
}
// Counts refinements started, inline or on a worker; reuse of a remembered plane adds nothing.
int LayerMaskCache::refinementCount() const { return state_->refinements; }

}  // namespace kestrune

/*
 * Turns a padded silhouette into a packed distance field and keeps recent fields by key and
 * signature. The codec half runs on plain bytes: alpha to signed distance, two blurs, then 16-bit
 * values in red and green. In the cache half a request starts a computation or queues behind the
 * running one of its key, and land stores the result, tells the listeners, starts the queued
 * request and completes settled waits. Watches record the fields and loads that draws lacked while
 * they were open, for whenWatchSettled to wait on afterwards.
 */
#include "app/services/effects/bevel_field_cache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "app/core/exception_text.h"
#include "app/core/huge_pages.h"
#include "app/core/isolate.h"
#include "app/core/log.h"
#include "app/services/effects/settle_waiters.h"
#include "app/services/mask/mask_refinement.h"

namespace kestrune {

namespace bevel_field_detail {

const Log& effectsLog() {
  static const Log log("effects");
  return log;
}

void logSettleTimeout(std::chrono::milliseconds limit) {
  effectsLog().warning("BevelFieldCache: settle wait timed out after " + std::to_string(limit.count()) +
                       " ms - the render goes on with what has landed");
}

// One 1-4-6-4-1 pass along rows, then one along columns, edges repeated.
std::vector<float> blur5(const std::vector<float>& field, int width, int height) {
  // Repeats the border pixel, so the weights still add up to 16 and a flat field stays flat: at x
  // = 0, pixel 0 is read with weight 1 + 4 + 6. It needs n of at least 1.
  auto clampAt = [](int i, int n) { return std::clamp(i, 0, n - 1); };
  auto rows = hugePageVector<float>(field.size());
  auto out = hugePageVector<float>(field.size());
  for (int y = 0; y < height; ++y) {
    const float* in = field.data() + static_cast<std::size_t>(y) * width;
    float* dst = rows.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const double v = double(in[clampAt(x - 2, width)]) + 4.0 * in[clampAt(x - 1, width)] + 6.0 * in[x] +
                       4.0 * in[clampAt(x + 1, width)] + in[clampAt(x + 2, width)];
      dst[x] = static_cast<float>(v / 16);
    }
  }
  for (int y = 0; y < height; ++y) {
    const float* r0 = rows.data() + static_cast<std::size_t>(clampAt(y - 2, height)) * width;
    const float* r1 = rows.data() + static_cast<std::size_t>(clampAt(y - 1, height)) * width;
    const float* r2 = rows.data() + static_cast<std::size_t>(y) * width;
    const float* r3 = rows.data() + static_cast<std::size_t>(clampAt(y + 1, height)) * width;
    const float* r4 = rows.data() + static_cast<std::size_t>(clampAt(y + 2, height)) * width;
    float* dst = out.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const double v = double(r0[x]) + 4.0 * r1[x] + 6.0 * r2[x] + 4.0 * r3[x] + r4[x];
      dst[x] = static_cast<float>(v / 16);
    }
  }
  return out;
}

void requireRgba(std::size_t size, int width, int height) {
  // The sign is tested first, since a negative int cast to size_t would wrap to a huge number.
  // Zero by zero with no bytes passes.
  if (width < 0 || height < 0 || size != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    throw std::invalid_argument("bevel field: " + std::to_string(size) + " bytes are not " + std::to_string(width) +
                                " x " + std::to_string(height) + " RGBA pixels");
  }
}

// The layer id of a field key (keyFor(id, scale) + "|p" + padding): what comes before its
// last "|bevel@", so that an id holding "|" is still matched whole. A key of another form
// is taken to start with its id up to the first "|".
std::string layerIdOfFieldKey(const std::string& key) {
  const std::size_t marker = key.rfind("|bevel@");
  if (marker != std::string::npos) {
    const std::size_t pad = key.find("|p", marker + 1);
    if (pad != std::string::npos && key.find('|', marker + 1) == pad) return key.substr(0, marker);
  }
  const std::size_t bar = key.find('|');
  return bar == std::string::npos ? std::string() : key.substr(0, bar);
}

// Gives a void load a result, as the shared future in noteWait is one of bool. A failed load
// throws through and does not yield false.
QCoro::Task<bool> awaitLoad(std::function<QCoro::Task<void>()> start) {
  auto load = start();
  co_await std::move(load);
  co_return true;
}

}  // namespace bevel_field_detail

// ---- codec -----------------------------------------------------------------------------------

std::vector<float> bevelSignedDistance(const std::vector<std::uint8_t>& rgba, int width, int height) {
  bevel_field_detail::requireRgba(rgba.size(), width, height);
  const std::size_t n = static_cast<std::size_t>(width) * height;
  auto alpha = hugePageVector<std::uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i) alpha[i] = rgba[i * 4 + 3];
  std::vector<float> out = signedInsideField(alpha, width, height);
  for (std::size_t i = 0; i < n; ++i) {
    const int a = alpha[i];
    // Distances come out positive outside and negative inside. A partly covered pixel takes its
    // value from its coverage, which places the edge within the pixel: alpha 64 gives about 0.25
    // and alpha 191 about -0.25. Fully clear and fully opaque pixels use the computed field
    // instead.
    out[i] = (a > 0 && a < 255) ? static_cast<float>(0.5 - a / 255.0) : static_cast<float>(0.5 - out[i]);
  }
  return out;
}

std::vector<float> bevelSmoothedDistance(const std::vector<std::uint8_t>& rgba, int width, int height) {
  const std::vector<float> d = bevelSignedDistance(rgba, width, height);
  // Two passes let a value draw on pixels up to 4 away along each axis.
  return bevel_field_detail::blur5(bevel_field_detail::blur5(d, width, height), width, height);
}

std::vector<std::uint8_t> packBevelField(const std::vector<float>& field) {
  auto out = hugePageVector<std::uint8_t>(field.size() * 4);
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Fixed point in steps of 1/32 from -1024 to just under 1024, clamped beyond. Distance 0
    // becomes 32768, stored as 128 and 0, and -2.5 becomes 32688, stored as 127 and 176. NaN is
    // caught before the cast, where it would be undefined.
    const double scaled = std::round((static_cast<double>(field[i]) + 1024) * 32);
    const long v = std::isnan(scaled) ? 0 : static_cast<long>(std::clamp(scaled, 0.0, 65535.0));
    out[i * 4] = static_cast<std::uint8_t>(v >> 8);
    out[i * 4 + 1] = static_cast<std::uint8_t>(v & 0xff);
    out[i * 4 + 2] = 0;
    out[i * 4 + 3] = 255;
  }
  return out;
}

std::vector<std::uint8_t> bevelFieldRgba(const BevelFieldInput& input) {
  return packBevelField(bevelSmoothedDistance(input.rgba, input.width, input.height));
}

// ---- the cache -------------------------------------------------------------------------------

struct BevelFieldCache::State : std::enable_shared_from_this<BevelFieldCache::State> {
  struct Entry {
    std::string signature;
    toolkit::Image image;
  };
  // Stands for one run of a computation. Runs are told apart by the token's address, since two of
  // them can have the same signature.
  struct Token {
    std::string signature;
  };
  struct Request {
    std::string signature;
    toolkit::Image image;
  };

  Executor executor;
  std::int64_t maxFieldPixels = kMaxFieldPixels;
  // Oldest first for each key: land appends and trims at the front, and lookup takes the back as
  // the newest.
  std::map<std::string, std::vector<Entry>> fields;
  std::map<std::string, std::shared_ptr<const Token>> inflight;
  // Holds at most one request for a key, and only while that key is in inflight; land moves it on.
  std::map<std::string, Request> queued;
  std::vector<std::shared_ptr<BevelWatch>> watches;
  SettleWaiters settleWaiters;
  std::map<std::uint64_t, std::function<void()>> listeners;
  std::uint64_t nextListener = 0;

  bool isFresh(const std::string& key, const std::string& signature) const {
    const auto it = fields.find(key);
    if (it == fields.end()) return false;
    // Any kept entry counts, not only the newest, so going back to a recent signature costs no new
    // computation.
    return std::any_of(it->second.begin(), it->second.end(), [&](const Entry& e) { return e.signature == signature; });
  }

  // The running or queued computation of the key is for the signature.
  bool computing(const std::string& key, const std::string& signature) const {
    const auto run = inflight.find(key);
    if (run != inflight.end() && run->second->signature == signature) return true;
    const auto next = queued.find(key);
    return next != queued.end() && next->second.signature == signature;
  }

  bool pairSettled(const std::string& key, const std::string& signature) const {
    // A pair that is not being computed counts as settled even without a field, so a wait ends
    // after a failure, a clear or a removal.
    return isFresh(key, signature) || !computing(key, signature);
  }

  SettleWaiters::Settled pairSettledTest() const {
    return [this](const std::string& key, const std::string& signature) { return pairSettled(key, signature); };
  }

  void settle() { settleWaiters.completeSettled(pairSettledTest()); }

  void notifyListeners() {
    const auto current = listeners;  // a listener may add or remove listeners
    for (const auto& [id, listener] : current) {
      // Skips a listener removed earlier in this round; one added in it is first called in the
      // next.
      if (listeners.count(id)) listener();
    }
  }

  void start(const std::string& key, Request request) {
    auto token = std::make_shared<const Token>(Token{request.signature});
    // Entered before the coroutine starts, because it may run on to land before detach returns,
    // and land drops a result whose token is not here.
    inflight[key] = token;
    toolkit::detach(compute(weak_from_this(), executor, maxFieldPixels, key, token, std::move(request.image)),
                    "bevel field");
  }

  // Holds the state weakly, so a computation does not keep a destroyed cache's state alive. A
  // failure also ends in land; without that the key would stay in inflight and later requests
  // would only queue.
  static QCoro::Task<void> compute(std::weak_ptr<State> weak, Executor executor, std::int64_t maxPixels,
                                   std::string key, std::shared_ptr<const Token> token, toolkit::Image image) {
    std::optional<toolkit::Image> field;
    std::string error;
    try {
      const int width = image.width();
      const int height = image.height();
      // Widened before multiplying: 50000 x 50000 is 2.5 billion and overflows a 32-bit int. The
      // test comes before the pixels are copied out.
      if (static_cast<std::int64_t>(width) * height > maxPixels) {
        throw std::length_error("a body of " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels is above the field budget of " + std::to_string(maxPixels) + " pixels");
      }
      std::vector<std::uint8_t> rgba = image.premultipliedBytes();
      // Lets the body go before the long wait; the line after the catch does the same if an
      // exception came first.
      image = toolkit::Image();
      if (rgba.empty()) throw std::logic_error("no pixels");
      auto work = executor(std::move(rgba), width, height);
      std::vector<std::uint8_t> packed = co_await std::move(work);
      bevel_field_detail::requireRgba(packed.size(), width, height);
      field = toolkit::Image::fromPremultiplied(width, height, std::move(packed));
    } catch (...) {
      error = exceptionText(std::current_exception());
    }
    image = toolkit::Image();
    const std::shared_ptr<State> self = weak.lock();
    if (!self) co_return;
    if (!field) bevel_field_detail::effectsLog().debug("BevelFieldCache: field failed for " + key + ": " + error);
    self->land(key, token, std::move(field));
  }

  void land(const std::string& key, const std::shared_ptr<const Token>& token, std::optional<toolkit::Image> image) {
    const auto run = inflight.find(key);
    // After a clear or remove the key can be running again for the same signature, so the token
    // itself is compared and an overtaken result is dropped.
    if (run != inflight.end() && run->second == token) {
      inflight.erase(run);
      if (image) {
        auto& list = fields[key];
        std::erase_if(list, [&](const Entry& e) { return e.signature == token->signature; });
        list.push_back({token->signature, std::move(*image)});
        while (list.size() > kFieldsPerKey) list.erase(list.begin());
        notifyListeners();
      }
      // Looked up after the listeners, which may have changed the queue. A queued request starts
      // after a failed run as well.
      const auto next = queued.find(key);
      if (next != queued.end()) {
        Request request = std::move(next->second);
        queued.erase(next);
        start(key, std::move(request));
      }
    }
    // Otherwise the key was removed or cleared meanwhile: the field is dropped here.
    settle();
  }
};

BevelFieldCache::BevelFieldCache(Executor executor, std::int64_t maxFieldPixels) : state_(std::make_shared<State>()) {
  state_->maxFieldPixels = maxFieldPixels;
  if (!executor) {
    executor = [](std::vector<std::uint8_t> rgba, int width, int height) {
      return runIsolated(
          [input = BevelFieldInput{std::move(rgba), width, height}] { return bevelFieldRgba(input); }, "bevel field");
    };
  }
  state_->executor = std::move(executor);
}

BevelFieldCache::~BevelFieldCache() = default;

BevelFieldCache& BevelFieldCache::instance() {
  static BevelFieldCache* cache = new BevelFieldCache();  // lives until the process ends
  return *cache;
}

std::string BevelFieldCache::keyFor(const std::string& prefix, double scale) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", scale);
  return prefix + "|bevel@" + text;
}

std::optional<toolkit::Image> BevelFieldCache::lookup(const std::string& fieldKey, const std::string& signature) const {
  const auto it = state_->fields.find(fieldKey);
  if (it == state_->fields.end() || it->second.empty()) return std::nullopt;
  for (const auto& entry : it->second) {
    if (entry.signature == signature) return entry.image;
  }
  // Falls back to the newest field of another signature, so the caller must check that its size
  // still fits.
  return it->second.back().image;
}

bool BevelFieldCache::needsField(const std::string& fieldKey, const std::string& signature) const {
  return !state_->isFresh(fieldKey, signature) && !state_->computing(fieldKey, signature);
}

void BevelFieldCache::request(const std::string& fieldKey, const std::string& signature, toolkit::Image paddedBody) {
  State::Request request{signature, std::move(paddedBody)};
  // With A running and B queued, a request for C takes B's place and starts when A lands. A fresh
  // field is not looked for here, so callers ask needsField first.
  if (state_->inflight.count(fieldKey)) {
    state_->queued[fieldKey] = std::move(request);  // the one it replaces is dropped
    return;
  }
  state_->start(fieldKey, std::move(request));
}

bool BevelFieldCache::isFresh(const std::string& fieldKey, const std::string& signature) const {
  return state_->isFresh(fieldKey, signature);
}

void BevelFieldCache::noteNeeded(const std::string& fieldKey, const std::string& signature) {
  if (state_->watches.empty() || state_->isFresh(fieldKey, signature)) return;
  // One signature per key: a later need in the same watch replaces the earlier.
  for (auto& watch : state_->watches) watch->noted[fieldKey] = signature;
}

void BevelFieldCache::noteWait(const std::function<QCoro::Task<void>()>& start) {
  if (state_->watches.empty()) return;
  const auto load = toolkit::SharedFuture<bool>::start(bevel_field_detail::awaitLoad(start));
  for (auto& watch : state_->watches) watch->waits.push_back(load);
}

std::shared_ptr<BevelWatch> BevelFieldCache::openWatch() {
  auto watch = std::make_shared<BevelWatch>();
  state_->watches.push_back(watch);
  return watch;
}

void BevelFieldCache::closeWatch(const std::shared_ptr<BevelWatch>& watch) {
  std::erase(state_->watches, watch);
}

QCoro::Task<void> BevelFieldCache::whenNotedSettled(std::map<std::string, std::string> noted) {
  return state_->settleWaiters.whenSettled(std::move(noted), state_->pairSettledTest(), "bevel fields settled");
}

// Tells whether another render could differ: true if fields were noted or at least one load
// succeeded. Close the watch first, because the loop over its waits suspends in between, and a
// wait added then could invalidate it.
QCoro::Task<bool> BevelFieldCache::whenWatchSettled(std::shared_ptr<BevelWatch> watch) {
  bool changed = false;
  auto fields = whenNotedSettled(watch->noted);
  co_await std::move(fields);
  for (const auto& wait : watch->waits) {
    try {
      auto load = wait.get();
      co_await std::move(load);
      changed = true;
    } catch (...) {
      // A resource that failed to load changes nothing for another attempt.
    }
  }
  co_return !watch->noted.empty() || changed;
}

void BevelFieldCache::clear() {
  state_->fields.clear();
  // A running computation is not stopped, but its token is gone from inflight, so land will drop
  // its result. With nothing computing, the settle below completes the waits that are left.
  state_->inflight.clear();
  state_->queued.clear();
  state_->settle();
}

void BevelFieldCache::remove(const std::string& layerId) {
  // Compares the whole layer id, so the layer's fields at each scale and pad go, while those of an
  // id that merely starts the same stay.
  const auto ofLayer = [&](const auto& item) { return bevel_field_detail::layerIdOfFieldKey(item.first) == layerId; };
  std::erase_if(state_->fields, ofLayer);
  std::erase_if(state_->inflight, ofLayer);
  std::erase_if(state_->queued, ofLayer);
  state_->settle();
}

toolkit::Subscription BevelFieldCache::addListener(std::function<void()> listener) {
  const std::uint64_t id = ++state_->nextListener;
  state_->listeners.emplace(id, std::move(listener));
  // Holds the state weakly, so the subscription may outlive the cache.
  return toolkit::Subscription([weak = std::weak_ptr<State>(state_), id] {
    if (auto state = weak.lock()) state->listeners.erase(id);
  });
}

}  // namespace kestrune

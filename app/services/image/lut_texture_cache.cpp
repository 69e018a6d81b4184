/*
 * Loads lookup table images by id, keeps the decoded ones and remembers when a load failed. ensure
 * and requestLoad both end in startLoad, which keeps one running load per id; run then waits for
 * _resolveAndDecode and records either the image or the time of the failure. The generation number
 * ties clear to the loads in flight: a load that started under an older number hands its image to
 * its callers but leaves the maps alone.
 */
#include "app/services/image/lut_texture_cache.h"

#include <exception>
#include <utility>

#include "app/core/asset_bundle.h"
#include "app/core/file_io.h"
#include "app/core/log.h"
#include "app/layers/image/image_layer_hooks.h"
#include "app/layers/image/lut_filter.h"
#include "app/services/image/bounded_decode.h"
#include "app/services/image/tone_curve_lut_cache.h"
#include "app/services/image/user_lut_library.h"

namespace kestrune {
namespace {

const Log& lutTextureLog() {
  static const Log l("luts");
  return l;
}

// Copies by iterator, so zero bytes inside the image data do not cut it short.
LutTextureCache::Bytes bytesOfText(const std::string& text) {
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

}  // namespace

LutTextureCache& LutTextureCache::instance() {
  static LutTextureCache cache;
  return cache;
}

LutTextureCache::LutTextureCache() {
  // A user table that was missing may be listed now.
  libraryListener_ = UserLutLibrary::instance().addListener([this] { forgetUserFailures(); });
}

LutTextureCache::~LutTextureCache() = default;

std::chrono::steady_clock::time_point LutTextureCache::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

std::optional<toolkit::Image> LutTextureCache::get(const std::string& id) const {
  const auto it = loaded_.find(id);
  if (it == loaded_.end()) return std::nullopt;
  return it->second;
}

bool LutTextureCache::recentlyFailed(const std::string& id) const {
  const auto it = failedAt_.find(id);
  // With a 30 second memory, a failure still counts after 29 seconds and no longer at exactly 30.
  // The old entry stays in the map until a new load, new carried bytes or a clear removes it.
  return it != failedAt_.end() && now() - it->second < kFailureMemory;
}

QCoro::Task<std::optional<toolkit::Image>> LutTextureCache::ensure(std::string id) {
  // A copy: what co_return is given is moved from.
  if (const auto it = loaded_.find(id); it != loaded_.end()) co_return toolkit::Image(it->second);
  if (recentlyFailed(id)) co_return std::nullopt;
  QCoro::Task<std::optional<toolkit::Image>> loading = _loadAndCache(std::move(id));
  co_return co_await std::move(loading);
}

void LutTextureCache::requestLoad(const std::string& id) {
  if (loaded_.count(id) || pending_.count(id) || recentlyFailed(id)) return;
  (void)startLoad(id);
}

toolkit::SharedFuture<std::optional<toolkit::Image>> LutTextureCache::startLoad(const std::string& id) {
  if (const auto it = pending_.find(id); it != pending_.end()) return it->second;
  // Only an expired failure gets this far, since both callers check first; run writes a new time
  // if the load fails again.
  failedAt_.erase(id);
  auto load =
      toolkit::SharedFuture<std::optional<toolkit::Image>>::start(run(this, id, carriedBytesFor(id), generation_));
  // A load that ended at once has already left pending; it is not entered again.
  if (!load.isReady()) pending_.emplace(id, load);
  // Callers get the result from this future even when the load ended at once and never entered
  // pending.
  return load;
}

QCoro::Task<std::optional<toolkit::Image>> LutTextureCache::_loadAndCache(std::string id) {
  return startLoad(id).get();
}

QCoro::Task<std::optional<toolkit::Image>> LutTextureCache::run(LutTextureCache* self, std::string id, Bytes carried,
                                                                std::uint64_t generation) {
  QCoro::Task<std::optional<toolkit::Image>> resolving = _resolveAndDecode(id, std::move(carried));
  std::optional<toolkit::Image> image = co_await std::move(resolving);
  // Leaves pending alone as well: after a clear, the entry under this id may belong to a newer
  // load.
  if (generation != self->generation_) co_return image;  // cleared meanwhile: stored nowhere
  self->pending_.erase(id);
  if (!image) {
    self->failedAt_[id] = self->now();
    co_return std::nullopt;
  }
  // Stored before the listeners are told, so that a listener calling get finds the image.
  self->loaded_[id] = *image;
  self->notifyListeners();
  co_return image;
}

QCoro::Task<std::optional<toolkit::Image>> LutTextureCache::_resolveAndDecode(std::string id, Bytes carried) {
  try {
    Bytes bytes;
    // A built-in id wins over carried bytes and the library, which are consulted in that order for
    // other ids.
    if (const LutFilter* builtIn = lutFilterById(id)) {
      bytes = bytesOfText(rootAssetBundle()->loadString(builtIn->assetPath()));
    } else if (carried) {
      bytes = std::move(carried);
    } else {
      QCoro::Task<std::optional<std::filesystem::path>> finding = UserLutLibrary::instance().fileForId(id);
      const std::optional<std::filesystem::path> file = co_await std::move(finding);
      if (!file) {
        lutTextureLog().debug("LUT " + id + " is neither built in nor in the user library");
        co_return std::nullopt;
      }
      bytes = bytesOfText(storage_io::readFile(*file));
    }
    // The limit is 4096 x 4096 pixels; a larger image is refused by its size.
    QCoro::Task<toolkit::Image> decoding = decodeFirstFrameBounded(std::move(bytes), kMaxPixels);
    toolkit::Image image = co_await std::move(decoding);
    co_return image;
  } catch (const std::exception& e) {
    // A missing asset, an unreadable file and a failed decode all end as none, which run remembers
    // as a failure.
    lutTextureLog().debug("LUT " + id + " did not load: " + e.what());
  }
  co_return std::nullopt;
}

void LutTextureCache::putCarriedLut(const std::string& id, CarriedLut lut) {
  // Returns before touching anything, so earlier carried bytes and a remembered failure both stay.
  if (!lut.bytes) return;
  carried_[id] = std::move(lut);
  failedAt_.erase(id);
}

std::optional<LutTextureCache::CarriedLut> LutTextureCache::carriedLutFor(const std::string& id) const {
  const auto it = carried_.find(id);
  if (it == carried_.end()) return std::nullopt;
  return it->second;
}

LutTextureCache::Bytes LutTextureCache::carriedBytesFor(const std::string& id) const {
  const auto it = carried_.find(id);
  return it == carried_.end() ? nullptr : it->second.bytes;
}

void LutTextureCache::forgetUserFailures() {
  // Failures of built-in tables are kept, because a change in the library cannot mend them.
  std::erase_if(failedAt_, [](const auto& entry) { return isUserLutId(entry.first); });
}

void LutTextureCache::clear() {
  // Loads in flight compare against this number when they finish; without the step they would
  // store tables of the document just closed.
  ++generation_;
  pending_.clear();
  failedAt_.clear();
  carried_.clear();
  // Retired ids also resolve to a built-in filter, so tables loaded under them stay too.
  std::erase_if(loaded_, [](const auto& entry) { return lutFilterById(entry.first) == nullptr; });
}

void installAdjustmentTextureHooks() {
  AdjustmentTextureHooks hooks;
  hooks.lut = [](const std::string& id) { return LutTextureCache::instance().get(id); };
  hooks.requestLutLoad = [](const std::string& id) { LutTextureCache::instance().requestLoad(id); };
  hooks.requestToneCurves = [](const std::string& key, const ToneCurves& curves) {
    ToneCurveLutCache::instance().request(key, curves);
  };
  hooks.toneCurveTexture = [](const std::string& key) { return ToneCurveLutCache::instance().get(key); };
  setAdjustmentTextureHooks(std::move(hooks));
}

}  // namespace kestrune

/*
 * Keeps the rasters shown for generator layers and bakes new ones in coroutines. A paint records
 * what it wants and may start a detached loop for its layer, which bakes until the shown raster
 * matches the latest request; an awaited bake does its own work and skips that loop. Both take one
 * of the shared bake slots and publish through the same step, which moves the old raster to the
 * previous place. The maps can change at every co_await, so the code looks entries up again
 * afterwards instead of keeping iterators.
 */
#include "app/layers/generator/generator_raster_cache.h"

#include <exception>
#include <utility>

#include "app/core/log.h"
#include "toolkit/async/detach.h"
#include "toolkit/async/ui_thread.h"

namespace kestrune {

namespace {

// A static inside a function is built on first use, so the hook can be installed from another
// file's static initialisation.
GeneratorFontReadyHook& fontReadyHook() {
  static GeneratorFontReadyHook hook;
  return hook;
}

const Log& log() {
  static const Log l("generator");
  return l;
}

}  // namespace

void setGeneratorFontReadyHook(GeneratorFontReadyHook hook) { fontReadyHook() = std::move(hook); }

GeneratorRasterCache::GeneratorRasterCache() = default;

GeneratorRasterCache& GeneratorRasterCache::instance() {
  static GeneratorRasterCache cache;
  return cache;
}

// Two requests with equal keys count as the same raster. The font term flips from 0 to 1 once the
// label font is ready, so a raster baked before that no longer matches and is baked again.
std::string GeneratorRasterCache::keyFor(const GeneratorRecipe& recipe, int width, int height) {
  std::string key = recipe.signature();
  if (const std::optional<std::string> family = recipe.labelFontFamily(); family && fontReadyHook()) {
    bool ready = false;
    try {
      ready = fontReadyHook()(*family);
    } catch (const std::exception&) {
      ready = false;  // a failed check counts as not ready
    }
    key += ready ? "|font=1" : "|font=0";
  }
  key += "|" + std::to_string(width) + "x" + std::to_string(height);
  return key;
}

// The request is updated before anything else, because a running bake loop compares its result
// with it. The return value comes from whatever is shown at the end, even under another key, so
// the layer keeps its old picture while the new one bakes.
std::optional<toolkit::Image> GeneratorRasterCache::imageFor(const std::string& layerId,
                                                             const GeneratorRecipePtr& recipe, int width,
                                                             int height) {
  if (!recipe) return std::nullopt;
  const std::string key = keyFor(*recipe, width, height);
  const auto request = requests_.find(layerId);
  if (request == requests_.end() || request->second.key != key) {
    requests_[layerId] = BakeRequest{key, recipe, width, height};
    // A new request forgets the old failure, so asking for another size and then coming back tries
    // the failed one again.
    failedKeys_.erase(layerId);
  }
  const auto shown = rasters_.find(layerId);
  if (shown == rasters_.end() || shown->second.key != key) {
    const auto failed = failedKeys_.find(layerId);
    const bool failedBefore = failed != failedKeys_.end() && failed->second == key;
    // The recall comes first because it may swap the wanted raster in, even while a loop runs.
    // That loop then finds its result stale and drops it.
    if (!_recallPrevious(layerId, key) && !bakingIds_.count(layerId) && !failedBefore) {
      // The id is entered before the loop starts, so a second paint during the bake does not start
      // another one.
      bakingIds_.insert(layerId);
      toolkit::detach(_bakeLoop(layerId), "generator bake loop");
    }
  }
  const auto now = rasters_.find(layerId);
  if (now == rasters_.end()) return std::nullopt;
  return now->second.image;
}

// Swaps the two rasters: with A shown and B kept, asking for B shows B and keeps A. Switching
// between two sizes therefore needs no bake after the first round.
bool GeneratorRasterCache::_recallPrevious(const std::string& layerId, const std::string& key) {
  const auto previous = previousRasters_.find(layerId);
  if (previous == previousRasters_.end() || previous->second.key != key) return false;
  // The raster is moved out before its entry is erased, because the shown one then takes that same
  // place.
  Shown recalled = std::move(previous->second);
  previousRasters_.erase(previous);
  if (const auto shown = rasters_.find(layerId); shown != rasters_.end()) {
    previousRasters_[layerId] = std::move(shown->second);
  }
  rasters_[layerId] = std::move(recalled);
  return true;
}

void GeneratorRasterCache::_retire(const std::string& layerId) {
  const auto shown = rasters_.find(layerId);
  if (shown == rasters_.end()) return;
  previousRasters_[layerId] = std::move(shown->second);  // the older previous raster is dropped
  rasters_.erase(shown);
}

void GeneratorRasterCache::show(const std::string& layerId, toolkit::Image image, const std::string& key) {
  _retire(layerId);
  rasters_[layerId] = Shown{std::move(image), key};
}

// Returns with a slot held, and each call needs exactly one release. A caller that waited does not
// raise the count, because the releasing bake left its own share in it.
QCoro::Task<void> GeneratorRasterCache::_acquireSlot() {
  if (activeBakes_ < kBakeSlots) {
    ++activeBakes_;
    co_return;
  }
  slotWaiters_.emplace_back("generator bake slot");
  QCoro::Task<void> turn = slotWaiters_.back().future();
  co_await std::move(turn);  // the releasing bake handed its slot over
}

void GeneratorRasterCache::_releaseSlot() {
  if (!slotWaiters_.empty()) {
    // The waiter leaves the queue before it is completed, so code that resumes from the completion
    // does not find it there.
    toolkit::Completer<void> next = std::move(slotWaiters_.front());
    slotWaiters_.pop_front();
    next.complete();
    return;
  }
  --activeBakes_;
}

// The request is taken by reference, so the caller must keep it alive until the bake ends; both
// callers hold a copy of their own.
QCoro::Task<std::optional<toolkit::Image>> GeneratorRasterCache::bake(const BakeRequest& request) {
  QCoro::Task<std::optional<toolkit::Image>> baking =
      baker_ ? baker_(request.recipe, request.width, request.height)
             : bakeGeneratorRecipe(request.recipe, request.width, request.height);
  co_return co_await std::move(baking);
}

// The id is taken by value because the coroutine outlives the paint that passed it.
QCoro::Task<void> GeneratorRasterCache::_bakeLoop(std::string layerId) {
  // The paint that asked for the bake returns first.
  co_await toolkit::resumeOnUiThread();
  std::string failedKey;
  std::string error;
  while (true) {
    const auto found = requests_.find(layerId);
    if (found == requests_.end()) break;
    const auto shown = rasters_.find(layerId);
    if (shown != rasters_.end() && shown->second.key == found->second.key) break;
    // This is a copy, since a paint may replace or remove the stored request during the waits
    // below.
    const BakeRequest request = found->second;
    co_await _acquireSlot();
    std::optional<toolkit::Image> image;
    try {
      image = co_await bake(request);
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "unknown error";
    }
    // Reached after a failure as well as a success, so a failed bake does not keep its slot.
    _releaseSlot();
    if (!error.empty()) {
      failedKey = request.key;
      break;
    }
    const auto now = requests_.find(layerId);
    // If a 1024 x 512 draft finishes after the full size was requested, its result is dropped and
    // the next round bakes the full size.
    if (now == requests_.end() || now->second.key != request.key) continue;  // stale: dropped
    if (!image || image->isNull()) {
      // No family bakes this recipe: nothing to show.
      failedKey = request.key;
      error = "no generator family bakes " + request.recipe->family() + " recipes";
      break;
    }
    show(layerId, std::move(*image), request.key);
    // A listener may request another raster from here, so the loop goes round again and ends only
    // when shown and wanted keys agree.
    listeners_.notifyListeners();
  }
  if (!error.empty()) {
    log().warning("GeneratorRasterCache bake failed for " + layerId + ": " + error);
    // Remembered while the layer still wants this raster, so a paint does not bake it again.
    if (const auto now = requests_.find(layerId); now != requests_.end() && now->second.key == failedKey) {
      failedKeys_[layerId] = failedKey;
    }
  }
  // From here on a paint may start a new loop for this layer.
  bakingIds_.erase(layerId);
}

// This does not mark the layer as baking, so it can run beside the layer's own loop; the checks
// after the bake allow for that.
QCoro::Task<void> GeneratorRasterCache::bakeNow(std::string layerId, GeneratorRecipePtr recipe, int width,
                                                int height) {
  if (!recipe) co_return;
  const std::string key = keyFor(*recipe, width, height);
  if (const auto shown = rasters_.find(layerId); shown != rasters_.end() && shown->second.key == key) co_return;
  if (_recallPrevious(layerId, key)) {
    listeners_.notifyListeners();
    co_return;
  }
  const BakeRequest request{key, recipe, width, height};
  co_await _acquireSlot();
  std::optional<toolkit::Image> image;
  try {
    image = co_await bake(request);
  } catch (...) {
    // The slot is given back before the error travels on. A slot lost here would stay counted as
    // busy, and after two such losses every later bake would wait forever.
    _releaseSlot();
    throw;
  }
  _releaseSlot();
  if (!image || image->isNull()) {
    log().warning("GeneratorRasterCache bake failed for " + layerId + ": no generator family bakes " +
                  recipe->family() + " recipes");
    co_return;
  }
  // The layer's loop may have shown this same raster meanwhile. Showing it twice would push out
  // the previous raster in favour of a duplicate.
  if (const auto shown = rasters_.find(layerId); shown != rasters_.end() && shown->second.key == key) co_return;
  show(layerId, std::move(*image), key);
  // With the request set to this raster, a loop still baking another size for the layer discards
  // its result.
  requests_[layerId] = request;
  failedKeys_.erase(layerId);
  listeners_.notifyListeners();
}

std::optional<std::string> GeneratorRasterCache::displayedKeyFor(const std::string& layerId) const {
  const auto shown = rasters_.find(layerId);
  if (shown == rasters_.end()) return std::nullopt;
  return shown->second.key;
}

// The timer's presence in the map is itself the mark. The callback holds its own copy of the id,
// because the caller's string may be gone when it fires.
void GeneratorRasterCache::markScrubbing(const std::string& layerId, std::chrono::milliseconds duration) {
  auto& timer = scrubTimers_[layerId];
  if (!timer) timer = std::make_unique<toolkit::OneShotTimer>();
  timer->start(duration, [this, layerId] { scrubTimers_.erase(layerId); });
}

void GeneratorRasterCache::stopScrubbing(const std::string& layerId) {
  const auto it = scrubTimers_.find(layerId);
  if (it == scrubTimers_.end()) return;
  it->second->cancel();
  scrubTimers_.erase(it);
}

// The set of baking ids is left alone: a running loop still owns its entry and clears it when it
// ends, having found no request.
void GeneratorRasterCache::remove(const std::string& layerId) {
  stopScrubbing(layerId);
  rasters_.erase(layerId);
  previousRasters_.erase(layerId);
  requests_.erase(layerId);
  failedKeys_.erase(layerId);
}

// Slots, waiting bakes, listeners and the baker all stay, since bakes under way still have to give
// their slots back.
void GeneratorRasterCache::clear() {
  for (auto& [id, timer] : scrubTimers_) timer->cancel();
  scrubTimers_.clear();
  rasters_.clear();
  previousRasters_.clear();
  requests_.clear();
  failedKeys_.clear();
}

// The baker is read when a bake starts, so a change affects only bakes that start later.
void GeneratorRasterCache::setBakerForTesting(Baker baker) { baker_ = std::move(baker); }

}  // namespace kestrune

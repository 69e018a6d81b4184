/*
 * Keeps one loaded model per layer and fills it through coroutines that nobody awaits.
 * ensureLoaded records the source, marks the layer as loading and raises its generation; load then
 * awaits the parser and compares that generation before it changes the maps. A load whose
 * generation has moved on leaves the maps to whoever raised it. No lock guards this state, so
 * calls and resumptions must share one thread.
 */
#include "app/services/render3d/device3d_scene_cache.h"

#include <exception>

#include "app/core/throttled_log.h"
#include "app/services/render3d/glb_loader.h"

namespace kestrune::render3d {

namespace {

ThrottledLog& sceneLog() {
  static ThrottledLog log("device3d");
  return log;
}

}  // namespace

Device3DSceneCache& Device3DSceneCache::instance() {
  static Device3DSceneCache cache;
  return cache;
}

// While other bytes load, this still returns the previous scene, so isFor can already be true for
// bytes whose scene has not landed.
std::shared_ptr<const Scene3D> Device3DSceneCache::get(const std::string& layerId) const {
  const auto it = scenes_.find(layerId);
  return it == scenes_.end() ? nullptr : it->second;
}

bool Device3DSceneCache::isFor(const std::string& layerId, const AssetBytes& bytes) const {
  const auto it = sources_.find(layerId);
  return it != sources_.end() && it->second == bytes;
}

bool Device3DSceneCache::failedFor(const std::string& layerId, const AssetBytes& bytes) const {
  const auto it = failed_.find(layerId);
  return it != failed_.end() && it->second == bytes;
}

void Device3DSceneCache::ensureLoaded(const std::string& layerId, const AssetBytes& bytes) {
  if (!bytes) return;
  if (isFor(layerId, bytes) && (scenes_.count(layerId) || loading_.count(layerId))) return;
  const auto failed = failed_.find(layerId);
  if (failed != failed_.end()) {
    if (failed->second == bytes) return;
    failed_.erase(failed);
  }
  sources_[layerId] = bytes;
  // Marked before load is called, because the coroutine starts at once and may finish without
  // suspending; a mark set afterwards would then stay behind.
  loading_.insert(layerId);
  const std::uint64_t generation = ++generations_[layerId];
  (void)load(layerId, bytes, generation);
}

QCoro::Task<void> Device3DSceneCache::load(std::string layerId, AssetBytes bytes, std::uint64_t generation) {
  std::shared_ptr<Scene3D> scene;
  try {
    std::vector<std::uint8_t> copy(*bytes);
    QCoro::Task<Scene3D> loading = loader_ ? loader_(std::move(copy)) : GlbLoader::load(std::move(copy));
    scene = std::make_shared<Scene3D>(co_await std::move(loading));
  } catch (const std::exception& error) {
    const auto g = generations_.find(layerId);
    if (g != generations_.end() && g->second == generation) {
      loading_.erase(layerId);
      failed_[layerId] = bytes;
    }
    sceneLog().debug(layerId, "Device3D: failed to load model for " + layerId + ": " + error.what());
    listeners_.notifyListeners();
    co_return;
  }
  const auto g = generations_.find(layerId);
  // The loading mark is left alone here, as it may belong to the newer load that raised the
  // generation.
  if (g == generations_.end() || g->second != generation) {
    scene->dispose();
    co_return;
  }
  loading_.erase(layerId);
  auto& slot = scenes_[layerId];
  if (slot && slot != scene) slot->dispose();
  slot = scene;
  listeners_.notifyListeners();
}

void Device3DSceneCache::remove(const std::string& layerId) {
  sceneLog().forget(layerId);
  const auto it = scenes_.find(layerId);
  if (it != scenes_.end()) {
    it->second->dispose();
    scenes_.erase(it);
  }
  sources_.erase(layerId);
  loading_.erase(layerId);
  failed_.erase(layerId);
  // The counter is raised, not erased. With load 1 in flight, a remove makes it 2 and the next
  // load gets 3; restarting at 1 would let the old load pass as current.
  ++generations_[layerId];
}

void Device3DSceneCache::clear() {
  sceneLog().clear();
  for (auto& [id, scene] : scenes_) scene->dispose();
  scenes_.clear();
  sources_.clear();
  loading_.clear();
  failed_.clear();
  // Raised rather than emptied, so that a load in flight is dropped on arrival.
  for (auto& [id, generation] : generations_) ++generation;
}

}  // namespace kestrune::render3d

/*
 * Tracks live engine objects in one handle-to-engine map per kind, all behind a single mutex,
 * while scene assets are only a separate atomic counter. Creation and destruction calls keep the
 * maps current, and dropping an engine clears its handles from each map. Counts are the map sizes,
 * reached by kind or by property name.
 */
#include "rendering/live_objects.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace corvane::rendering {

namespace {

// sceneAsset is the last enumerator, so its value equals the number of kinds kept in maps. A new
// kind has to go before it.
constexpr std::size_t kTracked = std::size_t(LiveKind::sceneAsset);

// Ordered as LiveKind, since liveObjectProperty casts the index of a matching name straight to the
// kind.
constexpr std::array<const char*, kTracked + 1> kNames = {
    "corvane.live.textures",      "corvane.live.materials",     "corvane.live.materialInstances",
    "corvane.live.views",         "corvane.live.scenes",        "corvane.live.cameras",
    "corvane.live.skyboxes",      "corvane.live.indirectLights", "corvane.live.swapChains",
    "corvane.live.renderTargets", "corvane.live.colorGradings", "corvane.live.renderers",
    "corvane.live.sceneAssets",
};

struct Registry {
  std::mutex mutex;
  // Per kind: handle -> the engine it was made on.
  std::array<std::unordered_map<const void*, const void*>, kTracked> made;
};

// Never destroyed: objects may be released while the library unloads.
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

std::atomic<int32_t> sceneAssets{0};

}  // namespace

void liveObjectMade(LiveKind kind, const void* handle, const void* engine) {
  if (!handle || kind == LiveKind::sceneAsset) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Recording a handle again keeps one entry and overwrites its engine, so the count does not rise
  // twice.
  r.made[std::size_t(kind)][handle] = engine;
}

void liveObjectGone(LiveKind kind, const void* handle) {
  if (!handle || kind == LiveKind::sceneAsset) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.made[std::size_t(kind)].erase(handle);
}

const void* liveObjectEngine(LiveKind kind, const void* handle) {
  if (kind == LiveKind::sceneAsset) return nullptr;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto& handles = r.made[std::size_t(kind)];
  const auto it = handles.find(handle);
  return it == handles.end() ? nullptr : it->second;
}

// Returns a snapshot in no particular order. The lock is released on return, so a caller can walk
// the result and call liveObjectGone for its handles.
std::vector<const void*> liveObjectsOf(LiveKind kind, const void* engine) {
  std::vector<const void*> out;
  if (kind == LiveKind::sceneAsset) return out;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (const auto& [handle, owner] : r.made[std::size_t(kind)]) {
    if (owner == engine) out.push_back(handle);
  }
  return out;
}

void liveObjectsOfEngineGone(const void* engine) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Only the maps are cleared; the scene-asset counter changes solely through its own two
  // functions.
  for (auto& handles : r.made) std::erase_if(handles, [engine](const auto& e) { return e.second == engine; });
}

void sceneAssetMade() { sceneAssets.fetch_add(1); }
void sceneAssetGone() { sceneAssets.fetch_sub(1); }

int32_t liveObjectCount(LiveKind kind) {
  if (kind == LiveKind::sceneAsset) return sceneAssets.load();
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return int32_t(r.made[std::size_t(kind)].size());
}

std::optional<int32_t> liveObjectProperty(const char* name) {
  if (!name) return std::nullopt;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (std::strcmp(kNames[i], name) == 0) return liveObjectCount(LiveKind(i));
  }
  return std::nullopt;
}

}  // namespace corvane::rendering

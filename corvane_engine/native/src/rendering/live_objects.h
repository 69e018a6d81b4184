#pragma once
// Counts the engine objects made through this library's functions that are still alive,
// by kind: each create records its handle, each destroy of a recorded handle removes it,
// and an engine's destruction removes everything made on it. Objects an asset makes for
// itself (a glTF model's textures and material instances) live and die with the asset and
// are covered by the scene-asset count, which counts every live SceneAsset and instance.
// The counts are answered through the debug registry exports under the names
// "corvane.live.<kind>" (for example "corvane.live.textures").
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::rendering {

enum class LiveKind : int {
  texture,
  material,
  materialInstance,
  view,
  scene,
  camera,
  skybox,
  indirectLight,
  swapChain,
  renderTarget,
  colorGrading,
  renderer,
  sceneAsset,
};

// `handle` was made on `engine`; a null handle is ignored.
void liveObjectMade(LiveKind kind, const void* handle, const void* engine);
// `handle` was destroyed; a handle never recorded is ignored.
void liveObjectGone(LiveKind kind, const void* handle);
// The engine a recorded handle was made on, or none.
const void* liveObjectEngine(LiveKind kind, const void* handle);
// The recorded objects of one kind made on `engine`.
std::vector<const void*> liveObjectsOf(LiveKind kind, const void* engine);
// Every recorded object of `engine` went with it.
void liveObjectsOfEngineGone(const void* engine);

// Scene assets are counted by their own construction and destruction.
void sceneAssetMade();
void sceneAssetGone();

int32_t liveObjectCount(LiveKind kind);
// The count named "corvane.live.<kind>", or none for any other name.
std::optional<int32_t> liveObjectProperty(const char* name);

}  // namespace corvane::rendering

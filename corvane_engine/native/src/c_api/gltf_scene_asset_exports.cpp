// SceneAsset_* exports that answer only for glTF assets, and their factory.
#include <gltfio/FilamentAsset.h>
#include <utils/Entity.h>

#include "c_api/api_types.h"
#include "c_api/twin.h"
#include "rendering/log.h"
#include "scene/gltf_scene_asset.h"

using namespace corvane;
using namespace corvane::c_api;


namespace {

// Exposes glTF-only operations on scene assets as C exports, with owningGltf as the gate to the
// concrete type. It yields null for a null handle, another asset type, an instance or a failed
// cast, so those operations reach only an asset that owns its glTF data. Setters then do nothing,
// while getters answer null or -1. The RenderThread variants queue a call to the plain export of
// the same name, so both routes apply the same checks.
GltfSceneAsset* owningGltf(TSceneAsset* asset) {
  if (!asset || asset->getType() != int32_t(SceneAssetType::gltf) || asset->isInstance()) {
    return nullptr;
  }
  return dynamic_cast<GltfSceneAsset*>(asset);
}

// The entity getters below reinterpret Filament's Entity arrays as EntityId arrays. With unequal
// sizes a caller would step through the array at the wrong stride, so the build stops here
// instead.
static_assert(sizeof(utils::Entity) == sizeof(EntityId));

}  // namespace

// The wrapper comes from plain new and leaves as a raw pointer; nothing here keeps a reference to
// it.
CORVANE_EXPORT TSceneAsset* SceneAsset_createFromFilamentAsset(TEngine* engine,
                                                               TGltfAssetLoader* loader,
                                                               TNameComponentManager* names,
                                                               TFilamentAsset* asset,
                                                               bool rebuildBuffers) {
  return guarded<TSceneAsset*>(nullptr, [&]() -> TSceneAsset* {
    return new GltfSceneAsset(asset, loader, engine, names, rebuildBuffers, nullptr, 0);
  });
}

// The asset is dereferenced before owningGltf can test for null, so the handle must be non-null.
// Type and ownership are tested separately to give each refusal its own log line.
CORVANE_EXPORT void SceneAsset_releaseSourceData(TSceneAsset* asset) {
  guardedVoid([&] {
    if (asset->getType() != int32_t(SceneAssetType::gltf)) {
      rendering::logLine("releaseSourceData only supported on glTF assets");
      return;
    }
    if (asset->isInstance()) {
      rendering::logLine("releaseSourceData must be called on the owning asset, not an instance");
      return;
    }
    if (GltfSceneAsset* gltf = owningGltf(asset)) gltf->releaseSourceData();
  });
}

CORVANE_EXPORT void SceneAsset_setFlatShading(TSceneAsset* asset, bool flat) {
  guardedVoid([&] {
    if (asset->getType() != int32_t(SceneAssetType::gltf)) {
      rendering::logLine("setFlatShading only supported on glTF assets");
      return;
    }
    // An instance passes the type test above but gets null from owningGltf, so for it the call
    // changes nothing and logs nothing.
    if (GltfSceneAsset* gltf = owningGltf(asset)) gltf->setFlatShading(flat);
  });
}

CORVANE_EXPORT TFilamentAsset* SceneAsset_getFilamentAsset(TSceneAsset* asset) {
  return guarded<TFilamentAsset*>(nullptr, [&]() -> TFilamentAsset* {
    if (asset->getType() != int32_t(SceneAssetType::gltf)) {
      rendering::logLine("Error - not a gltf asset");
      return nullptr;
    }
    GltfSceneAsset* gltf = owningGltf(asset);
    // Null without a log line means a glTF instance; the wrong asset type was already logged
    // above.
    return gltf ? gltf->filamentAsset() : nullptr;
  });
}

// The pointer leads into the Filament asset's own storage, so the caller must not free it or use
// it after that asset is gone. Its length comes from SceneAsset_getCameraEntityCount.
CORVANE_EXPORT const EntityId* SceneAsset_getCameraEntities(TSceneAsset* asset) {
  return guarded<const EntityId*>(nullptr, [&]() -> const EntityId* {
    GltfSceneAsset* gltf = owningGltf(asset);
    if (!gltf || gltf->filamentAsset()->getCameraEntityCount() == 0) return nullptr;
    return reinterpret_cast<const EntityId*>(gltf->filamentAsset()->getCameraEntities());
  });
}

CORVANE_EXPORT int64_t SceneAsset_getCameraEntityCount(TSceneAsset* asset) {
  return guarded<int64_t>(-1, [&]() -> int64_t {
    GltfSceneAsset* gltf = owningGltf(asset);
    // A count of 0 is an owning asset without cameras, while -1 is a handle that was refused. The
    // array getter answers null for both, so only the count tells them apart.
    return gltf ? int64_t(gltf->filamentAsset()->getCameraEntityCount()) : -1;
  });
}

// Same contract as the camera array: borrowed storage, and null both for no lights and for a
// refused handle.
CORVANE_EXPORT const EntityId* SceneAsset_getLightEntities(TSceneAsset* asset) {
  return guarded<const EntityId*>(nullptr, [&]() -> const EntityId* {
    GltfSceneAsset* gltf = owningGltf(asset);
    if (!gltf || gltf->filamentAsset()->getLightEntityCount() == 0) return nullptr;
    return reinterpret_cast<const EntityId*>(gltf->filamentAsset()->getLightEntities());
  });
}

CORVANE_EXPORT int64_t SceneAsset_getLightEntityCount(TSceneAsset* asset) {
  return guarded<int64_t>(-1, [&]() -> int64_t {
    GltfSceneAsset* gltf = owningGltf(asset);
    return gltf ? int64_t(gltf->filamentAsset()->getLightEntityCount()) : -1;
  });
}

CORVANE_EXPORT int32_t SceneAsset_getPrimitiveOffsetForEntity(TSceneAsset* asset, EntityId entity) {
  return guarded<int32_t>(-1, [&] {
    GltfSceneAsset* gltf = owningGltf(asset);
    // A null, non-glTF or instance handle gives -1 before the entity is looked at.
    return gltf ? gltf->primitiveOffsetFor(entity) : -1;
  });
}

// ---- twins ----

CORVANE_EXPORT void SceneAsset_createFromFilamentAssetRenderThread(
    TEngine* engine, TGltfAssetLoader* loader, TNameComponentManager* names, TFilamentAsset* asset,
    bool rebuildBuffers, void (*callback)(TSceneAsset*)) {
  guardedVoid([&] {
    // The lambda copies pointers, not the objects behind them, so engine, loader, names and asset
    // must stay alive until the queued call has run.
    queueResultTwin<TSceneAsset*>(engine, callback, true, [=] {
      return SceneAsset_createFromFilamentAsset(engine, loader, names, asset, rebuildBuffers);
    });
  });
}

CORVANE_EXPORT void SceneAsset_releaseSourceDataRenderThread(TSceneAsset* asset, uint32_t requestId,
                                                             IdCallback callback) {
  guardedVoid([&] {
    queueIdTwin(asset, requestId, callback, [=] { SceneAsset_releaseSourceData(asset); });
  });
}

CORVANE_EXPORT void SceneAsset_setFlatShadingRenderThread(TSceneAsset* asset, bool flat,
                                                          uint32_t requestId, IdCallback callback) {
  guardedVoid([&] {
    queueIdTwin(asset, requestId, callback, [=] { SceneAsset_setFlatShading(asset, flat); });
  });
}

// SceneAsset_* exports that work through the scene-asset interface, and the
// factory of geometry assets.
#include <algorithm>

#include "c_api/api_types.h"
#include "c_api/twin.h"
#include "scene/geometry_scene_asset.h"
#include "scene/gltf_scene_asset.h"

using namespace corvane;
using namespace corvane::c_api;



// The caller owns the new asset and gives it back through SceneAsset_destroy.
CORVANE_EXPORT TSceneAsset* SceneAsset_createFromBuffers(TEngine* engine, TVertexBuffer* vertices,
                                                         TIndexBuffer* indices,
                                                         TMaterialInstance** materials,
                                                         int32_t count, int32_t primitiveType,
                                                         Aabb3 box) {
  return guarded<TSceneAsset*>(nullptr, [&]() -> TSceneAsset* {
    // Regroups the six flat floats into centre and half extents; the numbers stay the same.
    const Aabb3Box bounds{{box.centerX, box.centerY, box.centerZ},
                          {box.halfExtentX, box.halfExtentY, box.halfExtentZ}};
    // A null array or a count of zero or less becomes zero materials. Without the sign test, a
    // count of -1 would turn into a huge size_t.
    const size_t n = materials && count > 0 ? size_t(count) : 0;
    return new GeometrySceneAsset(engine, vertices, indices, materials, n, uint8_t(primitiveType),
                                  bounds, nullptr);
  });
}

// The instance belongs to the asset it was made from, and SceneAsset_destroy hands it back to that
// owner. The material count is handled as in SceneAsset_createFromBuffers: null or a count below
// one passes zero.
CORVANE_EXPORT TSceneAsset* SceneAsset_createInstance(TSceneAsset* asset,
                                                      TMaterialInstance** materials, int32_t count) {
  return guarded<TSceneAsset*>(nullptr, [&] {
    return asset->createInstance(materials, materials && count > 0 ? size_t(count) : 0);
  });
}

CORVANE_EXPORT void SceneAsset_destroy(TSceneAsset* asset) {
  guardedVoid([&] {
    if (!asset) return;
    // An instance is not deleted directly: its owner keeps track of it and has to remove it
    // itself. Deleting it here would leave the owner with a dangling pointer. If there is no
    // owner, nothing happens.
    if (asset->isInstance()) {
      if (SceneAsset* owner = asset->getInstanceOwner()) owner->destroyInstance(asset);
      return;
    }
    // Reached only by assets that are not instances, which the caller owns outright.
    delete asset;
  });
}

CORVANE_EXPORT void SceneAsset_addToScene(TSceneAsset* asset, TScene* scene) {
  guardedVoid([&] { asset->addToScene(scene); });
}

CORVANE_EXPORT void SceneAsset_removeFromScene(TSceneAsset* asset, TScene* scene) {
  guardedVoid([&] { asset->removeFromScene(scene); });
}

CORVANE_EXPORT int32_t SceneAsset_getType(TSceneAsset* asset) {
  return guarded<int32_t>(-1, [&] { return asset->getType(); });
}

// Zero, the fallback here, is the id of the null entity.
CORVANE_EXPORT EntityId SceneAsset_getEntity(TSceneAsset* asset) {
  return guarded<EntityId>(0, [&] { return asset->getEntity(); });
}

CORVANE_EXPORT int32_t SceneAsset_getChildEntityCount(TSceneAsset* asset) {
  return guarded<int32_t>(0, [&] { return int32_t(asset->getChildEntityCount()); });
}

// Writes as many ids as SceneAsset_getChildEntityCount reports and has no capacity argument, so
// the caller must ask for the count first and allocate that much. If the asset has no list, out
// stays untouched.
CORVANE_EXPORT void SceneAsset_getChildEntities(TSceneAsset* asset, EntityId* out) {
  guardedVoid([&] {
    const EntityId* entities = asset->getChildEntities();
    if (entities && out) std::copy_n(entities, asset->getChildEntityCount(), out);
  });
}

CORVANE_EXPORT size_t SceneAsset_getInstanceCount(TSceneAsset* asset) {
  return guarded<size_t>(0, [&] { return asset->getInstanceCount(); });
}

CORVANE_EXPORT TSceneAsset* SceneAsset_getInstance(TSceneAsset* asset, int32_t index) {
  return guarded<TSceneAsset*>(nullptr, [&]() -> TSceneAsset* {
    // The negative test comes before the conversion to size_t, which would otherwise turn -1 into
    // a huge number. With 3 instances, 0 to 2 are valid and 3 gives null.
    if (index < 0 || size_t(index) >= asset->getInstanceCount()) return nullptr;
    return asset->getInstance(size_t(index));
  });
}

CORVANE_EXPORT Aabb3 SceneAsset_getBoundingBox(TSceneAsset* asset) {
  // Declared outside the guarded body, so a body that does not finish still leaves a zeroed box to
  // return.
  Aabb3 out{};
  guardedVoid([&] {
    // Minimum and maximum corners, converted below to centre and half extents. On an axis from -1
    // to 3, the centre is -0.5 + 1.5 = 1 and the half extent is 1.5 + 0.5 = 2. The empty box comes
    // out with centre 0 and a negative, finite half extent, by which a caller can recognize it.
    float lo[3], hi[3];
    asset->getBoundingBox(lo, hi);
    // Halved before they are combined: the empty box (largest float as minimum, its
    // negative as maximum) would otherwise overflow to infinite extents. Halving is
    // exact, so ordinary boxes come out the same.
    out = Aabb3{lo[0] * 0.5f + hi[0] * 0.5f, lo[1] * 0.5f + hi[1] * 0.5f,
                lo[2] * 0.5f + hi[2] * 0.5f, hi[0] * 0.5f - lo[0] * 0.5f,
                hi[1] * 0.5f - lo[1] * 0.5f, hi[2] * 0.5f - lo[2] * 0.5f};
  });
  return out;
}

CORVANE_EXPORT int32_t SceneAsset_getBoneCount(TSceneAsset* asset, int32_t skin) {
  return guarded<int32_t>(0, [&] { return asset->getBoneCount(skin); });
}

// Works like SceneAsset_getChildEntities: out needs room for the number that
// SceneAsset_getBoneCount gives for the same skin.
CORVANE_EXPORT void SceneAsset_getBones(TSceneAsset* asset, int32_t skin, EntityId* out) {
  guardedVoid([&] {
    const EntityId* bones = asset->getBones(skin);
    const int32_t count = asset->getBoneCount(skin);
    // The count is signed, so it is tested before the cast; zero or less copies nothing.
    if (bones && out && count > 0) std::copy_n(bones, size_t(count), out);
  });
}

// The pointer is passed on as the asset gives it, without a copy made here, so the caller must not
// free it.
CORVANE_EXPORT const char* SceneAsset_getBoneName(TSceneAsset* asset, int32_t skin, int32_t bone) {
  return guarded<const char*>(nullptr, [&] { return asset->getBoneName(skin, bone); });
}

// A geometry asset answers the buffers it was made from whatever the index; an
// owning glTF asset answers its rebuilt buffer of that primitive position.
CORVANE_EXPORT TVertexBuffer* SceneAsset_getVertexBuffer(TSceneAsset* asset, int32_t index) {
  return guarded<TVertexBuffer*>(nullptr, [&]() -> TVertexBuffer* {
    // The concrete type decides, since the common interface is not used for buffers. A null asset
    // also ends at the final null, because dynamic_cast of a null pointer gives null.
    if (auto* geometry = dynamic_cast<GeometrySceneAsset*>(asset)) return geometry->vertexBuffer();
    if (auto* gltf = dynamic_cast<GltfSceneAsset*>(asset)) return gltf->vertexBufferAt(index);
    return nullptr;
  });
}

// Follows the same order of casts as SceneAsset_getVertexBuffer, so equal indices ask for the
// vertex and index buffers of the same primitive position.
CORVANE_EXPORT TIndexBuffer* SceneAsset_getIndexBuffer(TSceneAsset* asset, int32_t index) {
  return guarded<TIndexBuffer*>(nullptr, [&]() -> TIndexBuffer* {
    if (auto* geometry = dynamic_cast<GeometrySceneAsset*>(asset)) return geometry->indexBuffer();
    if (auto* gltf = dynamic_cast<GltfSceneAsset*>(asset)) return gltf->indexBufferAt(index);
    return nullptr;
  });
}

// ---- twins ----

CORVANE_EXPORT void SceneAsset_createFromBuffersRenderThread(
    TEngine* engine, TVertexBuffer* vertices, TIndexBuffer* indices, TMaterialInstance** materials,
    int32_t count, int32_t primitiveType, Aabb3 box, void (*callback)(TSceneAsset*)) {
  guardedVoid([&] {
    // The box is copied, but of the materials only the array's address is. The array must
    // therefore stay valid until the callback has delivered the asset.
    queueResultTwin<TSceneAsset*>(engine, callback, true, [=] {
      return SceneAsset_createFromBuffers(engine, vertices, indices, materials, count,
                                          primitiveType, box);
    });
  });
}

CORVANE_EXPORT void SceneAsset_createInstanceRenderThread(TSceneAsset* asset,
                                                          TMaterialInstance** materials,
                                                          int32_t count,
                                                          void (*callback)(TSceneAsset*)) {
  guardedVoid([&] {
    // Here too the materials array is read only when the job runs, and the source asset must still
    // exist then.
    queueResultTwin<TSceneAsset*>(asset, callback, true,
                                  [=] { return SceneAsset_createInstance(asset, materials, count); });
  });
}

CORVANE_EXPORT void SceneAsset_destroyRenderThread(TSceneAsset* asset, uint32_t requestId,
                                                   IdCallback callback) {
  // The asset is gone once this job has run, so queue any other work on it beforehand and do not
  // use the pointer afterwards.
  guardedVoid([&] { queueIdTwin(asset, requestId, callback, [=] { SceneAsset_destroy(asset); }); });
}

CORVANE_EXPORT void SceneAsset_addToSceneRenderThread(TSceneAsset* asset, TScene* scene,
                                                      uint32_t requestId, IdCallback callback) {
  guardedVoid([&] {
    // Asset and scene are both captured as pointers and have to live until the completion.
    queueIdTwin(asset, requestId, callback, [=] { SceneAsset_addToScene(asset, scene); });
  });
}

CORVANE_EXPORT void SceneAsset_removeFromSceneRenderThread(TSceneAsset* asset, TScene* scene,
                                                           uint32_t requestId, IdCallback callback) {
  guardedVoid([&] {
    // Queue this before the asset's destroy twin, since the job calls into the asset.
    queueIdTwin(asset, requestId, callback, [=] { SceneAsset_removeFromScene(asset, scene); });
  });
}

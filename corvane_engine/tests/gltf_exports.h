/*
 * Gives three gltfio classes the T-prefixed names used in the signatures, then declares the
 * functions with C linkage. Several functions have two forms: a plain one, and one with
 * RenderThread in its name that returns nothing and takes a callback. The callback's parameter has
 * the type the plain form returns; where that is void, a uint32_t comes before the callback, which
 * then takes an int32_t. C linkage leaves parameter types out of the symbol, so a declaration that
 * differs from its definition can still link and only go wrong at run time.
 */
#pragma once
// Declarations of the glTF, scene-asset, transform and renderable exports the
// tests call.
#include <gltfio/AssetLoader.h>
#include <gltfio/MaterialProvider.h>
#include <gltfio/ResourceLoader.h>

#include "c_api/api_types.h"
#include "scene/gltf_document.h"
#include "scene/scene_asset.h"

using TGltfAssetLoader = gltfio::AssetLoader;
using TGltfResourceLoader = gltfio::ResourceLoader;
using TMaterialProvider = gltfio::MaterialProvider;

extern "C" {
TGltfAssetLoader* GltfAssetLoader_create(TEngine*, TMaterialProvider*, TNameComponentManager*);
// The callback is a plain function pointer without a user-data argument. A lambda passed here
// therefore cannot capture, and a test has to carry the result out through static or global state.
void GltfAssetLoader_createRenderThread(TEngine*, TMaterialProvider*, TNameComponentManager*,
                                        void (*)(TGltfAssetLoader*));
void GltfAssetLoader_destroy(TGltfAssetLoader*);
// This yields a TFilamentAsset, which most SceneAsset_ calls do not accept.
// SceneAsset_createFromFilamentAsset takes it, together with a loader, and returns the TSceneAsset
// they need.
TFilamentAsset* GltfAssetLoader_load(TEngine*, TGltfAssetLoader*, const uint8_t*, size_t, uint32_t);
TMaterialProvider* GltfAssetLoader_getMaterialProvider(TGltfAssetLoader*);
TMaterialInstance* GltfAssetLoader_getMaterialInstance(TRenderableManager*, TFilamentAsset*);
void GltfAssetLoader_loadRenderThread(TEngine*, TGltfAssetLoader*, const uint8_t*, size_t, uint32_t,
                                      void (*)(TFilamentAsset*));
TGltfResourceLoader* GltfResourceLoader_create(TEngine*);
void GltfResourceLoader_createRenderThread(TEngine*, void (*)(TGltfResourceLoader*));
// The engine comes before the loader here, while the addResourceData and loadResources calls take
// the loader first and no engine.
void GltfResourceLoader_destroyRenderThread(TEngine*, TGltfResourceLoader*, uint32_t,
                                            void (*)(int32_t));
void GltfResourceLoader_addResourceDataRenderThread(TGltfResourceLoader*, const char*,
                                                    const uint8_t*, size_t, uint32_t,
                                                    void (*)(int32_t));
void GltfResourceLoader_loadResourcesRenderThread(TGltfResourceLoader*, TFilamentAsset*,
                                                  void (*)(bool));
void GltfResourceLoader_destroy(TEngine*, TGltfResourceLoader*);
void GltfResourceLoader_addResourceData(TGltfResourceLoader*, const char*, const uint8_t*, size_t);
bool GltfResourceLoader_loadResources(TGltfResourceLoader*, TFilamentAsset*);
// The update call returns nothing, so a caller that wants to know how far loading is has to ask
// the separate progress call.
bool GltfResourceLoader_asyncBeginLoad(TGltfResourceLoader*, TFilamentAsset*);
void GltfResourceLoader_asyncUpdateLoad(TGltfResourceLoader*);
float GltfResourceLoader_asyncGetLoadProgress(TGltfResourceLoader*);
size_t FilamentAsset_getEntityCount(TFilamentAsset*);
// The array's capacity is not passed, so the function cannot check it. Size the array from
// FilamentAsset_getEntityCount first.
size_t FilamentAsset_getEntities(TFilamentAsset*, EntityId*);
const void* FilamentAsset_getSourceAsset(TFilamentAsset*);
// The returned array comes without a length; read it together with
// FilamentAsset_getResourceUriCount.
const char* const* FilamentAsset_getResourceUris(TFilamentAsset*);
uint32_t FilamentAsset_getResourceUriCount(TFilamentAsset*);
// The mesh goes out through the last argument, leaving the int32_t as the only direct result.
// GltfParser_freeMeshData takes the same struct.
int32_t GltfParser_parseBuffer(const uint8_t*, size_t, const char*, TMeshData*);
void GltfParser_freeMeshData(TMeshData*);

TSceneAsset* SceneAsset_createFromFilamentAsset(TEngine*, TGltfAssetLoader*, TNameComponentManager*,
                                                TFilamentAsset*, bool);
void SceneAsset_createFromFilamentAssetRenderThread(TEngine*, TGltfAssetLoader*,
                                                    TNameComponentManager*, TFilamentAsset*, bool,
                                                    void (*)(TSceneAsset*));
void SceneAsset_releaseSourceData(TSceneAsset*);
void SceneAsset_setFlatShading(TSceneAsset*, bool);
TFilamentAsset* SceneAsset_getFilamentAsset(TSceneAsset*);
// Cameras and lights come back as a bare pointer, with the length in a separate int64_t call.
const EntityId* SceneAsset_getCameraEntities(TSceneAsset*);
int64_t SceneAsset_getCameraEntityCount(TSceneAsset*);
const EntityId* SceneAsset_getLightEntities(TSceneAsset*);
int64_t SceneAsset_getLightEntityCount(TSceneAsset*);
int32_t SceneAsset_getPrimitiveOffsetForEntity(TSceneAsset*, EntityId);
TSceneAsset* SceneAsset_createInstance(TSceneAsset*, TMaterialInstance**, int32_t);
void SceneAsset_destroy(TSceneAsset*);
void SceneAsset_destroyRenderThread(TSceneAsset*, uint32_t, void (*)(int32_t));
void SceneAsset_addToScene(TSceneAsset*, TScene*);
void SceneAsset_removeFromScene(TSceneAsset*, TScene*);
int32_t SceneAsset_getType(TSceneAsset*);
EntityId SceneAsset_getEntity(TSceneAsset*);
int32_t SceneAsset_getChildEntityCount(TSceneAsset*);
// As with FilamentAsset_getEntities, no capacity is passed: the caller's array must have room for
// SceneAsset_getChildEntityCount entries.
void SceneAsset_getChildEntities(TSceneAsset*, EntityId*);
size_t SceneAsset_getInstanceCount(TSceneAsset*);
// The index is int32_t while SceneAsset_getInstanceCount returns size_t, so a loop over the
// instances needs a conversion.
TSceneAsset* SceneAsset_getInstance(TSceneAsset*, int32_t);
Aabb3 SceneAsset_getBoundingBox(TSceneAsset*);
int32_t SceneAsset_getBoneCount(TSceneAsset*, int32_t);
void SceneAsset_getBones(TSceneAsset*, int32_t, EntityId*);
const char* SceneAsset_getBoneName(TSceneAsset*, int32_t, int32_t);
void* SceneAsset_getVertexBuffer(TSceneAsset*, int32_t);
void* SceneAsset_getIndexBuffer(TSceneAsset*, int32_t);

void TransformManager_createComponent(TTransformManager*, EntityId);
void TransformManager_removeComponent(TTransformManager*, EntityId);
bool TransformManager_hasComponent(TTransformManager*, EntityId);
size_t TransformManager_getComponentCount(TTransformManager*);
bool TransformManager_empty(TTransformManager*);
void TransformManager_setTransform(TTransformManager*, EntityId, double4x4);
void TransformManager_setTransformRenderThread(TTransformManager*, EntityId, double4x4, uint32_t,
                                               void (*)(int32_t));
double4x4 TransformManager_getLocalTransform(TTransformManager*, EntityId);
double4x4 TransformManager_getWorldTransform(TTransformManager*, EntityId);
EntityId TransformManager_getParent(TTransformManager*, EntityId);
EntityId TransformManager_getAncestor(TTransformManager*, EntityId);
size_t TransformManager_getChildCount(TTransformManager*, EntityId);
// Unlike SceneAsset_getChildEntities, this one takes an int32_t after the array. The matching
// count is a size_t and has to be narrowed.
void TransformManager_getChildren(TTransformManager*, EntityId, EntityId*, int32_t);
void TransformManager_setParent(TTransformManager*, EntityId, EntityId, bool);
void TransformManager_openLocalTransformTransaction(TTransformManager*);
void TransformManager_commitLocalTransformTransaction(TTransformManager*);
bool TransformManager_transformToUnitCube(TTransformManager*, EntityId, Aabb3);
}

// AnimationManager_* exports: glTF, morph and bone animations of scene assets and
// the skeleton queries that go with them.
#include <algorithm>
#include <cstring>
#include <string>

#include <math/mat4.h>

#include "c_api/api_types.h"
#include "c_api/twin.h"
#include "scene/animation_gltf_target.h"
#include "scene/animation_manager.h"
#include "scene/gltf_scene_asset.h"

using namespace corvane;
using namespace corvane::c_api;
using corvane::animation::gltfTarget;
using corvane::rendering::logLine;

namespace {

// Written into the caller's name buffer in place of an animation name, so callers recognise a
// failed lookup by comparing text. It takes 25 bytes with its terminator, which even a lookup that
// fails needs room for.
constexpr const char* kNotFound = "FILAMENT_ERROR_NOT_FOUND";
// Animation indices are kept in 8 signed bits.
constexpr int32_t kMaxAnimationIndex = 127;

// Cuts a path down to what follows its last slash, so "a/b/c.cpp" gives "c.cpp" and a path without
// a slash comes back whole. The result points into the argument and is not a new string, which
// suits the __FILE__ literals passed here.
const char* sourceName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Turns the plain integer id that crosses the C interface back into an entity handle. It does not
// look at whether the entity is still alive.
utils::Entity entityOf(EntityId id) { return utils::Entity::import(id); }

// A null destination is ignored and a null name is written as an empty string. The copy includes
// the terminator and no buffer size is known here, so the caller must supply at least the length
// of the name plus one byte.
void copyName(char* out, const char* name) {
  if (!out) return;
  if (!name) name = "";
  std::memcpy(out, name, std::strlen(name) + 1);
}

// The sign is tested first because a negative index cast to size_t would turn into a huge number.
// The upper limit is the smaller of the two: an asset with 3 animations accepts 0 to 2, one with
// 200 accepts 0 to 127.
bool playableIndex(const animation::AnimationTarget& target, int32_t index) {
  return index >= 0 && index <= kMaxAnimationIndex && size_t(index) < target.animationCount();
}

}  // namespace

// The caller owns the returned manager and gives it back through AnimationManager_destroy. A null
// engine yields null and no manager is built.
CORVANE_EXPORT TAnimationManager* AnimationManager_create(TEngine* engine) {
  // The result type is spelled out twice because nullptr has a type of its own: neither the
  // template argument nor the lambda's two returns would otherwise agree on a manager pointer.
  return guarded<TAnimationManager*>(nullptr, [&]() -> TAnimationManager* {
    if (!engine) return nullptr;
    return new AnimationManager(engine);
  });
}

// Deleting null does nothing, so the null that a failed create returns may be passed in here.
CORVANE_EXPORT void AnimationManager_destroy(TAnimationManager* manager) {
  guardedVoid([&] { delete manager; });
}

// Returns false when the asset yields no glTF target, and then the manager is not touched.
CORVANE_EXPORT bool AnimationManager_addGltfAnimationComponent(TAnimationManager* manager,
                                                               TSceneAsset* asset) {
  return guarded(false, [&] {
    auto target = gltfTarget(asset);
    if (!target) return false;
    // The target is moved into the manager, so the local must not be used after this line.
    manager->addGltfAnimationComponent(std::move(target));
    return true;
  });
}

CORVANE_EXPORT bool AnimationManager_removeGltfAnimationComponent(TAnimationManager* manager,
                                                                  TSceneAsset* asset) {
  return guarded(false, [&] {
    auto target = gltfTarget(asset);
    if (!target) return false;
    // Removal goes by the root entity alone. The target made for this call only serves to find
    // that root and need not be the object that was handed over when the component was added.
    manager->removeGltfAnimationComponent(target->root());
    return true;
  });
}

// Same steps as for the glTF component, but this registers the asset for bone animation. The two
// kinds are added and removed by separate calls.
CORVANE_EXPORT bool AnimationManager_addBoneAnimationComponent(TAnimationManager* manager,
                                                               TSceneAsset* asset) {
  return guarded(false, [&] {
    auto target = gltfTarget(asset);
    if (!target) return false;
    manager->addBoneAnimationComponent(std::move(target));
    return true;
  });
}

CORVANE_EXPORT bool AnimationManager_removeBoneAnimationComponent(TAnimationManager* manager,
                                                                  TSceneAsset* asset) {
  return guarded(false, [&] {
    auto target = gltfTarget(asset);
    if (!target) return false;
    manager->removeBoneAnimationComponent(target->root());
    return true;
  });
}

// Takes an entity rather than an asset, so there is no glTF check to fail and the result is true
// once the manager's call returns.
CORVANE_EXPORT bool AnimationManager_addMorphAnimationComponent(TAnimationManager* manager,
                                                                EntityId entity) {
  return guarded(false, [&] {
    manager->addMorphAnimationComponent(entityOf(entity));
    return true;
  });
}

CORVANE_EXPORT void AnimationManager_removeMorphAnimationComponent(TAnimationManager* manager,
                                                                   EntityId entity) {
  guardedVoid([&] { manager->removeMorphAnimationComponent(entityOf(entity)); });
}

CORVANE_EXPORT bool AnimationManager_playGltfAnimation(TAnimationManager* manager,
                                                       TSceneAsset* asset, int32_t index,
                                                       bool loop, bool reverse, bool replaceActive,
                                                       float crossfade, float startOffset,
                                                       float speed) {
  // The result separates two kinds of refusal. When the manager declines to play, the index is
  // looked at again to decide whether the caller is told of a failure.
  return guarded(false, [&] {
    auto target = gltfTarget(asset);
    if (!target) return false;
    // The target is passed without a move because the fallback below still reads its animation
    // count.
    if (manager->playGltfAnimation(target, index, loop, reverse, replaceActive, crossfade,
                                   startOffset, speed)) {
      return true;
    }
    // A negative index or a cross-fade without replacing is told by its printed line
    // alone; an index the asset does not have is a failure.
    return index < 0 || playableIndex(*target, index);
  });
}

// True means only that the asset was glTF. The index goes to the manager unchecked, and whether
// that animation was playing is not reported.
CORVANE_EXPORT bool AnimationManager_stopGltfAnimation(TAnimationManager* manager,
                                                       TSceneAsset* asset, int32_t index) {
  return guarded(false, [&] {
    auto target = gltfTarget(asset);
    if (!target) return false;
    manager->stopGltfAnimation(target->root(), index);
    return true;
  });
}

CORVANE_EXPORT bool AnimationManager_setGltfAnimationTime(TAnimationManager* manager,
                                                          TSceneAsset* asset, int32_t index,
                                                          float time) {
  return guarded(false, [&] {
    auto target = gltfTarget(asset);
    if (!target) return false;
    // Here the manager's own answer is returned, so false can mean either a wrong asset type or a
    // time or index the manager did not accept.
    return manager->setGltfAnimationTime(*target, index, time);
  });
}

CORVANE_EXPORT int32_t AnimationManager_getGltfAnimationCount(TAnimationManager* /*manager*/,
                                                              TSceneAsset* asset) {
  // A count of 0 is a valid answer for a glTF asset without animations, so -1 is what marks an
  // asset of the wrong type.
  return guarded<int32_t>(-1, [&] {
    auto target = gltfTarget(asset);
    if (!target) {
      logLine("Incorrect asset type, gltf expected");
      return -1;
    }
    return int32_t(target->animationCount());
  });
}

CORVANE_EXPORT float AnimationManager_getGltfAnimationDuration(TAnimationManager* /*manager*/,
                                                               TSceneAsset* asset,
                                                               int32_t index) {
  // Failure is -1 rather than 0, which leaves 0 free for an animation that really has no length.
  // Both a wrong asset and an index out of range give -1, and neither is logged.
  return guarded(-1.0f, [&] {
    auto target = gltfTarget(asset);
    if (!target) return -1.0f;
    // Only the asset's own count limits the index here. With 200 animations, index 130 still has a
    // duration, although playableIndex rejects it.
    if (index < 0 || size_t(index) >= target->animationCount()) return -1.0f;
    return target->animationDuration(size_t(index));
  });
}

CORVANE_EXPORT void AnimationManager_getGltfAnimationName(TAnimationManager* /*manager*/,
                                                          TSceneAsset* asset, char* outName,
                                                          int32_t index) {
  // A non-glTF asset and a bad index write the same marker text, so the caller cannot tell the two
  // apart from the buffer.
  guardedVoid([&] {
    auto target = gltfTarget(asset);
    if (!target) {
      copyName(outName, kNotFound);
      return;
    }
    if (index < 0 || size_t(index) >= target->animationCount()) {
      copyName(outName, kNotFound);
      return;
    }
    copyName(outName, target->animationName(size_t(index)));
  });
}

// Nothing is checked on this side: the pointers, the counts and the frame length go to the manager
// as given, and its result is the result of the export. The frame length is in milliseconds.
CORVANE_EXPORT bool AnimationManager_setMorphAnimation(TAnimationManager* manager, EntityId entity,
                                                       const float* morphData,
                                                       const uint32_t* morphIndices,
                                                       int32_t numMorphTargets, int32_t numFrames,
                                                       float frameLengthInMs) {
  return guarded(false, [&] {
    return manager->setMorphAnimation(entityOf(entity), morphData, morphIndices, numMorphTargets,
                                      numFrames, frameLengthInMs);
  });
}

CORVANE_EXPORT bool AnimationManager_clearMorphAnimation(TAnimationManager* manager,
                                                         EntityId entity) {
  // Reports true even if the entity had no morph animation to clear, since the manager's call
  // gives nothing back to test.
  return guarded(false, [&] {
    manager->clearMorphAnimation(entityOf(entity));
    return true;
  });
}

CORVANE_EXPORT bool AnimationManager_setMorphTargetWeights(TAnimationManager* manager,
                                                           EntityId entity, const float* weights,
                                                           int32_t count) {
  // The weights array must hold at least as many floats as count says. The manager decides whether
  // the call succeeded.
  return guarded(false, [&] {
    return manager->setMorphTargetWeights(entityOf(entity), weights, count);
  });
}

CORVANE_EXPORT int32_t AnimationManager_getMorphTargetNameCount(TAnimationManager* /*manager*/,
                                                                TSceneAsset* asset,
                                                                EntityId entity) {
  // The answer comes from the asset and the entity, so the manager argument is unused and stays
  // unnamed.
  return guarded<int32_t>(-1, [&] { return animation::morphTargetCount(asset, entity); });
}

CORVANE_EXPORT void AnimationManager_getMorphTargetName(TAnimationManager* /*manager*/,
                                                        TSceneAsset* asset, EntityId entity,
                                                        char* outName, int32_t index) {
  guardedVoid([&] {
    // If the name comes back as a temporary string, it lives until the end of this full
    // expression, so the characters are still valid while copyName reads them. Storing the c_str()
    // pointer first and copying later would break that.
    copyName(outName, animation::morphTargetName(asset, entity, index).c_str());
  });
}

// The time units differ within one call: the frame length is in milliseconds, both fades are in
// seconds. For example, 30 frames of 50 ms run for 1.5 seconds, and a fade of half a second is
// passed as 0.5, not 500.
CORVANE_EXPORT bool AnimationManager_addBoneAnimation(TAnimationManager* manager,
                                                      TSceneAsset* asset, int32_t skinIndex,
                                                      int32_t boneIndex, const float* frameData,
                                                      int32_t numFrames, float frameLengthInMs,
                                                      float fadeOutInSecs, float fadeInInSecs,
                                                      float maxDelta, bool loop) {
  return guarded(false, [&] {
    auto target = gltfTarget(asset);
    if (!target) return false;
    // The skin and bone indices are not checked before this point, so a false result can come from
    // the manager as well as from the asset check above.
    return manager->addBoneAnimation(std::move(target), skinIndex, boneIndex, frameData,
                                     numFrames, frameLengthInMs, fadeOutInSecs, fadeInInSecs,
                                     maxDelta, loop);
  });
}

CORVANE_EXPORT void AnimationManager_getInverseBindMatrix(TAnimationManager* /*manager*/,
                                                          TSceneAsset* asset, int32_t skinIndex,
                                                          int32_t boneIndex, float* out) {
  guardedVoid([&] {
    // The type tag is tested before the cast, and a null asset stops the chain at its first term.
    // All failures end in a null instance, which the next test handles in one place.
    auto* instance = asset && asset->getType() == int32_t(SceneAssetType::gltf)
                         ? dynamic_cast<GltfSceneAssetInstance*>(asset)
                         : nullptr;
    if (!instance) {
      logLine("Error: %s:%d AnimationManager_getInverseBindMatrix can only be called with an "
              "GltfSceneAssetInstance",
              sourceName(__FILE__), __LINE__);
      return;
    }
    // The target is built on the stack over the instance, because it is needed just for this query
    // and is not handed to the manager.
    const animation::GltfAnimationTarget target(*instance);
    // A negative skin index becomes an empty span. The bone test below then fails for any bone, so
    // both bad indices end in the same log line.
    const auto matrices =
        skinIndex < 0 ? std::span<const filament::math::mat4f>() : target.inverseBindMatrices(size_t(skinIndex));
    // A skin with 20 matrices accepts bones 0 to 19. A null output pointer is reported with the
    // same message, even when both indices are good.
    if (boneIndex < 0 || size_t(boneIndex) >= matrices.size() || !out) {
      logLine("Error: %s:%d No inverse bind matrix for bone %d of skin %d", sourceName(__FILE__),
              __LINE__, boneIndex, skinIndex);
      return;
    }
    // Copies one matrix as 16 floats in the memory order of mat4f, column after column. On the
    // failure paths above the output keeps what it held before.
    std::memcpy(out, &matrices[size_t(boneIndex)], 16 * sizeof(float));
  });
}

// Fills out with one matrix of 16 floats per bone of the skin. The caller must know the exact bone
// count beforehand, since numBones has to match it and is not treated as a maximum.
CORVANE_EXPORT void AnimationManager_getRestLocalTransforms(TAnimationManager* manager,
                                                            TSceneAsset* asset, int32_t skinIndex,
                                                            float* out, int32_t numBones) {
  guardedVoid([&] {
    auto* instance = asset && asset->getType() == int32_t(SceneAssetType::gltf)
                         ? dynamic_cast<GltfSceneAssetInstance*>(asset)
                         : nullptr;
    // A wrong asset type or a negative skin returns without a log line and leaves the output
    // unwritten.
    if (!instance || skinIndex < 0) return;
    const animation::GltfAnimationTarget target(*instance);
    const auto rest = manager->restLocalTransforms(target, size_t(skinIndex));
    // The negative test comes first so that the cast to size_t cannot wrap. With 20 bones in the
    // skin, both 19 and 21 are refused, and the log line tells the caller the number to use.
    if (numBones < 0 || rest.size() != size_t(numBones)) {
      logLine("Error - %zu bone transforms available but you only specified %d.", rest.size(),
              numBones);
      return;
    }
    if (!out) return;
    // Bone j starts at float j * 16, so bone 2 fills floats 32 to 47, and 20 bones need room for
    // 320 floats.
    for (size_t j = 0; j < rest.size(); ++j) std::memcpy(out + j * 16, &rest[j], 16 * sizeof(float));
  });
}

CORVANE_EXPORT void AnimationManager_resetToRestPose(TAnimationManager* manager, TSceneAsset* asset) {
  guardedVoid([&] {
    auto target = gltfTarget(asset);
    if (!target) {
      logLine("Error - incorrect asset type, cannot reset to reset pose");
      return;
    }
    manager->resetToRestPose(*target);
  });
}

// True says that the asset was glTF and the manager's update returned. It does not say whether any
// matrix changed.
CORVANE_EXPORT bool AnimationManager_updateBoneMatrices(TAnimationManager* manager,
                                                        TSceneAsset* asset) {
  return guarded(false, [&] {
    auto target = gltfTarget(asset);
    if (!target) return false;
    manager->updateBoneMatrices(*target);
    return true;
  });
}

CORVANE_EXPORT void AnimationManager_update(TAnimationManager* manager, uint64_t frameTimeNanos) {
  guardedVoid([&] { manager->update(frameTimeNanos); });
}

// ---- twins ----

CORVANE_EXPORT void AnimationManager_createRenderThread(TEngine* engine,
                                                        void (*callback)(TAnimationManager*)) {
  // The manager is built inside the queued function, so its pointer reaches the caller through the
  // callback and not as a return value.
  guardedVoid([&] {
    queueResultTwin<TAnimationManager*>(engine, callback, true,
                                        [=] { return AnimationManager_create(engine); });
  });
}

CORVANE_EXPORT void AnimationManager_destroyRenderThread(TAnimationManager* manager,
                                                         uint32_t requestId, IdCallback callback) {
  guardedVoid([&] {
    queueIdTwin(manager, requestId, callback, [=] { AnimationManager_destroy(manager); });
  });
}

CORVANE_EXPORT void AnimationManager_setGltfAnimationTimeRenderThread(
    TAnimationManager* manager, TSceneAsset* asset, int32_t index, float time, uint32_t requestId,
    IdCallback callback) {
  guardedVoid([&] {
    // The lambda drops the bool of the direct call, so a wrong asset or index does not show in the
    // callback, which is tied to the request id alone.
    queueIdTwin(manager, requestId, callback,
                [=] { AnimationManager_setGltfAnimationTime(manager, asset, index, time); });
  });
}

CORVANE_EXPORT void AnimationManager_setMorphTargetWeightsRenderThread(
    TAnimationManager* manager, EntityId entity, const float* weights, int32_t count,
    void (*callback)(bool)) {
  guardedVoid([&] {
    // The lambda captures the weights pointer and not the floats behind it. The caller must keep
    // the array alive and unchanged until the queued call has run.
    queueResultTwin<bool>(manager, callback, false, [=] {
      return AnimationManager_setMorphTargetWeights(manager, entity, weights, count);
    });
  });
}

CORVANE_EXPORT void AnimationManager_resetToRestPoseRenderThread(TAnimationManager* manager,
                                                                 TSceneAsset* asset,
                                                                 uint32_t requestId,
                                                                 IdCallback callback) {
  guardedVoid([&] {
    queueIdTwin(manager, requestId, callback,
                [=] { AnimationManager_resetToRestPose(manager, asset); });
  });
}

CORVANE_EXPORT void AnimationManager_updateBoneMatricesRenderThread(TAnimationManager* manager,
                                                                    TSceneAsset* asset,
                                                                    void (*callback)(bool)) {
  guardedVoid([&] {
    // Unlike the twins that answer with a request id, this one passes the bool of the direct call
    // to the callback.
    queueResultTwin<bool>(manager, callback, false,
                          [=] { return AnimationManager_updateBoneMatrices(manager, asset); });
  });
}

CORVANE_EXPORT void AnimationManager_updateRenderThread(TAnimationManager* manager,
                                                        uint64_t frameTimeNanos,
                                                        uint32_t requestId, IdCallback callback) {
  guardedVoid([&] {
    queueIdTwin(manager, requestId, callback,
                [=] { AnimationManager_update(manager, frameTimeNanos); });
  });
}

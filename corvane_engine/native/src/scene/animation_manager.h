#pragma once
// Plays animations on scene assets: glTF animations of a loaded asset, caller-supplied
// morph-weight tables and per-joint transform tracks, and answers the skeleton queries
// that go with them. One manager per engine; the render manager advances it once per
// frame with the frame time.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <math/mat4.h>
#include <utils/Entity.h>

#include "c_api/api_types.h"
#include "rendering/visibility.h"
#include "scene/animation_component_managers.h"
#include "scene/animation_target.h"

namespace corvane {

class CORVANE_API AnimationManager {
 public:
  explicit AnimationManager(TEngine* engine);
  ~AnimationManager();

  AnimationManager(const AnimationManager&) = delete;
  AnimationManager& operator=(const AnimationManager&) = delete;

  TEngine* engine() const { return engine_; }

  // Advances every glTF, then every morph, then every bone animation to the frame
  // time (nanoseconds; only differences between frame times matter).
  void update(uint64_t frameTimeNanos);

  // ---- glTF animations of an instance ----
  void addGltfAnimationComponent(std::shared_ptr<animation::AnimationTarget> target);
  void removeGltfAnimationComponent(utils::Entity root);
  // Starts animation `index`; false (nothing started, a line printed) when the
  // request cannot be played.
  bool playGltfAnimation(std::shared_ptr<animation::AnimationTarget> target, int32_t index,
                         bool loop, bool reverse, bool replaceActive, float crossfade,
                         float startOffset, float speed);
  // Removes every running record of animation `index`; the pose stays.
  void stopGltfAnimation(utils::Entity root, int32_t index);
  // Poses animation `index` at `seconds` without making a record.
  bool setGltfAnimationTime(animation::AnimationTarget& target, int32_t index, float seconds);

  // ---- morph animations of a renderable entity ----
  void addMorphAnimationComponent(utils::Entity entity);
  void removeMorphAnimationComponent(utils::Entity entity);
  // Appends a table of `numFrames` rows of `numMorphTargets` weights; false (nothing
  // stored, a line printed) for a table that cannot be played.
  bool setMorphAnimation(utils::Entity entity, const float* morphData,
                         const uint32_t* morphIndices, int32_t numMorphTargets, int32_t numFrames,
                         float frameLengthInMs);
  void clearMorphAnimation(utils::Entity entity);
  // Weights 0 .. count - 1 of the entity's renderable; false when it has none.
  bool setMorphTargetWeights(utils::Entity entity, const float* weights, int32_t count);
  filament::math::float4 morphTargetWeights(utils::Entity entity) const;

  // ---- bone animations of a skinned instance ----
  void addBoneAnimationComponent(std::shared_ptr<animation::AnimationTarget> target);
  void removeBoneAnimationComponent(utils::Entity root);
  // Appends `numFrames` local transforms (16 column-major floats each) for one joint;
  // false (nothing stored, a line printed) for a track that cannot be played.
  bool addBoneAnimation(std::shared_ptr<animation::AnimationTarget> target, int32_t skinIndex,
                        int32_t boneIndex, const float* frameData, int32_t numFrames,
                        float frameLengthInMs, float fadeOutInSecs, float fadeInInSecs,
                        float maxDelta, bool loop);
  // The rest local transform of every joint of a skin, in joint order, worked out
  // from the inverse bind matrices; empty for a skin the target lacks.
  std::vector<filament::math::mat4f> restLocalTransforms(const animation::AnimationTarget& target,
                                                         size_t skin) const;
  // Puts every joint of every skin back to its rest local transform.
  void resetToRestPose(animation::AnimationTarget& target);
  void updateBoneMatrices(animation::AnimationTarget& target);

  // Component state, for the exports and for inspection.
  animation::GltfAnimationComponentManager& gltfAnimations() { return gltf_; }
  animation::MorphAnimationComponentManager& morphAnimations() { return morph_; }
  animation::BoneAnimationComponentManager& boneAnimations() { return bone_; }
  std::mutex& lock() { return lock_; }

 private:
  TEngine* engine_;
  mutable std::mutex lock_;
  animation::GltfAnimationComponentManager gltf_;
  animation::MorphAnimationComponentManager morph_;
  animation::BoneAnimationComponentManager bone_;
};

}  // namespace corvane

using TAnimationManager = corvane::AnimationManager;

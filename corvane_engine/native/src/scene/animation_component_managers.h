#pragma once
// The running animations of the engine, one component manager per kind: glTF
// animations played through an instance's animator, caller-supplied morph-weight
// tables, and caller-supplied transform tracks for single joints. Each manager maps
// an entity to the list of animations running on it and advances them per frame.
//
// Callers hold the animation manager's lock around every call.
#include <cstdint>
#include <memory>
#include <vector>

#include <math/mat4.h>
#include <math/quat.h>
#include <math/vec3.h>
#include <math/vec4.h>
#include <utils/Entity.h>
#include <utils/SingleInstanceComponentManager.h>

#include "rendering/visibility.h"
#include "scene/animation_target.h"

namespace filament {
class TransformManager;
class RenderableManager;
}  // namespace filament

namespace corvane::animation {

// One playing glTF animation.
struct GltfAnimation {
  uint64_t startTimeNanos = 0;  // frame time of the first update that saw it; 0 = not started
  float startOffsetSecs = 0.0f;
  bool loop = false;
  bool reverse = false;  // kept as given; playback always runs forwards
  float durationSecs = 0.0f;
  float speed = 1.0f;
  int8_t animationIndex = -1;
};

struct GltfAnimationComponent {
  std::shared_ptr<AnimationTarget> target;
  // The animation being faded out; only its start time and index are read, and an
  // index of -1 means no cross-fade is running.
  GltfAnimation fadeFrom;
  float crossfadeSecs = 0.0f;
  std::vector<GltfAnimation> animations;  // in the order they were started
};

// One playing table of morph-target weights, one row per frame.
struct MorphAnimation {
  uint64_t startTimeNanos = 0;
  float startOffsetSecs = 0.0f;
  bool loop = false;
  bool reverse = false;
  float durationSecs = 0.0f;
  float speed = 1.0f;
  int32_t numFrames = 0;
  float frameLengthInMs = 0.0f;
  std::vector<float> frameData;        // frame-major: every target of frame 0, then frame 1 ...
  std::vector<uint32_t> morphIndices;  // column j of frameData weighs target morphIndices[j]
};

struct MorphAnimationComponent {
  std::vector<MorphAnimation> animations;
};

// One playing transform track of a single joint, with fade-in and fade-out.
struct BoneAnimation {
  uint64_t startTimeNanos = 0;
  float startOffsetSecs = 0.0f;
  bool loop = false;
  bool reverse = false;
  float durationSecs = 0.0f;
  float speed = 1.0f;
  int32_t numFrames = 0;
  uint64_t boneIndex = 0;
  uint64_t skinIndex = 0;
  float frameLengthInMs = 0.0f;
  std::vector<filament::math::mat4f> frames;  // local transforms, one per frame
  float fadeOutInSecs = 0.0f;
  float fadeInInSecs = 0.0f;
  float maxDelta = 1.0f;  // upper bound of the blend weight of one update
};

struct BoneAnimationComponent {
  std::shared_ptr<AnimationTarget> target;
  std::vector<BoneAnimation> animations;
};

// ---- pose maths shared by the updates, the cross-fade and the rest pose ----

struct Pose {
  filament::math::float3 translation{0.0f};
  filament::math::quatf rotation{1.0f};  // w = 1: the identity
  filament::math::float3 scale{1.0f};
};

// Splits an affine column-major transform into translation, rotation and scale. A
// mirrored transform (negative determinant) gives negated scale; a singular one
// gives the identity rotation and its column lengths as scale.
CORVANE_API Pose decompose(const filament::math::mat4f& m);
// T · R · S as a column-major matrix.
CORVANE_API filament::math::mat4f compose(const Pose& pose);
// Shortest-path spherical interpolation of unit quaternions; never NaN for
// non-zero inputs.
CORVANE_API filament::math::quatf slerp(const filament::math::quatf& p,
                                        const filament::math::quatf& q, float t);
// Moves `from` toward `to` by w: translation and scale linearly, rotation by slerp.
CORVANE_API Pose blend(const Pose& from, const Pose& to, float w);

// Elapsed seconds between two frame times, in single precision.
inline float elapsedSeconds(uint64_t frameTimeNanos, uint64_t startTimeNanos) {
  return float(uint64_t(frameTimeNanos - startTimeNanos)) / 1000000000.0f;
}

// ---- managers ----

class CORVANE_API GltfAnimationComponentManager
    : public utils::SingleInstanceComponentManager<GltfAnimationComponent> {
 public:
  GltfAnimationComponentManager(filament::TransformManager& transforms,
                                filament::RenderableManager& renderables)
      : transforms_(transforms), renderables_(renderables) {}

  // Adds a component for the target's root entity when it has none.
  void addAnimationComponent(std::shared_ptr<AnimationTarget> target);
  void removeAnimationComponent(utils::Entity root);
  // Null when the entity has no component; invalidated by adding or removing one.
  GltfAnimationComponent* component(utils::Entity root);

  void update(uint64_t frameTimeNanos);

 private:
  // Blends the pose of animation `fromIndex` at `fromSeconds` under the pose the
  // target holds now: alpha 0 keeps the older animation, 1 the current one.
  void applyCrossFade(AnimationTarget& target, size_t fromIndex, float fromSeconds, float alpha);

  filament::TransformManager& transforms_;
  filament::RenderableManager& renderables_;
  std::vector<std::pair<utils::Entity, filament::math::mat4f>> stash_;
};

class CORVANE_API MorphAnimationComponentManager
    : public utils::SingleInstanceComponentManager<MorphAnimationComponent> {
 public:
  MorphAnimationComponentManager(filament::TransformManager& transforms,
                                 filament::RenderableManager& renderables)
      : transforms_(transforms), renderables_(renderables) {}

  void addAnimationComponent(utils::Entity entity);
  void removeAnimationComponent(utils::Entity entity);
  MorphAnimationComponent* component(utils::Entity entity);

  // Writes weights 0 .. count - 1 of the entity's renderable (as far as this renderer
  // blends targets); the other weights keep what was last written. False when the
  // entity has no renderable.
  bool setWeights(utils::Entity entity, const float* weights, size_t count);
  // Writes one weight; a target beyond those this renderer blends has none to set.
  // False when the entity has no renderable.
  bool setWeight(utils::Entity entity, uint32_t target, float weight);
  // The weights last written to the entity's renderable (zero before any write).
  filament::math::float4 weights(utils::Entity entity) const;

  void update(uint64_t frameTimeNanos);

 private:
  // The renderer only takes all weights of a renderable at once and cannot read them
  // back; the weights written so far are kept with the entity's morph targets.
  filament::TransformManager& transforms_;
  filament::RenderableManager& renderables_;
};

class CORVANE_API BoneAnimationComponentManager
    : public utils::SingleInstanceComponentManager<BoneAnimationComponent> {
 public:
  BoneAnimationComponentManager(filament::TransformManager& transforms,
                                filament::RenderableManager& renderables)
      : transforms_(transforms), renderables_(renderables) {}

  void addAnimationComponent(std::shared_ptr<AnimationTarget> target);
  void removeAnimationComponent(utils::Entity root);
  BoneAnimationComponent* component(utils::Entity root);

  void update(uint64_t frameTimeNanos);

 private:
  filament::TransformManager& transforms_;
  filament::RenderableManager& renderables_;
};

}  // namespace corvane::animation

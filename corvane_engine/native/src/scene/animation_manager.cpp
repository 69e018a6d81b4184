/*
 * Entry point for playing, stopping and posing animations, guarding three component managers with
 * one lock. Requests are validated and turned into records on an entity's component; the per-frame
 * update then advances those records, so starting an animation does not itself move anything.
 * Setting an animation time, setting morph weights and resetting to the rest pose act at once
 * instead. The rest pose is rebuilt from a skin's inverse bind matrices and the joint hierarchy of
 * the transform manager.
 */
#include "scene/animation_manager.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <filament/Engine.h>
#include <filament/RenderableManager.h>
#include <filament/TransformManager.h>

#include "rendering/log.h"

namespace corvane {

using animation::AnimationTarget;
using animation::BoneAnimation;
using animation::GltfAnimation;
using animation::MorphAnimation;
using filament::math::mat4f;
using rendering::logLine;

namespace {

// Animation indices are kept in 8 signed bits.
constexpr int32_t kAnimationManagerMaxAnimationIndex = 127;

// Infinity passes the comparison with zero, hence the separate finite test; NaN fails both.
bool validFrameLength(float frameLengthInMs) {
  return std::isfinite(frameLengthInMs) && frameLengthInMs > 0.0f;
}

}  // namespace

// The engine is dereferenced here and its transform and renderable managers are kept by reference,
// so it must be non-null and outlive this object.
AnimationManager::AnimationManager(TEngine* engine)
    : engine_(engine),
      gltf_(engine->getTransformManager(), engine->getRenderableManager()),
      morph_(engine->getTransformManager(), engine->getRenderableManager()),
      bone_(engine->getTransformManager(), engine->getRenderableManager()) {}

AnimationManager::~AnimationManager() = default;

void AnimationManager::update(uint64_t frameTimeNanos) {
  // Held across the three updates, so no animation can be added or removed halfway through a
  // frame.
  std::lock_guard guard(lock_);
  // Bone tracks blend with what the glTF animations wrote in the same frame.
  gltf_.update(frameTimeNanos);
  morph_.update(frameTimeNanos);
  bone_.update(frameTimeNanos);
}

// ---- glTF ----

void AnimationManager::addGltfAnimationComponent(std::shared_ptr<AnimationTarget> target) {
  std::lock_guard guard(lock_);
  gltf_.addAnimationComponent(std::move(target));
}

void AnimationManager::removeGltfAnimationComponent(utils::Entity root) {
  std::lock_guard guard(lock_);
  gltf_.removeAnimationComponent(root);
}

// Queues an animation on the target's root entity, either beside those already playing or in place
// of them. The component is created before the index is checked, so a rejected request can still
// leave an empty component behind. False means nothing was queued.
bool AnimationManager::playGltfAnimation(std::shared_ptr<AnimationTarget> target, int32_t index,
                                         bool loop, bool reverse, bool replaceActive,
                                         float crossfade, float startOffset, float speed) {
  if (!target) return false;
  std::lock_guard guard(lock_);
  gltf_.addAnimationComponent(target);
  if (index < 0) {
    logLine("ERROR: glTF animation index must be greater than zero.");
    return false;
  }
  const size_t count = target->animationCount();
  // The second bound matters for assets with more than 128 animations: index 128 would not survive
  // the cast to int8_t below.
  if (size_t(index) >= count || index > kAnimationManagerMaxAnimationIndex) {
    logLine("ERROR: glTF animation index %d is out of range (%zu animations, at most %d playable).",
            index, count, kAnimationManagerMaxAnimationIndex + 1);
    return false;
  }
  // Looked up after the add above, because adding a component invalidates earlier pointers.
  animation::GltfAnimationComponent* c = gltf_.component(target->root());
  if (!c) return false;
  c->target = target;
  if (replaceActive) {
    if (!c->animations.empty()) {
      // The most recently started animation becomes the one faded out; any others stop without a
      // fade. Its fields are copied before clear(), which destroys the record this reference
      // points to.
      const GltfAnimation& last = c->animations.back();
      c->fadeFrom.animationIndex = last.animationIndex;
      c->fadeFrom.startTimeNanos = last.startTimeNanos;
      c->crossfadeSecs = crossfade;
      c->animations.clear();
    } else {
      // With nothing playing there is no pose to fade from, and index -1 keeps a crossfadeSecs
      // left from an earlier call from taking effect.
      c->fadeFrom.animationIndex = -1;
    }
  } else {
    if (crossfade > 0.0f) {
      logLine("ERROR: crossfade only supported when replaceActive is true.");
      return false;
    }
    // Adding an animation beside the others also ends a cross-fade still in progress.
    c->crossfadeSecs = 0.0f;
    c->fadeFrom.animationIndex = -1;
  }
  GltfAnimation record;
  // Zero marks the record as not started; the first update that sees it supplies the frame time,
  // so playback begins with a frame and not with this call.
  record.startTimeNanos = 0;
  record.startOffsetSecs = startOffset;
  record.loop = loop;
  record.reverse = reverse;
  record.durationSecs = target->animationDuration(size_t(index));
  record.speed = speed;
  record.animationIndex = int8_t(index);
  // An index already in the list keeps its running record: the new loop, speed and offset are
  // dropped and the call still returns true. After replaceActive the list is empty, so the same
  // animation does restart.
  const bool running = std::any_of(c->animations.begin(), c->animations.end(),
                                   [&](const GltfAnimation& a) { return a.animationIndex == index; });
  if (!running) c->animations.push_back(record);
  return true;
}

void AnimationManager::stopGltfAnimation(utils::Entity root, int32_t index) {
  std::lock_guard guard(lock_);
  animation::GltfAnimationComponent* c = gltf_.component(root);
  if (!c) return;
  std::erase_if(c->animations, [&](const GltfAnimation& a) { return a.animationIndex == index; });
}

// Poses the target directly, without adding a component or touching the playing records. Indices
// above 127 are accepted here because none is stored in 8 bits.
bool AnimationManager::setGltfAnimationTime(AnimationTarget& target, int32_t index,
                                            float seconds) {
  std::lock_guard guard(lock_);
  if (index < 0 || size_t(index) >= target.animationCount()) {
    logLine("ERROR: glTF animation index %d is out of range (%zu animations).", index,
            target.animationCount());
    return false;
  }
  target.applyAnimation(size_t(index), seconds);
  target.updateBoneMatrices();
  return true;
}

// ---- morph ----

void AnimationManager::addMorphAnimationComponent(utils::Entity entity) {
  std::lock_guard guard(lock_);
  morph_.addAnimationComponent(entity);
}

void AnimationManager::removeMorphAnimationComponent(utils::Entity entity) {
  std::lock_guard guard(lock_);
  morph_.removeAnimationComponent(entity);
}

// Appends a table to the entity's list; earlier tables stay until clearMorphAnimation. Weights and
// indices are copied, so the caller's arrays are needed only during the call.
bool AnimationManager::setMorphAnimation(utils::Entity entity, const float* morphData,
                                         const uint32_t* morphIndices, int32_t numMorphTargets,
                                         int32_t numFrames, float frameLengthInMs) {
  // A table without frames or with a frame length of zero has no frame to show, and
  // the frame lookup would divide by it.
  if (numFrames < 1) {
    logLine("ERROR: a morph animation needs at least one frame (got %d).", numFrames);
    return false;
  }
  if (!validFrameLength(frameLengthInMs)) {
    logLine("ERROR: a morph animation needs a positive frame length (got %g ms).",
            double(frameLengthInMs));
    return false;
  }
  if (numMorphTargets < 0 || (numMorphTargets > 0 && (!morphData || !morphIndices))) {
    logLine("ERROR: a morph animation needs a weight table and target indices for %d targets.",
            numMorphTargets);
    return false;
  }
  std::lock_guard guard(lock_);
  morph_.addAnimationComponent(entity);
  animation::MorphAnimationComponent* c = morph_.component(entity);
  if (!c) return false;
  MorphAnimation record;
  record.numFrames = numFrames;
  record.frameLengthInMs = frameLengthInMs;
  // Milliseconds to seconds: 30 frames of 20 ms last 0.6 s.
  record.durationSecs = float(numFrames) * frameLengthInMs / 1000.0f;
  const auto targets = size_t(numMorphTargets);
  // One weight per target and frame, so 3 targets over 2 frames copy 6 floats. With zero targets
  // both ranges are empty and null pointers are allowed.
  record.frameData.assign(morphData, morphData + targets * size_t(numFrames));
  record.morphIndices.assign(morphIndices, morphIndices + targets);
  c->animations.push_back(std::move(record));
  return true;
}

void AnimationManager::clearMorphAnimation(utils::Entity entity) {
  std::lock_guard guard(lock_);
  if (animation::MorphAnimationComponent* c = morph_.component(entity)) c->animations.clear();
}

bool AnimationManager::setMorphTargetWeights(utils::Entity entity, const float* weights,
                                             int32_t count) {
  // An empty request succeeds before the pointer or the entity is looked at, so true does not
  // prove that the entity has a renderable.
  if (count <= 0) return true;
  if (!weights) return false;
  std::lock_guard guard(lock_);
  return morph_.setWeights(entity, weights, size_t(count));
}

filament::math::float4 AnimationManager::morphTargetWeights(utils::Entity entity) const {
  std::lock_guard guard(lock_);
  return morph_.weights(entity);
}

// ---- bones ----

void AnimationManager::addBoneAnimationComponent(std::shared_ptr<AnimationTarget> target) {
  std::lock_guard guard(lock_);
  bone_.addAnimationComponent(std::move(target));
}

void AnimationManager::removeBoneAnimationComponent(utils::Entity root) {
  std::lock_guard guard(lock_);
  bone_.removeAnimationComponent(root);
}

// Appends a transform track for one joint. Inputs are checked before the component is created, so
// a rejected track leaves no component behind. The skin is checked first because the joint bound
// depends on it.
bool AnimationManager::addBoneAnimation(std::shared_ptr<AnimationTarget> target, int32_t skinIndex,
                                        int32_t boneIndex, const float* frameData,
                                        int32_t numFrames, float frameLengthInMs,
                                        float fadeOutInSecs, float fadeInInSecs, float maxDelta,
                                        bool loop) {
  if (!target) return false;
  if (skinIndex < 0 || size_t(skinIndex) >= target->skinCount()) {
    logLine("ERROR: skin index %d is not below the skin count %zu.", skinIndex,
            target->skinCount());
    return false;
  }
  const size_t jointCount = target->joints(size_t(skinIndex)).size();
  if (boneIndex < 0 || size_t(boneIndex) >= jointCount) {
    logLine("ERROR: bone index %d is not below the joint count %zu of skin %d.", boneIndex,
            jointCount, skinIndex);
    return false;
  }
  if (numFrames < 1 || !frameData) {
    logLine("ERROR: a bone animation needs at least one frame (got %d).", numFrames);
    return false;
  }
  if (!validFrameLength(frameLengthInMs)) {
    logLine("ERROR: a bone animation needs a positive frame length (got %g ms).",
            double(frameLengthInMs));
    return false;
  }
  std::lock_guard guard(lock_);
  bone_.addAnimationComponent(target);
  animation::BoneAnimationComponent* c = bone_.component(target->root());
  if (!c) {
    logLine("ERROR: specified entity is not animatable (has no animation component attached).");
    return false;
  }
  BoneAnimation record;
  record.loop = loop;
  record.numFrames = numFrames;
  record.durationSecs = float(numFrames) * frameLengthInMs / 1000.0f;
  record.boneIndex = uint64_t(boneIndex);
  record.skinIndex = uint64_t(skinIndex);
  record.frameLengthInMs = frameLengthInMs;
  record.frames.resize(size_t(numFrames));
  for (size_t f = 0; f < size_t(numFrames); ++f) {
    // Each frame is 16 floats in column-major order, so float 28 of the input is column 3, row 0
    // of frame 1: the x translation. The caller must supply numFrames * 16 floats.
    const float* m = frameData + f * 16;
    for (size_t col = 0; col < 4; ++col)
      for (size_t row = 0; row < 4; ++row) record.frames[f][col][row] = m[col * 4 + row];
  }
  record.fadeOutInSecs = fadeOutInSecs;
  record.fadeInInSecs = fadeInInSecs;
  record.maxDelta = maxDelta;
  c->animations.push_back(std::move(record));
  return true;
}

// Derives each joint's local rest transform from its inverse bind matrix. Inverting that matrix
// gives the joint's bind transform, and removing the parent's transform from it leaves the local
// part. The result is in joint order, and empty when a matrix is missing.
std::vector<mat4f> AnimationManager::restLocalTransforms(const AnimationTarget& target,
                                                         size_t skin) const {
  const std::span<const utils::Entity> joints = target.joints(skin);
  const std::span<const mat4f> inverseBinds = target.inverseBindMatrices(skin);
  const size_t n = joints.size();
  std::vector<mat4f> local(n);
  if (n == 0) return local;
  auto& tm = engine_->getTransformManager();
  auto position = [&](utils::Entity e) -> size_t {
    // A linear search, with n serving as the "not a joint of this skin" value, so p < n tests
    // below mean that a joint parent exists.
    const auto it = std::find(joints.begin(), joints.end(), e);
    return it == joints.end() ? n : size_t(it - joints.begin());
  };
  // The nearest joint ancestor of each joint, or n when its parent is no joint.
  auto jointParent = [&](size_t j) -> size_t {
    const auto ti = tm.getInstance(joints[j]);
    return ti ? position(tm.getParent(ti)) : n;
  };

  std::vector<bool> finished(n, false);
  std::vector<size_t> stack;
  stack.reserve(n);
  for (size_t j = 0; j < n; ++j) stack.push_back(j);
  // Depth-first walk without recursion. For a chain 0 - 1 - 2 the stack starts as 0 1 2; joint 2
  // pushes 1, which pushes 0, and they finish in the order 0, 1, 2. The earlier entries for 0 and
  // 1 are then popped as already finished.
  while (!stack.empty()) {
    const size_t j = stack.back();
    if (finished[j]) {
      stack.pop_back();
      continue;
    }
    const size_t p = jointParent(j);
    if (p < n && !finished[p]) {
      stack.push_back(p);  // parents first
      continue;
    }
    // Giving up on the whole skin keeps a caller from applying a half-computed pose.
    if (j >= inverseBinds.size()) {
      logLine("Error: %s:%d Failed to find inverse bind matrix for joint %zu", __FILE__, __LINE__, j);
      return {};
    }
    const mat4f world = inverse(inverseBinds[j]);
    if (p < n) {
      // The product of the rest locals up the chain of joint ancestors, top-most first.
      mat4f chain = local[p];
      // Every ancestor visited here is finished, since a joint finishes only after its joint
      // parent. For the chain 0 - 1 - 2, joint 2 starts with local[1], becomes local[0] *
      // local[1], and the inverse of that product is taken off its bind transform.
      for (size_t a = jointParent(p); a < n; a = jointParent(a)) chain = local[a] * chain;
      local[j] = inverse(chain) * world;
    } else {
      local[j] = world;
    }
    finished[j] = true;
    stack.pop_back();
  }
  return local;
}

// Writes the rest transforms of every skin, then refreshes the bone matrices once at the end.
// Playing records stay in their lists, so the next update still advances them.
void AnimationManager::resetToRestPose(AnimationTarget& target) {
  std::lock_guard guard(lock_);
  auto& tm = engine_->getTransformManager();
  for (size_t s = 0; s < target.skinCount(); ++s) {
    const std::vector<mat4f> rest = restLocalTransforms(target, s);
    const std::span<const utils::Entity> joints = target.joints(s);
    // The bound on rest.size() skips a skin whose rest pose could not be computed; its joints keep
    // their current transforms.
    for (size_t j = 0; j < joints.size() && j < rest.size(); ++j) {
      if (const auto ti = tm.getInstance(joints[j])) tm.setTransform(ti, rest[j]);
    }
  }
  target.updateBoneMatrices();
}

void AnimationManager::updateBoneMatrices(AnimationTarget& target) {
  std::lock_guard guard(lock_);
  target.updateBoneMatrices();
}

}  // namespace corvane

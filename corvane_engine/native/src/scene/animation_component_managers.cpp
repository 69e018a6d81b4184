/*
 * Advances glTF, morph-target and bone animations and writes the results to Filament transforms
 * and morph weights. The three managers share a pattern: a component per entity holds a list of
 * running animations, update() stamps a start time of 0 with the current frame time, and finished
 * animations are erased while the list is walked from the back. Poses are mixed by splitting
 * matrices into translation, rotation and scale, blending those parts and composing them again.
 * Bone matrices are recomputed after the nodes have moved.
 */
#include "scene/animation_component_managers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <filament/RenderableManager.h>
#include <filament/TransformManager.h>
#include <math/mat3.h>

#include "scene/gltf_morph_targets.h"

namespace corvane::animation {

using filament::math::float3;
using filament::math::float4;
using filament::math::mat3f;
using filament::math::mat4f;
using filament::math::quatf;

namespace {

constexpr float kAnimationComponentManagersEpsilon = std::numeric_limits<float>::epsilon();  // 1.1920929e-7
// About 1.2e-6. Rotations closer than this are mixed linearly, because slerp would divide by a
// sine near zero.
constexpr float kSlerpEpsilon = 10.0f * kAnimationComponentManagersEpsilon;

// Rotation matrix (orthonormal columns) to a unit quaternion, trace method.
quatf toQuaternion(const mat3f& r) {
  // r[c][row]; mRC below is row R, column C.
  const float m00 = r[0][0], m01 = r[1][0], m02 = r[2][0];
  const float m10 = r[0][1], m11 = r[1][1], m12 = r[2][1];
  const float m20 = r[0][2], m21 = r[1][2], m22 = r[2][2];
  const float trace = m00 + m11 + m22;
  float x, y, z, w;
  // For a rotation matrix each branch first derives a component that is at least one half, which
  // keeps the division by s stable. The identity has trace 3, so w = sqrt(4) * 0.5 = 1 and x, y
  // and z are 0 / 4.
  if (trace > 0.0f) {
    w = std::sqrt(trace + 1.0f) * 0.5f;
    const float s = 4.0f * w;
    x = (m21 - m12) / s;
    y = (m02 - m20) / s;
    z = (m10 - m01) / s;
  } else if (m00 > m11 && m00 > m22) {
    // A half-turn about x has the diagonal 1, -1, -1 and trace -1, so it lands here: x = sqrt(4) *
    // 0.5 = 1 and w = 0.
    x = std::sqrt(1.0f + m00 - m11 - m22) * 0.5f;
    const float s = 4.0f * x;
    w = (m21 - m12) / s;
    y = (m01 + m10) / s;
    z = (m02 + m20) / s;
  } else if (m11 > m22) {
    y = std::sqrt(1.0f + m11 - m00 - m22) * 0.5f;
    const float s = 4.0f * y;
    w = (m02 - m20) / s;
    x = (m01 + m10) / s;
    z = (m12 + m21) / s;
  } else {
    z = std::sqrt(1.0f + m22 - m00 - m11) * 0.5f;
    const float s = 4.0f * z;
    w = (m10 - m01) / s;
    x = (m02 + m20) / s;
    y = (m12 + m21) / s;
  }
  const quatf q(w, x, y, z);
  const float n = std::sqrt(dot(q, q));
  return n > 0.0f ? q / n : quatf(1.0f);
}

// A zero or NaN length fails the test and gives the identity instead of a division by zero.
quatf normalizedOrIdentity(const quatf& q) {
  const float n = std::sqrt(dot(q, q));
  return n > 0.0f ? q / n : quatf(1.0f);
}

quatf lerp4(const quatf& p, const quatf& q, float t) { return (1.0f - t) * p + t * q; }

}  // namespace

Pose decompose(const mat4f& m) {
  Pose pose;
  pose.translation = m[3].xyz;
  const float3 c0 = m[0].xyz, c1 = m[1].xyz, c2 = m[2].xyz;
  pose.scale = float3(length(c0), length(c1), length(c2));
  const float det = dot(c0, cross(c1, c2));
  // Column lengths cannot show a mirror, so a negative determinant flips all three scales, and
  // dividing by them leaves a proper rotation. Mirroring x alone gives scale -1, -1, -1 and a
  // half-turn about x, which compose() turns back into the same matrix.
  if (det < 0.0f) pose.scale = -pose.scale;
  // Without volume the columns give no reliable rotation, so the identity stands in. A uniform
  // scale of 0.004 has determinant 6.4e-8 and already counts as flat. The negated test also
  // catches NaN.
  if (!(std::abs(det) > kAnimationComponentManagersEpsilon)) {
    pose.rotation = quatf(1.0f);
    return pose;
  }
  const mat3f rotation(c0 / pose.scale.x, c1 / pose.scale.y, c2 / pose.scale.z);
  pose.rotation = toQuaternion(rotation);
  return pose;
}

// Scales the rotation's columns and puts the translation in the last one, undoing decompose().
// Shear has no place in a Pose, so a sheared matrix does not survive the round trip.
mat4f compose(const Pose& pose) {
  const mat3f r(pose.rotation);
  mat4f m;
  m[0] = float4(r[0] * pose.scale.x, 0.0f);
  m[1] = float4(r[1] * pose.scale.y, 0.0f);
  m[2] = float4(r[2] * pose.scale.z, 0.0f);
  m[3] = float4(pose.translation, 1.0f);
  return m;
}

quatf slerp(const quatf& p, const quatf& q, float t) {
  const float d = dot(p, q);
  const float absd = std::abs(d);
  // q and -q are the same rotation. When the two point in opposite directions, p is negated, or
  // the linear mix would pass through zero.
  if (1.0f - absd < kSlerpEpsilon) return normalizedOrIdentity(lerp4(d < 0.0f ? -p : p, q, t));
  const float npq = std::sqrt(dot(p, p) * dot(q, q));
  // The absolute value keeps the angle within a quarter turn, and the clamp stops a ratio rounded
  // just above 1 from making acos return NaN.
  const float angle = std::acos(std::clamp(absd / npq, -1.0f, 1.0f));
  const float sinAngle = std::sin(angle);
  // A zero quaternion makes the ratio 0 / 0; the negated test sends that NaN here as well as a
  // tiny sine.
  if (!(sinAngle >= kSlerpEpsilon)) return normalizedOrIdentity(lerp4(p, q, t));
  // Halfway between two rotations 90 degrees apart about one axis, the angle is 45 degrees and
  // both factors are 0.383 / 0.707 = 0.541. The sign on s1 picks the shorter arc.
  const float s0 = std::sin((1.0f - t) * angle) / sinAngle;
  const float s1 = std::sin(t * angle) / sinAngle;
  return normalizedOrIdentity(s0 * p + (d < 0.0f ? -s1 : s1) * q);
}

// A weight of 0 gives from and 1 gives to. The weight is not clamped here, so the callers choose
// its range.
Pose blend(const Pose& from, const Pose& to, float w) {
  Pose out;
  out.translation = from.translation * (1.0f - w) + to.translation * w;
  out.scale = from.scale * (1.0f - w) + to.scale * w;
  out.rotation = animation::slerp(from.rotation, to.rotation, w);
  return out;
}

// ---- glTF animations ----

void GltfAnimationComponentManager::addAnimationComponent(std::shared_ptr<AnimationTarget> target) {
  if (!target) return;
  const utils::Entity root = target->root();
  // Adding a root twice keeps the existing component and its running animations.
  if (root.isNull() || hasComponent(root)) return;
  const Instance i = addComponent(root);
  GltfAnimationComponent& c = elementAt<0>(i);
  c = GltfAnimationComponent{};
  c.target = std::move(target);
  // -1 means that no cross-fade is running; update() tests for it.
  c.fadeFrom.animationIndex = -1;
}

void GltfAnimationComponentManager::removeAnimationComponent(utils::Entity root) {
  if (hasComponent(root)) removeComponent(root);
}

GltfAnimationComponent* GltfAnimationComponentManager::component(utils::Entity root) {
  const Instance i = getInstance(root);
  return i ? &elementAt<0>(i) : nullptr;
}

void GltfAnimationComponentManager::update(uint64_t frameTimeNanos) {
  // Every stored component, the last one included.
  for (Instance i = begin(); i != end(); ++i) {
    GltfAnimationComponent& c = elementAt<0>(i);
    AnimationTarget* target = c.target.get();
    if (!target) continue;
    // Walking from the back lets an entry be erased without shifting those still to be visited. It
    // also means the front entry is applied last.
    for (size_t k = c.animations.size(); k-- > 0;) {
      GltfAnimation& a = c.animations[k];
      // Unlike morph and bone animations, a glTF animation already writes its first pose in the
      // update that stamps it.
      if (a.startTimeNanos == 0) a.startTimeNanos = frameTimeNanos;
      const float e = elapsedSeconds(frameTimeNanos, a.startTimeNanos);
      // The offset is added before the speed is applied: 1 s elapsed, offset 0.5 and speed 2 give
      // t = 3. Cross-fades use the unscaled e.
      float t = (e + a.startOffsetSecs) * a.speed;
      const auto index = size_t(uint8_t(a.animationIndex));
      if (t >= a.durationSecs) {
        if (!a.loop) {
          // Just before the end: the animator wraps a time equal to the duration back
          // to the start, which would leave the first pose instead of the last.
          auto tEnd = float(double(a.durationSecs) - 0.00000001);
          // For a duration of 2 s, 1.99999999 rounds back to 2.0 as a float, so the next smaller
          // float is taken instead.
          if (tEnd >= a.durationSecs) tEnd = std::nextafter(a.durationSecs, 0.0f);
          // A duration of 0 gives a negative time here, and no final pose is applied.
          if (tEnd >= 0.0f) target->applyAnimation(index, tEnd);
          target->updateBoneMatrices();
          c.animations.erase(c.animations.begin() + std::ptrdiff_t(k));
          // The end of an animation also cancels a cross-fade still in progress.
          c.fadeFrom.animationIndex = -1;
          continue;
        }
        // A zero-length animation has one pose; its remainder would be NaN.
        t = a.durationSecs > 0.0f ? std::fmod(t, a.durationSecs) : 0.0f;
      }
      target->applyAnimation(index, t);
      if (c.fadeFrom.animationIndex != -1) {
        // A fade length of zero, below zero or NaN ends the cross-fade at once.
        if (!(c.crossfadeSecs > 0.0f) || e > c.crossfadeSecs) {
          c.fadeFrom.animationIndex = -1;
        } else {
          // The faded-out animation runs on in real time from its own start; one that
          // never reached an update starts now.
          if (c.fadeFrom.startTimeNanos == 0) c.fadeFrom.startTimeNanos = frameTimeNanos;
          const float fromSeconds = elapsedSeconds(frameTimeNanos, c.fadeFrom.startTimeNanos);
          // With a 0.5 s fade, 0.1 s after the start alpha is 0.2, so the pose is still mostly the
          // older one.
          const float alpha = std::min(1.0f, e / c.crossfadeSecs);
          applyCrossFade(*target, size_t(uint8_t(c.fadeFrom.animationIndex)), fromSeconds, alpha);
        }
      }
    }
    // Once per target, after its animations have written their nodes.
    target->updateBoneMatrices();
  }
}

void GltfAnimationComponentManager::applyCrossFade(AnimationTarget& target, size_t fromIndex,
                                                   float fromSeconds, float alpha) {
  // Keep the pose the newer animation just wrote, pose the older one, then move each
  // node from the older pose toward the kept one.
  stash_.clear();
  for (const utils::Entity e : target.entities()) {
    const auto ti = transforms_.getInstance(e);
    if (ti) stash_.emplace_back(e, transforms_.getTransform(ti));
  }
  // Overwrites the pose just stashed; the loop below writes back the mix.
  target.applyAnimation(fromIndex, fromSeconds);
  for (const auto& [entity, current] : stash_) {
    const auto ti = transforms_.getInstance(entity);
    if (!ti) continue;
    const mat4f& older = transforms_.getTransform(ti);
    // Nodes that both poses leave equal are skipped, which spares them the rounding, and the loss
    // of any shear, of a decompose and compose round trip.
    if (older == current) continue;
    // With alpha 0.25, a node at x = 0 in the older pose and x = 4 in the kept one lands at x = 1.
    transforms_.setTransform(ti, compose(blend(decompose(older), decompose(current), alpha)));
  }
}

// ---- morph animations ----

void MorphAnimationComponentManager::addAnimationComponent(utils::Entity entity) {
  if (entity.isNull() || hasComponent(entity)) return;
  elementAt<0>(addComponent(entity)) = MorphAnimationComponent{};
}

void MorphAnimationComponentManager::removeAnimationComponent(utils::Entity entity) {
  if (hasComponent(entity)) removeComponent(entity);
}

MorphAnimationComponent* MorphAnimationComponentManager::component(utils::Entity entity) {
  const Instance i = getInstance(entity);
  return i ? &elementAt<0>(i) : nullptr;
}

bool MorphAnimationComponentManager::setWeights(utils::Entity entity, const float* weights,
                                                size_t count) {
  const auto ri = renderables_.getInstance(entity);
  if (!ri) return false;
  float4 all;
  // Weights past the supported number of targets are ignored, not refused.
  const size_t blended = std::min(count, gltf::kMaxMorphTargets);
  if (!gltf::updateMorphWeights(utils::Entity::smuggle(entity), weights, blended, 0, &all[0])) {
    return false;
  }
  renderables_.setMorphWeights(ri, all);
  return true;
}

bool MorphAnimationComponentManager::setWeight(utils::Entity entity, uint32_t target,
                                               float weight) {
  const auto ri = renderables_.getInstance(entity);
  if (!ri) return false;
  // A target past the limit is accepted without effect, so it does not count as a failure.
  if (target >= gltf::kMaxMorphTargets) return true;
  float4 all;
  // Stores one weight at position target and gets back in all the vector that setMorphWeights
  // takes as a whole.
  if (!gltf::updateMorphWeights(utils::Entity::smuggle(entity), &weight, 1, target, &all[0])) {
    return false;
  }
  renderables_.setMorphWeights(ri, all);
  return true;
}

float4 MorphAnimationComponentManager::weights(utils::Entity entity) const {
  float4 all;
  // With no weights and a count of 0, the update call serves purely to fill all.
  gltf::updateMorphWeights(utils::Entity::smuggle(entity), nullptr, 0, 0, &all[0]);
  return all;
}

void MorphAnimationComponentManager::update(uint64_t frameTimeNanos) {
  for (Instance i = begin(); i != end(); ++i) {
    const utils::Entity entity = getEntity(i);
    MorphAnimationComponent& c = elementAt<0>(i);
    for (size_t k = c.animations.size(); k-- > 0;) {
      MorphAnimation& a = c.animations[k];
      if (a.startTimeNanos == 0) {
        a.startTimeNanos = frameTimeNanos;
        // The first update only stamps the start; weights are written from the next one on.
        continue;
      }
      const float t = (elapsedSeconds(frameTimeNanos, a.startTimeNanos) + a.startOffsetSecs) * a.speed;
      if (!a.loop && t >= a.durationSecs) {
        // The last weights written stay on the entity; nothing resets them.
        c.animations.erase(c.animations.begin() + std::ptrdiff_t(k));
        continue;
      }
      if (a.morphIndices.empty() || a.numFrames < 1) continue;
      // At t = 0.5 s with 40 ms frames the step is 12; with 10 frames, 12 % 10 selects frame 2.
      // Looping comes from this remainder, not from durationSecs.
      const auto step = int32_t(t * 1000.0f / a.frameLengthInMs);
      const int32_t frame = step % a.numFrames;
      // The remainder keeps the sign of the step, so a negative time would index before the start
      // of the data.
      if (frame < 0) continue;
      const size_t targets = a.morphIndices.size();
      // frameData holds one row per frame and one column per morph index, so it needs numFrames *
      // targets values. With 3 targets, frame 2 starts at element 6.
      const float* row = a.frameData.data() + size_t(frame) * targets;
      for (size_t j = 0; j < targets; ++j) setWeight(entity, a.morphIndices[j], row[j]);
    }
  }
}

// ---- bone animations ----

void BoneAnimationComponentManager::addAnimationComponent(std::shared_ptr<AnimationTarget> target) {
  if (!target) return;
  const utils::Entity root = target->root();
  if (root.isNull() || hasComponent(root)) return;
  BoneAnimationComponent& c = elementAt<0>(addComponent(root));
  c = BoneAnimationComponent{};
  c.target = std::move(target);
}

void BoneAnimationComponentManager::removeAnimationComponent(utils::Entity root) {
  if (hasComponent(root)) removeComponent(root);
}

BoneAnimationComponent* BoneAnimationComponentManager::component(utils::Entity root) {
  const Instance i = getInstance(root);
  return i ? &elementAt<0>(i) : nullptr;
}

void BoneAnimationComponentManager::update(uint64_t frameTimeNanos) {
  for (Instance i = begin(); i != end(); ++i) {
    BoneAnimationComponent& c = elementAt<0>(i);
    AnimationTarget* target = c.target.get();
    if (!target) continue;
    for (size_t k = c.animations.size(); k-- > 0;) {
      BoneAnimation& a = c.animations[k];
      if (a.startTimeNanos == 0) {
        a.startTimeNanos = frameTimeNanos;
        continue;
      }
      const float e = elapsedSeconds(frameTimeNanos, a.startTimeNanos);
      const float t = (e + a.startOffsetSecs) * a.speed;
      // Fades of 0.5 s around a duration of 2 s make 3 s in total.
      const float total = a.fadeInInSecs + a.durationSecs + a.fadeOutInSecs;
      if (t >= total && !a.loop) {
        c.animations.erase(c.animations.begin() + std::ptrdiff_t(k));
        continue;
      }
      // An entry whose frames do not cover numFrames is skipped but stays in the list.
      if (a.numFrames < 1 || a.frames.size() < size_t(a.numFrames)) continue;

      // The position in frames, counted from the end of the fade-in: t = 1 s, a 0.5 s fade-in and
      // 100 ms frames give 5.0. It is negative during the fade-in.
      const float f = (t * 1000.0f - a.fadeInInSecs * 1000.0f) / a.frameLengthInMs;
      const auto step = int32_t(std::floor(f));
      int32_t cur = step;
      int32_t next = step < a.numFrames - 1 ? step + 1 : step;
      // Clamping both indices holds the first frame during the fade-in and the last one during the
      // fade-out.
      cur = std::clamp(cur, 0, a.numFrames - 1);
      next = std::clamp(next, 0, a.numFrames - 1);
      // Past the end this exceeds 1 harmlessly for the mix: with 10 frames and f = 12.5 it is 3.5,
      // but both indices are 9, so a frame is mixed with itself.
      const float along = f - float(cur);

      Pose animated = decompose(a.frames[size_t(cur)]);
      if (along > 0.0f) {
        const Pose to = decompose(a.frames[size_t(next)]);
        animated.translation = animated.translation * (1.0f - along) + to.translation * along;
        animated.scale = animated.scale * (1.0f - along) + to.scale * along;
        animated.rotation = animation::slerp(animated.rotation, to.rotation, along);
      }

      float w = e / a.fadeInInSecs;
      // The weight follows unscaled elapsed time. With 0.5 s fades and a 2 s duration, e = 0.25
      // gives 0.5; e = 1 gives 1 + 3 = 4, which is cut to maxDelta; e = 2.75 gives 1 - 0.25 / 0.5
      // = 0.5.
      if (w > 1.0f) w = 1.0f - (e - a.durationSecs - a.fadeInInSecs) / a.fadeOutInSecs;
      if (w > a.maxDelta) {
        w = a.maxDelta;
      } else if (w < 0.0f) {
        w = 0.0f;
      }

      const std::span<const utils::Entity> joints = target->joints(size_t(a.skinIndex));
      // A bone index beyond the skin's joint list moves nothing.
      if (a.boneIndex < joints.size()) {
        const auto ti = transforms_.getInstance(joints[size_t(a.boneIndex)]);
        if (ti) {
          Pose pose = animated;
          // Mixes over the transform the joint has now, which may include what an earlier update
          // wrote. A weight outside 0 to 1, as a maxDelta above 1 allows, replaces that transform
          // outright.
          if (w >= 0.0f && w <= 1.0f) pose = blend(decompose(transforms_.getTransform(ti)), animated, w);
          transforms_.setTransform(ti, compose(pose));
        }
      }
      target->updateBoneMatrices();

      // Restarting the clock replays the fades on each round. This test uses unscaled time, while
      // the removal above uses t with offset and speed.
      if (a.loop && e >= total) a.startTimeNanos = frameTimeNanos;
    }
  }
}

}  // namespace corvane::animation

#pragma once
// What a glTF or bone animation drives: one glTF instance, its animator and its
// skins. The animation components keep one of these per instance, so the update
// reaches the animator and the joints without knowing how the instance was loaded.
#include <cstddef>
#include <span>

#include <math/mat4.h>
#include <utils/Entity.h>

#include "rendering/visibility.h"

namespace corvane::animation {

class CORVANE_API AnimationTarget {
 public:
  virtual ~AnimationTarget() = default;

  // The instance's root entity; components are keyed by it.
  virtual utils::Entity root() const = 0;
  // Every entity of the instance (the nodes a cross-fade blends).
  virtual std::span<const utils::Entity> entities() const = 0;

  virtual size_t animationCount() const = 0;
  virtual float animationDuration(size_t index) const = 0;
  virtual const char* animationName(size_t index) const = 0;
  // Poses the nodes of animation `index` at `seconds`.
  virtual void applyAnimation(size_t index, float seconds) = 0;
  // Recomputes the skinning matrices from the joints' current transforms.
  virtual void updateBoneMatrices() = 0;

  virtual size_t skinCount() const = 0;
  // The joint entities of a skin in skin order; empty for a skin the instance lacks.
  virtual std::span<const utils::Entity> joints(size_t skin) const = 0;
  // One inverse bind matrix per joint, in the same order.
  virtual std::span<const filament::math::mat4f> inverseBindMatrices(size_t skin) const = 0;
};

}  // namespace corvane::animation

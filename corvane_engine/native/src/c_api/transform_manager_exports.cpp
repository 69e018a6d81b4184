// TransformManager_* exports: transform components, the hierarchy, local and
// world transforms. Synchronous on the caller's thread; the twins run on the
// render thread that owns the manager.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <filament/TransformManager.h>
#include <math/mat3.h>
#include <math/mat4.h>
#include <math/quat.h>
#include <utils/Entity.h>
#include <utils/EntityManager.h>

#include "c_api/api_types.h"
#include "c_api/twin.h"
#include "rendering/log.h"

using namespace corvane;
using namespace corvane::c_api;
using filament::math::float3;
using filament::math::float4;
using filament::math::mat4f;
using filament::math::quatf;

namespace {

// Gives C callers access to Filament's transform components, addressed by entity id. Each
// operation looks up the entity's instance afresh and turns back when there is none, so no
// instance is kept between calls. Matrices cross the boundary as doubles and are stored by the
// engine as floats. Reparenting with preserved scale splits matrices into translation, rotation
// and scale, adjusts the child's scale and rebuilds its matrix. The RenderThread variants queue
// the plain exports with their arguments captured by value.
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

utils::Entity tTransformManagerToEntity(EntityId id) { return utils::Entity::import(id); }

const char* tTransformManagerFileName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

mat4f toFloat(const double4x4& m) {
  mat4f out;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[c][r] = static_cast<float>(m.col[c][r]);
  return out;
}

double4x4 toDouble(const mat4f& m) {
  double4x4 out{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out.col[c][r] = m[c][r];
  return out;
}

// Translation, rotation and scale of an affine transform; a mirrored transform
// gets negated scales, a singular one the identity rotation.
struct Pose {
  float3 translation;
  quatf rotation;
  // For a mirrored matrix all three components are negative; otherwise none is.
  float3 scale;
};

Pose decompose(const mat4f& m) {
  Pose pose;
  pose.translation = m[3].xyz;
  pose.scale = float3(length(m[0].xyz), length(m[1].xyz), length(m[2].xyz));
  const float3 a = m[0].xyz, b = m[1].xyz, c = m[2].xyz;
  // The signed volume spanned by the three axes is negative for a mirrored matrix. Negating all
  // three scales moves the mirroring into them and leaves a proper rotation. A flip on x alone,
  // diag(-1, 1, 1), gives scale (-1, -1, -1) and a half turn about x, and compose turns these back
  // into the same matrix.
  const float det = dot(a, cross(b, c));
  if (det < 0) pose.scale = -pose.scale;
  pose.rotation = quatf(1, 0, 0, 0);  // (w, x, y, z): identity
  // Returning here also protects the divisions below: an axis of length zero makes the determinant
  // zero.
  if (std::abs(det) <= kEpsilon) return pose;
  const float3 x = a / pose.scale.x, y = b / pose.scale.y, z = c / pose.scale.z;
  // Rotation matrix element (row, column): x, y, z are its columns.
  const float trace = x.x + y.y + z.z;
  float qw, qx, qy, qz;
  // The branch is chosen so that s, the divisor, stays well away from zero. The identity has trace
  // 3, so s is 4 and qw is 1. A half turn about x has trace -1, where this branch would divide by
  // zero; the next one gets s = 4 and qx = 1.
  if (trace > 0) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;  // 4w
    qw = 0.25f * s;
    qx = (y.z - z.y) / s;
    qy = (z.x - x.z) / s;
    qz = (x.y - y.x) / s;
  } else if (x.x > y.y && x.x > z.z) {
    const float s = std::sqrt(1.0f + x.x - y.y - z.z) * 2.0f;  // 4x
    qw = (y.z - z.y) / s;
    qx = 0.25f * s;
    qy = (y.x + x.y) / s;
    qz = (z.x + x.z) / s;
  } else if (y.y > z.z) {
    const float s = std::sqrt(1.0f + y.y - x.x - z.z) * 2.0f;  // 4y
    qw = (z.x - x.z) / s;
    qx = (y.x + x.y) / s;
    qy = 0.25f * s;
    qz = (z.y + y.z) / s;
  } else {
    const float s = std::sqrt(1.0f + z.z - x.x - y.y) * 2.0f;  // 4z
    qw = (x.y - y.x) / s;
    qx = (z.x + x.z) / s;
    qy = (z.y + y.z) / s;
    qz = 0.25f * s;
  }
  // Rounding, or sheared axes that are not perpendicular, can leave the length off 1, and compose
  // relies on a unit quaternion.
  pose.rotation = normalize(quatf(qw, qx, qy, qz));
  return pose;
}

// T · R · S.
mat4f compose(const Pose& pose) {
  const quatf q = pose.rotation;
  const float w = q.w, x = q.x, y = q.y, z = q.z;
  // These are the columns of the rotation matrix. A quarter turn about z has w = z = 0.7071, which
  // makes c0 (0, 1, 0): the x axis turns onto y.
  const float3 c0(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y));
  const float3 c1(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x));
  const float3 c2(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y));
  // Scaling each rotation column by its own factor equals R · S, so no matrix product is needed.
  return mat4f(float4(c0 * pose.scale.x, 0), float4(c1 * pose.scale.y, 0),
               float4(c2 * pose.scale.z, 0), float4(pose.translation, 1));
}

// Components of this manager, counted over the live entities: this Filament's
// manager does not report its size.
size_t countComponents(const TTransformManager& manager) {
  const auto& entities = utils::EntityManager::get();
  size_t count = 0;
  // Index 0 is left out because it belongs to the null entity. The loop visits every possible
  // slot, so its cost follows the engine's entity limit and not the number of components.
  for (size_t index = 1; index <= utils::EntityManager::getMaxEntityCount(); ++index) {
    const auto generation = uint32_t(entities.getGenerationForIndex(index));
    // Rebuilds the id that the slot's current entity carries, with the generation above the 17
    // index bits: generation 1 at index 5 gives 131072 + 5 = 131077. An outdated generation would
    // name an entity that no longer exists.
    const utils::Entity e = utils::Entity::import(int32_t((generation << 17) | uint32_t(index)));
    if (manager.hasComponent(e)) ++count;
  }
  return count;
}

}  // namespace

// An existing component is left alone, so its transform and parent survive a repeated call.
CORVANE_EXPORT void TransformManager_createComponent(TTransformManager* tm, EntityId entity) {
  guardedVoid([&] {
    if (tm->getInstance(tTransformManagerToEntity(entity))) {
      rendering::logLine("Entity already has transform component");
      return;
    }
    tm->create(tTransformManagerToEntity(entity));
  });
}

CORVANE_EXPORT void TransformManager_removeComponent(TTransformManager* tm, EntityId entity) {
  guardedVoid([&] {
    if (!tm->getInstance(tTransformManagerToEntity(entity))) {
      rendering::logLine("Entity does not have transform component");
      return;
    }
    tm->destroy(tTransformManagerToEntity(entity));
  });
}

CORVANE_EXPORT bool TransformManager_hasComponent(TTransformManager* tm, EntityId entity) {
  return guarded<bool>(false, [&] { return tm->hasComponent(tTransformManagerToEntity(entity)); });
}

CORVANE_EXPORT size_t TransformManager_getComponentCount(TTransformManager* tm) {
  return guarded<size_t>(0, [&] { return countComponents(*tm); });
}

// Counts all components before comparing with zero, so it costs as much as
// TransformManager_getComponentCount.
CORVANE_EXPORT bool TransformManager_empty(TTransformManager* tm) {
  return guarded<bool>(true, [&] { return countComponents(*tm) == 0; });
}

// Replaces the local transform, which is relative to the parent. An entity without a component is
// skipped without a log line, unlike in the two getters.
CORVANE_EXPORT void TransformManager_setTransform(TTransformManager* tm, EntityId entity,
                                                  double4x4 transform) {
  guardedVoid([&] {
    auto instance = tm->getInstance(tTransformManagerToEntity(entity));
    if (!instance) return;
    tm->setTransform(instance, toFloat(transform));
  });
}

// An entity without a component yields a value-initialised matrix and a log line, so callers that
// need to tell the cases apart should ask TransformManager_hasComponent first.
CORVANE_EXPORT double4x4 TransformManager_getLocalTransform(TTransformManager* tm, EntityId entity) {
  return guarded<double4x4>(double4x4{}, [&] {
    auto instance = tm->getInstance(tTransformManagerToEntity(entity));
    if (!instance) {
      rendering::logLine("Failed to find transform instance");
      return double4x4{};
    }
    return toDouble(tm->getTransform(instance));
  });
}

CORVANE_EXPORT double4x4 TransformManager_getWorldTransform(TTransformManager* tm, EntityId entity) {
  return guarded<double4x4>(double4x4{}, [&] {
    auto instance = tm->getInstance(tTransformManagerToEntity(entity));
    if (!instance) {
      rendering::logLine("Failed to find transform instance");
      return double4x4{};
    }
    return toDouble(tm->getWorldTransform(instance));
  });
}

CORVANE_EXPORT EntityId TransformManager_getParent(TTransformManager* tm, EntityId entity) {
  return guarded<EntityId>(0, [&]() -> EntityId {
    auto instance = tm->getInstance(tTransformManagerToEntity(entity));
    if (!instance) return 0;
    return utils::Entity::smuggle(tm->getParent(instance));
  });
}

// Returns the topmost entity above the given one. With A under B and B under C, both A and B give
// C, while C itself gives 0, as does an entity without a component.
CORVANE_EXPORT EntityId TransformManager_getAncestor(TTransformManager* tm, EntityId entity) {
  return guarded<EntityId>(0, [&]() -> EntityId {
    auto instance = tm->getInstance(tTransformManagerToEntity(entity));
    if (!instance) return 0;
    utils::Entity parent = tm->getParent(instance);
    if (parent.isNull()) return 0;
    // A hierarchy has no cycles, but a bound keeps a broken one from hanging.
    for (size_t steps = 0; steps < utils::EntityManager::getMaxEntityCount(); ++steps) {
      auto up = tm->getInstance(parent);
      if (!up) break;
      const utils::Entity next = tm->getParent(up);
      if (next.isNull()) break;
      parent = next;
    }
    return utils::Entity::smuggle(parent);
  });
}

CORVANE_EXPORT size_t TransformManager_getChildCount(TTransformManager* tm, EntityId entity) {
  return guarded<size_t>(0, [&]() -> size_t {
    auto instance = tm->getInstance(tTransformManagerToEntity(entity));
    return instance ? tm->getChildCount(instance) : 0;
  });
}

// Writes at most maxCount child ids to out, which must have room for them, or for every child when
// maxCount is negative. The number written is not returned; TransformManager_getChildCount tells
// it.
CORVANE_EXPORT void TransformManager_getChildren(TTransformManager* tm, EntityId entity,
                                                 EntityId* out, int32_t maxCount) {
  guardedVoid([&] {
    auto instance = tm->getInstance(tTransformManagerToEntity(entity));
    if (!instance || !out) return;
    // A negative count, widened with its sign, sets no limit.
    const auto limit = static_cast<size_t>(static_cast<int64_t>(maxCount));
    // With three children, a maxCount of 2 gives 2, while -1 widens to the largest size_t and
    // gives 3.
    const size_t count = std::min(tm->getChildCount(instance), limit);
    if (count == 0) return;
    // The temporary list holds all children even when fewer are wanted, because engine entities
    // must still be converted to ids.
    std::vector<utils::Entity> children(tm->getChildCount(instance));
    tm->getChildren(instance, children.data(), children.size());
    for (size_t i = 0; i < count; ++i) out[i] = utils::Entity::smuggle(children[i]);
  });
}

CORVANE_EXPORT void TransformManager_setParent(TTransformManager* tm, EntityId child,
                                               EntityId parent, bool preserveScaling) {
  guardedVoid([&] {
    // Id 0 is turned into an empty instance without a lookup, so it takes the same error path as
    // an entity without a component.
    auto childInstance = child ? tm->getInstance(tTransformManagerToEntity(child)) : TTransformManager::Instance{};
    if (!childInstance) {
      rendering::logLine(
          "Error: %s:%d Cannot parent transform for child entity %d to parent %d, child instance "
          "is not valid",
          tTransformManagerFileName(__FILE__), __LINE__, child, parent);
      return;
    }
    // Parent 0 detaches the child. Its local transform is not adjusted, whatever preserveScaling
    // says.
    if (parent == 0) {
      tm->setParent(childInstance, {});
      return;
    }
    auto parentInstance = tm->getInstance(tTransformManagerToEntity(parent));
    if (!parentInstance) {
      rendering::logLine(
          "Error: %s:%d Cannot parent transform for child entity %d to parent %d, parent instance "
          "is not valid",
          tTransformManagerFileName(__FILE__), __LINE__, child, parent);
      return;
    }
    // Divides the child's local scale by the parent's world scale, so that the two multiply back
    // to the original: a child of scale 1 under a parent of scale 2 is stored as 0.5. The child's
    // local translation and rotation stay as they are and are now read relative to the new parent.
    if (preserveScaling) {
      const Pose parentPose = decompose(tm->getWorldTransform(parentInstance));
      Pose childPose = decompose(tm->getTransform(childInstance));
      for (int axis = 0; axis < 3; ++axis) {
        // A parent flattened on an axis has no scale to divide by; the child's
        // scale on that axis is kept rather than made infinite.
        if (std::abs(parentPose.scale[axis]) > kEpsilon) {
          childPose.scale[axis] /= parentPose.scale[axis];
        } else {
          rendering::logLine("WARNING - parent %d has no scale on axis %d; the child keeps its own",
                             parent, axis);
        }
      }
      tm->setTransform(childInstance, compose(childPose));
    }
    tm->setParent(childInstance, parentInstance);
  });
}

// Until the matching commit, world transforms may be out of date. This also concerns
// TransformManager_setParent with preserveScaling, which reads the parent's world transform.
CORVANE_EXPORT void TransformManager_openLocalTransformTransaction(TTransformManager* tm) {
  guardedVoid([&] { tm->openLocalTransformTransaction(); });
}

CORVANE_EXPORT void TransformManager_commitLocalTransformTransaction(TTransformManager* tm) {
  guardedVoid([&] { tm->commitLocalTransformTransaction(); });
}

CORVANE_EXPORT bool TransformManager_transformToUnitCube(TTransformManager* tm, EntityId entity,
                                                         Aabb3 box) {
  return guarded<bool>(false, [&] {
    auto instance = tm->getInstance(tTransformManagerToEntity(entity));
    if (!instance) {
      rendering::logLine("Failed to find valid transform for instance");
      return false;
    }
    const float3 center(box.centerX, box.centerY, box.centerZ);
    // The largest half extent decides, so a single uniform scale fits every axis and keeps the
    // box's proportions.
    const float m = std::max({box.halfExtentX, box.halfExtentY, box.halfExtentZ});
    // An empty or broken box has no scale that fits it; refusing keeps the
    // entity's transform finite.
    if (!(m > 0.0f) || !std::isfinite(m) || !std::isfinite(center.x) ||
        !std::isfinite(center.y) || !std::isfinite(center.z)) {
      rendering::logLine("Cannot fit a box without extent into the unit cube");
      return false;
    }
    // Equals 1 / m, which makes the longest side run from -1 to 1. With centre x = 10 and half
    // extent 4 the scale is 0.25, and the edge at 14 lands on (14 - 10) * 0.25 = 1.
    const float s = 2.0f / (m * 2.0f);
    // The translation is applied first, so the box is centred before it is scaled. The product
    // replaces the entity's local transform and is not combined with the previous one.
    tm->setTransform(instance, mat4f::scaling(float3(s)) * mat4f::translation(-center));
    return true;
  });
}

// ---- twins ----

CORVANE_EXPORT void TransformManager_createComponentRenderThread(TTransformManager* tm,
                                                                 EntityId entity,
                                                                 uint32_t requestId,
                                                                 IdCallback callback) {
  guardedVoid([&] {
    queueIdTwin(tm, requestId, callback, [=] { TransformManager_createComponent(tm, entity); });
  });
}

CORVANE_EXPORT void TransformManager_removeComponentRenderThread(TTransformManager* tm,
                                                                 EntityId entity,
                                                                 uint32_t requestId,
                                                                 IdCallback callback) {
  guardedVoid([&] {
    queueIdTwin(tm, requestId, callback, [=] { TransformManager_removeComponent(tm, entity); });
  });
}

// The parent's world transform and the child's local one are read when the job runs, so jobs that
// run before it affect the preserved scale.
CORVANE_EXPORT void TransformManager_setParentRenderThread(TTransformManager* tm, EntityId child,
                                                           EntityId parent, bool preserveScaling,
                                                           uint32_t requestId,
                                                           IdCallback callback) {
  guardedVoid([&] {
    queueIdTwin(tm, requestId, callback,
                [=] { TransformManager_setParent(tm, child, parent, preserveScaling); });
  });
}

CORVANE_EXPORT void TransformManager_setTransformRenderThread(TTransformManager* tm,
                                                              EntityId entity,
                                                              double4x4 transform,
                                                              uint32_t requestId,
                                                              IdCallback callback) {
  guardedVoid([&] {
    queueIdTwin(tm, requestId, callback,
                [=] { TransformManager_setTransform(tm, entity, transform); });
  });
}

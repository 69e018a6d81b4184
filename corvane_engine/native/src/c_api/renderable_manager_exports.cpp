// RenderableManager_* exports: guarded forwards to the renderable manager, with
// what this Filament lacks (render and light channels, per-renderable fog, morph
// target counts, weights past the first group) kept or reported here.
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <filament/Box.h>
#include <filament/Material.h>
#include <filament/MaterialInstance.h>
#include <filament/RenderableManager.h>
#include <math/mat4.h>
#include <math/vec4.h>
#include <utils/Entity.h>
#include <utils/EntityManager.h>

#include "c_api/api_types.h"
#include "c_api/twin.h"
#include "rendering/log.h"
#include "scene/gltf_morph_targets.h"

using namespace corvane;
using namespace corvane::c_api;
using filament::RenderableManager;
using filament::math::float3;

namespace {

// Only rewraps the raw 32-bit id that callers pass around. It does not check that the entity is
// alive or has a renderable, so callers test the instance they get for it.
utils::Entity tRenderableManagerToEntity(EntityId id) { return utils::Entity::import(id); }

// What a renderable has beyond this Filament's component; the getters answer what
// was set. Rendering does not use these.
struct RenderableExtras {
  uint8_t lightChannels = 1;  // channel 0 on, as a new renderable has it
  // Starts on, so a renderable whose fog was never set answers true.
  bool fog = true;
};

// One table for the whole process, keyed by entity id and not by manager. An entry appears at the
// first set call for an entity and goes away in RenderableManager_destroyEntity; an entity without
// an entry has the default values.
struct TRenderableManagerExtrasTable {
  // Held around each lookup, update and erase, since the map may be reached from the caller's
  // thread and from queued twins.
  std::mutex lock;
  std::unordered_map<EntityId, RenderableExtras> renderables;
};
// The table is allocated at the first call and never deleted, so it stays usable while other
// static objects are torn down at process exit. The language makes the initialization of a local
// static thread-safe, so two first calls still share one table.
TRenderableManagerExtrasTable& tRenderableManagerExtrasTable() {
  static TRenderableManagerExtrasTable* table = new TRenderableManagerExtrasTable;
  return *table;
}
// Returns a copy, so the caller reads the values after the lock is released. It uses find and not
// operator[], so a getter leaves no entry behind for an entity that was never set.
RenderableExtras tRenderableManagerExtrasOf(EntityId entity) {
  std::lock_guard g(tRenderableManagerExtrasTable().lock);
  auto it = tRenderableManagerExtrasTable().renderables.find(entity);
  return it == tRenderableManagerExtrasTable().renderables.end() ? RenderableExtras{} : it->second;
}
// Runs fn on the entity's entry with the lock held; operator[] first creates the entry with its
// defaults if there is none. The mutex is not recursive, so fn must not call this function or
// tRenderableManagerExtrasOf, or it would deadlock. Callers check that the entity is a renderable
// first, which keeps stray ids out of the table.
template <class Fn>
void tRenderableManagerUpdateExtras(EntityId entity, Fn fn) {
  std::lock_guard g(tRenderableManagerExtrasTable().lock);
  fn(tRenderableManagerExtrasTable().renderables[entity]);
}

// The renderable instance, or none after the "invalid renderable" message.
RenderableManager::Instance instanceOrReport(TRenderableManager* rm, EntityId entity) {
  auto instance = rm->getInstance(tRenderableManagerToEntity(entity));
  if (!instance) rendering::logLine("Error: invalid renderable");
  return instance;
}

// Both sides describe a box as centre and half extents, so the numbers carry over unchanged: a box
// from 0 to 4 on x has centre 2 and half extent 2. RenderableManager_setAxisAlignedBoundingBox
// does the reverse.
Aabb3 toAabb3(const filament::Box& box) {
  return Aabb3{box.center.x,     box.center.y,     box.center.z,
               box.halfExtent.x, box.halfExtent.y, box.halfExtent.z};
}

// Components of this manager, counted over the live entities: this Filament's
// manager does not report its size.
size_t countComponents(const TRenderableManager& manager) {
  // Each call walks the whole index range, so the cost depends on the largest possible entity
  // count and not on how many renderables there are. Avoid calling it per frame or in a loop.
  const auto& entities = utils::EntityManager::get();
  size_t count = 0;
  // Index 0 is the null entity, so the walk starts at 1, and the maximum count is itself a usable
  // index, hence the inclusive end.
  for (size_t index = 1; index <= utils::EntityManager::getMaxEntityCount(); ++index) {
    // An entity id holds its generation from bit 17 up and its index below. With generation 2 and
    // index 5 the id is 2 * 131072 + 5 = 262149. The shift has to match Filament's own layout, or
    // the rebuilt ids would name other entities and the count would be wrong.
    const auto generation = uint32_t(entities.getGenerationForIndex(index));
    const utils::Entity e = utils::Entity::import(int32_t((generation << 17) | uint32_t(index)));
    // An index that is not in use, or whose entity has another kind of component, is not known to
    // this manager and adds nothing.
    if (manager.hasComponent(e)) ++count;
  }
  return count;
}

// RenderableManager_setBonesFromBone reinterprets a flat float array as bones, eight floats each.
// If a Filament update changes the struct's size, the build stops here instead of bones being read
// from the wrong offsets.
static_assert(sizeof(RenderableManager::Bone) == 8 * sizeof(float));
// The same guard for RenderableManager_setBonesFromMat4, which reads sixteen floats per matrix.
static_assert(sizeof(filament::math::mat4f) == 16 * sizeof(float));

}  // namespace

// Converts the instance to bool: instance 0 means that the entity has no renderable. No message is
// logged, so this can be used as a plain test before the calls that do report.
CORVANE_EXPORT bool RenderableManager_isRenderable(TRenderableManager* rm, EntityId entity) {
  return guarded<bool>(false, [&] { return bool(rm->getInstance(tRenderableManagerToEntity(entity))); });
}

CORVANE_EXPORT bool RenderableManager_hasComponent(TRenderableManager* rm, EntityId entity) {
  return guarded<bool>(false, [&] { return rm->hasComponent(tRenderableManagerToEntity(entity)); });
}

// Counts afresh on each call; nothing is cached between calls.
CORVANE_EXPORT size_t RenderableManager_getComponentCount(TRenderableManager* rm) {
  return guarded<size_t>(0, [&] { return countComponents(*rm); });
}

// Does the full count and compares it with zero, so it costs as much as
// RenderableManager_getComponentCount and does not stop at the first hit.
CORVANE_EXPORT bool RenderableManager_empty(TRenderableManager* rm) {
  return guarded<bool>(true, [&] { return countComponents(*rm) == 0; });
}

CORVANE_EXPORT void RenderableManager_destroyEntity(TRenderableManager* rm, EntityId entity) {
  guardedVoid([&] {
    rm->destroy(tRenderableManagerToEntity(entity));
    // The kept settings go with the component. Without the erase, a renderable built later on the
    // same entity would answer the old fog and light channels instead of the defaults.
    std::lock_guard g(tRenderableManagerExtrasTable().lock);
    tRenderableManagerExtrasTable().renderables.erase(entity);
  });
}

// The result tells whether the entity has a renderable, not whether the primitive index was in
// range. The material instance is only borrowed by the renderable and must outlive its use there.
CORVANE_EXPORT bool RenderableManager_setMaterialInstanceAt(TRenderableManager* rm, EntityId entity,
                                                            int32_t primitiveIndex,
                                                            TMaterialInstance* material) {
  return guarded<bool>(false, [&] {
    auto instance = rm->getInstance(tRenderableManagerToEntity(entity));
    if (!instance) return false;
    // The index arrives signed and is converted, so a negative one becomes a very large size_t: -1
    // turns into the highest value and not into the last primitive.
    rm->setMaterialInstanceAt(instance, size_t(primitiveIndex), material);
    return true;
  });
}

CORVANE_EXPORT TMaterialInstance* RenderableManager_getMaterialInstanceAt(TRenderableManager* rm,
                                                                          EntityId entity,
                                                                          int32_t primitiveIndex) {
  return guarded<TMaterialInstance*>(nullptr, [&]() -> TMaterialInstance* {
    auto instance = rm->getInstance(tRenderableManagerToEntity(entity));
    // A missing renderable gives null without a message, so a caller that needs to know the cause
    // can ask RenderableManager_isRenderable.
    if (!instance) return nullptr;
    return rm->getMaterialInstanceAt(instance, size_t(primitiveIndex));
  });
}

CORVANE_EXPORT void RenderableManager_clearMaterialInstanceAt(TRenderableManager* rm,
                                                              EntityId entity,
                                                              int32_t primitiveIndex) {
  guardedVoid([&] {
    auto instance = rm->getInstance(tRenderableManagerToEntity(entity));
    if (!instance) return;
    // This Filament has no engine-wide default to fall back to, so the primitive
    // falls back to its material's default instance: what was set on the
    // primitive's own instance no longer applies.
    TMaterialInstance* current = rm->getMaterialInstanceAt(instance, size_t(primitiveIndex));
    // With no instance on the primitive there is no material to take a default from, so it is left
    // alone. A primitive that already uses the default instance is given the same one again.
    if (current) {
      rm->setMaterialInstanceAt(instance, size_t(primitiveIndex),
                                current->getMaterial()->getDefaultInstance());
    }
  });
}

// Zero stands both for an entity without a renderable and for a renderable without primitives; no
// message tells them apart.
CORVANE_EXPORT size_t RenderableManager_getPrimitiveCount(TRenderableManager* rm, EntityId entity) {
  return guarded<size_t>(0, [&]() -> size_t {
    auto instance = rm->getInstance(tRenderableManagerToEntity(entity));
    return instance ? rm->getPrimitiveCount(instance) : 0;
  });
}

CORVANE_EXPORT void RenderableManager_setCastShadows(TRenderableManager* rm, EntityId entity,
                                                     bool enabled) {
  guardedVoid([&] {
    // The instance is looked up anew in each call and not kept, because Filament may move
    // components to other instances when one is destroyed. An entity without a renderable is
    // reported and nothing changes.
    if (auto instance = instanceOrReport(rm, entity)) rm->setCastShadows(instance, enabled);
  });
}

CORVANE_EXPORT void RenderableManager_setReceiveShadows(TRenderableManager* rm, EntityId entity,
                                                        bool enabled) {
  guardedVoid([&] {
    if (auto instance = instanceOrReport(rm, entity)) rm->setReceiveShadows(instance, enabled);
  });
}

CORVANE_EXPORT void RenderableManager_setScreenSpaceContactShadows(TRenderableManager* rm,
                                                                   EntityId entity, bool enabled) {
  guardedVoid([&] {
    if (auto instance = instanceOrReport(rm, entity)) {
      rm->setScreenSpaceContactShadows(instance, enabled);
    }
  });
}

// False can mean a renderable that casts no shadows or an entity that is no renderable; only the
// second logs the message.
CORVANE_EXPORT bool RenderableManager_isShadowCaster(TRenderableManager* rm, EntityId entity) {
  return guarded<bool>(false, [&] {
    auto instance = instanceOrReport(rm, entity);
    return instance ? rm->isShadowCaster(instance) : false;
  });
}

CORVANE_EXPORT bool RenderableManager_isShadowReceiver(TRenderableManager* rm, EntityId entity) {
  return guarded<bool>(false, [&] {
    auto instance = instanceOrReport(rm, entity);
    return instance ? rm->isShadowReceiver(instance) : false;
  });
}

// With culling off, the renderable is no longer dropped for lying outside the view frustum, so its
// bounding box stops deciding whether it is drawn.
CORVANE_EXPORT void RenderableManager_setCulling(TRenderableManager* rm, EntityId entity,
                                                 bool enabled) {
  guardedVoid([&] {
    if (auto instance = instanceOrReport(rm, entity)) rm->setCulling(instance, enabled);
  });
}

CORVANE_EXPORT void RenderableManager_setFogEnabled(TRenderableManager* rm, EntityId entity,
                                                    bool enabled) {
  guardedVoid([&] {
    // Checked before the warning and the update, so a wrong id gets its own message and creates no
    // table entry.
    if (!instanceOrReport(rm, entity)) return;
    CORVANE_LOG_ONCE("WARNING - fog cannot be switched per renderable in this Filament; the setting is kept but not drawn");
    tRenderableManagerUpdateExtras(entity, [&](RenderableExtras& e) { e.fog = enabled; });
  });
}

CORVANE_EXPORT bool RenderableManager_getFogEnabled(TRenderableManager* rm, EntityId entity) {
  return guarded<bool>(false, [&] {
    // The component has to be checked first: the table answers its defaults for an unknown id,
    // which would make fog read as true for an entity that is no renderable.
    if (!rm->getInstance(tRenderableManagerToEntity(entity))) return false;
    return tRenderableManagerExtrasOf(entity).fog;
  });
}

// Unlike the light channels, the channel is not stored, so no later call can read it back.
CORVANE_EXPORT void RenderableManager_setChannel(TRenderableManager* rm, EntityId entity,
                                                 uint8_t /*channel*/) {
  guardedVoid([&] {
    if (!instanceOrReport(rm, entity)) return;
    CORVANE_LOG_ONCE("WARNING - render channels are not supported by this Filament; the setting has no effect");
  });
}

CORVANE_EXPORT void RenderableManager_setLightChannel(TRenderableManager* rm, EntityId entity,
                                                      uint32_t channel, bool enable) {
  guardedVoid([&] {
    if (!instanceOrReport(rm, entity)) return;
    // Higher channels are dropped without a message. The bound also keeps the shift below inside
    // the eight bits of lightChannels.
    if (channel >= 8) return;  // eight light channels
    CORVANE_LOG_ONCE("WARNING - light channels are not supported by this Filament; the setting is kept but not drawn");
    tRenderableManagerUpdateExtras(entity, [&](RenderableExtras& e) {
      // Sets or clears one bit and leaves the others. From the default 1, enabling channel 2 gives
      // 1 | 4 = 5, and disabling channel 0 after that gives 5 & ~1 = 4. The casts are needed
      // because the bit operators work on int.
      const auto bit = uint8_t(1u << channel);
      e.lightChannels = enable ? uint8_t(e.lightChannels | bit) : uint8_t(e.lightChannels & ~bit);
    });
  });
}

CORVANE_EXPORT bool RenderableManager_getLightChannel(TRenderableManager* rm, EntityId entity,
                                                      uint32_t channel) {
  return guarded<bool>(false, [&] {
    // The channel is checked before it is used as a shift count, since shifting a 32-bit value by
    // 32 or more is undefined. A renderable that was never set answers true for channel 0 and
    // false for 1 to 7.
    if (!rm->getInstance(tRenderableManagerToEntity(entity)) || channel >= 8) return false;
    return (tRenderableManagerExtrasOf(entity).lightChannels & (1u << channel)) != 0;
  });
}

// Only the bits in select change, and they take their value from values. With a mask of 0x05,
// select 0x03 and values 0x02, bit 2 is kept and the result is 0x06.
CORVANE_EXPORT void RenderableManager_setLayerMask(TRenderableManager* rm, EntityId entity,
                                                   uint8_t select, uint8_t values) {
  guardedVoid([&] {
    if (auto instance = instanceOrReport(rm, entity)) rm->setLayerMask(instance, select, values);
  });
}

CORVANE_EXPORT uint8_t RenderableManager_getLayerMask(TRenderableManager* rm, EntityId entity) {
  return guarded<uint8_t>(0, [&]() -> uint8_t {
    auto instance = instanceOrReport(rm, entity);
    return instance ? rm->getLayerMask(instance) : 0;
  });
}

// Makes the renderable a member of one layer alone: selecting 0xFF replaces the whole mask. Layer
// 3 gives 0x08, and so does layer 35, because 35 % 32 is 3. Use RenderableManager_setLayerMask to
// keep other layers.
CORVANE_EXPORT void RenderableManager_setVisibilityLayer(TRenderableManager* rm, EntityId entity,
                                                         uint8_t layer) {
  guardedVoid([&] {
    auto instance = rm->getInstance(tRenderableManagerToEntity(entity));
    if (!instance) {
      rendering::logLine("Entity %d has no renderable component, cannot set visibility layer", entity);
      return;
    }
    // Layers 8 and up (modulo 32) fall outside the eight bits: member of none.
    rm->setLayerMask(instance, 0xFF, uint8_t(1u << (layer % 32u)));
  });
}

CORVANE_EXPORT void RenderableManager_setPriority(TRenderableManager* rm, EntityId entity,
                                                  uint8_t priority) {
  guardedVoid([&] {
    auto instance = rm->getInstance(tRenderableManagerToEntity(entity));
    if (!instance) {
      rendering::logLine("Entity %d has no renderable component, cannot set renderable priority",
                         entity);
      return;
    }
    // Filament clamps the priority to 0 through 7, so 9 acts as 7. Lower values are drawn earlier.
    rm->setPriority(instance, priority);
  });
}

CORVANE_EXPORT void RenderableManager_setBlendOrderAt(TRenderableManager* rm, EntityId entity,
                                                      size_t primitiveIndex, uint16_t order) {
  guardedVoid([&] {
    if (auto instance = instanceOrReport(rm, entity)) {
      rm->setBlendOrderAt(instance, primitiveIndex, order);
    }
  });
}

// Both the index and the flag are ignored; the call only checks the entity and warns.
CORVANE_EXPORT void RenderableManager_setGlobalBlendOrderEnabledAt(TRenderableManager* rm,
                                                                   EntityId entity,
                                                                   size_t /*primitiveIndex*/,
                                                                   bool /*enabled*/) {
  guardedVoid([&] {
    if (!instanceOrReport(rm, entity)) return;
    CORVANE_LOG_ONCE("WARNING - global blend order is not supported by this Filament; blend order stays per renderable");
  });
}

CORVANE_EXPORT void RenderableManager_setMorphWeights(TRenderableManager* rm, EntityId entity,
                                                      const float* weights, size_t count,
                                                      size_t offset) {
  guardedVoid([&] {
    auto instance = instanceOrReport(rm, entity);
    // A null pointer is accepted only together with a count of zero, where there is nothing to
    // read.
    if (!instance || (count > 0 && !weights)) return;
    // Left uninitialized and read only after updateMorphWeights has succeeded, so that function
    // must fill at least the first four values on success.
    float all[gltf::kMaxMorphTargets];
    // The given weights cover a range that starts at offset, while the manager takes its weights
    // as a whole; the call therefore goes through a per-entity state that yields the full set. The
    // message names the refused range inclusively: 2 weights at offset 3 are 3 to 4.
    if (!gltf::updateMorphWeights(entity, weights, count, offset, all)) {
      rendering::logLine("Error: morph weights %zu to %zu are beyond the %zu targets this renderer blends",
                         offset, offset + count - 1, gltf::kMaxMorphTargets);
      return;
    }
    // The manager's setter takes a single group of four, so only the first four weights reach it.
    rm->setMorphWeights(instance, filament::math::float4(all[0], all[1], all[2], all[3]));
  });
}

CORVANE_EXPORT size_t RenderableManager_getMorphTargetCount(TRenderableManager* rm, EntityId entity) {
  return guarded<size_t>(0, [&]() -> size_t {
    if (!instanceOrReport(rm, entity)) return 0;
    // The count comes from the glTF morph state for this entity and not from the manager.
    return gltf::morphTargetCount(entity);
  });
}

// The count and the offset are in bones, not floats: 10 bones read 80 floats from the pointer, and
// offset 4 starts writing at the fifth bone. Null data or a zero count does nothing and logs
// nothing.
CORVANE_EXPORT void RenderableManager_setBonesFromBone(TRenderableManager* rm, EntityId entity,
                                                       const float* bones, size_t boneCount,
                                                       size_t offset) {
  guardedVoid([&] {
    auto instance = instanceOrReport(rm, entity);
    if (!instance || !bones || boneCount == 0) return;
    rm->setBones(instance, reinterpret_cast<const RenderableManager::Bone*>(bones), boneCount,
                 offset);
  });
}

CORVANE_EXPORT void RenderableManager_setBonesFromMat4(TRenderableManager* rm, EntityId entity,
                                                       const float* matrices, size_t boneCount,
                                                       size_t offset) {
  guardedVoid([&] {
    auto instance = instanceOrReport(rm, entity);
    if (!instance || !matrices || boneCount == 0) return;
    // The matrices are taken column by column, sixteen floats each, as Filament stores them, so
    // row-major data must be transposed by the caller. Two bones read 32 floats.
    rm->setBones(instance, reinterpret_cast<const filament::math::mat4f*>(matrices), boneCount,
                 offset);
  });
}

// The quiet variant: an entity without a renderable gets a default box and no message.
// RenderableManager_getBoundingBox answers the same but logs.
CORVANE_EXPORT Aabb3 RenderableManager_getAabb(TRenderableManager* rm, EntityId entity) {
  return guarded<Aabb3>(Aabb3{}, [&] {
    auto instance = rm->getInstance(tRenderableManagerToEntity(entity));
    return instance ? toAabb3(rm->getAxisAlignedBoundingBox(instance)) : Aabb3{};
  });
}

// Another name for RenderableManager_getAabb, whose guard covers this call too.
CORVANE_EXPORT Aabb3 RenderableManager_getAxisAlignedBoundingBox(TRenderableManager* rm,
                                                                 EntityId entity) {
  return RenderableManager_getAabb(rm, entity);
}

CORVANE_EXPORT Aabb3 RenderableManager_getBoundingBox(TRenderableManager* rm, EntityId entity) {
  return guarded<Aabb3>(Aabb3{}, [&] {
    auto instance = rm->getInstance(tRenderableManagerToEntity(entity));
    if (!instance) {
      rendering::logLine("Entity %d has no renderable component, cannot get bounding box", entity);
      return Aabb3{};
    }
    return toAabb3(rm->getAxisAlignedBoundingBox(instance));
  });
}

CORVANE_EXPORT void RenderableManager_setAxisAlignedBoundingBox(TRenderableManager* rm,
                                                                EntityId entity, Aabb3 box) {
  guardedVoid([&] {
    auto instance = instanceOrReport(rm, entity);
    if (!instance) return;
    // The fields are a centre and half extents, not two corners: for corners 0 and 2 on an axis,
    // pass centre 1 and half extent 1. Filament culls with this box, so one that is too small can
    // make visible geometry disappear.
    rm->setAxisAlignedBoundingBox(
        instance, filament::Box{float3(box.centerX, box.centerY, box.centerZ),
                                float3(box.halfExtentX, box.halfExtentY, box.halfExtentZ)});
  });
}

// ---- twins ----

CORVANE_EXPORT void RenderableManager_destroyEntityRenderThread(TRenderableManager* rm,
                                                                EntityId entity,
                                                                uint32_t requestId,
                                                                IdCallback callback) {
  guardedVoid([&] {
    // The lambda copies its arguments, since it can run after this function has returned. The
    // manager must still exist when the queued job runs.
    queueIdTwin(rm, requestId, callback, [=] { RenderableManager_destroyEntity(rm, entity); });
  });
}

// The bone twins keep only the pointer; the caller keeps the data until the
// completion.
CORVANE_EXPORT void RenderableManager_setBonesFromBoneRenderThread(TRenderableManager* rm,
                                                                   EntityId entity,
                                                                   const float* bones,
                                                                   size_t boneCount, size_t offset,
                                                                   uint32_t requestId,
                                                                   IdCallback callback) {
  guardedVoid([&] {
    queueIdTwin(rm, requestId, callback,
                [=] { RenderableManager_setBonesFromBone(rm, entity, bones, boneCount, offset); });
  });
}

CORVANE_EXPORT void RenderableManager_setBonesFromMat4RenderThread(TRenderableManager* rm,
                                                                   EntityId entity,
                                                                   const float* matrices,
                                                                   size_t boneCount, size_t offset,
                                                                   uint32_t requestId,
                                                                   IdCallback callback) {
  guardedVoid([&] {
    // As in the bone twin above, the array is not copied: changing it before the completion
    // changes what is uploaded.
    queueIdTwin(rm, requestId, callback, [=] {
      RenderableManager_setBonesFromMat4(rm, entity, matrices, boneCount, offset);
    });
  });
}

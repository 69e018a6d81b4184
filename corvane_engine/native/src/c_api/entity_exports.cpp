// EntityManager_*, NameComponentManager_*, Fence_* and DebugRegistry_* exports.
#include <cstring>

#include <filament/DebugRegistry.h>
#include <filament/Fence.h>
#include <utils/Entity.h>
#include <utils/EntityManager.h>
#include <utils/NameComponentManager.h>

#include "c_api/api_types.h"
#include "c_api/twin.h"
#include "scene/scene_registry.h"
#include "rendering/live_objects.h"

using namespace corvane;
using namespace corvane::c_api;
using filament::DebugRegistry;

// Puts entity creation, component names, fences and debug properties behind flat C functions over
// Filament objects, with entities crossing the boundary as integer ids made by smuggle and turned
// back by import. The exported bodies run inside guarded or guardedVoid, and the value-returning
// ones name their fallback there. The RenderThread variants queue a closure that calls the plain
// export, so both paths share one implementation. Debug properties are reached by name: the type
// is looked up in the registry's list first, and bytes are then moved if it fits. Existence checks
// and int reads also ask the library's own live-object counts first.
CORVANE_EXPORT EntityId EntityManager_createEntity(TEntityManager* manager) {
  return guarded<EntityId>(0, [&] { return utils::Entity::smuggle(manager->create()); });
}

CORVANE_EXPORT void EntityManager_destroyEntity(TEntityManager* manager, EntityId entity) {
  guardedVoid([&] {
    manager->destroy(utils::Entity::import(entity));
    // Without this, a new entity given the same id would inherit the pick triangles that
    // buildRenderable recorded for the old one.
    scene::forgetPickGeometry(entity);  // entity ids are reused
  });
}

CORVANE_EXPORT void EntityManager_createEntityRenderThread(TEntityManager* manager,
                                                           void (*callback)(int32_t)) {
  guardedVoid([&] {
    // The closure copies the manager pointer, not the manager, so the manager has to stay alive
    // until the queued call has run.
    queueResultTwin<int32_t>(manager, callback, false,
                             [=] { return EntityManager_createEntity(manager); });
  });
}

CORVANE_EXPORT void EntityManager_destroyEntityRenderThread(TEntityManager* manager, EntityId entity,
                                                            uint32_t requestId, IdCallback callback) {
  guardedVoid([&] {
    queueIdTwin(manager, requestId, callback, [=] { EntityManager_destroyEntity(manager, entity); });
  });
}

CORVANE_EXPORT TNameComponentManager* NameComponentManager_create() {
  // Bound to the process-wide EntityManager singleton. The caller owns the result and releases it
  // with NameComponentManager_destroy.
  return guarded<TNameComponentManager*>(
      nullptr, [] { return new utils::NameComponentManager(utils::EntityManager::get()); });
}

CORVANE_EXPORT void NameComponentManager_destroy(TNameComponentManager* manager) {
  guardedVoid([&] { delete manager; });
}

CORVANE_EXPORT const char* NameComponentManager_getName(TNameComponentManager* manager,
                                                        EntityId entity) {
  // The return type is spelled out because the two returns, nullptr and a const char*, would not
  // deduce to one type.
  return guarded<const char*>(nullptr, [&]() -> const char* {
    auto instance = manager->getInstance(utils::Entity::import(entity));
    // An entity without a name component gives an invalid instance; the caller sees that as null.
    // A returned string is not copied here, so the caller must not free it.
    if (!instance.isValid()) return nullptr;
    return manager->getName(instance);
  });
}

CORVANE_EXPORT void Fence_waitAndDestroy(TFence* fence) {
  // FLUSH pushes pending commands out before waiting; otherwise a fence still sitting in the
  // unsent stream might not be reached. The fence is destroyed as well, so the pointer is dead
  // afterwards.
  guardedVoid([&] { filament::Fence::waitAndDestroy(fence, filament::Fence::Mode::FLUSH); });
}

CORVANE_EXPORT void Fence_waitAndDestroyRenderThread(TFence* fence, uint32_t requestId,
                                                     IdCallback callback) {
  guardedVoid([&] { queueIdTwin(fence, requestId, callback, [=] { Fence_waitAndDestroy(fence); }); });
}

namespace {

DebugRegistry* registryOf(TDebugRegistry* registry) { return static_cast<DebugRegistry*>(registry); }

// The type of a named property, or nothing when there is no such property.
bool propertyType(DebugRegistry* registry, const char* name, DebugRegistry::Type& type) {
  // strcmp must not see null, so a null name counts as not found. The out parameter is written on
  // success alone; callers have to test the result before reading it.
  if (!name) return false;
  auto [properties, count] = registry->getProperties();
  for (size_t i = 0; i < count; ++i) {
    if (properties[i].name && std::strcmp(properties[i].name, name) == 0) {
      type = properties[i].type;
      return true;
    }
  }
  return false;
}

// The int and float read-backs copy the property's 4-byte value; a property of
// another size is refused rather than read past its end.
bool copyFourBytes(TDebugRegistry* registry, const char* name, void* out) {
  DebugRegistry* r = registryOf(registry);
  DebugRegistry::Type type;
  if (!propertyType(r, name, type)) return false;
  // Int and float are both accepted by either getter and the bits are not converted: a float
  // property holding 1.0 read through the int getter gives 1065353216.
  if (type != DebugRegistry::INT && type != DebugRegistry::FLOAT) return false;
  const void* address = r->getPropertyAddress(name);
  if (!address || !out) return false;
  std::memcpy(out, address, 4);
  return true;
}

}  // namespace

// The library's own counts of live objects ("corvane.live.<kind>", read-only) are answered
// beside Filament's properties.
CORVANE_EXPORT bool DebugRegistry_hasProperty(TDebugRegistry* registry, const char* name) {
  return guarded<bool>(false, [&] {
    if (rendering::liveObjectProperty(name)) return true;
    // The null test comes first so that hasProperty is not called with a null name.
    return name && registryOf(registry)->hasProperty(name);
  });
}

CORVANE_EXPORT bool DebugRegistry_getProperty_bool(TDebugRegistry* registry, const char* name,
                                                   bool* out) {
  return guarded<bool>(false, [&] {
    DebugRegistry* r = registryOf(registry);
    DebugRegistry::Type type;
    // The type comparison has to stay last: the variable is uninitialised until propertyType has
    // returned true.
    if (!out || !propertyType(r, name, type) || type != DebugRegistry::BOOL) return false;
    return r->getProperty(name, out);
  });
}

CORVANE_EXPORT bool DebugRegistry_getProperty_int(TDebugRegistry* registry, const char* name,
                                                  int32_t* out) {
  return guarded<bool>(false, [&] {
    // Tests whether a count exists, not its value, so a live count of 0 is still reported as
    // found.
    if (const std::optional<int32_t> live = rendering::liveObjectProperty(name)) {
      if (!out) return false;
      *out = *live;
      return true;
    }
    return copyFourBytes(registry, name, out);
  });
}

CORVANE_EXPORT bool DebugRegistry_getProperty_float(TDebugRegistry* registry, const char* name,
                                                    float* out) {
  return guarded<bool>(false, [&] { return copyFourBytes(registry, name, out); });
}

namespace {

// Filament's own setters answer false even when they store; the value is written
// through the property's address once its type is known to match.
template <class T>
bool storeProperty(TDebugRegistry* registry, const char* name, DebugRegistry::Type expected, T value) {
  DebugRegistry* r = registryOf(registry);
  DebugRegistry::Type type;
  // Stricter than the reads: an int cannot be stored in a float property or the reverse.
  // Live-object counts are not consulted here.
  if (!propertyType(r, name, type) || type != expected) return false;
  void* address = r->getPropertyAddress(name);
  if (!address) return false;
  // T is deduced from the setter's argument, so the size copied follows the expected type: one
  // byte for a bool, four for an int or float.
  std::memcpy(address, &value, sizeof(T));
  return true;
}

}  // namespace

CORVANE_EXPORT bool DebugRegistry_setProperty_bool(TDebugRegistry* registry, const char* name,
                                                   bool value) {
  return guarded<bool>(false,
                       [&] { return storeProperty(registry, name, DebugRegistry::BOOL, value); });
}

CORVANE_EXPORT bool DebugRegistry_setProperty_int(TDebugRegistry* registry, const char* name,
                                                  int32_t value) {
  return guarded<bool>(false,
                       [&] { return storeProperty(registry, name, DebugRegistry::INT, value); });
}

CORVANE_EXPORT bool DebugRegistry_setProperty_float(TDebugRegistry* registry, const char* name,
                                                    float value) {
  return guarded<bool>(false,
                       [&] { return storeProperty(registry, name, DebugRegistry::FLOAT, value); });
}

/*
 * Creates, configures and destroys light entities by passing each call straight to the engine
 * library with the manager's handle. createLight() is the source of the entity IDs that the
 * setters take, and apply() chains the two for a whole DirectLight. No light's settings are kept
 * on this side.
 */
#include "app/viewer_client/implementation/ffi_light_manager.h"

#include <stdexcept>
#include <string>

#include "app/viewer_client/bindings/engine_exports.h"

namespace kestrune::viewer {

EntityId FFILightManager::createLight(LightType type) {
  const EntityId entity = ex().LightManager_createLight(engine_, handle_, engineValue(type));
  // Both -1 and 0 count as no entity, so a returned ID is neither.
  if (entity == -1 || entity == 0) throw std::runtime_error("Failed to create light of type " + toString(type));
  log_.info("Created light of type " + toString(type) + " with entity ID " + std::to_string(entity));
  return entity;
}

void FFILightManager::destroyLight(EntityId entity) {
  ex().LightManager_destroyLight(handle_, entity);
  log_.info("Destroyed light with entity ID " + std::to_string(entity));
}

void FFILightManager::setColor(EntityId e, double r, double g, double b) { ex().LightManager_setColor(handle_, e, r, g, b); }
void FFILightManager::setIntensity(EntityId e, double v) { ex().LightManager_setIntensity(handle_, e, v); }
void FFILightManager::setPosition(EntityId e, double x, double y, double z) {
  ex().LightManager_setPosition(handle_, e, x, y, z);
}
void FFILightManager::setDirection(EntityId e, double x, double y, double z) {
  ex().LightManager_setDirection(handle_, e, x, y, z);
}
void FFILightManager::setFalloff(EntityId e, double radius) { ex().LightManager_setFalloff(handle_, e, radius); }
void FFILightManager::setSpotLightCone(EntityId e, double inner, double outer) {
  ex().LightManager_setSpotLightCone(handle_, e, inner, outer);
}
void FFILightManager::setShadowCaster(EntityId e, bool cast) { ex().LightManager_setShadowCaster(handle_, e, cast); }
void FFILightManager::setSunAngularRadius(EntityId e, double radius) {
  ex().LightManager_setSunAngularRadius(handle_, e, float(radius));
}
void FFILightManager::setShadowOptions(EntityId e, const ShadowOptions& options) {
  const TShadowOptions native = options.toNative();  // fails before anything is sent
  ex().LightManager_setShadowOptions(handle_, e, native);
}

// Sends every setting whatever the light's type, so a light that is no spot also gets a cone. If
// createLight() throws, no setter runs. Sun angular radius and shadow options are not sent from
// here; they have their own setters, to be called with the returned entity.
EntityId FFILightManager::apply(const DirectLight& light) {
  const EntityId entity = createLight(light.type);
  setColor(entity, light.color.r, light.color.g, light.color.b);
  setIntensity(entity, light.intensity);
  // Elements 0, 1 and 2 go out as x, y and z, here and for the direction.
  setPosition(entity, light.position[0], light.position[1], light.position[2]);
  setDirection(entity, light.direction[0], light.direction[1], light.direction[2]);
  setFalloff(entity, light.falloffRadius);
  setSpotLightCone(entity, light.spotLightConeInner, light.spotLightConeOuter);
  setShadowCaster(entity, light.castShadows);
  return entity;
}

}  // namespace kestrune::viewer

#pragma once
// The engine's light manager: light entities and their settings.
#include "app/core/log.h"
#include "app/viewer_client/interface/direct_light.h"
#include "app/viewer_client/interface/shadow_options.h"

namespace kestrune::viewer {

class FFILightManager {
 public:
  FFILightManager(TLightManager* handle, TEngine* engine) : handle_(handle), engine_(engine) {}
  TLightManager* handle() const { return handle_; }

  // Fails with "Failed to create light of type LightType.SPOT" when the engine makes none.
  EntityId createLight(LightType type);
  void destroyLight(EntityId entity);
  void setColor(EntityId entity, double r, double g, double b);
  void setIntensity(EntityId entity, double intensity);
  void setPosition(EntityId entity, double x, double y, double z);
  void setDirection(EntityId entity, double x, double y, double z);
  void setFalloff(EntityId entity, double radius);
  void setSpotLightCone(EntityId entity, double inner, double outer);
  void setShadowCaster(EntityId entity, bool cast);
  // Degrees.
  void setSunAngularRadius(EntityId entity, double radius);
  void setShadowOptions(EntityId entity, const ShadowOptions& options);

  // Creates the light's entity and applies every field of `light`, in the light's field order.
  EntityId apply(const DirectLight& light);

 private:
  TLightManager* handle_;
  TEngine* engine_;
  Log log_{"FFILightManager"};
};

}  // namespace kestrune::viewer

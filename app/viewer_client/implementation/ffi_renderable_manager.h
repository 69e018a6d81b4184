/*
 * Declares a thin wrapper that pairs an engine renderable manager with its engine; the engine
 * pointer is needed for wrapping the material instances it returns.
 */
#pragma once
// The engine's renderable manager: material instances and shadows of renderable entities.
#include <memory>

#include "app/viewer_client/interface/engine_objects.h"

namespace kestrune::viewer {

class FFIRenderableManager {
 public:
  FFIRenderableManager(TRenderableManager* handle, TEngine* engine) : handle_(handle), engine_(engine) {}
  TRenderableManager* handle() const { return handle_; }
  bool isRenderable(EntityId entity) const;
  bool hasComponent(EntityId entity) const;
  // Primitive 0.
  bool setMaterialInstanceAt(EntityId entity, const MaterialInstance& instance);
  // Null when the engine has no instance to give for primitive 0.
  std::shared_ptr<MaterialInstance> getMaterialInstanceAt(EntityId entity) const;
  void setCastShadows(EntityId entity, bool cast);
  void setReceiveShadows(EntityId entity, bool receive);

 private:
  TRenderableManager* handle_;
  TEngine* engine_;
};

}  // namespace kestrune::viewer

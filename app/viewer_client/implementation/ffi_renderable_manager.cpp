/*
 * Forwards queries and settings for renderable entities to the engine library, passing the
 * manager's handle and the entity each time. Material instances are read and written at one fixed
 * primitive index, 0, so an entity's other primitives are not reachable from here.
 */
#include "app/viewer_client/implementation/ffi_renderable_manager.h"

#include "app/viewer_client/bindings/engine_exports.h"
#include "app/viewer_client/implementation/ffi_engine_objects.h"

namespace kestrune::viewer {

bool FFIRenderableManager::isRenderable(EntityId e) const { return ex().RenderableManager_isRenderable(handle_, e); }
bool FFIRenderableManager::hasComponent(EntityId e) const { return ex().RenderableManager_hasComponent(handle_, e); }
bool FFIRenderableManager::setMaterialInstanceAt(EntityId e, const MaterialInstance& instance) {
  return ex().RenderableManager_setMaterialInstanceAt(handle_, e, 0, instance.handle());
}
std::shared_ptr<MaterialInstance> FFIRenderableManager::getMaterialInstanceAt(EntityId e) const {
  TMaterialInstance* instance = ex().RenderableManager_getMaterialInstanceAt(handle_, e, 0);
  if (!instance) return nullptr;
  // A new wrapper on each call: two results for one entity are different objects around the
  // engine's instance.
  return std::make_shared<FFIMaterialInstance>(engine_, instance);
}
void FFIRenderableManager::setCastShadows(EntityId e, bool cast) { ex().RenderableManager_setCastShadows(handle_, e, cast); }
void FFIRenderableManager::setReceiveShadows(EntityId e, bool receive) {
  ex().RenderableManager_setReceiveShadows(handle_, e, receive);
}

}  // namespace kestrune::viewer

/*
 * Reads, writes and removes the transforms of entities in the engine library. Matrices are
 * converted to and from the engine's double4x4 on the way. Setting and reading are direct calls,
 * while removal is handed to the render thread.
 */
#include "app/viewer_client/implementation/ffi_transform_manager.h"

#include "app/viewer_client/bindings/completion_bridge.h"
#include "app/viewer_client/bindings/engine_exports.h"

namespace kestrune::viewer {

void FFITransformManager::setTransform(EntityId entity, const Matrix4& matrix) {
  ex().TransformManager_setTransform(handle_, entity, matrix4ToDouble4x4(matrix));
}
Matrix4 FFITransformManager::getLocalTransform(EntityId entity) const {
  return double4x4ToMatrix4(ex().TransformManager_getLocalTransform(handle_, entity));
}
bool FFITransformManager::hasComponent(EntityId entity) const {
  return ex().TransformManager_hasComponent(handle_, entity);
}
QCoro::Task<void> FFITransformManager::removeComponent(EntityId entity) {
  TTransformManager* manager = handle_;
  QCoro::Task<void> done = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().TransformManager_removeComponentRenderThread(manager, entity, id, cb); });
  // Resumes after the engine's callback, so await this before relying on the component being gone.
  co_await std::move(done);
}

}  // namespace kestrune::viewer

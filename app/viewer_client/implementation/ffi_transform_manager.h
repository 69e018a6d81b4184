/*
 * Declares a wrapper around one engine transform manager, which turns the engine's matrix type
 * into Matrix4 and back.
 */
#pragma once
// The engine's transform manager.
#include <QCoroTask>

#include "app/viewer_client/bindings/value_types.h"

namespace kestrune::viewer {

class FFITransformManager {
 public:
  explicit FFITransformManager(TTransformManager* handle) : handle_(handle) {}
  TTransformManager* handle() const { return handle_; }
  void setTransform(EntityId entity, const Matrix4& matrix);
  Matrix4 getLocalTransform(EntityId entity) const;
  bool hasComponent(EntityId entity) const;
  // Asynchronous, unlike the other members: complete once the engine has called back.
  QCoro::Task<void> removeComponent(EntityId entity);

 private:
  TTransformManager* handle_;
};

}  // namespace kestrune::viewer

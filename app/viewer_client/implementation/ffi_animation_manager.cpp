/*
 * Drops animation components through the engine's exports. Each call passes the manager's handle
 * with either an entity or the asset handle that target() picks.
 */
#include "app/viewer_client/implementation/ffi_animation_manager.h"

#include "app/viewer_client/bindings/engine_exports.h"

namespace kestrune::viewer {

TSceneAsset* FFIAnimationManager::target(const Asset& asset) const {
  // An instance is of glTF type too, but it has an owner, so it stands for itself. A glTF asset
  // without instances falls back to its own handle.
  if (asset.type() == SceneAssetType::gltf && !asset.instanceOwner()) {
    auto instances = asset.getInstances();
    if (!instances.empty()) return instances.front()->handle();
  }
  return asset.handle();
}

void FFIAnimationManager::removeMorphAnimationComponent(EntityId entity) {
  ex().AnimationManager_removeMorphAnimationComponent(handle_, entity);
}

bool FFIAnimationManager::removeBoneAnimationComponent(const Asset& asset) {
  return ex().AnimationManager_removeBoneAnimationComponent(handle_, target(asset));
}

bool FFIAnimationManager::removeGltfAnimationComponent(const Asset& asset) {
  if (asset.type() != SceneAssetType::gltf) {
    log_.warning("removeGltfAnimationComponent called on non-glTF asset");
    return false;
  }
  return ex().AnimationManager_removeGltfAnimationComponent(handle_, target(asset));
}

}  // namespace kestrune::viewer

#pragma once
// The engine library's animation manager: dropping the animation components of assets.
#include "app/core/log.h"
#include "app/viewer_client/interface/engine_objects.h"

namespace kestrune::viewer {

class FFIAnimationManager {
 public:
  explicit FFIAnimationManager(TAnimationManager* handle) : handle_(handle) {}
  TAnimationManager* handle() const { return handle_; }

  void removeMorphAnimationComponent(EntityId entity);
  bool removeBoneAnimationComponent(const Asset& asset);
  // False, with a warning and without an engine call, for an asset that is not glTF.
  bool removeGltfAnimationComponent(const Asset& asset);

 private:
  // A loaded glTF asset animates through its first instance; anything else through itself.
  TSceneAsset* target(const Asset& asset) const;

  TAnimationManager* handle_;
  Log log_{"FFIAnimationManager"};
};

}  // namespace kestrune::viewer

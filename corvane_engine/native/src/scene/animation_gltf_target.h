#pragma once
// The animation target of a glTF scene-asset instance: its animator, its entities
// and its skins, the joints as the instance maps them and the inverse bind matrices
// read from the document the asset was loaded from.
#include <memory>
#include <string>
#include <vector>

#include "scene/animation_target.h"
#include "scene/scene_asset.h"

namespace corvane {

class GltfSceneAssetInstance;

namespace animation {

class CORVANE_API GltfAnimationTarget final : public AnimationTarget {
 public:
  explicit GltfAnimationTarget(GltfSceneAssetInstance& instance);

  utils::Entity root() const override;
  std::span<const utils::Entity> entities() const override;
  size_t animationCount() const override;
  float animationDuration(size_t index) const override;
  const char* animationName(size_t index) const override;
  void applyAnimation(size_t index, float seconds) override;
  void updateBoneMatrices() override;
  size_t skinCount() const override;
  std::span<const utils::Entity> joints(size_t skin) const override;
  std::span<const filament::math::mat4f> inverseBindMatrices(size_t skin) const override;

  GltfSceneAssetInstance& instance() const { return instance_; }

 private:
  void loadSkins() const;

  GltfSceneAssetInstance& instance_;
  mutable bool skinsLoaded_ = false;
  mutable std::vector<std::vector<utils::Entity>> joints_;
  mutable std::vector<std::vector<filament::math::mat4f>> inverseBinds_;
};

// The instance an export addresses: the asset itself when it is a glTF instance,
// otherwise the first instance of a glTF asset. Null when the asset is not glTF or
// has no instance.
CORVANE_API GltfSceneAssetInstance* resolveGltfInstance(SceneAsset* asset);
CORVANE_API std::shared_ptr<GltfAnimationTarget> gltfTarget(SceneAsset* asset);

// Morph targets of the mesh a renderable entity of a glTF asset draws; -1 when the
// asset is not glTF.
CORVANE_API int32_t morphTargetCount(SceneAsset* asset, EntityId entity);
// The name of one target; empty when it has none or the index is out of range.
CORVANE_API std::string morphTargetName(SceneAsset* asset, EntityId entity, int32_t index);

}  // namespace animation
}  // namespace corvane

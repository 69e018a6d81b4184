#pragma once
// The translation and rotation gizmos: three axis handles (x red, y green, z blue)
// made from one embedded model loaded through the glTF loader, each with an
// invisible, larger hit volume. A gizmo is a scene asset; it is picked through the
// view's pick queue and highlights the handle that was hit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "c_api/api_types.h"
#include "scene/scene_asset.h"

namespace gltfio {
class AssetLoader;
class ResourceLoader;
}  // namespace gltfio

namespace corvane {

class GltfSceneAsset;
class GltfSceneAssetInstance;

enum class GizmoType : int32_t { translation = 0, rotation = 1 };

// What a pick hit: an axis (0-2), the gizmo's root entity (3) or nothing (4).
enum class GizmoPickResult : int32_t { xAxis = 0, yAxis = 1, zAxis = 2, root = 3, none = 4 };

using ::GizmoPickCallback;  // (result, x, y, depth)

// The embedded GLB of a type; empty for an unknown type.
struct GizmoModel {
  const uint8_t* data = nullptr;
  size_t size = 0;
};
CORVANE_API GizmoModel gizmoModel(int32_t type);

class CORVANE_API Gizmo final : public SceneAsset {
 public:
  static constexpr float kRestingAlpha = 0.5f;
  static constexpr float kHighlightAlpha = 1.0f;
  static constexpr uint8_t kHandlePriority = 7;  // drawn last

  // Loads the type's model with three instances and builds the three axes; null
  // for an unknown type or when the model or an axis instance cannot be made.
  static Gizmo* create(TEngine* engine, gltfio::AssetLoader* assetLoader,
                       gltfio::ResourceLoader* resourceLoader, TNameComponentManager* names,
                       TView* view, TMaterial* material, int32_t type);

  // Destroys the components of its entities and its material instances, and the
  // glTF scene asset it was built on, which nothing else can reach.
  ~Gizmo() override;

  int32_t getType() const override { return int32_t(SceneAssetType::gizmo); }
  EntityId getEntity() const override { return rootEntity_; }
  bool isInstance() const override { return false; }
  SceneAsset* getInstanceOwner() const override { return nullptr; }
  void destroyInstance(SceneAsset*) override {}
  SceneAsset* createInstance(TMaterialInstance**, size_t) override { return nullptr; }
  TMaterialInstance* const* getMaterialInstances() const override {
    return materialInstances_.empty() ? nullptr : materialInstances_.data();
  }
  size_t getMaterialInstanceCount() const override { return materialInstances_.size(); }
  void addToScene(TScene* scene) override;
  void removeFromScene(TScene* scene) override;
  size_t getInstanceCount() const override { return 0; }
  SceneAsset* getInstanceByEntity(EntityId) const override { return nullptr; }
  SceneAsset* getInstance(size_t) const override { return nullptr; }
  size_t getChildEntityCount() const override { return entities_.size() - 1; }
  const EntityId* getChildEntities() const override {
    return entities_.size() > 1 ? entities_.data() + 1 : nullptr;
  }
  void getBoundingBox(float outMin[3], float outMax[3]) const override;

  // Asks the view for the renderable at pixel (x, y) (origin bottom left); after the
  // view's next render the axes are un-highlighted, the hit one highlighted, and the
  // callback gets the result and the picked fragment's window x, y and depth.
  void pick(uint32_t x, uint32_t y, GizmoPickCallback callback);
  // Shows one axis (0-2) at full opacity; the others keep theirs.
  void highlight(int32_t axis);
  // Returns all three axes to the resting opacity.
  void unhighlight();
  // The pick result for a picked entity; highlights the axis it belongs to.
  GizmoPickResult classify(EntityId entity);

  const std::vector<EntityId>& entities() const { return entities_; }
  const std::vector<EntityId>& hitTestEntities() const { return hitTestEntities_; }
  const std::vector<GltfSceneAssetInstance*>& axisInstances() const { return axisInstances_; }
  GltfSceneAsset* sceneAsset() const { return sceneAsset_; }
  float scale() const { return scale_; }

 private:
  Gizmo(GltfSceneAsset* sceneAsset, TEngine* engine, TView* view, TMaterial* material);
  bool buildAxis(int axis);
  void setAxisAlpha(int axis, float alpha);
  TMaterialInstance* newMaterialInstance();
  void setScale(TMaterialInstance* instance) const;

  GltfSceneAsset* sceneAsset_;
  TEngine* engine_;
  TView* view_;
  TMaterial* material_;
  float scale_ = 10.0f;
  EntityId rootEntity_ = 0;
  std::vector<GltfSceneAssetInstance*> axisInstances_;
  std::vector<EntityId> hitTestEntities_;
  std::vector<EntityId> entities_;
  std::vector<TMaterialInstance*> materialInstances_;
};

}  // namespace corvane

using TGizmo = corvane::Gizmo;

/*
 * Declares a scene asset that plays two roles, told apart by owner_: null marks an original, which
 * owns the buffers and its instances, and non-null marks an instance, which borrows the buffers
 * from that owner.
 */
#pragma once
// A mesh from buffers the caller built: one entity, one renderable of one
// primitive. Instances share the buffers and have entities of their own.
#include <memory>
#include <vector>

#include <math/vec3.h>

#include "scene/scene_asset.h"

namespace filament {
class VertexBuffer;
class IndexBuffer;
}  // namespace filament

namespace corvane {

// halfExtent reaches from the centre to a face, so a box 2 wide has 1 here.
struct Aabb3Box {
  filament::math::float3 center;
  filament::math::float3 halfExtent;
};

class CORVANE_API GeometrySceneAsset final : public SceneAsset {
 public:
  // Passing a null owner hands the buffers over to this object, which destroys them at its end.
  // With an owner they are only borrowed.
  GeometrySceneAsset(TEngine* engine, filament::VertexBuffer* vertexBuffer,
                     filament::IndexBuffer* indexBuffer, TMaterialInstance* const* materials,
                     size_t count, uint8_t primitiveType, Aabb3Box box, GeometrySceneAsset* owner);
  ~GeometrySceneAsset() override;

  int32_t getType() const override { return int32_t(SceneAssetType::geometry); }
  EntityId getEntity() const override { return entity_; }
  bool isInstance() const override { return owner_ != nullptr; }
  SceneAsset* getInstanceOwner() const override { return owner_; }
  void destroyInstance(SceneAsset* instance) override;
  SceneAsset* createInstance(TMaterialInstance** materials, size_t count) override;
  // The array belongs to this asset and lasts as long as it does; an empty list gives null.
  TMaterialInstance* const* getMaterialInstances() const override {
    return materialInstances_.empty() ? nullptr : materialInstances_.data();
  }
  size_t getMaterialInstanceCount() const override { return materialInstances_.size(); }
  void addToScene(TScene* scene) override;
  void removeFromScene(TScene* scene) override;
  size_t getInstanceCount() const override { return instances_.size(); }
  SceneAsset* getInstanceByEntity(EntityId entity) const override;
  SceneAsset* getInstance(size_t index) const override;
  size_t getChildEntityCount() const override { return 0; }
  const EntityId* getChildEntities() const override { return nullptr; }
  // Gives the corners fixed at construction, untouched by the entity's transform.
  void getBoundingBox(float outMin[3], float outMax[3]) const override;

  filament::VertexBuffer* vertexBuffer() const { return vertexBuffer_; }
  filament::IndexBuffer* indexBuffer() const { return indexBuffer_; }

 private:
  TEngine* engine_;
  filament::VertexBuffer* vertexBuffer_;
  filament::IndexBuffer* indexBuffer_;
  std::vector<TMaterialInstance*> materialInstances_;
  filament::math::float3 boundsMin_;
  filament::math::float3 boundsMax_;
  // Not owning: the owner holds this object in its instances_, so it outlives it.
  GeometrySceneAsset* owner_;
  EntityId entity_ = 0;
  uint8_t primitiveType_;
  // Held by unique_ptr so that an instance keeps its address when the vector grows or closes a
  // gap. Stays empty in an instance, as createInstance refuses there.
  std::vector<std::unique_ptr<GeometrySceneAsset>> instances_;
};

}  // namespace corvane

#pragma once
// Everything the library places into a scene as one unit answers to this interface,
// so one handle type serves every kind.
#include <cstddef>
#include <cstdint>

#include "c_api/api_types.h"
#include "rendering/visibility.h"

namespace corvane {

enum class SceneAssetType : int32_t {
  gltf = 0,
  geometry = 1,
  light = 2,
  skybox = 3,
  ibl = 4,
  image = 5,
  gizmo = 6,
};

class CORVANE_API SceneAsset {
 public:
  // Every live asset and instance is counted (rendering/live_objects.h).
  SceneAsset();
  SceneAsset(const SceneAsset&);
  SceneAsset& operator=(const SceneAsset&) = default;
  virtual ~SceneAsset();
  virtual int32_t getType() const = 0;
  virtual EntityId getEntity() const { return 0; }
  virtual bool isInstance() const = 0;
  virtual SceneAsset* getInstanceOwner() const = 0;
  virtual void destroyInstance(SceneAsset* instance) = 0;
  virtual SceneAsset* createInstance(TMaterialInstance** materials, size_t count) = 0;
  virtual TMaterialInstance* const* getMaterialInstances() const = 0;
  virtual size_t getMaterialInstanceCount() const = 0;
  virtual void addToScene(TScene* scene) = 0;
  virtual void removeFromScene(TScene* scene) = 0;
  virtual size_t getInstanceCount() const = 0;
  virtual SceneAsset* getInstanceByEntity(EntityId entity) const = 0;
  virtual SceneAsset* getInstance(size_t index) const = 0;
  virtual size_t getChildEntityCount() const = 0;
  virtual const EntityId* getChildEntities() const = 0;
  virtual EntityId findEntityByName(const char* /*name*/) const { return 0; }
  // Minimum corner then maximum corner.
  virtual void getBoundingBox(float outMin[3], float outMax[3]) const = 0;
  virtual int32_t getBoneCount(int32_t /*skin*/) const { return 0; }
  virtual const EntityId* getBones(int32_t /*skin*/) const { return nullptr; }
  virtual const char* getBoneName(int32_t /*skin*/, int32_t /*bone*/) const { return nullptr; }
};

}  // namespace corvane

using TSceneAsset = corvane::SceneAsset;

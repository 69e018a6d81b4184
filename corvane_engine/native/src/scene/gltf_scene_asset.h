#pragma once
// A glTF asset as the glTF loader made it, behind the scene-asset interface, and
// one record per loader instance that hands the instance out and takes it back.
//
// The loader of this Filament keeps no skins, morph-target names or node map that
// callers can reach, so the asset also keeps the bytes it was loaded from and the
// document parsed from them (see gltf_source.h); instances map document nodes to
// their entities through it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <math/vec3.h>

#include "scene/gltf_source.h"
#include "scene/scene_asset.h"

namespace gltfio {
class AssetLoader;
class FilamentAsset;
class FilamentInstance;
class Animator;
}  // namespace gltfio
namespace filament {
class VertexBuffer;
class IndexBuffer;
class BufferObject;
}  // namespace filament

namespace corvane {

class GltfSceneAsset;

class CORVANE_API GltfSceneAssetInstance final : public SceneAsset {
 public:
  GltfSceneAssetInstance(GltfSceneAsset* owner, gltfio::FilamentInstance* instance,
                         TNameComponentManager* names, TMaterialInstance* const* materials,
                         size_t count);
  ~GltfSceneAssetInstance() override = default;

  int32_t getType() const override { return int32_t(SceneAssetType::gltf); }
  EntityId getEntity() const override;
  bool isInstance() const override { return true; }
  SceneAsset* getInstanceOwner() const override;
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
  size_t getChildEntityCount() const override { return entities_.size(); }
  const EntityId* getChildEntities() const override {
    return entities_.empty() ? nullptr : entities_.data();
  }
  EntityId findEntityByName(const char* name) const override;
  void getBoundingBox(float outMin[3], float outMax[3]) const override;
  int32_t getBoneCount(int32_t skin) const override;
  const EntityId* getBones(int32_t skin) const override;
  const char* getBoneName(int32_t skin, int32_t bone) const override;

  // The loader's instance and its animator (the animator applies animations and
  // updates bone matrices of this instance only).
  gltfio::FilamentInstance* instance() const { return filamentInstance_; }
  const std::vector<EntityId>& entities() const { return entities_; }
  gltfio::Animator* animator() const;
  GltfSceneAsset* owner() const { return owner_; }
  bool inUse() const { return inUse_; }
  void setInUse(bool inUse) { inUse_ = inUse; }

  // The document the asset was loaded from (shared by all instances); null when it
  // could not be parsed.
  const tinygltf::Model* sourceDocument() const;
  // The entity standing for document node `node` in this instance; 0 when the
  // node has none (not in the default scene, or the index is out of range).
  EntityId entityForNode(int node) const;
  // The document node of one of this instance's entities; -1 when it is none.
  int nodeForEntity(EntityId entity) const;

  // Bounds of the instance's renderables in the space of its root entity, from
  // their boxes and world transforms; computed when the record is made.
  void recomputeBoundingBox();

 private:
  bool inUse_ = true;
  TNameComponentManager* names_;
  gltfio::FilamentInstance* filamentInstance_;
  std::vector<TMaterialInstance*> materialInstances_;
  GltfSceneAsset* owner_;
  std::vector<EntityId> entities_;
  std::vector<EntityId> nodeEntities_;  // by document node index, 0 where none
  std::vector<std::vector<EntityId>> skinJoints_;
  filament::math::float3 boundsMin_{0.0f};
  filament::math::float3 boundsMax_{0.0f};
};

class CORVANE_API GltfSceneAsset final : public SceneAsset {
 public:
  GltfSceneAsset(gltfio::FilamentAsset* asset, gltfio::AssetLoader* loader, TEngine* engine,
                 TNameComponentManager* names, bool rebuildBuffers,
                 TMaterialInstance* const* materials, size_t count);
  ~GltfSceneAsset() override;

  int32_t getType() const override { return int32_t(SceneAssetType::gltf); }
  EntityId getEntity() const override;
  bool isInstance() const override { return false; }
  SceneAsset* getInstanceOwner() const override { return nullptr; }
  void destroyInstance(SceneAsset* instance) override;
  SceneAsset* createInstance(TMaterialInstance** materials, size_t count) override;
  TMaterialInstance* const* getMaterialInstances() const override { return materialInstances_; }
  size_t getMaterialInstanceCount() const override { return materialInstanceCount_; }
  void addToScene(TScene* scene) override;
  void removeFromScene(TScene* scene) override;
  size_t getInstanceCount() const override { return instances_.size(); }
  SceneAsset* getInstanceByEntity(EntityId entity) const override;
  SceneAsset* getInstance(size_t index) const override;
  size_t getChildEntityCount() const override;
  const EntityId* getChildEntities() const override;
  EntityId findEntityByName(const char* name) const override;
  void getBoundingBox(float outMin[3], float outMax[3]) const override;
  int32_t getBoneCount(int32_t skin) const override;
  const EntityId* getBones(int32_t skin) const override;
  const char* getBoneName(int32_t skin, int32_t bone) const override;

  gltfio::FilamentAsset* filamentAsset() const { return filamentAsset_; }
  gltfio::AssetLoader* assetLoader() const { return assetLoader_; }
  TEngine* engine() const { return engine_; }
  TNameComponentManager* names() const { return names_; }
  // The record at a position, whatever its kind of use.
  GltfSceneAssetInstance* instanceRecord(size_t index) const {
    return index < instances_.size() ? instances_[index].get() : nullptr;
  }

  // What the asset was loaded from; the document outlives releaseSourceData (skins
  // and names are still read from it), the raw bytes do not.
  const GltfSource& source() const { return *source_; }
  const tinygltf::Model* sourceDocument() const { return source_->document.get(); }

  void releaseSourceData();
  bool sourceDataReleased() const { return sourceDataReleased_; }
  void setFlatShading(bool flat);
  bool flatShading() const { return flatShading_; }
  bool vertexBuffersRebuilt() const { return vertexBuffersRebuilt_; }

  // The per-primitive buffers made by rebuildVertexBuffers (null where a primitive
  // was not rebuilt); null for an index outside the list.
  filament::VertexBuffer* vertexBufferAt(int32_t index) const;
  filament::IndexBuffer* indexBufferAt(int32_t index) const;
  // Position of the first primitive of a renderable in those lists; -1 if none.
  int32_t primitiveOffsetFor(EntityId entity) const;

 private:
  void rebuildVertexBuffers();

  gltfio::FilamentAsset* filamentAsset_;
  gltfio::AssetLoader* assetLoader_;
  TEngine* engine_;
  TNameComponentManager* names_;
  TMaterialInstance** materialInstances_;
  size_t materialInstanceCount_;
  std::vector<std::unique_ptr<GltfSceneAssetInstance>> instances_;
  bool sourceDataReleased_ = false;
  bool vertexBuffersRebuilt_ = false;
  bool flatShading_ = false;
  std::vector<filament::VertexBuffer*> vertexBuffers_;
  std::vector<filament::IndexBuffer*> indexBuffers_;
  std::vector<size_t> indexCounts_;
  std::vector<filament::BufferObject*> rebuiltBufferObjects_;
  std::vector<filament::BufferObject*> smoothTangentBuffers_;
  std::vector<filament::BufferObject*> flatTangentBuffers_;
  std::map<EntityId, int32_t> primitiveOffsets_;
  std::shared_ptr<GltfSource> source_;
};

}  // namespace corvane

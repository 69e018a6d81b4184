/*
 * Wraps ready-made vertex and index buffers in an entity with a transform and a renderable, and
 * makes further instances that draw the same buffers through entities of their own. The original
 * holds its instances and is the one that destroys the buffers, while an instance points back to
 * it through owner_. A pointer from createInstance or getInstance therefore ends with
 * destroyInstance or with the original, whichever comes first.
 */
#include "scene/geometry_scene_asset.h"

#include <algorithm>

#include <filament/Engine.h>
#include <filament/IndexBuffer.h>
#include <filament/RenderableManager.h>
#include <filament/Scene.h>
#include <filament/TransformManager.h>
#include <filament/VertexBuffer.h>
#include <utils/Entity.h>
#include <utils/EntityManager.h>

#include "rendering/geometry_builders.h"
#include "rendering/log.h"
#include "scene/scene_registry.h"

namespace corvane {

// Exactly count materials are copied from the list, so a null list needs a count of 0. The
// pointers are kept, not the material instances themselves.
GeometrySceneAsset::GeometrySceneAsset(TEngine* engine, filament::VertexBuffer* vertexBuffer,
                                       filament::IndexBuffer* indexBuffer,
                                       TMaterialInstance* const* materials, size_t count,
                                       uint8_t primitiveType, Aabb3Box box,
                                       GeometrySceneAsset* owner)
    : engine_(engine),
      vertexBuffer_(vertexBuffer),
      indexBuffer_(indexBuffer),
      materialInstances_(materials, materials + count),
      boundsMin_(box.center - box.halfExtent),
      boundsMax_(box.center + box.halfExtent),
      owner_(owner),
      primitiveType_(primitiveType) {
  const utils::Entity entity = engine_->getEntityManager().create();
  entity_ = utils::Entity::smuggle(entity);
  engine_->getTransformManager().create(entity);

  rendering::RenderableBuilder builder(1);
  builder.hasBox = true;
  builder.box = filament::Box{box.center, box.halfExtent};
  builder.culling = false;
  builder.castShadows = false;
  builder.receiveShadows = false;
  rendering::RenderablePrimitive& primitive = builder.primitives[0];
  primitive.hasGeometry = true;
  primitive.type = primitiveType;
  primitive.vertices = vertexBuffer_;
  primitive.indices = indexBuffer_;
  primitive.offset = 0;
  // Without an index buffer the primitive is built with a count of 0.
  primitive.count = indexBuffer_ ? indexBuffer_->getIndexCount() : 0;
  // Only the first material has a primitive to go to.
  if (!materialInstances_.empty()) primitive.material = materialInstances_[0];
  // A failed build is only logged and the object still exists, so the destructor asks for each
  // component before destroying it.
  if (rendering::buildRenderable(builder, *engine_, entity_) != 0) {
    rendering::logLine("Error: failed to build the renderable of a geometry asset");
  }
}

// Components go before the entity that carries them, and renderables, those of the instances
// included, go before the buffers they draw from.
GeometrySceneAsset::~GeometrySceneAsset() {
  const utils::Entity entity = utils::Entity::import(entity_);
  auto& renderables = engine_->getRenderableManager();
  if (renderables.getInstance(entity)) renderables.destroy(entity);
  auto& transforms = engine_->getTransformManager();
  if (transforms.getInstance(entity)) transforms.destroy(entity);
  scene::forgetPickGeometry(entity_);
  engine_->getEntityManager().destroy(entity);
  instances_.clear();  // their entities go; the shared buffers stay until the owner's end
  // An instance leaves the buffers alone because its owner and siblings still draw from them.
  // Material instances are not destroyed in either case.
  if (!owner_) {
    if (vertexBuffer_) {
      rendering::forgetVertexBuffer(vertexBuffer_);
      engine_->destroy(vertexBuffer_);
    }
    if (indexBuffer_) {
      rendering::forgetIndexBuffer(*engine_, indexBuffer_);
      engine_->destroy(indexBuffer_);
    }
  }
}

// Erasing the unique_ptr deletes the instance, so the caller's pointer is dead afterwards. A
// pointer that is not in this list, null included, changes nothing.
void GeometrySceneAsset::destroyInstance(SceneAsset* instance) {
  instances_.erase(std::remove_if(instances_.begin(), instances_.end(),
                                  [&](const auto& i) { return i.get() == instance; }),
                   instances_.end());
}

// Refusing instances of instances keeps the tree one level deep, with a single owner for the
// buffers.
SceneAsset* GeometrySceneAsset::createInstance(TMaterialInstance** materials, size_t count) {
  if (owner_) {
    rendering::logLine(
        "Cannot create an instance from another instance. Ensure you are calling createInstance "
        "with the original asset.");
    return nullptr;
  }
  std::vector<TMaterialInstance*> list(materials, materials + (materials ? count : 0));
  // A null list or a count of 0 takes over the original's materials.
  if (list.empty()) list = materialInstances_;
  // Turns the stored corners back into centre and half extent: (0, 0, 0) and (2, 4, 6) give (1, 2,
  // 3) for both.
  const Aabb3Box box{(boundsMin_ + boundsMax_) * 0.5f, (boundsMax_ - boundsMin_) * 0.5f};
  instances_.push_back(std::make_unique<GeometrySceneAsset>(engine_, vertexBuffer_, indexBuffer_,
                                                            list.data(), list.size(),
                                                            primitiveType_, box, this));
  return instances_.back().get();
}

void GeometrySceneAsset::addToScene(TScene* scene) {
  scene->addEntity(utils::Entity::import(entity_));
  scene::noteEntityAdded(scene, entity_);
}

void GeometrySceneAsset::removeFromScene(TScene* scene) {
  scene->remove(utils::Entity::import(entity_));
  scene::noteEntityRemoved(scene, entity_);
}

// Searches the instances only, so this asset's own entity gives null.
SceneAsset* GeometrySceneAsset::getInstanceByEntity(EntityId entity) const {
  for (const auto& instance : instances_) {
    if (instance->entity_ == entity) return instance.get();
  }
  return nullptr;
}

// Indices follow creation order and close up after a removal: once instance 0 is destroyed, the
// former 1 answers to 0.
SceneAsset* GeometrySceneAsset::getInstance(size_t index) const {
  return index < instances_.size() ? instances_[index].get() : nullptr;
}

void GeometrySceneAsset::getBoundingBox(float outMin[3], float outMax[3]) const {
  for (int i = 0; i < 3; ++i) {
    outMin[i] = boundsMin_[i];
    outMax[i] = boundsMax_[i];
  }
}

}  // namespace corvane

/*
 * Wraps a loaded glTF asset and its instances as scene assets. The owning asset parses the
 * document, optionally rebuilds vertex buffers, then makes one record for each loader instance;
 * each record maps document nodes to its entities, from which joints, pick geometry and morph
 * targets follow. Record i always stands for loader instance i, so records are added at the end
 * and returned ones are only marked idle for reuse. New loader instances need the source data, so
 * none can be added once it is released. The owner must outlive its records, which reach the
 * engine and document through it.
 */
#include "scene/gltf_scene_asset.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <filament/BufferObject.h>
#include <filament/Engine.h>
#include <filament/IndexBuffer.h>
#include <filament/MaterialInstance.h>
#include <filament/RenderableManager.h>
#include <filament/Scene.h>
#include <filament/TransformManager.h>
#include <filament/VertexBuffer.h>
#include <gltfio/Animator.h>
#include <gltfio/AssetLoader.h>
#include <gltfio/FilamentAsset.h>
#include <gltfio/FilamentInstance.h>
#include <math/mat4.h>
#include <tiny_gltf.h>
#include <utils/Entity.h>
#include <utils/NameComponentManager.h>

#include "rendering/log.h"
#include "scene/gltf_document.h"
#include "scene/gltf_morph_targets.h"
#include "scene/scene_registry.h"

namespace corvane {
namespace {

using filament::math::float3;
using filament::math::float4;
using filament::math::mat4f;

const char* gltfSceneAssetFileName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

utils::Entity gltfSceneAssetToEntity(EntityId id) { return utils::Entity::import(id); }
EntityId gltfSceneAssetToId(utils::Entity e) { return utils::Entity::smuggle(e); }

// Adds the entities in one call, then tells the scene registry about each, so that its record
// agrees with the scene. removeBatch is the counterpart, and both accept an empty list.
void addBatch(TScene* scene, const utils::Entity* entities, size_t count) {
  if (!entities || count == 0) return;
  scene->addEntities(entities, count);
  for (size_t i = 0; i < count; ++i) scene::noteEntityAdded(scene, gltfSceneAssetToId(entities[i]));
}

void removeBatch(TScene* scene, const utils::Entity* entities, size_t count) {
  if (!entities || count == 0) return;
  for (size_t i = 0; i < count; ++i) {
    scene->remove(entities[i]);
    scene::noteEntityRemoved(scene, gltfSceneAssetToId(entities[i]));
  }
}

// The triangles of one document mesh, all primitives together, for picking.
void meshTriangles(const tinygltf::Model& model, int meshIndex, std::vector<float3>& positions,
                   std::vector<uint32_t>& triangles) {
  // A primitive that cannot be used is skipped before anything is appended, so the two outputs
  // stay consistent and the other primitives still count.
  if (meshIndex < 0 || size_t(meshIndex) >= model.meshes.size()) return;
  for (const tinygltf::Primitive& primitive : model.meshes[size_t(meshIndex)].primitives) {
    auto it = primitive.attributes.find("POSITION");
    if (it == primitive.attributes.end()) continue;
    std::vector<float3> points;
    if (!gltf::readFloat3(model, it->second, points) || points.empty()) continue;
    std::vector<uint32_t> indices;
    if (primitive.indices >= 0) {
      if (!gltf::readIndices(model, primitive.indices, indices)) continue;
    } else {
      // Without an index accessor the vertices are drawn in order, so the indices are 0, 1, 2 and
      // so on.
      indices.resize(points.size());
      for (uint32_t i = 0; i < indices.size(); ++i) indices[i] = i;
    }
    if (std::any_of(indices.begin(), indices.end(), [&](uint32_t i) { return i >= points.size(); })) {
      continue;  // an index past the vertices would make picking read out of bounds
    }
    // Indices count from the primitive's own first vertex. If 100 positions are already gathered,
    // its index 5 becomes 105. The base has to be taken before this primitive's points are
    // appended.
    const auto base = uint32_t(positions.size());
    switch (primitive.mode) {
      case TINYGLTF_MODE_TRIANGLES:
        // Leftover indices that make no full triangle are ignored: 7 indices give two triangles.
        for (size_t i = 0; i + 2 < indices.size(); i += 3) {
          triangles.insert(triangles.end(),
                           {base + indices[i], base + indices[i + 1], base + indices[i + 2]});
        }
        break;
      case TINYGLTF_MODE_TRIANGLE_STRIP: gltf::appendStripAsTriangles(indices, base, triangles); break;
      case TINYGLTF_MODE_TRIANGLE_FAN: gltf::appendFanAsTriangles(indices, base, triangles); break;
      default: continue;  // points and lines have no area to hit
    }
    positions.insert(positions.end(), points.begin(), points.end());
  }
}

}  // namespace

// ---------------------------------------------------------------- instance

GltfSceneAssetInstance::GltfSceneAssetInstance(GltfSceneAsset* owner,
                                               gltfio::FilamentInstance* instance,
                                               TNameComponentManager* names,
                                               TMaterialInstance* const* materials, size_t count)
    : names_(names),
      filamentInstance_(instance),
      materialInstances_(materials, materials + (materials ? count : 0)),
      owner_(owner) {
  const utils::Entity* entities = instance->getEntities();
  // Kept in the loader's order, because the match with the document nodes below goes by position.
  for (size_t i = 0; i < instance->getEntityCount(); ++i) entities_.push_back(gltfSceneAssetToId(entities[i]));

  // Document nodes to entities: the loader makes one entity per node of the
  // default scene, depth first. Names confirm the match where nodes have them.
  const tinygltf::Model* document = owner->sourceDocument();
  if (document) {
    const std::vector<int> order = gltf::nodesInEntityOrder(*document);
    // A different count already proves that positions cannot be paired.
    bool matches = order.size() == entities_.size();
    if (matches) {
      gltfio::FilamentAsset* asset = owner->filamentAsset();
      for (size_t i = 0; i < order.size() && matches; ++i) {
        const std::string& expected = document->nodes[size_t(order[i])].name;
        const char* actual = asset->getName(entities[i]);
        // Only two present but different names count against the match; an unnamed node or entity
        // says nothing either way.
        if (!expected.empty() && actual && expected != actual) matches = false;
      }
    }
    if (matches) {
      // Indexed by document node. Nodes outside the chosen scene have no entity and keep 0.
      nodeEntities_.assign(document->nodes.size(), 0);
      for (size_t i = 0; i < order.size(); ++i) nodeEntities_[size_t(order[i])] = entities_[i];
    } else {
      // The node map stays empty in this case, so entityForNode answers 0 for each node, and
      // createInstance records neither pick geometry nor morph targets for this instance.
      rendering::logLine("WARNING - glTF nodes do not match the loaded entities; skins are not available");
    }
    for (const tinygltf::Skin& skin : document->skins) {
      std::vector<EntityId> joints;
      // A joint without an entity is stored as 0 rather than left out, so bone indices keep
      // agreeing with the skin's joint list.
      for (int node : skin.joints) joints.push_back(entityForNode(node));
      skinJoints_.push_back(std::move(joints));
    }
  }
  // Comes last because it walks entities_, which has to be filled by then.
  recomputeBoundingBox();
}

EntityId GltfSceneAssetInstance::getEntity() const { return gltfSceneAssetToId(filamentInstance_->getRoot()); }

SceneAsset* GltfSceneAssetInstance::getInstanceOwner() const { return owner_; }

gltfio::Animator* GltfSceneAssetInstance::animator() const {
  return filamentInstance_->getAnimator();
}

const tinygltf::Model* GltfSceneAssetInstance::sourceDocument() const {
  return owner_->sourceDocument();
}

EntityId GltfSceneAssetInstance::entityForNode(int node) const {
  if (node < 0 || size_t(node) >= nodeEntities_.size()) return 0;
  return nodeEntities_[size_t(node)];
}

// Searches the map backwards, in time linear in the node count. Entity 0 is refused first, since
// it would match the first node that has no entity.
int GltfSceneAssetInstance::nodeForEntity(EntityId entity) const {
  if (entity == 0) return -1;
  for (size_t i = 0; i < nodeEntities_.size(); ++i) {
    if (nodeEntities_[i] == entity) return int(i);
  }
  return -1;
}

void GltfSceneAssetInstance::addToScene(TScene* scene) {
  addBatch(scene, filamentInstance_->getEntities(), filamentInstance_->getEntityCount());
}

void GltfSceneAssetInstance::removeFromScene(TScene* scene) {
  removeBatch(scene, filamentInstance_->getEntities(), filamentInstance_->getEntityCount());
}

// Answers the first match in loader order, or 0 when nothing matches. Names come from the name
// manager given at construction, so without one nothing is found.
EntityId GltfSceneAssetInstance::findEntityByName(const char* name) const {
  if (!name || !names_) return 0;
  for (EntityId id : entities_) {
    auto instance = names_->getInstance(gltfSceneAssetToEntity(id));
    if (!instance) continue;
    const char* entityName = names_->getName(instance);
    if (entityName && std::strcmp(entityName, name) == 0) return id;
  }
  return 0;
}

// Unites the boxes of all renderables in the space of the root, so moving the root alone does not
// change the result. The stored bounds are a snapshot: after nodes move relative to the root,
// getBoundingBox answers the old values until this runs again.
void GltfSceneAssetInstance::recomputeBoundingBox() {
  TEngine* engine = owner_->engine();
  auto& transforms = engine->getTransformManager();
  auto& renderables = engine->getRenderableManager();
  mat4f toRoot;  // identity when the root has no transform
  if (auto root = transforms.getInstance(filamentInstance_->getRoot())) {
    toRoot = inverse(transforms.getWorldTransform(root));
  }
  // The box starts inside out, so the first corner replaces both limits.
  float3 lo(std::numeric_limits<float>::max());
  float3 hi(-std::numeric_limits<float>::max());
  bool any = false;
  for (EntityId id : entities_) {
    const utils::Entity entity = gltfSceneAssetToEntity(id);
    auto ri = renderables.getInstance(entity);
    if (!ri) continue;
    const filament::Box& box = renderables.getAxisAlignedBoundingBox(ri);
    mat4f world;
    // An entity's world transform includes the root's, which the inverse cancels. Without a
    // transform component the box is taken as already being in root space.
    if (auto ti = transforms.getInstance(entity)) world = toRoot * transforms.getWorldTransform(ti);
    // A rotated box no longer lines up with the axes, so all eight corners are transformed. The
    // bits of corner choose the signs of x, y and z: 5 is binary 101 and gives (+1, -1, +1).
    for (int corner = 0; corner < 8; ++corner) {
      const float3 offset((corner & 1) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f,
                          (corner & 4) ? 1.0f : -1.0f);
      const float4 p = world * float4(box.center + box.halfExtent * offset, 1.0f);
      const float3 q = p.xyz;
      lo = min(lo, q);
      hi = max(hi, q);
    }
    any = true;
  }
  // With no renderable the limits are still inside out, so a zero-sized box at the origin is
  // reported instead.
  boundsMin_ = any ? lo : float3(0.0f);
  boundsMax_ = any ? hi : float3(0.0f);
}

void GltfSceneAssetInstance::getBoundingBox(float outMin[3], float outMax[3]) const {
  for (int i = 0; i < 3; ++i) {
    outMin[i] = boundsMin_[i];
    outMax[i] = boundsMax_[i];
  }
}

int32_t GltfSceneAssetInstance::getBoneCount(int32_t skin) const {
  if (skin < 0 || size_t(skin) >= skinJoints_.size()) return 0;
  return int32_t(skinJoints_[size_t(skin)].size());
}

// Points into this record's own storage, with getBoneCount entries, some of which may be 0. The
// caller must not free it or use it after the record is gone.
const EntityId* GltfSceneAssetInstance::getBones(int32_t skin) const {
  if (skin < 0 || size_t(skin) >= skinJoints_.size() || skinJoints_[size_t(skin)].empty()) {
    return nullptr;
  }
  return skinJoints_[size_t(skin)].data();
}

const char* GltfSceneAssetInstance::getBoneName(int32_t skin, int32_t bone) const {
  // An unknown skin has a count of 0, so each bone index is refused below before skinJoints_ is
  // indexed.
  const int32_t count = getBoneCount(skin);
  if (bone < 0 || bone >= count) {
    rendering::logLine("Error: %s:%d Requested bone index %d greater than bone count %d",
                       gltfSceneAssetFileName(__FILE__), __LINE__, bone, count);
    return nullptr;
  }
  const EntityId joint = skinJoints_[size_t(skin)][size_t(bone)];
  // A missing name manager or a joint of 0 gives an empty component instance, which the next test
  // reports like a joint without a name.
  auto instance = names_ && joint ? names_->getInstance(gltfSceneAssetToEntity(joint))
                                  : utils::NameComponentManager::Instance{};
  if (!instance) {
    rendering::logLine("Error: %s:%d Requested bone at index %d has no name component",
                       gltfSceneAssetFileName(__FILE__), __LINE__, bone);
    return nullptr;
  }
  return names_->getName(instance);
}

// ---------------------------------------------------------------- owning asset

GltfSceneAsset::GltfSceneAsset(gltfio::FilamentAsset* asset, gltfio::AssetLoader* loader,
                               TEngine* engine, TNameComponentManager* names, bool rebuildBuffers,
                               TMaterialInstance* const* materials, size_t count)
    : filamentAsset_(asset),
      assetLoader_(loader),
      engine_(engine),
      names_(names),
      materialInstances_(const_cast<TMaterialInstance**>(materials)),
      materialInstanceCount_(materials ? count : 0),
      source_(gltf::sourceFor(asset)) {
  // A failed parse is not fatal: the asset can still be shown, and what depends on the document is
  // left out.
  if (!source_->parse()) {
    rendering::logLine("WARNING - the glTF source of this asset could not be read; skins, morph "
                       "target names and rebuilt buffers are not available");
  }
  // Runs before the records are made. Instances that the loader made at load time skip the step in
  // createInstance that assigns rebuilt buffers, because they are not newly added there.
  if (rebuildBuffers) rebuildVertexBuffers();
  // Each call takes the next loader instance, since createInstance uses the number of records as
  // its index.
  for (size_t i = 0; i < filamentAsset_->getAssetInstanceCount(); ++i) createInstance(nullptr, 0);
}

// Tears down in order of dependence: the global tables are cleared while the records can still
// list their entities, then the buffers made for this asset go back to the engine, and the
// loader's asset goes last.
GltfSceneAsset::~GltfSceneAsset() {
  for (const auto& record : instances_) {
    for (EntityId id : record->entities()) {
      scene::forgetPickGeometry(id);
      gltf::forgetMorphTargets(id);
    }
  }
  instances_.clear();
  for (auto* buffer : vertexBuffers_) {
    // Entries can be null where a primitive was not rebuilt; the lists keep such gaps so that
    // their indices stay aligned.
    if (buffer) engine_->destroy(buffer);
  }
  for (auto* buffer : indexBuffers_) {
    if (buffer) engine_->destroy(buffer);
  }
  for (const auto* list : {&rebuiltBufferObjects_, &smoothTangentBuffers_, &flatTangentBuffers_}) {
    for (auto* buffer : *list) {
      if (buffer) engine_->destroy(buffer);
    }
  }
  // The flag keeps the source data from being released a second time when releaseSourceData was
  // called earlier.
  if (!sourceDataReleased_) {
    filamentAsset_->releaseSourceData();
    sourceDataReleased_ = true;
  }
  // The source is looked up by the asset pointer, so its entry is dropped before that pointer
  // becomes invalid.
  gltf::forgetSource(filamentAsset_);
  assetLoader_->destroyAsset(filamentAsset_);
}

EntityId GltfSceneAsset::getEntity() const { return gltfSceneAssetToId(filamentAsset_->getRoot()); }

// The record stays in instances_ and is only marked idle, so the next createInstance can hand it
// out. A pointer that is not one of this asset's records is ignored.
void GltfSceneAsset::destroyInstance(SceneAsset* instance) {
  for (const auto& record : instances_) {
    if (record.get() == instance) record->setInUse(false);
  }
}

// Prefers an idle record, then a loader instance that has no record yet, and only then asks the
// loader for another. Answers null when the loader cannot or does not add one.
SceneAsset* GltfSceneAsset::createInstance(TMaterialInstance** materials, size_t count) {
  for (const auto& record : instances_) {
    if (!record->inUse()) {
      record->setInUse(true);
      return record.get();
    }
  }
  bool added = false;
  // With two instances from loading, the constructor's calls see 0 and 1 records and skip this
  // block; a third call sees 2 and needs a new instance.
  if (instances_.size() >= filamentAsset_->getAssetInstanceCount()) {
    if (sourceDataReleased_ || !filamentAsset_->getSourceAsset()) {
      // The loader cannot add instances without its source data.
      return nullptr;
    }
    if (!assetLoader_->createInstance(filamentAsset_)) return nullptr;
    // Checks that the loader's list really grew, because the new entry is read by index below.
    if (instances_.size() >= filamentAsset_->getAssetInstanceCount()) return nullptr;
    added = true;
  }
  gltfio::FilamentInstance* instance = filamentAsset_->getAssetInstances()[instances_.size()];
  // The animator is made on first request from the loader's source data, so it is
  // made here, while that data is certainly kept.
  if (gltfio::Animator* animator = instance->getAnimator()) animator->updateBoneMatrices();

  auto& renderables = engine_->getRenderableManager();
  if (materials && count > 0 && instance->getEntityCount() > 0) {
    const utils::Entity* entities = instance->getEntities();
    for (size_t i = 0; i < instance->getEntityCount(); ++i) {
      auto ri = renderables.getInstance(entities[i]);
      if (!ri) continue;
      for (size_t k = 0; k < count; ++k) {
        if (i < renderables.getPrimitiveCount(ri) && materials[k]) {
          renderables.setMaterialInstanceAt(ri, i, materials[k]);
        }
      }
    }
  }
  // A newly added instance comes with the loader's geometry, so it is pointed at the shared
  // rebuilt buffers here.
  if (added && vertexBuffersRebuilt_) {
    const utils::Entity* entities = instance->getEntities();
    size_t p = 0;
    for (size_t i = 0; i < instance->getEntityCount(); ++i) {
      auto ri = renderables.getInstance(entities[i]);
      if (!ri) continue;
      // p counts primitives across all renderables, so the buffers must be listed in this same
      // order. Renderables with 2 and 1 primitives use entries 0, 1 and then 2. It also advances
      // past null buffers, or later primitives would get the wrong geometry.
      for (size_t k = 0; k < renderables.getPrimitiveCount(ri) && p < vertexBuffers_.size(); ++k, ++p) {
        if (vertexBuffers_[p]) {
          renderables.setGeometryAt(ri, k, filament::RenderableManager::PrimitiveType::TRIANGLES,
                                    vertexBuffers_[p], indexBuffers_[p], 0, indexCounts_[p]);
        }
      }
    }
  }
  instances_.push_back(
      std::make_unique<GltfSceneAssetInstance>(this, instance, names_, materials, count));
  // Records are held through unique_ptr, so this pointer and those given to callers stay valid
  // when the vector grows.
  GltfSceneAssetInstance* record = instances_.back().get();

  // What picking and the morph exports need of the new renderables.
  if (const tinygltf::Model* document = sourceDocument()) {
    // Walks nodes rather than meshes, because two nodes may draw the same mesh and each entity
    // needs its own entry. The destructor removes these entries again.
    for (size_t node = 0; node < document->nodes.size(); ++node) {
      const EntityId entity = record->entityForNode(int(node));
      const int mesh = document->nodes[node].mesh;
      if (!entity || mesh < 0) continue;
      std::vector<float3> positions;
      std::vector<uint32_t> triangles;
      meshTriangles(*document, mesh, positions, triangles);
      scene::recordPickGeometry(entity, std::move(positions), std::move(triangles));
      gltf::recordMorphTargets(entity, *document, mesh);
    }
  }
  return record;
}

// Lights and cameras are added besides the entities, unlike in the instance's own addToScene.
// removeFromScene has to go through the same three lists.
void GltfSceneAsset::addToScene(TScene* scene) {
  addBatch(scene, filamentAsset_->getEntities(), filamentAsset_->getEntityCount());
  addBatch(scene, filamentAsset_->getLightEntities(), filamentAsset_->getLightEntityCount());
  addBatch(scene, filamentAsset_->getCameraEntities(), filamentAsset_->getCameraEntityCount());
}

void GltfSceneAsset::removeFromScene(TScene* scene) {
  removeBatch(scene, filamentAsset_->getEntities(), filamentAsset_->getEntityCount());
  removeBatch(scene, filamentAsset_->getLightEntities(), filamentAsset_->getLightEntityCount());
  removeBatch(scene, filamentAsset_->getCameraEntities(), filamentAsset_->getCameraEntityCount());
}

// Matches only the root entity of an instance; an entity further down gives null.
SceneAsset* GltfSceneAsset::getInstanceByEntity(EntityId entity) const {
  for (const auto& record : instances_) {
    if (record->getEntity() == entity) return record.get();
  }
  return nullptr;
}

SceneAsset* GltfSceneAsset::getInstance(size_t index) const { return instanceRecord(index); }

size_t GltfSceneAsset::getChildEntityCount() const { return filamentAsset_->getEntityCount(); }

const EntityId* GltfSceneAsset::getChildEntities() const {
  // The list is handed out without a copy by viewing Entity as EntityId, which needs the two to
  // have the same size. The memory belongs to the loader's asset.
  static_assert(sizeof(utils::Entity) == sizeof(EntityId));
  if (filamentAsset_->getEntityCount() == 0) return nullptr;
  return reinterpret_cast<const EntityId*>(filamentAsset_->getEntities());
}

EntityId GltfSceneAsset::findEntityByName(const char* name) const {
  if (!name) return 0;
  utils::Entity found;
  // There is room for one result, so when several entities share the name just one of them is
  // answered.
  if (filamentAsset_->getEntitiesByName(name, &found, 1) == 0) return 0;
  return gltfSceneAssetToId(found);
}

void GltfSceneAsset::getBoundingBox(float outMin[3], float outMax[3]) const {
  const filament::Aabb box = filamentAsset_->getBoundingBox();
  for (int i = 0; i < 3; ++i) {
    outMin[i] = box.min[i];
    outMax[i] = box.max[i];
  }
}

// Skins are answered by the first instance, here and in the next two methods, so the bone entities
// are those of that instance and not of the others.
int32_t GltfSceneAsset::getBoneCount(int32_t skin) const {
  return instances_.empty() ? 0 : instances_.front()->getBoneCount(skin);
}

const EntityId* GltfSceneAsset::getBones(int32_t skin) const {
  return instances_.empty() ? nullptr : instances_.front()->getBones(skin);
}

const char* GltfSceneAsset::getBoneName(int32_t skin, int32_t bone) const {
  return instances_.empty() ? nullptr : instances_.front()->getBoneName(skin, bone);
}

// Frees the loader's source data and the bytes kept beside it, once. Afterwards createInstance can
// still hand out idle records, but answers null when there are none.
void GltfSceneAsset::releaseSourceData() {
  if (sourceDataReleased_) return;
  filamentAsset_->releaseSourceData();
  source_->releaseBytes();
  sourceDataReleased_ = true;
}

// Switches between two prepared sets of tangent frames without touching positions or indices. The
// vertex buffers are shared, so each instance drawn with them changes together. Without rebuilt
// buffers only the flag changes.
void GltfSceneAsset::setFlatShading(bool flat) {
  if (flat == flatShading_) return;
  flatShading_ = flat;
  for (size_t i = 0; i < vertexBuffers_.size(); ++i) {
    if (!vertexBuffers_[i]) continue;
    filament::BufferObject* frames = flat ? flatTangentBuffers_[i] : smoothTangentBuffers_[i];
    // Slot 1 of the rebuilt vertex buffers holds the tangent frames. If the wanted set is absent
    // for a primitive, its current frames stay bound.
    if (frames) vertexBuffers_[i]->setBufferObjectAt(*engine_, 1, frames);
  }
}

filament::VertexBuffer* GltfSceneAsset::vertexBufferAt(int32_t index) const {
  return index >= 0 && size_t(index) < vertexBuffers_.size() ? vertexBuffers_[size_t(index)]
                                                             : nullptr;
}

filament::IndexBuffer* GltfSceneAsset::indexBufferAt(int32_t index) const {
  return index >= 0 && size_t(index) < indexBuffers_.size() ? indexBuffers_[size_t(index)]
                                                            : nullptr;
}

// Answers -1 for an entity without an entry, because 0 is a valid offset.
int32_t GltfSceneAsset::primitiveOffsetFor(EntityId entity) const {
  auto it = primitiveOffsets_.find(entity);
  return it == primitiveOffsets_.end() ? -1 : it->second;
}

}  // namespace corvane

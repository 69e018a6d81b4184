#include "scene/gizmo_asset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numbers>
#include <unordered_map>

#include <filament/Box.h>
#include <filament/Engine.h>
#include <filament/Material.h>
#include <filament/MaterialInstance.h>
#include <filament/RenderableManager.h>
#include <filament/Scene.h>
#include <filament/TransformManager.h>
#include <gltfio/AssetLoader.h>
#include <gltfio/FilamentAsset.h>
#include <gltfio/FilamentInstance.h>
#include <gltfio/ResourceLoader.h>
#include <math/mat4.h>
#include <math/vec3.h>
#include <math/vec4.h>
#include <utils/Entity.h>
#include <utils/EntityManager.h>

#include "rendering/log.h"
#include "rendering/material_state.h"
#include "rendering/picking.h"
#include "scene/gizmo_rotation.h"
#include "scene/gltf_scene_asset.h"
#include "scene/scene_registry.h"

// The loading exports: the gizmo loads its model exactly as a caller of the API
// would, resources included.
extern "C" {
TFilamentAsset* GltfAssetLoader_load(TEngine*, gltfio::AssetLoader*, const uint8_t*, size_t,
                                     uint32_t);
bool GltfResourceLoader_loadResources(gltfio::ResourceLoader*, TFilamentAsset*);
}

namespace corvane::materials {
extern const uint8_t translation_gizmoModel[];
extern const size_t translation_gizmoModelSize;
extern const uint8_t rotation_gizmoModel[];
extern const size_t rotation_gizmoModelSize;
}  // namespace corvane::materials

namespace corvane {
namespace {

using filament::math::float3;
using filament::math::float4;
using filament::math::mat4f;

constexpr const char* kHitTestName = "HitTest";
constexpr uint32_t kModelInstances = 3;
const float3 kAxisColours[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

utils::Entity gizmoAssetToEntity(EntityId id) { return utils::Entity::import(id); }
EntityId toId(utils::Entity e) { return utils::Entity::smuggle(e); }

void setColour(TMaterialInstance* instance, float4 colour) {
  if (instance && instance->getMaterial()->hasParameter("baseColorFactor")) {
    instance->setParameter("baseColorFactor", colour);
  }
}

// Pending picks by request id. A gizmo destroyed before its answer takes its
// records with it, so the answer is dropped instead of reaching freed memory.
struct PickRecord {
  Gizmo* gizmo;
  GizmoPickCallback callback;
};
struct PickTable {
  std::mutex lock;
  uint32_t nextId = 1;
  std::unordered_map<uint32_t, PickRecord> records;
};
PickTable& pickTable() {
  static PickTable* table = new PickTable;  // outlives tasks draining at unload
  return *table;
}

void onPickResult(uint32_t requestId, int32_t entity, float /*depth*/, float fragX, float fragY,
                  float fragZ) {
  PickRecord record{};
  {
    PickTable& table = pickTable();
    std::lock_guard g(table.lock);
    auto it = table.records.find(requestId);
    if (it == table.records.end()) return;
    record = it->second;
    table.records.erase(it);
  }
  record.gizmo->unhighlight();
  const GizmoPickResult result = record.gizmo->classify(entity);
  if (record.callback) record.callback(int32_t(result), fragX, fragY, fragZ);
}

}  // namespace

GizmoModel gizmoModel(int32_t type) {
  switch (type) {
    case int32_t(GizmoType::translation):
      return {materials::translation_gizmoModel, materials::translation_gizmoModelSize};
    case int32_t(GizmoType::rotation):
      return {materials::rotation_gizmoModel, materials::rotation_gizmoModelSize};
    default: return {};
  }
}

Gizmo* Gizmo::create(TEngine* engine, gltfio::AssetLoader* assetLoader,
                     gltfio::ResourceLoader* resourceLoader, TNameComponentManager* names,
                     TView* view, TMaterial* material, int32_t type) {
  const GizmoModel model = gizmoModel(type);
  if (!model.data) {
    rendering::logLine("Error: unknown gizmo type %d", type);
    return nullptr;
  }
  TFilamentAsset* asset =
      GltfAssetLoader_load(engine, assetLoader, model.data, model.size, kModelInstances);
  if (!asset) return nullptr;
  // Resources first: wrapping the asset recomputes its instances' bounds, which the
  // loader allows only once they are loaded.
  if (!GltfResourceLoader_loadResources(resourceLoader, asset)) {
    rendering::logLine("Error: the gizmo model's resources could not be loaded");
    assetLoader->destroyAsset(asset);
    return nullptr;
  }
  auto* sceneAsset = new GltfSceneAsset(asset, assetLoader, engine, names, false, nullptr, 0);
  auto* gizmo = new Gizmo(sceneAsset, engine, view, material);
  for (int axis = 0; axis < 3; ++axis) {
    if (!gizmo->buildAxis(axis)) {
      delete gizmo;  // an incomplete gizmo is of no use: fail the whole creation
      return nullptr;
    }
  }
  return gizmo;
}

Gizmo::Gizmo(GltfSceneAsset* sceneAsset, TEngine* engine, TView* view, TMaterial* material)
    : sceneAsset_(sceneAsset), engine_(engine), view_(view), material_(material) {
  const utils::Entity root = utils::EntityManager::get().create();
  rootEntity_ = toId(root);
  filament::RenderableManager::Builder(1)
      .boundingBox(filament::Box{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}})
      .culling(false)
      .castShadows(false)
      .receiveShadows(false)
      .build(*engine_, root);
  // The root draws nothing, so picking must not find it inside its box: it is
  // recorded with a single degenerate triangle, which no ray hits.
  scene::recordPickGeometry(rootEntity_, {float3{0.0f}}, {0, 0, 0});
  auto& transforms = engine_->getTransformManager();
  if (auto ti = transforms.getInstance(root)) transforms.setTransform(ti, mat4f());
  entities_.push_back(rootEntity_);
}

TMaterialInstance* Gizmo::newMaterialInstance() {
  TMaterialInstance* instance = material_->createInstance();
  rendering::forgetMaterialInstanceState(instance);  // a fresh instance at a reused address
  materialInstances_.push_back(instance);
  return instance;
}

void Gizmo::setScale(TMaterialInstance* instance) const {
  // A material without the parameter ignores it.
  if (instance->getMaterial()->hasParameter("scale")) instance->setParameter("scale", scale_);
}

bool Gizmo::buildAxis(int axis) {
  TMaterialInstance* colour = newMaterialInstance();
  TMaterialInstance* list[] = {colour};
  auto* instance = static_cast<GltfSceneAssetInstance*>(sceneAsset_->createInstance(list, 1));
  if (!instance) {
    rendering::logLine("FATAL: failed to create asset instance");
    return false;
  }
  setColour(colour, float4(kAxisColours[axis], kRestingAlpha));
  setScale(colour);

  auto& renderables = engine_->getRenderableManager();
  gltfio::FilamentAsset* asset = sceneAsset_->filamentAsset();
  const utils::Entity* children = instance->instance()->getEntities();
  const size_t childCount = instance->instance()->getEntityCount();

  EntityId hitTest = 0;
  for (size_t i = 0; i < childCount && !hitTest; ++i) {
    const char* name = asset->getName(children[i]);
    if (name && std::strcmp(name, kHitTestName) == 0) hitTest = toId(children[i]);
  }
  hitTestEntities_.push_back(hitTest);

  // Every visible part of the handle shows the axis colour. The instance list
  // reaches only the first renderable's first primitive, and the loader's own
  // material instances are shared by all instances of the model, so colouring
  // through them would colour every axis alike.
  for (size_t i = 0; i < childCount; ++i) {
    if (toId(children[i]) == hitTest) continue;
    auto ri = renderables.getInstance(children[i]);
    if (!ri) continue;
    for (size_t p = 0; p < renderables.getPrimitiveCount(ri); ++p) {
      renderables.setMaterialInstanceAt(ri, p, colour);
    }
  }

  if (hitTest) {
    if (auto ri = renderables.getInstance(gizmoAssetToEntity(hitTest))) {
      TMaterialInstance* hidden = newMaterialInstance();
      setColour(hidden, float4(0.0f));
      rendering::updateMaterialInstanceState(hidden, [](rendering::MaterialInstanceState& s) {
        s.transparencyMode = 1;  // two passes, one side
      });
      hidden->setCullingMode(filament::MaterialInstance::CullingMode::BACK);
      setScale(hidden);
      renderables.setMaterialInstanceAt(ri, 0, hidden);
    }
  }

  // The model points along +z: x turns it a quarter about y, y a quarter back about x.
  mat4f orientation;
  if (axis == 0) orientation = gizmoAxisRotation(std::numbers::pi / 2, {0.0f, 1.0f, 0.0f});
  if (axis == 1) orientation = gizmoAxisRotation(-std::numbers::pi / 2, {1.0f, 0.0f, 0.0f});
  auto& transforms = engine_->getTransformManager();
  const utils::Entity instanceRoot = instance->instance()->getRoot();
  if (auto ti = transforms.getInstance(instanceRoot)) {
    transforms.setTransform(ti, orientation);
    if (auto parent = transforms.getInstance(gizmoAssetToEntity(rootEntity_))) transforms.setParent(ti, parent);
  }

  entities_.push_back(toId(instanceRoot));
  for (size_t i = 0; i < childCount; ++i) {
    entities_.push_back(toId(children[i]));
    if (auto ri = renderables.getInstance(children[i])) {
      renderables.setPriority(ri, kHandlePriority);
    }
  }
  axisInstances_.push_back(instance);
  return true;
}

Gizmo::~Gizmo() {
  {
    PickTable& table = pickTable();
    std::lock_guard g(table.lock);
    std::erase_if(table.records, [this](const auto& entry) { return entry.second.gizmo == this; });
  }
  for (EntityId id : entities_) {
    if (id) engine_->destroy(gizmoAssetToEntity(id));
  }
  scene::forgetPickGeometry(rootEntity_);
  utils::Entity root = gizmoAssetToEntity(rootEntity_);
  utils::EntityManager::get().destroy(root);
  for (TMaterialInstance* instance : materialInstances_) {
    rendering::forgetMaterialInstanceState(instance);
    engine_->destroy(instance);
  }
  materialInstances_.clear();
  entities_.clear();
  // Nobody else holds the model's scene asset: without this its asset, buffers and
  // entities would outlive every gizmo made from it.
  delete sceneAsset_;
}

void Gizmo::addToScene(TScene* scene) {
  for (EntityId id : entities_) {
    if (!id) continue;
    scene->addEntity(gizmoAssetToEntity(id));
    scene::noteEntityAdded(scene, id);
  }
}

void Gizmo::removeFromScene(TScene* scene) {
  for (EntityId id : entities_) {
    scene->remove(gizmoAssetToEntity(id));
    scene::noteEntityRemoved(scene, id);
  }
}

void Gizmo::getBoundingBox(float outMin[3], float outMax[3]) const {
  // An empty box: the gizmo's extent follows its view, not its model.
  for (int i = 0; i < 3; ++i) {
    outMin[i] = std::numeric_limits<float>::max();
    outMax[i] = -std::numeric_limits<float>::max();
  }
}

void Gizmo::setAxisAlpha(int axis, float alpha) {
  if (axis < 0 || size_t(axis) >= axisInstances_.size()) return;
  auto& renderables = engine_->getRenderableManager();
  gltfio::FilamentInstance* instance = axisInstances_[size_t(axis)]->instance();
  const utils::Entity* children = instance->getEntities();
  for (size_t i = 0; i < instance->getEntityCount(); ++i) {
    if (toId(children[i]) == hitTestEntities_[size_t(axis)]) continue;
    auto ri = renderables.getInstance(children[i]);
    if (!ri || renderables.getPrimitiveCount(ri) == 0) continue;
    setColour(renderables.getMaterialInstanceAt(ri, 0), float4(kAxisColours[axis], alpha));
  }
}

void Gizmo::highlight(int32_t axis) { setAxisAlpha(axis, kHighlightAlpha); }

void Gizmo::unhighlight() {
  for (int axis = 0; axis < 3; ++axis) setAxisAlpha(axis, kRestingAlpha);
}

GizmoPickResult Gizmo::classify(EntityId entity) {
  if (entity == 0) return GizmoPickResult::none;
  if (entity == rootEntity_) return GizmoPickResult::root;
  for (size_t axis = 0; axis < axisInstances_.size(); ++axis) {
    const GltfSceneAssetInstance* instance = axisInstances_[axis];
    const std::vector<EntityId>& children = instance->entities();
    if (entity == hitTestEntities_[axis] || entity == instance->getEntity() ||
        std::find(children.begin(), children.end(), entity) != children.end()) {
      highlight(int32_t(axis));
      return GizmoPickResult(axis);
    }
  }
  return GizmoPickResult::none;
}

void Gizmo::pick(uint32_t x, uint32_t y, GizmoPickCallback callback) {
  uint32_t id = 0;
  {
    PickTable& table = pickTable();
    std::lock_guard g(table.lock);
    id = table.nextId++;
    if (table.nextId == 0) table.nextId = 1;
    table.records[id] = PickRecord{this, callback};
  }
  rendering::queuePick(view_, id, x, y, &onPickResult);
}

}  // namespace corvane

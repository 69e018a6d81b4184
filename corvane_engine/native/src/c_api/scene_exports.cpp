// Scene_*, Skybox_setColor and IndirectLight_setRotation exports.
#include <filament/IndirectLight.h>
#include <filament/Scene.h>
#include <filament/Skybox.h>
#include <gltfio/FilamentAsset.h>
#include <math/mat3.h>
#include <utils/Entity.h>

#include "c_api/api_types.h"
#include "c_api/twin.h"
#include "scene/scene_registry.h"

using namespace corvane;
using namespace corvane::c_api;

// Wraps Filament scene, skybox and indirect-light calls in C exports that take raw pointers and
// integer entity ids. Adding or removing an entity changes the Filament scene first and tells the
// scene registry second, so an exception from the engine call leaves the registry untold. The
// RenderThread variants capture their arguments by value and queue the plain export along with the
// request id and callback. Only the pointers are captured, so the objects behind them must outlive
// the queued job.
CORVANE_EXPORT void Scene_addEntity(TScene* scene, EntityId entity) {
  guardedVoid([&] {
    scene->addEntity(utils::Entity::import(entity));
    scene::noteEntityAdded(scene, entity);
  });
}

CORVANE_EXPORT void Scene_removeEntity(TScene* scene, EntityId entity) {
  guardedVoid([&] {
    scene->remove(utils::Entity::import(entity));
    scene::noteEntityRemoved(scene, entity);
  });
}

// The engine takes the asset's entities in one batch, while the registry is told of them one at a
// time, with each Entity turned back into its integer id by smuggle.
CORVANE_EXPORT void Scene_addFilamentAsset(TScene* scene, TFilamentAsset* asset) {
  guardedVoid([&] {
    const utils::Entity* entities = asset->getEntities();
    const size_t count = asset->getEntityCount();
    scene->addEntities(entities, count);
    for (size_t i = 0; i < count; ++i) scene::noteEntityAdded(scene, utils::Entity::smuggle(entities[i]));
  });
}

// The scene registry is not told of a skybox or an indirect light; it hears only of entities.
CORVANE_EXPORT void Scene_setSkybox(TScene* scene, TSkybox* skybox) {
  guardedVoid([&] { scene->setSkybox(skybox); });
}

CORVANE_EXPORT void Scene_setIndirectLight(TScene* scene, TIndirectLight* light) {
  guardedVoid([&] { scene->setIndirectLight(light); });
}

CORVANE_EXPORT void Skybox_setColor(TSkybox* skybox, double r, double g, double b, double a) {
  // The explicit float casts are needed because brace initialisation rejects narrowing from
  // double.
  guardedVoid([&] { skybox->setColor({float(r), float(g), float(b), float(a)}); });
}

CORVANE_EXPORT void IndirectLight_setRotation(TIndirectLight* light, const double* rotation) {
  guardedVoid([&] {
    filament::math::mat3f m;
    // The nine doubles are read column by column: rotation[5] lands in m[1][2], which is column 1,
    // row 2.
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) m[c][r] = static_cast<float>(rotation[c * 3 + r]);
    light->setRotation(m);
  });
}

CORVANE_EXPORT void Scene_addEntityRenderThread(TScene* scene, EntityId entity, uint32_t requestId,
                                                IdCallback callback) {
  guardedVoid([&] { queueIdTwin(scene, requestId, callback, [=] { Scene_addEntity(scene, entity); }); });
}

CORVANE_EXPORT void Scene_removeEntityRenderThread(TScene* scene, EntityId entity,
                                                   uint32_t requestId, IdCallback callback) {
  guardedVoid(
      [&] { queueIdTwin(scene, requestId, callback, [=] { Scene_removeEntity(scene, entity); }); });
}

CORVANE_EXPORT void Scene_addFilamentAssetRenderThread(TScene* scene, TFilamentAsset* asset,
                                                       uint32_t requestId, IdCallback callback) {
  guardedVoid([&] {
    queueIdTwin(scene, requestId, callback, [=] { Scene_addFilamentAsset(scene, asset); });
  });
}

CORVANE_EXPORT void Scene_setSkyboxRenderThread(TScene* scene, TSkybox* skybox, uint32_t requestId,
                                                IdCallback callback) {
  guardedVoid([&] { queueIdTwin(scene, requestId, callback, [=] { Scene_setSkybox(scene, skybox); }); });
}

CORVANE_EXPORT void Scene_setIndirectLightRenderThread(TScene* scene, TIndirectLight* light,
                                                       uint32_t requestId, IdCallback callback) {
  guardedVoid(
      [&] { queueIdTwin(scene, requestId, callback, [=] { Scene_setIndirectLight(scene, light); }); });
}

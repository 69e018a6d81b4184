/*
 * Checks the scene calls against a live engine by adding entities, a skybox, an indirect light and
 * a glTF asset to a scene, then reading the scene back. Setup and direct calls run through
 * onRenderThread, which hands the lambda's result to the test thread. The calls that take an id
 * and a callback are made from the test thread, which then waits on a Completions object. Those
 * callbacks capture nothing, so their inputs sit in function-local statics that must be set before
 * the call.
 */
#include <filament/IndirectLight.h>
#include <filament/Scene.h>
#include <filament/Skybox.h>
#include <gltfio/AssetLoader.h>
#include <gltfio/FilamentAsset.h>
#include <gltfio/MaterialProvider.h>
#include <math/mat3.h>
#include <utils/Entity.h>

#include "engine_test_support.h"
#include "scene/scene_registry.h"
#include "scene/ubershader_provider.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

using SceneTest = EngineFixture;

TEST_F(SceneTest, AddingTwiceKeepsOneCopyAndOneRemoveTakesItOut) {
  onRenderThread([&] {
    const EntityId e = EntityManager_createEntity(entityManager);
    Scene_addEntity(scene, e);
    Scene_addEntity(scene, e);
    EXPECT_TRUE(scene->hasEntity(utils::Entity::import(e)));
    // The comparison is with a one-element list, so a second copy of e fails here, while hasEntity
    // could not tell one copy from two.
    EXPECT_EQ(scene::sceneEntities(scene), std::vector<EntityId>{e});
    Scene_removeEntity(scene, e);
    EXPECT_FALSE(scene->hasEntity(utils::Entity::import(e)));
    EXPECT_TRUE(scene::sceneEntities(scene).empty());
    Scene_removeEntity(scene, e);  // absent: nothing happens
    return 0;
  });
}

TEST_F(SceneTest, AddEntityTwinCallsBackAfterTheEntityIsInTheScene) {
  static Completions* sink;
  static TScene* watched;
  static EntityId added;
  Completions done;
  sink = &done;
  watched = scene;
  added = onRenderThread([&] { return EntityManager_createEntity(entityManager); });
  Scene_addEntityRenderThread(scene, added, 77, [](int32_t id) {
    // The sign carries the result: 77 arrives if the entity is already in the scene when the
    // callback runs, -77 if it is not.
    sink->add(watched->hasEntity(utils::Entity::import(added)) ? id : -id);
  });
  ASSERT_TRUE(done.waitFor(1));
  EXPECT_EQ(done.values[0], 77);
}

TEST_F(SceneTest, SkyboxAndIndirectLightAttachAndDetach) {
  onRenderThread([&] {
    TSkybox* sky = Engine_buildColoredSkybox(engine, 0, 0, 0, 1);
    TIndirectLight* light =
        Engine_buildIndirectLightFromIrradianceHarmonics(engine, nullptr, nullptr, 1000.0f);
    Scene_setSkybox(scene, sky);
    EXPECT_EQ(scene->getSkybox(), sky);
    Scene_setSkybox(scene, nullptr);
    EXPECT_EQ(scene->getSkybox(), nullptr);
    Scene_setIndirectLight(scene, light);
    Scene_setIndirectLight(scene, nullptr);
    // Detaching destroyed nothing.
    Skybox_setColor(sky, 0.5, 0.5, 0.5, 1.0);
    // Both objects are used after detaching, and then destroyed by hand because the scene does not
    // do it.
    EXPECT_FLOAT_EQ(light->getIntensity(), 1000.0f);
    Engine_destroySkybox(engine, sky);
    Engine_destroyIndirectLight(engine, light);
    return 0;
  });
}

TEST_F(SceneTest, IndirectLightRotationIsTakenColumnMajorInSinglePrecision) {
  onRenderThread([&] {
    TIndirectLight* light =
        Engine_buildIndirectLightFromIrradianceHarmonics(engine, nullptr, nullptr, 1.0f);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    IndirectLight_setRotation(light, identity);
    EXPECT_EQ(light->getRotation(), filament::math::mat3f());
    // 90 degrees about y: the first column is (0, 0, -1).
    const double turn[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    // The identity above equals its transpose and cannot reveal a wrong order. Here turn[2] = -1
    // must land in r[0][2] and turn[6] = 1 in r[2][0]; a row-major reading would swap the two.
    IndirectLight_setRotation(light, turn);
    const auto& r = light->getRotation();
    EXPECT_EQ(r[0][2], -1.0f);
    EXPECT_EQ(r[2][0], 1.0f);
    EXPECT_EQ(r[1][1], 1.0f);
    Engine_destroyIndirectLight(engine, light);
    return 0;
  });
}

TEST_F(SceneTest, AddingAGltfAssetAddsAllItsEntitiesBeforeCallingBack) {
  static const char kJson[] =
      R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
      R"("nodes":[{"name":"root","children":[1,2]},{"name":"a"},{"name":"b"}]})";
  gltfio::MaterialProvider* materials = nullptr;
  gltfio::AssetLoader* loader = nullptr;
  gltfio::FilamentAsset* asset = onRenderThread([&] {
    materials = corvane::gltf::createUbershaderProvider(engine);
    loader = gltfio::AssetLoader::create({engine, materials, nullptr});
    // The length leaves out the string's terminating zero, which is not part of the JSON.
    return loader->createAssetFromJson(reinterpret_cast<const uint8_t*>(kJson), sizeof(kJson) - 1);
  });
  ASSERT_NE(asset, nullptr);
  ASSERT_GE(asset->getEntityCount(), 3u);
  static Completions* sink;
  static TScene* watched;
  static gltfio::FilamentAsset* added;
  Completions done;
  sink = &done;
  watched = scene;
  added = asset;
  Scene_addFilamentAssetRenderThread(scene, asset, 8, [](int32_t id) {
    bool all = true;
    for (size_t i = 0; i < added->getEntityCount(); ++i)
      all = all && watched->hasEntity(added->getEntities()[i]);
    sink->add(all ? id : -id);
  });
  ASSERT_TRUE(done.waitFor(1));
  EXPECT_EQ(done.values[0], 8);
  EXPECT_EQ(scene::sceneEntities(scene).size(), asset->getEntityCount());
  onRenderThread([&] {
    // The asset goes back through the loader that made it, so the loader must still exist; the
    // material provider the loader was given goes last.
    loader->destroyAsset(asset);
    gltfio::AssetLoader::destroy(&loader);
    materials->destroyMaterials();
    delete materials;
    return 0;
  });
}

}  // namespace

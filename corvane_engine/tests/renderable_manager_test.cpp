// Renderable exports over the test model's cube: guards for entities that draw
// nothing, materials, shadows, layers, bounds, morph weights and the settings this
// Filament keeps but does not draw.
#include <filament/Material.h>
#include <filament/MaterialInstance.h>

#include "gltf_test_support.h"

namespace {

using namespace corvane::testing;
using ::testing::HasSubstr;

// Loading the cube is a separate step and not part of SetUp, because one test has to look at the
// renderable manager while it is still empty. The cube is the entity that draws; the bone is the
// counterpart used to reach the guards for entities without a renderable.
class RenderableManagerTest : public GltfEngineFixture {
 protected:
  void loadCube() {
    asset = load(makeFixtureGlb(), 1);
    ASSERT_NE(asset, nullptr);
    cube = SceneAsset_getInstance(asset, 0)->findEntityByName(kFixtureMeshNodeName);
    bone = SceneAsset_getInstance(asset, 0)->findEntityByName("Bone0");
    // 0 stands for "no entity", so a node name that was not found stops the loading here.
    ASSERT_NE(cube, 0);
    ASSERT_NE(bone, 0);
  }

  TSceneAsset* asset = nullptr;
  EntityId cube = 0;
  EntityId bone = 0;  // has a transform but draws nothing
};

TEST_F(RenderableManagerTest, AnEngineWithoutRenderablesCountsNone) {
  EXPECT_EQ(RenderableManager_getComponentCount(renderables), 0u);
  EXPECT_TRUE(RenderableManager_empty(renderables));
  loadCube();
  // The count goes to 1, not to the number of nodes: the bone belongs to the same asset but has no
  // renderable component.
  EXPECT_EQ(RenderableManager_getComponentCount(renderables), 1u);
  EXPECT_FALSE(RenderableManager_empty(renderables));
  EXPECT_TRUE(RenderableManager_isRenderable(renderables, cube));
  EXPECT_TRUE(RenderableManager_hasComponent(renderables, cube));
  EXPECT_FALSE(RenderableManager_isRenderable(renderables, bone));
}

TEST_F(RenderableManagerTest, EntitiesWithoutRenderableAreGuardedWithOrWithoutMessage) {
  loadCube();
  // Runs a group of calls and returns what they printed, so that silent guards and reporting
  // guards can be told apart. Expectations inside the group still count for the test.
  auto quiet = [&](auto fn) {
    ::testing::internal::CaptureStdout();
    fn();
    return ::testing::internal::GetCapturedStdout();
  };
  TMaterialInstance* material = RenderableManager_getMaterialInstanceAt(renderables, cube, 0);
  // This group must print nothing. Each getter answers with a neutral value instead: null, 0,
  // false or an empty box.
  EXPECT_EQ(quiet([&] {
              EXPECT_FALSE(RenderableManager_setMaterialInstanceAt(renderables, bone, 0, material));
              EXPECT_EQ(RenderableManager_getMaterialInstanceAt(renderables, bone, 0), nullptr);
              EXPECT_EQ(RenderableManager_getPrimitiveCount(renderables, bone), 0u);
              EXPECT_FALSE(RenderableManager_getFogEnabled(renderables, bone));
              const Aabb3 box = RenderableManager_getAabb(renderables, bone);
              EXPECT_EQ(box.halfExtentX, 0.0f);
            }),
            "");
  // These calls answer just as neutrally, but they also print a general message that does not say
  // which entity was meant.
  const std::string messages = quiet([&] {
    EXPECT_FALSE(RenderableManager_isShadowCaster(renderables, bone));
    RenderableManager_setCastShadows(renderables, bone, true);
    EXPECT_EQ(RenderableManager_getLayerMask(renderables, bone), 0);
  });
  EXPECT_THAT(messages, HasSubstr("Error: invalid renderable"));
  // These calls name the entity and the operation that failed, so each one has its own text to
  // match.
  const std::string named = quiet([&] {
    const Aabb3 box = RenderableManager_getBoundingBox(renderables, bone);
    EXPECT_EQ(box.centerX, 0.0f);
    EXPECT_EQ(box.halfExtentZ, 0.0f);
    RenderableManager_setVisibilityLayer(renderables, bone, 2);
    RenderableManager_setPriority(renderables, bone, 3);
  });
  const std::string id = std::to_string(bone);
  EXPECT_THAT(named, HasSubstr("Entity " + id + " has no renderable component, cannot get bounding box"));
  EXPECT_THAT(named, HasSubstr("Entity " + id + " has no renderable component, cannot set visibility layer"));
  EXPECT_THAT(named, HasSubstr("Entity " + id + " has no renderable component, cannot set renderable priority"));
}

TEST_F(RenderableManagerTest, VisibilityLayersMakeTheRenderableAMemberOfOneLayerAtMost) {
  loadCube();
  const struct {
    uint8_t layer;
    uint8_t mask;
  } cases[] = {{3, 0x08}, {0, 0x01}, {7, 0x80}, {8, 0x00}, {33, 0x02}};
  for (const auto& c : cases) {
    onRenderThread([&] {
      // All eight layers are switched on first, so the expected mask appears only if setting the
      // visibility layer also clears the others.
      RenderableManager_setLayerMask(renderables, cube, 0xFF, 0xFF);
      RenderableManager_setVisibilityLayer(renderables, cube, c.layer);
      return 0;
    });
    EXPECT_EQ(RenderableManager_getLayerMask(renderables, cube), c.mask) << int(c.layer);
  }
  onRenderThread([&] {
    // The first mask selects the bits to change and the second gives their values. The last case
    // left 0x02; bits 0 to 3 are replaced by 0x05, so the old bit 1 goes away.
    RenderableManager_setLayerMask(renderables, cube, 0x0F, 0x05);
    return 0;
  });
  EXPECT_EQ(RenderableManager_getLayerMask(renderables, cube), 0x05);
}

TEST_F(RenderableManagerTest, ShadowFlagsReadBackAsSet) {
  loadCube();
  for (bool on : {true, false}) {
    onRenderThread([&] {
      RenderableManager_setCastShadows(renderables, cube, on);
      // The two flags are set to opposite values in both rounds, so a mix-up of casting and
      // receiving would show.
      RenderableManager_setReceiveShadows(renderables, cube, !on);
      return 0;
    });
    EXPECT_EQ(RenderableManager_isShadowCaster(renderables, cube), on);
    EXPECT_EQ(RenderableManager_isShadowReceiver(renderables, cube), !on);
  }
}

TEST_F(RenderableManagerTest, MaterialsAreSetReadAndClearedToTheMaterialsDefault) {
  loadCube();
  EXPECT_EQ(RenderableManager_getPrimitiveCount(renderables, cube), 1u);
  TMaterialInstance* original = RenderableManager_getMaterialInstanceAt(renderables, cube, 0);
  ASSERT_NE(original, nullptr);
  // A second instance of the cube's own material. The cast is needed because getMaterial returns a
  // const pointer, while createInstance changes the material.
  TMaterialInstance* other = onRenderThread([&] {
    return const_cast<filament::Material*>(original->getMaterial())->createInstance();
  });
  EXPECT_TRUE(onRenderThread(
      [&] { return RenderableManager_setMaterialInstanceAt(renderables, cube, 0, other); }));
  EXPECT_EQ(RenderableManager_getMaterialInstanceAt(renderables, cube, 0), other);
  onRenderThread([&] {
    RenderableManager_clearMaterialInstanceAt(renderables, cube, 0);
    return 0;
  });
  // Clearing does not leave the slot null: the primitive falls back to the default instance of its
  // material.
  EXPECT_EQ(RenderableManager_getMaterialInstanceAt(renderables, cube, 0),
            original->getMaterial()->getDefaultInstance());
  onRenderThread([&] {
    // The original goes back first so that the cube does not refer to the other instance when that
    // one is destroyed.
    RenderableManager_setMaterialInstanceAt(renderables, cube, 0, original);
    engine->destroy(other);
    return 0;
  });
}

TEST_F(RenderableManagerTest, BoundsReadAndWriteAsCentreAndHalfExtent) {
  loadCube();
  Aabb3 box = RenderableManager_getAabb(renderables, cube);
  EXPECT_NEAR(box.centerX, 0.0f, 1e-6f);
  EXPECT_NEAR(box.halfExtentY, kFixtureHalfExtent, 1e-6f);
  onRenderThread([&] {
    // Centre (1, 2, 3) followed by half extent (4, 5, 6). Six different numbers make a swapped
    // field visible: centerY must be 2 and halfExtentZ must be 6.
    RenderableManager_setAxisAlignedBoundingBox(renderables, cube, Aabb3{1, 2, 3, 4, 5, 6});
    return 0;
  });
  // Reads through the other getter than the one used above, so both are checked against the same
  // component.
  box = RenderableManager_getBoundingBox(renderables, cube);
  EXPECT_EQ(box.centerY, 2.0f);
  EXPECT_EQ(box.halfExtentZ, 6.0f);
}

TEST_F(RenderableManagerTest, MorphTargetsAreCountedAndWeightsBeyondTheBlendedOnesRefused) {
  loadCube();
  EXPECT_EQ(RenderableManager_getMorphTargetCount(renderables, cube), kFixtureMorphTargetCount);
  const float weights[2] = {0.5f, 0.25f};
  ::testing::internal::CaptureStdout();
  onRenderThread([&] {
    RenderableManager_setMorphWeights(renderables, cube, weights, 2, 0);
    // Two weights starting at offset 3 would fill targets 3 and 4, but with 4 targets the last
    // index is 3, so the call is refused with a message. The call before it covers 0 and 1 and
    // fits.
    RenderableManager_setMorphWeights(renderables, cube, weights, 2, 3);
    return 0;
  });
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(log, HasSubstr("morph weights 3 to 4 are beyond the 4 targets"));
  // The refusal has to come from the range check; this text would mean that the cube was not
  // accepted as a renderable.
  EXPECT_THAT(log, ::testing::Not(HasSubstr("invalid renderable")));
}

TEST_F(RenderableManagerTest, FogAndLightChannelsAreKeptPerRenderable) {
  loadCube();
  // The state before any change: fog is on, light channel 0 is on and channel 3 is off. The calls
  // below turn each of these around.
  EXPECT_TRUE(RenderableManager_getFogEnabled(renderables, cube));
  EXPECT_TRUE(RenderableManager_getLightChannel(renderables, cube, 0));
  EXPECT_FALSE(RenderableManager_getLightChannel(renderables, cube, 3));
  onRenderThread([&] {
    RenderableManager_setFogEnabled(renderables, cube, false);
    RenderableManager_setLightChannel(renderables, cube, 3, true);
    // Channel 0 is switched off after channel 3 was switched on, which shows that the channels are
    // kept independently.
    RenderableManager_setLightChannel(renderables, cube, 0, false);
    RenderableManager_setLightChannel(renderables, cube, 9, true);  // there are eight
    return 0;
  });
  EXPECT_FALSE(RenderableManager_getFogEnabled(renderables, cube));
  EXPECT_TRUE(RenderableManager_getLightChannel(renderables, cube, 3));
  EXPECT_FALSE(RenderableManager_getLightChannel(renderables, cube, 0));
  // Setting the out-of-range channel had no effect that can be read back; the getter answers false
  // for it.
  EXPECT_FALSE(RenderableManager_getLightChannel(renderables, cube, 9));
}

TEST_F(RenderableManagerTest, DestroyingTheComponentKeepsTheEntity) {
  loadCube();
  // Static so that the callback, which must convert to a plain function pointer, can use it
  // without a capture. It is set again on each run because the Completions object is local.
  static Completions* sink;
  Completions done;
  sink = &done;
  RenderableManager_destroyEntityRenderThread(renderables, cube, 9, [](int32_t id) { sink->add(id); });
  // The component is removed on the render thread, so the checks below have to wait for the
  // callback, which returns the request id 9.
  ASSERT_TRUE(done.waitFor(1));
  EXPECT_EQ(done.values[0], 9);
  EXPECT_FALSE(RenderableManager_isRenderable(renderables, cube));
  // Only the renderable is gone: the entity keeps its transform component, and the component count
  // is back to 0.
  EXPECT_TRUE(TransformManager_hasComponent(transforms, cube));
  EXPECT_EQ(RenderableManager_getComponentCount(renderables), 0u);
}

}  // namespace

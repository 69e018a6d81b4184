/*
 * Drives the LightManager_ calls on a live engine: a light of each type is created, set up, read
 * back and destroyed, and the same kinds of call are tried on an entity that has no light. The
 * fixture fetches the light manager once the engine exists, and the tests that use it do their
 * work inside onRenderThread. Where a setter's printed text matters, stdout is captured right
 * around the call. The cascade split functions at the end are plain arithmetic and are tested
 * without an engine.
 */
#include <cmath>
#include <cstdio>
#include <cstring>

#include <filament/Engine.h>

#include <utils/Entity.h>
#include <utils/EntityManager.h>

#include "engine_test_support.h"
#include "rendering/geometry_builders.h"
#include "scene/scene_asset.h"

using namespace corvane::testing;

namespace {

class LightManagerTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // Without an engine there is nothing to ask, so `lights` stays null.
    if (engine) lights = Engine_getLightManager(engine);
  }
  TLightManager* lights = nullptr;
};

TEST_F(LightManagerTest, TypeOutsideTheRangeCreatesNothing) {
  onRenderThread([this] {
    // Entities are numbered in creation order: none is made between these two.
    const EntityId before = EntityManager_createEntity(entityManager);
    // The types in the table further down run from 0 to 4, so 5 and -1 are the nearest values on
    // either side.
    EXPECT_EQ(LightManager_createLight(engine, nullptr, 5), -1);
    EXPECT_EQ(LightManager_createLight(engine, nullptr, -1), -1);
    // Ids go up by one, so `before + 1` shows that neither refused call used up an entity.
    EXPECT_EQ(EntityManager_createEntity(entityManager), before + 1);
    return 0;
  });
}

// One light type with the answers expected from the three kind queries. In each row of the table
// exactly one flag is true.
struct TypeCase {
  int32_t type;
  bool directional, point, spot;
};

class LightTypes : public LightManagerTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(LightTypes, EachTypeReadsBackWhatWasSet) {
  const TypeCase c = GetParam();
  onRenderThread([&] {
    const EntityId light = LightManager_createLight(engine, lights, c.type);
    // ASSERT_ macros leave through a bare return, so this lambda has to return void, unlike the
    // ones that return 0. A failure here ends the lambda, not the test function around it.
    ASSERT_GT(light, 0);
    EXPECT_TRUE(LightManager_hasComponent(lights, light));
    EXPECT_EQ(LightManager_getType(lights, light), c.type);
    EXPECT_EQ(LightManager_isDirectional(lights, light), c.directional);
    EXPECT_EQ(LightManager_isPointLight(lights, light), c.point);
    EXPECT_EQ(LightManager_isSpotLight(lights, light), c.spot);

    ::testing::internal::CaptureStdout();
    LightManager_setColor(lights, light, 0.25, 0.5, 0.75);
    // 0.25, 0.5 and 0.75 are exact in binary, so neither a conversion to float nor printing with
    // six decimals changes them.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Set light color to 0.250000 0.500000 0.750000 (RGB)\n");
    const double3 colour = LightManager_getColor(lights, light);
    EXPECT_DOUBLE_EQ(colour.x, 0.25);
    EXPECT_DOUBLE_EQ(colour.z, 0.75);

    LightManager_setIntensity(lights, light, 1234.5);
    EXPECT_FLOAT_EQ(LightManager_getIntensity(lights, light), 1234.5f);
    LightManager_setIntensityWatts(lights, light, 100.0, 0.5);
    // Watts become lumens at 683 lumens per watt times the efficiency: 683 * 100 * 0.5 = 34150.
    EXPECT_FLOAT_EQ(LightManager_getIntensity(lights, light), 34150.0f);

    LightManager_setShadowCaster(lights, light, true);
    EXPECT_TRUE(LightManager_isShadowCaster(lights, light));
    // Filament starts a light with only channel 0 on, so both calls change a default and neither
    // readback can pass by doing nothing.
    LightManager_setLightChannel(lights, light, 5, true);
    LightManager_setLightChannel(lights, light, 0, false);
    EXPECT_TRUE(LightManager_getLightChannel(lights, light, 5));
    EXPECT_FALSE(LightManager_getLightChannel(lights, light, 0));
    // Filament's light channels are 0 to 7; one outside that range reads as off.
    EXPECT_FALSE(LightManager_getLightChannel(lights, light, 9));

    if (c.directional) {
      LightManager_setDirection(lights, light, 0.0, -1.0, 0.0);
      EXPECT_DOUBLE_EQ(LightManager_getDirection(lights, light).y, -1.0);
    }
    // Type 1 counts as directional too, but the sun's disc and halo are checked on type 0 alone.
    if (c.type == 0) {
      LightManager_setSunAngularRadius(lights, light, 1.5f);
      LightManager_setSunHaloSize(lights, light, 12.0f);
      LightManager_setSunHaloFalloff(lights, light, 60.0f);
      EXPECT_FLOAT_EQ(LightManager_getSunAngularRadius(lights, light), 1.5f);
      EXPECT_FLOAT_EQ(LightManager_getSunHaloSize(lights, light), 12.0f);
      EXPECT_FLOAT_EQ(LightManager_getSunHaloFalloff(lights, light), 60.0f);
    }
    if (c.point || c.spot) {
      LightManager_setPosition(lights, light, 1.0, 2.0, 3.0);
      const double3 p = LightManager_getPosition(lights, light);
      EXPECT_DOUBLE_EQ(p.x, 1.0);
      EXPECT_DOUBLE_EQ(p.z, 3.0);
      LightManager_setFalloff(lights, light, 7.5);
      EXPECT_FLOAT_EQ(LightManager_getFalloff(lights, light), 7.5f);
    }
    if (c.spot) {
      LightManager_setDirection(lights, light, 1.0, 0.0, 0.0);
      EXPECT_DOUBLE_EQ(LightManager_getDirection(lights, light).x, 1.0);
      // The inner angle is kept below the outer one, as a cone needs.
      LightManager_setSpotLightCone(lights, light, 0.25, 0.5);
      EXPECT_FLOAT_EQ(LightManager_getSpotLightInnerCone(lights, light), 0.25f);
      EXPECT_FLOAT_EQ(LightManager_getSpotLightOuterCone(lights, light), 0.5f);
    }

    // Outside the transform, each float field gets a value of its own, and `stable` and `lispsm`
    // get opposite flags, so fields swapped on the way in or out show up in the readback.
    TShadowOptions o{};
    o.mapSize = 512;
    o.shadowCascades = 3;
    o.cascadeSplitPositions[0] = 0.1f;
    o.cascadeSplitPositions[1] = 0.3f;
    o.cascadeSplitPositions[2] = 0.6f;
    o.constantBias = 0.01f;
    o.normalBias = 2.0f;
    o.shadowFar = 50.0f;
    o.shadowNearHint = 0.5f;
    o.shadowFarHint = 80.0f;
    o.stable = 1;
    o.lispsm = 0;
    o.polygonOffsetConstant = 1.0f;
    o.polygonOffsetSlope = 3.0f;
    o.screenSpaceContactShadows = 1;
    o.stepCount = 16;
    o.maxShadowDistance = 0.7f;
    o.vsmElvsm = 1;
    o.vsmBlurWidth = 4.0f;
    o.shadowBulbRadius = 0.05f;
    // A quaternion for a quarter turn: 0.7071 is the rounded sine and cosine of 45 degrees. The
    // checks below are tight enough to notice renormalising, which would give 0.707107.
    o.transform[0] = 0.0f;
    o.transform[1] = 0.7071f;
    o.transform[2] = 0.0f;
    o.transform[3] = 0.7071f;
    LightManager_setShadowOptions(lights, light, o);
    const TShadowOptions r = LightManager_getShadowOptions(lights, light);
    EXPECT_EQ(r.mapSize, 512u);
    EXPECT_EQ(r.shadowCascades, 3);
    // Three cascades have two boundaries between them, yet the third position has to survive the
    // round trip as well.
    EXPECT_FLOAT_EQ(r.cascadeSplitPositions[2], 0.6f);
    EXPECT_FLOAT_EQ(r.constantBias, 0.01f);
    EXPECT_FLOAT_EQ(r.normalBias, 2.0f);
    EXPECT_FLOAT_EQ(r.shadowFar, 50.0f);
    EXPECT_FLOAT_EQ(r.shadowNearHint, 0.5f);
    EXPECT_FLOAT_EQ(r.shadowFarHint, 80.0f);
    EXPECT_EQ(r.stable, 1);
    EXPECT_EQ(r.lispsm, 0);
    EXPECT_FLOAT_EQ(r.polygonOffsetConstant, 1.0f);
    EXPECT_FLOAT_EQ(r.polygonOffsetSlope, 3.0f);
    EXPECT_EQ(r.screenSpaceContactShadows, 1);
    EXPECT_EQ(r.stepCount, 16);
    EXPECT_FLOAT_EQ(r.maxShadowDistance, 0.7f);
    EXPECT_EQ(r.vsmElvsm, 1);
    EXPECT_FLOAT_EQ(r.vsmBlurWidth, 4.0f);
    EXPECT_FLOAT_EQ(r.shadowBulbRadius, 0.05f);
    EXPECT_FLOAT_EQ(r.transform[1], 0.7071f);
    EXPECT_FLOAT_EQ(r.transform[3], 0.7071f);

    LightManager_destroyLight(lights, light);
    EXPECT_FALSE(LightManager_hasComponent(lights, light));
    // Destroying the light removes its component and leaves the entity alive, so the id can still
    // be used for other things.
    EXPECT_TRUE(engine->getEntityManager().isAlive(utils::Entity::import(light)));
  });
}

// Types 0 and 1 are both directional and types 3 and 4 are both spots; only type 2 is a point
// light.
INSTANTIATE_TEST_SUITE_P(AllTypes, LightTypes,
                         ::testing::Values(TypeCase{0, true, false, false},
                                           TypeCase{1, true, false, false},
                                           TypeCase{2, false, true, false},
                                           TypeCase{3, false, false, true},
                                           TypeCase{4, false, false, true}));

TEST_F(LightManagerTest, EntityWithoutALightAnswersZeroAndChangesNothing) {
  onRenderThread([this] {
    const EntityId plain = EntityManager_createEntity(entityManager);
    // -1 means no light here, because 0 is a valid type.
    EXPECT_EQ(LightManager_getType(lights, plain), -1);
    const double3 c = LightManager_getColor(lights, plain);
    EXPECT_EQ(c.x + c.y + c.z, 0.0);
    const TShadowOptions o = LightManager_getShadowOptions(lights, plain);
    const TShadowOptions zero{};
    // The comparison is byte by byte, so any padding in the struct has to be zero as well.
    EXPECT_EQ(std::memcmp(&o, &zero, sizeof(o)), 0);
    EXPECT_EQ(LightManager_getIntensity(lights, plain), 0.0f);
    EXPECT_FALSE(LightManager_isShadowCaster(lights, plain));
    EXPECT_FALSE(LightManager_getLightChannel(lights, plain, 0));

    ::testing::internal::CaptureStdout();
    LightManager_setColor(lights, plain, 1, 1, 1);
    LightManager_setColorTemperature(lights, plain, 6500);
    LightManager_setPosition(lights, plain, 1, 1, 1);
    LightManager_setDirection(lights, plain, 1, 1, 1);
    LightManager_setIntensity(lights, plain, 10);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The pattern has to match the whole output. Five setters are called but exactly four lines
    // may appear, in this order. The digits are left open so that the messages may move within
    // their source file.
    EXPECT_THAT(out, ::testing::MatchesRegex(
                         "Error: light_manager_exports.cpp:[0-9]+ Light instance invalid\n"
                         "Error: light_manager_exports.cpp:[0-9]+ Light instance invalid\n"
                         "Warning: invalid light instance\n"
                         "Warning: invalid light instance\n"));
    return 0;
  });
}

TEST_F(LightManagerTest, ColourTemperatureIsTheBlackBodyColour) {
  onRenderThread([this] {
    const EntityId light = LightManager_createLight(engine, lights, 2);
    ::testing::internal::CaptureStdout();
    LightManager_setColorTemperature(lights, light, 2700.0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The expected colour comes from the conversion function itself, so this test ties the setter
    // to that function; only the red and blue comparison says anything about the colour's actual
    // hue.
    const double3 expected = LightManager_colorTemperatureToRgb(2700.0);
    const double3 c = LightManager_getColor(lights, light);
    EXPECT_DOUBLE_EQ(c.x, expected.x);
    EXPECT_DOUBLE_EQ(c.z, expected.z);
    // Warm light: more red than blue.
    EXPECT_GT(expected.x, expected.z);
    char line[128];
    // The components are narrowed to float first so that the text is built from single-precision
    // values; the match below is exact to the sixth decimal.
    std::snprintf(line, sizeof line, "Set light color to %f %f %f (2700.000000K)\n", float(c.x),
                  float(c.y), float(c.z));
    EXPECT_EQ(out, line);
    return 0;
  });
}

TEST(LightSplits, UniformLogarithmicAndPractical) {
  // -1 marks slots that have not been written, since real split positions lie between 0 and 1.
  float s[3] = {-1, -1, -1};
  LightManager_computeUniformSplits(s, 4);
  EXPECT_FLOAT_EQ(s[0], 0.25f);
  EXPECT_FLOAT_EQ(s[1], 0.5f);
  EXPECT_FLOAT_EQ(s[2], 0.75f);
  float eight[4] = {-1, -1, -1, -9};
  // The cascade count is capped at four: the third position is 3/4 = 0.75 and not 3/8. The fourth
  // slot keeps its -9, which shows that nothing is written past the third.
  LightManager_computeUniformSplits(eight, 8);  // at most three positions are written
  EXPECT_FLOAT_EQ(eight[2], 0.75f);
  EXPECT_FLOAT_EQ(eight[3], -9.0f);
  float one[3] = {-1, -1, -1};
  // A single cascade has no boundary, so the array stays untouched.
  LightManager_computeUniformSplits(one, 1);
  EXPECT_FLOAT_EQ(one[0], -1.0f);

  float log[3];
  LightManager_computeLogSplits(log, 2, 1.0f, 100.0f);
  // With two cascades from 1 to 100 the boundary is at 100^0.5 = 10, which as a share of the depth
  // range is (10 - 1) / 99, about 0.091.
  EXPECT_NEAR(log[0], (1.0 * std::pow(100.0, 0.5) - 1.0) / 99.0, 1e-5);
  float practical[3];
  LightManager_computePracticalSplits(practical, 2, 1.0f, 100.0f, 0.25f);
  // The last argument weights the logarithmic split and the rest goes to the uniform one: 0.25 *
  // 0.091 + 0.75 * 0.5, about 0.398.
  EXPECT_NEAR(practical[0], 0.25 * log[0] + 0.75 * 0.5, 1e-5);
}

}  // namespace

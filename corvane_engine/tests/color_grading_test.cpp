/*
 * Checks colour grading from the builder's settings through to rendered pixels. The plain tests
 * need no engine: they read the clamped builder fields, the reference tone curves and the Filament
 * curve chosen to stand for each tone mapper kind. The fixture tests build a grading on the render
 * thread, attach it to the view, and detach it before destroying it. Grading exposure reaches
 * beyond the grading itself: it is applied by raising the camera's sensitivity for the length of a
 * render, and the old sensitivity must be back afterwards.
 */
#include <cmath>
#include <cstdio>
#include <string>

#include <filament/ColorGrading.h>
#include <filament/Engine.h>
#include <filament/Texture.h>

#include <filament/Material.h>
#include <gltfio/MaterialProvider.h>

#include "engine_test_support.h"
#include "rendering/geometry_builders.h"
#include "scene/scene_asset.h"
#include "pp_render_support.h"
#include "rendering/color_grading_state.h"
#include "scene/ubershader_provider.h"

using namespace corvane;
using namespace corvane::testing;
using corvane::rendering::ColorGradingBuilder;
using corvane::rendering::ToneMapper;
using corvane::rendering::ToneMapperKind;

namespace {

TEST(ColorGradingBuilderSettings, ClampsAreAppliedWhenSet) {
  ColorGradingBuilder* b = ColorGradingBuilder_create();
  // The setter returns the builder it was given, which lets calls be chained. The value is clamped
  // when set, so the field already holds 2 before any build.
  EXPECT_EQ(ColorGradingBuilder_contrast(b, 3.0f), b);
  EXPECT_EQ(b->contrast, 2.0f);
  ColorGradingBuilder_contrast(b, -1.0f);
  EXPECT_EQ(b->contrast, 0.0f);
  ColorGradingBuilder_saturation(b, 5.0f);
  ColorGradingBuilder_vibrance(b, -2.0f);
  EXPECT_EQ(b->saturation, 2.0f);
  EXPECT_EQ(b->vibrance, 0.0f);
  ColorGradingBuilder_nightAdaptation(b, 1.5f);
  EXPECT_EQ(b->nightAdaptation, 1.0f);
  // Temperature and tint are signed, so this pair is limited to -1 and 1 where the settings above
  // stop at 0.
  ColorGradingBuilder_whiteBalance(b, 2.0f, -2.0f);
  EXPECT_EQ(b->temperature, 1.0f);
  EXPECT_EQ(b->tint, -1.0f);
  ColorGradingBuilder_dimensions(b, 8);
  EXPECT_EQ(b->dimensions, 16);
  ColorGradingBuilder_dimensions(b, 100);
  EXPECT_EQ(b->dimensions, 64);
  // Quality is a preset that writes both format and dimensions, so it replaces the 64 left by the
  // call before.
  ColorGradingBuilder_quality(b, 2);
  EXPECT_EQ(b->format, 1);
  EXPECT_EQ(b->dimensions, 32);
  // A level as high as 7 ends with the same format and size as level 2.
  ColorGradingBuilder_quality(b, 7);
  EXPECT_EQ(b->format, 1);
  EXPECT_EQ(b->dimensions, 32);
  ColorGradingBuilder_quality(b, 0);
  ColorGradingBuilder_dimensions(b, 48);  // a later setter overrides the preset's part
  EXPECT_EQ(b->format, 0);
  EXPECT_EQ(b->dimensions, 48);
  ColorGradingBuilder_destroy(b);
  // Both destroy functions must accept null.
  ColorGradingBuilder_destroy(nullptr);
  ToneMapper_destroy(nullptr);
}

TEST(ToneMappers, KindsAndParameters) {
  // The arguments after the engine are contrast, mid grey in, mid grey out and the HDR maximum. No
  // engine is needed to make a mapper, so null is passed.
  ToneMapper* generic = ToneMapper_createGeneric(nullptr, 1.2f, 0.2f, 0.25f, 8.0f);
  EXPECT_EQ(generic->kind, ToneMapperKind::generic);
  EXPECT_EQ(generic->contrast, 1.2f);
  EXPECT_EQ(generic->hdrMax, 8.0f);
  ToneMapper* agx = ToneMapper_createAGXWithLook(nullptr, 0x102);
  EXPECT_EQ(agx->kind, ToneMapperKind::agx);
  EXPECT_EQ(agx->agxLook, 2);  // the low 8 bits
  ToneMapper_destroy(generic);
  ToneMapper_destroy(agx);
}

TEST(ToneMapperReference, CurvesPassThroughTheirDefiningPoints) {
  ToneMapper generic;
  generic.kind = ToneMapperKind::generic;
  // Two points fix the generic curve: mid grey in maps to mid grey out, and hdrMax maps to white.
  // Both are taken from the mapper's default fields.
  EXPECT_NEAR(rendering::referenceResponse(generic, generic.midGrayIn), generic.midGrayOut, 1e-5f);
  EXPECT_NEAR(rendering::referenceResponse(generic, generic.hdrMax), 1.0f, 1e-5f);
  ToneMapper neutral;
  neutral.kind = ToneMapperKind::pbrNeutral;
  EXPECT_NEAR(rendering::referenceResponse(neutral, 0.5f), 0.46f, 1e-5f);  // linear part minus 0.04
  // Highlights are compressed towards white without reaching it, even for an input of 100.
  EXPECT_LT(rendering::referenceResponse(neutral, 100.0f), 1.0f);
  ToneMapper agx;
  agx.kind = ToneMapperKind::agx;
  // Mid grey should land near half of the display range. Undoing a 2.2 gamma turns 0.5 into about
  // 0.218, and the wide tolerance asks only for that neighbourhood.
  EXPECT_NEAR(rendering::referenceResponse(agx, 0.18f), std::pow(0.5f, 2.2f), 0.05f);
}

// Pairs a mapper with the Filament curve expected to draw it; the name also becomes the test's
// suffix, so it must be unique and a valid identifier.
struct PickCase {
  const char* name;
  ToneMapper mapper;
  filament::ColorGrading::ToneMapping expected;
};
// Printed by name: GoogleTest would otherwise print the case's bytes, padding and all.
void PrintTo(const PickCase& c, std::ostream* out) { *out << c.name; }

class ToneMapperSubstitution : public ::testing::TestWithParam<PickCase> {};

TEST_P(ToneMapperSubstitution, ClosestCurveIsChosen) {
  EXPECT_EQ(rendering::closestToneMapping(GetParam().mapper), GetParam().expected);
}

// Sets all four curve parameters, so a case built with it does not depend on the defaults in
// ToneMapper.
ToneMapper generic(float contrast, float midIn, float midOut, float hdrMax) {
  ToneMapper m;
  m.kind = ToneMapperKind::generic;
  m.contrast = contrast;
  m.midGrayIn = midIn;
  m.midGrayOut = midOut;
  m.hdrMax = hdrMax;
  return m;
}

// Leaves the curve parameters at their defaults. For the generic kind this means the default
// curve, which the table expects to be drawn differently from the shaped ones.
ToneMapper ofKind(ToneMapperKind kind) {
  ToneMapper m;
  m.kind = kind;
  return m;
}

using TM = filament::ColorGrading::ToneMapping;
// Generic mappers are matched by the shape of their curve, so one kind can lead to REINHARD,
// LINEAR or EVILS here depending on its parameters. Kinds that Filament has itself map straight to
// their namesake.
INSTANTIATE_TEST_SUITE_P(
    Curves, ToneMapperSubstitution,
    ::testing::Values(
        // A generic curve with contrast 1 that halves at 1 and saturates late is Reinhard's.
        PickCase{"GenericLikeReinhard", generic(1.0f, 1.0f, 0.5f, 1e6f), TM::REINHARD},
        // One that reaches white at 1 with the mid grey unchanged is the identity.
        PickCase{"GenericLikeLinear", generic(1.0f, 0.18f, 0.18f, 1.0f), TM::LINEAR},
        // The kinds this Filament lacks, by the rendered curve measurements.
        PickCase{"AgxIsDrawnWithReinhard", ofKind(ToneMapperKind::agx), TM::REINHARD},
        PickCase{"PbrNeutralIsDrawnWithAces", ofKind(ToneMapperKind::pbrNeutral), TM::ACES},
        PickCase{"DefaultGenericIsDrawnWithEvils", ofKind(ToneMapperKind::generic), TM::EVILS},
        PickCase{"Aces", ofKind(ToneMapperKind::aces), TM::ACES},
        PickCase{"AcesLegacy", ofKind(ToneMapperKind::acesLegacy), TM::ACES_LEGACY},
        PickCase{"Filmic", ofKind(ToneMapperKind::filmic), TM::FILMIC},
        PickCase{"Linear", ofKind(ToneMapperKind::linear), TM::LINEAR},
        PickCase{"DisplayRange", ofKind(ToneMapperKind::displayRange), TM::DISPLAY_RANGE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToneMapperSubstitutionLog, ApproximatedKindsNeverPickTheDebugCurve) {
  // These are the kinds drawn by an approximation. DISPLAY_RANGE is a debugging view and would
  // show false colours, so it must stay out of the candidates; only a mapper that asks for it by
  // kind may get it.
  for (ToneMapperKind kind : {ToneMapperKind::agx, ToneMapperKind::pbrNeutral, ToneMapperKind::generic}) {
    const TM picked = rendering::closestToneMapping(ofKind(kind));
    EXPECT_NE(picked, TM::DISPLAY_RANGE);
  }
  // Not even for a generic curve shaped to resemble nothing else.
  EXPECT_NE(rendering::closestToneMapping(generic(8.0f, 0.9f, 0.01f, 1.0f)), TM::DISPLAY_RANGE);
}

TEST(ToneMapperSubstitutionLog, EachSubstitutionIsLoggedOnce) {
  // A soft generic curve that only this test asks for; the filmic curve draws it.
  const ToneMapper soft = generic(1.2f, 0.18f, 0.25f, 4.0f);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(rendering::closestToneMapping(soft), TM::FILMIC);
  // The whole output is compared, final newline included, so a second line or a changed wording
  // fails the test.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "WARNING - the generic tone mapper is not available in this Filament; the filmic curve "
            "is used\n");
  ::testing::internal::CaptureStdout();
  // The same request again must pick the same curve in silence, so the record of what has been
  // logged has to outlive the first call.
  EXPECT_EQ(rendering::closestToneMapping(soft), TM::FILMIC);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

class ColorGradingTest : public EngineFixture {};

TEST_F(ColorGradingTest, ExposureIsAppliedThroughTheCameraForOneRender) {
  onRenderThread([&] {
    Camera_setExposure(camera, 16.0f, 1.0f / 125.0f, 100.0f);
    ColorGradingBuilder* b = ColorGradingBuilder_create();
    ToneMapper* linear = ToneMapper_createLinear(nullptr);
    ColorGradingBuilder_toneMapper(b, linear);
    ToneMapper_destroy(linear);  // the grading keeps no reference to it
    ColorGradingBuilder_exposure(b, 1.0f);
    TColorGrading* grading = ColorGradingBuilder_build(b, engine);
    ColorGradingBuilder_destroy(b);
    // ASSERT macros leave the enclosing function with a bare return, so the lambda around this one
    // must return void.
    ASSERT_NE(grading, nullptr);
    View_setColorGrading(view, grading);
    {
      // One stop doubles the light, so sensitivity goes from 100 to 200 while this object lives.
      // Its destructor puts the old value back, which the check after the block relies on.
      rendering::ScopedGradingExposure exposure(view);
      EXPECT_FLOAT_EQ(Camera_getSensitivity(camera), 200.0f);  // one stop brighter
    }
    EXPECT_FLOAT_EQ(Camera_getSensitivity(camera), 100.0f);
    // A whole frame leaves the camera as it was too.
    if (Renderer_beginFrame(renderer, swapChain, 0)) {
      Renderer_render(renderer, view);
      Renderer_endFrame(renderer);
    }
    // Lets the submitted frame finish before the grading it may use is detached and destroyed.
    Engine_flushAndWait(engine);
    EXPECT_FLOAT_EQ(Camera_getSensitivity(camera), 100.0f);
    View_setColorGrading(view, nullptr);
    ColorGrading_destroy(engine, grading);
    // The exposure recorded for a grading must go with it. A lookup by the old pointer gives 0, so
    // a later grading allocated at the same address would not inherit this one's stop.
    EXPECT_EQ(rendering::gradingExposure(grading), 0.0f);
  });
}

TEST_F(ColorGradingTest, ShortcutBuildsAGradingForEveryKind) {
  onRenderThread([&] {
    ToneMapper* mappers[] = {ToneMapper_createACES(nullptr), ToneMapper_createACESLegacy(nullptr),
                             ToneMapper_createAGX(nullptr), ToneMapper_createDisplayRange(nullptr),
                             ToneMapper_createFilmic(nullptr),
                             ToneMapper_createGeneric(nullptr, 1.55f, 0.18f, 0.215f, 10.0f),
                             ToneMapper_createLinear(nullptr), ToneMapper_createPBRNeutral(nullptr)};
    for (ToneMapper* m : mappers) {
      TColorGrading* g = ColorGrading_create(engine, m);
      EXPECT_NE(g, nullptr);
      // The mapper goes as soon as the grading exists, and the grading is then attached without
      // it.
      ToneMapper_destroy(m);
      View_setColorGrading(view, g);
      View_setColorGrading(view, nullptr);
      ColorGrading_destroy(engine, g);
    }
  });
}

// A lit quad under a directional light, graded with the
// linear tone mapper: grading exposure brightens it as much as the camera would.
class GradingExposureRender : public RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    // Without an engine there is nothing to set up; provider stays null, which TearDown checks.
    if (!engine) return;
    useRenderTarget(true);
    lit = onRenderThread([this] {
      TLightManager* lights = Engine_getLightManager(engine);
      const EntityId sun = LightManager_createLight(engine, lights, 1);  // directional
      // The light travels along -z and so meets the quad, which faces +z, head on.
      LightManager_setDirection(lights, sun, 0.0, 0.0, -1.0);
      LightManager_setIntensity(lights, sun, 2000.0);
      Scene_addEntity(scene, sun);
      Camera_setExposure(camera, 16.0f, 1.0f / 125.0f, 100.0f);
      // The glTF loader's lit material with its default white base colour.
      provider = corvane::gltf::createUbershaderProvider(engine);
      // The key and UV map are zeroed, which asks for the default material without textures. The
      // call takes both by pointer, and they are not needed once the instance exists.
      gltfio::MaterialKey key{};
      gltfio::UvMap uvmap{};
      return provider->createMaterialInstance(&key, &uvmap, "lit");
    });
    // One identity quaternion for each of the four corners, giving them all the same unrotated
    // tangent frame.
    const float facing[16] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    addQuad(lit, -0.5f, -0.5f, 0.5f, 0.5f, -1.0f, facing, kTangents);
  }

  void TearDown() override {
    // The order matters. The quad uses the material instance, so it goes first; then the instance,
    // the materials it was made from, and the provider. The base TearDown comes last because these
    // steps still need the engine.
    removeAssets();
    if (provider) {
      onRenderThread([this] {
        Engine_destroyMaterialInstance(engine, lit);
        provider->destroyMaterials();
        delete provider;
        return 0;
      });
    }
    RenderFixture::TearDown();
  }

  // Renders one frame with a linear grading of the given exposure and returns the centre pixel's
  // red level, 0 to 255. The grading lives for this call only, so calls with different stops do
  // not affect each other.
  int renderWithExposure(float stops) {
    TColorGrading* grading = onRenderThread([&] {
      ColorGradingBuilder* b = ColorGradingBuilder_create();
      ToneMapper* linear = ToneMapper_createLinear(nullptr);
      ColorGradingBuilder_toneMapper(b, linear);
      ColorGradingBuilder_exposure(b, stops);
      ::testing::internal::CaptureStdout();
      // Stdout is captured around the build just to keep its messages out of the test log; the
      // text is dropped.
      TColorGrading* g = ColorGradingBuilder_build(b, engine);
      ::testing::internal::GetCapturedStdout();
      ColorGradingBuilder_destroy(b);
      ToneMapper_destroy(linear);
      View_setColorGrading(view, g);
      return g;
    });
    const auto p = render();
    onRenderThread([&] {
      // The view must let go of the grading before it is destroyed, or it would be left pointing
      // at a dead object.
      View_setColorGrading(view, nullptr);
      ColorGrading_destroy(engine, grading);
      return 0;
    });
    const auto centre = pixel(p, 32, 32);
    // White light on a white surface gives a neutral grey, so the red channel can stand for all
    // three.
    EXPECT_EQ(centre[0], centre[1]);
    EXPECT_EQ(centre[0], centre[2]);
    return centre[0];
  }

  gltfio::MaterialProvider* provider = nullptr;
  TMaterialInstance* lit = nullptr;

  // Undoes the sRGB encoding so that levels can be compared as amounts of light. Levels up to 10
  // fall in the linear segment; 128, for example, becomes about 0.216.
  static float linearOf(int display) {
    const float v = float(display) / 255.0f;
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
  }
};

TEST_F(GradingExposureRender, OneStopDoublesTheLightAsTheCameraSensitivityWould) {
  const int plain = renderWithExposure(0.0f);
  const int graded = renderWithExposure(1.0f);
  // Both limits protect the ratio below: very dark levels are too coarse to divide, and a clipped
  // one would hide part of the doubling.
  ASSERT_GT(plain, 20) << "the lit quad should be visible";
  ASSERT_LT(graded, 240) << "the brighter render should not clip";
  // The doubling holds for linear light, not for stored levels: a level of 100 would rise to about
  // 138, which decodes from 0.127 to 0.254.
  EXPECT_NEAR(linearOf(graded) / linearOf(plain), 2.0f, 0.15f) << plain << " -> " << graded;
  // The same stop taken by the camera itself gives the same pixels, and the grading's
  // stop leaves the camera as it was.
  EXPECT_FLOAT_EQ(Camera_getSensitivity(camera), 100.0f);
  onRenderThread([this] {
    // Doubling sensitivity from 100 to 200 is the camera's own way of adding one stop.
    Camera_setExposure(camera, 16.0f, 1.0f / 125.0f, 200.0f);
    return 0;
  });
  // Zero grading stops this time, so the camera alone supplies the brightness. One level of
  // difference is allowed for rounding.
  EXPECT_NEAR(renderWithExposure(0.0f), graded, 1);
}

}  // namespace

/*
 * Exercises the View_ functions against a live engine: the tests set a value through one of them,
 * then read it back through the matching getter or straight from the filament view, where a
 * conversion on the way would show. State is touched inside render-thread tasks that finish before
 * the test goes on. Functions that answer through a callback get a captureless lambda or static
 * function, so their results travel through statics that the test reads after waiting. The picking
 * tests at the end add a small scene to this: they queue requests, render a frame and look at the
 * collected answers.
 */
#include <cstring>

#include <filament/Engine.h>
#include <filament/IndexBuffer.h>
#include <filament/Material.h>
#include <filament/RenderableManager.h>
#include <filament/TransformManager.h>
#include <filament/VertexBuffer.h>
#include <filament/View.h>
#include <utils/Entity.h>

#include "engine_test_support.h"
#include "scene/scene_registry.h"

using namespace corvane;
using namespace corvane::testing;
using filament::View;

namespace {

// Base of the view tests. Expectations about the view sit in the body handed to onView, so they
// are checked on the thread that owns the engine.
class ViewTest : public EngineFixture {
 protected:
  // Runs a body that has no result on the render thread. The wrapper returns 0 because
  // onRenderThread hands a value back to its caller; it waits for that value, which is why
  // capturing fn and the test's locals by reference works.
  template <class Fn>
  void onView(Fn fn) {
    onRenderThread([&] {
      fn();
      return 0;
    });
  }
};

TEST_F(ViewTest, SceneCameraTargetViewportAndNameReadBack) {
  onView([&] {
    EXPECT_EQ(View_getScene(view), scene);
    EXPECT_EQ(View_getCamera(view), camera);
    EXPECT_EQ(View_getRenderTarget(view), nullptr);
    // The call takes a width and a height but no origin, so left and bottom have to read back as
    // 0.
    View_setViewport(view, 320, 200);
    const TViewport vp = View_getViewport(view);
    EXPECT_EQ(vp.left, 0);
    EXPECT_EQ(vp.bottom, 0);
    EXPECT_EQ(vp.width, 320u);
    EXPECT_EQ(vp.height, 200u);
    View_setName(view, "main view");
    EXPECT_STREQ(View_getName(view), "main view");
  });
  // A second view that was never given a camera reports null, while the fixture's view above has
  // one.
  TView* fresh = onRenderThread([&] { return Engine_createView(engine); });
  EXPECT_EQ(View_getCamera(fresh), nullptr);
  // The callback is a plain function pointer and cannot capture, so it reaches the local
  // Completions through a static pointer. The pointer is set before the call, and the test waits
  // on done before it leaves the scope.
  static Completions* sink;
  static std::string name = "unset";
  Completions done;
  sink = &done;
  View_getNameRenderThread(view, [](const char* n) {
    // The name is stored before the completion is counted, so the string is finished by the time
    // waitFor returns.
    name = n;
    sink->add(1);
  });
  ASSERT_TRUE(done.waitFor(1));
  EXPECT_EQ(name, "main view");
}

TEST_F(ViewTest, BooleanOptionsReadBackWhatWasSet) {
  onView([&] {
    // Going through both values means that neither a setter that ignores its argument nor a
    // default that happens to match can pass.
    for (bool on : {true, false}) {
      View_setDitheringEnabled(view, on);
      EXPECT_EQ(View_isDitheringEnabled(view), on);
      View_setStencilBufferEnabled(view, on);
      EXPECT_EQ(View_isStencilBufferEnabled(view), on);
      View_setTransparentPickingEnabled(view, on);
      EXPECT_EQ(View_isTransparentPickingEnabled(view), on);
      View_setFrustumCullingEnabled(view, on);
      // From here on the flags are read from the filament view itself, not through a View_ getter.
      EXPECT_EQ(view->isFrustumCullingEnabled(), on);
      View_setFrontFaceWindingInverted(view, on);
      EXPECT_EQ(view->isFrontFaceWindingInverted(), on);
      View_setPostProcessing(view, on);
      EXPECT_EQ(view->isPostProcessingEnabled(), on);
      View_setShadowsEnabled(view, on);
      EXPECT_EQ(view->isShadowingEnabled(), on);
    }
    // The integers are positions in filament's enums: OPAQUE is 0 and TRANSLUCENT 1. In the same
    // way the quality levels run from LOW at 0 to ULTRA at 3.
    View_setBlendMode(view, 1);
    EXPECT_EQ(view->getBlendMode(), View::BlendMode::TRANSLUCENT);
    View_setRenderQuality(view, 3);
    EXPECT_EQ(view->getRenderQuality().hdrColorBuffer, View::QualityLevel::ULTRA);
  });
}

TEST_F(ViewTest, EveryShadowTypeReadsBackThoughOnlyPcfAndVsmRender) {
  onView([&] {
    // This checks the stored number alone; no frame is drawn with any of the five types.
    for (int32_t type : {0, 1, 2, 3, 4}) {
      View_setShadowType(view, type);
      EXPECT_EQ(View_getShadowType(view), type);
    }
  });
}

TEST_F(ViewTest, ShadowOptionRecordsReadBack) {
  onView([&] {
    View_setSoftShadowOptions(view, TSoftShadowOptions{2.5f, 0.75f});
    const TSoftShadowOptions soft = View_getSoftShadowOptions(view);
    EXPECT_EQ(soft.penumbraScale, 2.5f);
    EXPECT_EQ(soft.penumbraRatioScale, 0.75f);
    View_setVsmShadowOptions(view, TVsmShadowOptions{3, true, 4, true, 0.25f, 0.4f});
    const TVsmShadowOptions vsm = View_getVsmShadowOptions(view);
    EXPECT_EQ(vsm.anisotropy, 3);
    // Reading the engine's own record as well shows that 3 is stored unchanged. A conversion on
    // the way in that is undone on the way out would still satisfy the check above.
    EXPECT_EQ(view->getVsmShadowOptions().anisotropy, 3);
    EXPECT_TRUE(vsm.mipmapping);
    EXPECT_EQ(vsm.msaaSamples, 4);
    EXPECT_TRUE(vsm.highPrecision);
    EXPECT_EQ(vsm.minVarianceScale, 0.25f);
    EXPECT_EQ(vsm.lightBleedReduction, 0.4f);
  });
}

TEST_F(ViewTest, AmbientOcclusionRecordReadsBackFieldForField) {
  TAmbientOcclusionOptions in{};
  in.radius = 0.5f;
  in.power = 2.0f;
  in.bias = 0.001f;
  in.resolution = 1.0f;
  in.intensity = 0.7f;
  in.bilateralThreshold = 0.2f;
  in.quality = 2;
  in.lowPassFilter = 0;
  in.upsampling = 3;
  in.enabled = true;
  in.bentNormals = true;
  in.minHorizonAngleRad = 0.1f;
  in.ssctLightConeRad = 0.9f;
  in.ssctShadowDistance = 0.4f;
  in.ssctContactDistanceMax = 2.0f;
  in.ssctIntensity = 0.6f;
  // A unit direction: the engine keeps light directions normalised.
  in.ssctLightDirection[0] = 0.6f;
  // With 0.36 + 0.64 = 1 the vector already has length 1, so normalising leaves nothing to scale
  // and the components can be compared exactly below.
  in.ssctLightDirection[1] = -0.8f;
  in.ssctLightDirection[2] = 0.0f;
  in.ssctDepthBias = 0.02f;
  in.ssctDepthSlopeBias = 0.03f;
  in.ssctSampleCount = 8;
  in.ssctRayCount = 2;
  in.ssctEnabled = true;
  onView([&] {
    View_setAmbientOcclusionOptions(view, in);
    const TAmbientOcclusionOptions out = View_getAmbientOcclusionOptions(view);
    // Compares the leading run of fields in one go. The length is the offset of enabled from the
    // start of the record, so the span is right as long as radius is the first member and no
    // padding comes before enabled. Fields from enabled onwards are compared by name.
    EXPECT_EQ(std::memcmp(&in.radius, &out.radius, offsetof(TAmbientOcclusionOptions, enabled)), 0);
    EXPECT_EQ(out.enabled, in.enabled);
    EXPECT_EQ(out.bentNormals, in.bentNormals);
    EXPECT_EQ(out.minHorizonAngleRad, in.minHorizonAngleRad);
    EXPECT_EQ(out.ssctLightConeRad, in.ssctLightConeRad);
    EXPECT_EQ(out.ssctShadowDistance, in.ssctShadowDistance);
    EXPECT_EQ(out.ssctContactDistanceMax, in.ssctContactDistanceMax);
    EXPECT_EQ(out.ssctIntensity, in.ssctIntensity);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out.ssctLightDirection[i], in.ssctLightDirection[i]);
    EXPECT_EQ(out.ssctDepthBias, in.ssctDepthBias);
    EXPECT_EQ(out.ssctDepthSlopeBias, in.ssctDepthSlopeBias);
    EXPECT_EQ(out.ssctSampleCount, in.ssctSampleCount);
    EXPECT_EQ(out.ssctRayCount, in.ssctRayCount);
    EXPECT_EQ(out.ssctEnabled, in.ssctEnabled);
  });
}

// The inputs are signed 32-bit and the expected values use narrower unsigned types, so clamping
// has to come before narrowing: -3 cast straight to uint16_t would be 65533 instead of 0.
struct DepthOfFieldCase {
  int32_t maxCoc, ringCount;
  uint16_t wantCoc;
  uint8_t wantRings;
};

class ViewDepthOfField : public ViewTest, public ::testing::WithParamInterface<DepthOfFieldCase> {};

TEST_P(ViewDepthOfField, ClampsCirclesAndRings) {
  const DepthOfFieldCase& c = GetParam();
  onView([&] {
    // One circle limit feeds both the foreground and the background, and one ring count feeds the
    // foreground, background and fast-gather settings. That is why the checks below repeat the
    // same two expected values.
    View_setDepthOfField(view, true, 2.0f, 0.02f, true, c.maxCoc, c.ringCount);
    const auto dof = view->getDepthOfFieldOptions();
    EXPECT_TRUE(dof.enabled);
    EXPECT_TRUE(dof.nativeResolution);
    EXPECT_EQ(dof.cocScale, 2.0f);
    EXPECT_EQ(dof.maxApertureDiameter, 0.02f);
    EXPECT_EQ(dof.maxForegroundCOC, c.wantCoc);
    EXPECT_EQ(dof.maxBackgroundCOC, c.wantCoc);
    EXPECT_EQ(dof.foregroundRingCount, c.wantRings);
    EXPECT_EQ(dof.backgroundRingCount, c.wantRings);
    EXPECT_EQ(dof.fastGatherRingCount, c.wantRings);
  });
}

// The cases cover both ends and the inside of the ranges: 40 and 20 come down to 32 and 17, -3 and
// -1 come up to 0, 12 and 5 pass through, and the limits 32 and 17 stay as they are.
INSTANTIATE_TEST_SUITE_P(Clamps, ViewDepthOfField,
                         ::testing::Values(DepthOfFieldCase{40, 20, 32, 17},
                                           DepthOfFieldCase{-3, -1, 0, 0},
                                           DepthOfFieldCase{12, 5, 12, 5},
                                           DepthOfFieldCase{32, 17, 32, 17}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// The vignette call takes no colour, so a recognisable one is put on the view first; its green
// value of 0.3 must still be there after two calls.
TEST_F(ViewTest, VignettePrintsThePatchLineOnceAndKeepsItsColour) {
  onView([&] {
    auto options = view->getVignetteOptions();
    options.color = {0.2f, 0.3f, 0.4f, 1.0f};
    view->setVignetteOptions(options);
  });
  ::testing::internal::CaptureStdout();
  static Completions* sink;
  Completions done;
  sink = &done;
  // The two calls differ in every value, so the checks at the end can tell that the second one
  // won. Stdout is collected after both have completed, so a second printed line would be caught.
  View_setVignetteRenderThread(view, true, 0.3, 0.6, 0.8, 5, [](int32_t id) { sink->add(id); });
  View_setVignetteRenderThread(view, false, 0.4, 0.7, 0.9, 6, [](int32_t id) { sink->add(id); });
  ASSERT_TRUE(done.waitFor(2));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Kestrune patch: vignette\n");
  onView([&] {
    const auto v = view->getVignetteOptions();
    EXPECT_FALSE(v.enabled);
    EXPECT_EQ(v.midPoint, 0.4f);
    EXPECT_EQ(v.roundness, 0.7f);
    EXPECT_EQ(v.feather, 0.9f);
    EXPECT_EQ(v.color.g, 0.3f);
  });
}

TEST_F(ViewTest, LayerBitsChangeOneAtATime) {
  onView([&] {
    // The first argument selects the bits to change and the second gives their values, so this
    // switches all eight layers on.
    view->setVisibleLayers(0xFF, 0xFF);
    // Clearing bit 2 takes 0x04 out of 0xFF and leaves 0xFB.
    View_setLayerEnabled(view, 2, false);
    EXPECT_EQ(view->getVisibleLayers(), 0xFB);
    View_setLayerEnabled(view, 2, true);
    EXPECT_EQ(view->getVisibleLayers(), 0xFF);
    // Valid layers are 0 to 7. An index just past either end must leave the mask alone, while 7,
    // the last valid one, clears 0x80 and gives 0x7F.
    View_setLayerEnabled(view, 8, false);
    View_setLayerEnabled(view, -1, false);
    EXPECT_EQ(view->getVisibleLayers(), 0xFF);
    View_setLayerEnabled(view, 7, false);
    EXPECT_EQ(view->getVisibleLayers(), 0x7F);
  });
}

struct AntiAliasingCase {
  bool msaa, fxaa, taa;
};

class ViewAntiAliasing : public ViewTest, public ::testing::WithParamInterface<AntiAliasingCase> {};

TEST_P(ViewAntiAliasing, SetsModeSamplesAndTemporalFlag) {
  const AntiAliasingCase& c = GetParam();
  onView([&] {
    View_setAntiAliasing(view, c.msaa, c.fxaa, c.taa);
    EXPECT_EQ(view->getAntiAliasing(), c.fxaa ? View::AntiAliasing::FXAA : View::AntiAliasing::NONE);
    // MSAA on means two samples and off means one, whatever the other two flags are.
    EXPECT_EQ(view->getSampleCount(), c.msaa ? 2 : 1);
    EXPECT_EQ(view->getTemporalAntiAliasingOptions().enabled, c.taa);
    // The feedback is expected to be the same in all the cases, including those with temporal
    // anti-aliasing off.
    EXPECT_FLOAT_EQ(view->getTemporalAntiAliasingOptions().feedback, 0.12f);
  });
}

INSTANTIATE_TEST_SUITE_P(Flags, ViewAntiAliasing,
                         ::testing::Values(AntiAliasingCase{false, true, false},
                                           AntiAliasingCase{true, false, false},
                                           AntiAliasingCase{false, false, true},
                                           AntiAliasingCase{true, true, true}),
                         [](const auto& info) {
                           // Joins the names of the flags that are on, so the last case becomes
                           // "MsaaFxaaTaa". googletest needs non-empty, unique names, so a case
                           // with all three flags off would need a name of its own.
                           return std::string(info.param.msaa ? "Msaa" : "") +
                                  (info.param.fxaa ? "Fxaa" : "") + (info.param.taa ? "Taa" : "");
                         });

TEST_F(ViewTest, BloomResetsEverythingButEnabledAndStrength) {
  static Completions* sink;
  Completions done;
  sink = &done;
  onView([&] {
    // The values set here all differ from those expected after the call, for example 9 levels
    // against 6 and a resolution of 1024 against 384, so a field that is left untouched shows up.
    View::BloomOptions other;
    other.levels = 9;
    other.dirtStrength = 0.9f;
    other.threshold = false;
    other.highlight = 50.0f;
    other.resolution = 1024;
    other.lensFlare = true;
    view->setBloomOptions(other);
  });
  View_setBloomRenderThread(view, true, 0.25, 3, [](int32_t id) { sink->add(id); });
  ASSERT_TRUE(done.waitFor(1));
  onView([&] {
    const auto b = view->getBloomOptions();
    EXPECT_TRUE(b.enabled);
    EXPECT_FLOAT_EQ(b.strength, 0.25f);
    EXPECT_EQ(b.levels, 6);
    EXPECT_FLOAT_EQ(b.dirtStrength, 0.2f);
    EXPECT_TRUE(b.threshold);
    EXPECT_FLOAT_EQ(b.highlight, 1000.0f);
    EXPECT_EQ(b.resolution, 384u);
    EXPECT_FALSE(b.lensFlare);
    EXPECT_EQ(b.ghostCount, 4);
  });
}

TEST_F(ViewTest, FogRecordReadsBackAndFlagsCountOnlyWhenExactlyOne) {
  TFogOptions fog{};
  fog.distance = 2.0f;
  fog.cutOffDistance = 500.0f;
  fog.maximumOpacity = 0.8f;
  fog.height = 1.5f;
  fog.heightFalloff = 0.3f;
  fog.density = 0.05f;
  fog.inScatteringStart = 4.0f;
  fog.inScatteringSize = 20.0f;
  fog.skyColor = nullptr;
  fog.color[0] = 0.1f;
  fog.color[1] = 0.2f;
  fog.color[2] = 0.3f;
  fog.fogColorFromIbl = true;
  fog.enabled = true;
  onView([&] {
    View_setFogOptions(view, fog);
    TFogOptions out = View_getFogOptions(view);
    EXPECT_EQ(out.distance, 2.0f);
    EXPECT_EQ(out.cutOffDistance, 500.0f);
    EXPECT_EQ(out.maximumOpacity, 0.8f);
    EXPECT_EQ(out.height, 1.5f);
    EXPECT_EQ(out.heightFalloff, 0.3f);
    EXPECT_EQ(out.density, 0.05f);
    EXPECT_EQ(out.inScatteringStart, 4.0f);
    EXPECT_EQ(out.inScatteringSize, 20.0f);
    EXPECT_EQ(out.color[2], 0.3f);
    EXPECT_TRUE(out.fogColorFromIbl);
    EXPECT_TRUE(out.enabled);

    TFogOptions odd = fog;
    uint8_t two = 2;
    // Assigning 2 to a bool would store 1, so the byte is written through its offset in the
    // record. The setter must take a flag as on only when its byte is exactly 1, hence 2 reads
    // back as false for both flags.
    std::memcpy(reinterpret_cast<uint8_t*>(&odd) + offsetof(TFogOptions, enabled), &two, 1);
    std::memcpy(reinterpret_cast<uint8_t*>(&odd) + offsetof(TFogOptions, fogColorFromIbl), &two, 1);
    View_setFogOptions(view, odd);
    out = View_getFogOptions(view);
    EXPECT_FALSE(out.enabled);
    EXPECT_FALSE(out.fogColorFromIbl);
  });
}

TEST_F(ViewTest, NullColourGradingSelectsTheEnginesDefault) {
  onView([&] {
    // Taken before any grading is set on the view, so it is the engine's default that null must
    // bring back.
    const TColorGrading* initial = view->getColorGrading();
    View_setColorGrading(view, nullptr);
    ::testing::internal::CaptureStdout();
    TColorGrading* grading = View_getColorGrading(view);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(grading, initial);
    // The default may itself be null or not, so the expected line follows the pointer that was
    // returned. The capture starts after the setter and therefore covers the getter's output
    // alone.
    EXPECT_EQ(out, grading ? "Color grading non-null\n" : "Color grading null\n");
  });
}

// A quad of 2 x 2 at z = 0 and a triangle beside it; the camera looks down -z.
class PickTest : public ViewTest {
 protected:
  // Builds an indexed triangle mesh with the default material, adds it to the scene and returns
  // its entity. positions must not be empty, since the bounding box starts from the first one.
  // Both arguments are copied for upload, so callers can pass temporaries.
  EntityId makeRenderable(std::vector<filament::math::float3> positions,
                          std::vector<uint16_t> indices, bool recordTriangles) {
    return onRenderThread([&] {
      auto* vb = filament::VertexBuffer::Builder()
                     .vertexCount(uint32_t(positions.size()))
                     .bufferCount(1)
                     .attribute(filament::VertexAttribute::POSITION, 0,
                                filament::VertexBuffer::AttributeType::FLOAT3)
                     .build(*engine);
      // filament reads the data some time after setBufferAt returns, so the upload gets a heap
      // copy of its own. The descriptor's callback deletes that copy once the engine has finished
      // with it; the index buffer below works the same way.
      auto* positionCopy = new std::vector<filament::math::float3>(positions);
      vb->setBufferAt(*engine, 0,
                      filament::VertexBuffer::BufferDescriptor(
                          positionCopy->data(), positionCopy->size() * sizeof(filament::math::float3),
                          [](void*, size_t, void* user) {
                            delete static_cast<std::vector<filament::math::float3>*>(user);
                          },
                          positionCopy));
      auto* ib = filament::IndexBuffer::Builder()
                     .indexCount(uint32_t(indices.size()))
                     .bufferType(filament::IndexBuffer::IndexType::USHORT)
                     .build(*engine);
      auto* indexCopy = new std::vector<uint16_t>(indices);
      ib->setBuffer(*engine, filament::IndexBuffer::BufferDescriptor(
                                 indexCopy->data(), indexCopy->size() * sizeof(uint16_t),
                                 [](void*, size_t, void* user) {
                                   delete static_cast<std::vector<uint16_t>*>(user);
                                 },
                                 indexCopy));
      // The box is given as centre and half extent. Corners from (-1, -1, 0) to (1, 1, 0) give
      // centre (0, 0, 0) and half extent (1, 1, 0).
      filament::math::float3 lo = positions[0], hi = positions[0];
      for (auto p : positions) {
        lo = min(lo, p);
        hi = max(hi, p);
      }
      const EntityId id = EntityManager_createEntity(entityManager);
      filament::RenderableManager::Builder(1)
          .boundingBox({(lo + hi) * 0.5f, (hi - lo) * 0.5f})
          .material(0, engine->getDefaultMaterial()->getDefaultInstance())
          .geometry(0, filament::RenderableManager::PrimitiveType::TRIANGLES, vb, ib)
          .build(*engine, utils::Entity::import(id));
      // With the triangles recorded, a pick can be tested against the real shape; without them the
      // bounding box has to do. The recorded indices are widened from 16 to 32 bits.
      if (recordTriangles) {
        scene::recordPickGeometry(id, positions, std::vector<uint32_t>(indices.begin(), indices.end()));
      }
      Scene_addEntity(scene, id);
      return id;
    });
  }

  void SetUp() override {
    ViewTest::SetUp();
    // A skip or fatal failure in the base SetUp does not stop this function by itself, and without
    // the return the camera and view would be used without having been set up.
    if (IsSkipped() || HasFatalFailure()) return;
    // From z = 5 with a 45 degree field of view, the visible half height at z = 0 is 5 *
    // tan(22.5°), about 2.07. A quad reaching from -1 to 1 thus fills roughly the middle half of
    // the picture.
    Camera_setProjectionFromFov(camera, 45.0, 1.0, 0.1, 100.0, 0);
    Camera_lookAt(camera, {0, 0, 5}, {0, 0, 0}, {0, 1, 0});
    onView([&] { View_setPostProcessing(view, false); });
  }

  // Draws at most one frame. beginFrame may decline a frame, in which case render and endFrame
  // must not be called, so it tries up to three times. If all three are declined, no picks are
  // answered and the size checks in the tests fail.
  void renderOnce() {
    onRenderThread([&] {
      for (int attempt = 0; attempt < 3; ++attempt) {
        const bool began = Renderer_beginFrame(renderer, swapChain, 0);
        if (began) {
          Renderer_render(renderer, view);
          Renderer_endFrame(renderer);
        }
        // Waits for the engine to work through its queued commands, also after a declined frame,
        // so that the next attempt or the caller finds them done.
        Engine_flushAndWait(engine);
        if (began) break;
      }
      return 0;
    });
  }

  struct Hit {
    uint32_t requestId;
    int32_t entity;
    float depth, x, y, z;
  };
  // Static because onPick is passed as a plain function pointer. The vector therefore outlives a
  // single test, and the tests clear it before they queue anything.
  static inline std::vector<Hit> hits;
  static void onPick(uint32_t id, int32_t entity, float depth, float x, float y, float z) {
    hits.push_back({id, entity, depth, x, y, z});
  }
};

TEST_F(PickTest, FindsTheQuadUnderThePixelAfterTheNextRender) {
  hits.clear();
  const EntityId quad = makeRenderable({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}},
                                       {0, 1, 2, 0, 2, 3}, true);
  // The first request hits the centre of the picture, which the quad covers; the second lies close
  // to a corner, well outside it.
  View_pickRenderThread(view, 11, 32, 32, &onPick);
  View_pickRenderThread(view, 12, 1, 62, &onPick);
  // An empty task that the test waits for, so the requests queued before it have been taken up. An
  // empty list then means they are held back until a render, not that they have yet to arrive.
  onRenderThread([] { return 0; });
  EXPECT_TRUE(hits.empty());  // answered only once the view has been rendered
  renderOnce();
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].requestId, 11u);
  EXPECT_EQ(hits[0].entity, quad);
  EXPECT_GT(hits[0].depth, 0.0f);
  EXPECT_LT(hits[0].depth, 1.0f);
  // The answer gives the centre of the pixel, so pixel 32 comes back as 32.5.
  EXPECT_FLOAT_EQ(hits[0].x, 32.5f);
  EXPECT_FLOAT_EQ(hits[0].y, 32.5f);
  EXPECT_FLOAT_EQ(hits[0].z, 1.0f - hits[0].depth);  // the GL window depth of the hit
  EXPECT_EQ(hits[1].requestId, 12u);
  // Entity 0 stands for a miss; a request that finds nothing is still answered.
  EXPECT_EQ(hits[1].entity, 0);
  EXPECT_EQ(hits[1].z, 1.0f);  // nothing hit: the far plane
  renderOnce();
  EXPECT_EQ(hits.size(), 2u);  // each request is answered once
}

TEST_F(PickTest, KnownTrianglesRefineTheBoxAndTheNearerRenderableWins) {
  hits.clear();
  // Right triangle covering the lower-left half of its box, in front of a far quad.
  const EntityId triangle =
      makeRenderable({{-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}}, {0, 1, 2}, true);
  // Its triangles are not recorded, so it is found by its box, which a flat quad facing the camera
  // fills completely.
  const EntityId back = makeRenderable({{-2, -2, -1}, {2, -2, -1}, {2, 2, -1}, {-2, 2, -1}},
                                       {0, 1, 2, 0, 2, 3}, false);
  // Screen centre is inside the triangle's box; (36, 36) is above its hypotenuse.
  View_pickRenderThread(view, 1, 28, 28, &onPick);
  // Pixel (38, 38) lies up and right of the centre, inside the triangle's box but beyond its
  // hypotenuse x + y = 0. The box alone would wrongly give the triangle, so the quad behind it
  // proves that the recorded triangles were used.
  View_pickRenderThread(view, 2, 38, 38, &onPick);
  renderOnce();
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].entity, triangle);
  EXPECT_EQ(hits[1].entity, back);
  EXPECT_GT(hits[0].depth, hits[1].depth);  // nearer is closer to 1
}

TEST_F(PickTest, RemovedEntitiesAreNotPicked) {
  hits.clear();
  const EntityId quad = makeRenderable({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}},
                                       {0, 1, 2, 0, 2, 3}, false);
  // The entity and its renderable still exist and just leave the scene. The pixel is one the same
  // quad covers in the first picking test, so the miss comes from the removal.
  onView([&] { Scene_removeEntity(scene, quad); });
  View_pickRenderThread(view, 4, 32, 32, &onPick);
  renderOnce();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].entity, 0);
}

}  // namespace

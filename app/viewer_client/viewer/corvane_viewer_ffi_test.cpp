/*
 * Runs the viewer against a real engine library and judges it by pixels read back, by live-object
 * counts and by log lines. One group of tests shares an application object for the whole suite and
 * makes a viewer per test; it covers models, picking, lens checks, skybox and light loading, and
 * disposal. A second group starts the engine, models and environments ahead of the application,
 * then checks what is taken, what is released and when. Models are built in memory, while
 * environment maps are generated into a temporary directory at suite start. Engine work is
 * asynchronous, so tests await tasks or pump events until a condition holds.
 */
#include "app/viewer_client/viewer/corvane_viewer_ffi.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "app/viewer_client/bindings/engine_library.h"
#include "app/viewer_client/implementation/engine_prestart.h"
#include "app/viewer_client/implementation/ffi_engine_objects.h"
#include "app/viewer_client/implementation/ffi_color_grading.h"
#include "app/viewer_client/implementation/ffi_tone_mapper.h"
#include "ktx_fixture.h"
#include "toolkit/core/logger.h"
#include "toolkit/ffi/native_library.h"
#include "toolkit/testing/test_support.h"

using namespace kestrune::viewer;
using toolkit::testing::await;
namespace fs = std::filesystem;

namespace {

using corvane::testing::readFile;

// Appends the lowest byte first on any host, as GLB requires: 72 becomes 48 00 00 00 in hex.
void append32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A GLB with one unlit square of side 2 and colour `rgba` ("r,g,b,a") centred on the origin
// in the z = 0 plane.
std::vector<uint8_t> squareGlb(const std::string& rgba) {
  // Two triangles without an index buffer: 6 vertices of 3 floats are 18 floats, or 72 bytes. The
  // JSON below repeats these numbers as byteLength and count, so change them together.
  const float v[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0};
  std::string json =
      R"({"asset":{"version":"2.0"},"extensionsUsed":["KHR_materials_unlit"],"scene":0,"scenes":[{"nodes":[0]}],)"
      R"("nodes":[{"mesh":0,"name":"square"}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0}]}],)"
      R"("materials":[{"pbrMetallicRoughness":{"baseColorFactor":[)" + rgba +
      R"(]},"extensions":{"KHR_materials_unlit":{}}}],)"
      R"("buffers":[{"byteLength":72}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":72}],)"
      R"("accessors":[{"bufferView":0,"componentType":5126,"count":6,"type":"VEC3","min":[-1,-1,0],"max":[1,1,0]}]})";
  while (json.size() % 4) json.push_back(' ');
  // The JSON has been padded with spaces to a multiple of 4, the chunk alignment GLB asks for. Its
  // size must be final before this point, because the lengths written next include the padding.
  std::vector<uint8_t> glb;
  append32(glb, 0x46546C67);
  append32(glb, 2);
  // The length of the whole file: a 12-byte header, then an 8-byte header in front of each of the
  // two chunks. With 600 bytes of padded JSON that is 12 + 8 + 600 + 8 + 72 = 700.
  append32(glb, uint32_t(12 + 8 + json.size() + 8 + sizeof v));
  append32(glb, uint32_t(json.size()));
  append32(glb, 0x4E4F534A);
  glb.insert(glb.end(), json.begin(), json.end());
  append32(glb, uint32_t(sizeof v));
  append32(glb, 0x004E4942);
  const auto* bytes = reinterpret_cast<const uint8_t*>(v);
  glb.insert(glb.end(), bytes, bytes + sizeof v);
  return glb;
}
std::vector<uint8_t> redSquareGlb() { return squareGlb("1,0,0,1"); }

// The engine library of this build, for every suite of the process.
void useBuiltEngine() {
  // Both fixtures call this from their suite set-up, and the flag keeps the location from being
  // set a second time in the process.
  static std::once_flag once;
  std::call_once(once, [] { EngineLibrary::setSharedLocation(CORVANE_ENGINE_PATH); });
}

// Shares one application object and one table of resources across the suite, while the viewer,
// render target and swap chain belong to a single test. Tests can therefore rely on a fresh viewer
// but not on a fresh engine.
class ViewerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    useBuiltEngine();
    dir = fs::temp_directory_path() / ("viewer_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // When the fixtures cannot be made, the two entries stay absent and set-up goes on. Tests that
    // need them look them up with operator[], which yields an empty vector, and fail on that with
    // a clear message.
    if (corvane::testing::makeKtxFixtures(VIEWER_TEST_CMGEN, dir)) {
      resources["sky.ktx"] = readFile(dir / "out" / "out_skybox.ktx");
      resources["ibl.ktx"] = readFile(dir / "out" / "out_ibl.ktx");
    }
    resources["garbage.ktx"] = std::vector<uint8_t>(256, 7);
    FilamentConfig config;
    // The lambda captures nothing and takes the URI by value, so the coroutine holds no reference
    // to a closure or string that might be gone when it resumes. An unknown URI throws inside the
    // coroutine and so reaches whoever awaits it.
    config.resourceLoader = [](std::string uri) -> QCoro::Task<std::vector<uint8_t>> {
      auto it = resources.find(uri);
      if (it == resources.end()) throw std::runtime_error("no resource " + uri);
      std::vector<uint8_t> copy = it->second;  // co_return of an lvalue may move from it
      co_return copy;
    };
    app = await(FFIFilamentApp::create(std::move(config)));
  }
  static void TearDownTestSuite() {
    // The pointer is null if creation threw during set-up. The engine is destroyed before the
    // reference is dropped, since the task runs on that object.
    if (app) await(app->destroy());
    app.reset();
    fs::remove_all(dir);
  }

  void SetUp() override {
    viewer = std::make_shared<CorvaneViewerFFI>(app);
    await(viewer->initialized());
  }
  void TearDown() override {
    if (target) {
      // The view must let go of the target before the target is destroyed. The viewer is disposed
      // last because its view is still needed for this step.
      await(viewer->view()->setRenderTarget(nullptr));
      await(target->destroy());
    }
    if (swapChain) await(app->destroySwapChain(swapChain));
    await(viewer->dispose());
  }

  // Renders the viewer's view into a render target of w x h and reads it back.
  std::vector<uint8_t> capture(int w = 64, int h = 48) {
    // The target is made by the first call in a test and then reused, so the sizes given to later
    // calls have no effect. A test that starts with capture(32, 32) gets 32 x 32 pixels from a
    // plain capture() too, and must index them with a width of 32.
    if (!target) {
      target = await(app->createRenderTarget(w, h));
      await(viewer->view()->setRenderTarget(target));
      await(viewer->view()->setViewport(w, h));
      // The colour thresholds in the tests are chosen for pictures taken without post-processing.
      await(viewer->view()->setPostProcessing(false));
      // One pixel is enough here, because the pixels that are read back come from the render
      // target.
      swapChain = await(app->createHeadlessSwapChain(1, 1));
    }
    return await(app->capture(swapChain, true, PixelDataType::UBYTE, viewer->view())).at(0).pixels;
  }
  static std::array<int, 4> pixel(const std::vector<uint8_t>& p, int w, int x, int y) {
    // Rows are packed with 4 bytes a pixel. For x = 32, y = 24 and a width of 64 the index is (24
    // * 64 + 32) * 4 = 6272. A wrong width reads another pixel without any error.
    const std::size_t i = (std::size_t(y) * w + x) * 4;
    return {p[i], p[i + 1], p[i + 2], p[i + 3]};
  }

  static inline std::shared_ptr<FFIFilamentApp> app;
  static inline std::map<std::string, std::vector<uint8_t>> resources;
  static inline fs::path dir;
  std::shared_ptr<CorvaneViewerFFI> viewer;
  std::shared_ptr<RenderTarget> target;
  std::shared_ptr<SwapChain> swapChain;
};

}  // namespace

TEST_F(ViewerTest, InitialisesItsNamedViewSceneAndCamera) {
  auto view = viewer->view();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->getScene(), viewer->scene());
  // Repeated reads must hand back the same scene object, not a new wrapper for each call.
  EXPECT_EQ(view->getScene(), view->getScene());
  auto camera = viewer->getActiveCamera();
  ASSERT_NE(camera, nullptr);
  // Cameras are compared with equals, so the test does not depend on getting the same wrapper
  // object twice.
  EXPECT_TRUE(camera->equals(viewer->getActiveCamera().get()));
  EXPECT_FALSE(viewer->isRendering());
}

TEST_F(ViewerTest, ALoadedGlbModelIsCapturedOverTheBackgroundColour) {
  // The alpha is 0.25, yet the corner must still read above 200 in blue below: the background is
  // not darkened by its alpha.
  await(viewer->setBackgroundColor(0, 0, 1, 0.25));
  auto asset = await(viewer->loadGltfFromBuffer(redSquareGlb()));
  EXPECT_EQ(viewer->assetCount(), 1u);
  EXPECT_EQ(asset->getInstances().at(0)->getChildEntity("square").has_value(), true);
  EXPECT_FALSE(asset->getInstances().at(0)->getChildEntity("missing").has_value());
  // The square's material is unlit, so the sun does not change the expected red. The light is here
  // to show that adding it and setting its shadow options succeeds beside a model.
  DirectLight sun = DirectLight::sun({0, -1, -1});
  const EntityId light = await(viewer->addDirectLight(sun));
  app->lightManager().setShadowOptions(light, ShadowOptions{});
  auto camera = viewer->getActiveCamera();
  // From z = 4 the square of side 2 covers the middle of the picture but not its corners, so one
  // capture shows both the model and the background.
  await(camera->lookAt({0, 0, 4}, {0, 0, 0}, {0, 1, 0}));

  const auto pixels = capture(64, 48);
  const auto centre = pixel(pixels, 64, 32, 24);
  const auto corner = pixel(pixels, 64, 1, 1);
  EXPECT_GT(centre[0], 200) << centre[0] << "," << centre[1] << "," << centre[2];
  EXPECT_LT(centre[2], 40);
  EXPECT_LT(corner[0], 40);
  EXPECT_GT(corner[2], 200);

  await(viewer->destroyAsset(asset));
  EXPECT_EQ(viewer->assetCount(), 0u);
  const auto after = pixel(capture(), 64, 32, 24);
  EXPECT_GT(after[2], 200);  // the model is gone, the colour sky shows through
}

TEST_F(ViewerTest, AnAssetsMaterialsShadowsAndTransformsGoToItsEntities) {
  auto asset = await(viewer->loadGltfFromBuffer(redSquareGlb()));
  // The cast gives null for an asset of another implementation, hence the assertion before it is
  // used.
  auto instance = std::dynamic_pointer_cast<FFIAsset>(asset->getInstances().at(0));
  ASSERT_NE(instance, nullptr);
  const EntityId square = instance->getChildEntity("square").value();
  EXPECT_EQ(instance->getChildEntities(), instance->getChildEntities());

  auto material = instance->getMaterialInstanceAt(square);
  ASSERT_NE(material, nullptr);
  // Assigning the material the entity already has must leave the same one readable, which the next
  // line checks through equals.
  instance->setMaterialInstanceAt(*material, square);
  EXPECT_TRUE(material->equals(instance->getMaterialInstanceAt(square).get()));
  // The root holds no renderable: nothing to assign, nothing to read.
  instance->setMaterialInstanceAt(*material, instance->getEntity());
  EXPECT_THROW(instance->getMaterialInstanceAt(instance->getEntity()), std::runtime_error);
  // Shadows go to the renderables alone: the plain root is passed over without a complaint.
  ::testing::internal::CaptureStdout();
  instance->setCastShadows(false);
  instance->setReceiveShadows(true);
  // This ends the capture begun above. The test framework allows one stdout capture at a time, so
  // a missing call would break the next one.
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(said.find("invalid renderable"), std::string::npos) << said;

  instance->setTransform(Matrix4::translationValues(0.5, 0, 0), square);
  // Row 0, column 3 holds the x translation. An exact comparison works because 0.5 has an exact
  // value in both float and double.
  EXPECT_EQ(instance->getLocalTransform(square)(0, 3), 0.5);
  await(viewer->destroyAsset(asset));
}

TEST_F(ViewerTest, PicksAskTheEngineWithTheYFlipAndAnswerInToolkitCoordinates) {
  await(viewer->setBackgroundColor(0, 0, 0, 1));
  auto asset = await(viewer->loadGltfFromBuffer(redSquareGlb()));
  await(viewer->getActiveCamera()->lookAt({0, 0, 4}, {0, 0, 0}, {0, 1, 0}));
  // The first capture sets the viewport to 64 x 48, which the pick coordinates below refer to.
  capture(64, 48);
  std::vector<PickResult> results;
  // Near the top edge in toolkit coordinates: only the flip puts the engine's query there too.
  viewer->view()->pick(32, 3, [&](const PickResult& r) { results.push_back(r); });
  // A pick is answered through rendered frames and then the event loop, so each round draws a
  // frame and pumps for up to 20 ms. Ten rounds bound the wait, and the size check after the loop
  // reports a pick that never came back.
  for (int i = 0; i < 10 && results.empty(); ++i) {
    capture();
    toolkit::testing::pumpUntil([&] { return !results.empty(); }, std::chrono::milliseconds(20));
  }
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].x, 32);
  EXPECT_EQ(results[0].y, 3);
  // Fragment positions may sit at pixel centres, 32.5 for pixel 32, so they are compared with a
  // tolerance of one pixel. Without a flip back, y would come out near 45 in a view 48 high.
  EXPECT_NEAR(results[0].fragX, 32.5, 1.0);
  EXPECT_NEAR(results[0].fragY, 3, 1.0);
  EXPECT_EQ(results[0].entity, 0);  // above the square: nothing there

  // The middle of the view hits the square.
  viewer->view()->pick(32, 24, [&](const PickResult& r) { results.push_back(r); });
  // The first result is still in the vector, so this loop waits for a second one rather than for a
  // non-empty vector.
  for (int i = 0; i < 10 && results.size() < 2; ++i) {
    capture();
    toolkit::testing::pumpUntil([&] { return results.size() >= 2; }, std::chrono::milliseconds(20));
  }
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].entity, asset->getInstances().at(0)->getChildEntity("square").value());
  await(viewer->destroyAsset(asset));
}

TEST_F(ViewerTest, LensValidationNamesTheFirstBadValue) {
  auto camera = viewer->getActiveCamera();
  struct Case {
    double near, far, aspect, focal;
    const char* message;
  };
  const double nan = std::nan("");
  // The first row shows that a negative zero counts as negative, which a plain "less than zero"
  // test would miss. In the second both near and far are bad and near is named. In the third the
  // aspect is negative as well, yet the NaN focal length is the one reported.
  const Case cases[] = {
      {-0.0, 100, 1, 28, "near must not be negative, but was -0.0."},
      {nan, -1, 1, 28, "near must not be NaN, but was NaN."},
      {0.1, 100, -2, nan, "focalLength must not be NaN, but was NaN."},
      {0.1, 100, -2.5, 28, "aspect must not be negative, but was -2.5."},
  };
  for (const auto& c : cases) {
    try {
      // The exception comes out of the awaited task. An error of another type is not caught below
      // and fails the test as well.
      await(camera->setLensProjection(c.near, c.far, c.aspect, c.focal));
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_F(ViewerTest, ViewAndCameraOptionsRoundTrip) {
  auto view = viewer->view();
  await(view->setViewport(320, 200));
  EXPECT_EQ(view->getViewport(), (Viewport{320, 200}));
  await(view->setRenderTarget(nullptr));
  EXPECT_EQ(view->getRenderTarget(), nullptr);
  // These settings have no value read back here; the test asks that the engine accepts them
  // without an error.
  await(view->setShadowType(ShadowType::PCSS));
  await(view->setSoftShadowOptions({}));
  await(view->setAmbientOcclusionOptions({}));
  await(view->setVignette(true, 0.5, 0.4, 0.5));
  await(view->setDepthOfField(false, 17));

  auto camera = viewer->getActiveCamera();
  // The eye looks straight down the negative z axis with y up, so the view matrix has no rotation
  // and its last column is the eye position negated: -1, -2, -5.
  await(camera->lookAt({1, 2, 5}, {1, 2, 0}, {0, 1, 0}));
  const Matrix4 viewMatrix = camera->getViewMatrix();
  EXPECT_NEAR(viewMatrix(0, 3), -1, 1e-5);
  EXPECT_NEAR(viewMatrix(1, 3), -2, 1e-5);
  EXPECT_NEAR(viewMatrix(2, 3), -5, 1e-5);
  await(camera->setLensProjection(0.5, 50, 2, 35));
  const Matrix4 projection = camera->getProjectionMatrix();
  // The x scale of a perspective matrix is the y scale divided by the aspect ratio, so their
  // quotient gives back the 2 passed above.
  EXPECT_NEAR(projection(1, 1) / projection(0, 0), 2, 1e-4);  // aspect 2

  auto builder = await(view->createColorGradingBuilder());
  auto mapper = await(FFIToneMapper::filmic(app->engine()));
  builder->toneMapper(*mapper).exposure(0.5).contrast(1.1);
  auto grading = await(builder->build());
  // The tone mapper goes as soon as the grading is built, while the grading is used after it. A
  // builder is spent by its first build: both a setter and a second build must throw.
  await(mapper->dispose());
  EXPECT_THROW(builder->contrast(1.1), std::logic_error);
  EXPECT_THROW(await(builder->build()), std::logic_error);
  await(view->setColorGrading(grading));
  // The grading is taken off the view before it is disposed, so the view never refers to a
  // destroyed object.
  await(view->setColorGrading(nullptr));
  await(grading->dispose());
}

TEST_F(ViewerTest, KtxSkyboxAndIndirectLightLoadAndAreReplaced) {
  ASSERT_FALSE(resources["sky.ktx"].empty()) << "cmgen did not make the fixtures";
  await(viewer->loadSkybox("sky.ktx"));
  EXPECT_NE(viewer->skyboxTexture(), nullptr);
  await(viewer->loadIbl("ibl.ktx", 30000));
  ASSERT_NE(viewer->scene()->getIndirectLight(), nullptr);
  // This is the identity rotation, so the call is exercised without turning the light.
  viewer->rotateIbl({1, 0, 0, 0, 1, 0, 0, 0, 1});
  // The camera looks along positive y, so the up vector has to be another axis: one parallel to
  // the view direction would leave the orientation undefined.
  await(viewer->getActiveCamera()->lookAt({0, 0, 0}, {0, 1, 0}, {0, 0, 1}));
  const auto up = pixel(capture(32, 32), 32, 16, 16);
  // Looking up into the warm bright half of the sky.
  EXPECT_GT(up[0], up[2]);
  EXPECT_GT(up[0], 40);

  // Replacing both waits for their uploads, then leaves only the new ones.
  await(viewer->loadIbl("ibl.ktx", 10000));
  await(viewer->setBackgroundColor(0, 1, 0, 1));
  // A plain colour sky has no texture, so a null here shows that the loaded skybox was replaced
  // and not merely covered.
  EXPECT_EQ(viewer->skyboxTexture(), nullptr);
  // The target keeps the 32 x 32 size of the first capture in this test, hence the width of 32 and
  // the centre at 16, 16.
  const auto green = pixel(capture(), 32, 16, 16);
  EXPECT_GT(green[1], 200);
  EXPECT_LT(green[0], 40);
}

TEST_F(ViewerTest, SceneResourceOperationsIssuedTogetherRunInCallOrder) {
  ASSERT_FALSE(resources["sky.ktx"].empty());
  // Started together: the colour runs only after the skybox load, and replaces it.
  auto sky = viewer->loadSkybox("sky.ktx");
  auto colour = viewer->setBackgroundColor(0, 1, 0, 1);
  auto firstLight = viewer->loadIbl("ibl.ktx", 1000);
  auto secondLight = viewer->loadIbl("ibl.ktx", 2000);
  // The second call is awaited first on purpose. Had the colour run ahead of the skybox load, its
  // finish would not prove that the texture had come and gone.
  await(std::move(colour));
  EXPECT_EQ(viewer->skyboxTexture(), nullptr);
  ASSERT_NE(viewer->skybox(), nullptr);
  await(std::move(sky));
  await(std::move(firstLight));
  // Holding the first light in a shared_ptr keeps its wrapper alive, so the second cannot reuse
  // its address and make the comparison below meaningless.
  auto first = viewer->scene()->getIndirectLight();
  await(std::move(secondLight));
  auto second = viewer->scene()->getIndirectLight();
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first.get(), second.get());  // the second load replaced the first light
  EXPECT_GT(pixel(capture(16, 16), 16, 8, 8)[1], 200);
}

TEST_F(ViewerTest, AFailedSkyboxOrLightUploadFailsItsCallerAndReleasesTheChain) {
  struct Case {
    const char* what;
    // A function and not a task, so that each load starts inside the try block and after the loads
    // of the earlier rows have failed.
    std::function<QCoro::Task<void>()> load;
    const char* message;
  };
  const Case cases[] = {
      {"skybox not decodable", [&] { return viewer->loadSkybox("garbage.ktx"); }, "Failed to decode KTX texture"},
      {"skybox missing", [&] { return viewer->loadSkybox("absent.ktx"); }, "no resource absent.ktx"},
      {"light not decodable", [&] { return viewer->loadIbl("garbage.ktx", 1); }, "Failed to decode KTX texture"},
      {"light missing", [&] { return viewer->loadIbl("absent.ktx", 1); }, "no resource absent.ktx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      await(c.load());
      ADD_FAILURE() << "expected the load to fail";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // The next scene-resource operation runs: nothing waits for an upload that never began.
    await(viewer->setBackgroundColor(1, 0, 0, 1));
  }
  // The red set in the last round must be on screen, which shows that the queue still does real
  // work after four failures.
  EXPECT_GT(pixel(capture(16, 16), 16, 8, 8)[0], 200);
}

TEST_F(ViewerTest, DisposalTearsEverythingDownOnceAndRefusesNewSceneResources) {
  ASSERT_FALSE(resources["sky.ktx"].empty());
  await(viewer->loadGltfFromBuffer(redSquareGlb()));
  await(viewer->addDirectLight(DirectLight::sun({0, -1, 0})));
  // Queued before disposal: still runs, and disposal waits for it.
  auto skybox = viewer->loadSkybox("sky.ktx");
  int callbacks = 0;
  // A coroutine lambda reads its captures through the closure, so the stored function must stay
  // alive until the task it returned has finished.
  viewer->addOnDisposeCallback([&]() -> QCoro::Task<void> {
    ++callbacks;
    co_return;
  });
  // Both disposals are started before either is awaited, so the second arrives while the first may
  // still be running. Each must complete, with the callback counted once.
  auto first = viewer->dispose();
  auto second = viewer->dispose();
  // Refusal begins when dispose is called, not when it ends: neither disposal has been awaited
  // yet.
  EXPECT_THROW(await(viewer->loadIbl("ibl.ktx", 1)), ViewerDisposedException);
  EXPECT_THROW(await(viewer->setBackgroundColor(0, 0, 0, 1)), ViewerDisposedException);
  await(std::move(skybox));
  await(std::move(first));
  await(std::move(second));
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(viewer->assetCount(), 0u);
  EXPECT_TRUE(viewer->lights().empty());
  EXPECT_EQ(viewer->skybox(), nullptr);
  EXPECT_EQ(viewer->skyboxTexture(), nullptr);
  // The viewer still returns its view object after disposal, which lets the test ask what remains
  // attached to it.
  EXPECT_TRUE(app->renderManager().getAttachedSwapChains(*viewer->view()).empty());
  // The view is gone: its pick callback is closed.
  EXPECT_THROW(viewer->view()->pick(0, 0, [](const PickResult&) {}), CallbackClosedError);
  await(viewer->dispose());  // and a later call does not tear down again
}

TEST(ViewerInitialisation, AFailureReachesTheCallerInsteadOfHanging) {
  // An application object that is not the engine library's cannot make the viewer's view.
  auto viewer = std::make_shared<CorvaneViewerFFI>(nullptr);
  EXPECT_THROW(await(viewer->initialized()), std::invalid_argument);
  await(viewer->dispose());
}

// ---- the engine made ahead, beside the window's build ----

namespace {

// The engine library's counts of the objects it made that are still alive ("corvane.live.<kind>").
int32_t liveCount(const char* kind) {
  // The library handle is static because the function pointer below is valid only while the
  // library stays loaded.
  static const std::shared_ptr<toolkit::NativeLibrary> library = toolkit::NativeLibrary::open(CORVANE_ENGINE_PATH);
  using Get = bool (*)(TDebugRegistry*, const char*, int32_t*);
  static const auto get = reinterpret_cast<Get>(library->lookup("DebugRegistry_getProperty_int"));
  // The value stays -1 if the lookup fails, so a failed query cannot pass for a count of zero. No
  // registry is passed, which lets the counts be read when no engine exists.
  int32_t n = -1;
  EXPECT_TRUE(get(nullptr, (std::string("corvane.live.") + kind).c_str(), &n)) << kind;
  return n;
}

// Log lines, from any thread, while alive.
struct LinesSeen {
  // The threshold is lowered so that fine-grained lines reach the sink as well. The sink holds a
  // pointer to this object and may be called from the engine's thread, hence the lock around the
  // list.
  LinesSeen() {
    toolkit::Logger::setThreshold(toolkit::LogLevel::finest);
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    });
  }
  ~LinesSeen() {
    // The sink goes first, while the list and mutex it writes to still exist. The threshold is
    // then set to info, whatever it was before.
    toolkit::Logger::setSink({});
    toolkit::Logger::setThreshold(toolkit::LogLevel::info);
  }
  int count(const std::string& text) {
    std::lock_guard lock(mutex);
    int n = 0;
    // Counts matching lines, not matches: a line that holds the text twice adds one.
    for (const auto& l : lines) n += l.find(text) != std::string::npos;
    return n;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

// Gives each test a process without an engine and a baseline of live engine objects, and checks at
// the end that the counts are back at that baseline. A test may therefore leave its models to the
// viewer, but anything it makes outside the viewer and application it must destroy itself.
class PrestartedEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    useBuiltEngine();
    dir = fs::temp_directory_path() / ("prestart_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    if (corvane::testing::makeKtxFixtures(VIEWER_TEST_CMGEN, dir)) ibl = readFile(dir / "out" / "out_ibl.ktx");
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }

  void SetUp() override {
    ASSERT_FALSE(ibl.empty()) << "cmgen did not make the fixtures";
    // No engine of an earlier test is left: each test starts from what it makes.
    if (auto stored = FFIFilamentApp::instance()) await(stored->destroy());
    // The baseline is taken after the leftover engine has gone; taken earlier, it would include
    // objects about to disappear.
    before = counts();
  }
  void TearDown() override {
    // The viewer is disposed while its application still exists. Abandoning then releases whatever
    // was made ahead and not taken, and the reset lets the next test begin again. The counts are
    // compared last, once these steps have released their objects.
    if (viewer) await(viewer->dispose());
    if (app) await(app->destroy());
    EnginePrestart::abandon();
    EnginePrestart::resetForTesting();
    EXPECT_EQ(counts(), before) << "engine objects were left alive";
  }

  static std::map<std::string, int32_t> counts() {
    std::map<std::string, int32_t> out;
    for (const char* kind : {"renderers", "sceneAssets", "textures", "indirectLights"}) out[kind] = liveCount(kind);
    return out;
  }
  // The kind must be one of the four that counts() lists. Any other would be inserted into the
  // baseline as 0 by operator[], and the comparison at the end of the test would then fail.
  int32_t more(const char* kind) { return liveCount(kind) - before[kind]; }
  // The engine counts a loaded model's scene asset and its one instance.
  static constexpr int32_t kModel = 2;

  // As the program begins it: on the default platform, which the application object's
  // configuration below names too.
  static void prestart(std::vector<std::vector<uint8_t>> models, std::vector<std::vector<uint8_t>> environments,
                       std::chrono::milliseconds engineTimeout = std::chrono::seconds(30)) {
    EnginePrestartRequest request;
    request.engine.backend = engineValue(Backend::OPENGL);
    request.engine.engineTimeout = engineTimeout;
    // The bytes are moved into shared constant buffers, so the request functions below can return
    // the list by copying pointers and not file contents.
    auto shared = [](std::vector<std::vector<uint8_t>> files) {
      std::vector<PrestartBytes> out;
      for (auto& f : files) out.push_back(std::make_shared<const std::vector<uint8_t>>(std::move(f)));
      return out;
    };
    request.models = [files = shared(std::move(models))] { return files; };
    request.environments = [files = shared(std::move(environments))] { return files; };
    ASSERT_TRUE(EnginePrestart::begin(std::move(request)));
    EXPECT_FALSE(EnginePrestart::begin({})) << "once a process";
  }
  static FilamentConfig config() {
    FilamentConfig c;
    c.backend = Backend::OPENGL;
    c.resourceLoader = [](std::string uri) -> QCoro::Task<std::vector<uint8_t>> {
      if (uri != "ibl.ktx") throw std::runtime_error("no resource " + uri);
      std::vector<uint8_t> copy = ibl;
      co_return copy;
    };
    return c;
  }
  void startViewer() {
    // Creation takes the engine made ahead if one is waiting; otherwise the application makes its
    // own, as the timeout test relies on.
    app = await(FFIFilamentApp::create(config()));
    viewer = std::make_shared<CorvaneViewerFFI>(app);
    await(viewer->initialized());
  }
  std::array<int, 4> centre() {
    target = await(app->createRenderTarget(32, 32));
    await(viewer->view()->setRenderTarget(target));
    await(viewer->view()->setViewport(32, 32));
    await(viewer->view()->setPostProcessing(false));
    auto chain = await(app->createHeadlessSwapChain(1, 1));
    const std::vector<uint8_t> pixels = await(app->capture(chain, true, PixelDataType::UBYTE, viewer->view())).at(0).pixels;
    // The view drops the target before it is destroyed, so this helper leaves nothing bound for
    // the frames that follow.
    await(viewer->view()->setRenderTarget(nullptr));
    await(target->destroy());
    await(app->destroySwapChain(chain));
    // Pixel 16, 16 of a picture 32 wide, at 4 bytes a pixel: (16 * 32 + 16) * 4 = 2112.
    const std::size_t i = (16 * 32 + 16) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }

  static inline fs::path dir;
  static inline std::vector<uint8_t> ibl;
  std::map<std::string, int32_t> before;
  std::shared_ptr<FFIFilamentApp> app;
  std::shared_ptr<CorvaneViewerFFI> viewer;
  std::shared_ptr<RenderTarget> target;
};

}  // namespace

TEST_F(PrestartedEngineTest, TheEngineAModelAndAnEnvironmentMadeAheadAreTakenOnceAndShowTheScene) {
  // Listening starts before the engine does, because the line about its creation is logged during
  // the start-up and would otherwise be missed.
  LinesSeen log;
  prestart({redSquareGlb()}, {ibl});
  startViewer();
  EXPECT_FALSE(EnginePrestart::pending());
  EXPECT_EQ(log.count("Created engine with feature level"), 1) << "the application made a second engine";
  EXPECT_EQ(more("renderers"), 1);
  // The worker goes on to the model and the environment once the engine is taken; on a loaded
  // machine they may come after the viewer is up.
  EXPECT_TRUE(toolkit::testing::pumpUntilCpuSpent([&] { return more("sceneAssets") >= kModel && more("textures") >= 1; }));
  // The wait above accepts more than expected, so the exact count is checked separately and
  // catches a model loaded twice.
  EXPECT_EQ(more("sceneAssets"), kModel) << "the model made ahead";
  EXPECT_EQ(more("textures"), 1) << "the environment's cube map made ahead";

  auto asset = await(viewer->loadGltfFromBuffer(redSquareGlb()));
  EXPECT_EQ(log.count("was loaded at start-up"), 1);
  // The count stays at 2: a load that ignored the model made ahead would have raised it to 4.
  EXPECT_EQ(more("sceneAssets"), kModel) << "the load took the model made ahead";
  await(viewer->loadIbl("ibl.ktx", 30000));
  ASSERT_NE(viewer->scene()->getIndirectLight(), nullptr);
  EXPECT_EQ(more("textures"), 1) << "the IBL load took the cube map made ahead";
  EXPECT_EQ(more("indirectLights"), 1);
  // The taken upload finishes as a fresh one does.
  EXPECT_TRUE(toolkit::testing::pumpUntil([&] { return log.count("IBL texture upload complete") == 1; }));

  // What was taken draws: the red square in front of a blue background.
  await(viewer->setBackgroundColor(0, 0, 1, 1));
  await(viewer->getActiveCamera()->lookAt({0, 0, 4}, {0, 0, 0}, {0, 1, 0}));
  const auto c = centre();
  EXPECT_GT(c[0], 200) << c[0] << "," << c[1] << "," << c[2];
  EXPECT_LT(c[2], 40);

  // Taken once: the same bytes again load a model of their own.
  auto second = await(viewer->loadGltfFromBuffer(redSquareGlb()));
  // The log count stays at 1 while the scene-asset count doubles to 4, so the second load made its
  // own model instead of sharing the first.
  EXPECT_EQ(log.count("was loaded at start-up"), 1);
  EXPECT_EQ(more("sceneAssets"), 2 * kModel);
}

TEST_F(PrestartedEngineTest, WhatTheFirstSceneDidNotTakeGoesAfterItsFirstFrame) {
  prestart({redSquareGlb(), squareGlb("0,1,0,1")}, {ibl});
  startViewer();
  EXPECT_TRUE(toolkit::testing::pumpUntilCpuSpent([&] { return more("sceneAssets") >= 2 * kModel && more("textures") >= 1; }));
  // Two models at 2 counts each give 4, and the environment adds one texture.
  EXPECT_EQ(more("sceneAssets"), 2 * kModel);
  EXPECT_EQ(more("textures"), 1);
  auto red = await(viewer->loadGltfFromBuffer(redSquareGlb()));
  // Other bytes are not the model made ahead: a blue square loads on its own.
  auto blue = await(viewer->loadGltfFromBuffer(squareGlb("0,0,1,1")));
  // The red square took its model made ahead and added nothing, while the blue one added 2: 4 + 2
  // = 6. The green square is still waiting to be taken.
  EXPECT_EQ(more("sceneAssets"), 3 * kModel);

  // A frame that draws nothing does not end the first scene's loads. A release it started
  // would be on the engine worker before this job, which runs in order.
  await(app->render());
  await(EngineWorker::shared().run<void>([] {}));
  EXPECT_EQ(more("sceneAssets"), 3 * kModel);
  EXPECT_EQ(more("textures"), 1);
  // Attaching the view to a swap chain and turning rendering on makes the next frame one that
  // draws, which is what ends the first scene's loads.
  auto chain = await(app->createHeadlessSwapChain(1, 1));
  await(app->renderManager().attach(viewer->view(), chain));
  await(viewer->setRendering(true));
  await(app->render());
  // The green square and the environment nobody asked for go; what was taken stays.
  EXPECT_TRUE(toolkit::testing::pumpUntil([&] { return more("sceneAssets") == 2 * kModel && more("textures") == 0; }))
      << "scene assets " << more("sceneAssets") << ", textures " << more("textures");
  // Nothing is left to take: the green square's bytes load afresh.
  auto green = await(viewer->loadGltfFromBuffer(squareGlb("0,1,0,1")));
  // After the release 4 remained, for red and blue. The green square is loaded anew and brings the
  // count back to 6.
  EXPECT_EQ(more("sceneAssets"), 3 * kModel);
  await(viewer->setRendering(false));
  await(app->destroySwapChain(chain));
}

TEST_F(PrestartedEngineTest, AnEngineNotMadeInTimeFailsCreateWithTheTimeOutAndNothingIsStored) {
  // One millisecond is too short for an engine to be created, so the wait inside create runs into
  // its time limit.
  prestart({redSquareGlb()}, {ibl}, std::chrono::milliseconds(1));
  try {
    await(FFIFilamentApp::create(config()));
    ADD_FAILURE() << "create took an engine that was never made";
  } catch (const EngineTimeoutError& e) {
    EXPECT_NE(std::string(e.what()).find("waiting for the engine to be created"), std::string::npos) << e.what();
  }
  // A failed start must leave no stored application behind, or the start below would find it.
  EXPECT_EQ(FFIFilamentApp::instance(), nullptr);
  EXPECT_FALSE(EnginePrestart::pending());
  EXPECT_EQ(more("sceneAssets"), 0) << "no model is loaded without an engine";
  // The next start makes an engine of its own.
  startViewer();
  // Exactly one renderer is alive: the late engine has not survived beside the new one.
  EXPECT_EQ(more("renderers"), 1);
}

TEST_F(PrestartedEngineTest, AnEngineNobodyTookIsReleasedWhenDiscardedOrAbandoned) {
  struct Case {
    const char* how;
    bool discard;
  };
  for (const Case c : {Case{"discarded", true}, Case{"abandoned", false}}) {
    SCOPED_TRACE(c.how);
    prestart({redSquareGlb()}, {ibl});
    // Another platform's request does not take it.
    EXPECT_FALSE(EnginePrestart::takeEngine(reinterpret_cast<void*>(1), nullptr).has_value());
    EXPECT_TRUE(EnginePrestart::pending());
    if (c.discard) {
      await(EnginePrestart::discard());
    } else {
      EnginePrestart::abandon();
    }
    EXPECT_FALSE(EnginePrestart::pending());
    // The counts are compared at once, without pumping events, so both ways must have finished
    // releasing by the time they return.
    EXPECT_EQ(counts(), before);
    // Beginning is allowed once a process, so without this reset the second round could not start
    // its own engine.
    EnginePrestart::resetForTesting();
  }
}

/*
 * Drives the application object against the real engine library and checks it by reading pixels
 * back, counting log lines, comparing handles and calling engine getters. The fixture creates one
 * application for its whole suite, so clear options, hooks, swap chains and the resource map are
 * shared between tests and have to be put back by whoever changes them. Asynchronous calls go
 * through `await`, except where a test holds several tasks at once to check their order. The
 * lifecycle tests create their own applications, because each `create` replaces the single stored
 * instance.
 */
#include "app/viewer_client/implementation/ffi_filament_app.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "app/viewer_client/bindings/engine_exports.h"
#include "app/viewer_client/bindings/engine_library.h"
#include "app/viewer_client/implementation/ffi_engine_objects.h"
#include "toolkit/core/logger.h"
#include "toolkit/testing/test_support.h"

using namespace kestrune::viewer;
using toolkit::testing::await;

namespace {

// Called at the start of several suites, since each can run alone. The path has to be set before
// the first application is created, and the once flag makes later calls do nothing.
void useBuiltEngine() {
  static std::once_flag once;
  std::call_once(once, [] { EngineLibrary::setSharedLocation(CORVANE_ENGINE_PATH); });
}

// Log lines of the application object while alive.
struct LogCapture {
  // The sink holds a pointer to this object, so a capture must stay where it was constructed. The
  // destructor takes the sink out before `lines` goes away.
  LogCapture() {
    toolkit::Logger::setThreshold(toolkit::LogLevel::finest);
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  }
  ~LogCapture() { toolkit::Logger::setSink({}); }
  // Counts matching lines, not occurrences: a line that contains the text twice still adds one.
  int count(const std::string& text) const {
    int n = 0;
    for (const auto& l : lines) n += l.find(text) != std::string::npos;
    return n;
  }
  std::vector<std::string> lines;
};

class EngineAppTest : public ::testing::Test {
 protected:
  // The loader reads the static map at call time, so a test can add resources long after the
  // application was created.
  static void SetUpTestSuite() {
    useBuiltEngine();
    FilamentConfig config;
    config.resourceLoader = [](std::string uri) -> QCoro::Task<std::vector<uint8_t>> {
      // Recorded before the lookup, so a request for a missing resource shows up too. Tests use
      // this list to tell a load that was refused early from one that reached the loader.
      requestedResources.push_back(uri);
      auto it = resources.find(uri);
      if (it == resources.end()) throw std::runtime_error("no resource " + uri);
      // A copy: what co_return is given is moved from.
      co_return std::vector<uint8_t>(it->second);
    };
    app = await(FFIFilamentApp::create(std::move(config)));
  }
  static void TearDownTestSuite() {
    // The destroy has to finish before the pointer is dropped. The check covers a suite whose
    // setup failed before `app` was assigned.
    if (app) await(app->destroy());
    app.reset();
  }

  // A view over a scene whose colour skybox fills it, without post-processing so that
  // the colour reads back unchanged.
  std::shared_ptr<View> skyView(int width, int height, std::array<double, 3> rgb) {
    // The skybox and camera are kept in the fixture so that a test can recolour the sky or put the
    // camera back later. A second call in the same test overwrites both members, which then belong
    // to the newest view.
    auto view = await(app->createView(/*createScene=*/true));
    camera = await(app->createCamera());
    await(view->setCamera(camera));
    await(view->setPostProcessing(false));
    await(view->setViewport(width, height));
    sky = await(app->buildSkybox());
    sky->setColor(rgb[0], rgb[1], rgb[2]);
    await(view->getScene()->setSkybox(sky));
    return view;
  }

  // Compares byte channels with a tolerance of 1 for rounding, so 254 passes for 255 and 253 does
  // not. `wrong` counts channels, not pixels. An empty buffer passes, which is why callers that
  // care about the amount of data assert the size first.
  static void expectEveryPixel(const std::vector<uint8_t>& pixels, std::array<int, 4> rgba) {
    ASSERT_EQ(pixels.size() % 4, 0u);
    int wrong = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      for (int c = 0; c < 4; ++c) wrong += std::abs(int(pixels[i + c]) - rgba[c]) > 1;
    }
    // The streamed values are evaluated only when the check fails, and a failure needs at least
    // one whole pixel, so indexes 0 to 3 exist by then.
    EXPECT_EQ(wrong, 0) << "first pixel " << int(pixels[0]) << "," << int(pixels[1]) << "," << int(pixels[2])
                        << "," << int(pixels[3]);
  }

  static inline std::shared_ptr<FFIFilamentApp> app;
  static inline std::map<std::string, std::vector<uint8_t>> resources;
  static inline std::vector<std::string> requestedResources;
  std::shared_ptr<Skybox> sky;
  std::shared_ptr<Camera> camera;
};

// Arranges the last failure case of the capture test. The render target left by an earlier case is
// removed first, so that the missing camera is the only thing left to object to. The view is taken
// by value to keep it alive across the suspensions.
QCoro::Task<void> withoutTargetAndCamera(std::shared_ptr<View> view) {
  QCoro::Task<void> step = view->setRenderTarget(nullptr);
  co_await std::move(step);
  step = view->setCamera(nullptr);
  co_await std::move(step);
}

}  // namespace

TEST_F(EngineAppTest, CreatesEveryEngineObjectAndStoresItself) {
  EXPECT_EQ(FFIFilamentApp::instance(), app);
  const auto& h = app->handles();
  // The casts give handles of unrelated types one common type, so a single loop can check them.
  for (const void* p : {(const void*)h.engine, (const void*)h.renderer, (const void*)h.gltfAssetLoader,
                        (const void*)h.nameComponentManager, (const void*)h.transformManager,
                        (const void*)h.lightManager, (const void*)h.renderableManager,
                        (const void*)h.animationManager, (const void*)h.renderManager,
                        (const void*)h.renderThread}) {
    EXPECT_NE(p, nullptr);
  }
}

// The swap chain is only 1x1, so 48 * 32 * 4 = 6144 bytes can come from nothing but the render
// target.
TEST_F(EngineAppTest, CapturesTheViewsRenderTargetAsWidthTimesHeightTimesFour) {
  auto view = skyView(48, 32, {1, 0, 0});
  auto target = await(app->createRenderTarget(48, 32));
  await(view->setRenderTarget(target));
  auto swapChain = await(app->createHeadlessSwapChain(1, 1));
  // Clearing to blue separates a drawn sky from a bare clear: without the skybox the pixels would
  // read 0,0,255 instead of red.
  app->setClearOptions({0, 0, 1, 1});

  auto captured = await(app->capture(swapChain, true, PixelDataType::UBYTE, view));
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_TRUE(captured[0].view->equals(view.get()));
  ASSERT_EQ(captured[0].pixels.size(), 48u * 32u * 4u);
  expectEveryPixel(captured[0].pixels, {255, 0, 0, 255});

  // A second capture reads what is rendered now, not an earlier frame.
  sky->setColor(0, 1, 0);
  captured = await(app->capture(swapChain, true, PixelDataType::UBYTE, view));
  expectEveryPixel(captured.at(0).pixels, {0, 255, 0, 255});

  // Clear options belong to the shared application, so they go back to their defaults for later
  // tests. The target is then detached from the view before it is destroyed, so the view never
  // points at a dead one.
  app->setClearOptions();
  await(view->setRenderTarget(nullptr));
  await(target->destroy());
  await(app->destroySwapChain(swapChain));
  await(app->destroyView(view));
}

TEST_F(EngineAppTest, AColourSkyboxIsOpaqueForAnyColour) {
  auto view = skyView(16, 16, {0, 0, 0});
  auto target = await(app->createRenderTarget(16, 16));
  await(view->setRenderTarget(target));
  auto swapChain = await(app->createHeadlessSwapChain(1, 1));
  // With a fully transparent clear, a pixel that the sky leaves uncovered keeps alpha 0 and is
  // counted below.
  app->setClearOptions({0, 0, 0, 0});
  const std::array<double, 3> colours[] = {{0.2, 0.3, 0.4}, {0, 0, 0}, {1, 1, 1}, {0.9, 0.05, 0.5}};
  for (const auto& c : colours) {
    sky->setColor(c[0], c[1], c[2]);
    auto captured = await(app->capture(swapChain, true, PixelDataType::UBYTE, view));
    ASSERT_EQ(captured.size(), 1u);
    const std::vector<uint8_t>& pixels = captured[0].pixels;
    ASSERT_EQ(pixels.size(), 16u * 16u * 4u);
    int translucent = 0;
    // Starts at byte 3 and steps by 4, so it visits just the alpha bytes.
    for (std::size_t i = 3; i < pixels.size(); i += 4) translucent += pixels[i] != 255;
    EXPECT_EQ(translucent, 0) << c[0] << "," << c[1] << "," << c[2];
    // The colour itself arrives: brighter channels read brighter.
    for (int x = 0; x < 3; ++x) {
      // Only the order of the channels in the first pixel is checked, not exact values. For 0.9,
      // 0.05, 0.5 green must read below blue and blue below red; black and white have equal
      // channels and compare nothing here.
      for (int y = 0; y < 3; ++y) {
        if (c[x] < c[y]) {
          EXPECT_LT(pixels[x], pixels[y]) << c[0] << "," << c[1] << "," << c[2];
        }
      }
    }
  }
  app->setClearOptions();
  await(view->setRenderTarget(nullptr));
  await(target->destroy());
  await(app->destroySwapChain(swapChain));
  await(app->destroyView(view));
}

TEST_F(EngineAppTest, WithoutARenderTargetTheSwapChainIsReadAndTheFallbackLogged) {
  auto view = skyView(40, 24, {1, 1, 0});
  auto swapChain = await(app->createHeadlessSwapChain(40, 24));
  // Started after the setup so that it holds only what the capture itself logs.
  LogCapture log;
  auto captured = await(app->capture(swapChain, true, PixelDataType::UBYTE, view));
  EXPECT_EQ(log.count("captureRenderTarget is true but the specified view has no render target. Falling back "
                      "to swapchain capture"),
            1);
  // The swap chain has the same size as the viewport, 40 by 24, so the fallback returns 3840
  // bytes.
  ASSERT_EQ(captured.at(0).pixels.size(), 40u * 24u * 4u);
  expectEveryPixel(captured[0].pixels, {255, 255, 0, 255});
  await(app->destroySwapChain(swapChain));
  await(app->destroyView(view));
}

// Each case changes the view a little, then expects a particular message from the capture. The
// view, swap chains and target are shared by the cases.
TEST_F(EngineAppTest, CaptureFailsWhenItCannotReadTheViewAndAlwaysEndsTheFrame) {
  auto view = skyView(32, 32, {0, 0, 1});
  auto small = await(app->createHeadlessSwapChain(1, 1));
  auto fits = await(app->createHeadlessSwapChain(32, 32));
  auto target = await(app->createRenderTarget(16, 16));

  // `arrange` returns a task that is awaited before the capture, and `message` is a fragment that
  // has to appear somewhere in the exception text.
  struct Case {
    const char* name;
    std::function<QCoro::Task<void>()> arrange;
    std::shared_ptr<SwapChain> swapChain;
    bool captureRenderTarget;
    PixelDataType type;
    const char* message;
  };
  auto noop = []() -> QCoro::Task<void> { co_return; };
  // The order matters because each case inherits the view from the one before. The first leaves a
  // 0x32 viewport, the second restores 32x32, and the third attaches a 16x16 target that the two
  // `noop` cases still use. Moving a case changes what it tests.
  const std::vector<Case> cases = {
      {"zero-width viewport", [&] { return view->setViewport(0, 32); }, fits, true, PixelDataType::UBYTE,
       "Invalid viewport : 0x32 for "},
      {"swap chain smaller than the viewport", [&] { return view->setViewport(32, 32); }, small, true,
       PixelDataType::UBYTE, "is larger than the swap chain 1x1"},
      {"render target smaller than the viewport", [&] { return view->setRenderTarget(target); }, fits, true,
       PixelDataType::UBYTE, "is larger than the render target 16x16"},
      {"view drawn into a render target, swap chain asked for", noop, fits, false, PixelDataType::UBYTE,
       "renders into a render target"},
      {"pixels wider than four bytes", noop, fits, true, PixelDataType::FLOAT, "do not fit"},
      {"view without a camera", [&] { return withoutTargetAndCamera(view); }, fits, true, PixelDataType::UBYTE,
       "the view has no camera"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    await(c.arrange());
    // Only the capture is inside the try block, so a failure while arranging is not mistaken for
    // the expected one. A capture that succeeds is recorded as a failure and the loop goes on to
    // the next case.
    try {
      await(app->capture(c.swapChain, c.captureRenderTarget, c.type, view));
      ADD_FAILURE() << "expected the capture to fail";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }

  // Every failed capture ended its frame: a good capture still works.
  await(view->setCamera(camera));
  // The last case removed the render target, so this capture falls back to the 32x32 swap chain.
  // It would not succeed if a failed capture had left its frame open.
  auto captured = await(app->capture(fits, true, PixelDataType::UBYTE, view));
  expectEveryPixel(captured.at(0).pixels, {0, 0, 255, 255});

  await(target->destroy());
  await(app->destroySwapChain(small));
  await(app->destroySwapChain(fits));
  await(app->destroyView(view));
}

TEST_F(EngineAppTest, RenderTargetWithBothTexturesMakesNoTexture) {
  auto color = await(app->createTexture(
      8, 8, {TextureUsage::TEXTURE_USAGE_SAMPLEABLE, TextureUsage::TEXTURE_USAGE_COLOR_ATTACHMENT},
      TextureFormat::RGBA8));
  auto depth = await(app->createTexture(
      8, 8, {TextureUsage::TEXTURE_USAGE_SAMPLEABLE, TextureUsage::TEXTURE_USAGE_DEPTH_ATTACHMENT},
      TextureFormat::DEPTH32F));
  EXPECT_EQ(color->getFormat(), TextureFormat::RGBA8);
  EXPECT_EQ(depth->getFormat(), TextureFormat::DEPTH32F);
  // Begins after both textures exist, so the log covers only the creation of the target. The two
  // zero counts below then show that it used the textures it was given.
  LogCapture log;
  auto target = await(app->createRenderTarget(8, 8, color, depth));
  EXPECT_EQ(log.count("Creating 8x8 render target"), 1);
  EXPECT_EQ(log.count("No color texture provided"), 0);
  EXPECT_EQ(log.count("No depth texture provided"), 0);
  EXPECT_TRUE(target->getColorTexture()->equals(color.get()));
  EXPECT_TRUE(target->getDepthTexture()->equals(depth.get()));
  // The target refers to both textures, so it goes before them.
  await(target->destroy());
  await(color->destroy());
  await(depth->destroy());
}

// Covers three rules of the hook list: registering the same pointer twice runs it once, removing
// an absent hook is harmless, and hooks run in registration order until one throws.
TEST_F(EngineAppTest, RequestFrameHooksRunOncePerFrameWithoutDuplicates) {
  std::vector<std::string> ran;
  auto a = std::make_shared<std::function<QCoro::Task<void>()>>([&]() -> QCoro::Task<void> {
    ran.push_back("a");
    co_return;
  });
  auto failing = std::make_shared<std::function<QCoro::Task<void>()>>([&]() -> QCoro::Task<void> {
    ran.push_back("fail");
    throw std::runtime_error("hook broke");
    // Never reached, but needed: without a coroutine keyword the lambda would be an ordinary
    // function and throw at the call, instead of returning a task that carries the exception.
    co_return;
  });
  auto c = std::make_shared<std::function<QCoro::Task<void>()>>([&]() -> QCoro::Task<void> {
    ran.push_back("c");
    co_return;
  });
  await(app->registerRequestFrameHook(a));
  await(app->registerRequestFrameHook(a));
  await(app->unregisterRequestFrameHook(c));  // absent: nothing happens
  await(app->render());
  EXPECT_EQ(ran, (std::vector<std::string>{"a"}));

  await(app->registerRequestFrameHook(failing));
  await(app->registerRequestFrameHook(c));
  ran.clear();
  LogCapture log;
  await(app->render());  // the frame is still rendered
  // "c" is missing because the failing hook ends the hook run for this frame. The exception goes
  // to the log and does not come out of `render`.
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "fail"}));
  EXPECT_EQ(log.count("hook broke"), 1);

  // The hooks refer to the local `ran`, while the application outlives this test. Leaving one
  // registered would make a later frame write to a dead vector.
  for (const auto& hook : {a, failing, c}) await(app->unregisterRequestFrameHook(hook));
  ran.clear();
  await(app->render());
  EXPECT_TRUE(ran.empty());
}

TEST_F(EngineAppTest, AHookRegisteredDuringAFrameRunsFromTheNextFrame) {
  std::vector<std::string> ran;
  auto late = std::make_shared<std::function<QCoro::Task<void>()>>([&]() -> QCoro::Task<void> {
    ran.push_back("late");
    co_return;
  });
  // Declared outside the hook because the registration is still pending when the hook returns, and
  // its task has to live until it completes.
  QCoro::Task<void> registering;
  bool registered = false;
  int frames = 0;
  auto first = std::make_shared<std::function<QCoro::Task<void>()>>([&]() -> QCoro::Task<void> {
    ran.push_back("first");
    if (frames++ > 0) co_return;  // registers from the first frame only
    // Everything is passed as a parameter instead of captured. Parameters are kept in the
    // coroutine frame, but captures would sit in this temporary lambda, which is gone by the time
    // the coroutine resumes. Awaiting the task inside the hook would hold up the same frame the
    // registration waits for.
    registering = [](FFIFilamentApp* self, RequestFrameHook hook, bool& done) -> QCoro::Task<void> {
      QCoro::Task<void> add = self->registerRequestFrameHook(hook);
      co_await std::move(add);
      done = true;
    }(app.get(), late, registered);
    EXPECT_FALSE(registered);  // waits while the hooks run
    co_return;
  });
  await(app->registerRequestFrameHook(first));
  await(app->render());
  // The registration can finish after `render` has returned, so the event loop is pumped until the
  // flag turns true.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return registered; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
  ran.clear();
  // `frames` is now 1, so `first` only records itself and registers nothing more. The late hook
  // was appended and therefore runs second.
  await(app->render());
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "late"}));
  // Both hooks refer to locals of this test, so they have to be gone before it returns.
  await(app->unregisterRequestFrameHook(late));
  await(app->unregisterRequestFrameHook(first));
}

TEST_F(EngineAppTest, AttachmentsReachTheEngineInCallOrderAndViewsRender) {
  auto v1 = skyView(8, 8, {1, 0, 0});
  auto v2 = skyView(8, 8, {0, 1, 0});
  auto swapChain = await(app->createHeadlessSwapChain(8, 8));
  auto& manager = app->renderManager();
  // Issued without waiting for each other.
  QCoro::Task<void> first = manager.attach(v1, swapChain);
  QCoro::Task<void> second = manager.attach(v2, swapChain);
  // Awaited in reverse on purpose: the order found in the snapshot then has to come from the calls
  // and not from the waiting.
  await(std::move(second));
  await(std::move(first));
  // The interface does not offer the attachment state, so the test goes to the concrete manager to
  // read it.
  auto* ffi = dynamic_cast<FFIRenderManager*>(&manager);
  ASSERT_NE(ffi, nullptr);
  auto snapshot = ffi->state().activeSnapshot();
  // Two views on one swap chain make one snapshot item with two entries, in attachment order.
  ASSERT_EQ(snapshot.size(), 1u);
  ASSERT_EQ(snapshot[0].entries.size(), 2u);
  EXPECT_TRUE(snapshot[0].entries[0].view->equals(v1.get()));
  EXPECT_TRUE(snapshot[0].entries[1].view->equals(v2.get()));
  EXPECT_EQ(manager.getAttachedSwapChains(*v1).size(), 1u);
  await(app->render());

  await(app->destroySwapChain(swapChain));  // detaches on the engine side first
  // Destroying the swap chain also has to drop its attachments, both from the engine-side state
  // and from the per-view lookup. The views themselves survive and are destroyed separately.
  EXPECT_TRUE(ffi->state().activeSnapshot().empty());
  EXPECT_TRUE(manager.getAttachedSwapChains(*v2).empty());
  await(app->destroyView(v1));
  await(app->destroyView(v2));
}

TEST_F(EngineAppTest, SwapChainDestructionsRunOneAfterTheOtherInCallOrder) {
  auto a = await(app->createHeadlessSwapChain(1, 1));
  auto b = await(app->createHeadlessSwapChain(2, 2));
  // Counts every swap chain of the shared application, so this holds only if earlier tests
  // destroyed theirs.
  EXPECT_EQ(app->getSwapChains().size(), 2u);
  LogCapture log;
  // The second destruction is issued while the first may still be running. Waiting for them in
  // reverse shows that the sequence does not depend on who is awaited first.
  QCoro::Task<void> first = app->destroySwapChain(a);
  QCoro::Task<void> second = app->destroySwapChain(b);
  await(std::move(second));
  await(std::move(first));
  EXPECT_TRUE(app->getSwapChains().empty());
  std::vector<std::string> steps;
  for (const auto& l : log.lines) {
    if (l.find("Destroying swapchain") != std::string::npos) steps.push_back("begin");
    if (l.find("Destroyed swapchain") != std::string::npos) steps.push_back("end");
  }
  // Overlapping destructions would log begin, begin, end, end.
  EXPECT_EQ(steps, (std::vector<std::string>{"begin", "end", "begin", "end"}));
}

TEST_F(EngineAppTest, CamerasEntitiesAndScenesAreMadeAndDestroyed) {
  auto camera = await(app->createCamera());
  // Zero stands for no entity, so both ids have to differ from it as well as from each other.
  EXPECT_NE(camera->getEntity(), 0);
  auto entity = await(app->createEntity());
  EXPECT_NE(entity, 0);
  EXPECT_NE(entity, camera->getEntity());
  auto scene = app->createScene();
  await(scene->addEntity(entity));
  // The entity leaves the scene before it is destroyed, so the scene is not left holding a dead
  // id.
  await(scene->removeEntity(entity));
  await(app->destroyEntity(entity));
  await(camera->destroy());
  await(app->destroyScene(scene));
}

// Runs last in its own suite: replaces the suite's application object.
TEST(EngineAppLifecycle, CreateReplacesTheStoredObjectAndDestroyClearsIt) {
  useBuiltEngine();
  // An instance can be left over when the tests run in another order, so it is destroyed first to
  // start from an empty slot.
  if (auto existing = FFIFilamentApp::instance()) await(existing->destroy());
  auto first = await(FFIFilamentApp::create(FilamentConfig{}));
  std::vector<std::string> order;
  first->addBeforeDestroyHook([&]() -> QCoro::Task<void> {
    order.push_back("before");
    co_return;
  });
  first->addAfterDestroyHook([&]() -> QCoro::Task<void> {
    order.push_back("after");
    co_return;
  });
  // Deliberately left open: replacing the application has to clean it up, which the empty list
  // below confirms.
  await(first->createHeadlessSwapChain(1, 1));
  // Creating the second application destroys the first one completely, including both kinds of
  // hook, before the new object is handed out.
  auto second = await(FFIFilamentApp::create(FilamentConfig{}));
  EXPECT_EQ(order, (std::vector<std::string>{"before", "after"}));
  EXPECT_TRUE(first->getSwapChains().empty());
  EXPECT_EQ(FFIFilamentApp::instance(), second);
  // The new object works.
  auto swapChain = await(second->createHeadlessSwapChain(4, 4));
  await(second->destroySwapChain(swapChain));
  await(second->destroy());
  EXPECT_EQ(FFIFilamentApp::instance(), nullptr);
}

namespace {
// Read-back exports the client never binds, looked up here only to check what was applied.
struct LightProbe {
  // Has to stay the first member. Members are initialised in declaration order, and each function
  // below looks up its symbol in this library.
  std::shared_ptr<toolkit::NativeLibrary> library = toolkit::NativeLibrary::open(CORVANE_ENGINE_PATH);
  toolkit::NativeFunction<int32_t(TLightManager*, EntityId)> type{library, "LightManager_getType"};
  toolkit::NativeFunction<float(TLightManager*, EntityId)> intensity{library, "LightManager_getIntensity"};
  toolkit::NativeFunction<bool(TLightManager*, EntityId)> shadowCaster{library, "LightManager_isShadowCaster"};
  toolkit::NativeFunction<float(TLightManager*, EntityId)> outerCone{library, "LightManager_getSpotLightOuterCone"};
  // Returned by value across the library boundary, so its layout of three doubles has to match
  // what the engine returns.
  struct Double3 {
    double x, y, z;
  };
  toolkit::NativeFunction<Double3(TLightManager*, EntityId)> direction{library, "LightManager_getDirection"};
  toolkit::NativeFunction<Double3(TLightManager*, EntityId)> color{library, "LightManager_getColor"};
};
}  // namespace

TEST_F(EngineAppTest, ADirectLightGetsEveryFieldInTheEngine) {
  LightProbe probe;
  TLightManager* lights = app->handles().lightManager;

  // The factory supplies the intensity of 60000 that is read back below. Shadows are switched off
  // here and left at their default for the spot light, so both values of the flag are seen.
  DirectLight sun = DirectLight::sun({0, -1, 0});
  sun.castShadows = false;
  const EntityId sunEntity = app->createDirectLight(sun);
  EXPECT_EQ(probe.type(lights, sunEntity), engineValue(LightType::DIRECTIONAL));
  EXPECT_FLOAT_EQ(probe.intensity(lights, sunEntity), 60000.0f);
  EXPECT_FALSE(probe.shadowCaster(lights, sunEntity));
  EXPECT_NEAR(probe.direction(lights, sunEntity).y, -1.0, 1e-6);

  // Colour, direction and cone use different values per component, so swapped fields would show.
  DirectLight spot;
  spot.type = LightType::SPOT;
  spot.color = LinearColor{1, 0.5, 0.25};
  spot.intensity = 1200;
  spot.direction = {1, 0, 0};
  spot.spotLightConeInner = 0.2;
  spot.spotLightConeOuter = 0.6;
  const EntityId spotEntity = app->createDirectLight(spot);
  EXPECT_NE(spotEntity, sunEntity);
  EXPECT_EQ(probe.type(lights, spotEntity), engineValue(LightType::SPOT));
  EXPECT_TRUE(probe.shadowCaster(lights, spotEntity));
  // The engine getter returns a float, and the nearest float to 0.6 is off by about 2.4e-8, well
  // inside the tolerance.
  EXPECT_NEAR(probe.outerCone(lights, spotEntity), 0.6, 1e-6);
  EXPECT_NEAR(probe.color(lights, spotEntity).y, 0.5, 1e-6);
  EXPECT_NEAR(probe.direction(lights, spotEntity).x, 1.0, 1e-6);
}

namespace {

// One triangle whose vertices live in an external buffer named `uri`.
std::vector<uint8_t> triangleGltf(const std::string& uri) {
  // The numbers depend on each other: 3 vertices * 3 components * 4 bytes = 36, component type
  // 5126 is a 32-bit float in glTF, and the bounds have to enclose the vertices. The URI is
  // inserted as it is, so callers percent-encode it themselves.
  const std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
                           R"("nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
                           R"("buffers":[{"uri":")" + uri + R"(","byteLength":36}],)"
                           R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36}],)"
                           R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
                           R"("min":[0,0,0],"max":[1,1,0]}]})";
  return {json.begin(), json.end()};
}

// Nine floats for the corners (0,0,0), (1,0,0) and (0,1,0), 36 bytes in all as the model declares.
std::vector<uint8_t> triangleVertices() {
  const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::vector<uint8_t> out(sizeof v);
  std::memcpy(out.data(), v, sizeof v);
  return out;
}

}  // namespace

TEST_F(EngineAppTest, LoadsAGltfWithItsExternalResourceByItsDecodedName) {
  // The map is keyed by the decoded name while the model says `tri%20data.bin`, so the load works
  // only if the escape is resolved before the loader is called.
  resources["tri data.bin"] = triangleVertices();
  // The list is static and still holds requests from earlier loads.
  requestedResources.clear();
  auto asset = await(app->loadGltfFromBuffer(triangleGltf("tri%20data.bin")));
  EXPECT_EQ(requestedResources, (std::vector<std::string>{"tri data.bin"}));
  EXPECT_EQ(asset->type(), SceneAssetType::gltf);
  // Ownership runs one way: the asset has no owner, and its instance names the asset as its owner.
  EXPECT_EQ(asset->instanceOwner(), nullptr);
  auto instances = asset->getInstances();
  ASSERT_EQ(instances.size(), 1u);
  EXPECT_EQ(instances[0]->instanceOwner(), asset);
  auto scene = app->createScene();
  await(asset->addToScene(scene));
  await(asset->removeFromScene(scene));
  await(app->destroyAsset(asset));
  await(app->destroyScene(scene));
}

// Bad locations have to be refused on the decoded name: `..%2Fsecret.bin` becomes `../secret.bin`,
// and `%2Fetc%2Fpasswd` becomes an absolute path. Neither looks like a path until the escapes are
// resolved.
TEST_F(EngineAppTest, GltfLoadingFailsClearlyAndReadsNothingOutsideTheModel) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  const std::string notGltf = "this is not a model";
  const Case cases[] = {
      {"climbing out", triangleGltf("..%2Fsecret.bin"), "points outside the model"},
      {"absolute path", triangleGltf("%2Fetc%2Fpasswd"), "points outside the model"},
      {"other scheme", triangleGltf("file:secret.bin"), "points outside the model"},
      {"missing resource", triangleGltf("absent.bin"), "no resource absent.bin"},
      {"not a model", {notGltf.begin(), notGltf.end()}, "An error occurred loading the asset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    requestedResources.clear();
    try {
      await(app->loadGltfFromBuffer(c.bytes));
      ADD_FAILURE() << "expected the load to fail";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // For refused locations the message alone is not enough; the loader must not have been asked
    // at all. The missing resource does reach it, since that error comes from the loader.
    if (std::string(c.message) == "points outside the model") {
      EXPECT_TRUE(requestedResources.empty());
    }
  }
}

namespace {
// Returns an empty vector when the file cannot be opened, so callers have to treat empty as a
// failure.
std::vector<uint8_t> readFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::vector<uint8_t> out;
  uint8_t chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
  std::fclose(f);
  return out;
}
}  // namespace

TEST_F(EngineAppTest, MaterialsInstancesTexturesAndSamplers) {
  auto package = readFile(std::string(CORVANE_MATERIAL_DIR) + "/image.filamat");
  ASSERT_FALSE(package.empty());
  auto material = await(app->createMaterial(package));
  auto instance = await(material->createInstance());
  EXPECT_NE(instance->handle(), nullptr);
  instance->setParameterFloat4("backgroundColor", 0.1, 0.2, 0.3, 1.0);

  auto texture = await(app->createTexture(
      2, 2, {TextureUsage::TEXTURE_USAGE_SAMPLEABLE, TextureUsage::TEXTURE_USAGE_UPLOADABLE}, TextureFormat::RGBA8));
  // 2 * 2 pixels * 4 channels * 1 byte = 16, exactly the size given. One byte less has to be
  // refused.
  await(texture->setImage(0, std::vector<uint8_t>(16, 200), 2, 2, PixelDataFormat::RGBA, PixelDataType::UBYTE));
  // Too few bytes for the size would be read past their end.
  EXPECT_THROW(await(texture->setImage(0, std::vector<uint8_t>(15, 200), 2, 2, PixelDataFormat::RGBA,
                                       PixelDataType::UBYTE)),
               std::invalid_argument);
  auto sampler = app->createTextureSampler(TextureMagFilter::LINEAR, TextureMinFilter::LINEAR_MIPMAP_LINEAR);
  EXPECT_NE(sampler->handle(), nullptr);
  instance->setParameterTexture("image", *texture, *sampler);

  // A null handle is rejected in the constructor, so no instance object can exist around one.
  EXPECT_THROW(FFIMaterialInstance(app->engine(), nullptr), std::runtime_error);
  const std::string garbage = "not a material package";
  EXPECT_THROW(await(app->createMaterial({garbage.begin(), garbage.end()})), std::runtime_error);

  // The instance goes first, because it was made from the material and still refers to the
  // texture.
  await(instance->destroy());
  await(material->destroy());
  await(texture->destroy());
}

TEST_F(EngineAppTest, TransformsOfAnAssetsEntityAreSetInSinglePrecision) {
  // Set again so that this test also works when run alone.
  resources["tri data.bin"] = triangleVertices();
  auto asset = await(app->loadGltfFromBuffer(triangleGltf("tri%20data.bin")));
  auto entity = asset->getInstances().at(0)->getEntity();
  // One third has no exact float, so the value read back shows whether it was narrowed: it has to
  // equal the float rounded value widened to double, not the original double. 2 and 3 are exact in
  // both. The translation sits in column 3.
  Matrix4 m = Matrix4::translationValues(1.0 / 3.0, 2, 3);
  app->setTransform(entity, m);
  const double4x4 back = EngineExports::shared().TransformManager_getLocalTransform(app->handles().transformManager,
                                                                                    entity);
  EXPECT_EQ(back.col[3][0], double(float(1.0 / 3.0)));
  EXPECT_EQ(back.col[3][1], 2.0);
  EXPECT_EQ(back.col[3][2], 3.0);
  EXPECT_EQ(back.col[0][0], 1.0);
  await(app->destroyAsset(asset));
}

TEST(EngineAppLifecycle, ADestroyHookListChangedWhileRunningFailsTheDestroy) {
  useBuiltEngine();
  if (auto existing = FFIFilamentApp::instance()) await(existing->destroy());
  auto app = await(FFIFilamentApp::create(FilamentConfig{}));
  bool added = false;
  int extraRuns = 0;
  app->addBeforeDestroyHook([&]() -> QCoro::Task<void> {
    // Adds the extra hook on the first run only. Without this guard the second destroy would
    // change the list again and fail in the same way.
    if (!added) {
      added = true;
      app->addBeforeDestroyHook([&]() -> QCoro::Task<void> {
        ++extraRuns;
        co_return;
      });
    }
    co_return;
  });
  try {
    await(app->destroy());
    ADD_FAILURE() << "expected a concurrent-modification failure";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Concurrent modification during iteration");
  }
  EXPECT_EQ(FFIFilamentApp::instance(), app);  // nothing was torn down
  await(app->destroy());                       // the hooks run again, now unchanged
  // The added hook did not run in the failed attempt, only in the second one, so the count is 1.
  EXPECT_EQ(extraRuns, 1);
  EXPECT_EQ(FFIFilamentApp::instance(), nullptr);
}

TEST(EngineExportNames, EveryBoundNameIsExportedByTheEngineLibrary) {
  auto library = toolkit::NativeLibrary::open(CORVANE_ENGINE_PATH);
  const auto names = boundExportNames();
  // Keeps the name list in step with the two counters, so a binding left out of either is noticed.
  EXPECT_EQ(names.size(), boundExportCount() + boundFlagCount());
  // A non-fatal check, so one run reports all names that the library lacks.
  for (const char* name : names) EXPECT_TRUE(library->has(name)) << name;
}

/*
 * Runs the surface manager against a fake plug-in, reached through an in-process messenger pair,
 * and a fake engine application, and compares what each was asked to do. Plug-in calls collect in
 * plugin.calls and engine calls in journal.events; each list keeps call order, but nothing relates
 * the two in time. Numbers start over with each fixture: texture ids run from 100 and images from
 * 9000, and the engine names its first set color1, depth2 and target1, the next color3, depth4 and
 * target2.
 */
#include "app/viewer_client/platform/native_texture_surface_manager.h"

#include <gtest/gtest.h>

#include "app/viewer_client/platform/fake_view_plugin_test.h"
#include "app/viewer_client/platform/platform_fakes_test.h"

namespace kestrune::viewer {
namespace {

using namespace testing;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;
using Strings = std::vector<std::string>;

// Members are built in this order and torn down in reverse. The scheduler needs the ticks, the
// lifecycle controller a pointer to the scheduler, the manager a reference to the controller, and
// the journal must outlive the objects that refer to it. Lambdas capture this, so a fixture must
// not be copied or moved.
struct SurfaceFixture {
  std::pair<std::unique_ptr<toolkit::InProcessMessenger>, std::unique_ptr<toolkit::InProcessMessenger>> pair =
      toolkit::InProcessMessenger::createPair();
  FakeViewPlugin plugin{*pair.second};
  Journal journal;
  std::shared_ptr<FakeTickSource> ticks = std::make_shared<FakeTickSource>();
  FrameScheduler scheduler{ticks};
  std::shared_ptr<FakeFilamentApp> app = std::make_shared<FakeFilamentApp>(journal);
  // Reads the app member at each call instead of keeping a copy, so a test that resets app makes
  // the provider return null from then on.
  AppProvider appProvider = [this] { return std::shared_ptr<FilamentApp>(app); };
  NativeRenderingLifecycleController lifecycle{
      [] { return false; }, [] () -> QCoro::Task<void> { co_return; },
      LifecycleDependencies{&scheduler, appProvider, std::make_shared<FakeLifecycleSource>()}};
  NativeTextureSurfaceManager surfaces{lifecycle, [] { return CorvaneViewOptions{}; },
                                       std::make_shared<toolkit::MethodChannel>(*pair.first, kViewPluginChannel),
                                       appProvider, 1};
  std::shared_ptr<FakeView> view = std::make_shared<FakeView>(journal, "view");

  // A swap chain has to exist first, because binding attaches the view to one. Clearing the events
  // hides this setup from the tests, but the journal's id counter runs on: the view took id 1, the
  // swap chain 2.
  SurfaceFixture() {
    await(app->createHeadlessSwapChain(1, 1, true));
    journal.events.clear();
  }
  void frame() {
    await(surfaces.onFrameRendered());
    toolkit::testing::pumpUntilIdle();
  }
  std::string swapChainId() const { return std::to_string(static_cast<FakeSwapChain&>(*app->swapChains[0]).id); }
};

TEST(NativeTextureSurfaceManager, CreatesATextureAndBindsEngineResourcesOnItsImage) {
  SurfaceFixture f;
  auto descriptor = await(f.surfaces.createAndBind(f.view, 320, 240));
  // The list holds createTexture alone although the task has finished: the creation's mark is sent
  // without the caller waiting for it, which is why the test pumps further down.
  EXPECT_EQ(f.plugin.calls, (Strings{"createTexture [320,240,0,0]"}));
  EXPECT_EQ(descriptor->viewTextureId, 100);
  EXPECT_EQ(descriptor->hardwareTextureId, 9000);
  EXPECT_EQ(descriptor->width, 320);
  EXPECT_EQ(descriptor->height, 240);
  EXPECT_TRUE(sameView(descriptor->boundView, f.view));
  // Hooks are drained and the engine flushed before anything changes. The view gets its render
  // target last, once the image is set and the target is complete, so it never points at
  // half-built resources.
  EXPECT_EQ(f.journal.events, (Strings{"drainRequestFrameHooks", "flush", "view setViewport 320x240",
                                       "createTexture color", "setExternalImage 9000", "createTexture depth",
                                       "createRenderTarget", "attach view to swapchain " + f.swapChainId(),
                                       "view setRenderTarget target1"}));
  // The fake starts this field at 0 and stores what the colour texture's creation passed, so -1
  // can only come from that call; the image itself arrives through setExternalImage.
  EXPECT_EQ(f.app->lastColorImported, -1) << "the colour texture is an external one";
  EXPECT_EQ(f.surfaces.renderTargetFor(f.view), f.view->renderTarget);

  // The new texture's first blit, which copies nothing, is spent before anything renders, so
  // the first frame is the first one shown.
  ASSERT_TRUE(pumpUntil([&] { return f.plugin.calls.size() == 2; }));
  EXPECT_EQ(f.plugin.calls, (Strings{"createTexture [320,240,0,0]", "markTextureFrameAvailable 100L"}));
  f.frame();
  EXPECT_EQ(f.plugin.callsOf("markTextureFrameAvailable"),
            (Strings{"markTextureFrameAvailable 100L", "markTextureFrameAvailable 100L"}));
}

TEST(NativeTextureSurfaceManager, RefusesEmptySizesBeforeAskingThePlugin) {
  for (auto [w, h] : {std::pair{0, 300}, std::pair{300, 0}, std::pair{-4, 10}}) {
    SurfaceFixture f;
    try {
      await(f.surfaces.createAndBind(f.view, w, h));
      ADD_FAILURE() << w << "x" << h;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()),
                "Invalid dimensions for texture descriptor: " + std::to_string(w) + "x" + std::to_string(h));
    }
    EXPECT_TRUE(f.plugin.calls.empty());
    EXPECT_FALSE(f.scheduler.isPaused()) << "the fence is released";
  }
}

TEST(NativeTextureSurfaceManager, APluginThatCannotMakeATextureFailsCreation) {
  using Canned = FakeViewPlugin::Canned;
  struct Case {
    std::string name;
    Canned answer;
    std::string message;
  };
  // The first answer is an error and arrives as a PlatformException, compared by its code. The
  // other three are successful replies that cannot be used: no value, a texture id of -1, and a
  // list of one element instead of three, refused although 5 alone could be an id.
  const std::vector<Case> cases{
      {"error", Canned{"Failed to create D3D texture", "", {}}, "Failed to create D3D texture"},
      {"null", Canned{std::nullopt, std::nullopt, {}}, "Failed to create texture"},
      {"minus one", Canned{std::nullopt, std::nullopt, toolkit::EncodableList{int64_t{-1}, int64_t{0}, int64_t{0}}},
       "Failed to create texture"},
      {"too short", Canned{std::nullopt, std::nullopt, toolkit::EncodableList{int64_t{5}}}, "Failed to create texture"},
  };
  for (const Case& c : cases) {
    SurfaceFixture f;
    f.plugin.answerNext("createTexture", c.answer);
    try {
      await(f.surfaces.createAndBind(f.view, 64, 64));
      ADD_FAILURE() << c.name;
    } catch (const toolkit::PlatformException& e) {
      EXPECT_EQ(e.code, c.message) << c.name;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
    EXPECT_TRUE(f.surfaces.registry().descriptors().empty()) << c.name;
    EXPECT_FALSE(f.journal.contains("createTexture color")) << c.name;
  }
}

// The second texture takes over the binding, and the first stays registered without a view. Only
// the engine side of the first is destroyed, so the plug-in sees no destroyTexture and both ids
// keep getting marks.
TEST(NativeTextureSurfaceManager, ASecondTextureForAViewReplacesTheFirstBindingAndTarget) {
  SurfaceFixture f;
  auto first = await(f.surfaces.createAndBind(f.view, 100, 100));
  f.journal.events.clear();
  auto second = await(f.surfaces.createAndBind(f.view, 200, 100));
  EXPECT_NE(first->viewTextureId, second->viewTextureId);
  EXPECT_EQ(first->boundView, nullptr);
  EXPECT_TRUE(sameView(second->boundView, f.view));
  // The replaced target goes at once: the target, then its colour, then its depth texture.
  const Strings& e = f.journal.events;
  ASSERT_GE(e.size(), 3u);
  EXPECT_EQ(Strings(e.end() - 3, e.end()), (Strings{"destroy target1", "destroy color1", "destroy depth2"}));
  EXPECT_TRUE(f.plugin.callsOf("destroyTexture").empty());

  f.frame();
  // The first 100 and 101 are the marks of the two creations; the second pair comes from the
  // single frame, which marks both registered textures, bound or not.
  EXPECT_EQ(f.plugin.callsOf("markTextureFrameAvailable"),
            (Strings{"markTextureFrameAvailable 100L", "markTextureFrameAvailable 101L",
                     "markTextureFrameAvailable 100L", "markTextureFrameAvailable 101L"}));
}

TEST(NativeTextureSurfaceManager, FailedEngineResourcesAreRolledBackAndThePreviousBindingRestored) {
  SurfaceFixture f;
  auto first = await(f.surfaces.createAndBind(f.view, 100, 100));
  f.journal.events.clear();
  // A planted name fails a single call. This one comes after color3 and depth4 exist but before a
  // second target does, so the rollback has exactly those two to destroy.
  f.journal.failures.insert("createRenderTarget");
  EXPECT_THROW(await(f.surfaces.createAndBind(f.view, 200, 200)), std::runtime_error);
  // FilamentResourceRollbackFailure is a runtime_error too and would satisfy the line above; the
  // release of the new texture 101 shows that the rollback went through.
  EXPECT_EQ(f.plugin.callsOf("destroyTexture"), (Strings{"destroyTexture 101L"}));
  const Strings& e = f.journal.events;
  EXPECT_EQ(Strings(e.end() - 2, e.end()), (Strings{"destroy color3", "destroy depth4"}));
  EXPECT_TRUE(sameView(first->boundView, f.view)) << "the earlier texture is bound again";
  EXPECT_EQ(f.surfaces.registry().descriptors().size(), 1u);
  EXPECT_FALSE(f.journal.contains("destroy target1")) << "the earlier target stays";
  EXPECT_FALSE(f.scheduler.isPaused());
}

// Two failures in one operation: the render target cannot be made, then the colour texture cannot
// be destroyed. The exception carries the text of the first, and the second appears only in the
// log.
TEST(NativeTextureSurfaceManager, AFailedRollbackKeepsTheTextureRegisteredButUnbound) {
  LogCapture log;
  SurfaceFixture f;
  f.journal.failures.insert("createRenderTarget");
  f.journal.failures.insert("destroy color1");
  try {
    await(f.surfaces.createAndBind(f.view, 100, 100));
    ADD_FAILURE();
  } catch (const FilamentResourceRollbackFailure& e) {
    EXPECT_EQ(std::string(e.what()),
              "Could not safely roll back partially-created Filament resources: injected failure of "
              "createRenderTarget");
  }
  EXPECT_TRUE(f.plugin.callsOf("destroyTexture").empty());
  ASSERT_EQ(f.surfaces.registry().descriptors().size(), 1u);
  EXPECT_EQ(f.surfaces.registry().descriptors()[0]->boundView, nullptr);
  EXPECT_EQ(log.count("Failed to roll back partially-created Filament resources"), 1);
  EXPECT_EQ(log.count("severe: Could not safely roll back"), 1);
}

TEST(NativeTextureSurfaceManager, ResizeSwapsResourcesAndRetiresTheOldTargetForFiveFrames) {
  SurfaceFixture f;
  auto descriptor = await(f.surfaces.createAndBind(f.view, 100, 100));
  f.journal.events.clear();
  auto resized = await(f.surfaces.resize(descriptor, f.view, 640, 480));
  // The same descriptor object comes back, changed in place: the view texture id stays 100 while
  // the shared image moves from 9000 to 9001, so code that holds the id can keep it.
  EXPECT_EQ(resized, descriptor);
  EXPECT_EQ(f.plugin.callsOf("resizeTexture"), (Strings{"resizeTexture [100L,640,480]"}));
  EXPECT_EQ(descriptor->viewTextureId, 100);
  EXPECT_EQ(descriptor->hardwareTextureId, 9001);
  EXPECT_EQ(descriptor->width, 640);
  EXPECT_EQ(descriptor->height, 480);
  // Unlike at creation, the viewport is set only after the new resources exist, so a failure while
  // building them leaves the view at its old size. No destroy event appears, because target1 is
  // merely retired.
  EXPECT_EQ(f.journal.events,
            (Strings{"drainRequestFrameHooks", "flush", "createTexture color", "setExternalImage 9001",
                     "createTexture depth", "createRenderTarget", "attach view to swapchain " + f.swapChainId(),
                     "view setViewport 640x480", "view setRenderTarget target2"}));
  EXPECT_EQ(f.surfaces.retiredRenderTargetCount(), 1u);

  for (int i = 0; i < 5; ++i) f.frame();
  EXPECT_FALSE(f.journal.contains("destroy target1"));
  f.frame();
  EXPECT_TRUE(f.journal.contains("destroy target1"));
  EXPECT_EQ(f.surfaces.retiredRenderTargetCount(), 0u);
  EXPECT_EQ(f.plugin.callsOf("markTextureFrameAvailable").size(), 1u + 6u);  // the creation's, then one a frame
}

// Each retired target has its own count. target1 sees two frames before the second resize and four
// after it, six in all, and goes; target2 has then seen four, is still alive after its fifth and
// goes with its sixth. target3 is in use and stays.
TEST(NativeTextureSurfaceManager, TwoResizesRetireBothTargetsOnTheirOwnCounts) {
  SurfaceFixture f;
  auto descriptor = await(f.surfaces.createAndBind(f.view, 100, 100));
  await(f.surfaces.resize(descriptor, f.view, 200, 200));
  f.frame();
  f.frame();
  await(f.surfaces.resize(descriptor, f.view, 300, 300));
  EXPECT_EQ(f.surfaces.retiredRenderTargetCount(), 2u);
  for (int i = 0; i < 4; ++i) f.frame();  // sixth frame after the first resize
  EXPECT_TRUE(f.journal.contains("destroy target1"));
  EXPECT_FALSE(f.journal.contains("destroy target2"));
  f.frame();
  EXPECT_FALSE(f.journal.contains("destroy target2"));
  f.frame();  // sixth frame after the second resize
  EXPECT_TRUE(f.journal.contains("destroy target2"));
  EXPECT_FALSE(f.journal.contains("destroy target3"));
}

TEST(NativeTextureSurfaceManager, PluginRefusalsOfAResizeLeaveTheDescriptorAlone) {
  using Canned = FakeViewPlugin::Canned;
  struct Case {
    Canned answer;
    std::string message;
  };
  // The first three answers are errors and arrive with their codes. The last two are successes
  // that bring no image, one with no value and one with an empty list, and count as failures all
  // the same.
  const std::vector<Case> cases{
      {Canned{"NO_CONTEXT", "No rendering context", {}}, "NO_CONTEXT"},
      {Canned{"NOT_FOUND", "View texture not found", {}}, "NOT_FOUND"},
      {Canned{"CREATE_FAILED", "Failed to create new D3D texture", {}}, "CREATE_FAILED"},
      {Canned{std::nullopt, std::nullopt, {}}, "Native texture resize returned no external image"},
      {Canned{std::nullopt, std::nullopt, toolkit::EncodableList{}}, "Native texture resize returned no external image"},
  };
  for (const Case& c : cases) {
    SurfaceFixture f;
    auto descriptor = await(f.surfaces.createAndBind(f.view, 100, 100));
    auto target = f.surfaces.renderTargetFor(f.view);
    f.plugin.answerNext("resizeTexture", c.answer);
    try {
      await(f.surfaces.resize(descriptor, f.view, 50, 60));
      ADD_FAILURE() << c.message;
    } catch (const toolkit::PlatformException& e) {
      EXPECT_EQ(e.code, c.message);
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(descriptor->hardwareTextureId, 9000) << c.message;
    EXPECT_EQ(descriptor->width, 100) << c.message;
    EXPECT_EQ(f.surfaces.renderTargetFor(f.view), target) << c.message;
    EXPECT_TRUE(f.plugin.callsOf("cancelResizeTexture").empty()) << "nothing is pending: " << c.message;
    EXPECT_FALSE(f.scheduler.isPaused());
  }
}

// The plug-in has already accepted the new size when the engine fails, so it has to be told to
// drop it. The engine's error reaches the caller even when that cancel fails too, and the cancel
// is not tried again.
TEST(NativeTextureSurfaceManager, AResizeTheEngineCannotFollowIsCancelledOnce) {
  LogCapture log;
  for (bool cancelFails : {false, true}) {
    SurfaceFixture f;
    auto descriptor = await(f.surfaces.createAndBind(f.view, 100, 100));
    auto target = f.surfaces.renderTargetFor(f.view);
    f.journal.events.clear();
    // The first set took color1 and depth2, so the resize makes color3 and then fails here; the
    // failing call yields no object, which leaves color3 alone to be destroyed.
    f.journal.failures.insert("createTexture depth");
    if (cancelFails) f.plugin.failNext("cancelResizeTexture", "BAD_ARGUMENT", "Missing View texture ID");
    try {
      await(f.surfaces.resize(descriptor, f.view, 400, 400));
      ADD_FAILURE();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "injected failure of createTexture depth");
    }
    EXPECT_EQ(f.plugin.callsOf("cancelResizeTexture"), (Strings{"cancelResizeTexture 100L"}));
    EXPECT_TRUE(f.journal.contains("destroy color3")) << "the new colour texture is rolled back";
    EXPECT_EQ(descriptor->hardwareTextureId, 9000);
    EXPECT_EQ(descriptor->height, 100);
    EXPECT_EQ(f.surfaces.renderTargetFor(f.view), target);
    EXPECT_EQ(f.surfaces.retiredRenderTargetCount(), 0u);
    EXPECT_EQ(f.plugin.pendingResize.count(100), cancelFails ? 1u : 0u);
  }
  EXPECT_EQ(log.count("Failed to cancel native Windows texture resize"), 1);
}

TEST(NativeTextureSurfaceManager, DestroyingAViewsTextureReleasesEverythingInOrder) {
  {
    SurfaceFixture f;
    await(f.surfaces.destroyForView(f.view));
    EXPECT_TRUE(f.plugin.calls.empty());
  }
  SurfaceFixture f;
  await(f.surfaces.createAndBind(f.view, 100, 100));
  f.journal.events.clear();
  await(f.surfaces.destroyForView(f.view));
  // The view lets go of the target first, so that it never refers to a destroyed one; the textures
  // follow once no target uses them.
  EXPECT_EQ(f.journal.events, (Strings{"drainRequestFrameHooks", "flush", "view setRenderTarget none",
                                       "destroy target1", "destroy color1", "destroy depth2"}));
  EXPECT_EQ(f.plugin.callsOf("destroyTexture"), (Strings{"destroyTexture 100L"}));
  EXPECT_TRUE(f.surfaces.registry().descriptors().empty());
  EXPECT_EQ(f.surfaces.renderTargetFor(f.view), nullptr);
  f.frame();
  EXPECT_EQ(f.plugin.callsOf("markTextureFrameAvailable"), (Strings{"markTextureFrameAvailable 100L"}))
      << "only the creation's mark: a destroyed texture gets none";
}

TEST(NativeTextureSurfaceManager, DestructionFailuresAreReportedWithoutLosingState) {
  {
    // The plug-in could not unregister the texture: the error reaches the caller, the
    // texture is forgotten all the same (its answer cannot be retried).
    SurfaceFixture f;
    await(f.surfaces.createAndBind(f.view, 100, 100));
    f.plugin.failNext("destroyTexture", "NO_CONTEXT", "Failed to unregister View texture");
    try {
      await(f.surfaces.destroyForView(f.view));
      ADD_FAILURE();
    } catch (const toolkit::PlatformException& e) {
      EXPECT_EQ(e.code, "NO_CONTEXT");
    }
    EXPECT_TRUE(f.surfaces.registry().descriptors().empty());
  }
  {
    // The render target could not be destroyed: nothing is released and the texture is bound
    // to the view again.
    SurfaceFixture f;
    auto descriptor = await(f.surfaces.createAndBind(f.view, 100, 100));
    f.journal.failures.insert("destroy target1");
    // The error leaves the operation before the plug-in is asked, and the manager still knows the
    // target, so a later attempt has something to destroy.
    EXPECT_THROW(await(f.surfaces.destroyForView(f.view)), std::runtime_error);
    EXPECT_TRUE(sameView(descriptor->boundView, f.view));
    EXPECT_TRUE(f.plugin.callsOf("destroyTexture").empty());
    EXPECT_NE(f.surfaces.renderTargetFor(f.view), nullptr);
  }
}

// Engine shutdown empties the registry without a destroyTexture for 100. The later creation still
// asks the plug-in first and is refused only when binding, so the new texture 101 has to be handed
// back.
TEST(NativeTextureSurfaceManager, AfterEngineShutdownNewTexturesAreRefusedAndReleased) {
  SurfaceFixture f;
  await(f.surfaces.createAndBind(f.view, 100, 100));
  f.surfaces.onEngineDestroyed();
  f.app.reset();
  EXPECT_TRUE(f.surfaces.registry().descriptors().empty());
  try {
    await(f.surfaces.createAndBind(f.view, 100, 100));
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Cannot bind a texture after Filament shutdown");
  }
  EXPECT_EQ(f.plugin.callsOf("createTexture").size(), 2u);
  EXPECT_EQ(f.plugin.callsOf("destroyTexture"), (Strings{"destroyTexture 101L"}));
}

// The three tasks are started together and awaited later. The plug-in's list shows the queue:
// texture 100 is made and released before the second creation asks for 101. The destroy at the end
// finds nothing bound to its view, whose creation failed, and sends nothing. A failure reaches its
// own caller and does not stop the next in line.
TEST(NativeTextureSurfaceManager, TextureOperationsRunOneAtATimeInCallOrder) {
  SurfaceFixture f;
  auto otherView = std::make_shared<FakeView>(f.journal, "other");
  f.journal.failures.insert("view setViewport 10x10");
  QCoro::Task<std::shared_ptr<PlatformTextureDescriptor>> failing = f.surfaces.createAndBind(f.view, 10, 10);
  QCoro::Task<std::shared_ptr<PlatformTextureDescriptor>> next = f.surfaces.createAndBind(otherView, 20, 20);
  QCoro::Task<void> gone = f.surfaces.destroyForView(f.view);
  EXPECT_THROW(await(std::move(failing)), std::runtime_error);
  auto descriptor = await(std::move(next));
  await(std::move(gone));
  EXPECT_TRUE(sameView(descriptor->boundView, otherView));
  // The failed creation sends no mark; the one that succeeded does.
  EXPECT_EQ(f.plugin.calls, (Strings{"createTexture [10,10,0,0]", "destroyTexture 100L", "createTexture [20,20,0,0]",
                                     "markTextureFrameAvailable 101L"}));
}

TEST(NativeTextureSurfaceManager, RenderingContextPointersComeFromThePlugin) {
  SurfaceFixture f;
  FilamentRenderingContext context = await(f.surfaces.getFilamentRenderingContext());
  EXPECT_EQ(context.driverPlatform, reinterpret_cast<void*>(0x5000));
  EXPECT_EQ(context.sharedContext, reinterpret_cast<void*>(0x6000));
  EXPECT_EQ(f.plugin.calls, (Strings{"getDriverPlatform 1", "getSharedContext 1"}));

  // An empty answer counts as a success without a value: the pointer becomes null and the shared
  // context is still asked for. The error planted below throws instead.
  f.plugin.answerNext("getDriverPlatform", {});
  context = await(f.surfaces.getFilamentRenderingContext());
  EXPECT_EQ(context.driverPlatform, nullptr);
  EXPECT_NE(context.sharedContext, nullptr);

  f.plugin.failNext("getSharedContext", "error", "context constructor raised");
  EXPECT_THROW(await(f.surfaces.getFilamentRenderingContext()), toolkit::PlatformException);

  await(f.surfaces.destroyFilamentRenderingContext());
  EXPECT_EQ(f.plugin.calls.back(), "destroyContext null");
}

}  // namespace
}  // namespace kestrune::viewer

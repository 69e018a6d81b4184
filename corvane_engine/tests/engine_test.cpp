/*
 * Exercises the engine-level exports against a real Filament engine: creation, views, cameras,
 * lights, transforms, fences, entities and the debug registry. EngineFixture makes the engine on a
 * render thread, and the tests send work there with onRenderThread, which blocks until the lambda
 * has returned. Exports with RenderThread in their name answer later through a callback that
 * captures nothing, so those tests reach a local Completions through a static or namespace-scope
 * pointer, set before the call, and then wait on it. Exports that report by printing are checked
 * by capturing stdout around the call. Tests on the fixture are skipped when DISPLAY is unset or
 * empty.
 */
#include <filament/Engine.h>
#include <filament/IndirectLight.h>
#include <filament/Scene.h>
#include <filament/Texture.h>
#include <filament/Skybox.h>
#include <filament/TransformManager.h>
#include <filament/View.h>
#include <filament/DebugRegistry.h>
#include <math/mat4.h>
#include <utils/Entity.h>
#include <utils/EntityManager.h>
#include <utils/NameComponentManager.h>

#include <dirent.h>
#include <sched.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "engine_test_support.h"
#include "toolkit/processors/processor_limit.h"
#include "toolkit/testing/one_processor_child.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

// Set this to a live Completions before Engine_createRenderThread is called; the creation callback
// captures nothing and finds its target here.
Completions* engineSink = nullptr;

// Builds its own thread and engine instead of using EngineFixture, because creation through the
// callback is itself what is tested. The teardown order matters: the engine is destroyed on its
// thread while that thread still runs, and the thread goes afterwards.
TEST(EngineCreation, TwinAnswersLaterAndTheEnginesTwinsRunOnItsThread) {
  CORVANE_REQUIRE_DISPLAY();
  auto* thread = static_cast<RenderThread*>(RenderThread_create());
  Completions engines;
  engineSink = &engines;
  // Vulkan is asked for; the engine runs on OpenGL and says so once.
  ::testing::internal::CaptureStdout();
  // The lambda captures nothing so that it can serve as a plain function pointer; the engine
  // handle travels as an int64_t because Completions stores integers.
  Engine_createRenderThread(2, nullptr, nullptr, 1, false,
                            [](TEngine* e) { engineSink->add(reinterpret_cast<int64_t>(e)); });
  // The wait gives up after 20 seconds. It has to be an ASSERT, since values[0] does not exist if
  // the callback never came.
  ASSERT_TRUE(engines.waitFor(1));
  auto* engine = reinterpret_cast<TEngine*>(engines.values[0]);
  ASSERT_NE(engine, nullptr);
  // Nothing in this test calls registerOwner, so the owner found here was registered on the way
  // through the export. EngineFixture uses the plain Engine_create and registers the owner by
  // hand.
  EXPECT_EQ(rendering::registeredOwner(engine), thread);
  EXPECT_EQ(onRenderThread([&] { return engine->getBackend(); }),
            filament::Engine::Backend::OPENGL);

  // Both are static so that the captureless callback can use them. viewThread is written before
  // add takes the lock, and waitFor takes the same lock, so the test sees the finished write.
  static std::thread::id viewThread;
  static Completions* viewSink;
  Completions views;
  viewSink = &views;
  Engine_createViewRenderThread(engine, [](TView* v) {
    viewThread = std::this_thread::get_id();
    viewSink->add(reinterpret_cast<int64_t>(v));
  });
  ASSERT_TRUE(views.waitFor(1));
  EXPECT_NE(views.values[0], 0);
  // The id is compared inside a second task on the render thread, which proves that the view
  // callback ran there and not on the thread that made the request.
  EXPECT_TRUE(onRenderThread([] { return std::this_thread::get_id() == viewThread; }));
  EXPECT_EQ(rendering::registeredOwner(reinterpret_cast<void*>(views.values[0])), thread);
  onRenderThread([&] {
    Engine_destroy(engine);
    return 0;
  });
  RenderThread_destroy(thread);
  // The capture ends after the thread is destroyed, so text printed from that thread is included.
  // The check searches for a substring, which lets other output of the engine pass.
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("WARNING - backend 2 is not available; the engine runs on OpenGL\n"),
            std::string::npos);
}

// Needs no display and does not skip without one: it points DISPLAY at a server that cannot answer
// and expects a null engine with a message.
TEST(EngineCreation, AnUnreachableDisplayFailsTheCreationInsteadOfEndingTheProcess) {
  const char* previous = std::getenv("DISPLAY");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = previous ? previous : "";
  setenv("DISPLAY", ":4999", 1);  // no server listens there
  ::testing::internal::CaptureStdout();
  TEngine* engine = Engine_create(1, nullptr, nullptr, 1, false);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The variable is restored before the first expectation, since later tests in this process read
  // DISPLAY to decide whether to skip.
  if (previous) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    // A null previous value means the variable was unset, which is not the same as empty, so it is
    // removed again.
    unsetenv("DISPLAY");
  }
  EXPECT_EQ(engine, nullptr);
  EXPECT_NE(out.find("cannot open the X display; no engine was created"), std::string::npos) << out;
}

// The flags are single bits that callers combine with OR, so their numbers are part of the
// interface. Transparent with stencil, for example, is 1 | 32 = 33.
TEST(EngineConstants, SwapChainFlagsHaveFilamentsValues) {
  EXPECT_EQ(TSWAP_CHAIN_CONFIG_TRANSPARENT, 1u);
  EXPECT_EQ(TSWAP_CHAIN_CONFIG_READABLE, 2u);
  EXPECT_EQ(TSWAP_CHAIN_CONFIG_APPLE_CVPIXELBUFFER, 8u);
  EXPECT_EQ(TSWAP_CHAIN_CONFIG_HAS_STENCIL_BUFFER, 32u);
  EXPECT_EQ(TSWAP_CHAIN_CONFIG_TRANSPARENT | TSWAP_CHAIN_CONFIG_HAS_STENCIL_BUFFER, 33u);
}

using EngineTest = EngineFixture;

// Run by the next test, in a program started on one processor: Filament pins its backend
// thread to the machine's last processor and its job threads to the first ones, again as they
// wake; after a frame, every thread of the program is still on the processor it was given.
TEST_F(EngineTest, DISABLED_AfterAFrameEveryThreadIsOnTheProcessorGiven) {
  ASSERT_NE(engine, nullptr);
  // The pixels are dropped; the frame is drawn to get the engine's threads started and woken
  // before their processors are read.
  renderAndReadPixels(nullptr);
  const cpu_set_t& given = toolkit::processorsGiven();
  // Guards the precondition: with more than one processor given, this is not the situation the
  // test is meant for, and it stops here.
  ASSERT_EQ(CPU_COUNT(&given), 1);
  // On Linux this directory has one entry per thread of the process, named by its thread id.
  DIR* tasks = opendir("/proc/self/task");
  ASSERT_NE(tasks, nullptr);
  int threads = 0;
  while (const dirent* entry = readdir(tasks)) {
    // Skips the "." and ".." entries, which are not threads.
    if (entry->d_name[0] == '.') continue;
    const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
    cpu_set_t own;
    // A thread may end between the directory read and this call, so a failure here is passed over
    // and not counted.
    if (sched_getaffinity(tid, sizeof(own), &own) != 0) continue;  // ended meanwhile
    // The comm file holds the thread's name, read so that a failure says which thread strayed.
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    ++threads;
    EXPECT_TRUE(CPU_EQUAL(&own, &given)) << name << " runs on " << CPU_COUNT(&own) << " other processors";
  }
  closedir(tasks);
  // Keeps the loop from passing emptily: at least four threads must have been looked at.
  EXPECT_GT(threads, 3);
}

// Runs the disabled test above in a child process held to one processor and judges it by its exit
// status. The DISABLED_ prefix keeps that test out of a plain run, where the program may have
// several processors.
TEST(EngineThreads, KeepToTheProcessorTheProgramWasStartedOn) {
  CORVANE_REQUIRE_DISPLAY();
  // Processor 0 and the last one are excluded because Filament pins threads to them itself; on one
  // of those, a thread could match the given processor by coincidence. With 8 processors the
  // excluded pair is 0 and 7.
  const int cpu = toolkit::testing::processorOtherThan({0, int(std::thread::hardware_concurrency()) - 1});
  if (cpu < 0) GTEST_SKIP() << "this program may run only on the processors Filament pins to";
  const int status =
      toolkit::testing::runTestsOnOneProcessor("EngineTest.DISABLED_AfterAFrameEveryThreadIsOnTheProcessorGiven", cpu);
  // The status is in the form used by wait, so a child ended by a signal fails here before its
  // exit code is read.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Filament turns shadowing on for a new view by default, so the export has to switch it off. The
// options are first read from the Filament view and then once more through
// View_getAmbientOcclusionOptions, which checks the conversion to the library's own struct.
TEST_F(EngineTest, NewViewsHaveShadowsOcclusionAndDynamicResolutionOff) {
  onRenderThread([this] {
    TView* fresh = Engine_createView(engine);
    EXPECT_FALSE(fresh->isShadowingEnabled());
    EXPECT_FALSE(fresh->getAmbientOcclusionOptions().enabled);
    EXPECT_FALSE(fresh->getAmbientOcclusionOptions().ssct.enabled);
    EXPECT_FLOAT_EQ(fresh->getAmbientOcclusionOptions().radius, 0.3f);
    const auto dynamic = fresh->getDynamicResolutionOptions();
    EXPECT_FALSE(dynamic.enabled);
    EXPECT_FLOAT_EQ(dynamic.minScale.x, 0.5f);
    EXPECT_FLOAT_EQ(dynamic.maxScale.y, 1.0f);
    const TAmbientOcclusionOptions ao = View_getAmbientOcclusionOptions(fresh);
    EXPECT_FLOAT_EQ(ao.bilateralThreshold, 0.05f);
    EXPECT_FALSE(ao.bentNormals);
    Engine_destroyView(engine, fresh);
    return 0;
  });
}

TEST_F(EngineTest, CameraComponentOfEntityZeroIsNullAndOfTheCameraEntityIsTheCamera) {
  onRenderThread([this] {
    // Entity 0 is Filament's null entity.
    EXPECT_EQ(Engine_getCameraComponent(engine, 0), nullptr);
    EXPECT_EQ(Engine_getCameraComponent(engine, cameraEntity), camera);
    const EntityId other = EntityManager_createEntity(entityManager);
    EXPECT_EQ(Engine_getCameraComponent(engine, other), nullptr);
    TCamera* second = Engine_createCamera(engine, other);
    EXPECT_EQ(Camera_getEntity(second), other);
    Engine_destroyCamera(engine, second);
    // The entity itself has not been destroyed, so the null shows that the camera component was
    // removed from an entity that still exists.
    EXPECT_EQ(Engine_getCameraComponent(engine, other), nullptr);
    return 0;
  });
}

TEST_F(EngineTest, ColouredSkyboxIsDestroyedAlone) {
  // The lambda returns nothing because ASSERT_NE leaves with a plain return, which would not
  // compile beside a returned value.
  onRenderThread([this] {
    TSkybox* sky = Engine_buildColoredSkybox(engine, 0.1f, 0.2f, 0.3f, 1.0f);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->getTexture(), nullptr);
    ::testing::internal::CaptureStdout();
    // A colour skybox has no texture to go with it, and its destroy must finish without printing
    // anything.
    Engine_destroySkybox(engine, sky);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  });
}

TEST_F(EngineTest, IndirectLightFromHarmonicsWithNoOptionalArgumentsHasIntensityOnly) {
  onRenderThread([this] {
    // Both optional pointers are null, and the light must still be built, carrying the intensity
    // alone.
    TIndirectLight* light =
        Engine_buildIndirectLightFromIrradianceHarmonics(engine, nullptr, nullptr, 30000.0f);
    ASSERT_NE(light, nullptr);
    EXPECT_FLOAT_EQ(light->getIntensity(), 30000.0f);
    EXPECT_EQ(light->getReflectionsTexture(), nullptr);
    EXPECT_EQ(light->getIrradianceTexture(), nullptr);
    // Three bands of harmonics are 9 coefficients of 3 colour channels, hence 27 floats. The first
    // three are the red, green and blue of the constant term.
    float sh[27] = {};
    sh[0] = sh[1] = sh[2] = 1.0f;
    TIndirectLight* shLight = Engine_buildIndirectLightFromIrradianceHarmonics(engine, nullptr, sh, 5.0f);
    EXPECT_NE(shLight, nullptr);
    Engine_destroyIndirectLight(engine, light);
    Engine_destroyIndirectLight(engine, shLight);
  });
}

TEST_F(EngineTest, IndirectLightFromANullIrradianceTextureIsRefused) {
  ::testing::internal::CaptureStdout();
  TIndirectLight* light = onRenderThread([this] {
    return Engine_buildIndirectLightFromIrradianceTexture(engine, nullptr, nullptr, 1.0f);
  });
  // The capture can be started and read on the test's thread although the message is printed on
  // the render thread: it redirects the process's output, and onRenderThread has waited for the
  // call to end.
  EXPECT_EQ(light, nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Irradiance texture must not be empty\n");
}

TEST_F(EngineTest, SetTransformOnAnEntityWithoutTransformChangesNothing) {
  onRenderThread([this] {
    auto& tm = engine->getTransformManager();
    const EntityId placed = EntityManager_createEntity(entityManager);
    // Gives a transform component to this entity alone; the bare one stays without, so both paths
    // of the setter are covered.
    tm.create(utils::Entity::import(placed));
    const EntityId bare = EntityManager_createEntity(entityManager);
    double4x4 move{};
    // Builds an identity matrix and then puts a translation of 0.1 along x into column 3.
    for (int i = 0; i < 4; ++i) move.col[i][i] = 1.0;
    move.col[3][0] = 0.1;
    ::testing::internal::CaptureStdout();
    Engine_setTransform(engine, bare, move);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Transform instance not valid\n");
    // The refused call must not have added a component to the entity either.
    EXPECT_FALSE(tm.getInstance(utils::Entity::import(bare)));
    Engine_setTransform(engine, placed, move);
    const auto local = tm.getTransform(tm.getInstance(utils::Entity::import(placed)));
    // The input is a double and Filament returns floats here, so the expected value is 0.1
    // narrowed to float, compared exactly.
    EXPECT_EQ(local[3][0], 0.1f);
    return 0;
  });
}

TEST_F(EngineTest, ManagersAreRegisteredWithTheEnginesThread) {
  onRenderThread([this] {
    TEntityManager* em = Engine_getEntityManager(engine);
    TTransformManager* tm = Engine_getTransformManager(engine);
    TRenderableManager* rm = Engine_getRenderableManager(engine);
    EXPECT_EQ(rendering::registeredOwner(em), thread);
    EXPECT_EQ(rendering::registeredOwner(tm), thread);
    EXPECT_EQ(rendering::registeredOwner(rm), thread);
    // The light manager is checked by address: the export must hand out Filament's own object.
    EXPECT_EQ(Engine_getLightManager(engine), &engine->getLightManager());
    EXPECT_EQ(rendering::registeredOwner(scene), thread);
    return 0;
  });
  // Called from the test's own thread, unlike the lookups above.
  const int32_t level = Engine_getSupportedFeatureLevel(engine);
  EXPECT_GE(level, 0);
  EXPECT_LE(level, 3);
  // The limit is answered without an engine, so null is a valid argument.
  EXPECT_EQ(Engine_getMaxAutomaticInstances(nullptr), 64);
}

TEST_F(EngineTest, FenceTwinWaitsAndCompletes) {
  // One static pointer serves both callbacks. It is moved to the second Completions only after the
  // first callback has been seen, so neither result can land in the wrong place.
  static Completions* sink;
  Completions fences, done;
  sink = &fences;
  Engine_createFenceRenderThread(engine, [](TFence* f) { sink->add(reinterpret_cast<int64_t>(f)); });
  ASSERT_TRUE(fences.waitFor(1));
  auto* fence = reinterpret_cast<TFence*>(fences.values[0]);
  ASSERT_NE(fence, nullptr);
  EXPECT_EQ(rendering::registeredOwner(fence), thread);
  sink = &done;
  // The 9 is an arbitrary id; getting it back ties the completion to this request.
  Fence_waitAndDestroyRenderThread(fence, 9, [](int32_t id) { sink->add(id); });
  ASSERT_TRUE(done.waitFor(1));
  EXPECT_EQ(done.values[0], 9);
}

TEST_F(EngineTest, EntitiesAreDistinctAndNonZero) {
  static Completions* sink;
  Completions made;
  sink = &made;
  EntityManager_createEntityRenderThread(entityManager, [](int32_t e) { sink->add(e); });
  EntityManager_createEntityRenderThread(entityManager, [](int32_t e) { sink->add(e); });
  // Both requests are queued before the wait, so the ids are compared only once the two callbacks
  // have run.
  ASSERT_TRUE(made.waitFor(2));
  EXPECT_NE(made.values[0], 0);
  EXPECT_NE(made.values[1], 0);
  EXPECT_NE(made.values[0], made.values[1]);
}

// Needs neither engine nor display: the entity comes from Filament's process-wide EntityManager.
TEST(NameComponentManager, NamesAreNullWithoutAComponentAndNullDestroyIsHarmless) {
  NameComponentManager_destroy(nullptr);
  TNameComponentManager* names = NameComponentManager_create();
  ASSERT_NE(names, nullptr);
  auto entity = utils::EntityManager::get().create();
  const EntityId id = utils::Entity::smuggle(entity);
  // A missing component gives null, not an empty string.
  EXPECT_EQ(NameComponentManager_getName(names, id), nullptr);
  names->addComponent(entity);
  // The instance exists only after addComponent, so the name has to be set in this order.
  names->setName(names->getInstance(entity), "node");
  EXPECT_STREQ(NameComponentManager_getName(names, id), "node");
  NameComponentManager_destroy(names);
}

TEST_F(EngineTest, DebugRegistryRefusesUnknownNamesAndLeavesOutputsUntouched) {
  void* registry = Engine_getDebugRegistry(engine);
  ASSERT_NE(registry, nullptr);
  // Starting values that a failed getter would hardly write, so a stray default such as false or 0
  // shows up in the checks below.
  bool flag = true;
  int32_t number = 1234;
  float real = 5.5f;
  EXPECT_FALSE(DebugRegistry_hasProperty(registry, "no.such.property"));
  EXPECT_FALSE(DebugRegistry_getProperty_bool(registry, "no.such.property", &flag));
  EXPECT_FALSE(DebugRegistry_getProperty_int(registry, "no.such.property", &number));
  EXPECT_FALSE(DebugRegistry_getProperty_float(registry, "no.such.property", &real));
  EXPECT_FALSE(DebugRegistry_setProperty_bool(registry, "no.such.property", false));
  EXPECT_FALSE(DebugRegistry_setProperty_int(registry, "no.such.property", 1));
  EXPECT_FALSE(DebugRegistry_setProperty_float(registry, "no.such.property", 1.0f));
  EXPECT_TRUE(flag);
  EXPECT_EQ(number, 1234);
  EXPECT_EQ(real, 5.5f);

  // Every property the engine lists reads back through the export of its type.
  auto* r = static_cast<filament::DebugRegistry*>(registry);
  auto [properties, count] = r->getProperties();
  for (size_t i = 0; i < count; ++i) {
    const char* name = properties[i].name;
    EXPECT_TRUE(DebugRegistry_hasProperty(registry, name)) << name;
    // Other property types than BOOL and FLOAT get just the existence check above. A BOOL is
    // written back with its own value, which changes no engine setting, and reading it as an int
    // must be refused.
    if (properties[i].type == filament::DebugRegistry::BOOL) {
      bool value = false;
      EXPECT_TRUE(DebugRegistry_getProperty_bool(registry, name, &value)) << name;
      EXPECT_TRUE(DebugRegistry_setProperty_bool(registry, name, value)) << name;
      EXPECT_FALSE(DebugRegistry_getProperty_int(registry, name, &number)) << name;
    } else if (properties[i].type == filament::DebugRegistry::FLOAT) {
      float value = 0;
      EXPECT_TRUE(DebugRegistry_getProperty_float(registry, name, &value)) << name;
      // Writes a changed value to prove that the setter takes effect, then puts the old one back
      // below.
      EXPECT_TRUE(DebugRegistry_setProperty_float(registry, name, value + 1.0f)) << name;
      float back = 0;
      DebugRegistry_getProperty_float(registry, name, &back);
      EXPECT_EQ(back, value + 1.0f) << name;
      DebugRegistry_setProperty_float(registry, name, value);
    }
  }
}

// The library's counts of live objects: made through its functions, gone with their destroy
// (a handle it did not make changes nothing), read-only and answered for any registry.
TEST_F(EngineTest, DebugRegistryCountsTheLiveObjectsMadeThroughTheLibrary) {
  void* registry = Engine_getDebugRegistry(engine);
  // Starts from -1 so that a getter that reports success without writing cannot look like a count
  // of zero.
  auto count = [&](const char* name) {
    int32_t n = -1;
    EXPECT_TRUE(DebugRegistry_hasProperty(registry, name)) << name;
    EXPECT_TRUE(DebugRegistry_getProperty_int(registry, name, &n)) << name;
    return n;
  };
  // The fixture has already made a view, so the test compares against these starting counts and
  // not against zero.
  const int32_t textures = count("corvane.live.textures");
  const int32_t views = count("corvane.live.views");
  const int32_t instances = count("corvane.live.materialInstances");
  const int32_t materials = count("corvane.live.materials");
  onRenderThread([&] {
    TTexture* a = Texture_build(engine, 4, 4, 1, 1, 0x10, 0, 0, 30);
    TTexture* b = Texture_build(engine, 4, 4, 1, 1, 0x10, 0, 0, 30);
    TView* view = Engine_createView(engine);
    TMaterial* material = Material_createImageMaterial(engine);
    TMaterialInstance* instance = Material_createInstance(material);
    EXPECT_EQ(count("corvane.live.textures"), textures + 2);
    EXPECT_EQ(count("corvane.live.views"), views + 1);
    // One more, although a material was made too: creating the material adds nothing to the
    // instance count.
    EXPECT_EQ(count("corvane.live.materialInstances"), instances + 1);
    EXPECT_EQ(count("corvane.live.materials"), materials + 1);
    Engine_destroyTexture(engine, a);
    Engine_destroyTexture(engine, a);  // the second destroy of one texture counts once
    EXPECT_EQ(count("corvane.live.textures"), textures + 1);
    // A texture made around the library is not its own to count.
    auto* foreign = filament::Texture::Builder().width(2).height(2).levels(1).build(*engine);
    // Texture b is the one still alive here, so the count must stay one above the start.
    Engine_destroyTexture(engine, foreign);
    EXPECT_EQ(count("corvane.live.textures"), textures + 1);
    Engine_destroyTexture(engine, b);
    Engine_destroyView(engine, view);
    // The instance goes before its material, as Filament requires.
    Engine_destroyMaterialInstance(engine, instance);
    Engine_destroyMaterial(engine, material);
    return 0;
  });
  EXPECT_EQ(count("corvane.live.textures"), textures);
  EXPECT_EQ(count("corvane.live.views"), views);
  EXPECT_EQ(count("corvane.live.materialInstances"), instances);
  EXPECT_EQ(count("corvane.live.materials"), materials);
  // The counts cannot be written, and other names stay Filament's.
  EXPECT_FALSE(DebugRegistry_setProperty_int(registry, "corvane.live.textures", 7));
  EXPECT_EQ(count("corvane.live.textures"), textures);
  int32_t n = 5;
  EXPECT_FALSE(DebugRegistry_getProperty_int(registry, "corvane.live.nothing", &n));
  EXPECT_EQ(n, 5);
  // A null registry is accepted because these counts belong to the library.
  EXPECT_TRUE(DebugRegistry_getProperty_int(nullptr, "corvane.live.views", &n));
}

TEST_F(EngineTest, ExecutePrintsItsWarningOnly) {
  ::testing::internal::CaptureStdout();
  Engine_execute(engine);
  // The whole output is compared, so one extra line would fail the test.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "WARNING - ignored on non-WASM\n");
}

}  // namespace

namespace {
using TextureTest = corvane::testing::EngineFixture;
// The capture starts after the first destroy, so it covers the repeated one alone. By then the
// handle is stale, and the call must neither fail nor print.
TEST_F(TextureTest, DestroyingATextureTwiceDestroysItOnce) {
  corvane::testing::onRenderThread([this] {
    auto* texture = filament::Texture::Builder().width(4).height(4).levels(1).build(*engine);
    Engine_destroyTexture(engine, texture);
    ::testing::internal::CaptureStdout();
    Engine_destroyTexture(engine, texture);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    return 0;
  });
}
}  // namespace

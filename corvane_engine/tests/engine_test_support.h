#pragma once
// Declarations of the exports the tests call, and helpers that run code on the
// library's render thread and wait for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <filament/Engine.h>
#include <filament/Texture.h>

#include "c_api/api_types.h"
#include "rendering/render_thread.h"

extern "C" {
using IdCb = void (*)(int32_t);
void* RenderThread_create();
void* RenderThread_createForCanvas(const char*);
void RenderThread_destroy(void*);
void RenderThread_addTask(void (*)());
const char* RenderThread_getActiveCanvasSelector();
void RenderThread_registerOwnerFromOwner(void*, void*);

extern const uint64_t TSWAP_CHAIN_CONFIG_TRANSPARENT;
extern const uint64_t TSWAP_CHAIN_CONFIG_READABLE;
extern const uint64_t TSWAP_CHAIN_CONFIG_APPLE_CVPIXELBUFFER;
extern const uint64_t TSWAP_CHAIN_CONFIG_HAS_STENCIL_BUFFER;

TEngine* Engine_create(TBackend, void*, void*, uint8_t, bool);
void Engine_createRenderThread(TBackend, void*, void*, uint8_t, bool, void (*)(TEngine*));
void Engine_destroy(TEngine*);
TRenderer* Engine_createRenderer(TEngine*);
void Engine_destroyRenderer(TEngine*, TRenderer*);
TView* Engine_createView(TEngine*);
void Engine_createViewRenderThread(TEngine*, void (*)(TView*));
void Engine_destroyView(TEngine*, TView*);
TScene* Engine_createScene(TEngine*);
void Engine_destroyScene(TEngine*, TScene*);
TCamera* Engine_createCamera(TEngine*, EntityId);
TCamera* Engine_getCameraComponent(TEngine*, EntityId);
void Engine_destroyCamera(TEngine*, TCamera*);
TFence* Engine_createFence(TEngine*);
void Engine_createFenceRenderThread(TEngine*, void (*)(TFence*));
TSwapChain* Engine_createHeadlessSwapChain(TEngine*, uint32_t, uint32_t, uint64_t);
void Engine_destroySwapChain(TEngine*, TSwapChain*);
TSkybox* Engine_buildColoredSkybox(TEngine*, float, float, float, float);
void Engine_destroySkybox(TEngine*, TSkybox*);
TIndirectLight* Engine_buildIndirectLightFromIrradianceHarmonics(TEngine*, TTexture*, float*, float);
TIndirectLight* Engine_buildIndirectLightFromIrradianceTexture(TEngine*, TTexture*, TTexture*, float);
void Engine_destroyIndirectLight(TEngine*, TIndirectLight*);
void Engine_destroyTexture(TEngine*, TTexture*);
bool Engine_flushAndWait(TEngine*);
void Engine_execute(TEngine*);
void Engine_executeRenderThread(TEngine*, uint32_t, IdCb);
TEntityManager* Engine_getEntityManager(TEngine*);
TTransformManager* Engine_getTransformManager(TEngine*);
TRenderableManager* Engine_getRenderableManager(TEngine*);
TLightManager* Engine_getLightManager(TEngine*);
void* Engine_getDebugRegistry(TEngine*);
int32_t Engine_getSupportedFeatureLevel(TEngine*);
int32_t Engine_getMaxAutomaticInstances(TEngine*);
void Engine_setTransform(TEngine*, EntityId, double4x4);

EntityId EntityManager_createEntity(TEntityManager*);
void EntityManager_destroyEntity(TEntityManager*, EntityId);
void EntityManager_createEntityRenderThread(TEntityManager*, void (*)(int32_t));
void EntityManager_destroyEntityRenderThread(TEntityManager*, EntityId, uint32_t, IdCb);
TNameComponentManager* NameComponentManager_create();
void NameComponentManager_destroy(TNameComponentManager*);
const char* NameComponentManager_getName(TNameComponentManager*, EntityId);
void Fence_waitAndDestroy(TFence*);
void Fence_waitAndDestroyRenderThread(TFence*, uint32_t, IdCb);
bool DebugRegistry_hasProperty(void*, const char*);
bool DebugRegistry_getProperty_bool(void*, const char*, bool*);
bool DebugRegistry_getProperty_int(void*, const char*, int32_t*);
bool DebugRegistry_getProperty_float(void*, const char*, float*);
bool DebugRegistry_setProperty_bool(void*, const char*, bool);
bool DebugRegistry_setProperty_int(void*, const char*, int32_t);
bool DebugRegistry_setProperty_float(void*, const char*, float);

bool Renderer_beginFrame(TRenderer*, TSwapChain*, uint64_t);
void Renderer_beginFrameRenderThread(TRenderer*, TSwapChain*, uint64_t, void (*)(bool));
void Renderer_endFrame(TRenderer*);
void Renderer_render(TRenderer*, TView*);
void Renderer_readPixels(TRenderer*, uint32_t, uint32_t, uint32_t, uint32_t, TRenderTarget*, int32_t,
                         int32_t, uint8_t*, uint64_t);
void Renderer_setClearOptions(TRenderer*, double, double, double, double, uint8_t, bool, bool);
void Renderer_setFrameRateOptions(TRenderer*, float, float, double, uint8_t);

TRenderTarget* RenderTarget_create(TEngine*, TTexture*, TTexture*);
void RenderTarget_createRenderThread(TEngine*, TTexture*, TTexture*, void (*)(TRenderTarget*));
bool RenderTarget_destroy(TEngine*, TRenderTarget*);
TTexture* RenderTarget_getColorTexture(TRenderTarget*);
TTexture* RenderTarget_getDepthTexture(TRenderTarget*);

void View_setScene(TView*, TScene*);
TScene* View_getScene(TView*);
void View_setCamera(TView*, TCamera*);
TCamera* View_getCamera(TView*);
void View_setRenderTarget(TView*, TRenderTarget*);
TRenderTarget* View_getRenderTarget(TView*);
void View_setViewport(TView*, uint32_t, uint32_t);
corvane::TViewport View_getViewport(TView*);
void View_setName(TView*, const char*);
const char* View_getName(TView*);
void View_getNameRenderThread(TView*, void (*)(const char*));
void View_setBlendMode(TView*, int32_t);
void View_setRenderQuality(TView*, int32_t);
void View_setPostProcessing(TView*, bool);
void View_setDitheringEnabled(TView*, bool);
bool View_isDitheringEnabled(TView*);
void View_setFrustumCullingEnabled(TView*, bool);
void View_setFrontFaceWindingInverted(TView*, bool);
void View_setStencilBufferEnabled(TView*, bool);
bool View_isStencilBufferEnabled(TView*);
void View_setTransparentPickingEnabled(TView*, bool);
bool View_isTransparentPickingEnabled(TView*);
void View_setLayerEnabled(TView*, int32_t, bool);
void View_setShadowsEnabled(TView*, bool);
void View_setShadowType(TView*, int32_t);
int32_t View_getShadowType(TView*);
void View_setSoftShadowOptions(TView*, corvane::TSoftShadowOptions);
corvane::TSoftShadowOptions View_getSoftShadowOptions(TView*);
void View_setVsmShadowOptions(TView*, corvane::TVsmShadowOptions);
corvane::TVsmShadowOptions View_getVsmShadowOptions(TView*);
void View_setAmbientOcclusionOptions(TView*, corvane::TAmbientOcclusionOptions);
corvane::TAmbientOcclusionOptions View_getAmbientOcclusionOptions(TView*);
void View_setAntiAliasing(TView*, bool, bool, bool);
void View_setBloom(TView*, bool, float);
void View_setBloomRenderThread(TView*, bool, double, uint32_t, IdCb);
void View_setDepthOfField(TView*, bool, float, float, bool, int32_t, int32_t);
void View_setFogOptions(TView*, corvane::TFogOptions);
corvane::TFogOptions View_getFogOptions(TView*);
void View_setVignette(TView*, bool, float, float, float);
void View_setVignetteRenderThread(TView*, bool, double, double, double, uint32_t, IdCb);
void View_setColorGrading(TView*, TColorGrading*);
TColorGrading* View_getColorGrading(TView*);
void View_pick(TView*, uint32_t, uint32_t, uint32_t, PickCallback);
void View_pickRenderThread(TView*, uint32_t, uint32_t, uint32_t, PickCallback);

void Camera_setProjection(TCamera*, int32_t, double, double, double, double, double, double);
void Camera_setProjectionFromFov(TCamera*, double, double, double, double, uint8_t);
void Camera_setLensProjection(TCamera*, double, double, double, double);
void Camera_setCustomProjectionWithCulling(TCamera*, double4x4, double, double);
void Camera_setModelMatrix(TCamera*, double4x4);
void Camera_lookAt(TCamera*, double3, double3, double3);
void Camera_setExposure(TCamera*, float, float, float);
void Camera_setFocusDistance(TCamera*, float);
double4x4 Camera_getProjectionMatrix(TCamera*);
double4x4 Camera_getCullingProjectionMatrix(TCamera*);
double4x4 Camera_getModelMatrix(TCamera*);
double4x4 Camera_getViewMatrix(TCamera*);
void Camera_getFrustum(TCamera*, double*);
double Camera_getNear(TCamera*);
double Camera_getCullingFar(TCamera*);
float Camera_getFov(TCamera*, uint8_t);
double Camera_getFocalLength(TCamera*);
double Camera_getFocusDistance(TCamera*);
float Camera_getAperture(TCamera*);
float Camera_getShutterSpeed(TCamera*);
float Camera_getSensitivity(TCamera*);
EntityId Camera_getEntity(TCamera*);

void Scene_addEntity(TScene*, EntityId);
void Scene_removeEntity(TScene*, EntityId);
void Scene_addEntityRenderThread(TScene*, EntityId, uint32_t, IdCb);
void Scene_setSkybox(TScene*, TSkybox*);
void Scene_setIndirectLight(TScene*, TIndirectLight*);
void Skybox_setColor(TSkybox*, double, double, double, double);
void IndirectLight_setRotation(TIndirectLight*, const double*);
}

namespace corvane::testing {

inline bool haveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

#define CORVANE_REQUIRE_DISPLAY()                                              \
  do {                                                                         \
    if (!::corvane::testing::haveDisplay()) GTEST_SKIP() << "no X display (DISPLAY is unset)"; \
  } while (0)

// Runs `fn` on the default render thread and waits for its result.
template <class Fn>
auto onRenderThread(Fn fn) -> decltype(fn()) {
  using R = decltype(fn());
  std::packaged_task<R()> task(std::move(fn));
  std::future<R> result = task.get_future();
  auto holder = std::make_shared<std::packaged_task<R()>>(std::move(task));
  corvane::rendering::activeOrDefaultThread()->append([holder] { (*holder)(); });
  return result.get();
}

// Waits until every task queued so far on the thread has run.
inline void drain(RenderThread* thread) {
  std::promise<void> done;
  thread->append([&] { done.set_value(); });
  done.get_future().wait();
}

// Collects completion values from callbacks on the render thread.
struct Completions {
  std::mutex lock;
  std::condition_variable signal;
  std::vector<int64_t> values;

  void add(int64_t v) {
    {
      std::lock_guard g(lock);
      values.push_back(v);
    }
    signal.notify_all();
  }
  bool waitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock g(lock);
    return signal.wait_for(g, timeout, [&] { return values.size() >= count; });
  }
};

// An engine on the default render thread with one renderer, 64x64 headless swap
// chain, view, scene and camera; everything is made and destroyed on that thread.
class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_DISPLAY();
    thread = static_cast<RenderThread*>(RenderThread_create());
    ASSERT_NE(thread, nullptr);
    engine = onRenderThread([] { return Engine_create(1, nullptr, nullptr, 1, false); });
    ASSERT_NE(engine, nullptr);
    corvane::rendering::registerOwner(engine, thread);
    onRenderThread([this] {
      renderer = Engine_createRenderer(engine);
      swapChain = Engine_createHeadlessSwapChain(engine, 64, 64, 0);
      view = Engine_createView(engine);
      scene = Engine_createScene(engine);
      entityManager = Engine_getEntityManager(engine);
      cameraEntity = EntityManager_createEntity(entityManager);
      camera = Engine_createCamera(engine, cameraEntity);
      View_setScene(view, scene);
      View_setCamera(view, camera);
      View_setViewport(view, 64, 64);
      return 0;
    });
  }

  void TearDown() override {
    if (engine) {
      onRenderThread([this] {
        Engine_destroy(engine);
        return 0;
      });
    }
    if (thread) RenderThread_destroy(thread);
  }

  // Renders one frame of the view (the engine may skip a frame: up to three tries) and
  // reads back width x height RGBA8 pixels of `target` (null: the swap chain), top row
  // first. Unwritten bytes stay 7.
  std::vector<uint8_t> renderAndReadPixels(TRenderTarget* target, uint32_t width = 64,
                                           uint32_t height = 64) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 7);
    const bool rendered = onRenderThread([&] {
      for (int attempt = 0; attempt < 3; ++attempt) {
        if (Renderer_beginFrame(renderer, swapChain, 0)) {
          Renderer_render(renderer, view);
          Renderer_readPixels(renderer, width, height, 0, 0, target, 6, 0, pixels.data(),
                              pixels.size());
          Renderer_endFrame(renderer);
          Engine_flushAndWait(engine);
          return true;
        }
        Engine_flushAndWait(engine);
      }
      return false;
    });
    EXPECT_TRUE(rendered);
    return pixels;
  }

  // An RGBA8 colour target with a depth attachment, size x size; call on the render
  // thread. The textures are handed out for a test that frees them with the target.
  TRenderTarget* makeColorDepthTarget(uint32_t size, TTexture** colorOut = nullptr,
                                      TTexture** depthOut = nullptr) {
    using filament::Texture;
    TTexture* color = Texture::Builder().width(size).height(size).levels(1)
                          .usage(Texture::Usage::COLOR_ATTACHMENT | Texture::Usage::SAMPLEABLE)
                          .format(Texture::InternalFormat::RGBA8).build(*engine);
    TTexture* depth = Texture::Builder().width(size).height(size).levels(1)
                          .usage(Texture::Usage::DEPTH_ATTACHMENT)
                          .format(Texture::InternalFormat::DEPTH24).build(*engine);
    if (colorOut) *colorOut = color;
    if (depthOut) *depthOut = depth;
    return RenderTarget_create(engine, color, depth);
  }

  RenderThread* thread = nullptr;
  TEngine* engine = nullptr;
  TRenderer* renderer = nullptr;
  TSwapChain* swapChain = nullptr;
  TView* view = nullptr;
  TScene* scene = nullptr;
  TCamera* camera = nullptr;
  TEntityManager* entityManager = nullptr;
  EntityId cameraEntity = 0;
};

}  // namespace corvane::testing

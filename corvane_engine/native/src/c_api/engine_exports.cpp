// Engine_* exports and their render-thread twins.
#include <filament/Camera.h>
#include <filament/ColorGrading.h>
#include <filament/Engine.h>
#include <filament/Fence.h>
#include <filament/IndirectLight.h>
#include <filament/Material.h>
#include <filament/MaterialInstance.h>
#include <filament/Renderer.h>
#include <filament/Scene.h>
#include <filament/Skybox.h>
#include <filament/SwapChain.h>
#include <filament/Texture.h>
#include <filament/TransformManager.h>
#include <filament/View.h>
#include <math/mat3.h>
#include <math/mat4.h>
#include <utils/Entity.h>
#include <utils/EntityManager.h>

#include "c_api/api_types.h"
#include "c_api/twin.h"
#include "rendering/color_grading_state.h"
#include "rendering/display_check.h"
#include "rendering/live_objects.h"
#include "rendering/material_state.h"
#include "rendering/view_state.h"
#include "scene/scene_registry.h"
#include "surface/pixel_surface.h"

using namespace corvane;
using namespace corvane::c_api;
using filament::math::float3;
using filament::math::float4;
using filament::math::mat4;
using filament::math::mat4f;

// Exposes Filament's engine to C callers: creating and destroying the engine, the objects it
// makes, its managers, and entity transforms. Creators enter most new objects in a live-object
// registry under their engine, and destroyers take them out again, along with side state that is
// kept by address. Because addresses can be reused, that side state is dropped before the object
// itself. Engine shutdown uses the registry to find views that are still alive. Macros near the
// end generate RenderThread variants that queue the same calls and report back through a callback.
CORVANE_EXPORT const uint64_t TSWAP_CHAIN_CONFIG_TRANSPARENT = 1;
CORVANE_EXPORT const uint64_t TSWAP_CHAIN_CONFIG_READABLE = 2;
CORVANE_EXPORT const uint64_t TSWAP_CHAIN_CONFIG_APPLE_CVPIXELBUFFER = 8;
// The same bit that supportedSwapChainFlags clears, so callers may pass it but no swap chain gets
// it.
CORVANE_EXPORT const uint64_t TSWAP_CHAIN_CONFIG_HAS_STENCIL_BUFFER = 32;

namespace {

// Engine_create compares the requested backend with this number; every other value ends up on
// OpenGL as well, but loses its platform and context.
constexpr int32_t kOpenGlBackend = 1;

// This Filament build has no stencil bit for swap chains; it is dropped here.
uint64_t supportedSwapChainFlags(uint64_t flags) {
  // Flags 33 (32 and 1) log the warning and come back as 1; all other bits pass through unchanged.
  if (flags & 32u) {
    CORVANE_LOG_ONCE("WARNING - swap chain stencil buffers are not supported; the flag is ignored");
  }
  // The cast matters: ~32u would be a 32-bit value whose widening to 64 bits clears the upper half
  // of the flags too.
  return flags & ~uint64_t(32u);
}

}  // namespace

// Returns null when the display cannot be opened, so callers have to test the result before using
// any other Engine function.
CORVANE_EXPORT TEngine* Engine_create(TBackend backend, void* platform, void* sharedContext,
                                      uint8_t stereoscopicEyeCount,
                                      bool disableHandleUseAfterFreeCheck) {
  return guarded<TEngine*>(nullptr, [&]() -> TEngine* {
    (void)stereoscopicEyeCount;
    (void)disableHandleUseAfterFreeCheck;
    // The Vulkan backend does not run on the software driver of these machines, so
    // the engine always runs on OpenGL; a platform object made for another backend
    // would not fit it.
    if (backend != kOpenGlBackend) {
      CORVANE_LOG_ONCE("WARNING - backend %d is not available; the engine runs on OpenGL", backend);
      platform = nullptr;
      // A shared context belongs to the backend it was made for, so it is dropped along with the
      // platform. With null for both, Filament makes its own platform and shares with nobody.
      sharedContext = nullptr;
    }
    CORVANE_LOG_ONCE(
        "WARNING - engine configuration (command buffer, arena and cache sizes, eye count) is "
        "fixed by this Filament build; its defaults are used");
    // Has to be a named variable: it lives to the end of the lambda and so spans the
    // Engine::create call, whereas a temporary would be gone at the end of this statement.
    const rendering::DisplayHold display;
    if (!display.ok()) {
      rendering::logLine("Error: %s:%d cannot open the X display; no engine was created",
                         __FILE__, __LINE__);
      return nullptr;
    }
    // The void pointer is cast without a check, so a caller that asks for OpenGL must pass either
    // null or a real Filament Platform pointer.
    return filament::Engine::create(filament::Engine::Backend::OPENGL,
                                    static_cast<filament::backend::Platform*>(platform),
                                    sharedContext);
  });
}

CORVANE_EXPORT void Engine_createRenderThread(TBackend backend, void* platform, void* sharedContext,
                                              uint8_t stereoscopicEyeCount,
                                              bool disableHandleUseAfterFreeCheck,
                                              void (*callback)(TEngine*)) {
  guardedVoid([&] {
    // No engine exists yet to look a thread up by, hence the active or default one. The arguments
    // are copied into the task, but platform and sharedContext are copied as pointers only.
    queueResultTwinOn<TEngine*>(rendering::activeOrDefaultThread(), callback, true, [=] {
      return Engine_create(backend, platform, sharedContext, stereoscopicEyeCount,
                           disableHandleUseAfterFreeCheck);
    });
  });
}

CORVANE_EXPORT void Engine_destroy(TEngine* engine) {
  guardedVoid([&] {
    // The views still alive go first: Filament's shutdown frees the camera components before
    // it destroys the views left to it, and a view's shadow maps then read the cameras they
    // made from freed memory.
    for (const void* handle : rendering::liveObjectsOf(rendering::LiveKind::view, engine)) {
      // The registry hands out const void pointers, and the entries listed under the view kind
      // were stored from TView pointers, so the cast restores the original type.
      auto* view = static_cast<TView*>(const_cast<void*>(handle));
      // The same order as in Engine_destroyView: the side state goes while the view still exists.
      rendering::destroyViewState(view);
      engine->destroy(view);
    }
    // Filament sets the pointer it is given to null. A local copy takes that, so engine keeps its
    // value and can still serve as the key for the registry call below.
    filament::Engine* e = engine;
    filament::Engine::destroy(&e);
    // Covers the remaining entries of this engine at once, including the views destroyed above,
    // which were not reported one by one. From here the address is only a key.
    rendering::liveObjectsOfEngineGone(engine);
  });
}

CORVANE_EXPORT TRenderer* Engine_createRenderer(TEngine* engine) {
  return guarded<TRenderer*>(nullptr, [&] {
    TRenderer* renderer = engine->createRenderer();
    rendering::liveObjectMade(rendering::LiveKind::renderer, renderer, engine);
    return renderer;
  });
}

CORVANE_EXPORT void Engine_destroyRenderer(TEngine* engine, TRenderer* renderer) {
  guardedVoid([&] {
    // The registry entry goes only after a successful destroy. If Filament raises, the line below
    // is skipped and the renderer stays listed.
    engine->destroy(renderer);
    rendering::liveObjectGone(rendering::LiveKind::renderer, renderer);
  });
}

// Gives each new view a fixed starting setup, so that callers begin from known settings instead of
// Filament's own defaults. Shadows, ambient occlusion and dynamic resolution all start switched
// off.
CORVANE_EXPORT TView* Engine_createView(TEngine* engine) {
  return guarded<TView*>(nullptr, [&]() -> TView* {
    TView* view = engine->createView();
    // Leaves before anything is recorded, so neither the registry nor the view state ever holds a
    // null view.
    if (!view) return nullptr;
    rendering::liveObjectMade(rendering::LiveKind::view, view, engine);
    // The matching destroyViewState call is made in Engine_destroyView and, for views left over at
    // shutdown, in Engine_destroy.
    rendering::createViewState(view);
    // Filament enables shadowing on a new view by default, so it has to be turned off explicitly.
    view->setShadowingEnabled(false);
    filament::View::AmbientOcclusionOptions ao;  // Filament's defaults, occlusion off
    ao.enabled = false;
    // Cone tracing has its own switch inside the occlusion options and is cleared separately from
    // the main one.
    ao.ssct.enabled = false;
    view->setAmbientOcclusionOptions(ao);
    filament::View::DynamicResolutionOptions dynamic;
    // The limits are factors per axis and take effect only with scaling enabled. At 0.5 a
    // 1920x1080 view would be rendered no smaller than 960x540, and 1.0 rules out rendering above
    // full size.
    dynamic.minScale = {0.5f, 0.5f};
    dynamic.maxScale = {1.0f, 1.0f};
    dynamic.enabled = false;
    // With this off, the two axes may be scaled by different amounts.
    dynamic.homogeneousScaling = false;
    dynamic.quality = filament::View::QualityLevel::LOW;
    view->setDynamicResolutionOptions(dynamic);
    // The upscaling sharpness (0.9) and the GTAO settings have no place in this
    // Filament; the GTAO defaults live in the view state.
    return view;
  });
}

CORVANE_EXPORT void Engine_destroyView(TEngine* engine, TView* view) {
  guardedVoid([&] {
    // Must come before the destroy call: once the view is freed, a new one can get its address,
    // and the old state would then appear to belong to it.
    rendering::destroyViewState(view);
    engine->destroy(view);
    rendering::liveObjectGone(rendering::LiveKind::view, view);
  });
}

CORVANE_EXPORT TScene* Engine_createScene(TEngine* engine) {
  return guarded<TScene*>(nullptr, [&] {
    TScene* scene = engine->createScene();
    if (scene) {
      rendering::liveObjectMade(rendering::LiveKind::scene, scene, engine);
      scene::forgetScene(scene);  // a scene at a reused address starts empty
      // Takes the scene's owner from the engine's. Three of the manager getters further down do
      // the same for the objects they return.
      rendering::registerOwnerFromOwner(scene, engine);
    }
    return scene;
  });
}

CORVANE_EXPORT void Engine_destroyScene(TEngine* engine, TScene* scene) {
  guardedVoid([&] {
    // Clears the scene's records while the pointer still names this scene; Engine_createScene
    // clears them again for a new scene.
    scene::forgetScene(scene);
    engine->destroy(scene);
    rendering::liveObjectGone(rendering::LiveKind::scene, scene);
  });
}

CORVANE_EXPORT TCamera* Engine_createCamera(TEngine* engine, EntityId entity) {
  return guarded<TCamera*>(nullptr, [&] {
    // The camera becomes a component of the given entity. The entity id is supplied by the caller,
    // who keeps responsibility for the entity itself.
    TCamera* camera = engine->createCamera(utils::Entity::import(entity));
    rendering::liveObjectMade(rendering::LiveKind::camera, camera, engine);
    return camera;
  });
}

CORVANE_EXPORT TCamera* Engine_getCameraComponent(TEngine* engine, EntityId entity) {
  return guarded<TCamera*>(nullptr, [&]() -> TCamera* {
    // Id 0 is the null entity, which can carry no component. For other entities the result is also
    // null if they have no camera. The lookup adds nothing to the registry, since creation has
    // already done so.
    if (entity == 0) return nullptr;
    return engine->getCameraComponent(utils::Entity::import(entity));
  });
}

CORVANE_EXPORT void Engine_destroyCamera(TEngine* engine, TCamera* camera) {
  guardedVoid([&] {
    // Filament removes cameras by entity, so the entity is read from the camera while it is still
    // valid. Only the component goes; the entity lives on, and the camera pointer is afterwards
    // just a key.
    engine->destroyCameraComponent(camera->getEntity());
    rendering::liveObjectGone(rendering::LiveKind::camera, camera);
  });
}

CORVANE_EXPORT TFence* Engine_createFence(TEngine* engine) {
  // Fences are not entered in the live-object registry, and Engine_destroyFence accordingly
  // reports nothing to it.
  return guarded<TFence*>(nullptr, [&] { return engine->createFence(); });
}

CORVANE_EXPORT void Engine_destroyFence(TEngine* /*engine*/, TFence* fence) {
  // Blocks until the GPU has reached the fence, then frees it. FLUSH submits pending commands
  // first, as otherwise the wait could be for a fence that was never sent. The call is static, so
  // the engine is not needed.
  guardedVoid([&] { filament::Fence::waitAndDestroy(fence, filament::Fence::Mode::FLUSH); });
}

CORVANE_EXPORT TSwapChain* Engine_createSwapChain(TEngine* engine, void* nativeWindow,
                                                  uint64_t flags) {
  return guarded<TSwapChain*>(nullptr, [&] {
    // The window handle is passed on as it is; it has to be of the kind the platform expects and
    // must outlive the swap chain.
    TSwapChain* swapChain = engine->createSwapChain(nativeWindow, supportedSwapChainFlags(flags));
    rendering::liveObjectMade(rendering::LiveKind::swapChain, swapChain, engine);
    return swapChain;
  });
}

CORVANE_EXPORT TSwapChain* Engine_createHeadlessSwapChain(TEngine* engine, uint32_t width,
                                                          uint32_t height, uint64_t flags) {
  return guarded<TSwapChain*>(nullptr, [&] {
    // Giving a size instead of a window selects Filament's headless overload, which draws to an
    // offscreen surface.
    TSwapChain* swapChain = engine->createSwapChain(width, height, supportedSwapChainFlags(flags));
    rendering::liveObjectMade(rendering::LiveKind::swapChain, swapChain, engine);
    return swapChain;
  });
}

CORVANE_EXPORT void Engine_destroySwapChain(TEngine* engine, TSwapChain* swapChain) {
  guardedVoid([&] {
    engine->destroy(swapChain);
    rendering::liveObjectGone(rendering::LiveKind::swapChain, swapChain);
  });
}

CORVANE_EXPORT TSkybox* Engine_buildSkybox(TEngine* engine, TTexture* environment) {
  return guarded<TSkybox*>(nullptr, [&] {
    // From here the texture belongs to the skybox, as Engine_destroySkybox destroys both. The
    // caller should neither destroy it separately nor share it between two skyboxes.
    TSkybox* skybox = filament::Skybox::Builder().environment(environment).build(*engine);
    rendering::liveObjectMade(rendering::LiveKind::skybox, skybox, engine);
    return skybox;
  });
}

CORVANE_EXPORT TSkybox* Engine_buildColoredSkybox(TEngine* engine, float r, float g, float b,
                                                  float a) {
  return guarded<TSkybox*>(nullptr, [&] {
    TSkybox* skybox = filament::Skybox::Builder().color(float4{r, g, b, a}).build(*engine);
    rendering::liveObjectMade(rendering::LiveKind::skybox, skybox, engine);
    return skybox;
  });
}

CORVANE_EXPORT void Engine_destroySkybox(TEngine* engine, TSkybox* skybox) {
  guardedVoid([&] {
    // The skybox owns the texture it was built with.
    if (const TTexture* texture = skybox->getTexture()) {
      engine->destroy(texture);
      rendering::liveObjectGone(rendering::LiveKind::texture, texture);
    }
    engine->destroy(skybox);
    rendering::liveObjectGone(rendering::LiveKind::skybox, skybox);
  });
}

CORVANE_EXPORT TIndirectLight* Engine_buildIndirectLightFromIrradianceHarmonics(
    TEngine* engine, TTexture* reflections, float* harmonics, float intensity) {
  return guarded<TIndirectLight*>(nullptr, [&] {
    filament::IndirectLight::Builder builder;
    builder.intensity(intensity);
    // Reflections are optional; without them the light supplies only its diffuse part.
    if (reflections) builder.reflections(reflections);
    // Declared outside the if so that the coefficients remain in scope until the light has been
    // built.
    float3 sh[9];
    if (harmonics) {
      // Expects 27 floats, three colour values for each of nine coefficients: i = 2 reads elements
      // 6, 7 and 8. The length cannot be checked here, so a shorter array would be read past its
      // end.
      for (int i = 0; i < 9; ++i) sh[i] = float3{harmonics[3 * i], harmonics[3 * i + 1], harmonics[3 * i + 2]};
      // Three bands mean 1 + 3 + 5 = 9 coefficients, which matches the size of sh. With null
      // harmonics this call is skipped and the light is built without them.
      builder.irradiance(3, sh);
    }
    TIndirectLight* light = builder.build(*engine);
    rendering::liveObjectMade(rendering::LiveKind::indirectLight, light, engine);
    return light;
  });
}

CORVANE_EXPORT TIndirectLight* Engine_buildIndirectLightFromIrradianceTexture(
    TEngine* engine, TTexture* reflections, TTexture* irradiance, float intensity) {
  return guarded<TIndirectLight*>(nullptr, [&]() -> TIndirectLight* {
    // Unlike null harmonics in the function above, a missing irradiance texture is treated as an
    // error: it is logged and no light is made.
    if (!irradiance) {
      rendering::logLine("Irradiance texture must not be empty");
      return nullptr;
    }
    filament::IndirectLight::Builder builder;
    builder.intensity(intensity);
    if (reflections) builder.reflections(reflections);
    builder.irradiance(irradiance);
    TIndirectLight* light = builder.build(*engine);
    rendering::liveObjectMade(rendering::LiveKind::indirectLight, light, engine);
    return light;
  });
}

CORVANE_EXPORT void Engine_destroyIndirectLight(TEngine* engine, TIndirectLight* light) {
  guardedVoid([&] {
    // Only the light goes. Its reflection and irradiance textures are not touched here and remain
    // the caller's to destroy, unlike the texture of a skybox.
    engine->destroy(light);
    rendering::liveObjectGone(rendering::LiveKind::indirectLight, light);
  });
}

CORVANE_EXPORT TMaterial* Engine_buildMaterial(TEngine* engine, const uint8_t* data, uint64_t size) {
  return guarded<TMaterial*>(nullptr, [&] {
    // The package bytes must stay readable until build returns. For the render-thread variant this
    // means until the queued task has run, because only the pointer is copied.
    TMaterial* material = filament::Material::Builder().package(data, static_cast<size_t>(size)).build(*engine);
    rendering::liveObjectMade(rendering::LiveKind::material, material, engine);
    return material;
  });
}

CORVANE_EXPORT void Engine_destroyMaterial(TEngine* engine, TMaterial* material) {
  guardedVoid([&] {
    // Filament requires the instances of a material to be destroyed before the material itself.
    engine->destroy(material);
    rendering::liveObjectGone(rendering::LiveKind::material, material);
  });
}

CORVANE_EXPORT void Engine_destroyMaterialInstance(TEngine* engine, TMaterialInstance* instance) {
  guardedVoid([&] {
    // Extra state for the instance is stored by address, so it is removed before that address can
    // be given to another instance.
    rendering::forgetMaterialInstanceState(instance);
    engine->destroy(instance);
    rendering::liveObjectGone(rendering::LiveKind::materialInstance, instance);
  });
}

CORVANE_EXPORT void Engine_destroyColorGrading(TEngine* engine, TColorGrading* grading) {
  guardedVoid([&] {
    // Follows the same steps as ColorGrading_destroy. A grading is to be destroyed through one of
    // the two functions, not both.
    rendering::forgetGrading(grading);
    engine->destroy(grading);
    rendering::liveObjectGone(rendering::LiveKind::colorGrading, grading);
  });
}

CORVANE_EXPORT void Engine_destroyTexture(TEngine* engine, TTexture* texture) {
  // This Filament cannot be asked whether a texture is live; its destroy refuses one
  // it no longer knows by raising before it changes anything, and such a texture is
  // ignored here without a message.
  if (!texture) return;
  // A later texture can be given the same address; it must not inherit this one's
  // surface binding.
  surface::forgetTexture(texture);
  // Done before the destroy call, unlike in the other functions, so the entry disappears even when
  // Filament refuses the texture and raises.
  rendering::liveObjectGone(rendering::LiveKind::texture, texture);
  // The empty handler makes a repeated destroy harmless to the caller and keeps exceptions from
  // crossing the C boundary.
  try {
    engine->destroy(texture);
  } catch (...) {
  }
}

CORVANE_EXPORT bool Engine_flushAndWait(TEngine* engine) {
  // The false is the fallback for a call that fails; true means the wait ended normally. The
  // render-thread variant discards this result and only signals completion.
  return guarded<bool>(false, [&] {
    engine->flushAndWait();
    return true;
  });
}

CORVANE_EXPORT void Engine_execute(TEngine* /*engine*/) {
  // Does no work on the engine; rendering does not depend on this call here.
  rendering::logLine("WARNING - ignored on non-WASM");
}

CORVANE_EXPORT TEntityManager* Engine_getEntityManager(TEngine* engine) {
  return guarded<TEntityManager*>(nullptr, [&] {
    // The manager is part of the engine, so the pointer is borrowed: the caller must not delete it
    // or use it after the engine is destroyed.
    TEntityManager* manager = &engine->getEntityManager();
    rendering::registerOwnerFromOwner(manager, engine);
    return manager;
  });
}

CORVANE_EXPORT TTransformManager* Engine_getTransformManager(TEngine* engine) {
  return guarded<TTransformManager*>(nullptr, [&] {
    TTransformManager* manager = &engine->getTransformManager();
    rendering::registerOwnerFromOwner(manager, engine);
    return manager;
  });
}

CORVANE_EXPORT TRenderableManager* Engine_getRenderableManager(TEngine* engine) {
  return guarded<TRenderableManager*>(nullptr, [&] {
    TRenderableManager* manager = &engine->getRenderableManager();
    rendering::registerOwnerFromOwner(manager, engine);
    return manager;
  });
}

CORVANE_EXPORT TLightManager* Engine_getLightManager(TEngine* engine) {
  // Also a borrowed pointer, but returned without recording an owner, in contrast to the three
  // getters above.
  return guarded<TLightManager*>(nullptr, [&] { return &engine->getLightManager(); });
}

CORVANE_EXPORT TDebugRegistry* Engine_getDebugRegistry(TEngine* engine) {
  return guarded<TDebugRegistry*>(nullptr, [&] {
    return static_cast<TDebugRegistry*>(&engine->getDebugRegistry());
  });
}

CORVANE_EXPORT int32_t Engine_getSupportedFeatureLevel(TEngine* /*engine*/) {
  // This Filament has no feature levels; what it renders is OpenGL ES 3.0 class,
  // which is feature level 1.
  CORVANE_LOG_ONCE("WARNING - feature levels are not supported; reporting feature level 1");
  return 1;
}

// A constant that does not come from the engine; the automatic instancing setter below does not
// influence it.
CORVANE_EXPORT int32_t Engine_getMaxAutomaticInstances(TEngine* /*engine*/) { return 64; }

CORVANE_EXPORT void Engine_setAutomaticInstancingEnabled(TEngine* /*engine*/, bool /*enabled*/) {
  CORVANE_LOG_ONCE("WARNING - automatic instancing is not supported by this Filament; the setting has no effect");
}

CORVANE_EXPORT void Engine_setTransform(TEngine* engine, EntityId entity, double4x4 transform) {
  guardedVoid([&] {
    auto& manager = engine->getTransformManager();
    auto instance = manager.getInstance(utils::Entity::import(entity));
    // An entity without a transform component gives an invalid instance. That is logged and
    // nothing changes; no component is created on the fly.
    if (!instance) {
      rendering::logLine("Transform instance not valid");
      return;
    }
    mat4f local;
    // Both sides are indexed by column first, so nothing is transposed and the translation stays
    // in column 3. Narrowing to float costs precision for large values: 16777217.0 becomes
    // 16777216.
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) local[c][r] = static_cast<float>(transform.col[c][r]);
    // Sets the transform relative to the parent, so an entity with a parent also moves along with
    // it.
    manager.setTransform(instance, local);
  });
}

// ---- twins ----

#define CORVANE_ID_TWIN(Name, First, Params, Args, Call)                                   \
  CORVANE_EXPORT void Name##RenderThread Params {                                           \
    guardedVoid([&] { queueIdTwin(First, requestId, callback, [=] { Call; }); });           \
  }

// Params must name its callback parameter "callback", because the body refers to it by that name;
// the ID macro above also needs "requestId". Call is placed inside a copying lambda, so every
// argument it uses is captured by value, and pointers are captured without the data behind them.
#define CORVANE_RESULT_TWIN(Name, R, First, Register, Params, Call)                        \
  CORVANE_EXPORT void Name##RenderThread Params {                                           \
    guardedVoid([&] { queueResultTwin<R>(First, callback, Register, [=] { return Call; }); }); \
  }

// The parentheses around the parameter list keep its commas inside one macro argument. The
// underscore fills Args, which the macro body never uses. In the result variants, Register is
// false for swap chains, skyboxes and indirect lights and true for the others.
CORVANE_ID_TWIN(Engine_destroy, engine,
                (TEngine * engine, uint32_t requestId, IdCallback callback), _, Engine_destroy(engine))
CORVANE_RESULT_TWIN(Engine_createRenderer, TRenderer*, engine, true,
                    (TEngine * engine, void (*callback)(TRenderer*)), Engine_createRenderer(engine))
CORVANE_ID_TWIN(Engine_destroyRenderer, engine,
                (TEngine * engine, TRenderer* renderer, uint32_t requestId, IdCallback callback), _,
                Engine_destroyRenderer(engine, renderer))
CORVANE_RESULT_TWIN(Engine_createView, TView*, engine, true,
                    (TEngine * engine, void (*callback)(TView*)), Engine_createView(engine))
CORVANE_ID_TWIN(Engine_destroyView, engine,
                (TEngine * engine, TView* view, uint32_t requestId, IdCallback callback), _,
                Engine_destroyView(engine, view))
CORVANE_ID_TWIN(Engine_destroyScene, engine,
                (TEngine * engine, TScene* scene, uint32_t requestId, IdCallback callback), _,
                Engine_destroyScene(engine, scene))
CORVANE_RESULT_TWIN(Engine_createCamera, TCamera*, engine, true,
                    (TEngine * engine, EntityId entity, void (*callback)(TCamera*)),
                    Engine_createCamera(engine, entity))
CORVANE_ID_TWIN(Engine_destroyCamera, engine,
                (TEngine * engine, TCamera* camera, uint32_t requestId, IdCallback callback), _,
                Engine_destroyCamera(engine, camera))
CORVANE_RESULT_TWIN(Engine_createFence, TFence*, engine, true,
                    (TEngine * engine, void (*callback)(TFence*)), Engine_createFence(engine))
CORVANE_ID_TWIN(Engine_destroyFence, engine,
                (TEngine * engine, TFence* fence, uint32_t requestId, IdCallback callback), _,
                Engine_destroyFence(engine, fence))
CORVANE_RESULT_TWIN(Engine_createSwapChain, TSwapChain*, engine, false,
                    (TEngine * engine, void* window, uint64_t flags, void (*callback)(TSwapChain*)),
                    Engine_createSwapChain(engine, window, flags))
CORVANE_RESULT_TWIN(Engine_createHeadlessSwapChain, TSwapChain*, engine, false,
                    (TEngine * engine, uint32_t width, uint32_t height, uint64_t flags,
                     void (*callback)(TSwapChain*)),
                    Engine_createHeadlessSwapChain(engine, width, height, flags))
CORVANE_ID_TWIN(Engine_destroySwapChain, engine,
                (TEngine * engine, TSwapChain* swapChain, uint32_t requestId, IdCallback callback), _,
                Engine_destroySwapChain(engine, swapChain))
CORVANE_RESULT_TWIN(Engine_buildSkybox, TSkybox*, engine, false,
                    (TEngine * engine, TTexture* environment, void (*callback)(TSkybox*)),
                    Engine_buildSkybox(engine, environment))
CORVANE_RESULT_TWIN(Engine_buildColoredSkybox, TSkybox*, engine, false,
                    (TEngine * engine, float r, float g, float b, float a, void (*callback)(TSkybox*)),
                    Engine_buildColoredSkybox(engine, r, g, b, a))
CORVANE_ID_TWIN(Engine_destroySkybox, engine,
                (TEngine * engine, TSkybox* skybox, uint32_t requestId, IdCallback callback), _,
                Engine_destroySkybox(engine, skybox))
CORVANE_RESULT_TWIN(Engine_buildIndirectLightFromIrradianceHarmonics, TIndirectLight*, engine, false,
                    (TEngine * engine, TTexture* reflections, float* harmonics, float intensity,
                     void (*callback)(TIndirectLight*)),
                    Engine_buildIndirectLightFromIrradianceHarmonics(engine, reflections, harmonics,
                                                                     intensity))
CORVANE_RESULT_TWIN(Engine_buildIndirectLightFromIrradianceTexture, TIndirectLight*, engine, false,
                    (TEngine * engine, TTexture* reflections, TTexture* irradiance, float intensity,
                     void (*callback)(TIndirectLight*)),
                    Engine_buildIndirectLightFromIrradianceTexture(engine, reflections, irradiance,
                                                                   intensity))
CORVANE_ID_TWIN(Engine_destroyIndirectLight, engine,
                (TEngine * engine, TIndirectLight* light, uint32_t requestId, IdCallback callback), _,
                Engine_destroyIndirectLight(engine, light))
CORVANE_RESULT_TWIN(Engine_buildMaterial, TMaterial*, engine, true,
                    (TEngine * engine, const uint8_t* data, uint64_t size, void (*callback)(TMaterial*)),
                    Engine_buildMaterial(engine, data, size))
CORVANE_ID_TWIN(Engine_destroyMaterial, engine,
                (TEngine * engine, TMaterial* material, uint32_t requestId, IdCallback callback), _,
                Engine_destroyMaterial(engine, material))
CORVANE_ID_TWIN(Engine_destroyMaterialInstance, engine,
                (TEngine * engine, TMaterialInstance* instance, uint32_t requestId, IdCallback callback),
                _, Engine_destroyMaterialInstance(engine, instance))
CORVANE_ID_TWIN(Engine_destroyColorGrading, engine,
                (TEngine * engine, TColorGrading* grading, uint32_t requestId, IdCallback callback), _,
                Engine_destroyColorGrading(engine, grading))
CORVANE_ID_TWIN(Engine_destroyTexture, engine,
                (TEngine * engine, TTexture* texture, uint32_t requestId, IdCallback callback), _,
                Engine_destroyTexture(engine, texture))
CORVANE_ID_TWIN(Engine_flushAndWait, engine,
                (TEngine * engine, uint32_t requestId, IdCallback callback), _,
                (void)Engine_flushAndWait(engine))

CORVANE_EXPORT void Engine_executeRenderThread(TEngine* engine, uint32_t requestId,
                                               IdCallback callback) {
  guardedVoid([&] {
    // Looked up once and captured, so both tasks go to the same thread and the second cannot
    // overtake the first.
    RenderThread* thread = rendering::threadForObject(engine);
    // Everything is captured by value, as this function returns without waiting. The guard around
    // the execute call lets the completion still be queued if that call raises, and a null
    // callback is allowed.
    queueOn(thread, [engine, requestId, callback, thread] {
      runGuarded([&] { Engine_execute(engine); });
      // The completion comes from a second task, behind everything queued meanwhile.
      queueOn(thread, [requestId, callback] {
        if (callback) callback(static_cast<int32_t>(requestId));
      });
    });
  });
}

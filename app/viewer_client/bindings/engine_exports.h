/*
 * Turns two lists of names into a struct with one callable member per engine export. Each list is
 * a macro that applies another macro, X, to every name, so the member declarations, the
 * constructor's initialisers, the counts and the name table all grow from the same entry. Client
 * code reaches the process-wide instance through ex() and calls a member as if it were the C
 * function; a separately built instance does the same for the library it is given. The engine's
 * declarations have to be visible before the struct, since the member types are taken from them.
 */
#pragma once
// Every export of the viewer engine library that the viewer client calls, bound lazily on
// its first call. The types come from the library's public header, so a changed signature
// fails the build here instead of a call at run time.
// Nothing is looked up before it is called, and no other export is ever looked up.
//
// Twins of the request-id form take (..., uint32_t requestId, IdCallback); twins of the
// result form take (..., void (*)(Result)). How each is awaited: completion_bridge.h.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "app/viewer_client/bindings/engine_library.h"
#include "app/viewer_client/bindings/engine_handles.h"

namespace kestrune::viewer {

using TickCallback = void (*)(uint64_t frameTimeNanos);

// Names the callback shape of the result twins: ResultCallback<bool> is void (*)(bool), the same
// type that withBoolCallback hands to its `start`. Being an alias and not a new type, it mixes
// freely with the spelled-out form, and a function template taking ResultCallback<T> can deduce T
// from a plain function pointer.
template <typename T>
using ResultCallback = void (*)(T);

// X(name): the type of each is that of its declaration, decltype(&::name).
#define KESTRUNE_ENGINE_EXPORTS(X)                                \
  /* render thread */                                             \
  X(RenderThread_create)                                          \
  X(RenderThread_destroy)                                         \
  /* engine */                                                    \
  X(Engine_createRenderThread)                                    \
  X(Engine_createRendererRenderThread)                            \
  X(Engine_createViewRenderThread)                                \
  X(Engine_createCameraRenderThread)                              \
  X(Engine_createHeadlessSwapChainRenderThread)                   \
  X(Engine_buildMaterialRenderThread)                             \
  X(Engine_buildSkyboxRenderThread)                               \
  X(Engine_buildIndirectLightFromIrradianceHarmonicsRenderThread) \
  X(Engine_createScene)                                           \
  X(Engine_getSupportedFeatureLevel)                              \
  X(Engine_getEntityManager)                                      \
  X(Engine_getTransformManager)                                   \
  X(Engine_getLightManager)                                       \
  X(Engine_getRenderableManager)                                  \
  X(Engine_flushAndWaitRenderThread)                              \
  X(Engine_destroyRenderThread)                                   \
  X(Engine_destroyRendererRenderThread)                           \
  X(Engine_destroyViewRenderThread)                               \
  X(Engine_destroySceneRenderThread)                              \
  X(Engine_destroyCameraRenderThread)                             \
  X(Engine_destroySwapChainRenderThread)                          \
  X(Engine_destroyTextureRenderThread)                            \
  X(Engine_destroyMaterialRenderThread)                           \
  X(Engine_destroyMaterialInstanceRenderThread)                   \
  X(Engine_destroySkyboxRenderThread)                             \
  X(Engine_destroyIndirectLightRenderThread)                      \
  X(Engine_destroyColorGradingRenderThread)                       \
  /* entities and names */                                        \
  X(EntityManager_createEntityRenderThread)                       \
  X(EntityManager_destroyEntityRenderThread)                      \
  X(NameComponentManager_create)                                  \
  X(NameComponentManager_destroy)                                 \
  X(NameComponentManager_getName)                                 \
  /* frame scheduler */                                           \
  X(FrameScheduler_start)                                         \
  X(FrameScheduler_stop)                                          \
  X(FrameScheduler_setTargetFps)                                  \
  /* render manager */                                            \
  X(RenderManager_create)                                         \
  X(RenderManager_destroy)                                        \
  X(RenderManager_attachToRenderThread)                           \
  X(RenderManager_detachFromRenderThread)                         \
  X(RenderManager_addAnimationManagerRenderThread)                \
  X(RenderManager_renderRenderThread)                             \
  X(RenderManager_setRenderableRenderThread)                      \
  X(RenderManager_removeSwapChainRenderThread)                    \
  /* renderer */                                                  \
  X(Renderer_beginFrameRenderThread)                              \
  X(Renderer_renderRenderThread)                                  \
  X(Renderer_readPixelsRenderThread)                              \
  X(Renderer_endFrameRenderThread)                                \
  X(Renderer_setClearOptions)                                     \
  /* view */                                                      \
  X(View_getCamera)                                               \
  X(View_getScene)                                                \
  X(View_getRenderTarget)                                         \
  X(View_getViewport)                                             \
  X(View_pickRenderThread)                                        \
  X(View_setAmbientOcclusionOptionsRenderThread)                  \
  X(View_setAntiAliasingRenderThread)                             \
  X(View_setBlendModeRenderThread)                                \
  X(View_setBloomRenderThread)                                    \
  X(View_setCameraRenderThread)                                   \
  X(View_setColorGradingRenderThread)                             \
  X(View_setDepthOfFieldRenderThread)                             \
  X(View_setDitheringEnabledRenderThread)                         \
  X(View_setFrustumCullingEnabledRenderThread)                    \
  X(View_setNameRenderThread)                                     \
  X(View_setPostProcessingRenderThread)                           \
  X(View_setRenderQualityRenderThread)                            \
  X(View_setRenderTargetRenderThread)                             \
  X(View_setSceneRenderThread)                                    \
  X(View_setShadowTypeRenderThread)                               \
  X(View_setShadowsEnabledRenderThread)                           \
  X(View_setSoftShadowOptionsRenderThread)                        \
  X(View_setStencilBufferEnabledRenderThread)                     \
  X(View_setViewportRenderThread)                                 \
  X(View_setVignetteRenderThread)                                 \
  /* render target */                                             \
  X(RenderTarget_createRenderThread)                              \
  X(RenderTarget_destroyRenderThread)                             \
  X(RenderTarget_getColorTexture)                                 \
  X(RenderTarget_getDepthTexture)                                 \
  /* camera */                                                    \
  X(Camera_getEntity)                                             \
  X(Camera_getViewMatrix)                                         \
  X(Camera_getProjectionMatrix)                                   \
  X(Camera_getCullingProjectionMatrix)                            \
  X(Camera_setModelMatrix)                                        \
  X(Camera_setLensProjection)                                     \
  X(Camera_setCustomProjectionWithCulling)                        \
  X(Camera_setExposure)                                           \
  X(Camera_setFocusDistance)                                      \
  /* scene, skybox and indirect light */                          \
  X(Scene_addEntityRenderThread)                                  \
  X(Scene_removeEntityRenderThread)                               \
  X(Scene_setSkyboxRenderThread)                                  \
  X(Scene_setIndirectLightRenderThread)                           \
  X(Skybox_setColor)                                              \
  X(IndirectLight_setRotation)                                    \
  /* lights */                                                    \
  X(LightManager_createLight)                                     \
  X(LightManager_destroyLight)                                    \
  X(LightManager_setColor)                                        \
  X(LightManager_setIntensity)                                    \
  X(LightManager_setPosition)                                     \
  X(LightManager_setDirection)                                    \
  X(LightManager_setFalloff)                                      \
  X(LightManager_setSpotLightCone)                                \
  X(LightManager_setShadowCaster)                                 \
  X(LightManager_setShadowOptions)                                \
  X(LightManager_setSunAngularRadius)                             \
  /* colour grading and tone mappers */                           \
  X(ColorGradingBuilder_createRenderThread)                       \
  X(ColorGradingBuilder_buildRenderThread)                        \
  X(ColorGradingBuilder_destroyRenderThread)                      \
  X(ColorGradingBuilder_toneMapper)                               \
  X(ColorGradingBuilder_exposure)                                 \
  X(ColorGradingBuilder_contrast)                                 \
  X(ColorGradingBuilder_saturation)                               \
  X(ColorGradingBuilder_whiteBalance)                             \
  X(ColorGradingBuilder_shadowsMidtonesHighlights)                \
  X(ToneMapper_createACESRenderThread)                            \
  X(ToneMapper_createAGXWithLookRenderThread)                     \
  X(ToneMapper_createFilmicRenderThread)                          \
  X(ToneMapper_createLinearRenderThread)                          \
  X(ToneMapper_createPBRNeutralRenderThread)                      \
  X(ToneMapper_destroyRenderThread)                               \
  /* materials */                                                 \
  X(Material_createInstanceRenderThread)                          \
  X(MaterialInstance_setParameterFloat)                           \
  X(MaterialInstance_setParameterFloat2)                          \
  X(MaterialInstance_setParameterFloat3)                          \
  X(MaterialInstance_setParameterFloat4)                          \
  X(MaterialInstance_setParameterTexture)                         \
  /* scene assets */                                              \
  X(SceneAsset_createFromFilamentAssetRenderThread)               \
  X(SceneAsset_addToSceneRenderThread)                            \
  X(SceneAsset_removeFromSceneRenderThread)                       \
  X(SceneAsset_destroyRenderThread)                               \
  X(SceneAsset_getEntity)                                         \
  X(SceneAsset_getType)                                           \
  X(SceneAsset_getChildEntityCount)                               \
  X(SceneAsset_getChildEntities)                                  \
  X(SceneAsset_getInstanceCount)                                  \
  X(SceneAsset_getInstance)                                       \
  /* glTF loading */                                              \
  X(GltfAssetLoader_createRenderThread)                           \
  X(GltfAssetLoader_loadRenderThread)                             \
  X(GltfAssetLoader_destroyRenderThread)                          \
  X(GltfResourceLoader_createRenderThread)                        \
  X(GltfResourceLoader_addResourceDataRenderThread)               \
  X(GltfResourceLoader_loadResourcesRenderThread)                 \
  X(GltfResourceLoader_destroyRenderThread)                       \
  X(FilamentAsset_getResourceUriCount)                            \
  X(FilamentAsset_getResourceUris)                                \
  /* animation */                                                 \
  X(AnimationManager_createRenderThread)                          \
  X(AnimationManager_destroyRenderThread)                         \
  X(AnimationManager_removeGltfAnimationComponent)                \
  X(AnimationManager_removeMorphAnimationComponent)               \
  X(AnimationManager_removeBoneAnimationComponent)                \
  /* transforms */                                                \
  X(TransformManager_setTransform)                                \
  X(TransformManager_getLocalTransform)                           \
  X(TransformManager_hasComponent)                                \
  X(TransformManager_removeComponentRenderThread)                 \
  /* renderables */                                               \
  X(RenderableManager_destroyEntityRenderThread)                  \
  X(RenderableManager_hasComponent)                               \
  X(RenderableManager_isRenderable)                               \
  X(RenderableManager_getMaterialInstanceAt)                      \
  X(RenderableManager_setMaterialInstanceAt)                      \
  X(RenderableManager_setCastShadows)                             \
  X(RenderableManager_setReceiveShadows)                          \
  /* textures and samplers */                                     \
  X(Texture_buildRenderThread)                                    \
  X(Texture_setImageRenderThread)                                 \
  X(Texture_setImageHandedRenderThread)                           \
  X(Texture_setExternalImageRenderThread)                         \
  X(Texture_generateMipMapsRenderThread)                          \
  X(Texture_getFormat)                                            \
  X(TextureSampler_create)                                        \
  X(TextureSampler_setMinFilter)                                  \
  X(TextureSampler_setMagFilter)                                  \
  X(TextureSampler_setWrapModeS)                                  \
  X(TextureSampler_setWrapModeT)                                  \
  X(TextureSampler_setWrapModeR)                                  \
  X(TextureSampler_setCompareMode)                                \
  /* KTX bundles */                                               \
  X(Ktx1Bundle_create)                                            \
  X(Ktx1Bundle_destroy)                                           \
  X(Ktx1Bundle_getSphericalHarmonics)                             \
  X(Ktx1Reader_createTextureRenderThread)

// Constants exported by the library, kept apart from the functions because they become BoundFlag
// members, while the other list derives a function type for each name. The entries go through the
// same kind of X macro, so one added here gets its member, its initialiser, its place in
// boundFlagCount() and its place in boundExportNames() together. As in the list above, every line
// but the last needs its trailing backslash: without it the macro ends early and the remaining
// names spill into the code as plain text.
#define KESTRUNE_ENGINE_FLAGS(X)          \
  X(TSWAP_CHAIN_CONFIG_TRANSPARENT)       \
  X(TSWAP_CHAIN_CONFIG_READABLE)          \
  X(TSWAP_CHAIN_CONFIG_HAS_STENCIL_BUFFER)

// The bound exports of one engine library. The viewer client uses `shared()`; tests bind
// other libraries of the same interface with their own instance.
struct EngineExports {
  // Hands each member the library and its own name as a string, and does no lookup, so building an
  // instance over a library that lacks some of the exports succeeds. The error comes with the
  // first call of a missing one: over the fake library in the tests, construction works and
  // calling Engine_destroyRenderThread throws NativeSymbolError. `library` is kept by reference
  // and has to outlive this object. The constructor is explicit so that an EngineLibrary passed by
  // mistake does not silently turn into a second set of bindings.
  explicit EngineExports(EngineLibrary& library);
  // Copies are ruled out so that code sharing the bindings passes a reference, and the members
  // bound on their first call stay in one place. Declaring this also suppresses the implicit move
  // constructor, so an instance can't be returned from a function as a named local or stored in a
  // container that relocates its elements.
  EngineExports(const EngineExports&) = delete;
  // `library` is a reference and can't be made to refer to another library later, so assignment
  // could not switch an instance over anyway. To work with a different library, build another
  // EngineExports.
  EngineExports& operator=(const EngineExports&) = delete;

  // Built over EngineLibrary::shared() on the first call and kept until the process ends. It is
  // allocated with new and not deleted, so no static destructor takes it away from code that still
  // makes engine calls during shutdown. Initialisation of a function-local static is thread-safe,
  // so a worker and the UI thread may both make the first call. The caller gets a reference and
  // does not own the object.
  static EngineExports& shared();

  // Must stay the first data member. Members are initialised in declaration order, whatever order
  // the constructor lists them in, and every export and flag below is initialised from this
  // reference; moved to the end, it would still be unbound when they read it. The instance does
  // not own the library: shared() refers to the process-wide one, while the tests pass a local
  // declared just before the exports, so that it is destroyed after them.
  EngineLibrary& library;
// Derives the member's type from the C declaration. For RenderThread_create,
// &::RenderThread_create is a pointer to that function, decltype gives the pointer type, and
// remove_pointer_t strips it to the bare function type, which is the form BoundExport takes, as in
// BoundExport<void(bool, int32_t)>. The leading :: is needed because the member has the same name
// as the function, and inside the struct the plain name would mean the member. A listed name that
// the header does not declare fails to compile here.
#define KESTRUNE_DECLARE_EXPORT(name) BoundExport<std::remove_pointer_t<decltype(&::name)>> name;
  KESTRUNE_ENGINE_EXPORTS(KESTRUNE_DECLARE_EXPORT)
#undef KESTRUNE_DECLARE_EXPORT
#define KESTRUNE_DECLARE_FLAG(name) BoundFlag name;
  KESTRUNE_ENGINE_FLAGS(KESTRUNE_DECLARE_FLAG)
#undef KESTRUNE_DECLARE_FLAG
};

// The process's exports, as the client's engine objects call them.
inline EngineExports& ex() { return EngineExports::shared(); }

// The number of bound functions and constants, for checks that every one is listed.
std::size_t boundExportCount();
// Counted apart from the functions: three flags are listed, so this gives 3. Both counts come from
// the same lists as the members and can't drift from them, and their sum is the number of entries
// boundExportNames() returns. In that vector the flags therefore start at index
// boundExportCount().
std::size_t boundFlagCount();
// Every bound name, functions then constants.
std::vector<const char*> boundExportNames();

}  // namespace kestrune::viewer

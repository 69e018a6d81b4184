#pragma once
// Every export of the viewer engine library that the viewer client calls, each with the
// exact name and native signature the library declares, bound lazily on its first call.
// Nothing is looked up before it is called, and no other export is ever looked up.
//
// Twins of the request-id form take (..., uint32_t requestId, IdCallback); twins of the
// result form take (..., void (*)(Result)). How each is awaited: completion_bridge.h.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/viewer_client/bindings/engine_library.h"
#include "app/viewer_client/bindings/engine_types.h"

namespace kestrune::viewer {

using PickCallback = void (*)(uint32_t requestId, int32_t entity, float depth, float fragX, float fragY,
                              float fragZ);
using TickCallback = void (*)(uint64_t frameTimeNanos);

template <typename T>
using ResultCallback = void (*)(T);

// X(name, signature)
#define KESTRUNE_ENGINE_EXPORTS(X)                                                                      \
  /* render thread */                                                                                   \
  X(RenderThread_create, TRenderThread*())                                                              \
  X(RenderThread_destroy, void(TRenderThread*))                                                         \
  /* engine */                                                                                          \
  X(Engine_createRenderThread, void(int32_t, void*, void*, uint8_t, bool, ResultCallback<TEngine*>))    \
  X(Engine_createRendererRenderThread, void(TEngine*, ResultCallback<TRenderer*>))                      \
  X(Engine_createViewRenderThread, void(TEngine*, ResultCallback<TView*>))                              \
  X(Engine_createCameraRenderThread, void(TEngine*, EntityId, ResultCallback<TCamera*>))                \
  X(Engine_createHeadlessSwapChainRenderThread,                                                         \
    void(TEngine*, uint32_t, uint32_t, uint64_t, ResultCallback<TSwapChain*>))                          \
  X(Engine_buildMaterialRenderThread, void(TEngine*, const uint8_t*, uint64_t, ResultCallback<TMaterial*>)) \
  X(Engine_buildSkyboxRenderThread, void(TEngine*, TTexture*, ResultCallback<TSkybox*>))                \
  X(Engine_buildIndirectLightFromIrradianceHarmonicsRenderThread,                                       \
    void(TEngine*, TTexture*, float*, float, ResultCallback<TIndirectLight*>))                          \
  X(Engine_createScene, TScene*(TEngine*))                                                              \
  X(Engine_getSupportedFeatureLevel, int32_t(TEngine*))                                                 \
  X(Engine_getEntityManager, TEntityManager*(TEngine*))                                                 \
  X(Engine_getTransformManager, TTransformManager*(TEngine*))                                           \
  X(Engine_getLightManager, TLightManager*(TEngine*))                                                   \
  X(Engine_getRenderableManager, TRenderableManager*(TEngine*))                                         \
  X(Engine_flushAndWaitRenderThread, void(TEngine*, uint32_t, IdCallback))                              \
  X(Engine_destroyRenderThread, void(TEngine*, uint32_t, IdCallback))                                   \
  X(Engine_destroyRendererRenderThread, void(TEngine*, TRenderer*, uint32_t, IdCallback))               \
  X(Engine_destroyViewRenderThread, void(TEngine*, TView*, uint32_t, IdCallback))                       \
  X(Engine_destroySceneRenderThread, void(TEngine*, TScene*, uint32_t, IdCallback))                     \
  X(Engine_destroyCameraRenderThread, void(TEngine*, TCamera*, uint32_t, IdCallback))                   \
  X(Engine_destroySwapChainRenderThread, void(TEngine*, TSwapChain*, uint32_t, IdCallback))             \
  X(Engine_destroyTextureRenderThread, void(TEngine*, TTexture*, uint32_t, IdCallback))                 \
  X(Engine_destroyMaterialRenderThread, void(TEngine*, TMaterial*, uint32_t, IdCallback))               \
  X(Engine_destroyMaterialInstanceRenderThread, void(TEngine*, TMaterialInstance*, uint32_t, IdCallback)) \
  X(Engine_destroySkyboxRenderThread, void(TEngine*, TSkybox*, uint32_t, IdCallback))                   \
  X(Engine_destroyIndirectLightRenderThread, void(TEngine*, TIndirectLight*, uint32_t, IdCallback))     \
  X(Engine_destroyColorGradingRenderThread, void(TEngine*, TColorGrading*, uint32_t, IdCallback))       \
  /* entities and names */                                                                              \
  X(EntityManager_createEntityRenderThread, void(TEntityManager*, ResultCallback<int32_t>))             \
  X(EntityManager_destroyEntityRenderThread, void(TEntityManager*, EntityId, uint32_t, IdCallback))     \
  X(NameComponentManager_create, TNameComponentManager*())                                              \
  X(NameComponentManager_destroy, void(TNameComponentManager*))                                         \
  X(NameComponentManager_getName, const char*(TNameComponentManager*, EntityId))                        \
  /* frame scheduler */                                                                                 \
  X(FrameScheduler_start, void(TickCallback, int32_t))                                                  \
  X(FrameScheduler_stop, void())                                                                        \
  X(FrameScheduler_setTargetFps, void(int32_t))                                                         \
  /* render manager */                                                                                  \
  X(RenderManager_create, TRenderManager*(TEngine*, TRenderer*))                                        \
  X(RenderManager_destroy, void(TRenderManager*))                                                       \
  X(RenderManager_attachToRenderThread, void(TRenderManager*))                                          \
  X(RenderManager_detachFromRenderThread, void(TRenderManager*))                                        \
  X(RenderManager_addAnimationManagerRenderThread,                                                      \
    void(TRenderManager*, TAnimationManager*, uint32_t, IdCallback))                                    \
  X(RenderManager_renderRenderThread, void(TRenderManager*, uint64_t, uint32_t, IdCallback))            \
  X(RenderManager_setRenderableRenderThread,                                                            \
    void(TRenderManager*, TSwapChain*, TView**, uint8_t, uint32_t, IdCallback))                         \
  X(RenderManager_removeSwapChainRenderThread, void(TRenderManager*, TSwapChain*, uint32_t, IdCallback)) \
  /* renderer */                                                                                        \
  X(Renderer_beginFrameRenderThread, void(TRenderer*, TSwapChain*, uint64_t, ResultCallback<bool>))     \
  X(Renderer_renderRenderThread, void(TRenderer*, TView*, uint32_t, IdCallback))                        \
  X(Renderer_readPixelsRenderThread,                                                                    \
    void(TRenderer*, uint32_t, uint32_t, uint32_t, uint32_t, TRenderTarget*, int32_t, int32_t, uint8_t*, \
         uint64_t, uint32_t, IdCallback))                                                               \
  X(Renderer_endFrameRenderThread, void(TRenderer*, uint32_t, IdCallback))                              \
  X(Renderer_setClearOptions, void(TRenderer*, double, double, double, double, uint8_t, bool, bool))    \
  /* view */                                                                                            \
  X(View_getCamera, TCamera*(TView*))                                                                   \
  X(View_getScene, TScene*(TView*))                                                                     \
  X(View_getRenderTarget, TRenderTarget*(TView*))                                                       \
  X(View_getViewport, TViewport(TView*))                                                                \
  X(View_pickRenderThread, void(TView*, uint32_t, uint32_t, uint32_t, PickCallback))                    \
  X(View_setAmbientOcclusionOptionsRenderThread, void(TView*, TAmbientOcclusionOptions, uint32_t, IdCallback)) \
  X(View_setAntiAliasingRenderThread, void(TView*, bool, bool, bool, uint32_t, IdCallback))             \
  X(View_setBlendModeRenderThread, void(TView*, int32_t, uint32_t, IdCallback))                         \
  X(View_setBloomRenderThread, void(TView*, bool, double, uint32_t, IdCallback))                        \
  X(View_setCameraRenderThread, void(TView*, TCamera*, uint32_t, IdCallback))                           \
  X(View_setColorGradingRenderThread, void(TView*, TColorGrading*, uint32_t, IdCallback))               \
  X(View_setDepthOfFieldRenderThread,                                                                   \
    void(TView*, bool, double, double, bool, int32_t, int32_t, uint32_t, IdCallback))                   \
  X(View_setDitheringEnabledRenderThread, void(TView*, bool, uint32_t, IdCallback))                     \
  X(View_setFrustumCullingEnabledRenderThread, void(TView*, bool, uint32_t, IdCallback))                \
  X(View_setNameRenderThread, void(TView*, const char*, uint32_t, IdCallback))                          \
  X(View_setPostProcessingRenderThread, void(TView*, bool, uint32_t, IdCallback))                       \
  X(View_setRenderQualityRenderThread, void(TView*, int32_t, uint32_t, IdCallback))                     \
  X(View_setRenderTargetRenderThread, void(TView*, TRenderTarget*, uint32_t, IdCallback))               \
  X(View_setSceneRenderThread, void(TView*, TScene*, uint32_t, IdCallback))                             \
  X(View_setShadowTypeRenderThread, void(TView*, int32_t, uint32_t, IdCallback))                        \
  X(View_setShadowsEnabledRenderThread, void(TView*, bool, uint32_t, IdCallback))                       \
  X(View_setSoftShadowOptionsRenderThread, void(TView*, TSoftShadowOptions, uint32_t, IdCallback))      \
  X(View_setStencilBufferEnabledRenderThread, void(TView*, bool, uint32_t, IdCallback))                 \
  X(View_setViewportRenderThread, void(TView*, uint32_t, uint32_t, uint32_t, IdCallback))               \
  X(View_setVignetteRenderThread, void(TView*, bool, double, double, double, uint32_t, IdCallback))     \
  /* render target */                                                                                   \
  X(RenderTarget_createRenderThread, void(TEngine*, TTexture*, TTexture*, ResultCallback<TRenderTarget*>)) \
  X(RenderTarget_destroyRenderThread, void(TEngine*, TRenderTarget*, uint32_t, IdCallback))             \
  X(RenderTarget_getColorTexture, TTexture*(TRenderTarget*))                                            \
  X(RenderTarget_getDepthTexture, TTexture*(TRenderTarget*))                                            \
  /* camera */                                                                                          \
  X(Camera_getEntity, EntityId(TCamera*))                                                               \
  X(Camera_getViewMatrix, double4x4(TCamera*))                                                          \
  X(Camera_getProjectionMatrix, double4x4(TCamera*))                                                    \
  X(Camera_getCullingProjectionMatrix, double4x4(TCamera*))                                             \
  X(Camera_setModelMatrix, void(TCamera*, double4x4))                                                   \
  X(Camera_setLensProjection, void(TCamera*, double, double, double, double))                           \
  X(Camera_setCustomProjectionWithCulling, void(TCamera*, double4x4, double, double))                   \
  X(Camera_setExposure, void(TCamera*, float, float, float))                                            \
  X(Camera_setFocusDistance, void(TCamera*, float))                                                     \
  /* scene, skybox and indirect light */                                                                \
  X(Scene_addEntityRenderThread, void(TScene*, EntityId, uint32_t, IdCallback))                         \
  X(Scene_removeEntityRenderThread, void(TScene*, EntityId, uint32_t, IdCallback))                      \
  X(Scene_setSkyboxRenderThread, void(TScene*, TSkybox*, uint32_t, IdCallback))                         \
  X(Scene_setIndirectLightRenderThread, void(TScene*, TIndirectLight*, uint32_t, IdCallback))           \
  X(Skybox_setColor, void(TSkybox*, double, double, double, double))                                    \
  X(IndirectLight_setRotation, void(TIndirectLight*, const double*))                                    \
  /* lights */                                                                                          \
  X(LightManager_createLight, EntityId(TEngine*, TLightManager*, int32_t))                              \
  X(LightManager_destroyLight, void(TLightManager*, EntityId))                                          \
  X(LightManager_setColor, void(TLightManager*, EntityId, double, double, double))                      \
  X(LightManager_setIntensity, void(TLightManager*, EntityId, double))                                  \
  X(LightManager_setPosition, void(TLightManager*, EntityId, double, double, double))                   \
  X(LightManager_setDirection, void(TLightManager*, EntityId, double, double, double))                  \
  X(LightManager_setFalloff, void(TLightManager*, EntityId, double))                                    \
  X(LightManager_setSpotLightCone, void(TLightManager*, EntityId, double, double))                      \
  X(LightManager_setShadowCaster, void(TLightManager*, EntityId, bool))                                 \
  X(LightManager_setShadowOptions, void(TLightManager*, EntityId, TShadowOptions))                      \
  X(LightManager_setSunAngularRadius, void(TLightManager*, EntityId, float))                            \
  /* colour grading and tone mappers */                                                                 \
  X(ColorGradingBuilder_createRenderThread, void(ResultCallback<TColorGradingBuilder*>))                \
  X(ColorGradingBuilder_buildRenderThread,                                                              \
    void(TColorGradingBuilder*, TEngine*, ResultCallback<TColorGrading*>))                              \
  X(ColorGradingBuilder_destroyRenderThread, void(TColorGradingBuilder*, uint32_t, IdCallback))         \
  X(ColorGradingBuilder_toneMapper, TColorGradingBuilder*(TColorGradingBuilder*, TToneMapper*))         \
  X(ColorGradingBuilder_exposure, TColorGradingBuilder*(TColorGradingBuilder*, float))                  \
  X(ColorGradingBuilder_contrast, TColorGradingBuilder*(TColorGradingBuilder*, float))                  \
  X(ColorGradingBuilder_saturation, TColorGradingBuilder*(TColorGradingBuilder*, float))                \
  X(ColorGradingBuilder_whiteBalance, TColorGradingBuilder*(TColorGradingBuilder*, float, float))       \
  X(ColorGradingBuilder_shadowsMidtonesHighlights,                                                      \
    TColorGradingBuilder*(TColorGradingBuilder*, float, float, float, float, float, float, float, float, \
                          float, float, float, float, float, float, float, float))                      \
  X(ToneMapper_createACESRenderThread, void(TEngine*, ResultCallback<TToneMapper*>))                    \
  X(ToneMapper_createAGXWithLookRenderThread, void(TEngine*, int32_t, ResultCallback<TToneMapper*>))    \
  X(ToneMapper_createFilmicRenderThread, void(TEngine*, ResultCallback<TToneMapper*>))                  \
  X(ToneMapper_createLinearRenderThread, void(TEngine*, ResultCallback<TToneMapper*>))                  \
  X(ToneMapper_createPBRNeutralRenderThread, void(TEngine*, ResultCallback<TToneMapper*>))              \
  X(ToneMapper_destroyRenderThread, void(TToneMapper*, uint32_t, IdCallback))                           \
  /* materials */                                                                                       \
  X(Material_createInstanceRenderThread, void(TMaterial*, ResultCallback<TMaterialInstance*>))          \
  X(MaterialInstance_setParameterFloat, void(TMaterialInstance*, const char*, double))                  \
  X(MaterialInstance_setParameterFloat2, void(TMaterialInstance*, const char*, double, double))         \
  X(MaterialInstance_setParameterFloat3, void(TMaterialInstance*, const char*, double, double, double)) \
  X(MaterialInstance_setParameterFloat4,                                                                \
    void(TMaterialInstance*, const char*, double, double, double, double))                              \
  X(MaterialInstance_setParameterTexture,                                                               \
    void(TMaterialInstance*, const char*, TTexture*, TTextureSampler*))                                 \
  /* scene assets */                                                                                    \
  X(SceneAsset_createFromFilamentAssetRenderThread,                                                     \
    void(TEngine*, TGltfAssetLoader*, TNameComponentManager*, TFilamentAsset*, bool,                   \
         ResultCallback<TSceneAsset*>))                                                                 \
  X(SceneAsset_addToSceneRenderThread, void(TSceneAsset*, TScene*, uint32_t, IdCallback))               \
  X(SceneAsset_removeFromSceneRenderThread, void(TSceneAsset*, TScene*, uint32_t, IdCallback))          \
  X(SceneAsset_destroyRenderThread, void(TSceneAsset*, uint32_t, IdCallback))                           \
  X(SceneAsset_getEntity, EntityId(TSceneAsset*))                                                       \
  X(SceneAsset_getType, int32_t(TSceneAsset*))                                                          \
  X(SceneAsset_getChildEntityCount, int32_t(TSceneAsset*))                                              \
  X(SceneAsset_getChildEntities, void(TSceneAsset*, EntityId*))                                         \
  X(SceneAsset_getInstanceCount, std::size_t(TSceneAsset*))                                             \
  X(SceneAsset_getInstance, TSceneAsset*(TSceneAsset*, int32_t))                                        \
  /* glTF loading */                                                                                    \
  X(GltfAssetLoader_createRenderThread,                                                                 \
    void(TEngine*, TMaterialProvider*, TNameComponentManager*, ResultCallback<TGltfAssetLoader*>))      \
  X(GltfAssetLoader_loadRenderThread,                                                                   \
    void(TEngine*, TGltfAssetLoader*, const uint8_t*, std::size_t, uint32_t, ResultCallback<TFilamentAsset*>)) \
  X(GltfAssetLoader_destroyRenderThread, void(TGltfAssetLoader*, uint32_t, IdCallback))                 \
  X(GltfResourceLoader_createRenderThread, void(TEngine*, ResultCallback<TGltfResourceLoader*>))        \
  X(GltfResourceLoader_addResourceDataRenderThread,                                                     \
    void(TGltfResourceLoader*, const char*, const uint8_t*, std::size_t, uint32_t, IdCallback))         \
  X(GltfResourceLoader_loadResourcesRenderThread,                                                       \
    void(TGltfResourceLoader*, TFilamentAsset*, ResultCallback<bool>))                                  \
  X(GltfResourceLoader_destroyRenderThread, void(TEngine*, TGltfResourceLoader*, uint32_t, IdCallback)) \
  X(FilamentAsset_getResourceUriCount, uint32_t(TFilamentAsset*))                                       \
  X(FilamentAsset_getResourceUris, const char* const*(TFilamentAsset*))                                 \
  /* animation */                                                                                       \
  X(AnimationManager_createRenderThread, void(TEngine*, ResultCallback<TAnimationManager*>))            \
  X(AnimationManager_destroyRenderThread, void(TAnimationManager*, uint32_t, IdCallback))               \
  X(AnimationManager_removeGltfAnimationComponent, bool(TAnimationManager*, TSceneAsset*))              \
  X(AnimationManager_removeMorphAnimationComponent, void(TAnimationManager*, EntityId))                 \
  X(AnimationManager_removeBoneAnimationComponent, bool(TAnimationManager*, TSceneAsset*))              \
  /* transforms */                                                                                      \
  X(TransformManager_setTransform, void(TTransformManager*, EntityId, double4x4))                       \
  X(TransformManager_getLocalTransform, double4x4(TTransformManager*, EntityId))                        \
  X(TransformManager_hasComponent, bool(TTransformManager*, EntityId))                                  \
  X(TransformManager_removeComponentRenderThread, void(TTransformManager*, EntityId, uint32_t, IdCallback)) \
  /* renderables */                                                                                     \
  X(RenderableManager_destroyEntityRenderThread, void(TRenderableManager*, EntityId, uint32_t, IdCallback)) \
  X(RenderableManager_hasComponent, bool(TRenderableManager*, EntityId))                                \
  X(RenderableManager_isRenderable, bool(TRenderableManager*, EntityId))                                \
  X(RenderableManager_getMaterialInstanceAt, TMaterialInstance*(TRenderableManager*, EntityId, int32_t)) \
  X(RenderableManager_setMaterialInstanceAt,                                                            \
    bool(TRenderableManager*, EntityId, int32_t, TMaterialInstance*))                                   \
  X(RenderableManager_setCastShadows, void(TRenderableManager*, EntityId, bool))                        \
  X(RenderableManager_setReceiveShadows, void(TRenderableManager*, EntityId, bool))                     \
  /* textures and samplers */                                                                           \
  X(Texture_buildRenderThread,                                                                          \
    void(TEngine*, uint32_t, uint32_t, uint32_t, uint8_t, uint16_t, int64_t, int32_t, int32_t,          \
         ResultCallback<TTexture*>))                                                                    \
  X(Texture_setImageRenderThread,                                                                       \
    void(TEngine*, TTexture*, uint32_t, const uint8_t*, std::size_t, uint32_t, uint32_t, uint32_t,      \
         uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, ResultCallback<bool>))                       \
  X(Texture_setExternalImageRenderThread, void(TEngine*, TTexture*, void*, uint32_t, IdCallback))       \
  X(Texture_generateMipMapsRenderThread, void(TTexture*, TEngine*, uint32_t, IdCallback))               \
  X(Texture_getFormat, uint32_t(TTexture*))                                                             \
  X(TextureSampler_create, TTextureSampler*())                                                          \
  X(TextureSampler_setMinFilter, void(TTextureSampler*, int32_t))                                       \
  X(TextureSampler_setMagFilter, void(TTextureSampler*, int32_t))                                       \
  X(TextureSampler_setWrapModeS, void(TTextureSampler*, int32_t))                                       \
  X(TextureSampler_setWrapModeT, void(TTextureSampler*, int32_t))                                       \
  X(TextureSampler_setWrapModeR, void(TTextureSampler*, int32_t))                                       \
  X(TextureSampler_setCompareMode, void(TTextureSampler*, int32_t, int32_t))                            \
  /* KTX bundles */                                                                                     \
  X(Ktx1Bundle_create, TKtx1Bundle*(const uint8_t*, uint32_t))                                          \
  X(Ktx1Bundle_destroy, void(TKtx1Bundle*))                                                             \
  X(Ktx1Bundle_getSphericalHarmonics, void(TKtx1Bundle*, float*))                                       \
  X(Ktx1Reader_createTextureRenderThread,                                                               \
    void(TEngine*, TKtx1Bundle*, uint32_t, void (*)(int32_t), ResultCallback<TTexture*>))

#define KESTRUNE_ENGINE_FLAGS(X)          \
  X(TSWAP_CHAIN_CONFIG_TRANSPARENT)       \
  X(TSWAP_CHAIN_CONFIG_READABLE)          \
  X(TSWAP_CHAIN_CONFIG_HAS_STENCIL_BUFFER)

// The bound exports of one engine library. The viewer client uses `shared()`; tests bind
// other libraries of the same interface with their own instance.
struct EngineExports {
  explicit EngineExports(EngineLibrary& library);
  EngineExports(const EngineExports&) = delete;
  EngineExports& operator=(const EngineExports&) = delete;

  static EngineExports& shared();

  EngineLibrary& library;
#define KESTRUNE_DECLARE_EXPORT(name, ...) BoundExport<__VA_ARGS__> name;
  KESTRUNE_ENGINE_EXPORTS(KESTRUNE_DECLARE_EXPORT)
#undef KESTRUNE_DECLARE_EXPORT
#define KESTRUNE_DECLARE_FLAG(name) BoundFlag name;
  KESTRUNE_ENGINE_FLAGS(KESTRUNE_DECLARE_FLAG)
#undef KESTRUNE_DECLARE_FLAG
};

// The number of bound functions and constants, for checks that every one is listed.
std::size_t boundExportCount();
std::size_t boundFlagCount();
// Every bound name, functions then constants.
std::vector<const char*> boundExportNames();

}  // namespace kestrune::viewer

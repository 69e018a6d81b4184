/*
 * The exported interface of the corvane_engine library: every function, constant,
 * record and callback type it exports, in plain C (C99 and C++), without any header of
 * the rendering engine underneath.
 *
 * Handles are opaque: callers only hold their addresses. Functions whose names end in
 * "RenderThread" are the render-thread twins of the function of the same name without
 * that ending (except FrameScheduler_setRenderThread, RenderManager_attachToRenderThread
 * and RenderManager_detachFromRenderThread): they queue the call on the thread that owns
 * their first argument, return at once and report through their callback, either with
 * the request id they were given (IdCallback) or with the result.
 *
 * Enumerated values travel as the integers of the engine's own enumerations.
 */
#ifndef CORVANE_ENGINE_CORVANE_ENGINE_H
#define CORVANE_ENGINE_CORVANE_ENGINE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handles ----
 * The library's own sources name the implementation type of each handle instead
 * (they define CORVANE_ENGINE_HANDLE_TYPES first). */
#ifndef CORVANE_ENGINE_HANDLE_TYPES
typedef struct TEngine TEngine;
/* Each of these structs is declared but not defined here, so C code can hold and pass a pointer to
   one but cannot read its fields, take its size or make one by value. Because the tags differ, the
   compiler rejects a TView* where a TScene* is expected. */
typedef struct TRenderer TRenderer;
typedef struct TView TView;
typedef struct TScene TScene;
typedef struct TCamera TCamera;
typedef struct TFence TFence;
typedef struct TSwapChain TSwapChain;
typedef struct TSkybox TSkybox;
typedef struct TIndirectLight TIndirectLight;
typedef struct TMaterial TMaterial;
typedef struct TMaterialInstance TMaterialInstance;
typedef struct TMaterialProvider TMaterialProvider;
typedef struct TColorGrading TColorGrading;
typedef struct TColorGradingBuilder TColorGradingBuilder;
typedef struct TToneMapper TToneMapper;
typedef struct TTexture TTexture;
typedef struct TTextureSampler TTextureSampler;
typedef struct TLinearImage TLinearImage;
typedef struct TKtx1Bundle TKtx1Bundle;
typedef struct TRenderTarget TRenderTarget;
typedef struct TTransformManager TTransformManager;
typedef struct TRenderableManager TRenderableManager;
typedef struct TLightManager TLightManager;
typedef struct TEntityManager TEntityManager;
typedef struct TNameComponentManager TNameComponentManager;
typedef struct TRenderManager TRenderManager;
typedef struct TRenderThread TRenderThread;
typedef struct TAnimationManager TAnimationManager;
typedef struct TGltfAssetLoader TGltfAssetLoader;
typedef struct TGltfResourceLoader TGltfResourceLoader;
typedef struct TFilamentAsset TFilamentAsset;
typedef struct TSceneAsset TSceneAsset;
typedef struct TGizmo TGizmo;
typedef struct TVertexBuffer TVertexBuffer;
typedef struct TVertexBufferBuilder TVertexBufferBuilder;
typedef struct TIndexBuffer TIndexBuffer;
typedef struct TIndexBufferBuilder TIndexBufferBuilder;
typedef struct TRenderableBuilder TRenderableBuilder;
typedef struct TSurfaceOrientation TSurfaceOrientation;
typedef struct TSurfaceOrientationBuilder TSurfaceOrientationBuilder;
/* This handle is void rather than a struct of its own, so a pointer to some other object converts
   to TDebugRegistry* without a cast in C and the compiler gives no help. Pass only what
   Engine_getDebugRegistry returned. */
typedef void TDebugRegistry;
#endif

/* ---- Values ---- */
typedef int32_t EntityId;  
typedef int32_t TBackend;  /* the rendering backend, numbered as the engine numbers it */

/* Kinds of scene assets (SceneAsset_getType). */
enum TSceneAssetType {
  /* The numbers are written out because SceneAsset_getType returns a plain int32_t. Renumbering or
     inserting in the middle would change the meaning for callers already compiled or for bindings
     that copied the values; add new kinds at the end. */
  TSCENE_ASSET_GLTF = 0,
  TSCENE_ASSET_GEOMETRY = 1,
  TSCENE_ASSET_LIGHT = 2,
  TSCENE_ASSET_SKYBOX = 3,
  TSCENE_ASSET_IBL = 4,
  TSCENE_ASSET_IMAGE = 5,
  TSCENE_ASSET_GIZMO = 6
};

/* Swap-chain configuration bits, exported as 64-bit constants. */
extern const uint64_t TSWAP_CHAIN_CONFIG_TRANSPARENT;          /* 1 */
/* These are separate bits, joined with | for the flags argument of the swap-chain creators:
   readable with a stencil buffer is 2 | 32 = 34. They are exported objects and not macros, so C
   does not accept them as case labels or in static initializers. */
extern const uint64_t TSWAP_CHAIN_CONFIG_READABLE;             /* 2 */
extern const uint64_t TSWAP_CHAIN_CONFIG_APPLE_CVPIXELBUFFER;  /* 8 */
extern const uint64_t TSWAP_CHAIN_CONFIG_HAS_STENCIL_BUFFER;   /* 32 */

/* ---- Callbacks ---- */
/* Completion of a request-id twin: the signed reading of the id that was sent. */
typedef void (*IdCallback)(int32_t requestId);
/* A pick of a view: the entity under the pixel (0 when nothing is hit), its depth (1 at
 * the near plane towards 0 at infinity) and the fragment's window coordinates, whose z is
 * the GL depth (0 at the near plane, 1 at the far plane or when nothing is hit). */
typedef void (*PickCallback)(uint32_t requestId, int32_t entity, float depth, float fragX,
                             float fragY, float fragZ);
/* A pick of a gizmo: the result and where. */
typedef void (*GizmoPickCallback)(int32_t result, float x, float y, float depth);
/* Called on the render thread after each render of the native render loop. */
typedef void (*PostRenderCallback)(void* user);

/* ---- Records ---- */
typedef struct double3 {
  /* Double precision, as in double4x4, while Aabb3 below holds floats. Copying a position from
     here into a box rounds it. */
  double x, y, z;
} double3;

/* A 4x4 matrix by value, column-major: col[c][r]. */
typedef struct double4x4 {
  /* The first index is the column, so the translation of an affine transform lies in col[3][0],
     col[3][1] and col[3][2], which are elements 12, 13 and 14 of the flat array. Filling it row by
     row gives the transposed matrix. It is 128 bytes and is passed by value. */
  double col[4][4];
} double4x4;

/* Axis-aligned box by centre and half extents. */
typedef struct Aabb3 {
  /* Half extents are measured from the centre, not from corner to corner: a box from (0, 0, 0) to
     (2, 4, 6) has centre (1, 2, 3) and half extents (1, 2, 3). Passing full sizes would double the
     box on each axis. */
  float centerX, centerY, centerZ;
  float halfExtentX, halfExtentY, halfExtentZ;
} Aabb3;

/* Shadow options of a light (LightManager_setShadowOptions), by value. */
typedef struct TShadowOptions {
  /* Field order and widths are part of the binary interface, since the record crosses by value.
     With usual alignment shadowCascades is at byte 4 and three padding bytes follow, so
     cascadeSplitPositions starts at byte 8; a binding that mirrors the record needs the same gaps. */
  uint32_t mapSize;
  uint8_t shadowCascades;
  /* Splits lie between cascades, so n cascades use n - 1 of them and three entries serve up to
     four cascades. The LightManager_compute...Splits functions can fill this array. */
  float cascadeSplitPositions[3];
  float constantBias;
  float normalBias;
  float shadowFar;
  float shadowNearHint;
  float shadowFarHint;
  uint8_t stable;
  uint8_t lispsm;
  float polygonOffsetConstant;
  float polygonOffsetSlope;
  /* The step count and the distance that follow belong to screen-space contact shadows. The flag
     is a uint8_t, as are stable, lispsm and vsmElvsm, while the view option records below use bool
     for theirs. */
  uint8_t screenSpaceContactShadows;
  uint8_t stepCount;
  float maxShadowDistance;
  uint8_t vsmElvsm;
  float vsmBlurWidth;
  float shadowBulbRadius;
  /* Four floats, the size of a quaternion, and not a 16-float matrix as in the bone functions. */
  float transform[4];
} TShadowOptions;

typedef struct TViewport {
  /* The offsets are signed and the sizes unsigned, so an origin can lie outside the target but a
     size cannot be negative. View_setViewport takes only a width and a height; left and bottom can
     be read through View_getViewport but are not arguments of the setter. */
  int32_t left;
  int32_t bottom;
  uint32_t width;
  uint32_t height;
} TViewport;

typedef struct TSoftShadowOptions {
  float penumbraScale;
  float penumbraRatioScale;
} TSoftShadowOptions;

typedef struct TVsmShadowOptions {
  /* With one-byte bools the first four fields fill bytes 0 to 3 and the floats start at byte 4
     without padding, for 12 bytes in all. Adding one more byte-sized field here would move both
     floats. */
  uint8_t anisotropy;
  bool mipmapping;
  uint8_t msaaSamples;
  bool highPrecision;
  float minVarianceScale;
  float lightBleedReduction;
} TVsmShadowOptions;

typedef struct TAmbientOcclusionOptions {
  float radius;
  float power;
  float bias;
  float resolution;
  float intensity;
  float bilateralThreshold;
  int32_t quality;
  int32_t lowPassFilter;
  int32_t upsampling;
  bool enabled;
  /* The two bools end at byte 38, so two padding bytes come before minHorizonAngleRad at byte 40.
     A binding that packs the fields without this gap shifts the rest of the record. */
  bool bentNormals;
  float minHorizonAngleRad;
  float ssctLightConeRad;
  float ssctShadowDistance;
  float ssctContactDistanceMax;
  float ssctIntensity;
  float ssctLightDirection[3];
  float ssctDepthBias;
  float ssctDepthSlopeBias;
  uint8_t ssctSampleCount;
  uint8_t ssctRayCount;
  /* Switches the group of ssct fields above, separately from enabled, which belongs to the ambient
     occlusion as a whole. */
  bool ssctEnabled;
} TAmbientOcclusionOptions;

typedef struct TFogOptions {
  float distance;
  float cutOffDistance;
  float maximumOpacity;
  float height;
  float heightFalloff;
  float density;
  float inScatteringStart;
  float inScatteringSize;
  /* The record carries the address of the texture, so copying the options copies no pixels. The
     pointer's width also moves the fields after it: color starts at byte 40 where pointers take 8
     bytes and at byte 36 where they take 4. */
  TTexture* skyColor;
  float color[3];
  bool fogColorFromIbl;
  bool enabled;
} TFogOptions;

/* What GltfParser_parseBuffer fills: positions (3 floats per vertex) and triangle
 * indices of one mesh, in arrays the library allocates. */
typedef struct TMeshData {
  /* Both arrays come from the library's own allocation, so release them through
     GltfParser_freeMeshData and not with the caller's free, which may belong to another heap. */
  float* vertices;
  /* Counts floats and not vertices: a mesh of 8 vertices gives 24. Divide by 3 for the vertex
     count and index a vertex v at vertices[3 * v]. */
  uint32_t vertexFloatCount;
  uint32_t* indices;
  /* Counts single indices, three to a triangle, so the 12 triangles of a box give 36. */
  uint32_t indexCount;
  int32_t primitiveType;
} TMeshData;

/* A movement intent for MovementIntentExecutor_process: up to 16 (action slot, value)
 * pairs. */
typedef struct TMovementIntent {
  float translation[3];
  float translationMagnitude;
  float look[2];
  int32_t flags;
  /* Entry i here pairs with entry i of actionValueList, and actionCount says how many pairs are
     filled. With a count of 3 only indices 0 to 2 carry data. The count must stay within 0 to 16,
     the length of both arrays. */
  int32_t actionIds[16];
  float actionValueList[16];
  int32_t actionCount;
} TMovementIntent;

/* Bones (RenderableBuilder_skinningFromBone, RenderableManager_setBonesFromBone) are
 * 8 floats each: a unit rotation quaternion (x, y, z, w), a translation (x, y, z) and
 * one unused float. */

/* ---- Functions ---- */
/* RenderThread_* exports. */
TRenderThread* RenderThread_create(void);
TRenderThread* RenderThread_createForCanvas(const char* selector);
/* Twins run on the thread that owns their first argument, so objects owned by this thread need
   their destroy twins queued and reported before the thread itself goes. */
void RenderThread_destroy(TRenderThread* thread);
/* The task takes no argument and returns nothing, and no thread is named in the call. Whatever
   data it needs must be reachable from static state, and it must signal its own completion. */
void RenderThread_addTask(void (*function)(void));
const char* RenderThread_getActiveCanvasSelector(void);
/* Gives object the thread that already owns owner. The twins look up a thread by their first
   argument, so an object has to be known to an owner before it can be used in that place. Both
   parameters are untyped, and swapping them compiles without a warning. */
void RenderThread_registerOwnerFromOwner(void* object, void* owner);
void execute_queue(void);

/* Engine_* exports and their render-thread twins. */
TEngine* Engine_create(TBackend backend, void* platform, void* sharedContext,
    uint8_t stereoscopicEyeCount, bool disableHandleUseAfterFreeCheck);
/* There is no engine yet whose thread could be looked up, since the first argument is only a
   number. The engine arrives through the callback and not as a return value, so any call that
   needs it has to wait until the callback has run. */
void Engine_createRenderThread(TBackend backend, void* platform, void* sharedContext,
    uint8_t stereoscopicEyeCount, bool disableHandleUseAfterFreeCheck, void (*callback)(TEngine*));
/* The functions that destroy the engine's objects take the engine as an argument, so they have to
   be called before this one. Afterwards the handle and the managers obtained from the engine must
   not be used. */
void Engine_destroy(TEngine* engine);
TRenderer* Engine_createRenderer(TEngine* engine);
void Engine_destroyRenderer(TEngine* engine, TRenderer* renderer);
TView* Engine_createView(TEngine* engine);
void Engine_destroyView(TEngine* engine, TView* view);
TScene* Engine_createScene(TEngine* engine);
void Engine_destroyScene(TEngine* engine, TScene* scene);
/* A camera is a component placed on an entity that the caller supplies, for example one from
   EntityManager_createEntity. Camera_getEntity leads back from the camera to that entity. */
TCamera* Engine_createCamera(TEngine* engine, EntityId entity);
/* Looks up the component instead of creating one. Filament's own lookup gives null for an entity
   without a camera, so check the result before using it. */
TCamera* Engine_getCameraComponent(TEngine* engine, EntityId entity);
void Engine_destroyCamera(TEngine* engine, TCamera* camera);
TFence* Engine_createFence(TEngine* engine);
void Engine_destroyFence(TEngine*, TFence* fence);
/* nativeWindow is the platform's window object as a bare address. flags is a sum of the
   TSWAP_CHAIN_CONFIG bits; 0 asks for none of them. */
TSwapChain* Engine_createSwapChain(TEngine* engine, void* nativeWindow, uint64_t flags);
/* Takes a size in place of a window, for rendering without a display. Include
   TSWAP_CHAIN_CONFIG_READABLE in the flags when the result is to be fetched with
   Renderer_readPixels. */
TSwapChain* Engine_createHeadlessSwapChain(TEngine* engine, uint32_t width, uint32_t height,
    uint64_t flags);
void Engine_destroySwapChain(TEngine* engine, TSwapChain* swapChain);
TSkybox* Engine_buildSkybox(TEngine* engine, TTexture* environment);
TSkybox* Engine_buildColoredSkybox(TEngine* engine, float r, float g, float b, float a);
void Engine_destroySkybox(TEngine* engine, TSkybox* skybox);
/* The harmonics pointer carries no length. Filament's three bands have 9 coefficients of 3 colour
   channels, which is 27 floats, and Ktx1Bundle_getSphericalHarmonics produces values of this kind.
   The variant below takes the irradiance as a texture instead. */
TIndirectLight* Engine_buildIndirectLightFromIrradianceHarmonics(TEngine* engine,
    TTexture* reflections, float* harmonics, float intensity);
TIndirectLight* Engine_buildIndirectLightFromIrradianceTexture(TEngine* engine,
    TTexture* reflections, TTexture* irradiance, float intensity);
void Engine_destroyIndirectLight(TEngine* engine, TIndirectLight* light);
TMaterial* Engine_buildMaterial(TEngine* engine, const uint8_t* data, uint64_t size);
/* Filament requires the instances of a material to be destroyed before the material itself, so
   Engine_destroyMaterialInstance comes first. */
void Engine_destroyMaterial(TEngine* engine, TMaterial* material);
void Engine_destroyMaterialInstance(TEngine* engine, TMaterialInstance* instance);
void Engine_destroyColorGrading(TEngine* engine, TColorGrading* grading);
/* Detach the texture first from whatever still draws with it, such as material instances, render
   targets, skyboxes and indirect lights. They refer to it and do not keep it alive. */
void Engine_destroyTexture(TEngine* engine, TTexture* texture);
/* Blocks until the commands issued so far have been carried out, which stalls the pipeline. It
   suits teardown or waiting for a result, not the normal path of a frame. */
bool Engine_flushAndWait(TEngine* engine);
/* In Filament this runs pending backend commands on the calling thread and is meant for platforms
   where the engine has no thread of its own. */
void Engine_execute(TEngine*);
/* The entity, transform, renderable and light managers returned here belong to the engine. There
   is no function to destroy them, and their pointers are useless once the engine is gone. */
TEntityManager* Engine_getEntityManager(TEngine* engine);
TTransformManager* Engine_getTransformManager(TEngine* engine);
TRenderableManager* Engine_getRenderableManager(TEngine* engine);
TLightManager* Engine_getLightManager(TEngine* engine);
TDebugRegistry* Engine_getDebugRegistry(TEngine* engine);
int32_t Engine_getSupportedFeatureLevel(TEngine*);
int32_t Engine_getMaxAutomaticInstances(TEngine*);
void Engine_setAutomaticInstancingEnabled(TEngine*, bool);
/* Takes the engine where TransformManager_setTransform takes the manager, so a caller holding only
   the engine can place an entity in one call. */
void Engine_setTransform(TEngine* engine, EntityId entity, double4x4 transform);
/* The id is unsigned here but IdCallback hands back an int32_t. Ids up to 2147483647 return
   unchanged, while 4294967295 comes back as -1. Either stay below that limit or convert back to
   uint32_t before comparing. */
void Engine_destroyRenderThread (TEngine* engine, uint32_t requestId, IdCallback callback);
/* Twins that create something pass the new handle to the callback and take no request id. Two
   creations in flight with the same callback cannot be told apart by an id, so use separate
   callbacks or issue them one at a time. */
void Engine_createRendererRenderThread (TEngine* engine, void (*callback)(TRenderer*));
void Engine_destroyRendererRenderThread (TEngine* engine, TRenderer* renderer, uint32_t requestId,
    IdCallback callback);
void Engine_createViewRenderThread (TEngine* engine, void (*callback)(TView*));
void Engine_destroyViewRenderThread (TEngine* engine, TView* view, uint32_t requestId,
    IdCallback callback);
/* Only destruction has a twin for scenes; Engine_createScene is called directly and returns the
   scene. */
void Engine_destroySceneRenderThread (TEngine* engine, TScene* scene, uint32_t requestId,
    IdCallback callback);
void Engine_createCameraRenderThread (TEngine* engine, EntityId entity, void (*callback)(TCamera*));
void Engine_destroyCameraRenderThread (TEngine* engine, TCamera* camera, uint32_t requestId,
    IdCallback callback);
void Engine_createFenceRenderThread (TEngine* engine, void (*callback)(TFence*));
void Engine_destroyFenceRenderThread (TEngine* engine, TFence* fence, uint32_t requestId,
    IdCallback callback);
void Engine_createSwapChainRenderThread (TEngine* engine, void* window, uint64_t flags,
    void (*callback)(TSwapChain*));
void Engine_createHeadlessSwapChainRenderThread (TEngine* engine, uint32_t width, uint32_t height,
    uint64_t flags, void (*callback)(TSwapChain*));
void Engine_destroySwapChainRenderThread (TEngine* engine, TSwapChain* swapChain,
    uint32_t requestId, IdCallback callback);
void Engine_buildSkyboxRenderThread (TEngine* engine, TTexture* environment,
    void (*callback)(TSkybox*));
void Engine_buildColoredSkyboxRenderThread (TEngine* engine, float r, float g, float b, float a,
    void (*callback)(TSkybox*));
void Engine_destroySkyboxRenderThread (TEngine* engine, TSkybox* skybox, uint32_t requestId,
    IdCallback callback);
/* The call returns before the work runs, and nothing here promises a copy of the harmonics array.
   Keep it valid until the callback delivers the light. */
void Engine_buildIndirectLightFromIrradianceHarmonicsRenderThread (TEngine* engine,
    TTexture* reflections, float* harmonics, float intensity, void (*callback)(TIndirectLight*));
void Engine_buildIndirectLightFromIrradianceTextureRenderThread (TEngine* engine,
    TTexture* reflections, TTexture* irradiance, float intensity,
    void (*callback)(TIndirectLight*));
void Engine_destroyIndirectLightRenderThread (TEngine* engine, TIndirectLight* light,
    uint32_t requestId, IdCallback callback);
/* The same care applies to the material bytes: leave data allocated and unchanged until the
   callback has run. */
void Engine_buildMaterialRenderThread (TEngine* engine, const uint8_t* data, uint64_t size,
    void (*callback)(TMaterial*));
void Engine_destroyMaterialRenderThread (TEngine* engine, TMaterial* material, uint32_t requestId,
    IdCallback callback);
void Engine_destroyMaterialInstanceRenderThread (TEngine* engine, TMaterialInstance* instance,
    uint32_t requestId, IdCallback callback);
void Engine_destroyColorGradingRenderThread (TEngine* engine, TColorGrading* grading,
    uint32_t requestId, IdCallback callback);
void Engine_destroyTextureRenderThread (TEngine* engine, TTexture* texture, uint32_t requestId,
    IdCallback callback);
/* Engine_flushAndWait returns a bool, but this twin reports through IdCallback, which carries only
   the request id. The callback shows that the wait is over and not what its result was. */
void Engine_flushAndWaitRenderThread (TEngine* engine, uint32_t requestId, IdCallback callback);
void Engine_executeRenderThread(TEngine* engine, uint32_t requestId, IdCallback callback);

/* EntityManager_*, NameComponentManager_*, Fence_* and DebugRegistry_* exports. */
EntityId EntityManager_createEntity(TEntityManager* manager);
/* Destroying the id is not the same as destroying what was attached to it. Filament does not
   release an entity's components at once when the entity goes, so remove the renderable, light,
   camera or transform first when its release matters. */
void EntityManager_destroyEntity(TEntityManager* manager, EntityId entity);
void EntityManager_createEntityRenderThread(TEntityManager* manager, void (*callback)(int32_t));
void EntityManager_destroyEntityRenderThread(TEntityManager* manager, EntityId entity,
    uint32_t requestId, IdCallback callback);
TNameComponentManager* NameComponentManager_create(void);
/* The name manager is created without an engine and belongs to the caller. Loaders and gizmos are
   given its address, so destroy those before it. */
void NameComponentManager_destroy(TNameComponentManager* manager);
/* The string belongs to the library: do not free it, and copy it if it has to outlast the manager
   or a change of name. */
const char* NameComponentManager_getName(TNameComponentManager* manager, EntityId entity);
/* Waits and releases in one step, so the fence handle is spent afterwards and must not go to
   Engine_destroyFence as well. Use that function for a fence nobody needs to wait on. */
void Fence_waitAndDestroy(TFence* fence);
/* Moves the blocking wait to the thread that owns the fence. The caller goes on at once, but other
   work queued behind this call on that thread is held up until the fence is passed. */
void Fence_waitAndDestroyRenderThread(TFence* fence, uint32_t requestId, IdCallback callback);
bool DebugRegistry_hasProperty(TDebugRegistry* registry, const char* name);
/* The return value tells whether the lookup worked and the value itself comes through out, so a
   property that is false can be told from a failed call. Read out only after a true result. The
   type is part of the name because C has no overloads. */
bool DebugRegistry_getProperty_bool(TDebugRegistry* registry, const char* name, bool* out);
bool DebugRegistry_getProperty_int(TDebugRegistry* registry, const char* name, int32_t* out);
bool DebugRegistry_getProperty_float(TDebugRegistry* registry, const char* name, float* out);
bool DebugRegistry_setProperty_bool(TDebugRegistry* registry, const char* name, bool value);
bool DebugRegistry_setProperty_int(TDebugRegistry* registry, const char* name, int32_t value);
bool DebugRegistry_setProperty_float(TDebugRegistry* registry, const char* name, float value);

/* FrameScheduler_* exports: the one process-wide scheduler, the frame-rate target and the native render loop that renders the render manager on a render thread. */
void FrameScheduler_start(void (*callback)(uint64_t), int32_t fps);
/* Names the receiver by a 64-bit number in place of the function pointer that FrameScheduler_start
   takes, so no C function is needed on the receiving side. */
void FrameScheduler_startWithPort(int64_t port, int32_t fps);
/* Takes neither a callback nor a port, only a rate. What to render and where come from
   FrameScheduler_setRenderManager and FrameScheduler_setRenderThread, so set both before starting. */
void FrameScheduler_startNativeRenderLoop(int32_t fps);
/* One stop serves the three ways of starting, because there is a single scheduler in the process.
   Stop it before destroying the render manager or the render thread it was given. */
void FrameScheduler_stop(void);
/* A rate in frames per second, whereas frame times elsewhere are in nanoseconds: 60 leaves about
   16,666,667 ns for a frame. */
void FrameScheduler_setTargetFps(int32_t fps);
bool FrameScheduler_requestRender(uint64_t frameTimeNanos);
void FrameScheduler_setRenderManager(TRenderManager* manager);
void FrameScheduler_setRenderThread(TRenderThread* thread);
/* The callback runs on the render thread, so time spent in it delays rendering, and data it shares
   with other threads needs its own protection. user is handed back as it was given and must stay
   valid as long as the callback can still be called. */
void FrameScheduler_setPostRenderCallback(PostRenderCallback callback, void* user);
/* Microseconds, while the frame times in this interface are nanoseconds. Multiply by 1000 before
   combining them: 16,667 us is 16,667,000 ns. */
int64_t FrameScheduler_steadyClockUs(void);
int32_t FrameScheduler_initPortApi(void*);

/* RenderManager_* exports and their render-thread twins. */
TRenderManager* RenderManager_create(TEngine* engine, TRenderer* renderer);
void RenderManager_destroy(TRenderManager* manager);
bool RenderManager_render(TRenderManager* manager, uint64_t frameTimeNanos);
/* views is an array of count pointers that are rendered to this swap chain. count is a uint8_t, so
   at most 255 views fit, and passing 256 would silently turn into 0. */
void RenderManager_setRenderable(TRenderManager* manager, TSwapChain* swapChain, TView** views,
    uint8_t count);
/* Call this before Engine_destroySwapChain, so that the manager does not go on rendering to a swap
   chain that no longer exists. */
void RenderManager_removeSwapChain(TRenderManager* manager, TSwapChain* swapChain);
void RenderManager_addAnimationManager(TRenderManager* manager,
    TAnimationManager* animationManager);
/* The counterpart of adding. Do this before AnimationManager_destroy, so the render manager is not
   left with a dead pointer. */
void RenderManager_removeAnimationManager(TRenderManager* manager,
    TAnimationManager* animationManager);
void RenderManager_requestRender(TRenderManager* manager);
void RenderManager_setPaused(TRenderManager* manager, bool paused);
void RenderManager_attachToRenderThread(TRenderManager*);
void RenderManager_detachFromRenderThread(TRenderManager*);
/* RenderManager_render returns a bool that this twin drops: IdCallback gives back only the request
   id. */
void RenderManager_renderRenderThread(TRenderManager* manager, uint64_t frameTimeNanos,
    uint32_t requestId, IdCallback callback);
/* Keep the views array itself, and not just the views in it, valid until the callback. The call
   may return before the array has been read. */
void RenderManager_setRenderableRenderThread(TRenderManager* manager, TSwapChain* swapChain,
    TView** views, uint8_t count, uint32_t requestId, IdCallback callback);
/* When the swap chain is to be destroyed next, wait for this callback or queue the destroy twin on
   the same render thread, so that the removal happens first. */
void RenderManager_removeSwapChainRenderThread(TRenderManager* manager, TSwapChain* swapChain,
    uint32_t requestId, IdCallback callback);
void RenderManager_addAnimationManagerRenderThread(TRenderManager* manager,
    TAnimationManager* animationManager, uint32_t requestId, IdCallback callback);
void RenderManager_removeAnimationManagerRenderThread(TRenderManager* manager,
    TAnimationManager* animationManager, uint32_t requestId, IdCallback callback);

/* Renderer_* exports and their render-thread twins. */
bool Renderer_beginFrame(TRenderer* renderer, TSwapChain* swapChain, uint64_t vsyncNanos);
/* Closes a frame opened by Renderer_beginFrame. In Filament, when beginFrame returns false the
   frame is to be skipped, and neither Renderer_render nor this function is called for it. */
void Renderer_endFrame(TRenderer* renderer);
/* Valid only between Renderer_beginFrame and Renderer_endFrame. Several views can be rendered in
   one frame by calling it once for each, in the order they are to be drawn. */
void Renderer_render(TRenderer* renderer, TView* view);
/* The exception to that bracket: Filament wants this one called outside beginFrame and endFrame,
   with a view that has its own render target, since there is no current swap chain to draw to. */
void Renderer_renderStandaloneView(TRenderer* renderer, TView* view);
/* buffer must hold the whole rectangle in the chosen format and type, and bufferSize is its length
   in bytes. 256 x 256 pixels of four 8-bit channels need 256 * 256 * 4 = 262,144 bytes; four float
   channels need four times that. */
void Renderer_readPixels(TRenderer* renderer, uint32_t width, uint32_t height, uint32_t xOffset,
    uint32_t yOffset, TRenderTarget* renderTarget, int32_t format, int32_t type, uint8_t* buffer,
    uint64_t bufferSize);
void Renderer_setClearOptions(TRenderer* renderer, double r, double g, double b, double a,
    uint8_t clearStencil, bool clear, bool discard);
/* The double without a name still takes its place in the call. Leaving it out would shift interval
   into the wrong argument. */
void Renderer_setFrameRateOptions(TRenderer* renderer, float headRoomRatio, float scaleRate, double,
    uint8_t interval);
/* Passes the bool on to its callback, because the caller has to know whether to queue the
   rendering and the end of the frame or to skip them. */
void Renderer_beginFrameRenderThread(TRenderer* renderer, TSwapChain* swapChain,
    uint64_t vsyncNanos, void (*callback)(bool));
void Renderer_endFrameRenderThread(TRenderer* renderer, uint32_t requestId, IdCallback callback);
void Renderer_renderRenderThread(TRenderer* renderer, TView* view, uint32_t requestId,
    IdCallback callback);
void Renderer_renderStandaloneViewRenderThread(TRenderer* renderer, TView* view, uint32_t requestId,
    IdCallback callback);
/* buffer is written on the render thread after this call has returned. Do not free, move or read
   it before the callback. */
void Renderer_readPixelsRenderThread(TRenderer* renderer, uint32_t width, uint32_t height,
    uint32_t xOffset, uint32_t yOffset, TRenderTarget* renderTarget, int32_t format, int32_t type,
    uint8_t* buffer, uint64_t bufferSize, uint32_t requestId, IdCallback callback);
void Renderer_setClearOptionsRenderThread(TRenderer* renderer, double r, double g, double b,
    double a, uint8_t clearStencil, bool clear, bool discard, uint32_t requestId,
    IdCallback callback);

/* RenderTarget_* exports and their render-thread twins. */
TRenderTarget* RenderTarget_create(TEngine* engine, TTexture* color, TTexture* depth);
/* A Filament render target refers to its colour and depth textures and does not own them. Destroy
   the target first, then the textures with Engine_destroyTexture. */
bool RenderTarget_destroy(TEngine* engine, TRenderTarget* renderTarget);
TTexture* RenderTarget_getColorTexture(TRenderTarget* renderTarget);
TTexture* RenderTarget_getDepthTexture(TRenderTarget* renderTarget);
void RenderTarget_createRenderThread(TEngine* engine, TTexture* color, TTexture* depth,
    void (*callback)(TRenderTarget*));
void RenderTarget_destroyRenderThread(TEngine* engine, TRenderTarget* renderTarget,
    uint32_t requestId, IdCallback callback);
/* Of the two texture getters only the colour one has a twin; the depth texture is read with the
   direct call. */
void RenderTarget_getColorTextureRenderThread(TRenderTarget* renderTarget,
    void (*callback)(TTexture*));

/* View_* exports and their render-thread twins.  Options this Filament build has no place for (soft-shadow and most VSM options, the shadow types beyond PCF and VSM, stencil, transparent picking, the MSAA and TAA details, bent normals, the GTAO settings, bloom quality, the fog cut-off and sky texture) are stored per view: getters answer what was set, and the first use of each is reported once. */
void View_setScene(TView* view, TScene* scene);
TScene* View_getScene(TView* view);
void View_setCamera(TView* view, TCamera* camera);
TCamera* View_getCamera(TView* view);
void View_setRenderTarget(TView* view, TRenderTarget* renderTarget);
TRenderTarget* View_getRenderTarget(TView* view);
void View_setViewport(TView* view, uint32_t width, uint32_t height);
TViewport View_getViewport(TView* view);
void View_setName(TView* view, const char* name);
/* Borrowed text, like the result of NameComponentManager_getName: copy it if it has to be kept. */
const char* View_getName(TView* view);
void View_setBlendMode(TView* view, int32_t blendMode);
void View_setRenderQuality(TView* view, int32_t qualityLevel);
void View_setPostProcessing(TView* view, bool enabled);
void View_setDitheringEnabled(TView* view, bool enabled);
bool View_isDitheringEnabled(TView* view);
void View_setFrustumCullingEnabled(TView* view, bool enabled);
void View_setFrontFaceWindingInverted(TView* view, bool inverted);
void View_setStencilBufferEnabled(TView* view, bool enabled);
bool View_isStencilBufferEnabled(TView* view);
void View_setTransparentPickingEnabled(TView* view, bool enabled);
bool View_isTransparentPickingEnabled(TView* view);
/* layer is an index and not a mask. It corresponds to one bit in the layer masks of the
   renderables: layer 3 is bit 1 << 3 = 8. The masks are 8 bits wide, so the indices run from 0 to
   7. */
void View_setLayerEnabled(TView* view, int32_t layer, bool enabled);
void View_setShadowsEnabled(TView* view, bool enabled);
void View_setShadowType(TView* view, int32_t shadowType);
int32_t View_getShadowType(TView* view);
/* The options replace the whole record. To change one field, read the current options with the
   getter, edit the copy and set it again; a record filled only in part would overwrite the others.
   The same holds for the other option records of a view. */
void View_setSoftShadowOptions(TView* view, TSoftShadowOptions options);
TSoftShadowOptions View_getSoftShadowOptions(TView* view);
void View_setVsmShadowOptions(TView* view, TVsmShadowOptions options);
TVsmShadowOptions View_getVsmShadowOptions(TView* view);
void View_setAmbientOcclusionOptions(TView* view, TAmbientOcclusionOptions options);
TAmbientOcclusionOptions View_getAmbientOcclusionOptions(TView* view);
void View_setAntiAliasing(TView* view, bool msaa, bool fxaa, bool taa);
void View_setBloom(TView* view, bool enabled, float strength);
void View_setDepthOfField(TView* view, bool enabled, float cocScale, float maxApertureDiameter,
    bool nativeResolution, int32_t maxCoc, int32_t ringCount);
void View_setFogOptions(TView* view, TFogOptions options);
TFogOptions View_getFogOptions(TView* view);
void View_setVignette(TView* view, bool enabled, float midPoint, float roundness, float feather);
/* The view refers to the grading object. Give it another one before destroying the one in use. */
void View_setColorGrading(TView* view, TColorGrading* colorGrading);
TColorGrading* View_getColorGrading(TView* view);
/* The result comes later through the callback, together with requestId, so several picks can be
   under way at once and still be matched with their answers. */
void View_pick(TView* view, uint32_t requestId, uint32_t x, uint32_t y, PickCallback callback);
void View_setSceneRenderThread (TView* view, TScene* scene, uint32_t requestId,
    IdCallback callback);
void View_setCameraRenderThread (TView* view, TCamera* camera, uint32_t requestId,
    IdCallback callback);
void View_setRenderTargetRenderThread (TView* view, TRenderTarget* target, uint32_t requestId,
    IdCallback callback);
void View_setViewportRenderThread (TView* view, uint32_t width, uint32_t height, uint32_t requestId,
    IdCallback callback);
/* name is a pointer into the caller's memory. Keep the string until the callback has run. */
void View_setNameRenderThread (TView* view, const char* name, uint32_t requestId,
    IdCallback callback);
void View_setBlendModeRenderThread (TView* view, int32_t mode, uint32_t requestId,
    IdCallback callback);
void View_setRenderQualityRenderThread (TView* view, int32_t level, uint32_t requestId,
    IdCallback callback);
void View_setPostProcessingRenderThread (TView* view, bool enabled, uint32_t requestId,
    IdCallback callback);
void View_setDitheringEnabledRenderThread (TView* view, bool enabled, uint32_t requestId,
    IdCallback callback);
void View_setFrustumCullingEnabledRenderThread (TView* view, bool enabled, uint32_t requestId,
    IdCallback callback);
void View_setFrontFaceWindingInvertedRenderThread (TView* view, bool inverted, uint32_t requestId,
    IdCallback callback);
void View_setStencilBufferEnabledRenderThread (TView* view, bool enabled, uint32_t requestId,
    IdCallback callback);
void View_setTransparentPickingEnabledRenderThread (TView* view, bool enabled, uint32_t requestId,
    IdCallback callback);
void View_setLayerEnabledRenderThread (TView* view, int32_t layer, bool enabled, uint32_t requestId,
    IdCallback callback);
void View_setShadowsEnabledRenderThread (TView* view, bool enabled, uint32_t requestId,
    IdCallback callback);
void View_setShadowTypeRenderThread (TView* view, int32_t type, uint32_t requestId,
    IdCallback callback);
void View_setSoftShadowOptionsRenderThread (TView* view, TSoftShadowOptions options,
    uint32_t requestId, IdCallback callback);
void View_setVsmShadowOptionsRenderThread (TView* view, TVsmShadowOptions options,
    uint32_t requestId, IdCallback callback);
void View_setAmbientOcclusionOptionsRenderThread (TView* view, TAmbientOcclusionOptions options,
    uint32_t requestId, IdCallback callback);
void View_setAntiAliasingRenderThread (TView* view, bool msaa, bool fxaa, bool taa,
    uint32_t requestId, IdCallback callback);
/* strength is a double here and a float in View_setBloom. A binding must declare each function
   with its own types, since a signature copied from the other one would pass the argument wrongly.
   The depth-of-field and vignette twins differ in the same way. */
void View_setBloomRenderThread (TView* view, bool enabled, double strength, uint32_t requestId,
    IdCallback callback);
void View_setDepthOfFieldRenderThread (TView* view, bool enabled, double cocScale,
    double maxApertureDiameter, bool nativeResolution, int32_t maxCoc, int32_t ringCount,
    uint32_t requestId, IdCallback callback);
void View_setFogOptionsRenderThread (TView* view, TFogOptions options, uint32_t requestId,
    IdCallback callback);
void View_setVignetteRenderThread (TView* view, bool enabled, double midPoint, double roundness,
    double feather, uint32_t requestId, IdCallback callback);
void View_setColorGradingRenderThread (TView* view, TColorGrading* grading, uint32_t requestId,
    IdCallback callback);
/* The callback gets the library's pointer and not a copy, so take the text inside the callback if
   it is needed later. */
void View_getNameRenderThread(TView* view, void (*callback)(const char*));
/* requestId stands before the coordinates here, not next to the callback as in the other view
   twins. It returns through PickCallback with the result, and there is no separate notice that the
   pick was queued or started. */
void View_pickRenderThread(TView* view, uint32_t requestId, uint32_t x, uint32_t y,
    PickCallback callback);

/* Camera_* exports. These run on the caller's thread and have no twins. */
void Camera_setProjection(TCamera* camera, int32_t projection, double left, double right,
    double bottom, double top, double near, double far);
/* The angle is in degrees and direction says which side of the image it spans. With an aspect of
   2, a vertical 60 degrees equals a horizontal 2 * atan(2 * tan 30) = 98.2 degrees, so a wrong
   direction changes the picture greatly. */
void Camera_setProjectionFromFov(TCamera* camera, double fovInDegrees, double aspect, double near,
    double far, uint8_t direction);
/* Here near and far come before aspect, while Camera_setProjectionFromFov has aspect first. All
   are doubles, so a mix-up compiles. Filament reckons with a sensor 24 mm high, so a 24 mm lens
   sees 2 * atan(12 / 24) = 53.1 degrees vertically. */
void Camera_setLensProjection(TCamera* camera, double near, double far, double aspect,
    double focalLength);
void Camera_setCustomProjectionWithCulling(TCamera* camera, double4x4 projection, double near,
    double far);
void Camera_setModelMatrix(TCamera* camera, double4x4 model);
/* focus is a point and not a direction. It must differ from eye, and up must not be parallel to
   the line between them, or no orientation can be derived. */
void Camera_lookAt(TCamera* camera, double3 eye, double3 focus, double3 up);
/* Aperture is the f-number, shutter speed is in seconds and sensitivity is ISO. f/16 at 1/125 s
   and ISO 100 gives log2(16 * 16 * 125) = 14.97 EV, a bright sunny day. Light intensities have to
   be chosen to match. */
void Camera_setExposure(TCamera* camera, float aperture, float shutterSpeed, float sensitivity);
void Camera_setFocusDistance(TCamera* camera, float distance);
double4x4 Camera_getProjectionMatrix(TCamera* camera);
/* Filament renders with the far plane at infinity for its ordinary projections, so the far
   distance that was set shows up in this matrix and in Camera_getCullingFar, not in the rendering
   projection. */
double4x4 Camera_getCullingProjectionMatrix(TCamera* camera);
double4x4 Camera_getModelMatrix(TCamera* camera);
/* The view matrix is the inverse of the model matrix: a camera moved to z = 5 without rotation has
   +5 in its model matrix and -5 here. */
double4x4 Camera_getViewMatrix(TCamera* camera);
/* out has no length parameter, so the caller must supply an array big enough for the frustum data
   beforehand. */
void Camera_getFrustum(TCamera* camera, double* out);
double Camera_getNear(TCamera* camera);
double Camera_getCullingFar(TCamera* camera);
float Camera_getFov(TCamera* camera, uint8_t direction);
double Camera_getFocalLength(TCamera* camera);
double Camera_getFocusDistance(TCamera* camera);
float Camera_getAperture(TCamera* camera);
float Camera_getShutterSpeed(TCamera* camera);
float Camera_getSensitivity(TCamera* camera);
EntityId Camera_getEntity(TCamera* camera);

/* Scene_*, Skybox_setColor and IndirectLight_setRotation exports. */
void Scene_addEntity(TScene* scene, EntityId entity);
void Scene_removeEntity(TScene* scene, EntityId entity);
/* Adds the entities of a loaded asset in one call. There is no matching removal for a
   TFilamentAsset here: list them with FilamentAsset_getEntities and take each out with
   Scene_removeEntity. */
void Scene_addFilamentAsset(TScene* scene, TFilamentAsset* asset);
/* The scene refers to the skybox without owning it, and the same goes for the indirect light
   below. Replace it in the scene before calling Engine_destroySkybox. */
void Scene_setSkybox(TScene* scene, TSkybox* skybox);
void Scene_setIndirectLight(TScene* scene, TIndirectLight* light);
void Skybox_setColor(TSkybox* skybox, double r, double g, double b, double a);
/* A light's rotation in Filament is a 3x3 matrix, so this points to 9 doubles and not to the 16 of
   a double4x4. The pointer carries no length for a check. */
void IndirectLight_setRotation(TIndirectLight* light, const double* rotation);
void Scene_addEntityRenderThread(TScene* scene, EntityId entity, uint32_t requestId,
    IdCallback callback);
void Scene_removeEntityRenderThread(TScene* scene, EntityId entity, uint32_t requestId,
    IdCallback callback);
void Scene_addFilamentAssetRenderThread(TScene* scene, TFilamentAsset* asset, uint32_t requestId,
    IdCallback callback);
void Scene_setSkyboxRenderThread(TScene* scene, TSkybox* skybox, uint32_t requestId,
    IdCallback callback);
void Scene_setIndirectLightRenderThread(TScene* scene, TIndirectLight* light, uint32_t requestId,
    IdCallback callback);

/* LightManager_* exports. Synchronous, on the caller's thread. */
EntityId LightManager_createLight(TEngine* engine, TLightManager*, int32_t type);
/* LightManager_createLight makes the entity itself and returns it, unlike Engine_createCamera,
   which is given one. That returned id is what this and the functions below expect. */
void LightManager_destroyLight(TLightManager* lm, EntityId entity);
bool LightManager_hasComponent(TLightManager* lm, EntityId entity);
int32_t LightManager_getType(TLightManager* lm, EntityId entity);
/* Broader than comparing LightManager_getType with one number: Filament counts both its sun and
   its plain directional type as directional, and both of its spot types as spot lights. */
bool LightManager_isDirectional(TLightManager* lm, EntityId entity);
bool LightManager_isPointLight(TLightManager* lm, EntityId entity);
bool LightManager_isSpotLight(TLightManager* lm, EntityId entity);
double3 LightManager_colorTemperatureToRgb(double kelvin);
void LightManager_setColor(TLightManager* lm, EntityId entity, double r, double g, double b);
/* A light holds one colour, so this and LightManager_setColor overwrite each other and the later
   call wins. LightManager_colorTemperatureToRgb gives the colour of a temperature without touching
   a light. */
void LightManager_setColorTemperature(TLightManager* lm, EntityId entity, double kelvin);
double3 LightManager_getColor(TLightManager* lm, EntityId entity);
void LightManager_setIntensity(TLightManager* lm, EntityId entity, double intensity);
/* efficiency is a fraction, not a percentage. Filament turns watts into lumens as 683 * efficiency
   * watts: a 100 W bulb at 0.022 gives about 1503 lm, while passing 2.2 would make it a hundred
   times brighter. */
void LightManager_setIntensityWatts(TLightManager* lm, EntityId entity, double watts,
    double efficiency);
/* Candela measures light per solid angle and lumens the total. A point light of 100 cd sends out 4
   * pi * 100, about 1257 lm, so the same number means very different brightness here and in
   LightManager_setIntensity. */
void LightManager_setIntensityCandela(TLightManager* lm, EntityId entity, double candela);
float LightManager_getIntensity(TLightManager* lm, EntityId entity);
/* Position matters for point and spot lights and direction for directional and spot lights; a sun
   has no meaningful place. */
void LightManager_setPosition(TLightManager* lm, EntityId entity, double x, double y, double z);
double3 LightManager_getPosition(TLightManager* lm, EntityId entity);
void LightManager_setDirection(TLightManager* lm, EntityId entity, double x, double y, double z);
double3 LightManager_getDirection(TLightManager* lm, EntityId entity);
/* Beyond this radius the light has no effect. A radius larger than needed makes more of the scene
   take the light into account and costs time. */
void LightManager_setFalloff(TLightManager* lm, EntityId entity, double radius);
float LightManager_getFalloff(TLightManager* lm, EntityId entity);
/* Both are angles in radians from the axis of the cone, with inner no larger than outer; the light
   fades between them. The getters below come in the opposite order, outer first. */
void LightManager_setSpotLightCone(TLightManager* lm, EntityId entity, double inner, double outer);
float LightManager_getSpotLightOuterCone(TLightManager* lm, EntityId entity);
float LightManager_getSpotLightInnerCone(TLightManager* lm, EntityId entity);
/* In degrees, unlike the spot cones above. This and the halo settings matter only for Filament's
   sun type. */
void LightManager_setSunAngularRadius(TLightManager* lm, EntityId entity, float degrees);
float LightManager_getSunAngularRadius(TLightManager* lm, EntityId entity);
void LightManager_setSunHaloSize(TLightManager* lm, EntityId entity, float size);
float LightManager_getSunHaloSize(TLightManager* lm, EntityId entity);
void LightManager_setSunHaloFalloff(TLightManager* lm, EntityId entity, float falloff);
float LightManager_getSunHaloFalloff(TLightManager* lm, EntityId entity);
void LightManager_setShadowCaster(TLightManager* lm, EntityId entity, bool cast);
bool LightManager_isShadowCaster(TLightManager* lm, EntityId entity);
/* Replaces the full set of options. Start from LightManager_getShadowOptions and change the copy,
   so that the fields left alone keep their values. */
void LightManager_setShadowOptions(TLightManager* lm, EntityId entity, TShadowOptions options);
TShadowOptions LightManager_getShadowOptions(TLightManager* lm, EntityId entity);
void LightManager_setLightChannel(TLightManager* lm, EntityId entity, uint32_t channel,
    bool enable);
bool LightManager_getLightChannel(TLightManager* lm, EntityId entity, uint32_t channel);
/* Writes cascades - 1 values, as fractions of the shadowed depth: four cascades give 0.25, 0.5 and
   0.75. The array must have room for them; cascadeSplitPositions in TShadowOptions has exactly
   three. */
void LightManager_computeUniformSplits(float* splitPositions, uint8_t cascades);
/* Spaces the cuts by equal ratios: from 1 to 16 with four cascades they fall at distances 2, 4 and
   8, which gives more detail close by. near must be above zero because far / near is used. */
void LightManager_computeLogSplits(float* splitPositions, uint8_t cascades, float near, float far);
/* Blends the two schemes above: a lambda of 0 gives the uniform splits, 1 the logarithmic ones,
   and values between mix them. */
void LightManager_computePracticalSplits(float* splitPositions, uint8_t cascades, float near,
    float far, float lambda);

/* ToneMapper_*, ColorGradingBuilder_* and ColorGrading_* exports. */
TToneMapper* ToneMapper_createACES(TEngine*);
/* The caller owns each mapper made here and releases it with ToneMapper_destroy. In the twins
   further down the engine is the first argument, and so the one that decides which thread does the
   work. */
TToneMapper* ToneMapper_createACESLegacy(TEngine*);
TToneMapper* ToneMapper_createAGX(TEngine*);
TToneMapper* ToneMapper_createAGXWithLook(TEngine*, int32_t look);
TToneMapper* ToneMapper_createDisplayRange(TEngine*);
TToneMapper* ToneMapper_createFilmic(TEngine*);
/* midGrayIn is the scene value that comes out as midGrayOut, and hdrMax is the largest input, the
   one mapped to white. Raising hdrMax keeps more highlight detail. */
TToneMapper* ToneMapper_createGeneric(TEngine*, float contrast, float midGrayIn, float midGrayOut,
    float hdrMax);
TToneMapper* ToneMapper_createLinear(TEngine*);
TToneMapper* ToneMapper_createPBRNeutral(TEngine*);
/* A builder refers to the mapper until the grading is built, so destroy the mapper only after
   ColorGradingBuilder_build has returned or its twin has called back. */
void ToneMapper_destroy(TToneMapper* mapper);
TColorGradingBuilder* ColorGradingBuilder_create(void);
/* Releases the builder only. The TColorGrading it built is a separate object with its own
   ColorGrading_destroy. */
void ColorGradingBuilder_destroy(TColorGradingBuilder* b);
TColorGradingBuilder* ColorGradingBuilder_toneMapper(TColorGradingBuilder* b, TToneMapper* mapper);
/* Measured in stops, so 0 changes nothing, 1 doubles the light and -1 halves it. */
TColorGradingBuilder* ColorGradingBuilder_exposure(TColorGradingBuilder* b, float v);
/* The neutral value is 1 here and for saturation and vibrance below, not 0 as for exposure.
   Passing 0 for saturation removes the colour altogether. */
TColorGradingBuilder* ColorGradingBuilder_contrast(TColorGradingBuilder* b, float v);
TColorGradingBuilder* ColorGradingBuilder_saturation(TColorGradingBuilder* b, float v);
TColorGradingBuilder* ColorGradingBuilder_vibrance(TColorGradingBuilder* b, float v);
TColorGradingBuilder* ColorGradingBuilder_nightAdaptation(TColorGradingBuilder* b, float v);
TColorGradingBuilder* ColorGradingBuilder_whiteBalance(TColorGradingBuilder* b, float temperature,
    float tint);
/* Each group of three makes one output channel from the red, green and blue inputs. 1,0,0, 0,1,0,
   0,0,1 leaves the image as it is, while 0.5, 0.5, 0 as the first group makes red the average of
   red and green. */
TColorGradingBuilder* ColorGradingBuilder_channelMixer(TColorGradingBuilder* b, float rr, float rg,
    float rb, float gr, float gg, float gb, float br, float bg, float bb);
/* Four groups of four floats: shadows, midtones, highlights, and last the ranges that say where
   one tone zone passes into the next. The ranges must ascend from rx to rw. */
TColorGradingBuilder* ColorGradingBuilder_shadowsMidtonesHighlights(TColorGradingBuilder* b,
    float sx, float sy, float sz, float sw, float mx, float my, float mz, float mw, float hx,
    float hy, float hz, float hw, float rx, float ry, float rz, float rw);
/* Applied to each channel as (in * slope + offset) raised to power: 0.5 with slope 1.2, offset 0.1
   and power 2 gives 0.7 squared, 0.49. Slope 1, offset 0 and power 1 change nothing. */
TColorGradingBuilder* ColorGradingBuilder_slopeOffsetPower(TColorGradingBuilder* b, float sx,
    float sy, float sz, float ox, float oy, float oz, float px, float py, float pz);
TColorGradingBuilder* ColorGradingBuilder_curves(TColorGradingBuilder* b, float gx, float gy,
    float gz, float mx, float my, float mz, float hx, float hy, float hz);
TColorGradingBuilder* ColorGradingBuilder_format(TColorGradingBuilder* b, int32_t format);
/* The side of the cubic lookup table, so the cost grows with its cube: 32 gives 32,768 entries and
   64 gives 262,144. */
TColorGradingBuilder* ColorGradingBuilder_dimensions(TColorGradingBuilder* b, uint8_t dimension);
TColorGradingBuilder* ColorGradingBuilder_quality(TColorGradingBuilder* b, int32_t quality);
TColorGradingBuilder* ColorGradingBuilder_gamutMapping(TColorGradingBuilder* b, bool on);
TColorGradingBuilder* ColorGradingBuilder_luminanceScaling(TColorGradingBuilder* b, bool on);
/* The engine is needed only here, where the settings are baked into a lookup table. A finished
   grading cannot be edited, so a changed setting means building a new one and giving it to the
   view. */
TColorGrading* ColorGradingBuilder_build(TColorGradingBuilder* b, TEngine* engine);
TColorGrading* ColorGrading_create(TEngine* engine, TToneMapper* mapper);
/* Engine_destroyColorGrading takes the same two arguments for the same kind of object. Use one of
   the two for a grading, not both. */
void ColorGrading_destroy(TEngine* engine, TColorGrading* grading);
void ToneMapper_createACESRenderThread(TEngine* engine, void (*callback)(TToneMapper*));
void ToneMapper_createACESLegacyRenderThread(TEngine* engine, void (*callback)(TToneMapper*));
void ToneMapper_createAGXRenderThread(TEngine* engine, void (*callback)(TToneMapper*));
void ToneMapper_createDisplayRangeRenderThread(TEngine* engine, void (*callback)(TToneMapper*));
void ToneMapper_createFilmicRenderThread(TEngine* engine, void (*callback)(TToneMapper*));
void ToneMapper_createLinearRenderThread(TEngine* engine, void (*callback)(TToneMapper*));
void ToneMapper_createPBRNeutralRenderThread(TEngine* engine, void (*callback)(TToneMapper*));
void ToneMapper_createAGXWithLookRenderThread(TEngine* engine, int32_t look,
    void (*callback)(TToneMapper*));
void ToneMapper_createGenericRenderThread(TEngine* engine, float contrast, float midGrayIn,
    float midGrayOut, float hdrMax, void (*callback)(TToneMapper*));
void ToneMapper_destroyRenderThread(TToneMapper* mapper, uint32_t requestId, IdCallback callback);
/* Has no argument besides the callback, so there is no object whose owner could name the thread.
   ColorGradingBuilder_buildRenderThread below goes by the builder, its first argument. */
void ColorGradingBuilder_createRenderThread(void (*callback)(TColorGradingBuilder*));
void ColorGradingBuilder_buildRenderThread(TColorGradingBuilder* b, TEngine* engine,
    void (*callback)(TColorGrading*));
void ColorGradingBuilder_destroyRenderThread(TColorGradingBuilder* b, uint32_t requestId,
    IdCallback callback);
void ColorGrading_createRenderThread(TEngine* engine, TToneMapper* mapper,
    void (*callback)(TColorGrading*));

/* Material_*, MaterialInstance_* and MaterialProvider_createMaterialInstance exports. */
TMaterial* Material_createGizmoMaterial(TEngine* engine);
TMaterial* Material_createTranslationAxisMaterial(TEngine* engine);
/* The only one of these built-in material creators without a render-thread twin. */
TMaterial* Material_createGridMaterial(TEngine* engine);
TMaterial* Material_createImageMaterial(TEngine* engine);
TMaterial* Material_createSilhouetteMaterial(TEngine* engine);
TMaterial* Material_createEdgeOutlineMaterial(TEngine* engine);
TMaterial* Material_createWireframeMaterial(TEngine* engine);
TMaterial* Material_createBoneOverlayMaterial(TEngine* engine);
/* Instances share the compiled material and carry their own parameter values. Each is released
   with Engine_destroyMaterialInstance, before the material. */
TMaterialInstance* Material_createInstance(TMaterial* material);
/* Ask this before setting a parameter whose presence is in doubt, since Filament treats an unknown
   parameter name as an error. */
bool Material_hasParameter(TMaterial* material, const char* name);
int32_t Material_getBlendingMode(TMaterial* material);
int32_t Material_getFeatureLevel(TMaterial*);
/* The arguments are told apart by position alone, and most are bools or small integers that
   convert into one another, so a slip compiles. The unnamed ones still need a value in their
   place. Each UV argument belongs to the texture it is named after. */
TMaterialInstance* MaterialProvider_createMaterialInstance(TMaterialProvider* provider,
    bool doubleSided, bool unlit, bool hasVertexColors, bool hasBaseColorTexture,
    bool hasNormalTexture, bool hasOcclusionTexture, bool hasEmissiveTexture,
    bool useSpecularGlossiness, int32_t alphaMode, bool enableDiagnostics,
    bool hasMetallicRoughnessTexture, uint8_t, bool, uint8_t specularGlossinessUV,
    uint8_t baseColorUV, bool hasClearCoatTexture, uint8_t clearCoatUV,
    bool hasClearCoatRoughnessTexture, uint8_t clearCoatRoughnessUV, bool hasClearCoatNormalTexture,
    uint8_t clearCoatNormalUV, bool hasClearCoat, bool hasTransmission, bool hasTextureTransforms,
    uint8_t emissiveUV, uint8_t aoUV, uint8_t normalUV, bool hasTransmissionTexture,
    uint8_t transmissionUV, bool hasSheenColorTexture, uint8_t sheenColorUV,
    bool hasSheenRoughnessTexture, uint8_t sheenRoughnessUV, bool, uint8_t, bool hasSheen, bool,
    bool);
/* Values come in as doubles and are rounded to the float that the material holds, so 0.1 will not
   compare equal to the double 0.1 afterwards. */
void MaterialInstance_setParameterFloat(TMaterialInstance* mi, const char* name, double value);
void MaterialInstance_setParameterFloat2(TMaterialInstance* mi, const char* name, double x,
    double y);
void MaterialInstance_setParameterFloat3(TMaterialInstance* mi, const char* name, double x,
    double y, double z);
void MaterialInstance_setParameterFloat4(TMaterialInstance* mi, const char* name, double x,
    double y, double z, double w);
void MaterialInstance_setParameterFloat3Array(TMaterialInstance* mi, const char* name,
    const double* values, uint32_t count);
void MaterialInstance_setParameterInt(TMaterialInstance* mi, const char* name, int32_t value);
void MaterialInstance_setParameterBool(TMaterialInstance* mi, const char* name, bool value);
/* Points to 9 doubles here and to 16 in the Mat4 function below. Neither takes a length, so a
   short array would be read past its end. */
void MaterialInstance_setParameterMat3(TMaterialInstance* mi, const char* name, const double* m);
void MaterialInstance_setParameterMat4(TMaterialInstance* mi, const char* name, const double* m);
/* The instance refers to the texture and does not own it. Bind another texture or destroy the
   instance before destroying the texture. */
void MaterialInstance_setParameterTexture(TMaterialInstance* mi, const char* name,
    TTexture* texture, TTextureSampler* sampler);
void MaterialInstance_setCullingMode(TMaterialInstance* mi, int32_t mode);
/* Filament also turns face culling off when double-sidedness is switched on, so call
   MaterialInstance_setCullingMode after this one when a certain culling mode is wanted. */
void MaterialInstance_setDoubleSided(TMaterialInstance* mi, bool doubleSided);
void MaterialInstance_setTransparencyMode(TMaterialInstance* mi, int32_t mode);
int32_t MaterialInstance_getTransparencyMode(TMaterialInstance* mi);
/* Controls whether the surface leaves its depth behind; MaterialInstance_setDepthCulling below
   controls whether it is tested against depth already there. A transparent overlay often keeps the
   test and drops the write. */
void MaterialInstance_setDepthWrite(TMaterialInstance* mi, bool enabled);
void MaterialInstance_setDepthFunc(TMaterialInstance* mi, int32_t function);
void MaterialInstance_setDepthCulling(TMaterialInstance* mi, bool enabled);
void MaterialInstance_setStencilWrite(TMaterialInstance* mi, bool enabled);
bool MaterialInstance_isStencilWriteEnabled(TMaterialInstance* mi);
void MaterialInstance_setStencilCompareFunction(TMaterialInstance* mi, int32_t function,
    int32_t face);
/* The three operations cover the possible outcomes of a fragment: the stencil test fails, it
   passes but the depth test fails, or both pass. face chooses which side of the triangles the
   setting is for. */
void MaterialInstance_setStencilOpStencilFail(TMaterialInstance* mi, int32_t op, int32_t face);
void MaterialInstance_setStencilOpDepthFail(TMaterialInstance* mi, int32_t op, int32_t face);
void MaterialInstance_setStencilOpDepthStencilPass(TMaterialInstance* mi, int32_t op, int32_t face);
void MaterialInstance_setStencilReferenceValue(TMaterialInstance* mi, uint8_t value, int32_t face);
/* The mask is applied to both sides of the comparison. With mask 7, a reference of 5 equals a
   stored 13, because 13 & 7 is 5. The write mask below limits which bits an operation may change. */
void MaterialInstance_setStencilReadMask(TMaterialInstance* mi, uint8_t mask);
void MaterialInstance_setStencilWriteMask(TMaterialInstance* mi, uint8_t mask);
void Material_createGizmoMaterialRenderThread(TEngine* engine, void (*callback)(TMaterial*));
void Material_createTranslationAxisMaterialRenderThread(TEngine* engine,
    void (*callback)(TMaterial*));
void Material_createImageMaterialRenderThread(TEngine* engine, void (*callback)(TMaterial*));
void Material_createSilhouetteMaterialRenderThread(TEngine* engine, void (*callback)(TMaterial*));
void Material_createEdgeOutlineMaterialRenderThread(TEngine* engine, void (*callback)(TMaterial*));
void Material_createWireframeMaterialRenderThread(TEngine* engine, void (*callback)(TMaterial*));
void Material_createBoneOverlayMaterialRenderThread(TEngine* engine, void (*callback)(TMaterial*));
void Material_createInstanceRenderThread(TMaterial* material, void (*callback)(TMaterialInstance*));
/* v1 to v38 are the arguments of MaterialProvider_createMaterialInstance in the same order. For
   example v9 is alphaMode, v22 is hasClearCoat and v36 is hasSheen. A change to one list must be
   made in the other. */
void MaterialProvider_createMaterialInstanceRenderThread(TMaterialProvider* provider, bool v1,
    bool v2, bool v3, bool v4, bool v5, bool v6, bool v7, bool v8, int32_t v9, bool v10, bool v11,
    uint8_t v12, bool v13, uint8_t v14, uint8_t v15, bool v16, uint8_t v17, bool v18, uint8_t v19,
    bool v20, uint8_t v21, bool v22, bool v23, bool v24, uint8_t v25, uint8_t v26, uint8_t v27,
    bool v28, uint8_t v29, bool v30, uint8_t v31, bool v32, uint8_t v33, bool v34, uint8_t v35,
    bool v36, bool v37, bool v38, void (*callback)(TMaterialInstance*));
/* The one MaterialInstance function with a twin; the other parameters are set directly. The name
   string has to stay valid until the callback, and so do the texture and the sampler. */
void MaterialInstance_setParameterTextureRenderThread(TMaterialInstance* mi, const char* name,
    TTexture* texture, TTextureSampler* sampler, uint32_t requestId, IdCallback callback);

/* Texture_*, TextureSampler_* and Image_* exports. */
TTexture* Texture_build(TEngine* engine, uint32_t width, uint32_t height, uint32_t depth,
    uint8_t levels, uint16_t usage, int64_t import, int32_t samplerType, int32_t format);
/* The texture comes before the engine, the reverse of most functions here. Fill level 0 first,
   since the smaller levels are computed from it, and build the texture with enough levels: a
   256-pixel side needs 9 to get down to 1. */
void Texture_generateMipMaps(TTexture* texture, TEngine* engine);
uint32_t Texture_getWidth(TTexture* t);
uint32_t Texture_getHeight(TTexture* t);
uint32_t Texture_getDepth(TTexture* t);
uint32_t Texture_getLevels(TTexture* t);
uint32_t Texture_getFormat(TTexture* t);
bool Texture_loadImage(TEngine* engine, TTexture* texture, TLinearImage* image,
    int32_t bufferFormat, int32_t pixelType, int32_t level);
/* x, y and z place the region inside the given level and must leave room for its size there; level
   1 of a 256-pixel texture is only 128 wide. size is in bytes: a 64 x 64 x 1 region of four 8-bit
   channels takes 16,384. */
bool Texture_setImage(TEngine* engine, TTexture* texture, uint32_t level, const uint8_t* data,
    size_t size, uint32_t x, uint32_t y, uint32_t z, uint32_t width, uint32_t height,
    uint32_t depth, uint32_t bufferFormat, uint32_t pixelType);
void Texture_setExternalImage(TEngine*, TTexture* texture, void* image);
/* A sampler is only a set of filter and wrap settings, so neither making nor destroying one needs
   an engine. */
TTextureSampler* TextureSampler_create(void);
/* The order is minification, magnification, then wrap modes for S, T and R. All five are plain
   int32_t, so swapped arguments are not caught by the compiler. */
TTextureSampler* TextureSampler_createWithFiltering(int32_t minFilter, int32_t magFilter, int32_t s,
    int32_t t, int32_t r);
TTextureSampler* TextureSampler_createWithComparison(int32_t mode, int32_t function);
void TextureSampler_destroy(TTextureSampler* sampler);
void TextureSampler_setMinFilter(TTextureSampler* s, int32_t filter);
void TextureSampler_setMagFilter(TTextureSampler* s, int32_t filter);
void TextureSampler_setWrapModeS(TTextureSampler* s, int32_t mode);
void TextureSampler_setWrapModeT(TTextureSampler* s, int32_t mode);
void TextureSampler_setWrapModeR(TTextureSampler* s, int32_t mode);
void TextureSampler_setCompareMode(TTextureSampler* s, int32_t mode, int32_t function);
void TextureSampler_setAnisotropy(TTextureSampler* s, double anisotropy);
TLinearImage* Image_createEmpty(uint32_t width, uint32_t height, uint32_t channels);
TLinearImage* Image_decode(const uint8_t* data, size_t length, const char*, bool alpha);
void Image_destroy(TLinearImage* image);
/* Points at the image's own pixels, stored as floats: 256 x 256 with 4 channels is 262,144 floats
   or 1,048,576 bytes, so the name does not mean that values are byte-sized. The pointer is dead
   after Image_destroy. */
float* Image_getBytes(TLinearImage* image);
uint32_t Image_getChannels(TLinearImage* image);
uint32_t Image_getWidth(TLinearImage* image);
uint32_t Image_getHeight(TLinearImage* image);
void Texture_buildRenderThread(TEngine* engine, uint32_t width, uint32_t height, uint32_t depth,
    uint8_t levels, uint16_t usage, int64_t import, int32_t samplerType, int32_t format,
    void (*callback)(TTexture*));
/* Texture first again, so the call is queued on the thread that owns the texture. */
void Texture_generateMipMapsRenderThread(TTexture* texture, TEngine* engine, uint32_t requestId,
    IdCallback callback);
/* The image is still needed after this returns. Destroy it only once the callback has reported
   true or false. */
void Texture_loadImageRenderThread(TEngine* engine, TTexture* texture, TLinearImage* image,
    int32_t bufferFormat, int32_t pixelType, int32_t level, void (*callback)(bool));
void Texture_setImageRenderThread(TEngine* engine, TTexture* texture, uint32_t level,
    const uint8_t* data, size_t size, uint32_t x, uint32_t y, uint32_t z, uint32_t width,
    uint32_t height, uint32_t depth, uint32_t bufferFormat, uint32_t pixelType,
    void (*callback)(bool));
/* Texture_setImageRenderThread for pixels handed over instead of copied: the engine reads
   them in place and calls release(context) once, on any thread, when it no longer needs
   them (also when it refuses the upload or never runs it). */
void Texture_setImageHandedRenderThread(TEngine* engine, TTexture* texture, uint32_t level,
    const uint8_t* data, size_t size, uint32_t x, uint32_t y, uint32_t z, uint32_t width,
    uint32_t height, uint32_t depth, uint32_t bufferFormat, uint32_t pixelType,
    void (*release)(void* context), void* context, void (*callback)(bool));
void Texture_setExternalImageRenderThread(TEngine* engine, TTexture* texture, void* image,
    uint32_t requestId, IdCallback callback);
void TextureSampler_createRenderThread(void (*callback)(TTextureSampler*));
/* Sets all five modes in one queued call. Doing it through the setter twins takes a request and a
   callback for each. */
void TextureSampler_createWithFilteringRenderThread(int32_t minFilter, int32_t magFilter, int32_t s,
    int32_t t, int32_t r, void (*callback)(TTextureSampler*));
void TextureSampler_createWithComparisonRenderThread(int32_t mode, int32_t function,
    void (*callback)(TTextureSampler*));
void TextureSampler_destroyRenderThread (TTextureSampler* sampler, uint32_t requestId,
    IdCallback callback);
void TextureSampler_setMinFilterRenderThread (TTextureSampler* sampler, int32_t v,
    uint32_t requestId, IdCallback callback);
void TextureSampler_setMagFilterRenderThread (TTextureSampler* sampler, int32_t v,
    uint32_t requestId, IdCallback callback);
void TextureSampler_setWrapModeSRenderThread (TTextureSampler* sampler, int32_t v,
    uint32_t requestId, IdCallback callback);
void TextureSampler_setWrapModeTRenderThread (TTextureSampler* sampler, int32_t v,
    uint32_t requestId, IdCallback callback);
void TextureSampler_setWrapModeRRenderThread (TTextureSampler* sampler, int32_t v,
    uint32_t requestId, IdCallback callback);
void TextureSampler_setCompareModeRenderThread (TTextureSampler* sampler, int32_t mode,
    int32_t function, uint32_t requestId, IdCallback callback);
void TextureSampler_setAnisotropyRenderThread (TTextureSampler* sampler, double v,
    uint32_t requestId, IdCallback callback);
void Image_createEmptyRenderThread(uint32_t width, uint32_t height, uint32_t channels,
    void (*callback)(TLinearImage*));
/* Both data and the name string have to outlive the call, up to the callback that delivers the
   decoded image. */
void Image_decodeRenderThread(const uint8_t* data, size_t length, const char* name, bool alpha,
    void (*callback)(TLinearImage*));
void Image_destroyRenderThread(TLinearImage* image, uint32_t requestId, IdCallback callback);
/* Hands out the image's own buffer, so do not queue Image_destroyRenderThread while the pointer is
   still being read. */
void Image_getBytesRenderThread(TLinearImage* image, void (*callback)(float*));
void Image_getChannelsRenderThread(TLinearImage* image, void (*callback)(uint32_t));
void Image_getWidthRenderThread(TLinearImage* image, void (*callback)(uint32_t));
void Image_getHeightRenderThread(TLinearImage* image, void (*callback)(uint32_t));

/* Ktx1Bundle_*, Ktx1Reader_* and Ktx2Reader_* exports. */
TKtx1Bundle* Ktx1Bundle_create(const uint8_t* data, uint32_t length);
void Ktx1Bundle_destroy(TKtx1Bundle* bundle);
/* out receives 9 coefficients of 3 floats in Filament's bundle, so provide room for 27. These can
   be passed on to Engine_buildIndirectLightFromIrradianceHarmonics. */
void Ktx1Bundle_getSphericalHarmonics(TKtx1Bundle* bundle, float* out);
bool Ktx1Bundle_isCubemap(TKtx1Bundle* bundle);
/* The texture is returned before its pixels have necessarily been uploaded. The callback, with the
   request id, marks the end of the upload; keep the bundle until then because the upload reads
   from it. */
TTexture* Ktx1Reader_createTexture(TEngine* engine, TKtx1Bundle* bundle, uint32_t requestId,
    void (*callback)(int32_t));
/* Works straight from the file's bytes, without a bundle object in between as KTX1 has. */
TTexture* Ktx2Reader_createTexture(TEngine*, const uint8_t* data, size_t length);
/* Two callbacks with different meanings: callback delivers the texture handle, onUploaded says
   that its pixels have been taken over. Only the second one allows the bundle to be destroyed, and
   requestId goes only to that one. */
void Ktx1Reader_createTextureRenderThread(TEngine* engine, TKtx1Bundle* bundle, uint32_t requestId,
    void (*onUploaded)(int32_t), void (*callback)(TTexture*));
void Ktx2Reader_createTextureRenderThread(TEngine* engine, const uint8_t* data, size_t length,
    void (*callback)(TTexture*));

/* VertexBufferBuilder_*, VertexBuffer_*, IndexBufferBuilder_*, IndexBuffer_*, RenderableBuilder_*, SurfaceOrientationBuilder_* and SurfaceOrientation_* exports. */
TVertexBufferBuilder* VertexBufferBuilder_create(void);
TVertexBufferBuilder* VertexBufferBuilder_vertexCount(TVertexBufferBuilder* b, uint32_t count);
TVertexBufferBuilder* VertexBufferBuilder_bufferCount(TVertexBufferBuilder* b, uint8_t count);
/* For interleaved data the attributes share a buffer index and a stride and differ in offset. A
   float3 position followed by a float2 UV has stride 20, with offsets 0 and 12. The stride is a
   uint8_t, so a vertex can take at most 255 bytes. */
TVertexBufferBuilder* VertexBufferBuilder_attribute(TVertexBufferBuilder* b, int32_t attribute,
    uint8_t bufferIndex, int32_t type, uint32_t byteOffset, uint8_t byteStride);
/* Makes integer data read as fractions: an unsigned byte of 255 arrives in the shader as 1.0 and
   128 as about 0.502. Without it the same bytes arrive as 255 and 128. */
TVertexBufferBuilder* VertexBufferBuilder_normalized(TVertexBufferBuilder* b, int32_t attribute,
    bool normalize);
/* The buffer starts without contents. Fill each declared slot with VertexBuffer_setBufferAt before
   drawing with it. */
TVertexBuffer* VertexBufferBuilder_build(TVertexBufferBuilder* b, TEngine* engine);
void VertexBufferBuilder_destroy(TVertexBufferBuilder* b);
/* size and byteOffset are in bytes, not vertices, and Filament wants the offset to be a multiple
   of 4. Together they must stay within the slot. */
void VertexBuffer_setBufferAt(TEngine* engine, TVertexBuffer* buffer, uint8_t bufferIndex,
    const void* data, size_t size, uint32_t byteOffset);
uint32_t VertexBuffer_getVertexCount(TVertexBuffer* buffer);
void VertexBuffer_destroy(TEngine* engine, TVertexBuffer* buffer);
TIndexBufferBuilder* IndexBufferBuilder_create(void);
/* Counts indices, not bytes or triangles: a box has 36, which makes 72 bytes as 16-bit indices and
   144 as 32-bit ones. The type set below must match the data uploaded later. */
TIndexBufferBuilder* IndexBufferBuilder_indexCount(TIndexBufferBuilder* b, uint32_t count);
TIndexBufferBuilder* IndexBufferBuilder_bufferType(TIndexBufferBuilder* b, int32_t type);
TIndexBuffer* IndexBufferBuilder_build(TIndexBufferBuilder* b, TEngine* engine);
void IndexBufferBuilder_destroy(TIndexBufferBuilder* b);
void IndexBuffer_setBuffer(TEngine* engine, TIndexBuffer* buffer, const void* data, size_t size,
    uint32_t byteOffset);
uint32_t IndexBuffer_getIndexCount(TIndexBuffer* buffer);
void IndexBuffer_destroy(TEngine* engine, TIndexBuffer* buffer);
/* Fixes the number of primitives. The index arguments of the geometry, material and blend
   functions below run from 0 to primitiveCount - 1. */
TRenderableBuilder* RenderableBuilder_create(size_t primitiveCount);
/* offset and count are in indices. The second triangle of a list is offset 3 with count 3. */
TRenderableBuilder* RenderableBuilder_geometry(TRenderableBuilder* b, size_t index,
    int32_t primitiveType, TVertexBuffer* vertices, TIndexBuffer* indices, size_t offset,
    size_t count);
TRenderableBuilder* RenderableBuilder_material(TRenderableBuilder* b, size_t index,
    TMaterialInstance* material);
/* Takes a pointer, while the other functions with a box take it by value. The box is in the
   object's own space and is what culling tests, so one that is too small makes the object vanish
   while it is still in view. */
TRenderableBuilder* RenderableBuilder_boundingBox(TRenderableBuilder* b, const Aabb3* box);
TRenderableBuilder* RenderableBuilder_culling(TRenderableBuilder* b, bool on);
TRenderableBuilder* RenderableBuilder_castShadows(TRenderableBuilder* b, bool on);
TRenderableBuilder* RenderableBuilder_receiveShadows(TRenderableBuilder* b, bool on);
TRenderableBuilder* RenderableBuilder_screenSpaceContactShadows(TRenderableBuilder* b, bool on);
TRenderableBuilder* RenderableBuilder_fog(TRenderableBuilder* b, bool on);
TRenderableBuilder* RenderableBuilder_enableSkinningBuffers(TRenderableBuilder* b, bool on);
/* Filament has priorities 0 to 7 and draws lower ones first, with 4 as the default. It sorts whole
   renderables; the blend order below sorts single primitives. */
TRenderableBuilder* RenderableBuilder_priority(TRenderableBuilder* b, uint8_t priority);
TRenderableBuilder* RenderableBuilder_channel(TRenderableBuilder* b, uint8_t channel);
/* Only the bits set in select change, each to its bit in values. select 3 with values 2 turns
   layer 0 off and layer 1 on and leaves layers 2 to 7 alone. */
TRenderableBuilder* RenderableBuilder_layerMask(TRenderableBuilder* b, uint8_t select,
    uint8_t values);
TRenderableBuilder* RenderableBuilder_lightChannel(TRenderableBuilder* b, uint32_t channel,
    bool enable);
TRenderableBuilder* RenderableBuilder_instances(TRenderableBuilder* b, size_t count);
TRenderableBuilder* RenderableBuilder_blendOrder(TRenderableBuilder* b, size_t index,
    uint16_t order);
TRenderableBuilder* RenderableBuilder_globalBlendOrderEnabled(TRenderableBuilder* b, size_t index,
    bool enabled);
/* boneCount counts bones and not floats: two bones are 16 floats here and 32 in the matrix form
   below. Mixing up the two layouts cannot be detected, since both are plain float pointers. */
TRenderableBuilder* RenderableBuilder_skinningFromBone(TRenderableBuilder* b, size_t boneCount,
    const float* bones);
TRenderableBuilder* RenderableBuilder_skinningFromMat4(TRenderableBuilder* b, size_t boneCount,
    const float* matrices);
/* pairs holds a bone index and a weight, both floats, and count is the total number of pairs over
   the vertices. 100 vertices with 4 bones each make 400 pairs, or 800 floats. */
TRenderableBuilder* RenderableBuilder_boneIndicesAndWeights(TRenderableBuilder* b,
    size_t primitiveIndex, const float* pairs, size_t count, size_t bonesPerVertex);
/* Attaches the renderable to an existing entity. The result is a status and not a bool: in
   Filament 0 is success and -1 is an error, so a plain truth test reads it backwards. */
int32_t RenderableBuilder_build(TRenderableBuilder* b, TEngine* engine, EntityId entity);
void RenderableBuilder_destroy(TRenderableBuilder* b);
TSurfaceOrientationBuilder* SurfaceOrientationBuilder_create(void);
TSurfaceOrientationBuilder* SurfaceOrientationBuilder_vertexCount(TSurfaceOrientationBuilder* b,
    size_t count);
/* stride is the distance in bytes from one normal to the next, so the data may lie inside a larger
   vertex. The tangents, UVs and positions below work the same way. */
TSurfaceOrientationBuilder* SurfaceOrientationBuilder_normals(TSurfaceOrientationBuilder* b,
    const float* normals, size_t stride);
TSurfaceOrientationBuilder* SurfaceOrientationBuilder_tangents(TSurfaceOrientationBuilder* b,
    const float* tangents, size_t stride);
TSurfaceOrientationBuilder* SurfaceOrientationBuilder_uvs(TSurfaceOrientationBuilder* b,
    const float* uvs, size_t stride);
TSurfaceOrientationBuilder* SurfaceOrientationBuilder_positions(TSurfaceOrientationBuilder* b,
    const float* positions, size_t stride);
/* Counts triangles, so the index array given next must hold three times as many entries: 12 here
   means 36 indices. */
TSurfaceOrientationBuilder* SurfaceOrientationBuilder_triangleCount(TSurfaceOrientationBuilder* b,
    size_t count);
/* Two functions for the two index widths, since C has no overloads. Choose the one that matches
   the data and set only one of them. */
TSurfaceOrientationBuilder* SurfaceOrientationBuilder_triangles_uint(TSurfaceOrientationBuilder* b,
    const uint32_t* triangles);
TSurfaceOrientationBuilder* SurfaceOrientationBuilder_triangles_ushort(
    TSurfaceOrientationBuilder* b, const uint16_t* triangles);
/* The builder holds pointers to the arrays it was given and reads them here, so they have to stay
   valid until this returns. */
TSurfaceOrientation* SurfaceOrientationBuilder_build(TSurfaceOrientationBuilder* b);
void SurfaceOrientationBuilder_destroy(TSurfaceOrientationBuilder* b);
size_t SurfaceOrientation_getVertexCount(TSurfaceOrientation* s);
/* quatCount tells how many to write and SurfaceOrientation_getVertexCount how many there are. One
   quaternion takes 16 bytes as float4 and 8 as half4 or short4, so 100 vertices need 1600 or 800
   bytes when tightly packed. */
void SurfaceOrientation_getQuats_float4(TSurfaceOrientation* s, void* out, size_t quatCount,
    size_t stride);
void SurfaceOrientation_getQuats_half4(TSurfaceOrientation* s, void* out, size_t quatCount,
    size_t stride);
void SurfaceOrientation_getQuats_short4(TSurfaceOrientation* s, void* out, size_t quatCount,
    size_t stride);
void SurfaceOrientation_destroy(TSurfaceOrientation* s);
/* The builder's settings have no twins. Set them on the caller's thread, then queue the build, and
   leave the builder alone until the callback has run. */
void VertexBufferBuilder_buildRenderThread(TVertexBufferBuilder* b, TEngine* engine,
    void (*callback)(TVertexBuffer*));
void IndexBufferBuilder_buildRenderThread(TIndexBufferBuilder* b, TEngine* engine,
    void (*callback)(TIndexBuffer*));
/* The vertex data is needed after this call returns. Keep it unchanged until the callback reports
   the id. */
void VertexBuffer_setBufferAtRenderThread(TEngine* engine, TVertexBuffer* buffer,
    uint8_t bufferIndex, const void* data, size_t size, uint32_t byteOffset, uint32_t requestId,
    IdCallback callback);
void IndexBuffer_setBufferRenderThread(TEngine* engine, TIndexBuffer* buffer, const void* data,
    size_t size, uint32_t byteOffset, uint32_t requestId, IdCallback callback);
void VertexBuffer_destroyRenderThread(TEngine* engine, TVertexBuffer* buffer, uint32_t requestId,
    IdCallback callback);
void IndexBuffer_destroyRenderThread(TEngine* engine, TIndexBuffer* buffer, uint32_t requestId,
    IdCallback callback);
/* The callback gets the same status as the direct call, where 0 means success in Filament. */
void RenderableBuilder_buildRenderThread(TRenderableBuilder* b, TEngine* engine, EntityId entity,
    void (*callback)(int32_t));

/* TransformManager_* exports: transform components, the hierarchy, local and world transforms. Synchronous on the caller's thread; the twins run on the render thread that owns the manager. */
void TransformManager_createComponent(TTransformManager* tm, EntityId entity);
void TransformManager_removeComponent(TTransformManager* tm, EntityId entity);
bool TransformManager_hasComponent(TTransformManager* tm, EntityId entity);
size_t TransformManager_getComponentCount(TTransformManager* tm);
bool TransformManager_empty(TTransformManager* tm);
void TransformManager_setTransform(TTransformManager* tm, EntityId entity, double4x4 transform);
/* Relative to the parent, whereas the next function gives the result of the whole chain. A child
   at (0, 2, 0) under a parent at (1, 0, 0), with no rotation or scale, has world position (1, 2,
   0). */
double4x4 TransformManager_getLocalTransform(TTransformManager* tm, EntityId entity);
double4x4 TransformManager_getWorldTransform(TTransformManager* tm, EntityId entity);
EntityId TransformManager_getParent(TTransformManager* tm, EntityId entity);
EntityId TransformManager_getAncestor(TTransformManager* tm, EntityId entity);
size_t TransformManager_getChildCount(TTransformManager* tm, EntityId entity);
/* Ask TransformManager_getChildCount first and allocate that many ids. maxCount is the room in
   out; it is an int32_t, while the count comes as a size_t. */
void TransformManager_getChildren(TTransformManager* tm, EntityId entity, EntityId* out,
    int32_t maxCount);
/* The new parent must not be the child itself or one of its descendants, because world transforms
   are computed down the tree and a loop has no root. */
void TransformManager_setParent(TTransformManager* tm, EntityId child, EntityId parent,
    bool preserveScaling);
/* Between this and the commit below Filament puts off computing world transforms, which saves
   repeated work when many nodes move. Do not rely on TransformManager_getWorldTransform until the
   commit, and pair each open with one commit. */
void TransformManager_openLocalTransformTransaction(TTransformManager* tm);
void TransformManager_commitLocalTransformTransaction(TTransformManager* tm);
bool TransformManager_transformToUnitCube(TTransformManager* tm, EntityId entity, Aabb3 box);
void TransformManager_createComponentRenderThread(TTransformManager* tm, EntityId entity,
    uint32_t requestId, IdCallback callback);
void TransformManager_removeComponentRenderThread(TTransformManager* tm, EntityId entity,
    uint32_t requestId, IdCallback callback);
void TransformManager_setParentRenderThread(TTransformManager* tm, EntityId child, EntityId parent,
    bool preserveScaling, uint32_t requestId, IdCallback callback);
/* The matrix travels by value, so the caller may reuse or change its own copy as soon as this
   returns, unlike the pointer arguments of other twins. */
void TransformManager_setTransformRenderThread(TTransformManager* tm, EntityId entity,
    double4x4 transform, uint32_t requestId, IdCallback callback);

/* RenderableManager_* exports: guarded forwards to the renderable manager, with what this Filament lacks (render and light channels, per-renderable fog, morph target counts, weights past the first group) kept or reported here. */
bool RenderableManager_isRenderable(TRenderableManager* rm, EntityId entity);
bool RenderableManager_hasComponent(TRenderableManager* rm, EntityId entity);
size_t RenderableManager_getComponentCount(TRenderableManager* rm);
bool RenderableManager_empty(TRenderableManager* rm);
/* Removes the renderable component, despite the name. The entity id itself is released through
   EntityManager_destroyEntity. */
void RenderableManager_destroyEntity(TRenderableManager* rm, EntityId entity);
/* primitiveIndex runs from 0 to RenderableManager_getPrimitiveCount - 1. The renderable refers to
   the instance, so keep the instance alive until it is replaced or the renderable is gone. */
bool RenderableManager_setMaterialInstanceAt(TRenderableManager* rm, EntityId entity,
    int32_t primitiveIndex, TMaterialInstance* material);
TMaterialInstance* RenderableManager_getMaterialInstanceAt(TRenderableManager* rm, EntityId entity,
    int32_t primitiveIndex);
void RenderableManager_clearMaterialInstanceAt(TRenderableManager* rm, EntityId entity,
    int32_t primitiveIndex);
size_t RenderableManager_getPrimitiveCount(TRenderableManager* rm, EntityId entity);
void RenderableManager_setCastShadows(TRenderableManager* rm, EntityId entity, bool enabled);
void RenderableManager_setReceiveShadows(TRenderableManager* rm, EntityId entity, bool enabled);
void RenderableManager_setScreenSpaceContactShadows(TRenderableManager* rm, EntityId entity,
    bool enabled);
bool RenderableManager_isShadowCaster(TRenderableManager* rm, EntityId entity);
bool RenderableManager_isShadowReceiver(TRenderableManager* rm, EntityId entity);
void RenderableManager_setCulling(TRenderableManager* rm, EntityId entity, bool enabled);
void RenderableManager_setFogEnabled(TRenderableManager* rm, EntityId entity, bool enabled);
bool RenderableManager_getFogEnabled(TRenderableManager* rm, EntityId entity);
void RenderableManager_setChannel(TRenderableManager* rm, EntityId entity, uint8_t);
void RenderableManager_setLightChannel(TRenderableManager* rm, EntityId entity, uint32_t channel,
    bool enable);
bool RenderableManager_getLightChannel(TRenderableManager* rm, EntityId entity, uint32_t channel);
/* Works like the builder's mask: only the bits in select are changed. To show an object on layer 2
   alone, pass select 255 and values 4. */
void RenderableManager_setLayerMask(TRenderableManager* rm, EntityId entity, uint8_t select,
    uint8_t values);
uint8_t RenderableManager_getLayerMask(TRenderableManager* rm, EntityId entity);
void RenderableManager_setVisibilityLayer(TRenderableManager* rm, EntityId entity, uint8_t layer);
void RenderableManager_setPriority(TRenderableManager* rm, EntityId entity, uint8_t priority);
void RenderableManager_setBlendOrderAt(TRenderableManager* rm, EntityId entity,
    size_t primitiveIndex, uint16_t order);
/* The last two parameters have no names but must still be passed, in the order size_t, then bool. */
void RenderableManager_setGlobalBlendOrderEnabledAt(TRenderableManager* rm, EntityId entity, size_t,
    bool);
/* Writes count weights starting at target offset, so count 4 with offset 8 sets targets 8 to 11
   and leaves the others as they were. */
void RenderableManager_setMorphWeights(TRenderableManager* rm, EntityId entity,
    const float* weights, size_t count, size_t offset);
size_t RenderableManager_getMorphTargetCount(TRenderableManager* rm, EntityId entity);
/* boneCount and offset are in bones of 8 floats each. Updating bones 10 to 14 means a count of 5,
   an offset of 10 and an array of 40 floats that starts with bone 10. */
void RenderableManager_setBonesFromBone(TRenderableManager* rm, EntityId entity, const float* bones,
    size_t boneCount, size_t offset);
void RenderableManager_setBonesFromMat4(TRenderableManager* rm, EntityId entity,
    const float* matrices, size_t boneCount, size_t offset);
Aabb3 RenderableManager_getAabb(TRenderableManager* rm, EntityId entity);
Aabb3 RenderableManager_getAxisAlignedBoundingBox(TRenderableManager* rm, EntityId entity);
Aabb3 RenderableManager_getBoundingBox(TRenderableManager* rm, EntityId entity);
/* The box does not follow the vertices by itself. After changing geometry, or for poses that reach
   beyond the old box, set a larger one so that culling does not drop the object. */
void RenderableManager_setAxisAlignedBoundingBox(TRenderableManager* rm, EntityId entity,
    Aabb3 box);
void RenderableManager_destroyEntityRenderThread(TRenderableManager* rm, EntityId entity,
    uint32_t requestId, IdCallback callback);
/* The bone array is read on the render thread. Do not write the next frame's pose into it until
   the callback has come; use a second array for that. */
void RenderableManager_setBonesFromBoneRenderThread(TRenderableManager* rm, EntityId entity,
    const float* bones, size_t boneCount, size_t offset, uint32_t requestId, IdCallback callback);
void RenderableManager_setBonesFromMat4RenderThread(TRenderableManager* rm, EntityId entity,
    const float* matrices, size_t boneCount, size_t offset, uint32_t requestId,
    IdCallback callback);

/* SceneAsset_* exports that work through the scene-asset interface, and the factory of geometry assets. */
TSceneAsset* SceneAsset_createFromBuffers(TEngine* engine, TVertexBuffer* vertices,
    TIndexBuffer* indices, TMaterialInstance** materials, int32_t count, int32_t primitiveType,
    Aabb3 box);
/* materials is an array of count pointers for the new instance, and the result is itself a
   TSceneAsset, so the other SceneAsset functions accept it. */
TSceneAsset* SceneAsset_createInstance(TSceneAsset* asset, TMaterialInstance** materials,
    int32_t count);
/* Take the asset out of its scenes first with SceneAsset_removeFromScene, so that no scene is left
   holding its entities. */
void SceneAsset_destroy(TSceneAsset* asset);
void SceneAsset_addToScene(TSceneAsset* asset, TScene* scene);
void SceneAsset_removeFromScene(TSceneAsset* asset, TScene* scene);
/* Returns one of the TSceneAssetType values as a plain integer. */
int32_t SceneAsset_getType(TSceneAsset* asset);
EntityId SceneAsset_getEntity(TSceneAsset* asset);
int32_t SceneAsset_getChildEntityCount(TSceneAsset* asset);
/* out has no length parameter. Get the number from SceneAsset_getChildEntityCount, allocate that
   many ids and only then call this. */
void SceneAsset_getChildEntities(TSceneAsset* asset, EntityId* out);
size_t SceneAsset_getInstanceCount(TSceneAsset* asset);
TSceneAsset* SceneAsset_getInstance(TSceneAsset* asset, int32_t index);
Aabb3 SceneAsset_getBoundingBox(TSceneAsset* asset);
int32_t SceneAsset_getBoneCount(TSceneAsset* asset, int32_t skin);
/* Size out with SceneAsset_getBoneCount for the same skin; counts can differ from skin to skin
   within an asset. */
void SceneAsset_getBones(TSceneAsset* asset, int32_t skin, EntityId* out);
const char* SceneAsset_getBoneName(TSceneAsset* asset, int32_t skin, int32_t bone);
TVertexBuffer* SceneAsset_getVertexBuffer(TSceneAsset* asset, int32_t index);
TIndexBuffer* SceneAsset_getIndexBuffer(TSceneAsset* asset, int32_t index);
/* Keep the materials array until the callback hands over the asset. The box is passed by value and
   needs no such care. */
void SceneAsset_createFromBuffersRenderThread(TEngine* engine, TVertexBuffer* vertices,
    TIndexBuffer* indices, TMaterialInstance** materials, int32_t count, int32_t primitiveType,
    Aabb3 box, void (*callback)(TSceneAsset*));
void SceneAsset_createInstanceRenderThread(TSceneAsset* asset, TMaterialInstance** materials,
    int32_t count, void (*callback)(TSceneAsset*));
void SceneAsset_destroyRenderThread(TSceneAsset* asset, uint32_t requestId, IdCallback callback);
void SceneAsset_addToSceneRenderThread(TSceneAsset* asset, TScene* scene, uint32_t requestId,
    IdCallback callback);
void SceneAsset_removeFromSceneRenderThread(TSceneAsset* asset, TScene* scene, uint32_t requestId,
    IdCallback callback);

/* SceneAsset_* exports that answer only for glTF assets, and their factory. */
TSceneAsset* SceneAsset_createFromFilamentAsset(TEngine* engine, TGltfAssetLoader* loader,
    TNameComponentManager* names, TFilamentAsset* asset, bool rebuildBuffers);
/* In Filament's glTF loader this frees the parsed file data, which the resource loader still
   needs. Call it only after the resources have finished loading, and read the resource URIs before
   it. */
void SceneAsset_releaseSourceData(TSceneAsset* asset);
void SceneAsset_setFlatShading(TSceneAsset* asset, bool flat);
/* Borrowed from the scene asset. No function here destroys a TFilamentAsset on its own. */
TFilamentAsset* SceneAsset_getFilamentAsset(TSceneAsset* asset);
/* Points at the library's own list, to be read and not freed. Its length comes from
   SceneAsset_getCameraEntityCount below; the light entities work as the same kind of pair. */
const EntityId* SceneAsset_getCameraEntities(TSceneAsset* asset);
int64_t SceneAsset_getCameraEntityCount(TSceneAsset* asset);
const EntityId* SceneAsset_getLightEntities(TSceneAsset* asset);
int64_t SceneAsset_getLightEntityCount(TSceneAsset* asset);
int32_t SceneAsset_getPrimitiveOffsetForEntity(TSceneAsset* asset, EntityId entity);
void SceneAsset_createFromFilamentAssetRenderThread(TEngine* engine, TGltfAssetLoader* loader,
    TNameComponentManager* names, TFilamentAsset* asset, bool rebuildBuffers,
    void (*callback)(TSceneAsset*));
void SceneAsset_releaseSourceDataRenderThread(TSceneAsset* asset, uint32_t requestId,
    IdCallback callback);
void SceneAsset_setFlatShadingRenderThread(TSceneAsset* asset, bool flat, uint32_t requestId,
    IdCallback callback);

/* GltfAssetLoader_*, GltfResourceLoader_*, FilamentAsset_* and GltfParser_* exports: glTF and GLB bytes into loader assets, their resources, and a loader-free extraction of one mesh's triangles. */
TGltfAssetLoader* GltfAssetLoader_create(TEngine* engine, TMaterialProvider* provider,
    TNameComponentManager* names);
void GltfAssetLoader_destroy(TGltfAssetLoader* loader);
TMaterialProvider* GltfAssetLoader_getMaterialProvider(TGltfAssetLoader* loader);
/* Parses the file and creates the entities, but buffers and textures come afterwards. The usual
   order is to load here, list the URIs with FilamentAsset_getResourceUris, supply their bytes with
   GltfResourceLoader_addResourceData and then load the resources. */
TFilamentAsset* GltfAssetLoader_load(TEngine*, TGltfAssetLoader* loader, const uint8_t* data,
    size_t length, uint32_t numInstances);
TMaterialInstance* GltfAssetLoader_getMaterialInstance(TRenderableManager* renderables,
    TFilamentAsset* asset);
TGltfResourceLoader* GltfResourceLoader_create(TEngine* engine);
void GltfResourceLoader_destroy(TEngine*, TGltfResourceLoader* loader);
/* uri must be the text that FilamentAsset_getResourceUris gives for the file, since the loader
   matches by it. Add the data before starting the load that needs it. */
void GltfResourceLoader_addResourceData(TGltfResourceLoader* loader, const char* uri,
    const uint8_t* data, size_t length);
bool GltfResourceLoader_loadResources(TGltfResourceLoader* loader, TFilamentAsset* asset);
/* Only starts the load. GltfResourceLoader_asyncUpdateLoad must then be called again and again,
   for instance once a frame, until GltfResourceLoader_asyncGetLoadProgress reaches 1.
   GltfResourceLoader_loadResources does the whole work in one blocking call. */
bool GltfResourceLoader_asyncBeginLoad(TGltfResourceLoader* loader, TFilamentAsset* asset);
void GltfResourceLoader_asyncUpdateLoad(TGltfResourceLoader* loader);
float GltfResourceLoader_asyncGetLoadProgress(TGltfResourceLoader* loader);
size_t FilamentAsset_getEntityCount(TFilamentAsset* asset);
/* Size out by FilamentAsset_getEntityCount, as the call takes no length. */
size_t FilamentAsset_getEntities(TFilamentAsset* asset, EntityId* out);
const void* FilamentAsset_getSourceAsset(TFilamentAsset* asset);
EntityId FilamentAsset_getWireframe(TFilamentAsset* asset);
/* An array of strings, with FilamentAsset_getResourceUriCount entries. Both the array and the
   strings belong to the asset, so copy what has to outlive it. */
const char* const* FilamentAsset_getResourceUris(TFilamentAsset* asset);
uint32_t FilamentAsset_getResourceUriCount(TFilamentAsset* asset);
/* Only for arrays that GltfParser_parseBuffer allocated. Copy the vertices and indices out before
   this, as the pointers are not valid afterwards. */
void GltfParser_freeMeshData(TMeshData* mesh);
/* Needs no engine and no loader, so it can be used without a renderer. The record is the caller's
   and the arrays placed in it are the library's; the returned integer is a status, to be checked
   before reading the record. */
int32_t GltfParser_parseBuffer(const uint8_t* data, size_t size, const char* meshName,
    TMeshData* out);
void GltfAssetLoader_createRenderThread(TEngine* engine, TMaterialProvider* provider,
    TNameComponentManager* names, void (*callback)(TGltfAssetLoader*));
void GltfAssetLoader_destroyRenderThread(TGltfAssetLoader* loader, uint32_t requestId,
    IdCallback callback);
/* The file bytes must remain valid until the callback gives the asset. */
void GltfAssetLoader_loadRenderThread(TEngine* engine, TGltfAssetLoader* loader,
    const uint8_t* data, size_t length, uint32_t numInstances, void (*callback)(TFilamentAsset*));
void GltfResourceLoader_createRenderThread(TEngine* engine, void (*callback)(TGltfResourceLoader*));
void GltfResourceLoader_destroyRenderThread(TEngine* engine, TGltfResourceLoader* loader,
    uint32_t requestId, IdCallback callback);
void GltfResourceLoader_addResourceDataRenderThread(TGltfResourceLoader* loader, const char* uri,
    const uint8_t* data, size_t length, uint32_t requestId, IdCallback callback);
void GltfResourceLoader_loadResourcesRenderThread(TGltfResourceLoader* loader,
    TFilamentAsset* asset, void (*callback)(bool));
void GltfResourceLoader_asyncBeginLoadRenderThread(TGltfResourceLoader* loader,
    TFilamentAsset* asset, void (*callback)(bool));
/* Takes neither a request id nor a callback, so it reports nothing. Follow the load through
   GltfResourceLoader_asyncGetLoadProgressRenderThread. */
void GltfResourceLoader_asyncUpdateLoadRenderThread(TGltfResourceLoader* loader);
void GltfResourceLoader_asyncGetLoadProgressRenderThread(TGltfResourceLoader* loader,
    void (*callback)(float));
void FilamentAsset_getWireframeRenderThread(TFilamentAsset* asset, void (*callback)(EntityId));

/* AnimationManager_* exports: glTF, morph and bone animations of scene assets and the skeleton queries that go with them. */
TAnimationManager* AnimationManager_create(TEngine* engine);
void AnimationManager_destroy(TAnimationManager* manager);
/* Animation is opt-in: glTF and bone animation are added for a scene asset, morph animation for a
   single entity. Add the matching component before starting an animation, and remove it before the
   asset or entity goes. */
bool AnimationManager_addGltfAnimationComponent(TAnimationManager* manager, TSceneAsset* asset);
bool AnimationManager_removeGltfAnimationComponent(TAnimationManager* manager, TSceneAsset* asset);
bool AnimationManager_addBoneAnimationComponent(TAnimationManager* manager, TSceneAsset* asset);
bool AnimationManager_removeBoneAnimationComponent(TAnimationManager* manager, TSceneAsset* asset);
bool AnimationManager_addMorphAnimationComponent(TAnimationManager* manager, EntityId entity);
void AnimationManager_removeMorphAnimationComponent(TAnimationManager* manager, EntityId entity);
/* index runs from 0 to AnimationManager_getGltfAnimationCount - 1. The three bools and the three
   floats are told apart by position only, so check their order at the call. */
bool AnimationManager_playGltfAnimation(TAnimationManager* manager, TSceneAsset* asset,
    int32_t index, bool loop, bool reverse, bool replaceActive, float crossfade, float startOffset,
    float speed);
bool AnimationManager_stopGltfAnimation(TAnimationManager* manager, TSceneAsset* asset,
    int32_t index);
bool AnimationManager_setGltfAnimationTime(TAnimationManager* manager, TSceneAsset* asset,
    int32_t index, float time);
int32_t AnimationManager_getGltfAnimationCount(TAnimationManager*, TSceneAsset* asset);
float AnimationManager_getGltfAnimationDuration(TAnimationManager*, TSceneAsset* asset,
    int32_t index);
/* outName is the caller's buffer and its size is not passed, so it needs room for the longest name
   and the ending zero. Note that the index comes after the buffer. */
void AnimationManager_getGltfAnimationName(TAnimationManager*, TSceneAsset* asset, char* outName,
    int32_t index);
/* Frame lengths are in milliseconds: 60 frames of 16.667 ms last one second. morphData holds a
   weight for each target in each frame, so 60 frames of 2 targets take 120 floats, and
   morphIndices names those 2 targets. */
bool AnimationManager_setMorphAnimation(TAnimationManager* manager, EntityId entity,
    const float* morphData, const uint32_t* morphIndices, int32_t numMorphTargets,
    int32_t numFrames, float frameLengthInMs);
bool AnimationManager_clearMorphAnimation(TAnimationManager* manager, EntityId entity);
bool AnimationManager_setMorphTargetWeights(TAnimationManager* manager, EntityId entity,
    const float* weights, int32_t count);
int32_t AnimationManager_getMorphTargetNameCount(TAnimationManager*, TSceneAsset* asset,
    EntityId entity);
void AnimationManager_getMorphTargetName(TAnimationManager*, TSceneAsset* asset, EntityId entity,
    char* outName, int32_t index);
/* The units are mixed: the frame length is in milliseconds and the fades are in seconds, so a
   quarter second is 0.25 and not 250. The fade-out also comes before the fade-in. */
bool AnimationManager_addBoneAnimation(TAnimationManager* manager, TSceneAsset* asset,
    int32_t skinIndex, int32_t boneIndex, const float* frameData, int32_t numFrames,
    float frameLengthInMs, float fadeOutInSecs, float fadeInInSecs, float maxDelta, bool loop);
/* out takes a 4x4 matrix, 16 floats. In skinning the inverse bind matrix carries a vertex from the
   bind pose into the bone's own space, before the bone's current transform is applied. */
void AnimationManager_getInverseBindMatrix(TAnimationManager*, TSceneAsset* asset,
    int32_t skinIndex, int32_t boneIndex, float* out);
/* numBones tells how many bones out has room for; SceneAsset_getBoneCount gives the number for the
   same skin. */
void AnimationManager_getRestLocalTransforms(TAnimationManager* manager, TSceneAsset* asset,
    int32_t skinIndex, float* out, int32_t numBones);
void AnimationManager_resetToRestPose(TAnimationManager* manager, TSceneAsset* asset);
bool AnimationManager_updateBoneMatrices(TAnimationManager* manager, TSceneAsset* asset);
/* The time is in nanoseconds, like the frame times of the scheduler and the render manager, and
   not in seconds. */
void AnimationManager_update(TAnimationManager* manager, uint64_t frameTimeNanos);
void AnimationManager_createRenderThread(TEngine* engine, void (*callback)(TAnimationManager*));
void AnimationManager_destroyRenderThread(TAnimationManager* manager, uint32_t requestId,
    IdCallback callback);
void AnimationManager_setGltfAnimationTimeRenderThread(TAnimationManager* manager,
    TSceneAsset* asset, int32_t index, float time, uint32_t requestId, IdCallback callback);
/* The callback carries the bool of the direct call and no request id. The weights array must last
   until it runs. */
void AnimationManager_setMorphTargetWeightsRenderThread(TAnimationManager* manager, EntityId entity,
    const float* weights, int32_t count, void (*callback)(bool));
void AnimationManager_resetToRestPoseRenderThread(TAnimationManager* manager, TSceneAsset* asset,
    uint32_t requestId, IdCallback callback);
void AnimationManager_updateBoneMatricesRenderThread(TAnimationManager* manager, TSceneAsset* asset,
    void (*callback)(bool));
void AnimationManager_updateRenderThread(TAnimationManager* manager, uint64_t frameTimeNanos,
    uint32_t requestId, IdCallback callback);

/* Gizmo_* exports: translation and rotation gizmos, picked at a pixel and highlighted by axis. A gizmo is a scene asset: it is added, removed and destroyed through the SceneAsset_* exports. */
TGizmo* Gizmo_create(TEngine* engine, TGltfAssetLoader* assetLoader,
    TGltfResourceLoader* resourceLoader, TNameComponentManager* names, TView* view,
    TMaterial* material, int32_t type);
void Gizmo_createRenderThread(TEngine* engine, TGltfAssetLoader* assetLoader,
    TGltfResourceLoader* resourceLoader, TNameComponentManager* names, TView* view,
    TMaterial* material, int32_t type, void (*callback)(TGizmo*));
/* GizmoPickCallback has no request id, unlike the callback of View_pick. When picks can overlap,
   wait for one answer before asking again, or the results cannot be matched with their pixels. */
void Gizmo_pick(TGizmo* gizmo, uint32_t x, uint32_t y, GizmoPickCallback callback);
void Gizmo_highlight(TGizmo* gizmo, int32_t axis);
/* Takes no axis, so it is not the mirror image of highlighting one: it clears the gizmo's
   highlight as a whole. */
void Gizmo_unhighlight(TGizmo* gizmo);

/* TransformPipeline_* exports: events, bindings, stages and the engine of the library's one input pipeline. Every export does nothing while the pipeline does not exist; binding edits copy the set, change the copy and write it back. */
void TransformPipeline_setEngine(void* engine);
/* A float here, while MovementIntentExecutor_process takes its time step as a whole number of
   nanoseconds. The two are not interchangeable. */
void TransformPipeline_update(float time);
void TransformPipeline_cleanup(void);
void TransformPipeline_onKeyEvent(int32_t kind, int32_t key, int32_t value, int32_t flag);
/* Carries both the position and the movement since the last event, in that order. All four are
   doubles, so swapped pairs are not noticed by the compiler. */
void TransformPipeline_onMouseEvent(int32_t kind, int32_t button, double x, double y, double dx,
    double dy);
void TransformPipeline_onScrollEvent(double x, double y, double delta);
void TransformPipeline_addKeyBinding(int32_t key, int32_t action, float value);
void TransformPipeline_addMouseButtonBinding(int32_t button, int32_t action, float value);
void TransformPipeline_clearKeyBindings(void);
/* Key bindings can be removed by action here or by key below, which matters when several keys lead
   to the same action. Mouse bindings can be removed by button only. */
void TransformPipeline_removeKeyBindingsForAction(int32_t action);
void TransformPipeline_removeKeyBindingsForKey(int32_t key);
void TransformPipeline_removeMouseButtonBindings(int32_t button);
void TransformPipeline_setMouseSensitivity(float sensitivity);
void TransformPipeline_setInvertMouseY(bool invert);
/* The stage is an untyped address that the compiler cannot check. Keep the object alive while it
   is registered, and pass the same address to unregister it. */
void TransformPipeline_registerPipelineStage(void* stage);
void TransformPipeline_unregisterPipelineStage(void* stage);

/* Pipeline_* and MovementIntentExecutor_* exports: executors of the library's input pipeline, and running an executor on an intent given in C form. */
void Pipeline_registerMovementIntentExecutor(void* executor);
/* The intent is read through a const pointer and so is not changed through it. deltaNanos is the
   step in nanoseconds, about 16,666,667 at 60 frames per second. */
void MovementIntentExecutor_process(void* executor, const TMovementIntent* intent,
    int64_t deltaNanos);
void MovementIntentExecutor_destroy(void* executor);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* CORVANE_ENGINE_CORVANE_ENGINE_H */

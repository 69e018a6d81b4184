/*
 * Wraps one set of raw engine pointers in a single shared application object and offers the
 * engine's work as awaitable coroutines. Creation gathers the pointers in a Handles value, which
 * the constructor receives to build the object and which releasePartial takes as the record of
 * what has been made. Operations that may have to wait return a QCoro task, while those that
 * answer at once are plain functions. Swap chains, hook lists and progress flags are ordinary
 * members shared by these coroutines, with no mutex among them. Teardown is a coroutine too, so
 * destroy() has to be awaited; a destructor could not wait for it.
 */
#pragma once
// The engine application over the engine library: creates the render thread, the engine,
// its renderer, loaders and managers, makes swap chains and engine objects, renders frames
// and captures them, and tears everything down in order.
#include <QCoroTask>

#include <memory>
#include <vector>

#include "app/core/log.h"
#include "app/viewer_client/interface/filament_app.h"
#include "app/viewer_client/implementation/ffi_light_manager.h"
#include "app/viewer_client/implementation/ffi_render_manager.h"
#include "app/viewer_client/implementation/ffi_renderable_manager.h"
#include "app/viewer_client/implementation/ffi_transform_manager.h"
#include "app/viewer_client/implementation/serial_queue.h"

namespace kestrune::viewer {

// Must be owned by a std::shared_ptr: shared_from_this() throws std::bad_weak_ptr on an object
// made on the stack or held only by a raw pointer.
class FFIFilamentApp final : public FilamentApp, public std::enable_shared_from_this<FFIFilamentApp> {
 public:
  // Plain pointers without ownership: copying the struct copies addresses, and letting it go out
  // of scope frees nothing. The null defaults let a half-filled set show which objects exist.
  struct Handles {
    TEngine* engine = nullptr;
    TGltfAssetLoader* gltfAssetLoader = nullptr;
    TRenderer* renderer = nullptr;
    TTransformManager* transformManager = nullptr;
    TRenderManager* renderManager = nullptr;
    TRenderThread* renderThread = nullptr;
    TNameComponentManager* nameComponentManager = nullptr;
    TLightManager* lightManager = nullptr;
    TRenderableManager* renderableManager = nullptr;
    TAnimationManager* animationManager = nullptr;
  };

  // How long engine creation may take before `create` gives up.
  static constexpr std::chrono::seconds kEngineCreationTimeout{30};

  // Destroys a stored application object first, builds every engine object and stores the
  // new application object. Nothing is stored when a step fails; what was made is released.
  static QCoro::Task<std::shared_ptr<FFIFilamentApp>> create(FilamentConfig config);
  // The stored application object, or null.
  static std::shared_ptr<FFIFilamentApp> instance();

  // Read when a swap chain is made.
  static void setTransparentSwapChains(bool transparent);
  static bool transparentSwapChains();

  FFIFilamentApp(const Handles& handles, ResourceLoader loadResource);

  const Handles& handles() const { return handles_; }
  TEngine* engine() const { return handles_.engine; }

  // A member coroutine keeps only a bare `this`, so the caller must hold a shared pointer to the
  // application until the task completes. QCoro tasks start running when called, not when awaited,
  // and dropping the task does not cancel the work.
  QCoro::Task<void> destroy() override;
  QCoro::Task<void> render() override;
  QCoro::Task<void> registerRequestFrameHook(RequestFrameHook hook) override;
  // Registration hands back no token, so a caller that wants to remove its hook later must keep
  // the hook it registered.
  QCoro::Task<void> unregisterRequestFrameHook(RequestFrameHook hook) override;
  QCoro::Task<void> drainRequestFrameHooks() override;
  QCoro::Task<void> flush() override;
  // Hooks are appended without a check for duplicates, so adding one twice stores it twice.
  // Appending may reallocate the list and invalidate iterators and references into it.
  void addBeforeDestroyHook(LifecycleHook hook) { beforeDestroyHooks_.push_back(std::move(hook)); }
  void addAfterDestroyHook(LifecycleHook hook) { afterDestroyHooks_.push_back(std::move(hook)); }

  // Default arguments of a virtual function come from the static type at the call, so a call
  // through FilamentApp uses that interface's defaults. Keep the defaults here equal to those in
  // the interface, here and in the overrides below.
  QCoro::Task<std::shared_ptr<SwapChain>> createHeadlessSwapChain(int width, int height,
                                                                 bool hasStencilBuffer = false) override;
  QCoro::Task<void> destroySwapChain(std::shared_ptr<SwapChain> swapChain) override;
  // Returns a copy of the list, so a caller can loop over it and destroy swap chains without
  // disturbing its own loop. The copied pointers also keep the swap chain objects alive meanwhile.
  std::vector<std::shared_ptr<SwapChain>> getSwapChains() const override { return swapChains_; }

  QCoro::Task<std::shared_ptr<View>> createView(bool createScene = false) override;
  std::shared_ptr<Scene> createScene() override;
  QCoro::Task<std::shared_ptr<Camera>> createCamera() override;
  QCoro::Task<EntityId> createEntity() override;
  QCoro::Task<void> destroyView(std::shared_ptr<View> view) override;
  QCoro::Task<void> destroyScene(std::shared_ptr<Scene> scene) override;
  QCoro::Task<void> destroyEntity(EntityId entity) override;
  // Arguments are positional: to choose another sampler type, a caller must also write out the
  // handle and the level count, for example 0 and 1 to keep their defaults.
  QCoro::Task<std::shared_ptr<Texture>> createTexture(int width, int height, std::set<TextureUsage> usages,
                                                      TextureFormat format, int64_t importedTextureHandle = 0,
                                                      int levels = 1,
                                                      TextureSamplerType samplerType =
                                                          TextureSamplerType::SAMPLER_2D) override;
  QCoro::Task<std::shared_ptr<RenderTarget>> createRenderTarget(int width, int height,
                                                                std::shared_ptr<Texture> color = nullptr,
                                                                std::shared_ptr<Texture> depth = nullptr) override;
  QCoro::Task<std::shared_ptr<Material>> createMaterial(std::vector<uint8_t> bytes) override;
  std::shared_ptr<TextureSampler> createTextureSampler(TextureMagFilter magFilter,
                                                       TextureMinFilter minFilter) override;
  void setTransform(EntityId entity, const Matrix4& matrix) override;
  EntityId createDirectLight(const DirectLight& light) override;
  QCoro::Task<std::shared_ptr<Skybox>> buildSkybox(std::shared_ptr<Texture> texture = nullptr) override;
  QCoro::Task<void> setExternalImage(std::shared_ptr<Texture> texture, intptr_t externalImage) override;
  // The reference to a default temporary is valid only until the calling expression ends. That
  // suits a plain function; a coroutine would need the options by value, as they could be gone
  // after its first suspension.
  void setClearOptions(const ClearOptions& options = {}) override;
  QCoro::Task<std::vector<uint8_t>> loadResource(std::string uri) override;
  // Taking the bytes by value puts them in the coroutine's own frame, so they outlive the caller's
  // buffer. Move a large buffer in to avoid a copy.
  QCoro::Task<std::shared_ptr<Asset>> loadGltfFromBuffer(std::vector<uint8_t> bytes) override;
  QCoro::Task<void> destroyAsset(std::shared_ptr<Asset> asset) override;
  QCoro::Task<std::vector<CapturedView>> capture(std::shared_ptr<SwapChain> swapChain, bool captureRenderTarget,
                                                 PixelDataType pixelDataType, std::shared_ptr<View> view) override;
  RenderManager& renderManager() override { return *renderManager_; }
  FFILightManager& lightManager() { return lightManager_; }
  FFIRenderableManager& renderableManager() { return renderableManager_; }
  FFITransformManager& transformManager() { return transformManager_; }

 private:
  // Static because it has to work when no application object was built. The handles come by value
  // so that they stay valid across suspensions.
  static QCoro::Task<void> releasePartial(Handles made, bool keepRenderThread);
  // The list is borrowed, not copied, so the object holding it must stay alive until the task
  // completes.
  static QCoro::Task<void> runHooks(std::vector<LifecycleHook>& hooks, const char* which);
  QCoro::Task<void> waitForHooksIdle();
  QCoro::Task<void> destroySwapChainInTurn(std::shared_ptr<SwapChain> swapChain);
  // Writes into the caller's vector through a reference, which the coroutine does not keep alive:
  // the caller must await this before the vector goes out of scope.
  QCoro::Task<void> captureInFrame(std::shared_ptr<SwapChain> swapChain, bool captureRenderTarget,
                                   PixelDataType pixelDataType, std::shared_ptr<View> view,
                                   std::vector<CapturedView>& result);

  // Declared ahead of the managers because members are initialised in declaration order, so the
  // managers can be built from these pointers. Moving it below them would let them read it
  // uninitialised.
  Handles handles_;
  std::unique_ptr<FFIRenderManager> renderManager_;
  FFILightManager lightManager_;
  FFIRenderableManager renderableManager_;
  FFITransformManager transformManager_;
  ResourceLoader loadResource_;
  // Shared ownership: an entry keeps its swap chain object alive even after callers have dropped
  // theirs, until it is removed from the list.
  std::vector<std::shared_ptr<SwapChain>> swapChains_;
  std::vector<RequestFrameHook> requestFrameHooks_;
  uint64_t requestFrameHooksVersion_ = 0;
  // A plain flag, not an atomic, as are the others below. Other coroutines may change it during a
  // co_await, so a value read before a suspension has to be read again after it.
  bool requestFrameHooksRunning_ = false;
  std::vector<LifecycleHook> beforeDestroyHooks_;
  std::vector<LifecycleHook> afterDestroyHooks_;
  bool destroyed_ = false;
  // Its engine objects were made at start-up (engine_prestart.h): models and environments made
  // with them may be taken, and what was not taken goes after the first frame.
  bool prestarted_ = false;
  bool firstFrameRendered_ = false;
};

}  // namespace kestrune::viewer

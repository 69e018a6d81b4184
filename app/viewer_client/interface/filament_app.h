#pragma once
// The engine application: the process-wide set of engine objects every viewer works on,
// and the factory of the engine objects the viewer needs.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/viewer_client/interface/direct_light.h"
#include "app/viewer_client/interface/engine_objects.h"
#include "app/viewer_client/interface/render_manager.h"

namespace kestrune::viewer {

// The renderer's backends, numbered as the engine library takes them.
enum class Backend : int32_t { DEFAULT = 0, OPENGL = 1, VULKAN = 2, METAL = 3, NOOP = 4 };

using ResourceLoader = std::function<QCoro::Task<std::vector<uint8_t>>(std::string uri)>;

struct FilamentConfig {
  // Filament on these machines renders through OpenGL; the Vulkan backend does not run on
  // the software driver.
  Backend backend = Backend::OPENGL;
  ResourceLoader resourceLoader;
  // Driver platform and shared GPU context of the texture plug-in; null on OpenGL.
  void* platform = nullptr;
  void* sharedContext = nullptr;
  uint8_t stereoscopicEyeCount = 1;
  bool disableHandleUseAfterFreeCheck = false;
};

// A function run before each rendered frame; identified by its shared pointer.
using RequestFrameHook = std::shared_ptr<std::function<QCoro::Task<void>()>>;
using LifecycleHook = std::function<QCoro::Task<void>()>;

struct ClearOptions {
  double r = 0, g = 0, b = 0, a = 0;
  uint8_t clearStencil = 0;
  bool clear = true;
  bool discard = false;
};

struct CapturedView {
  std::shared_ptr<View> view;
  std::vector<uint8_t> pixels;  // width x height x 4 bytes, top row first
};

class FilamentApp {
 public:
  virtual ~FilamentApp() = default;

  virtual QCoro::Task<void> destroy() = 0;
  virtual QCoro::Task<void> render() = 0;
  virtual QCoro::Task<void> registerRequestFrameHook(RequestFrameHook hook) = 0;
  virtual QCoro::Task<void> unregisterRequestFrameHook(RequestFrameHook hook) = 0;
  virtual QCoro::Task<void> drainRequestFrameHooks() = 0;
  virtual QCoro::Task<void> flush() = 0;

  virtual QCoro::Task<std::shared_ptr<SwapChain>> createHeadlessSwapChain(int width, int height,
                                                                         bool hasStencilBuffer = false) = 0;
  virtual QCoro::Task<void> destroySwapChain(std::shared_ptr<SwapChain> swapChain) = 0;
  virtual std::vector<std::shared_ptr<SwapChain>> getSwapChains() const = 0;

  virtual QCoro::Task<std::shared_ptr<View>> createView(bool createScene = false) = 0;
  virtual std::shared_ptr<Scene> createScene() = 0;
  virtual QCoro::Task<std::shared_ptr<Camera>> createCamera() = 0;
  virtual QCoro::Task<EntityId> createEntity() = 0;
  virtual QCoro::Task<void> destroyView(std::shared_ptr<View> view) = 0;
  virtual QCoro::Task<void> destroyScene(std::shared_ptr<Scene> scene) = 0;
  virtual QCoro::Task<void> destroyEntity(EntityId entity) = 0;
  virtual QCoro::Task<std::shared_ptr<Texture>> createTexture(int width, int height, std::set<TextureUsage> usages,
                                                              TextureFormat format, int64_t importedTextureHandle = 0,
                                                              int levels = 1,
                                                              TextureSamplerType samplerType =
                                                                  TextureSamplerType::SAMPLER_2D) = 0;
  virtual QCoro::Task<std::shared_ptr<RenderTarget>> createRenderTarget(int width, int height,
                                                                        std::shared_ptr<Texture> color = nullptr,
                                                                        std::shared_ptr<Texture> depth = nullptr) = 0;
  // A material from a compiled material package.
  virtual QCoro::Task<std::shared_ptr<Material>> createMaterial(std::vector<uint8_t> bytes) = 0;
  // Clamped on every axis, without depth comparison.
  virtual std::shared_ptr<TextureSampler> createTextureSampler(TextureMagFilter magFilter,
                                                               TextureMinFilter minFilter) = 0;
  virtual void setTransform(EntityId entity, const Matrix4& matrix) = 0;
  // Creates the light's entity and applies every field; adding it to a scene is the caller's.
  virtual EntityId createDirectLight(const DirectLight& light) = 0;
  virtual QCoro::Task<std::shared_ptr<Skybox>> buildSkybox(std::shared_ptr<Texture> texture = nullptr) = 0;
  virtual QCoro::Task<void> setExternalImage(std::shared_ptr<Texture> texture, intptr_t externalImage) = 0;
  virtual void setClearOptions(const ClearOptions& options = {}) = 0;
  virtual QCoro::Task<std::vector<uint8_t>> loadResource(std::string uri) = 0;
  // Loads a glTF or GLB model with its external resources into a scene asset.
  virtual QCoro::Task<std::shared_ptr<Asset>> loadGltfFromBuffer(std::vector<uint8_t> bytes) = 0;
  virtual QCoro::Task<void> destroyAsset(std::shared_ptr<Asset> asset) = 0;
  virtual QCoro::Task<std::vector<CapturedView>> capture(std::shared_ptr<SwapChain> swapChain,
                                                         bool captureRenderTarget, PixelDataType pixelDataType,
                                                         std::shared_ptr<View> view) = 0;
  virtual RenderManager& renderManager() = 0;
};

}  // namespace kestrune::viewer

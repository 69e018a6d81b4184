/*
 * Adapts raw engine handles to the viewer's interfaces, so that calling code works with shared
 * objects and awaitable tasks. A wrapper gets its handle at construction and returns it from
 * handle(), which is how the app passes one object to an engine call that concerns another. None
 * of the classes declares a destructor: dropping the last reference frees the wrapper, while the
 * engine object stays until it is destroyed through destroy() or, for swap chains, scenes and
 * assets, through the app.
 */
#pragma once
// Wrappers of single engine objects: swap chains, textures, render targets, scenes,
// cameras, skyboxes and views. Each holds the engine object's handle (and the engine's,
// where the engine library's calls need it).
#include <QCoroTask>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/viewer_client/bindings/completion_bridge.h"
#include "app/viewer_client/interface/engine_objects.h"

namespace kestrune::viewer {

class FFISwapChain final : public SwapChain {
 public:
  // The default size of 0 x 0 means that the size is not known. Capturing compares a viewport with
  // the swap chain only when the width is above 0, so pass the real size wherever it is known.
  FFISwapChain(TSwapChain* handle, int width = 0, int height = 0)
      : handle_(handle), width_(width), height_(height) {}
  TSwapChain* handle() const override { return handle_; }
  int width() const override { return width_; }
  int height() const override { return height_; }

 private:
  TSwapChain* handle_;
  int width_;
  int height_;
};

class FFITexture final : public Texture {
 public:
  FFITexture(TEngine* engine, TTexture* handle) : engine_(engine), handle_(handle) {}
  TTexture* handle() const override { return handle_; }
  TextureFormat getFormat() const override;
  // The pixels come by value, so the call has its own bytes and the caller may reuse or free its
  // buffer while the task is still pending.
  QCoro::Task<void> setImage(int level, std::vector<uint8_t> pixels, int width, int height, PixelDataFormat format,
                             PixelDataType type) override;
  QCoro::Task<void> generateMipmaps() override;
  QCoro::Task<void> destroy() override;

 private:
  TEngine* engine_;
  TTexture* handle_;
};

// Needs no engine handle, because samplers are created and configured by engine calls that take
// only the sampler itself.
class FFITextureSampler final : public TextureSampler {
 public:
  explicit FFITextureSampler(TTextureSampler* handle) : handle_(handle) {}
  TTextureSampler* handle() const override { return handle_; }

 private:
  TTextureSampler* handle_;
};

class FFIMaterialInstance final : public MaterialInstance {
 public:
  // Fails with "MaterialInstance not found" for a null handle.
  FFIMaterialInstance(TEngine* engine, TMaterialInstance* handle);
  TMaterialInstance* handle() const override { return handle_; }
  void setParameterFloat(const std::string& name, double x) override;
  void setParameterFloat2(const std::string& name, double x, double y) override;
  void setParameterFloat3(const std::string& name, double x, double y, double z) override;
  void setParameterFloat4(const std::string& name, double x, double y, double z, double w) override;
  // The class has no field for the texture or the sampler, so an instance does not keep their
  // wrappers alive; whoever made them has to.
  void setParameterTexture(const std::string& name, const Texture& texture, const TextureSampler& sampler) override;
  QCoro::Task<void> destroy() override;

 private:
  TEngine* engine_;
  TMaterialInstance* handle_;
};

class FFIMaterial final : public Material {
 public:
  FFIMaterial(TEngine* engine, TMaterial* handle) : engine_(engine), handle_(handle) {}
  TMaterial* handle() const override { return handle_; }
  QCoro::Task<std::shared_ptr<MaterialInstance>> createInstance() override;
  QCoro::Task<void> destroy() override;

 private:
  TEngine* engine_;
  TMaterial* handle_;
};

class FFIRenderTarget final : public RenderTarget {
 public:
  // The size is what the creator knows about the attachments. Capturing uses it as a limit, so an
  // 801 pixel wide viewport is refused on an 800 pixel wide target; with nullopt there is nothing
  // to compare and the check is skipped.
  FFIRenderTarget(TEngine* engine, TRenderTarget* handle, std::optional<Viewport> size = std::nullopt)
      : engine_(engine), handle_(handle), size_(size) {}
  TRenderTarget* handle() const override { return handle_; }
  std::shared_ptr<Texture> getColorTexture() const override;
  std::shared_ptr<Texture> getDepthTexture() const override;
  std::optional<Viewport> size() const override { return size_; }
  QCoro::Task<void> destroy() override;

 private:
  TEngine* engine_;
  TRenderTarget* handle_;
  std::optional<Viewport> size_;
};

// Holds no engine handle and so offers no destroy(); the app's destroyScene() supplies the engine
// for that call.
class FFIScene final : public Scene {
 public:
  explicit FFIScene(TScene* handle) : handle_(handle) {}
  TScene* handle() const override { return handle_; }
  QCoro::Task<void> addEntity(EntityId entity) override;
  QCoro::Task<void> removeEntity(EntityId entity) override;
  QCoro::Task<void> setSkybox(std::shared_ptr<Skybox> skybox) override;
  QCoro::Task<void> add(std::shared_ptr<Asset> asset) override;
  QCoro::Task<void> remove(std::shared_ptr<Asset> asset) override;
  QCoro::Task<void> setIndirectLight(std::shared_ptr<IndirectLight> light) override;
  std::shared_ptr<IndirectLight> getIndirectLight() const override { return indirectLight_; }

 private:
  TScene* handle_;
  // Lets getIndirectLight() answer with the same wrapper object without asking the engine, and
  // keeps that wrapper alive as long as the scene's own.
  std::shared_ptr<IndirectLight> indirectLight_;
};

class FFICamera final : public Camera {
 public:
  // Reads the camera's entity once.
  FFICamera(TEngine* engine, TCamera* handle);
  TCamera* handle() const override { return handle_; }
  EntityId getEntity() const override { return entity_; }
  QCoro::Task<void> setLensProjection(double near = 0.1, double far = 100, double aspect = 1,
                                      double focalLength = 28) override;
  QCoro::Task<void> setExposure(double aperture, double shutterSpeed, double sensitivity) override;
  QCoro::Task<void> setFocusDistance(double distance) override;
  QCoro::Task<void> setModelMatrix(const Matrix4& matrix) override;
  Matrix4 getViewMatrix() const override;
  Matrix4 getProjectionMatrix() const override;
  Matrix4 getCullingProjectionMatrix() const override;
  QCoro::Task<void> setProjectionMatrixWithCulling(const Matrix4& matrix, double near, double far) override;
  QCoro::Task<void> destroy() override;

  // Throws std::invalid_argument ("near must not be negative, but was -0.0.") for the first bad value.
  static void validateLens(double near, double far, double aspect, double focalLength);

 private:
  TEngine* engine_;
  TCamera* handle_;
  // Kept from construction, so getEntity() makes no engine call.
  EntityId entity_;
};

class FFISkybox final : public Skybox {
 public:
  FFISkybox(TEngine* engine, TSkybox* handle) : engine_(engine), handle_(handle) {}
  TSkybox* handle() const override { return handle_; }
  void setColor(double r, double g, double b) override;
  QCoro::Task<void> destroy() override;

 private:
  TEngine* engine_;
  TSkybox* handle_;
};

class FFIAsset final : public Asset, public std::enable_shared_from_this<FFIAsset> {
 public:
  // The engine's managers an asset's operations go through; null ones are not offered.
  struct Managers {
    // The app fills this struct by position, so the order of the fields matters. Their pointer
    // types all differ, so swapping two of them fails to compile instead of mixing up managers.
    TAnimationManager* animation = nullptr;
    TNameComponentManager* names = nullptr;
    TRenderableManager* renderables = nullptr;
    TTransformManager* transforms = nullptr;
    TEngine* engine = nullptr;
  };
  // The owner is null for an asset that was loaded itself and set for an instance of another one.
  // destroyAsset() relies on this: without an owner it destroys the instances too, with one it
  // destroys just the asset it was given. The shared pointer keeps the owner's wrapper alive while
  // an instance's wrapper exists.
  FFIAsset(TSceneAsset* handle, Managers managers, std::shared_ptr<const Asset> instanceOwner = nullptr);
  TSceneAsset* handle() const override { return handle_; }
  EntityId getEntity() const override { return entity_; }
  SceneAssetType type() const override;
  std::vector<EntityId> getChildEntities() const override;
  std::vector<std::shared_ptr<Asset>> getInstances() const override;
  std::shared_ptr<const Asset> instanceOwner() const override { return instanceOwner_; }
  QCoro::Task<void> addToScene(std::shared_ptr<Scene> scene) override;
  QCoro::Task<void> removeFromScene(std::shared_ptr<Scene> scene) override;
  void removeAnimationComponent() override;
  std::size_t getInstanceCount() const override;
  std::optional<EntityId> getChildEntity(const std::string& name) const override;
  void setCastShadows(bool cast) override;
  void setReceiveShadows(bool receive) override;
  // Of `entity`, or of the root entity.
  void setTransform(const Matrix4& matrix, std::optional<EntityId> entity = std::nullopt);
  Matrix4 getLocalTransform(EntityId entity) const;
  // Logs a warning and changes nothing when the entity is not renderable or refuses it.
  void setMaterialInstanceAt(const MaterialInstance& instance, EntityId entity);
  // Fails with "Failed to get material instance for asset".
  std::shared_ptr<MaterialInstance> getMaterialInstanceAt(EntityId entity) const;

 private:
  TSceneAsset* handle_;
  Managers managers_;
  TAnimationManager* animationManager_;
  std::shared_ptr<const Asset> instanceOwner_;
  TNameComponentManager* names_;
  TRenderableManager* renderables_;
  EntityId entity_;
  // Mutable so that a const method can fill it. The optional tells "not read yet" (nullopt) apart
  // from "read, and there are no children" (an empty vector).
  mutable std::optional<std::vector<EntityId>> childEntities_;
};

class FFIView final : public View {
 public:
  // Creates the engine view on the render thread; fails with "Failed to create view".
  static QCoro::Task<std::shared_ptr<FFIView>> create(TEngine* engine);

  // Wraps an engine view; picks up the render target the view already has.
  FFIView(TEngine* engine, TView* handle);
  TView* handle() const override { return handle_; }

  QCoro::Task<void> setName(std::string name) override;
  QCoro::Task<void> setScene(std::shared_ptr<Scene> scene) override;
  std::shared_ptr<Scene> getScene() override;
  // Needed before a capture, which refuses a view whose engine object has no camera; the app's
  // createView() does not set one.
  QCoro::Task<void> setCamera(std::shared_ptr<Camera> camera) override;
  QCoro::Task<void> setRenderTarget(std::shared_ptr<RenderTarget> target) override;
  std::shared_ptr<RenderTarget> getRenderTarget() const override { return renderTarget_; }
  QCoro::Task<void> setViewport(int width, int height) override;
  Viewport getViewport() const override;
  QCoro::Task<void> setFrustumCullingEnabled(bool enabled) override;
  QCoro::Task<void> setBloom(bool enabled, double strength) override;
  QCoro::Task<void> setBlendMode(BlendMode mode) override;
  QCoro::Task<void> setShadowsEnabled(bool enabled) override;
  QCoro::Task<void> setStencilBufferEnabled(bool enabled) override;
  QCoro::Task<void> setAntiAliasing(bool msaa, bool fxaa, bool taa) override;
  QCoro::Task<void> setDithering(bool enabled) override;
  QCoro::Task<void> setRenderQuality(QualityLevel quality) override;
  QCoro::Task<void> setPostProcessing(bool enabled) override;
  QCoro::Task<void> setShadowType(ShadowType type) override;
  QCoro::Task<void> setSoftShadowOptions(SoftShadowOptions options) override;
  QCoro::Task<void> setAmbientOcclusionOptions(AmbientOcclusionOptions options) override;
  QCoro::Task<void> setVignette(bool enabled, double a, double b, double c) override;
  QCoro::Task<void> setDepthOfField(bool enabled, int ringCount, double cocScale = 1.0, int maxCoc = 0,
                                    bool nativeResolution = false) override;
  QCoro::Task<void> setColorGrading(std::shared_ptr<ColorGrading> grading) override;
  QCoro::Task<std::unique_ptr<ColorGradingBuilder>> createColorGradingBuilder() override;
  std::shared_ptr<Camera> getCamera() const override;
  // Pending picks live in a ring of kPickSlots; a request overwrites the one kPickSlots ids
  // before it. Fails with CallbackClosedError after destroy.
  void pick(int x, int y, std::function<void(const PickResult&)> handler) override;
  // Closes the pick callback, drops the view's colour grading, then destroys the engine view.
  QCoro::Task<void> destroy() override;

  // Since 1024 divides 2^32, the ring stays in step when the 32-bit ids wrap: id 0xffffffff falls
  // on slot 1023 and the next id, 0, on slot 0. Request 1029 reuses the slot of request 5.
  static constexpr uint32_t kPickSlots = 1024;

 private:
  // The position is remembered here because the engine's answer brings back a request id, an
  // entity, a depth and fragment coordinates, but not the x and y that were asked for.
  struct PendingPick {
    std::function<void(const PickResult&)> handler;
    int x = 0;
    int y = 0;
  };
  // The request id is the only link from an answer to the handler that waits for it.
  void onPickResult(uint32_t requestId, int32_t entity, float depth, float fragX, float fragY, float fragZ);

  TEngine* engine_;
  TView* handle_;
  // getRenderTarget() answers from this field and not from the engine, so a target set on the raw
  // handle after construction would not show. Capturing chooses the surface to read by it.
  std::shared_ptr<RenderTarget> renderTarget_;
  std::shared_ptr<Scene> sceneWrapper_;
  // Unsigned arithmetic wraps 0xffffffff + 1 to 0, so a counter raised before use gives the first
  // pick id 0.
  uint32_t pickCounter_ = 0xffffffffu;
  // The slots lie inside the view object itself, which makes a view tens of kilobytes large: keep
  // views on the heap, as create() does by returning a shared pointer.
  std::array<std::optional<PendingPick>, kPickSlots> pickSlots_;
  std::unique_ptr<PickResultHolder> onPickResultHolder_;
};

}  // namespace kestrune::viewer

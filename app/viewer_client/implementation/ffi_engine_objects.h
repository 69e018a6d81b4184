#pragma once
// Wrappers of single engine objects: swap chains, textures, render targets, scenes,
// cameras, skyboxes and views. Each holds the engine object's handle (and the engine's,
// where the engine library's calls need it).
#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>

#include "app/viewer_client/interface/engine_objects.h"

namespace kestrune::viewer {

class FFISwapChain final : public SwapChain {
 public:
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
  QCoro::Task<void> setImage(int level, std::vector<uint8_t> pixels, int width, int height, PixelDataFormat format,
                             PixelDataType type) override;
  QCoro::Task<void> generateMipmaps() override;
  QCoro::Task<void> destroy() override;

 private:
  TEngine* engine_;
  TTexture* handle_;
};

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

class FFIScene final : public Scene {
 public:
  explicit FFIScene(TScene* handle) : handle_(handle) {}
  TScene* handle() const override { return handle_; }
  QCoro::Task<void> addEntity(EntityId entity) override;
  QCoro::Task<void> removeEntity(EntityId entity) override;
  QCoro::Task<void> setSkybox(std::shared_ptr<Skybox> skybox) override;

 private:
  TScene* handle_;
};

class FFICamera final : public Camera {
 public:
  // Reads the camera's entity once.
  FFICamera(TEngine* engine, TCamera* handle);
  TCamera* handle() const override { return handle_; }
  EntityId getEntity() const override { return entity_; }
  QCoro::Task<void> destroy() override;

 private:
  TEngine* engine_;
  TCamera* handle_;
  EntityId entity_;
};

class FFISkybox final : public Skybox {
 public:
  FFISkybox(TEngine* engine, TSkybox* handle) : engine_(engine), handle_(handle) {}
  TSkybox* handle() const override { return handle_; }
  void setColor(double r, double g, double b, double a) override;
  QCoro::Task<void> destroy() override;

 private:
  TEngine* engine_;
  TSkybox* handle_;
};

class FFIAsset final : public Asset, public std::enable_shared_from_this<FFIAsset> {
 public:
  FFIAsset(TSceneAsset* handle, TAnimationManager* animationManager,
           std::shared_ptr<const Asset> instanceOwner = nullptr);
  TSceneAsset* handle() const override { return handle_; }
  EntityId getEntity() const override { return entity_; }
  SceneAssetType type() const override;
  std::vector<EntityId> getChildEntities() const override;
  std::vector<std::shared_ptr<Asset>> getInstances() const override;
  std::shared_ptr<const Asset> instanceOwner() const override { return instanceOwner_; }
  QCoro::Task<void> addToScene(std::shared_ptr<Scene> scene) override;
  QCoro::Task<void> removeFromScene(std::shared_ptr<Scene> scene) override;
  void removeAnimationComponent() override;

 private:
  TSceneAsset* handle_;
  TAnimationManager* animationManager_;
  std::shared_ptr<const Asset> instanceOwner_;
  EntityId entity_;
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
  // Drops the view's colour grading, then destroys the engine view.
  QCoro::Task<void> destroy() override;

 private:
  TEngine* engine_;
  TView* handle_;
  std::shared_ptr<RenderTarget> renderTarget_;
  std::shared_ptr<Scene> sceneWrapper_;
};

}  // namespace kestrune::viewer

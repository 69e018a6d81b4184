#pragma once
// The client's interfaces of the engine objects the viewer works with. Each has one
// implementation over the engine library (the FFI classes); every operation that reaches
// the render thread is a task that completes on the UI event loop.
#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/viewer_client/bindings/engine_types.h"
#include "app/viewer_client/bindings/native_handle.h"
#include "app/viewer_client/bindings/value_types.h"

namespace kestrune::viewer {

class SwapChain : public NativeHandle {
 public:
  virtual TSwapChain* handle() const = 0;
  const void* getNativeHandle() const override { return handle(); }
  // The size it was made with (0 x 0 when not known).
  virtual int width() const = 0;
  virtual int height() const = 0;
};

class Texture : public NativeHandle {
 public:
  virtual TTexture* handle() const = 0;
  const void* getNativeHandle() const override { return handle(); }
  // The format the engine reports for the texture.
  virtual TextureFormat getFormat() const = 0;
  // Uploads one level; the bytes stay in this call's keeping until the engine has them.
  virtual QCoro::Task<void> setImage(int level, std::vector<uint8_t> pixels, int width, int height,
                                     PixelDataFormat format, PixelDataType type) = 0;
  virtual QCoro::Task<void> generateMipmaps() = 0;
  virtual QCoro::Task<void> destroy() = 0;
};

class TextureSampler : public NativeHandle {
 public:
  virtual TTextureSampler* handle() const = 0;
  const void* getNativeHandle() const override { return handle(); }
};

class MaterialInstance : public NativeHandle {
 public:
  virtual TMaterialInstance* handle() const = 0;
  const void* getNativeHandle() const override { return handle(); }
  virtual void setParameterFloat(const std::string& name, double x) = 0;
  virtual void setParameterFloat2(const std::string& name, double x, double y) = 0;
  virtual void setParameterFloat3(const std::string& name, double x, double y, double z) = 0;
  virtual void setParameterFloat4(const std::string& name, double x, double y, double z, double w) = 0;
  virtual void setParameterTexture(const std::string& name, const Texture& texture,
                                   const TextureSampler& sampler) = 0;
  virtual QCoro::Task<void> destroy() = 0;
};

class Material : public NativeHandle {
 public:
  virtual TMaterial* handle() const = 0;
  const void* getNativeHandle() const override { return handle(); }
  virtual QCoro::Task<std::shared_ptr<MaterialInstance>> createInstance() = 0;
  virtual QCoro::Task<void> destroy() = 0;
};

class RenderTarget : public NativeHandle {
 public:
  virtual TRenderTarget* handle() const = 0;
  const void* getNativeHandle() const override { return handle(); }
  virtual std::shared_ptr<Texture> getColorTexture() const = 0;
  virtual std::shared_ptr<Texture> getDepthTexture() const = 0;
  // The size of its textures when the client made them; none when it wraps a target it
  // did not make.
  virtual std::optional<Viewport> size() const = 0;
  // Destroys the render target, not its textures.
  virtual QCoro::Task<void> destroy() = 0;
};

class Skybox : public NativeHandle {
 public:
  virtual TSkybox* handle() const = 0;
  const void* getNativeHandle() const override { return handle(); }
  // A colour skybox shows this colour (linear, with alpha).
  virtual void setColor(double r, double g, double b, double a) = 0;
  virtual QCoro::Task<void> destroy() = 0;
};

class Scene : public NativeHandle {
 public:
  virtual TScene* handle() const = 0;
  const void* getNativeHandle() const override { return handle(); }
  virtual QCoro::Task<void> addEntity(EntityId entity) = 0;
  virtual QCoro::Task<void> removeEntity(EntityId entity) = 0;
  // Null removes the skybox.
  virtual QCoro::Task<void> setSkybox(std::shared_ptr<Skybox> skybox) = 0;
};

class Camera : public NativeHandle {
 public:
  virtual TCamera* handle() const = 0;
  const void* getNativeHandle() const override { return handle(); }
  virtual EntityId getEntity() const = 0;
  virtual QCoro::Task<void> destroy() = 0;
};

class View : public NativeHandle {
 public:
  virtual TView* handle() const = 0;
  const void* getNativeHandle() const override { return handle(); }

  virtual QCoro::Task<void> setName(std::string name) = 0;
  virtual QCoro::Task<void> setScene(std::shared_ptr<Scene> scene) = 0;
  virtual std::shared_ptr<Scene> getScene() = 0;
  virtual QCoro::Task<void> setCamera(std::shared_ptr<Camera> camera) = 0;
  virtual QCoro::Task<void> setRenderTarget(std::shared_ptr<RenderTarget> target) = 0;
  virtual std::shared_ptr<RenderTarget> getRenderTarget() const = 0;
  virtual QCoro::Task<void> setViewport(int width, int height) = 0;
  virtual Viewport getViewport() const = 0;
  virtual QCoro::Task<void> setFrustumCullingEnabled(bool enabled) = 0;
  virtual QCoro::Task<void> setBloom(bool enabled, double strength) = 0;
  virtual QCoro::Task<void> setBlendMode(BlendMode mode) = 0;
  virtual QCoro::Task<void> setShadowsEnabled(bool enabled) = 0;
  virtual QCoro::Task<void> setStencilBufferEnabled(bool enabled) = 0;
  virtual QCoro::Task<void> setAntiAliasing(bool msaa, bool fxaa, bool taa) = 0;
  virtual QCoro::Task<void> setDithering(bool enabled) = 0;
  virtual QCoro::Task<void> setRenderQuality(QualityLevel quality) = 0;
  virtual QCoro::Task<void> setPostProcessing(bool enabled) = 0;
  virtual QCoro::Task<void> destroy() = 0;
};

}  // namespace kestrune::viewer

namespace kestrune::viewer {

// A scene asset: a loaded model, or one of its instances.
class Asset : public NativeHandle {
 public:
  virtual TSceneAsset* handle() const = 0;
  const void* getNativeHandle() const override { return handle(); }
  virtual EntityId getEntity() const = 0;
  virtual SceneAssetType type() const = 0;
  virtual std::vector<EntityId> getChildEntities() const = 0;
  // New wrappers of the asset's instances, each owned by this asset.
  virtual std::vector<std::shared_ptr<Asset>> getInstances() const = 0;
  // The asset an instance was obtained from; null for a loaded asset.
  virtual std::shared_ptr<const Asset> instanceOwner() const = 0;
  virtual QCoro::Task<void> addToScene(std::shared_ptr<Scene> scene) = 0;
  virtual QCoro::Task<void> removeFromScene(std::shared_ptr<Scene> scene) = 0;
  // Drops the asset's glTF, bone and morph animation components, if any.
  virtual void removeAnimationComponent() = 0;
};

}  // namespace kestrune::viewer

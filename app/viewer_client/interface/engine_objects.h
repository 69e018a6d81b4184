#pragma once
// The client's interfaces of the engine objects the viewer works with. Each has one
// implementation over the engine library (the FFI classes); every operation that reaches
// the render thread is a task that completes on the UI event loop.
#include <QCoroTask>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/viewer_client/bindings/engine_handles.h"
#include "app/viewer_client/bindings/native_handle.h"
#include "app/viewer_client/bindings/value_types.h"
#include "app/viewer_client/interface/color_grading.h"
#include "app/viewer_client/interface/indirect_light.h"
#include "app/viewer_client/interface/view_options.h"

namespace kestrune::viewer {

class Asset;

// Wrappers that do not wrap an engine object of their own (stand-ins) need not offer every
// operation; the ones they leave out fail with this.
inline std::logic_error unsupportedOperation(const char* name) {
  return std::logic_error(std::string(name) + " is not supported by this object");
}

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
  // A colour skybox shows this colour (linear), always opaque.
  virtual void setColor(double r, double g, double b) = 0;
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
  virtual QCoro::Task<void> add(std::shared_ptr<Asset> /*asset*/) { throw unsupportedOperation("add"); }
  virtual QCoro::Task<void> remove(std::shared_ptr<Asset> /*asset*/) { throw unsupportedOperation("remove"); }
  // Null removes the indirect light; the light set last is remembered.
  virtual QCoro::Task<void> setIndirectLight(std::shared_ptr<IndirectLight> /*light*/) { throw unsupportedOperation("setIndirectLight"); }
  virtual std::shared_ptr<IndirectLight> getIndirectLight() const { throw unsupportedOperation("getIndirectLight"); }
};

class Camera : public NativeHandle {
 public:
  virtual TCamera* handle() const = 0;
  const void* getNativeHandle() const override { return handle(); }
  virtual EntityId getEntity() const = 0;
  // Fails with a format error for a NaN or negative (sign bit set) argument.
  virtual QCoro::Task<void> setLensProjection(double /*near*/ = 0.1, double /*far*/ = 100, double /*aspect*/ = 1,
                                              double /*focalLength*/ = 28) { throw unsupportedOperation("setLensProjection"); }
  virtual QCoro::Task<void> setExposure(double /*aperture*/, double /*shutterSpeed*/, double /*sensitivity*/) { throw unsupportedOperation("setExposure"); }
  virtual QCoro::Task<void> setFocusDistance(double /*distance*/) { throw unsupportedOperation("setFocusDistance"); }
  virtual QCoro::Task<void> setModelMatrix(const Matrix4& /*matrix*/) { throw unsupportedOperation("setModelMatrix"); }
  virtual Matrix4 getViewMatrix() const { throw unsupportedOperation("getViewMatrix"); }
  virtual Matrix4 getProjectionMatrix() const { throw unsupportedOperation("getProjectionMatrix"); }
  virtual Matrix4 getCullingProjectionMatrix() const { throw unsupportedOperation("getCullingProjectionMatrix"); }
  virtual QCoro::Task<void> setProjectionMatrixWithCulling(const Matrix4& /*matrix*/, double /*near*/, double /*far*/) { throw unsupportedOperation("setProjectionMatrixWithCulling"); }
  // Places the camera at `eye` looking at `target`, `up` pointing up.
  QCoro::Task<void> lookAt(std::array<double, 3> eye, std::array<double, 3> target, std::array<double, 3> up);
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
  virtual QCoro::Task<void> setShadowType(ShadowType /*type*/) { throw unsupportedOperation("setShadowType"); }
  virtual QCoro::Task<void> setSoftShadowOptions(SoftShadowOptions /*options*/) { throw unsupportedOperation("setSoftShadowOptions"); }
  virtual QCoro::Task<void> setAmbientOcclusionOptions(AmbientOcclusionOptions /*options*/) { throw unsupportedOperation("setAmbientOcclusionOptions"); }
  // `a` is the feather, `b` the mid point and `c` the roundness.
  virtual QCoro::Task<void> setVignette(bool /*enabled*/, double /*a*/, double /*b*/, double /*c*/) { throw unsupportedOperation("setVignette"); }
  virtual QCoro::Task<void> setDepthOfField(bool /*enabled*/, int /*ringCount*/, double /*cocScale*/ = 1.0, int /*maxCoc*/ = 0,
                                            bool /*nativeResolution*/ = false) { throw unsupportedOperation("setDepthOfField"); }
  virtual QCoro::Task<void> setColorGrading(std::shared_ptr<ColorGrading> /*grading*/) { throw unsupportedOperation("setColorGrading"); }
  virtual QCoro::Task<std::unique_ptr<ColorGradingBuilder>> createColorGradingBuilder() { throw unsupportedOperation("createColorGradingBuilder"); }
  // A new camera wrapper of the view's camera, or null.
  virtual std::shared_ptr<Camera> getCamera() const { throw unsupportedOperation("getCamera"); }
  // Asks what lies under (x, y), toolkit coordinates; `handler` is called when the engine answers.
  virtual void pick(int /*x*/, int /*y*/, std::function<void(const PickResult&)> /*handler*/) { throw unsupportedOperation("pick"); }
  virtual QCoro::Task<void> removeStencilHighlight() { co_return; }
  virtual QCoro::Task<void> setHighlightOverlayEnabled(bool) {
    QCoro::Task<void> removed = removeStencilHighlight();
    co_await std::move(removed);
  }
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
  virtual std::size_t getInstanceCount() const { throw unsupportedOperation("getInstanceCount"); }
  // The first child entity with this name, or none.
  virtual std::optional<EntityId> getChildEntity(const std::string& /*name*/) const { throw unsupportedOperation("getChildEntity"); }
  // For the root entity, then each child in order.
  virtual void setCastShadows(bool /*cast*/) { throw unsupportedOperation("setCastShadows"); }
  virtual void setReceiveShadows(bool /*receive*/) { throw unsupportedOperation("setReceiveShadows"); }
  virtual QCoro::Task<void> removeStencilHighlight() { co_return; }
};

}  // namespace kestrune::viewer

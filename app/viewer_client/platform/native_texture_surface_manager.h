#pragma once
// Per view, a toolkit texture of the view plug-in and the engine's colour texture, depth
// texture and render target on top of its shared image: created and bound, resized so that
// no half-built frame is ever shown, destroyed, and marked after every rendered frame.
#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/core/log.h"
#include "app/viewer_client/interface/filament_app.h"
#include "app/viewer_client/platform/native_rendering_lifecycle_controller.h"
#include "app/viewer_client/platform/platform_texture_descriptor.h"

namespace kestrune::viewer {

// Raised when engine resources made for a texture could not all be destroyed again: some
// may still use the texture's image, so the texture must not be released.
class FilamentResourceRollbackFailure : public std::runtime_error {
 public:
  explicit FilamentResourceRollbackFailure(std::exception_ptr underlying);
  std::exception_ptr underlying() const { return underlying_; }

 private:
  std::exception_ptr underlying_;
};

using AsyncAction = std::function<QCoro::Task<void>()>;

// Destroys the render target, then the colour texture, then the depth texture; absent
// actions are skipped.
QCoro::Task<void> destroyRenderTargetResourcesInOrder(AsyncAction destroyColor, AsyncAction destroyDepth,
                                                      AsyncAction destroyRenderTarget);

class NativeTextureSurfaceManager {
 public:
  using AppProvider = NativeRenderingLifecycleController::AppProvider;
  using OptionsProvider = NativePlatformTextureDescriptorRegistry::OptionsProvider;

  // The frames a render target retired by a resize outlives: the plug-in switches to the new
  // surface at the second mark, and the old one must not be destroyed before.
  static constexpr int kRetiredFrames = 5;

  NativeTextureSurfaceManager(NativeRenderingLifecycleController& lifecycle, OptionsProvider options,
                              std::shared_ptr<const toolkit::MethodChannel> channel, AppProvider app,
                              int32_t backend);

  QCoro::Task<std::shared_ptr<PlatformTextureDescriptor>> createAndBind(std::shared_ptr<View> view, int width,
                                                                        int height);
  QCoro::Task<std::shared_ptr<PlatformTextureDescriptor>> resize(std::shared_ptr<PlatformTextureDescriptor> descriptor,
                                                                 std::shared_ptr<View> view, int width, int height);
  QCoro::Task<void> destroyForView(std::shared_ptr<View> view);
  QCoro::Task<void> onFrameRendered();
  bool hasUnavailableSurfaces() const { return registry_.hasUnavailableSurfaces(); }
  QCoro::Task<FilamentRenderingContext> getFilamentRenderingContext() {
    return registry_.getFilamentRenderingContext();
  }
  QCoro::Task<void> destroyFilamentRenderingContext() { return registry_.destroyFilamentRenderingContext(); }
  void onEngineDestroyed();

  const NativePlatformTextureDescriptorRegistry& registry() const { return registry_; }
  std::shared_ptr<RenderTarget> renderTargetFor(const std::shared_ptr<View>& view) const;
  std::size_t retiredRenderTargetCount() const { return retiredRenderTargets_.size(); }

 private:
  struct Binding {
    std::shared_ptr<View> view;
    std::shared_ptr<RenderTarget> renderTarget;
  };
  struct Retired {
    std::shared_ptr<RenderTarget> renderTarget;
    int framesLeft;
  };
  struct Created {
    std::shared_ptr<Texture> color;
    std::shared_ptr<Texture> depth;
    std::shared_ptr<RenderTarget> renderTarget;
  };

  QCoro::Task<std::shared_ptr<PlatformTextureDescriptor>> createAndBindStep(std::shared_ptr<View> view, int width,
                                                                            int height);
  QCoro::Task<void> createFilamentResources(std::shared_ptr<PlatformTextureDescriptor> descriptor,
                                            std::shared_ptr<View> view, int width, int height);
  QCoro::Task<void> buildResources(std::shared_ptr<FilamentApp> app, std::shared_ptr<View> view, int width,
                                   int height, int64_t image, bool setViewport, Created& created);
  QCoro::Task<bool> destroyCreatedRenderTarget(Created created);
  QCoro::Task<void> restoreBindingsAfterFailure(PlatformTextureDescriptorRegistry::DescriptorList previous,
                                                std::shared_ptr<View> view);
  QCoro::Task<std::shared_ptr<PlatformTextureDescriptor>> resizeStep(
      std::shared_ptr<PlatformTextureDescriptor> descriptor, std::shared_ptr<View> view, int width, int height);
  QCoro::Task<void> destroyRenderTargetForView(std::shared_ptr<View> view);
  static QCoro::Task<void> destroyRenderTarget(std::shared_ptr<RenderTarget> renderTarget);
  void setRenderTargetFor(const std::shared_ptr<View>& view, std::shared_ptr<RenderTarget> renderTarget);

  NativeRenderingLifecycleController& lifecycle_;
  OptionsProvider options_;
  AppProvider app_;
  NativePlatformTextureDescriptorRegistry registry_;
  std::vector<Binding> renderTargets_;
  std::vector<Retired> retiredRenderTargets_;
  Log log_{"NativeTextureSurfaceManager"};
};

}  // namespace kestrune::viewer

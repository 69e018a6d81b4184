#pragma once
// The viewer client's entry point for the rest of the application: brings the 3D viewer up
// end to end (the view plug-in's GPU context, the engine application object, a default swap
// chain, the rendering lifecycle), and forwards frame pausing and per-view platform textures
// to the objects that own them.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/log.h"
#include "app/viewer_client/implementation/engine_prestart.h"
#include "app/viewer_client/implementation/ffi_filament_app.h"
#include "app/viewer_client/interface/filament_app.h"
#include "app/viewer_client/platform/native_rendering_lifecycle_controller.h"
#include "app/viewer_client/platform/native_texture_surface_manager.h"
#include "toolkit/channels/binary_messenger.h"

namespace kestrune::viewer {

class CorvaneViewPluginImpl;

struct InitializeResult {
  std::shared_ptr<FilamentApp> app;
  std::shared_ptr<SwapChain> swapChain;
};

// Creates the engine application object and registers the hooks run before and after its
// destruction.
using FilamentAppFactory = std::function<QCoro::Task<std::shared_ptr<FilamentApp>>(
    FilamentConfig config, LifecycleHook beforeDestroy, LifecycleHook afterDestroy)>;

struct ViewPluginDependencies {
  // The channel to the view plug-in; when null, one on the messenger set with setMessenger.
  std::shared_ptr<const toolkit::MethodChannel> channel;
  LifecycleDependencies lifecycle;  // its `app` is also the stored-application query
  FilamentAppFactory createApp;     // FFIFilamentApp::create when empty
};

class CorvaneViewPlugin {
 public:
  virtual ~CorvaneViewPlugin() = default;

  // The messenger the plug-in's channel runs over (the executable's); set before `instance`.
  // The channel of `instance` takes the messenger set at the moment of each call: after
  // setMessenger(nullptr) (the session ended) its calls fail as not answered
  // (MissingPluginException) and nothing is sent.
  static void setMessenger(toolkit::BinaryMessenger* messenger);
  static CorvaneViewPluginImpl& instance();

  // A ready viewer on the engine application object, attached to the default swap chain.
  // `Viewer` is constructed on the application object (as an `AppObject`) and offers
  // `initialized()` (a task that completes when its start-up is done) and `view()`.
  template <typename Viewer, typename AppObject = FFIFilamentApp>
  static QCoro::Task<std::shared_ptr<Viewer>> createViewer();
  template <typename Viewer, typename AppObject = FFIFilamentApp>
  static QCoro::Task<std::shared_ptr<Viewer>> createViewerOn(CorvaneViewPluginImpl& plugin);

  const CorvaneViewOptions options{};

 protected:
  static const Log& logger();
};

class CorvaneViewPluginImpl final : public CorvaneViewPlugin {
 public:
  explicit CorvaneViewPluginImpl(ViewPluginDependencies dependencies = {});
  CorvaneViewPluginImpl(const CorvaneViewPluginImpl&) = delete;
  CorvaneViewPluginImpl& operator=(const CorvaneViewPluginImpl&) = delete;

  // Overlapping calls share one run; a call after it ended runs again.
  QCoro::Task<InitializeResult> initialize();
  // Starts the engine, on the plug-in's driver platform and shared context (taken from the
  // executable before the plug-in answers them on its channel), beside the window's build,
  // with the models and environments the first scene shows; initialize() then takes it
  // (engine_prestart.h). Once per process: false when it began before.
  static bool prestartEngine(void* driverPlatform, void* sharedContext,
                             std::function<std::vector<PrestartBytes>()> models,
                             std::function<std::vector<PrestartBytes>()> environments);
  // The resource loader of the engine application object: "file://" paths from disk,
  // "asset://" keys (or bare keys) from the packaged assets.
  static QCoro::Task<std::vector<uint8_t>> loadAsset(std::string uri);

  void pauseFrameScheduler() { lifecycle_->pauseExplicitly(); }
  void resumeFrameScheduler() { lifecycle_->resumeExplicitly(); }
  QCoro::Task<std::shared_ptr<PlatformTextureDescriptor>> createTextureAndBindToView(std::shared_ptr<View> view,
                                                                                     int width, int height);
  QCoro::Task<std::shared_ptr<PlatformTextureDescriptor>> resizeTexture(
      std::shared_ptr<PlatformTextureDescriptor> descriptor, std::shared_ptr<View> view, int width, int height);
  QCoro::Task<void> destroyTextureForView(std::shared_ptr<View> view);

  NativeRenderingLifecycleController& lifecycle() { return *lifecycle_; }
  NativeTextureSurfaceManager& textureSurfaces() { return *textureSurfaces_; }
  bool isInitializing() const { return pending_ != nullptr; }

 private:
  struct Pending;
  QCoro::Task<void> runInitialize();
  QCoro::Task<InitializeResult> doInitialize();

  AppProvider app_;
  FilamentAppFactory createApp_;
  std::unique_ptr<NativeRenderingLifecycleController> lifecycle_;
  std::unique_ptr<NativeTextureSurfaceManager> textureSurfaces_;
  std::shared_ptr<Pending> pending_;
};

template <typename Viewer, typename AppObject>
QCoro::Task<std::shared_ptr<Viewer>> CorvaneViewPlugin::createViewer() {
  return createViewerOn<Viewer, AppObject>(instance());
}

template <typename Viewer, typename AppObject>
QCoro::Task<std::shared_ptr<Viewer>> CorvaneViewPlugin::createViewerOn(CorvaneViewPluginImpl& plugin) {
  logger().debug("Creating viewer");
  QCoro::Task<InitializeResult> initializing = plugin.initialize();
  InitializeResult result = co_await std::move(initializing);
  logger().debug("Plugin initialized");
  std::shared_ptr<AppObject> app = std::dynamic_pointer_cast<AppObject>(result.app);
  if (!app) throw std::logic_error("The engine application object is not of the kind the viewer needs");
  auto viewer = std::make_shared<Viewer>(app);
  QCoro::Task<void> ready = viewer->initialized();
  co_await std::move(ready);
  logger().debug("Viewer initialized");
  if (result.swapChain) {
    logger().debug("Registering swapchain");
    QCoro::Task<void> attaching = result.app->renderManager().attach(viewer->view(), result.swapChain);
    co_await std::move(attaching);
    logger().debug("Swapchain registered");
  }
  co_return viewer;
}

}  // namespace kestrune::viewer

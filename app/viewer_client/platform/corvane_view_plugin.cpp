#include "app/viewer_client/platform/corvane_view_plugin.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "app/core/asset_bundle.h"
#include "app/viewer_client/implementation/ffi_filament_app.h"
#include "toolkit/async/completer.h"
#include "toolkit/async/detach.h"
#include "toolkit/async/ui_thread.h"
#include "toolkit/plugins/atomic_file.h"

namespace kestrune::viewer {

namespace {

// Filament renders through OpenGL on these machines (its Vulkan backend does not run on the
// software driver); the plug-in is told the backend it serves.
constexpr Backend kBackend = Backend::OPENGL;

toolkit::BinaryMessenger*& messengerSlot() {
  static toolkit::BinaryMessenger* messenger = nullptr;
  return messenger;
}

// The messenger of the plug-in's own channel: whichever one the running session set, looked up
// at every call. The plug-in lives as long as the process, a session's messenger only as long as
// its window, so a call still to come when the session has ended (an initialisation resumed by a
// reply that arrived as the window went) is answered with no reply instead of going through a
// messenger that is gone, and a later session's calls reach that session's messenger.
class SessionMessenger final : public toolkit::BinaryMessenger {
 public:
  void sendMessage(const std::string& channel, toolkit::ByteBuffer message,
                   toolkit::BinaryReplyCallback onReply) override {
    if (toolkit::BinaryMessenger* messenger = messengerSlot()) {
      messenger->sendMessage(channel, std::move(message), std::move(onReply));
      return;
    }
    static const Log log("CorvaneViewPlugin");
    log.debug("no session messenger: '" + channel + "' is not answered");
    // Answers arrive from the event loop, never inside the send.
    if (onReply) toolkit::postToUiThread([reply = std::move(onReply)] { reply(std::nullopt); });
  }
  void setMessageHandler(const std::string& channel, toolkit::BinaryMessageHandler handler) override {
    if (toolkit::BinaryMessenger* messenger = messengerSlot()) messenger->setMessageHandler(channel, std::move(handler));
  }
};

toolkit::BinaryMessenger& sessionMessenger() {
  static SessionMessenger messenger;
  return messenger;
}

std::string removeAll(std::string text, const std::string& part) {
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part)) text.erase(at, part.size());
  return text;
}

// What the engine application object is made with on the plug-in's context.
FilamentConfig filamentConfigFor(const FilamentRenderingContext& context) {
  FilamentConfig config;
  config.backend = kBackend;
  config.resourceLoader = &CorvaneViewPluginImpl::loadAsset;
  config.platform = context.driverPlatform;
  config.sharedContext = context.sharedContext;
  config.stereoscopicEyeCount = 1;
  config.disableHandleUseAfterFreeCheck = false;
  return config;
}

QCoro::Task<std::shared_ptr<FilamentApp>> createFFIFilamentApp(FilamentConfig config, LifecycleHook beforeDestroy,
                                                               LifecycleHook afterDestroy) {
  QCoro::Task<std::shared_ptr<FFIFilamentApp>> creating = FFIFilamentApp::create(std::move(config));
  std::shared_ptr<FFIFilamentApp> app = co_await std::move(creating);
  app->addBeforeDestroyHook(std::move(beforeDestroy));
  app->addAfterDestroyHook(std::move(afterDestroy));
  co_return app;
}

// The destroy hooks as coroutines of their own: a hook's closure may move while it runs.
QCoro::Task<void> stopLifecycle(NativeRenderingLifecycleController* lifecycle) {
  lifecycle->stop();
  co_return;
}

QCoro::Task<void> forgetSurfaces(NativeTextureSurfaceManager* surfaces) {
  surfaces->onEngineDestroyed();
  QCoro::Task<void> destroying = surfaces->destroyFilamentRenderingContext();
  co_await std::move(destroying);
}

}  // namespace

struct CorvaneViewPluginImpl::Pending {
  std::vector<toolkit::Completer<InitializeResult>> waiters;
};

void CorvaneViewPlugin::setMessenger(toolkit::BinaryMessenger* messenger) { messengerSlot() = messenger; }

CorvaneViewPluginImpl& CorvaneViewPlugin::instance() {
  static CorvaneViewPluginImpl plugin;
  return plugin;
}

const Log& CorvaneViewPlugin::logger() {
  static const Log log("CorvaneViewPlugin");
  return log;
}

CorvaneViewPluginImpl::CorvaneViewPluginImpl(ViewPluginDependencies dependencies)
    : app_(dependencies.lifecycle.app
               ? dependencies.lifecycle.app
               : AppProvider([] { return std::shared_ptr<FilamentApp>(FFIFilamentApp::instance()); })),
      createApp_(dependencies.createApp ? std::move(dependencies.createApp) : FilamentAppFactory(createFFIFilamentApp)) {
  std::shared_ptr<const toolkit::MethodChannel> channel = std::move(dependencies.channel);
  if (!channel) {
    if (!messengerSlot()) throw std::logic_error("The view plug-in's messenger must be set before the viewer starts");
    channel = std::make_shared<toolkit::MethodChannel>(sessionMessenger(), kViewPluginChannel);
  }
  LifecycleDependencies lifecycleDependencies = dependencies.lifecycle;
  lifecycleDependencies.app = app_;
  lifecycle_ = std::make_unique<NativeRenderingLifecycleController>(
      [this] { return textureSurfaces_ && textureSurfaces_->hasUnavailableSurfaces(); },
      [this] { return textureSurfaces_->onFrameRendered(); }, lifecycleDependencies);
  textureSurfaces_ = std::make_unique<NativeTextureSurfaceManager>(
      *lifecycle_, [this] { return options; }, std::move(channel), app_, static_cast<int32_t>(kBackend));
}

QCoro::Task<InitializeResult> CorvaneViewPluginImpl::initialize() {
  toolkit::Completer<InitializeResult> waiter("CorvaneViewPlugin initialize");
  QCoro::Task<InitializeResult> result = waiter.future();
  if (pending_) {
    pending_->waiters.push_back(waiter);
  } else {
    pending_ = std::make_shared<Pending>();
    pending_->waiters.push_back(waiter);
    toolkit::detach(runInitialize(), "CorvaneViewPlugin initialize");
  }
  co_return co_await std::move(result);
}

QCoro::Task<void> CorvaneViewPluginImpl::runInitialize() {
  std::shared_ptr<Pending> pending = pending_;
  std::optional<InitializeResult> value;
  std::exception_ptr failure;
  try {
    QCoro::Task<InitializeResult> running = doInitialize();
    value.emplace(co_await std::move(running));
  } catch (...) {
    failure = std::current_exception();
  }
  // Cleared on success and failure alike: the next call runs the initialisation again.
  if (pending_ == pending) pending_.reset();
  for (auto& waiter : pending->waiters) {
    if (failure) {
      waiter.completeError(failure);
    } else {
      waiter.complete(*value);
    }
  }
}

bool CorvaneViewPluginImpl::prestartEngine(void* driverPlatform, void* sharedContext,
                                           std::function<std::vector<PrestartBytes>()> models,
                                           std::function<std::vector<PrestartBytes>()> environments) {
  EnginePrestartRequest request;
  request.engine = engineBuildConfigOf(filamentConfigFor(FilamentRenderingContext{driverPlatform, sharedContext}));
  request.models = std::move(models);
  request.environments = std::move(environments);
  return EnginePrestart::begin(std::move(request));
}

QCoro::Task<InitializeResult> CorvaneViewPluginImpl::doInitialize() {
  lifecycle_->prepareForInitialization();
  QCoro::Task<FilamentRenderingContext> contextCall = textureSurfaces_->getFilamentRenderingContext();
  FilamentRenderingContext context = co_await std::move(contextCall);

  std::shared_ptr<FilamentApp> app = app_();
  if (!app) {
    FilamentConfig config = filamentConfigFor(context);
    NativeRenderingLifecycleController* lifecycle = lifecycle_.get();
    NativeTextureSurfaceManager* surfaces = textureSurfaces_.get();
    LifecycleHook beforeDestroy = [lifecycle] { return stopLifecycle(lifecycle); };
    LifecycleHook afterDestroy = [surfaces] { return forgetSurfaces(surfaces); };
    QCoro::Task<std::shared_ptr<FilamentApp>> creating =
        createApp_(std::move(config), std::move(beforeDestroy), std::move(afterDestroy));
    app = co_await std::move(creating);
  }

  QCoro::Task<std::shared_ptr<SwapChain>> swapChainCall = app->createHeadlessSwapChain(1, 1, true);
  std::shared_ptr<SwapChain> swapChain = co_await std::move(swapChainCall);
  QCoro::Task<void> starting = lifecycle_->start();
  co_await std::move(starting);
  co_return InitializeResult{app, swapChain};
}

QCoro::Task<std::vector<uint8_t>> CorvaneViewPluginImpl::loadAsset(std::string uri) {
  static const std::string kFile = "file://";
  static const std::string kAsset = "asset://";
  if (uri.rfind(kFile, 0) == 0) {
    const std::string path = removeAll(uri, kFile);
    // A regular file only: a FIFO or a device at the path is refused at once.
    std::vector<uint8_t> bytes;
    if (!toolkit::readWholeFile(path, bytes)) throw std::runtime_error("Cannot read file " + path);
    co_return bytes;
  }
  std::string key = uri.rfind(kAsset, 0) == 0 ? removeAll(uri, kAsset) : uri;
  const std::string text = rootAssetBundle()->loadString(key);
  co_return std::vector<uint8_t>(text.begin(), text.end());
}

QCoro::Task<std::shared_ptr<PlatformTextureDescriptor>> CorvaneViewPluginImpl::createTextureAndBindToView(
    std::shared_ptr<View> view, int width, int height) {
  return textureSurfaces_->createAndBind(std::move(view), width, height);
}

QCoro::Task<std::shared_ptr<PlatformTextureDescriptor>> CorvaneViewPluginImpl::resizeTexture(
    std::shared_ptr<PlatformTextureDescriptor> descriptor, std::shared_ptr<View> view, int width, int height) {
  return textureSurfaces_->resize(std::move(descriptor), std::move(view), width, height);
}

QCoro::Task<void> CorvaneViewPluginImpl::destroyTextureForView(std::shared_ptr<View> view) {
  return textureSurfaces_->destroyForView(std::move(view));
}

}  // namespace kestrune::viewer

/*
 * Builds, drives and tears down the rendering engine, and makes the views, textures, assets and
 * captures that live in it. Work for the render thread follows one pattern: a lambda posts an
 * engine call with a completion callback, and the coroutine awaits it before it wraps the handle
 * or takes the next step. create() puts the app into a process-wide slot, which instance() reads
 * and destroy() clears. render() runs the request-frame hooks and then the render manager;
 * capture() draws and reads one view between its own begin and end of a frame.
 */
#include "app/viewer_client/implementation/ffi_filament_app.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "app/viewer_client/bindings/completion_bridge.h"
#include "app/viewer_client/bindings/engine_exports.h"
#include "app/viewer_client/implementation/engine_build.h"
#include "app/viewer_client/implementation/engine_prestart.h"
#include "app/viewer_client/implementation/ffi_engine_objects.h"
#include "toolkit/async/detach.h"
#include "toolkit/async/timers.h"

#include <QByteArray>

namespace kestrune::viewer {

namespace {

// A function-local static is built on first use, so the logger is ready even for code that runs
// during static initialisation elsewhere.
const Log& appLog() {
  static const Log log("FFIFilamentApp");
  return log;
}

// Returned by reference so that callers can fill and clear it. The slot holds a strong reference:
// the app lives on when the caller of create() drops its pointer, until destroy() empties the
// slot.
std::shared_ptr<FFIFilamentApp>& storedSlot() {
  static std::shared_ptr<FFIFilamentApp> slot;
  return slot;
}

bool& transparentSetting() {
  static bool transparent = false;
  return transparent;
}

// Allocated once and never deleted, so no destructor runs at exit while a queued destruction might
// still use it. The queue belongs to the process, not to one app.
SerialQueue& destroyChain() {
  static SerialQueue* queue = new SerialQueue();
  return *queue;
}

// 32 bytes leave room for a 64-bit address such as "0x" and 16 digits; snprintf would cut off
// anything longer instead of writing past the end.
std::string address(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// Derives from std::runtime_error so that render() can catch it as a std::exception and log it;
// runHooks() lets it through to the caller.
class ConcurrentModificationError : public std::runtime_error {
 public:
  ConcurrentModificationError() : std::runtime_error("Concurrent modification during iteration") {}
};

// Bytes per pixel of RGBA read-backs for the pixel types a w x h x 4 buffer can hold.
bool fitsFourBytesPerPixel(PixelDataType type) { return type == PixelDataType::UBYTE || type == PixelDataType::BYTE; }

// A model's resource references name files beside it; one that could reach elsewhere
// (absolute, with a scheme, or climbing out with "..") is refused before anything is loaded.
bool isContainedResource(const std::string& uri) {
  // Both kinds of slash count, here and in the split below, because a name may be written with
  // either.
  if (uri.empty() || uri.front() == '/' || uri.front() == '\\') return false;
  // A colon anywhere is refused, which covers schemes ("file:x") as well as drive letters ("C:x").
  if (uri.find(':') != std::string::npos) return false;
  std::size_t start = 0;
  // Walks the name segment by segment. For "a/../b" the first segment is "a" (0 to 1) and the
  // second is ".." (2 to 4), so the name is refused; "a/..b" passes, because "..b" as a whole
  // segment is an ordinary name.
  while (start <= uri.size()) {
    std::size_t end = uri.find_first_of("/\\", start);
    // The last segment has no separator behind it, so the end of the string closes it and "a/.."
    // is refused too. start then becomes size + 1, which ends the loop.
    if (end == std::string::npos) end = uri.size();
    if (uri.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

// Wraps handles that already exist and creates no engine objects. The other members read the
// parameter and not handles_, so they do not depend on the order in which the class declares its
// members.
FFIFilamentApp::FFIFilamentApp(const Handles& handles, ResourceLoader loadResource)
    : handles_(handles),
      renderManager_(std::make_unique<FFIRenderManager>(handles.renderManager)),
      lightManager_(handles.lightManager, handles.engine),
      renderableManager_(handles.renderableManager, handles.engine),
      transformManager_(handles.transformManager),
      loadResource_(std::move(loadResource)) {
  // Frame pacing is the client's: the engine library's own throttle stays off.
  ex().FrameScheduler_setTargetFps(0);
}

// Null until a create() has succeeded, and again once destroy() has cleared the slot.
std::shared_ptr<FFIFilamentApp> FFIFilamentApp::instance() { return storedSlot(); }

// Applies to the whole process and is read when a headless swap chain is created, so a change
// affects later swap chains and leaves existing ones as they are.
void FFIFilamentApp::setTransparentSwapChains(bool transparent) { transparentSetting() = transparent; }
bool FFIFilamentApp::transparentSwapChains() { return transparentSetting(); }

// The handles are copied into the job, so the worker does not depend on the caller's copy.
// Awaiting the result lets create() report its error only after the release is done.
QCoro::Task<void> FFIFilamentApp::releasePartial(Handles made, bool keepRenderThread) {
  QCoro::Task<void> released =
      EngineWorker::shared().run<void>([made, keepRenderThread] { releaseEngineObjects(made, keepRenderThread); });
  co_await std::move(released);
}

// At most one app is stored. An earlier one is destroyed first, its hooks included; if a
// before-destroy hook throws, create() fails with that error and the old app stays in the slot.
QCoro::Task<std::shared_ptr<FFIFilamentApp>> FFIFilamentApp::create(FilamentConfig config) {
  if (auto existing = storedSlot()) {
    QCoro::Task<void> old = existing->destroy();
    co_await std::move(old);
  }
  // The engine objects made beside the window's build for this platform, else made now; both
  // on the engine worker, which waits for each render-thread step without the UI loop.
  EngineObjects built;
  bool prestarted = false;
  if (std::optional<QCoro::Task<EngineObjects>> ready = EnginePrestart::takeEngine(config.platform, config.sharedContext)) {
    built = co_await std::move(*ready);
    prestarted = true;
  } else {
    if (EnginePrestart::pending()) {
      // Made for another platform: it goes before an engine is made in its place.
      QCoro::Task<void> discarding = EnginePrestart::discard();
      co_await std::move(discarding);
    }
    const EngineBuildConfig build = engineBuildConfigOf(config);
    QCoro::Task<EngineObjects> building =
        EngineWorker::shared().run<EngineObjects>([build] { return buildEngineObjects(build); });
    built = co_await std::move(building);
  }
  // A failed build comes back as a stored exception beside the handles made so far, so that those
  // can be released before the error goes on to the caller.
  if (built.failure) {
    // A render thread still busy creating the engine would block its own destruction.
    QCoro::Task<void> release = releasePartial(built.made, built.engineTimedOut);
    co_await std::move(release);
    std::rethrow_exception(built.failure);
  }
  auto app = std::make_shared<FFIFilamentApp>(built.made, std::move(config.resourceLoader));
  // Remembered because loads made ahead for this engine have to be taken or released:
  // loadGltfFromBuffer(), render() and destroy() all look at this flag.
  app->prestarted_ = prestarted;
  // Stored only once the app is complete, so instance() does not hand out one whose build failed.
  storedSlot() = app;
  appLog().info("Initialization complete");
  co_return app;
}

// Runs the hooks one after another and clears the list only when all have succeeded. After a
// failure they all stay registered, so a repeated destroy() starts again with the first hook,
// including those that already ran.
QCoro::Task<void> FFIFilamentApp::runHooks(std::vector<LifecycleHook>& hooks, const char* which) {
  const std::size_t size = hooks.size();
  for (std::size_t i = 0; i < size; ++i) {
    // Works on a copy, because a hook that registers another may make the vector move its
    // elements. The copy also keeps the callable alive while the coroutine it started is still
    // running.
    LifecycleHook hook = hooks[i];
    QCoro::Task<void> run = hook();
    co_await std::move(run);
    // Comparing sizes before the next index is used keeps hooks[i] in range: if the first of two
    // hooks adds a third, 3 != 2 and the run stops here.
    if (hooks.size() != size) {
      appLog().error(std::string("The ") + which + " hooks changed while they ran");
      throw ConcurrentModificationError();
    }
  }
  hooks.clear();
}

// The order of the teardown matters: hooks run while everything still exists, then the swap chains
// go, then the managers and the loader, then the renderer, the engine, and last the render thread
// that carries out the steps before it.
QCoro::Task<void> FFIFilamentApp::destroy() {
  // A second call returns at once, even while the first is still working, so its return does not
  // mean that the engine is gone.
  if (destroyed_) co_return;
  destroyed_ = true;
  auto self = shared_from_this();  // kept alive until the teardown has finished
  auto& e = ex();
  std::exception_ptr hookFailure;
  try {
    QCoro::Task<void> before = runHooks(beforeDestroyHooks_, "before-destroy");
    co_await std::move(before);
  } catch (...) {
    hookFailure = std::current_exception();
  }
  if (hookFailure) {
    // Nothing has been torn down yet: the object stays usable and can be destroyed again.
    destroyed_ = false;
    std::rethrow_exception(hookFailure);
  }
  // A request-frame hook that is still running may use the objects about to go, so it has to
  // finish first.
  QCoro::Task<void> drained = drainRequestFrameHooks();
  co_await std::move(drained);

  // Loops over a copy, because destroySwapChain() erases from swapChains_ and would invalidate the
  // iterators.
  for (const auto& swapChain : std::vector<std::shared_ptr<SwapChain>>(swapChains_)) {
    QCoro::Task<void> detached = renderManager_->detachAll(swapChain);
    co_await std::move(detached);
    QCoro::Task<void> gone = destroySwapChain(swapChain);
    co_await std::move(gone);
  }

  // From here on instance() no longer offers this app, also not to the after-destroy hooks. The
  // comparison leaves the slot alone if it holds another app, and self keeps this object alive
  // after the reset.
  if (storedSlot().get() == this) storedSlot().reset();

  // Start-up loads that nobody took belong to this engine, so they are released while it still
  // exists.
  if (prestarted_) {
    QCoro::Task<void> released = EnginePrestart::releaseUntaken(handles_.engine);
    co_await std::move(released);
  }
  // The render thread has to let go of the render manager before the manager is destroyed.
  e.RenderManager_detachFromRenderThread(handles_.renderManager);
  renderManager_->destroy();

  // Copied into a local, here and in the methods below, so that the lambda captures the pointer's
  // value; naming handles_ inside it would capture this instead.
  TAnimationManager* animation = handles_.animationManager;
  QCoro::Task<void> animationGone = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().AnimationManager_destroyRenderThread(animation, id, cb); });
  co_await std::move(animationGone);
  TGltfAssetLoader* loader = handles_.gltfAssetLoader;
  QCoro::Task<void> loaderGone = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().GltfAssetLoader_destroyRenderThread(loader, id, cb); });
  co_await std::move(loaderGone);
  e.NameComponentManager_destroy(handles_.nameComponentManager);
  TEngine* engine = handles_.engine;
  TRenderer* renderer = handles_.renderer;
  QCoro::Task<void> rendererGone = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().Engine_destroyRendererRenderThread(engine, renderer, id, cb); });
  co_await std::move(rendererGone);
  QCoro::Task<void> engineGone =
      withVoidCallback([=](uint32_t id, IdCallback cb) { ex().Engine_destroyRenderThread(engine, id, cb); });
  co_await std::move(engineGone);
  // Comes after the awaited steps above because they run on this thread; without it their
  // callbacks would not arrive.
  e.RenderThread_destroy(handles_.renderThread);

  // These hooks find no engine any more. If one throws, the error reaches the caller, but
  // destroyed_ stays true, so calling destroy() again does nothing.
  QCoro::Task<void> after = runHooks(afterDestroyHooks_, "after-destroy");
  co_await std::move(after);
}

// While the flag is set, registering and unregistering wait. A hook must therefore not await
// either of them: the flag is cleared only after the hook has returned.
QCoro::Task<void> FFIFilamentApp::render() {
  requestFrameHooksRunning_ = true;
  const uint64_t version = requestFrameHooksVersion_;
  // The loop runs over a copy, so a change of the list cannot invalidate it; the version number is
  // what reveals the change and stops the loop.
  const std::vector<RequestFrameHook> hooks = requestFrameHooks_;
  try {
    for (const auto& hook : hooks) {
      if (requestFrameHooksVersion_ != version) throw ConcurrentModificationError();
      QCoro::Task<void> run = (*hook)();
      co_await std::move(run);
    }
  } catch (const std::exception& err) {
    appLog().error(std::string("Request-frame hook failed, skipping the rest of this frame's hooks: ") + err.what());
  }
  requestFrameHooksRunning_ = false;
  // The first frame that draws a view shows the first scene: what was made ahead for it and
  // not taken by then goes after it.
  bool drawsAView = false;
  // Looked up before drawing, so the answer describes the state the frame starts from. One swap
  // chain with an entry is enough: entry counts of 0 and 2 give true, while a frame with no views
  // at all does not count as the first.
  if (prestarted_ && !firstFrameRendered_) {
    for (const auto& chain : renderManager_->state().activeSnapshot()) drawsAView = drawsAView || !chain.entries.empty();
  }
  QCoro::Task<void> rendered = renderManager_->render();
  co_await std::move(rendered);
  // The flag is set before the release starts, so this happens once. The release is detached so
  // that the frame does not wait for it.
  if (drawsAView && !firstFrameRendered_) {
    firstFrameRendered_ = true;
    toolkit::detach(EnginePrestart::releaseUntaken(handles_.engine), "release of unused start-up loads");
  }
}

// Polls once a millisecond. The delay is awaited and does not block, which gives the running hook
// the chance to go on and finish. With no hook running it returns without any delay.
QCoro::Task<void> FFIFilamentApp::waitForHooksIdle() {
  while (requestFrameHooksRunning_) {
    QCoro::Task<void> step = toolkit::delay(std::chrono::milliseconds(1));
    co_await std::move(step);
  }
}

// Waits until the hooks are idle before it touches the list. Registering the same hook twice has
// no effect and leaves the version unchanged.
QCoro::Task<void> FFIFilamentApp::registerRequestFrameHook(RequestFrameHook hook) {
  QCoro::Task<void> idle = waitForHooksIdle();
  co_await std::move(idle);
  if (std::find(requestFrameHooks_.begin(), requestFrameHooks_.end(), hook) == requestFrameHooks_.end()) {
    requestFrameHooks_.push_back(std::move(hook));
    ++requestFrameHooksVersion_;
  }
}

// Finds the hook with ==, so the caller must keep the very one it registered. An unknown hook is
// ignored.
QCoro::Task<void> FFIFilamentApp::unregisterRequestFrameHook(RequestFrameHook hook) {
  QCoro::Task<void> idle = waitForHooksIdle();
  co_await std::move(idle);
  auto it = std::find(requestFrameHooks_.begin(), requestFrameHooks_.end(), hook);
  if (it != requestFrameHooks_.end()) {
    requestFrameHooks_.erase(it);
    ++requestFrameHooksVersion_;
  }
}

// Waits for the running hooks only; the registered ones stay in the list.
QCoro::Task<void> FFIFilamentApp::drainRequestFrameHooks() {
  QCoro::Task<void> idle = waitForHooksIdle();
  co_await std::move(idle);
}

// Returns when the engine has carried out the commands it was given. Destroying a swap chain needs
// this because earlier frames may still use it, and capturing needs it because the pixels arrive
// late.
QCoro::Task<void> FFIFilamentApp::flush() {
  TEngine* engine = handles_.engine;
  QCoro::Task<void> done =
      withVoidCallback([=](uint32_t id, IdCallback cb) { ex().Engine_flushAndWaitRenderThread(engine, id, cb); });
  co_await std::move(done);
}

QCoro::Task<std::shared_ptr<SwapChain>> FFIFilamentApp::createHeadlessSwapChain(int width, int height,
                                                                               bool hasStencilBuffer) {
  // Checked before the casts below, where a width of -1 would turn into 4294967295.
  if (width < 1 || height < 1) throw std::invalid_argument("Invalid swap chain size " + sizeText(width, height));
  auto& e = ex();
  // Set for every swap chain made here, because the engine can read pixels back only from a
  // readable one, and capture() does that.
  uint64_t flags = e.TSWAP_CHAIN_CONFIG_READABLE();
  if (transparentSwapChains()) flags |= e.TSWAP_CHAIN_CONFIG_TRANSPARENT();
  if (hasStencilBuffer) flags |= e.TSWAP_CHAIN_CONFIG_HAS_STENCIL_BUFFER();
  TEngine* engine = handles_.engine;
  const auto w = static_cast<uint32_t>(width);
  const auto h = static_cast<uint32_t>(height);
  QCoro::Task<TSwapChain*> created = withPointerCallback<TSwapChain>([=](void (*cb)(TSwapChain*)) {
    ex().Engine_createHeadlessSwapChainRenderThread(engine, w, h, flags, cb);
  });
  TSwapChain* handle = co_await std::move(created);
  if (!handle) throw std::runtime_error("Failed to create swap chain");
  auto swapChain = std::make_shared<FFISwapChain>(handle, width, height);
  // destroy() walks this list, so a swap chain missing from it would not be destroyed before the
  // engine.
  swapChains_.push_back(swapChain);
  co_return swapChain;
}

// The job holds the swap chain by shared pointer but the app only as a plain this, so the app has
// to outlive the destructions it has queued. destroy() ensures that for its own calls through
// self.
QCoro::Task<void> FFIFilamentApp::destroySwapChain(std::shared_ptr<SwapChain> swapChain) {
  // Destructions run one at a time, in call order; a failed one lets the next go on.
  QCoro::Task<void> run =
      destroyChain().run<void>([this, swapChain] { return destroySwapChainInTurn(swapChain); });
  co_await std::move(run);
}

// Detaching comes first so that no new frame draws into the swap chain, then the flush lets
// submitted work finish, and only then is the engine object destroyed.
QCoro::Task<void> FFIFilamentApp::destroySwapChainInTurn(std::shared_ptr<SwapChain> swapChain) {
  appLog().info("Destroying swapchain");
  QCoro::Task<void> detached = renderManager_->detachAll(swapChain);
  co_await std::move(detached);
  QCoro::Task<void> flushed = flush();
  co_await std::move(flushed);
  TEngine* engine = handles_.engine;
  TSwapChain* handle = swapChain->handle();
  QCoro::Task<void> destroyed = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().Engine_destroySwapChainRenderThread(engine, handle, id, cb); });
  co_await std::move(destroyed);
  // Erased last, so if the engine call throws, the swap chain is still listed and destroy() can
  // come back to it.
  std::erase_if(swapChains_, [&](const auto& s) { return s->equals(swapChain.get()); });
  appLog().info("Destroyed swapchain");
}

// Sets each option explicitly, so a new view starts from known values and not from the engine's
// defaults. Each step is awaited before the next one. A camera and a viewport are left to the
// caller, and capture() refuses a view without them.
QCoro::Task<std::shared_ptr<View>> FFIFilamentApp::createView(bool withScene) {
  QCoro::Task<std::shared_ptr<FFIView>> created = FFIView::create(handles_.engine);
  std::shared_ptr<FFIView> view = co_await std::move(created);
  QCoro::Task<void> step = view->setName("unnamed_view");
  co_await std::move(step);
  step = view->setFrustumCullingEnabled(true);
  co_await std::move(step);
  step = view->setBloom(false, 0);
  co_await std::move(step);
  step = view->setBlendMode(BlendMode::transparent);
  co_await std::move(step);
  step = view->setShadowsEnabled(false);
  co_await std::move(step);
  step = view->setStencilBufferEnabled(false);
  co_await std::move(step);
  step = view->setAntiAliasing(false, false, false);
  co_await std::move(step);
  step = view->setDithering(false);
  co_await std::move(step);
  step = view->setRenderQuality(QualityLevel::MEDIUM);
  co_await std::move(step);
  if (withScene) {
    step = view->setScene(createScene());
    co_await std::move(step);
  }
  co_return view;
}

// Calls the engine directly and has nothing to await, which lets createView() pass the result
// straight to setScene().
std::shared_ptr<Scene> FFIFilamentApp::createScene() {
  TScene* scene = ex().Engine_createScene(handles_.engine);
  if (!scene) throw std::runtime_error("Failed to create scene");
  return std::make_shared<FFIScene>(scene);
}

QCoro::Task<EntityId> FFIFilamentApp::createEntity() {
  TEntityManager* entities = ex().Engine_getEntityManager(handles_.engine);
  QCoro::Task<int32_t> created = withIntCallback(
      [=](void (*cb)(int32_t)) { ex().EntityManager_createEntityRenderThread(entities, cb); });
  const EntityId entity = co_await std::move(created);
  // Entity id 0 is the engine's null entity, so it signals failure here just as a null pointer
  // does elsewhere.
  if (entity == 0) throw std::runtime_error("Failed to create entity");
  co_return entity;
}

// A camera is a component that is attached to an entity, so the entity has to exist first.
QCoro::Task<std::shared_ptr<Camera>> FFIFilamentApp::createCamera() {
  QCoro::Task<EntityId> entityCreated = createEntity();
  const EntityId entity = co_await std::move(entityCreated);
  TEngine* engine = handles_.engine;
  QCoro::Task<TCamera*> created = withPointerCallback<TCamera>(
      [=](void (*cb)(TCamera*)) { ex().Engine_createCameraRenderThread(engine, entity, cb); });
  TCamera* camera = co_await std::move(created);
  if (!camera) throw std::runtime_error("Failed to create camera");
  co_return std::make_shared<FFICamera>(engine, camera);
}

// Detached first, so that the render manager does not draw a view that is already gone. The scene
// and the render target the view used are not destroyed here.
QCoro::Task<void> FFIFilamentApp::destroyView(std::shared_ptr<View> view) {
  QCoro::Task<void> detached = renderManager_->detach(view);
  co_await std::move(detached);
  QCoro::Task<void> destroyed = view->destroy();
  co_await std::move(destroyed);
}

// The entities in the scene are not destroyed with it. No view may still draw the scene when this
// is called.
QCoro::Task<void> FFIFilamentApp::destroyScene(std::shared_ptr<Scene> scene) {
  TEngine* engine = handles_.engine;
  TScene* handle = scene->handle();
  QCoro::Task<void> done = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().Engine_destroySceneRenderThread(engine, handle, id, cb); });
  co_await std::move(done);
}

// An entity is only an id; its components belong to their managers. They are removed there first,
// while the id is still valid, and the id is given up last. An entity without one of the
// components skips that step.
QCoro::Task<void> FFIFilamentApp::destroyEntity(EntityId entity) {
  auto& e = ex();
  TRenderableManager* renderables = handles_.renderableManager;
  TTransformManager* transforms = handles_.transformManager;
  if (e.RenderableManager_hasComponent(renderables, entity)) {
    QCoro::Task<void> done = withVoidCallback([=](uint32_t id, IdCallback cb) {
      ex().RenderableManager_destroyEntityRenderThread(renderables, entity, id, cb);
    });
    co_await std::move(done);
  }
  if (e.TransformManager_hasComponent(transforms, entity)) {
    QCoro::Task<void> done = withVoidCallback([=](uint32_t id, IdCallback cb) {
      ex().TransformManager_removeComponentRenderThread(transforms, entity, id, cb);
    });
    co_await std::move(done);
  }
  TEntityManager* entities = e.Engine_getEntityManager(handles_.engine);
  QCoro::Task<void> done = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().EntityManager_destroyEntityRenderThread(entities, entity, id, cb); });
  co_await std::move(done);
}

QCoro::Task<std::shared_ptr<Texture>> FFIFilamentApp::createTexture(int width, int height,
                                                                    std::set<TextureUsage> usages,
                                                                    TextureFormat format,
                                                                    int64_t importedTextureHandle, int levels,
                                                                    TextureSamplerType samplerType) {
  if (width < 1 || height < 1) throw std::invalid_argument("Invalid texture size " + sizeText(width, height));
  // The engine call takes the level count as 8 bits: 256 would arrive as 0.
  if (levels < 1 || levels > 255) throw std::invalid_argument("Invalid texture level count " + std::to_string(levels));
  uint16_t flags = 0;
  // The usages are bit flags combined into one mask, for example 0x1 and 0x8 into 0x9.
  for (TextureUsage u : usages) flags |= static_cast<uint16_t>(u);
  TEngine* engine = handles_.engine;
  const auto w = static_cast<uint32_t>(width);
  const auto h = static_cast<uint32_t>(height);
  const auto l = static_cast<uint8_t>(levels);
  const int32_t sampler = engineValue(samplerType);
  const int32_t fmt = engineValue(format);
  QCoro::Task<TTexture*> created = withPointerCallback<TTexture>([=](void (*cb)(TTexture*)) {
    ex().Texture_buildRenderThread(engine, w, h, 1, l, flags, importedTextureHandle, sampler, fmt, cb);
  });
  TTexture* texture = co_await std::move(created);
  if (!texture) throw std::runtime_error("Failed to create texture");
  co_return std::make_shared<FFITexture>(engine, texture);
}

// A missing colour or depth texture is created in the given size; one that is passed in is used as
// it is. Its size is not compared with width and height, yet these are recorded as the target's
// size and later limit captures, so the caller has to pass matching values.
QCoro::Task<std::shared_ptr<RenderTarget>> FFIFilamentApp::createRenderTarget(int width, int height,
                                                                              std::shared_ptr<Texture> color,
                                                                              std::shared_ptr<Texture> depth) {
  const std::string size = sizeText(width, height);
  appLog().debug("Creating " + size + " render target");
  // Sampleable lets a material read the result, and the blit source usage lets it be copied out,
  // as reading pixels back requires.
  if (!color) {
    appLog().debug("No color texture provided");
    QCoro::Task<std::shared_ptr<Texture>> made = createTexture(
        width, height,
        {TextureUsage::TEXTURE_USAGE_SAMPLEABLE, TextureUsage::TEXTURE_USAGE_COLOR_ATTACHMENT,
         TextureUsage::TEXTURE_USAGE_BLIT_SRC},
        TextureFormat::RGBA8);
    color = co_await std::move(made);
    appLog().debug("Created " + size + " color texture (" + toString(TextureFormat::RGBA8) + ")");
  }
  if (!depth) {
    appLog().debug("No depth texture provided");
    QCoro::Task<std::shared_ptr<Texture>> made = createTexture(
        width, height,
        {TextureUsage::TEXTURE_USAGE_SAMPLEABLE, TextureUsage::TEXTURE_USAGE_DEPTH_ATTACHMENT,
         TextureUsage::TEXTURE_USAGE_BLIT_SRC},
        TextureFormat::DEPTH32F);
    depth = co_await std::move(made);
    appLog().debug("Created " + size + " depth texture (" + toString(TextureFormat::DEPTH32F) + ")");
  }
  TEngine* engine = handles_.engine;
  TTexture* c = color->handle();
  TTexture* d = depth->handle();
  QCoro::Task<TRenderTarget*> created = withPointerCallback<TRenderTarget>(
      [=](void (*cb)(TRenderTarget*)) { ex().RenderTarget_createRenderThread(engine, c, d, cb); });
  TRenderTarget* target = co_await std::move(created);
  if (!target) throw std::runtime_error("Failed to create RenderTarget");
  co_return std::make_shared<FFIRenderTarget>(engine, target, Viewport{width, height});
}

QCoro::Task<std::shared_ptr<Material>> FFIFilamentApp::createMaterial(std::vector<uint8_t> bytes) {
  TEngine* engine = handles_.engine;
  // `bytes` stays in this frame, unmoved, until the render thread has built the material.
  const uint8_t* data = bytes.data();
  const uint64_t length = bytes.size();
  QCoro::Task<TMaterial*> built = withPointerCallback<TMaterial>(
      [=](void (*cb)(TMaterial*)) { ex().Engine_buildMaterialRenderThread(engine, data, length, cb); });
  TMaterial* material = co_await std::move(built);
  if (!material) throw std::runtime_error("Failed to create material");
  co_return std::make_shared<FFIMaterial>(engine, material);
}

std::shared_ptr<TextureSampler> FFIFilamentApp::createTextureSampler(TextureMagFilter magFilter,
                                                                     TextureMinFilter minFilter) {
  auto& e = ex();
  TTextureSampler* sampler = e.TextureSampler_create();
  if (!sampler) throw std::runtime_error("Failed to create texture sampler");
  e.TextureSampler_setMinFilter(sampler, engineValue(minFilter));
  e.TextureSampler_setMagFilter(sampler, engineValue(magFilter));
  // Coordinates outside 0 to 1 take the colour of the nearest edge texel instead of repeating the
  // image. All three axes are set, so this holds for volume textures as well.
  constexpr int32_t kClampToEdge = 0;
  e.TextureSampler_setWrapModeS(sampler, kClampToEdge);
  e.TextureSampler_setWrapModeT(sampler, kClampToEdge);
  e.TextureSampler_setWrapModeR(sampler, kClampToEdge);
  e.TextureSampler_setCompareMode(sampler, 0, 0);
  return std::make_shared<FFITextureSampler>(sampler);
}

void FFIFilamentApp::setTransform(EntityId entity, const Matrix4& matrix) {
  transformManager_.setTransform(entity, matrix);
}

EntityId FFIFilamentApp::createDirectLight(const DirectLight& light) { return lightManager_.apply(light); }

QCoro::Task<std::shared_ptr<Skybox>> FFIFilamentApp::buildSkybox(std::shared_ptr<Texture> texture) {
  TEngine* engine = handles_.engine;
  // A null texture is allowed and gives a skybox without a cube map, whose colour can be set with
  // setColor().
  TTexture* cube = texture ? texture->handle() : nullptr;
  QCoro::Task<TSkybox*> built = withPointerCallback<TSkybox>(
      [=](void (*cb)(TSkybox*)) { ex().Engine_buildSkyboxRenderThread(engine, cube, cb); });
  TSkybox* skybox = co_await std::move(built);
  if (!skybox) throw std::runtime_error("Failed to create skybox");
  co_return std::make_shared<FFISkybox>(engine, skybox);
}

QCoro::Task<void> FFIFilamentApp::setExternalImage(std::shared_ptr<Texture> texture, intptr_t externalImage) {
  TEngine* engine = handles_.engine;
  TTexture* handle = texture->handle();
  // The integer carries a native image pointer and is only cast back here. Ownership does not
  // change, so the caller has to keep the image valid for the engine.
  void* image = reinterpret_cast<void*>(externalImage);
  QCoro::Task<void> done = withVoidCallback([=](uint32_t id, IdCallback cb) {
    ex().Texture_setExternalImageRenderThread(engine, handle, image, id, cb);
  });
  co_await std::move(done);
}

void FFIFilamentApp::setClearOptions(const ClearOptions& o) {
  ex().Renderer_setClearOptions(handles_.renderer, o.r, o.g, o.b, o.a, o.clearStencil, o.clear, o.discard);
}

QCoro::Task<std::vector<uint8_t>> FFIFilamentApp::loadResource(std::string uri) {
  // Calling an empty std::function would throw std::bad_function_call; this error names the
  // resource instead.
  if (!loadResource_) throw std::runtime_error("Failed to load resource " + uri + ": no resource loader");
  QCoro::Task<std::vector<uint8_t>> loaded = loadResource_(uri);
  co_return co_await std::move(loaded);
}

// Uses a model loaded at start-up if there is one for these bytes. Otherwise it loads the asset,
// feeds in the resources the asset names, has the engine process them and then wraps the result.
// The resource loader exists only for the length of this call.
QCoro::Task<std::shared_ptr<Asset>> FFIFilamentApp::loadGltfFromBuffer(std::vector<uint8_t> bytes) {
  if (prestarted_) {
    QCoro::Task<TSceneAsset*> taking = EnginePrestart::takeModel(handles_.engine, bytes);
    // Null means that no start-up load was available, and the normal path below takes over.
    if (TSceneAsset* loaded = co_await std::move(taking)) {
      appLog().debug("glTF from buffer (" + std::to_string(bytes.size()) + " bytes) was loaded at start-up");
      co_return std::make_shared<FFIAsset>(
          loaded, FFIAsset::Managers{handles_.animationManager, handles_.nameComponentManager,
                                     handles_.renderableManager, handles_.transformManager, handles_.engine});
    }
  }
  appLog().info("Loading glTF from buffer (" + std::to_string(bytes.size()) + " bytes) with resourceUri null");
  TEngine* engine = handles_.engine;
  TGltfAssetLoader* loader = handles_.gltfAssetLoader;
  QCoro::Task<TGltfResourceLoader*> made = withPointerCallback<TGltfResourceLoader>(
      [=](void (*cb)(TGltfResourceLoader*)) { ex().GltfResourceLoader_createRenderThread(engine, cb); });
  TGltfResourceLoader* resources = co_await std::move(made);
  // Thrown directly, because at this point there is nothing to release yet.
  if (!resources) throw std::runtime_error("Failed to create glTF resource loader");

  std::exception_ptr failure;
  std::shared_ptr<Asset> result;
  // Resource bytes stay referenced here until the render thread has taken them.
  std::vector<std::vector<uint8_t>> resourceBytes;
  try {
    const uint8_t* data = bytes.data();
    const std::size_t length = bytes.size();
    QCoro::Task<TFilamentAsset*> loaded = withPointerCallback<TFilamentAsset>([=](void (*cb)(TFilamentAsset*)) {
      ex().GltfAssetLoader_loadRenderThread(engine, loader, data, length, 1, cb);
    });
    TFilamentAsset* asset = co_await std::move(loaded);
    if (!asset) throw std::runtime_error("An error occurred loading the asset");

    const char* const* uris = ex().FilamentAsset_getResourceUris(asset);
    const uint32_t count = ex().FilamentAsset_getResourceUriCount(asset);
    // A null list is treated like an empty one, as for a model that carries all its data itself.
    for (uint32_t i = 0; i < count && uris; ++i) {
      // A null entry becomes an empty name, which isContainedResource() refuses, so the load fails
      // with an error instead of reading through a null pointer.
      const char* raw = uris[i];
      const std::string uri = raw ? raw : "";
      // Decoded before the check, so that "%2E%2E/x" is judged as "../x".
      const std::string decoded = QByteArray::fromPercentEncoding(QByteArray::fromStdString(uri)).toStdString();
      if (!isContainedResource(decoded)) {
        throw std::runtime_error("Failed to load resource " + uri + ": it points outside the model");
      }
      QCoro::Task<std::vector<uint8_t>> read = loadResource(decoded);
      // When the outer vector grows it moves the inner ones, and a moved vector keeps its heap
      // buffer. The pointers already given to the engine therefore stay valid as more resources
      // are added.
      resourceBytes.push_back(co_await std::move(read));
      const std::vector<uint8_t>& resource = resourceBytes.back();
      appLog().info("Adding " + std::to_string(resource.size()) + " bytes for resource " + uri + " (resolved to " +
                    decoded + ")");
      const uint8_t* resourceData = resource.data();
      const std::size_t resourceLength = resource.size();
      QCoro::Task<void> added = withVoidCallback([=](uint32_t id, IdCallback cb) {
        // The engine gets the name as the asset spells it, because it looks the data up by that
        // name; only the resource loader of the app sees the decoded form. For "my%20tex.png" the
        // app loads "my tex.png" and registers the bytes as "my%20tex.png".
        ex().GltfResourceLoader_addResourceDataRenderThread(resources, raw, resourceData, resourceLength, id, cb);
      });
      co_await std::move(added);
    }

    appLog().info("Loading glTF resources synchronously");
    // Has to come after the loop, since the engine resolves the asset's references from the data
    // added there.
    QCoro::Task<bool> resourcesLoaded = withBoolCallback(
        [=](void (*cb)(bool)) { ex().GltfResourceLoader_loadResourcesRenderThread(resources, asset, cb); });
    if (!co_await std::move(resourcesLoaded)) throw std::runtime_error("Failed to load resources");

    appLog().info("glTF resources loaded");
    TNameComponentManager* names = handles_.nameComponentManager;
    QCoro::Task<TSceneAsset*> wrapped = withPointerCallback<TSceneAsset>([=](void (*cb)(TSceneAsset*)) {
      ex().SceneAsset_createFromFilamentAssetRenderThread(engine, loader, names, asset, false, cb);
    });
    TSceneAsset* sceneAsset = co_await std::move(wrapped);
    if (!sceneAsset) throw std::runtime_error("Unknown error loading glTF asset. See logs for details.");
    result = std::make_shared<FFIAsset>(
        sceneAsset, FFIAsset::Managers{handles_.animationManager, handles_.nameComponentManager,
                                       handles_.renderableManager, handles_.transformManager, handles_.engine});
  } catch (...) {
    // C++ does not allow co_await inside a catch handler, so the exception is kept and rethrown
    // after the awaited release below.
    failure = std::current_exception();
  }
  // The resource loader is released on every path.
  QCoro::Task<void> released = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().GltfResourceLoader_destroyRenderThread(engine, resources, id, cb); });
  co_await std::move(released);
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

// An asset without an owner takes its instances with it, and they go first because they depend on
// it. An asset that is itself an instance is destroyed alone, leaving its owner in place. Other
// wrappers of the destroyed handles must not be used afterwards.
QCoro::Task<void> FFIFilamentApp::destroyAsset(std::shared_ptr<Asset> asset) {
  asset->removeAnimationComponent();
  if (!asset->instanceOwner()) {
    for (const auto& instance : asset->getInstances()) {
      instance->removeAnimationComponent();
      TSceneAsset* handle = instance->handle();
      QCoro::Task<void> gone =
          withVoidCallback([=](uint32_t id, IdCallback cb) { ex().SceneAsset_destroyRenderThread(handle, id, cb); });
      co_await std::move(gone);
    }
  }
  TSceneAsset* handle = asset->handle();
  QCoro::Task<void> gone =
      withVoidCallback([=](uint32_t id, IdCallback cb) { ex().SceneAsset_destroyRenderThread(handle, id, cb); });
  co_await std::move(gone);
}

// Runs between capture()'s begin and end of the frame. It checks the view, draws it and requests
// the pixels. A failure may leave as an exception, because capture() ends the frame in that case
// too.
QCoro::Task<void> FFIFilamentApp::captureInFrame(std::shared_ptr<SwapChain> swapChain, bool captureRenderTarget,
                                                 PixelDataType pixelDataType, std::shared_ptr<View> view,
                                                 std::vector<CapturedView>& result) {
  appLog().debug("Using provided view");
  const Viewport first = view->getViewport();
  // Stops a viewport with a zero side, such as 0x480, and names the view's address. A negative
  // side such as -1x480 gets past this test and is caught by the second one below.
  if (first.width == 0 || first.height == 0) {
    throw std::runtime_error("Invalid viewport : " + sizeText(first.width, first.height) + " for " +
                             address(view->handle()));
  }
  appLog().debug("Starting capture for 1 views");
  std::shared_ptr<RenderTarget> target = view->getRenderTarget();
  appLog().debug(std::string("Capturing view 0 (renderTarget: ") + (target ? "yes" : "no") + ")");
  const Viewport vp = view->getViewport();
  if (vp.width < 1 || vp.height < 1) {
    throw std::runtime_error("Invalid viewport dimensions: " + sizeText(vp.width, vp.height));
  }

  // Read back only the surface the view actually drew into, and only as much of it as exists.
  TRenderTarget* readFrom = nullptr;
  // Reading the swap chain here would return pixels this view did not draw, so the request is
  // refused.
  if (target && !captureRenderTarget) {
    throw std::runtime_error("Failed to capture: the view renders into a render target, not into the swap chain");
  }
  if (target) {
    readFrom = target->handle();
    // Equal sizes pass: a 1280x720 viewport fits a 1280x720 target, while 1920x1080 is refused. A
    // target whose size is unknown is not checked.
    if (auto size = target->size(); size && (vp.width > size->width || vp.height > size->height)) {
      throw std::runtime_error("Failed to capture: the viewport " + sizeText(vp.width, vp.height) +
                               " is larger than the render target " + sizeText(size->width, size->height));
    }
  } else {
    if (captureRenderTarget) {
      appLog().warning(
          "captureRenderTarget is true but the specified view has no render target. Falling back to swapchain "
          "capture");
    }
    if (swapChain->width() > 0 && (vp.width > swapChain->width() || vp.height > swapChain->height())) {
      throw std::runtime_error("Failed to capture: the viewport " + sizeText(vp.width, vp.height) +
                               " is larger than the swap chain " +
                               sizeText(swapChain->width(), swapChain->height()));
    }
  }

  // The renderer dereferences the view's camera; a view without one cannot be drawn.
  if (!ex().View_getCamera(view->handle())) throw std::runtime_error("Failed to capture: the view has no camera");

  // The cast comes first so that the product is computed in std::size_t: 40000 x 40000 x 4 is
  // 6400000000, more than a 32-bit int can hold. A 1920x1080 view needs 8294400 bytes.
  CapturedView captured{view, std::vector<uint8_t>(static_cast<std::size_t>(vp.width) * vp.height * 4)};
  TRenderer* renderer = handles_.renderer;
  TView* viewHandle = view->handle();
  // The view has to be drawn in this same frame before its pixels are requested.
  QCoro::Task<void> rendered =
      withVoidCallback([=](uint32_t id, IdCallback cb) { ex().Renderer_renderRenderThread(renderer, viewHandle, id, cb); });
  co_await std::move(rendered);

  // The buffer moves into `result` without moving its bytes; the caller keeps it until the
  // frame has ended and the engine has been flushed.
  result.push_back(std::move(captured));
  // Taken after the move, from the element that lives on in result; captured is empty by now.
  uint8_t* buffer = result.back().pixels.data();
  const uint64_t length = result.back().pixels.size();
  const auto w = static_cast<uint32_t>(vp.width);
  const auto h = static_cast<uint32_t>(vp.height);
  const int32_t format = engineValue(PixelDataFormat::RGBA);
  const int32_t type = engineValue(pixelDataType);
  QCoro::Task<void> requested = withVoidCallback([=](uint32_t id, IdCallback cb) {
    ex().Renderer_readPixelsRenderThread(renderer, w, h, 0, 0, readFrom, format, type, buffer, length, id, cb);
  });
  co_await std::move(requested);
}

QCoro::Task<std::vector<CapturedView>> FFIFilamentApp::capture(std::shared_ptr<SwapChain> swapChain,
                                                               bool captureRenderTarget, PixelDataType pixelDataType,
                                                               std::shared_ptr<View> view) {
  // The arguments are checked before a frame is begun, so a refusal here leaves no frame to end.
  if (!swapChain) throw std::invalid_argument("Failed to capture: no swap chain");
  if (!view) throw std::invalid_argument("Failed to capture: no view");
  // The buffer holds 4 bytes per pixel; wider pixel types would be written past its end.
  if (!fitsFourBytesPerPixel(pixelDataType)) {
    throw std::invalid_argument("Failed to capture: " + toString(pixelDataType) +
                                " pixels do not fit a buffer of 4 bytes per pixel");
  }
  TRenderer* renderer = handles_.renderer;
  TSwapChain* chain = swapChain->handle();
  bool began = false;
  // The renderer may decline to begin a frame, so up to three tries are made and the loop stops at
  // the first success. If all three are declined, no frame is open and the error can be thrown
  // directly.
  for (int attempt = 0; attempt < 3 && !began; ++attempt) {
    QCoro::Task<bool> begin = withBoolCallback(
        [=](void (*cb)(bool)) { ex().Renderer_beginFrameRenderThread(renderer, chain, 0, cb); });
    began = co_await std::move(begin);
  }
  if (!began) throw std::runtime_error("Failed to begin frame");

  // Declared outside the try block so that the pixel buffers survive a failure in
  // captureInFrame(): the engine may still write into them until the flush below has finished.
  std::vector<CapturedView> result;
  std::exception_ptr failure;
  try {
    QCoro::Task<void> inFrame = captureInFrame(swapChain, captureRenderTarget, pixelDataType, view, result);
    co_await std::move(inFrame);
  } catch (...) {
    failure = std::current_exception();
  }
  // A begun frame is ended on every path, and the engine flushed so that read-backs already
  // requested have landed before their buffers are handed out or freed.
  std::exception_ptr endFailure;
  try {
    QCoro::Task<void> ended =
        withVoidCallback([=](uint32_t id, IdCallback cb) { ex().Renderer_endFrameRenderThread(renderer, id, cb); });
    co_await std::move(ended);
    QCoro::Task<void> flushed = flush();
    co_await std::move(flushed);
  } catch (...) {
    endFailure = std::current_exception();
  }
  // The capture's own error goes first, because a failure to end the frame may merely follow from
  // it.
  if (failure) std::rethrow_exception(failure);
  if (endFailure) std::rethrow_exception(endFailure);
  co_return result;
}

}  // namespace kestrune::viewer

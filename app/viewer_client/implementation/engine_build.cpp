/*
 * Builds the engine's objects, loads models and environments into them and releases them again,
 * from a thread that may block: render-thread calls are issued and waited for one after another.
 * buildEngineObjects returns a failure as a value beside the handles made so far, and
 * releaseEngineObjects takes such a set apart in reverse, complete or not. The two loaders throw
 * instead, and the release steps log their failures and carry on. EngineWorker provides the single
 * thread and the queue on which these sequences can run in order.
 */
#include "app/viewer_client/implementation/engine_build.h"

#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/viewer_client/bindings/blocking_twins.h"
#include "app/viewer_client/bindings/engine_exports.h"

namespace kestrune::viewer {

namespace {

const Log& engineBuildLog() {
  static const Log log("FFIFilamentApp");
  return log;
}

// Runs one release step; its failure is logged so that the remaining steps still run.
void releaseStep(const std::function<void()>& step, const std::string& what) {
  try {
    step();
  } catch (const std::exception& e) {
    engineBuildLog().warning("Failed to " + what + ": " + e.what());
  }
}

}  // namespace

// Carries the engine's upload report to two kinds of waiter: a thread blocked in waitHere, through
// the flag and the condition variable, and a coroutine in uploaded(), through the completer. The
// listener captures this, so the object must stay at one address and outlive the callback.
struct KtxReflections::Upload {
  toolkit::Completer<void> done{"KTX upload"};
  std::mutex mutex;
  std::condition_variable reported;
  bool finished = false;
  // Reports the engine's upload callback. Last, so that it closes first.
  toolkit::DirectNativeListener<int32_t> listener{[this](int32_t) {
    {
      // The flag changes under the mutex, so a waiter cannot check it, miss this change and then
      // sleep through the notification.
      std::lock_guard lock(mutex);
      finished = true;
    }
    reported.notify_all();
    done.complete();
  }};

  // False when the engine has not reported the upload within `limit`.
  bool waitHere(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    // The predicate is tested before sleeping, so a report that came earlier returns true at once.
    // On a timeout the result is the flag's final value.
    return reported.wait_for(lock, limit, [this] { return finished; });
  }
};

QCoro::Task<void> KtxReflections::uploaded() const {
  // The local copy lives in the coroutine's frame and keeps the Upload alive while suspended, even
  // if the reflections themselves go away. Reflections without an upload have nothing to wait for
  // and finish at once.
  std::shared_ptr<Upload> keep = upload;
  if (!keep) co_return;
  QCoro::Task<void> waiting = keep->done.future();
  co_await std::move(waiting);
}

// engineTimeout is not taken from the config and keeps its default. The platform and shared
// context are copied as bare pointers, so they must stay valid until the engine has been created.
EngineBuildConfig engineBuildConfigOf(const FilamentConfig& config) {
  EngineBuildConfig build;
  build.backend = engineValue(config.backend);
  build.platform = config.platform;
  build.sharedContext = config.sharedContext;
  build.stereoscopicEyeCount = config.stereoscopicEyeCount;
  build.disableHandleUseAfterFreeCheck = config.disableHandleUseAfterFreeCheck;
  return build;
}

// Each handle is stored in `made`, which refers into the result, as soon as its call returns. A
// throw at any step therefore leaves the earlier handles in place for releaseEngineObjects, and no
// exception from the steps leaves the function.
EngineObjects buildEngineObjects(const EngineBuildConfig& config) {
  auto& e = ex();
  EngineObjects out;
  FFIFilamentApp::Handles& made = out.made;
  try {
    e.RenderThread_destroy(nullptr);
    made.renderThread = e.RenderThread_create();
    if (!made.renderThread) throw std::runtime_error("Failed to create render thread");

    // Used for the message alone, and rounded down: a limit of 1500 ms reads as 1 second, while
    // the wait itself still gets the full 1500 ms.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(config.engineTimeout).count();
    try {
      made.engine = blocking::resultTwin<TEngine*>(
          [&](void (*cb)(TEngine*)) {
            e.Engine_createRenderThread(config.backend, config.platform, config.sharedContext,
                                        config.stereoscopicEyeCount, config.disableHandleUseAfterFreeCheck, cb);
          },
          config.engineTimeout,
          "Timed out after " + std::to_string(seconds) + " seconds waiting for the engine to be created");
    } catch (const EngineTimeoutError&) {
      // Recorded before the exception goes on to the outer handler, because a timeout differs from
      // other failures: the render thread may still be inside the engine's creation, the case that
      // keepRenderThread of releaseEngineObjects is meant for.
      out.engineTimedOut = true;
      throw;
    }
    if (!made.engine) throw std::runtime_error("Failed to create engine");
    TEngine* engine = made.engine;
    engineBuildLog().info("Created engine with feature level " + std::to_string(e.Engine_getSupportedFeatureLevel(engine)));

    // Created directly on the calling thread, without a render-thread twin. It has to come before
    // the glTF asset loader, which is given it.
    made.nameComponentManager = e.NameComponentManager_create();
    if (!made.nameComponentManager) throw std::runtime_error("Failed to create name component manager");
    TNameComponentManager* names = made.nameComponentManager;

    made.gltfAssetLoader = blocking::resultTwin<TGltfAssetLoader*>(
        [&](void (*cb)(TGltfAssetLoader*)) { e.GltfAssetLoader_createRenderThread(engine, nullptr, names, cb); });
    if (!made.gltfAssetLoader) throw std::runtime_error("Failed to create glTF asset loader");

    made.renderer = blocking::resultTwin<TRenderer*>(
        [&](void (*cb)(TRenderer*)) { e.Engine_createRendererRenderThread(engine, cb); });
    if (!made.renderer) throw std::runtime_error("Failed to create renderer");

    // These three are fetched from the engine rather than created, so releaseEngineObjects has no
    // step for them.
    made.transformManager = e.Engine_getTransformManager(engine);
    made.lightManager = e.Engine_getLightManager(engine);
    made.renderableManager = e.Engine_getRenderableManager(engine);
    if (!made.transformManager || !made.lightManager || !made.renderableManager) {
      throw std::runtime_error("Failed to get the engine's component managers");
    }

    // The attach must directly follow the null check. releaseEngineObjects detaches any render
    // manager it finds, so a step that could throw between the two would leave one that was never
    // attached.
    made.renderManager = e.RenderManager_create(engine, made.renderer);
    if (!made.renderManager) throw std::runtime_error("Failed to create render manager");
    e.RenderManager_attachToRenderThread(made.renderManager);

    made.animationManager = blocking::resultTwin<TAnimationManager*>(
        [&](void (*cb)(TAnimationManager*)) { e.AnimationManager_createRenderThread(engine, cb); });
    if (!made.animationManager) throw std::runtime_error("Failed to create animation manager");

    TRenderManager* manager = made.renderManager;
    TAnimationManager* animation = made.animationManager;
    // Both managers exist by now, so if this last step fails they are still released like the
    // others.
    blocking::idTwin([&](uint32_t id, IdCallback cb) {
      e.RenderManager_addAnimationManagerRenderThread(manager, animation, id, cb);
    });
  } catch (...) {
    // Catches everything, including the timeout rethrown above, so the caller must look at
    // `failure` before using the handles.
    out.failure = std::current_exception();
  }
  return out;
}

// Null handles are skipped, which lets a partial build be passed in. After a timed-out engine
// creation, for example, only renderThread is set, and with keepRenderThread true no step runs at
// all. The order matters: the renderer is destroyed through the engine and so goes before it, and
// the render thread goes last because the destroy twins need it.
void releaseEngineObjects(const FFIFilamentApp::Handles& made, bool keepRenderThread) {
  auto& e = ex();
  if (made.animationManager) {
    releaseStep([&] {
      blocking::idTwin([&](uint32_t id, IdCallback cb) { e.AnimationManager_destroyRenderThread(made.animationManager, id, cb); });
    }, "destroy the animation manager");
  }
  if (made.renderManager) {
    // A render manager that exists was attached to the render thread right after it was made.
    releaseStep([&] {
      // Detach undoes the attach made during the build and must precede the destroy. Both share
      // one step, so if the detach throws, the destroy is skipped too.
      e.RenderManager_detachFromRenderThread(made.renderManager);
      e.RenderManager_destroy(made.renderManager);
    }, "destroy the render manager");
  }
  if (made.renderer) {
    releaseStep([&] {
      blocking::idTwin(
          [&](uint32_t id, IdCallback cb) { e.Engine_destroyRendererRenderThread(made.engine, made.renderer, id, cb); });
    }, "destroy the renderer");
  }
  if (made.gltfAssetLoader) {
    releaseStep([&] {
      blocking::idTwin([&](uint32_t id, IdCallback cb) { e.GltfAssetLoader_destroyRenderThread(made.gltfAssetLoader, id, cb); });
    }, "destroy the glTF asset loader");
  }
  if (made.nameComponentManager) {
    releaseStep([&] { e.NameComponentManager_destroy(made.nameComponentManager); },
               "destroy the name component manager");
  }
  if (made.engine) {
    releaseStep([&] { blocking::idTwin([&](uint32_t id, IdCallback cb) { e.Engine_destroyRenderThread(made.engine, id, cb); }); },
               "destroy the engine");
  }
  if (made.renderThread && !keepRenderThread) {
    releaseStep([&] { e.RenderThread_destroy(made.renderThread); }, "destroy the render thread");
  }
}

// Blocks until the model is loaded, which keeps the caller's `bytes` alive while the engine is
// handed their address without a copy. A failure to make the resource loader throws straight away,
// since there is nothing to release yet; later failures are held back until that loader is gone.
TSceneAsset* loadSelfContainedGlb(const FFIFilamentApp::Handles& handles, const std::vector<uint8_t>& bytes) {
  auto& e = ex();
  engineBuildLog().info("Loading glTF from buffer (" + std::to_string(bytes.size()) + " bytes) with resourceUri null");
  TEngine* engine = handles.engine;
  TGltfAssetLoader* loader = handles.gltfAssetLoader;
  TGltfResourceLoader* resources = blocking::resultTwin<TGltfResourceLoader*>(
      [&](void (*cb)(TGltfResourceLoader*)) { e.GltfResourceLoader_createRenderThread(engine, cb); });
  if (!resources) throw std::runtime_error("Failed to create glTF resource loader");

  std::exception_ptr failure;
  TSceneAsset* sceneAsset = nullptr;
  try {
    TFilamentAsset* asset = blocking::resultTwin<TFilamentAsset*>([&](void (*cb)(TFilamentAsset*)) {
      e.GltfAssetLoader_loadRenderThread(engine, loader, bytes.data(), bytes.size(), 1, cb);
    });
    if (!asset) throw std::runtime_error("An error occurred loading the asset");
    // Checked before resources are loaded: a single outside URI is enough to refuse the model, and
    // a count of 0 lets it through.
    if (e.FilamentAsset_getResourceUriCount(asset) > 0) {
      throw std::runtime_error("The model names resources outside itself");
    }
    engineBuildLog().info("Loading glTF resources synchronously");
    const bool loaded = blocking::resultTwin<bool>(
        [&](void (*cb)(bool)) { e.GltfResourceLoader_loadResourcesRenderThread(resources, asset, cb); });
    if (!loaded) throw std::runtime_error("Failed to load resources");
    engineBuildLog().info("glTF resources loaded");
    TNameComponentManager* names = handles.nameComponentManager;
    sceneAsset = blocking::resultTwin<TSceneAsset*>([&](void (*cb)(TSceneAsset*)) {
      e.SceneAsset_createFromFilamentAssetRenderThread(engine, loader, names, asset, false, cb);
    });
    if (!sceneAsset) throw std::runtime_error("Unknown error loading glTF asset. See logs for details.");
  } catch (...) {
    failure = std::current_exception();
  }
  // The resource loader is released on every path.
  releaseStep([&] {
    blocking::idTwin([&](uint32_t id, IdCallback cb) { e.GltfResourceLoader_destroyRenderThread(engine, resources, id, cb); });
  }, "destroy the glTF resource loader");
  // Rethrown only after the resource loader's release. Past this line sceneAsset is not null.
  if (failure) std::rethrow_exception(failure);
  return sceneAsset;
}

// On success the caller holds the bundle and the texture and must see to their release; on failure
// the function throws and leaves no bundle behind.
KtxReflections prepareKtxReflections(TEngine* engine, const std::vector<uint8_t>& bytes) {
  auto& e = ex();
  // The reader takes a 32-bit size. Without this check a buffer of 4294967296 bytes would be cast
  // to 0, whereas 4294967295 still fits.
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) throw std::runtime_error("Failed to decode KTX texture");
  KtxReflections out;
  out.engine = engine;
  out.bundle = e.Ktx1Bundle_create(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (!out.bundle) throw std::runtime_error("Failed to decode KTX texture");
  // Allocated on the heap so that the listener's address stays the same when the reflections are
  // copied or moved. It must exist before the texture call, which passes the callback on to the
  // engine.
  out.upload = std::make_shared<KtxReflections::Upload>();
  IdCallback uploaded = out.upload->listener.pointer();
  out.texture = blocking::resultTwin<TTexture*>([&](void (*cb)(TTexture*)) {
    e.Ktx1Reader_createTextureRenderThread(engine, out.bundle, 0, uploaded, cb);
  });
  if (!out.texture) {
    // No upload was queued, so its callback will never come.
    e.Ktx1Bundle_destroy(out.bundle);
    throw std::runtime_error("Failed to create texture from KTX bundle");
  }
  e.Ktx1Bundle_getSphericalHarmonics(out.bundle, out.harmonics.data());
  // The upload runs on the engine's own thread now, beside the window's build, instead of in
  // the first frame.
  blocking::idTwin([&](uint32_t id, IdCallback cb) { e.Engine_flushAndWaitRenderThread(engine, id, cb); });
  return out;
}

void releaseKtxReflections(const KtxReflections& reflections) {
  auto& e = ex();
  // The bundle's bytes may be read until the upload has been reported: without that report
  // the bundle is left alone rather than freed under the engine.
  constexpr std::chrono::seconds kUploadLimit{30};
  // Reflections without an upload count as uploaded, so an empty object passes through without
  // waiting. Otherwise this may block the calling thread for up to 30 seconds.
  const bool uploaded = !reflections.upload || reflections.upload->waitHere(kUploadLimit);
  if (!uploaded) engineBuildLog().warning("an environment's upload was never reported - its bundle is kept");
  if (reflections.texture) {
    releaseStep([&] {
      blocking::idTwin([&](uint32_t id, IdCallback cb) {
        e.Engine_destroyTextureRenderThread(reflections.engine, reflections.texture, id, cb);
      });
    }, "destroy an environment nobody took");
  }
  // Runs after the texture's step, and is skipped when the wait above timed out, although the
  // texture is destroyed in either case.
  if (reflections.bundle && uploaded) e.Ktx1Bundle_destroy(reflections.bundle);
}

// Accepts null and does nothing. Otherwise it blocks until the engine has answered, and a failure
// is logged rather than thrown.
void releaseSceneAsset(TSceneAsset* asset) {
  if (!asset) return;
  releaseStep([&] { blocking::idTwin([&](uint32_t id, IdCallback cb) { ex().SceneAsset_destroyRenderThread(asset, id, cb); }); },
             "destroy a model nobody took");
}

// Initialisation of a function-local static is thread-safe, so simultaneous first callers get the
// same worker.
EngineWorker& EngineWorker::shared() {
  // Never destroyed: the thread may still be waiting for work while the process ends.
  static EngineWorker* worker = new EngineWorker();
  return *worker;
}

// A job must not let an exception escape: loop() does not catch, so the process would end. Jobs
// queued through run() meet this by passing exceptions to their completer.
void EngineWorker::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  // Tested and set under the mutex, so two first posts at the same moment start one thread. That
  // thread cannot take a job until this call gives up the lock.
  if (!started_) {
    started_ = true;
    std::thread([this] { loop(); }).detach();
  }
  wake_.notify_one();
}

void EngineWorker::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // The queue is checked before sleeping, so jobs posted before the thread got here are found
    // without a notification.
    wake_.wait(lock, [this] { return !jobs_.empty(); });
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    // The job is already out of the queue, so it runs without the lock, and other threads or the
    // job itself can post meanwhile.
    lock.unlock();
    job();
    // Destroys the job's captures while the mutex is still free. Left to the end of the loop body,
    // this would happen under the lock, and a destructor that posts another job would deadlock.
    job = nullptr;
    lock.lock();
  }
}

}  // namespace kestrune::viewer

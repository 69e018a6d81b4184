/*
 * Builds a view with its scene and camera on the engine application, puts sky, image-based light,
 * models and lights on that scene, and takes it all down again. Construction starts
 * initialisation, and initialized() reports its outcome; operations that use the view or scene
 * belong after it. Sky and image-based light changes run one at a time through a shared queue, and
 * each load hands its texture upload to a detached task that the next removal of the same kind
 * waits for. Disposal refuses new queued work, lets accepted work finish, then releases the
 * scene's contents before the cameras, scene and view.
 */
#include "app/viewer_client/viewer/corvane_viewer_ffi.h"

#include <cstdio>
#include <stdexcept>

#include "app/viewer_client/bindings/completion_bridge.h"
#include "app/viewer_client/implementation/engine_prestart.h"
#include "app/viewer_client/implementation/ffi_ktx1_bundle.h"
#include "toolkit/async/detach.h"

namespace kestrune::viewer {
namespace {

// Formats a pointer for log lines; 32 characters hold a 64-bit address with its prefix, and
// snprintf would cut off anything longer.
std::string address(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// A texture upload the engine library reports through a request-id completion. The
// request is issued at once; `release` fails it when no upload will ever report it.
struct UploadRequest {
  // `id` and `callback` must stay declared before `finished`: members are initialised in
  // declaration order, and the lambda that runs while `finished` is initialised writes to both.
  // Declared later, their default values would overwrite what it stored.
  uint32_t id = 0;
  IdCallback callback = nullptr;
  QCoro::Task<void> finished;

  UploadRequest() : finished(withVoidCallback([this](uint32_t requestId, IdCallback cb) {
    id = requestId;
    callback = cb;
  })) {}

  // The complement of the id reports the request as failed, so nothing stays pending.
  void release() const { callback(static_cast<int32_t>(~id)); }
};

// Waits for the upload, then releases what it used and says so.
QCoro::Task<void> finishUpload(QCoro::Task<void> finished, std::shared_ptr<FFIKtx1Bundle> bundle,
                               std::shared_ptr<OneShot> done, std::function<void()> afterwards) {
  try {
    co_await std::move(finished);
  } catch (...) {
    // A failed upload has already failed its load; the chain only needs to move on.
  }
  // The engine reads the bundle's bytes until the upload has finished.
  if (bundle) bundle->destroy();
  // Runs before the waiters are woken, so whoever waited on `done` finds the viewer's upload slot
  // already cleared.
  if (afterwards) afterwards();
  done->complete();
}

}  // namespace

CorvaneViewerFFI::CorvaneViewerFFI(std::shared_ptr<FilamentApp> app) {
  // A QCoro task starts at once, so initialize() runs inside this constructor up to its first
  // suspension. Errors go to initialized(), not to the code constructing the viewer.
  toolkit::detach(initialize(std::move(app)), "viewer initialisation");
}

QCoro::Task<void> CorvaneViewerFFI::initialize(std::shared_ptr<FilamentApp> app) {
  auto done = initialized_;
  try {
    app_ = std::dynamic_pointer_cast<FFIFilamentApp>(app);
    // Covers a null `app` as well as one of another class. The throw lands in the handler below,
    // and view_ stays null, which makes a later disposal return early.
    if (!app_) throw std::invalid_argument("Failed to initialise the viewer: no engine application object");
    QCoro::Task<std::shared_ptr<View>> created = app_->createView(/*createScene=*/true);
    std::shared_ptr<View> view = co_await std::move(created);
    // Stored before the remaining steps, so that if one of them fails, disposal still finds the
    // view. The same holds for the camera, which is listed before its lens is set up.
    view_ = view;
    QCoro::Task<void> step = view->setName("main_view");
    co_await std::move(step);
    app_->setClearOptions();
    scene_ = view->getScene();
    step = view->setScene(scene_);
    co_await std::move(step);
    QCoro::Task<std::shared_ptr<Camera>> cameraCreated = app_->createCamera();
    std::shared_ptr<Camera> camera = co_await std::move(cameraCreated);
    cameras_.push_back(camera);
    step = camera->setLensProjection();
    co_await std::move(step);
    step = view->setCamera(camera);
    co_await std::move(step);
  } catch (...) {
    // The caller waiting for the viewer learns why it will not come, instead of waiting for ever.
    log_.error("Failed to initialise the viewer");
    done->fail(std::current_exception());
    co_return;
  }
  done->complete();
}

QCoro::Task<void> CorvaneViewerFFI::initialized() {
  auto done = initialized_;
  QCoro::Task<void> waited = done->wait();
  co_await std::move(waited);
}

// Checked when an operation is called, before it is queued; work already in the queue does not
// check again and runs to its end.
void CorvaneViewerFFI::throwIfDisposed() const {
  if (disposed_) throw ViewerDisposedException();
}

// Sky and image-based light operations share this one queue, so a removal and the load after it
// are never interleaved with those of another call.
QCoro::Task<void> CorvaneViewerFFI::serializeSceneResourceOperation(std::function<QCoro::Task<void>()> operation) {
  QCoro::Task<void> run = sceneResources_.run<void>(std::move(operation));
  co_await std::move(run);
}

QCoro::Task<void> CorvaneViewerFFI::setRendering(bool rendering) {
  QCoro::Task<void> set = app_->renderManager().setRenderable(view_, rendering);
  co_await std::move(set);
  // Changes only after the render manager has accepted the request; on failure isRendering() keeps
  // its previous answer.
  rendering_ = rendering;
}

QCoro::Task<void> CorvaneViewerFFI::setBackgroundColor(double r, double g, double b, double /*a*/) {
  throwIfDisposed();
  QCoro::Task<void> run = serializeSceneResourceOperation([this, r, g, b] { return backgroundColorNow(r, g, b); });
  co_await std::move(run);
}

QCoro::Task<void> CorvaneViewerFFI::backgroundColorNow(double r, double g, double b) {
  QCoro::Task<void> removed = removeSkybox();
  co_await std::move(removed);
  QCoro::Task<std::shared_ptr<Skybox>> built = app_->buildSkybox();
  std::shared_ptr<Skybox> skybox = co_await std::move(built);
  // Recorded before it goes on the scene, so a skybox whose setSkybox() fails is still destroyed
  // by the next removal.
  skybox_ = skybox;
  QCoro::Task<void> set = scene_->setSkybox(skybox);
  co_await std::move(set);
  skybox->setColor(r, g, b);
}

QCoro::Task<void> CorvaneViewerFFI::loadSkybox(std::string uri) {
  throwIfDisposed();
  // `uri` is copied into the lambda and then passed by value, so the coroutine holds its own
  // string and does not depend on the caller's or the lambda's.
  QCoro::Task<void> run = serializeSceneResourceOperation([this, uri] { return loadSkyboxNow(uri); });
  co_await std::move(run);
}

QCoro::Task<void> CorvaneViewerFFI::removeSkybox() {
  // An upload from the previous load may still be running on the texture about to be destroyed.
  // The local copy keeps the OneShot alive when finishUpload() clears the slot.
  if (auto upload = skyboxUpload_) {
    QCoro::Task<void> flushed = app_->flush();
    co_await std::move(flushed);
    QCoro::Task<void> uploaded = upload->wait();
    co_await std::move(uploaded);
  }
  QCoro::Task<void> unset = scene_->setSkybox(nullptr);
  co_await std::move(unset);
  // Ownership moves to locals and the fields are emptied before anything is destroyed, so a
  // failure below cannot lead to the same objects being destroyed a second time.
  std::shared_ptr<Skybox> skybox = std::move(skybox_);
  std::shared_ptr<Texture> texture = std::move(skyboxTexture_);
  skybox_.reset();
  skyboxTexture_.reset();
  if (skybox) {
    // The engine destroys a skybox's cube texture with it: the skybox is its one owner.
    QCoro::Task<void> gone = skybox->destroy();
    co_await std::move(gone);
  } else if (texture) {
    // A texture whose skybox was never built belongs to no one else.
    QCoro::Task<void> flushed = app_->flush();
    co_await std::move(flushed);
    QCoro::Task<void> gone = texture->destroy();
    co_await std::move(gone);
  }
}

QCoro::Task<void> CorvaneViewerFFI::loadSkyboxNow(std::string uri) {
  // The old sky goes before the new file is read, so a load that fails to read its file leaves the
  // scene without a skybox.
  QCoro::Task<void> removed = removeSkybox();
  co_await std::move(removed);
  QCoro::Task<std::vector<uint8_t>> read = app_->loadResource(uri);
  std::vector<uint8_t> bytes = co_await std::move(read);

  // Created after the file has been read: a failed read leaves this coroutine directly, and no
  // request is then left open.
  auto request = std::make_shared<UploadRequest>();
  std::shared_ptr<FFIKtx1Bundle> bundle;
  bool uploading = false;
  std::exception_ptr failure;
  try {
    bundle = FFIKtx1Bundle::create(app_->engine(), bytes);
    QCoro::Task<std::shared_ptr<FFITexture>> created = bundle->createTexture(request->callback, request->id);
    std::shared_ptr<FFITexture> texture = co_await std::move(created);
    // From here the upload reports the request itself. A later failure, such as in buildSkybox(),
    // must not release it, and the texture stays in skyboxTexture_ for the next removal to
    // destroy.
    uploading = true;
    skyboxTexture_ = texture;
    QCoro::Task<std::shared_ptr<Skybox>> built = app_->buildSkybox(texture);
    std::shared_ptr<Skybox> skybox = co_await std::move(built);
    skybox_ = skybox;
    QCoro::Task<void> set = scene_->setSkybox(skybox);
    co_await std::move(set);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!uploading) request->release();
  auto upload = std::make_shared<OneShot>();
  // Set before the task is started: with a released request, finishUpload() may run to its end at
  // once, and a slot filled afterwards would keep an upload that is already over.
  skyboxUpload_ = upload;
  // The callback's shared pointer keeps the viewer alive until the upload has ended, even when all
  // other owners are gone.
  auto self = shared_from_this();
  toolkit::detach(finishUpload(std::move(request->finished), bundle, upload,
                               [self, upload] {
                                 if (self->skyboxUpload_ == upload) self->skyboxUpload_.reset();
                               }),
                  "skybox upload");
  // Rethrown only once the upload has been handed over, so a failed load still has its bundle
  // destroyed and its waiters woken.
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> CorvaneViewerFFI::loadIbl(std::string uri, double intensity) {
  throwIfDisposed();
  QCoro::Task<void> run =
      serializeSceneResourceOperation([this, uri, intensity] { return loadIblNow(uri, intensity); });
  co_await std::move(run);
}

QCoro::Task<void> CorvaneViewerFFI::removeIbl() {
  if (auto upload = iblUpload_) {
    QCoro::Task<void> flushed = app_->flush();
    co_await std::move(flushed);
    QCoro::Task<void> uploaded = upload->wait();
    co_await std::move(uploaded);
  }
  // The light is fetched before the scene lets go of it; afterwards the scene could no longer name
  // what has to be destroyed.
  std::shared_ptr<IndirectLight> light = scene_->getIndirectLight();
  QCoro::Task<void> unset = scene_->setIndirectLight(nullptr);
  co_await std::move(unset);
  if (light) {
    QCoro::Task<void> gone = light->destroy();
    co_await std::move(gone);
  }
  // Only set when a load got its texture but failed to build the light that would have owned it.
  if (auto orphan = std::move(orphanIblTexture_)) {
    orphanIblTexture_.reset();
    QCoro::Task<void> gone = orphan->destroy();
    co_await std::move(gone);
  }
}

QCoro::Task<void> CorvaneViewerFFI::loadIblNow(std::string uri, double intensity) {
  QCoro::Task<void> removed = removeIbl();
  co_await std::move(removed);

  auto request = std::make_shared<UploadRequest>();
  // Held apart from the request because an environment prepared at start-up brings its own
  // completion, which then replaces this one. Unlike the skybox load, the file is read inside the
  // try block, so a failed read also releases the request.
  QCoro::Task<void> finished = std::move(request->finished);
  std::shared_ptr<FFIKtx1Bundle> bundle;
  bool uploading = false;
  std::exception_ptr failure;
  try {
    QCoro::Task<std::vector<uint8_t>> read = app_->loadResource(uri);
    std::vector<uint8_t> bytes = co_await std::move(read);
    std::shared_ptr<FFITexture> texture;
    std::array<float, 27> harmonics{};
    // The same environment loaded (and its upload begun) at start-up is taken as it is.
    QCoro::Task<std::optional<KtxReflections>> taking = EnginePrestart::takeEnvironment(app_->engine(), bytes);
    if (std::optional<KtxReflections> ahead = co_await std::move(taking)) {
      bundle = std::make_shared<FFIKtx1Bundle>(ahead->bundle, app_->engine());
      request->release();  // no upload of this request will ever report
      finished = ahead->uploaded();
      texture = std::make_shared<FFITexture>(app_->engine(), ahead->texture);
      harmonics = ahead->harmonics;
    } else {
      bundle = FFIKtx1Bundle::create(app_->engine(), bytes);
      QCoro::Task<std::shared_ptr<FFITexture>> created = bundle->createTexture(request->callback, request->id);
      texture = co_await std::move(created);
      harmonics = bundle->getSphericalHarmonics();
    }
    uploading = true;
    // Covers the gap until the light exists: if building it throws, the next removeIbl() destroys
    // the texture.
    orphanIblTexture_ = texture;
    // Held weakly so that this callback does not keep the application object alive; if that object
    // is gone, the flush fails with an error.
    std::weak_ptr<FFIFilamentApp> app = app_;
    QCoro::Task<std::shared_ptr<FFIIndirectLight>> built = FFIIndirectLight::fromIrradianceHarmonics(
        app_->engine(), harmonics, texture, intensity, [app]() -> QCoro::Task<void> {
          auto owner = app.lock();
          if (!owner) throw std::runtime_error("Failed to flush: the engine application is gone");
          QCoro::Task<void> flushed = owner->flush();
          co_await std::move(flushed);
        });
    std::shared_ptr<FFIIndirectLight> light = co_await std::move(built);
    orphanIblTexture_.reset();  // the light owns it now
    QCoro::Task<void> set = scene_->setIndirectLight(light);
    co_await std::move(set);
    log_.info("IBL texture ready");
  } catch (...) {
    failure = std::current_exception();
  }
  if (!uploading) request->release();
  auto upload = std::make_shared<OneShot>();
  iblUpload_ = upload;
  auto self = shared_from_this();
  toolkit::detach(finishUpload(std::move(finished), bundle, upload,
                               [self, upload] {
                                 if (self->iblUpload_ == upload) self->iblUpload_.reset();
                                 self->log_.info("IBL texture upload complete");
                               }),
                  "IBL upload");
  if (failure) std::rethrow_exception(failure);
}

void CorvaneViewerFFI::rotateIbl(const std::array<double, 9>& rotation) {
  // Does nothing without a light, and the rotation is not remembered: a light loaded afterwards
  // does not receive it.
  if (auto light = scene_->getIndirectLight()) light->rotate(rotation);
}

QCoro::Task<void> CorvaneViewerFFI::addToScene(std::shared_ptr<Asset> asset) {
  QCoro::Task<void> added = scene_->add(std::move(asset));
  co_await std::move(added);
}

QCoro::Task<void> CorvaneViewerFFI::removeFromScene(std::shared_ptr<Asset> asset) {
  QCoro::Task<void> removed = scene_->remove(std::move(asset));
  co_await std::move(removed);
  // The call names no asset, so the view's highlight is dropped whichever asset was removed.
  QCoro::Task<void> unhighlighted = view_->removeStencilHighlight();
  co_await std::move(unhighlighted);
}

QCoro::Task<std::shared_ptr<Asset>> CorvaneViewerFFI::loadGltfFromBuffer(std::vector<uint8_t> bytes) {
  QCoro::Task<std::shared_ptr<Asset>> loaded = app_->loadGltfFromBuffer(std::move(bytes));
  std::shared_ptr<Asset> asset = co_await std::move(loaded);
  // Listed before it is added to the scene, so an asset whose add() fails is still taken down by
  // destroyAssets().
  assets_.push_back(asset);
  QCoro::Task<void> added = scene_->add(asset);
  co_await std::move(added);
  co_return asset;
}

QCoro::Task<void> CorvaneViewerFFI::destroyAsset(std::shared_ptr<Asset> asset) {
  // Matches with equals() and not by pointer, so another wrapper of the same asset also leaves the
  // list.
  std::erase_if(assets_, [&](const auto& a) { return a->equals(asset.get()); });
  QCoro::Task<void> step = scene_->remove(asset);
  co_await std::move(step);
  step = view_->removeStencilHighlight();
  co_await std::move(step);
  step = hideBoundingBox(asset);
  co_await std::move(step);
  step = app_->destroyAsset(asset);
  co_await std::move(step);
}

QCoro::Task<void> CorvaneViewerFFI::destroyAssets() {
  log_.debug("Destroying " + std::to_string(assets_.size()) + " assets");
  // Walks a copy, because a load that finishes during one of the waits appends to assets_ and
  // could invalidate the iteration.
  const std::vector<std::shared_ptr<Asset>> assets = assets_;
  for (const auto& asset : assets) {
    log_.debug("Destroying asset " + address(asset->handle()));
    QCoro::Task<void> step = scene_->remove(asset);
    co_await std::move(step);
    step = hideBoundingBox(asset);
    co_await std::move(step);
    // Instances have scene entries and bounding boxes of their own, so both are cleared before the
    // asset itself is destroyed.
    for (const auto& instance : asset->getInstances()) {
      step = scene_->remove(instance);
      co_await std::move(step);
      step = hideBoundingBox(instance);
      co_await std::move(step);
    }
    step = app_->destroyAsset(asset);
    co_await std::move(step);
    log_.debug("Destroyed asset");
  }
  assets_.clear();
}

QCoro::Task<EntityId> CorvaneViewerFFI::addDirectLight(DirectLight light) {
  const EntityId entity = app_->createDirectLight(light);
  QCoro::Task<void> added = scene_->addEntity(entity);
  co_await std::move(added);
  lights_.insert(entity);
  co_return entity;
}

QCoro::Task<void> CorvaneViewerFFI::removeLight(EntityId entity) {
  // Off the scene first, so the scene does not refer to a light that has been destroyed.
  QCoro::Task<void> removed = scene_->removeEntity(entity);
  co_await std::move(removed);
  app_->lightManager().destroyLight(entity);
  lights_.erase(entity);
}

QCoro::Task<void> CorvaneViewerFFI::destroyLights() {
  // A copy is needed because removeLight() erases from lights_, which would invalidate the
  // iterator of a loop over the set itself.
  const std::set<EntityId> lights = lights_;
  for (EntityId entity : lights) {
    QCoro::Task<void> removed = removeLight(entity);
    co_await std::move(removed);
  }
}

std::shared_ptr<Camera> CorvaneViewerFFI::getActiveCamera() const { return view_->getCamera(); }

QCoro::Task<void> CorvaneViewerFFI::hideBoundingBox(std::shared_ptr<Asset> asset) {
  // The map holds the task that creates the box, so a box still being built is awaited and then
  // destroyed. An asset without one costs only a log line, which the destroy methods rely on.
  auto it = boundingBoxes_.find(asset->getNativeHandle());
  if (it == boundingBoxes_.end()) {
    log_.warning("Warning - no bounding box for asset created");
    co_return;
  }
  QCoro::Task<std::shared_ptr<Asset>> pending = std::move(it->second);
  // Erased before the wait, so a second call for the same asset finds no entry and cannot destroy
  // the box twice.
  boundingBoxes_.erase(it);
  std::shared_ptr<Asset> box = co_await std::move(pending);
  QCoro::Task<void> step = scene_->remove(box);
  co_await std::move(step);
  step = app_->destroyAsset(box);
  co_await std::move(step);
  log_.info("Bounding box destroyed");
}

void CorvaneViewerFFI::addOnDisposeCallback(std::function<QCoro::Task<void>()> callback) {
  onDisposeCallbacks_.push_back(std::move(callback));
}

QCoro::Task<void> CorvaneViewerFFI::dispose() {
  if (!disposeDone_) {
    // Set before the teardown starts, so any call made while it runs joins it. It is never reset:
    // later calls get the same outcome, error included, and a callback run by the teardown must
    // not await dispose().
    disposeDone_ = std::make_shared<OneShot>();
    auto done = disposeDone_;
    auto self = shared_from_this();
    toolkit::detach(
        [](std::shared_ptr<CorvaneViewerFFI> viewer, std::shared_ptr<OneShot> done) -> QCoro::Task<void> {
          try {
            QCoro::Task<void> run = viewer->runDispose();
            co_await std::move(run);
            done->complete();
          } catch (...) {
            done->fail(std::current_exception());
          }
        }(self, done),
        "viewer disposal");
  }
  auto done = disposeDone_;
  QCoro::Task<void> waited = done->wait();
  co_await std::move(waited);
}

QCoro::Task<void> CorvaneViewerFFI::runDispose() {
  // Must precede the empty operation queued below; otherwise a new load could slip in behind it
  // and fill the scene after it was cleared.
  disposed_ = true;
  // A viewer whose initialisation failed has nothing of its own on the engine to tear down
  // beyond what was made before the failure.
  if (!view_) co_return;
  QCoro::Task<void> step = setRendering(false);
  co_await std::move(step);
  // Operations accepted before disposal still run; disposal comes after the last of them.
  step = sceneResources_.run<void>([]() -> QCoro::Task<void> { co_return; });
  co_await std::move(step);
  // scene_ is null when initialisation stopped between creating the view and fetching its scene.
  if (scene_) {
    step = removeSkybox();
    co_await std::move(step);
    step = removeIbl();
    co_await std::move(step);
  }
  step = view_->removeStencilHighlight();
  co_await std::move(step);
  if (scene_) {
    step = destroyAssets();
    co_await std::move(step);
    step = destroyLights();
    co_await std::move(step);
  }
  // Callbacks run when models and lights are gone but the view, scene and cameras still exist, so
  // they may still use those.
  for (const auto& callback : onDisposeCallbacks_) {
    step = callback();
    co_await std::move(step);
  }
  step = view_->setHighlightOverlayEnabled(false);
  co_await std::move(step);
  // The view lets go of its camera, and below of its scene, before either is destroyed, so it does
  // not refer to something already gone.
  step = view_->setCamera(nullptr);
  co_await std::move(step);
  const std::vector<std::shared_ptr<Camera>> cameras = cameras_;
  for (const auto& camera : cameras) {
    step = camera->destroy();
    co_await std::move(step);
  }
  cameras_.clear();
  step = view_->setScene(nullptr);
  co_await std::move(step);
  if (scene_) {
    step = app_->destroyScene(scene_);
    co_await std::move(step);
  }
  step = app_->destroyView(view_);
  co_await std::move(step);
  onDisposeCallbacks_.clear();
}

}  // namespace kestrune::viewer

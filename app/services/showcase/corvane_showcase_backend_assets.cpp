// The backend's models (device with its screens, fold or lid rig and laptop deck; the
// backdrop; the props), the depth pick, the release of one document's resources and the
// final teardown.
#include <QTimer>

#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

#include "app/core/log.h"
#include "app/imaging/image_decoding.h"
#include "app/services/showcase/corvane_showcase_backend.h"
#include "app/services/showcase/showcase_space.h"
#include "app/viewer_client/platform/frame_scheduler.h"
#include "toolkit/async/detach.h"

namespace kestrune {

namespace {

// Swaps the models of the showcase scene, measures how far a clicked point lies from the camera,
// and clears the scene at two depths. The device, backdrop and prop loaders take the old models
// out of their members, destroy them, load the new ones, and then put the remembered colour, pose,
// fold or prop state back on them. Because these coroutines can overlap while they wait, several
// steps compare the member with their own model before going on. Releasing a document keeps the
// viewer and the screen materials; disposing gives up the viewer too.
const Log kCorvaneShowcaseBackendAssetsLog("showcase");
constexpr const char* kLegendsAsset = "assets/appicon_showcase/macbook_pro_legends.png";

// The inverse by Gauss-Jordan elimination with partial pivoting; none when singular.
std::optional<std::array<double, 16>> inverted(const toolkit::Matrix4& matrix) {
  // The matrix fills the left half and the identity the right; the row steps that turn the left
  // half into the identity leave the inverse in the right half.
  double a[4][8];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      a[r][c] = matrix(r, c);
      a[r][c + 4] = r == c ? 1 : 0;
    }
  }
  for (int c = 0; c < 4; ++c) {
    // Taking the largest entry at or below the diagonal keeps rounding errors small and handles a
    // zero on the diagonal: with first column 0, 1, 0, 0 row 1 is swapped up, where dividing by
    // row 0's entry would fail.
    int pivot = c;
    for (int r = c + 1; r < 4; ++r) {
      if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
    }
    // Only a pivot that is practically zero counts as singular. A NaN passes this test and spreads
    // into the result, so callers have to check that what they compute is finite.
    if (std::abs(a[pivot][c]) < 1e-300) return std::nullopt;
    if (pivot != c) std::swap(a[pivot], a[c]);
    // The divisor is copied first, because the loop overwrites a[c][c] with 1 on its way along the
    // row.
    const double d = a[c][c];
    for (double& x : a[c]) x /= d;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      // Copied for the same reason as the divisor: the first subtractions change a[r][c] itself.
      const double f = a[r][c];
      if (f == 0) continue;
      for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
    }
  }
  std::array<double, 16> out{};  // column-major
  for (int r = 0; r < 4; ++r) {
    // Row r, column c lands at c * 4 + r, so row 1, column 3 is element 13; showcaseUnproject
    // reads it back with the same formula.
    for (int c = 0; c < 4; ++c) out[c * 4 + r] = a[r][c + 4];
  }
  return out;
}

}  // namespace

// Maps the window point to the -1 to 1 cube, multiplies it by the inverse matrix and divides by w.
// A singular matrix gives three NaNs instead of an exception, so the caller has to test the
// result.
ShowcaseVector3 showcaseUnproject(const toolkit::Matrix4& matrix, double x, double y, double depth, double height,
                                  double width) {
  // Window y grows downwards and clip space y upwards, hence the flipped sign. In an 800 by 600
  // window the point (400, 150) at depth 0.5 becomes (0, 0.5, 0).
  const double ndc[4] = {2 * x / width - 1, 1 - 2 * y / height, 2 * depth - 1, 1};
  const std::optional<std::array<double, 16>> inverse = inverted(matrix);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (!inverse) return {nan, nan, nan};
  double out[4] = {0, 0, 0, 0};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out[r] += (*inverse)[c * 4 + r] * ndc[c];
  }
  // The division by w undoes the perspective. A w of zero gives infinities or NaNs, which pick()
  // turns into no answer through its isfinite test.
  return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

// ---- models ----

QCoro::Task<std::shared_ptr<viewer::FFIAsset>> CorvaneShowcaseBackend::_loadModel(
    const std::shared_ptr<const std::vector<std::uint8_t>>& glb) {
  // The local pointer keeps the viewer object alive across the waits below, even if dispose()
  // empties viewer_ meanwhile.
  std::shared_ptr<viewer::CorvaneViewerFFI> v = viewer_;
  if (!v) throw std::logic_error("Showcase backend not started");
  if (!glb || glb->empty()) throw std::invalid_argument("Showcase model has no bytes");
  QCoro::Task<std::shared_ptr<viewer::Asset>> loading = v->loadGltfFromBuffer(*glb);
  std::shared_ptr<viewer::Asset> loaded = co_await std::move(loading);
  auto asset = std::dynamic_pointer_cast<viewer::FFIAsset>(loaded);
  if (!asset) {
    // An asset of another type cannot be used here, so it is handed back to the viewer before the
    // throw; otherwise nobody would hold it to destroy it later.
    QCoro::Task<void> dropping = v->destroyAsset(loaded);
    co_await std::move(dropping);
    throw std::logic_error("Showcase model is not an engine asset");
  }
  co_return asset;
}

// Does nothing for a null asset, so callers can pass an empty member or the null entry of a prop
// that failed to load. It also does nothing once dispose() has emptied viewer_.
QCoro::Task<void> CorvaneShowcaseBackend::_destroyModel(std::shared_ptr<viewer::FFIAsset> asset) {
  if (!asset || !viewer_) co_return;
  std::shared_ptr<viewer::CorvaneViewerFFI> v = viewer_;
  QCoro::Task<void> step = v->destroyAsset(asset);
  co_await std::move(step);
}

// The deck leaves deck_ before the wait, so a second call during that wait finds nothing to
// release, and the local owner keeps the object alive until its dispose() has finished.
QCoro::Task<void> CorvaneShowcaseBackend::_releaseMacBookDeck() {
  std::unique_ptr<ShowcaseMacBookDeck> deck = std::move(deck_);
  if (!deck) co_return;
  QCoro::Task<void> step = deck->dispose();
  co_await std::move(step);
}

// Replaces the device in a fixed order: drop the old one and its rig, load, bind the screens,
// record the rig, publish the model, build the deck, then restore pose and fold. If loading
// throws, the backend is left without a device.
QCoro::Task<void> CorvaneShowcaseBackend::loadDevice(ShowcaseDeviceAsset asset) {
  _v();
  // 1.
  std::shared_ptr<viewer::FFIAsset> old = std::exchange(device_, nullptr);
  // device_ is already empty when this wait begins, so code running meanwhile does not meet a
  // model that is being destroyed.
  QCoro::Task<void> step = _destroyModel(std::move(old));
  co_await std::move(step);
  step = _releaseMacBookDeck();
  co_await std::move(step);
  // These entities and rest transforms belong to the destroyed model. Clearing them before the
  // load means that a failed load, or a device without a fold, keeps nothing of the old rig.
  pivot_.reset();
  pivotRest_.reset();
  hinge_.reset();
  spine_.reset();
  spineRest_.reset();
  lid_.reset();
  deckPlane_.reset();
  innerPlane_.reset();
  screenPlane_.reset();
  // 2.
  QCoro::Task<std::shared_ptr<viewer::FFIAsset>> loading = _loadModel(asset.glb);
  std::shared_ptr<viewer::FFIAsset> model = co_await std::move(loading);
  model->setCastShadows(true);
  model->setReceiveShadows(true);
  // 3.
  std::vector<std::pair<std::string, std::shared_ptr<viewer::MaterialInstance>>> screens;
  // A device that names no inner screen nodes is expected to have one called "Screen". When
  // several are named they all share mainScreen_ and so show the same content.
  if (asset.innerScreenNodes.empty()) {
    screens.emplace_back("Screen", mainScreen_);
  } else {
    for (const std::string& node : asset.innerScreenNodes) screens.emplace_back(node, mainScreen_);
  }
  if (asset.outerScreenNode) screens.emplace_back(*asset.outerScreenNode, outerScreen_);
  for (const auto& [node, instance] : screens) {
    const std::optional<::EntityId> entity = model->getChildEntity(node);
    // A missing node is logged and skipped rather than failing the load.
    if (!entity) {
      kCorvaneShowcaseBackendAssetsLog.info("device " + asset.id + " has no \"" + node + "\" node - screen stays as modelled");
      continue;
    }
    if (instance) model->setMaterialInstanceAt(*instance, *entity);
  }
  // 4.
  lid_ = asset.lid;
  deckPlane_ = asset.deckUiPlane;
  innerPlane_ = asset.innerUiPlane;
  screenPlane_ = asset.screenUiPlane;
  // 5.
  if (asset.pivotNode && (asset.hinge || asset.lid)) {
    if (const std::optional<::EntityId> pivot = model->getChildEntity(*asset.pivotNode)) {
      pivot_ = *pivot;
      // The rest transform has to be read now, while the node still stands as loaded; _applyFold
      // at the end of this method may already move it.
      pivotRest_ = model->getLocalTransform(*pivot);
      // hinge_ is set only when the pivot was found, whereas lid_ was copied above in either case.
      hinge_ = asset.hinge;
    } else {
      kCorvaneShowcaseBackendAssetsLog.info("device " + asset.id + " has no \"" + *asset.pivotNode + "\" node - it will not fold");
    }
    if (asset.spineNode) {
      if (const std::optional<::EntityId> spine = model->getChildEntity(*asset.spineNode)) {
        spine_ = *spine;
        spineRest_ = model->getLocalTransform(*spine);
      }
    }
  }
  // 6.
  device_ = model;
  // 7. A laptop's deck, with the key legends.
  if (asset.deckUiPlane) {
    QCoro::Task<toolkit::Image> decoding = decodeImageSrgb(_assetBytes(kLegendsAsset));
    toolkit::Image legendsImage = co_await std::move(decoding);
    QCoro::Task<std::shared_ptr<viewer::Texture>> uploading = _uploadImage(legendsImage);
    std::shared_ptr<viewer::Texture> legends = co_await std::move(uploading);
    // Frees the decoded pixels before the deck is made; from here on only the uploaded texture is
    // needed.
    legendsImage = toolkit::Image();
    // The deck starts with the content set so far. Where no screen or icon texture has arrived yet
    // it gets the placeholder, so it has a texture to bind from the start.
    QCoro::Task<std::unique_ptr<ShowcaseMacBookDeck>> creating = ShowcaseMacBookDeck::create(
        app_, assets_, model, sampler_, mainScreenTexture_ ? mainScreenTexture_ : placeholder_,
        iconTexture_ ? iconTexture_ : placeholder_, legends, iconPad_, instanceHook_);
    std::unique_ptr<ShowcaseMacBookDeck> deck = co_await std::move(creating);
    // Decoding, uploading and creating all wait, and another loadDevice may have replaced the
    // device in that time. The deck was made for this model, so it is kept only if this model is
    // still current.
    if (device_ == model) {
      deck_ = std::move(deck);
    } else {
      // Another device came in while the deck was being made.
      step = deck->dispose();
      co_await std::move(step);
    }
  }
  // 8.
  if (lastState_ && device_ == model) {
    // The new model takes over the pose and fold of the last applied state at once, without
    // waiting for the next apply().
    model->setTransform(lastState_->devicePose);
    step = _applyFold(*lastState_);
    co_await std::move(step);
  }
}

// Loads the new backdrop and then reapplies what was set earlier: the colour, the fill image if
// there is one, and the absence from the scene while a sky file is set.
QCoro::Task<void> CorvaneShowcaseBackend::loadBackdrop(ShowcaseBackdropAsset asset) {
  _v();
  // 1.
  std::shared_ptr<viewer::FFIAsset> old = std::exchange(backdrop_, nullptr);
  // The tint instance was read from the old model, so both handles are dropped before that model
  // is destroyed.
  tintInstance_.reset();
  tintEntity_.reset();
  QCoro::Task<void> step = _destroyModel(std::move(old));
  co_await std::move(step);
  // 2.
  QCoro::Task<std::shared_ptr<viewer::FFIAsset>> loading = _loadModel(asset.glb);
  std::shared_ptr<viewer::FFIAsset> model = co_await std::move(loading);
  // The backdrop catches the shadows of the device and props but throws none itself.
  model->setCastShadows(false);
  model->setReceiveShadows(true);
  // 3.
  const std::optional<::EntityId> tint = model->getChildEntity(asset.tintNode);
  std::shared_ptr<viewer::MaterialInstance> tintInstance;
  if (!tint) {
    kCorvaneShowcaseBackendAssetsLog.info("backdrop " + asset.id + " has no \"" + asset.tintNode + "\" node - not tinted");
  } else {
    // Goes through _seen so that the instance hook can watch this instance or put another in its
    // place.
    tintInstance = _seen(model->getMaterialInstanceAt(*tint));
  }
  // 4.
  backdrop_ = model;
  tintEntity_ = tint;
  tintInstance_ = tintInstance;
  // 5.
  step = setBackdrop(backdropColor_);
  // The new model brings its own material instance, which knows nothing of the colour chosen
  // earlier, so the stored colour is sent again.
  co_await std::move(step);
  // 6.
  if (fillInstance_ && fillTexture_ && tintEntity_ && backdrop_ == model) {
    // The fill material takes the place of the tint instance on the node. This needs an uploaded
    // fill image and a tint node, and the model must still be current after the wait above.
    model->setMaterialInstanceAt(*fillInstance_, *tintEntity_);
  }
  // 7.
  if (skyFile_ && backdrop_ == model && viewer_) {
    // While a sky file is set the backdrop stays loaded and held in backdrop_, but out of the
    // scene.
    step = viewer_->removeFromScene(model);
    co_await std::move(step);
  }
}

// Destroys the old props, loads the new ones one after another and puts them in place together. A
// prop that fails is logged and leaves a null entry; the others still load.
QCoro::Task<void> CorvaneShowcaseBackend::setProps(std::vector<ShowcasePropModel> props) {
  _v();
  // 1.
  std::vector<std::shared_ptr<viewer::FFIAsset>> old = std::exchange(props_, {});
  for (auto& prop : old) {
    QCoro::Task<void> step = _destroyModel(std::move(prop));
    co_await std::move(step);
  }
  // 2.
  std::vector<std::shared_ptr<viewer::FFIAsset>> loaded;
  for (const ShowcasePropModel& prop : props) {
    std::shared_ptr<viewer::FFIAsset> model;
    // C++ does not allow co_await inside a catch block, so the handlers only note the message and
    // the clean-up that has to wait follows after them.
    std::string error;
    try {
      QCoro::Task<std::shared_ptr<viewer::FFIAsset>> loading = _loadModel(prop.glb);
      model = co_await std::move(loading);
      model->setCastShadows(true);
      model->setReceiveShadows(true);
      if (prop.finish) _applyFinishTo(*model, prop.finish->surfaces, "prop " + prop.id, prop.tint);
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "unknown error";
    }
    if (!error.empty()) {
      kCorvaneShowcaseBackendAssetsLog.info("prop " + prop.id + " did not load - " + error);
      // The model is set here when loading worked but a later step, such as applying the finish,
      // threw; it must then be destroyed.
      if (model) {
        QCoro::Task<void> step = _destroyModel(std::move(model));
        co_await std::move(step);
      }
      model.reset();
    }
    // A failed prop is stored as null so that positions still match the given list: if the second
    // of three fails, the list is {A, null, C}.
    loaded.push_back(model);
  }
  // Props that a later call replaced in the meantime are not kept.
  std::vector<std::shared_ptr<viewer::FFIAsset>> stale = std::exchange(props_, std::move(loaded));
  // Normally this list is empty, since props_ was emptied at the start. It holds models only if
  // another call finished while this one was loading, and the call that finishes last wins.
  for (auto& prop : stale) {
    QCoro::Task<void> step = _destroyModel(std::move(prop));
    co_await std::move(step);
  }
  // 3.
  if (lastState_) _applyProps(*lastState_);
}

// ---- pick ----

QCoro::Task<std::optional<ShowcasePick>> CorvaneShowcaseBackend::pick(toolkit::Offset position) {
  // Queues a pick on the live view and keeps asking for frames until it is answered or
  // kFirstFrameWait has passed. The hit is then projected back into the scene and its distance
  // from the camera returned.
  _v();
  if (!liveCamera_) throw std::logic_error("Showcase backend not started");
  std::shared_ptr<viewer::CorvaneViewerFFI> v = viewer_;
  std::shared_ptr<viewer::Camera> camera = liveCamera_;
  std::shared_ptr<viewer::View> view = v->view();
  // 1.
  auto answered = std::make_shared<viewer::OneShot>();
  auto result = std::make_shared<std::optional<viewer::PickResult>>();
  QCoro::Task<void> step = renderLive();
  co_await std::move(step);
  // 2.
  view->pick(int(std::lround(position.dx)), int(std::lround(position.dy)), [answered, result](const viewer::PickResult& r) {
    // After a timeout the waiting code marks the request as done itself, so an answer that comes
    // later stops here.
    if (answered->isDone()) return;
    *result = r;
    answered->complete();
  });
  // 3. Picking needs rendered frames.
  QTimer repeat;
  // The timer callback uses this, so it holds a weak pointer to alive_ and does nothing once the
  // backend is gone.
  std::weak_ptr<bool> alive = alive_;
  QObject::connect(&repeat, &QTimer::timeout, [this, alive] {
    if (alive.expired()) return;
    toolkit::detach(renderLive(), "showcase pick");
  });
  // At one request every 100 ms, about 30 frames are asked for before the 3000 ms limit.
  repeat.start(100);
  // 4.
  auto done = std::make_shared<viewer::OneShot>();
  QTimer::singleShot(kFirstFrameWait, [done] {
    if (!done->isDone()) done->complete();
  });
  // Two sources can end the wait, the answer and the time limit. Both complete the same one-shot,
  // and each checks isDone() first so that it is completed only once.
  auto forward = [](std::shared_ptr<viewer::OneShot> from, std::shared_ptr<viewer::OneShot> to) -> QCoro::Task<void> {
    QCoro::Task<void> waiting = from->wait();
    co_await std::move(waiting);
    if (!to->isDone()) to->complete();
  };
  toolkit::detach(forward(answered, done), "showcase pick answer");
  QCoro::Task<void> waiting = done->wait();
  co_await std::move(waiting);
  // Stopped as soon as the wait ends, so that the pick does not keep the live view rendering.
  repeat.stop();
  if (!answered->isDone()) {
    answered->complete();  // a late answer is dropped
    co_return std::nullopt;
  }
  // 5. This engine answers a ray that hits nothing with entity 0.
  const viewer::PickResult hit = **result;
  // A depth of 1 is the far plane, so it counts as no hit, like entity 0 and a depth that is not a
  // number.
  if (hit.entity == 0 || std::isnan(hit.depth) || hit.depth >= 1) co_return std::nullopt;
  const viewer::Viewport viewport = view->getViewport();
  const toolkit::Matrix4 matrix = camera->getProjectionMatrix() * camera->getViewMatrix();
  const ShowcaseVector3 world =
      showcaseUnproject(matrix, hit.fragX, hit.fragY, hit.fragZ, viewport.height, viewport.width);
  // The distance is measured from the camera position of the last applied state, or from the
  // origin when no state has been applied.
  const ShowcaseVector3 eye = lastState_ ? lastState_->camera.position : ShowcaseVector3{};
  const double distance = showcase_space::length(showcase_space::sub(world, eye));
  if (!std::isfinite(distance)) co_return std::nullopt;
  co_return ShowcasePick{distance};
}

// ---- release and teardown ----

QCoro::Task<void> CorvaneShowcaseBackend::releaseDocumentResources() {
  // Frees what belongs to one document and leaves the viewer running with its screen materials and
  // placeholder, so that another document can be loaded. Without a viewer there is nothing to do.
  if (!viewer_) co_return;
  std::shared_ptr<viewer::CorvaneViewerFFI> v = viewer_;
  // 1.
  QCoro::Task<void> teardown = _destroyExportView();
  co_await std::move(teardown);
  // 2.
  QCoro::Task<void> step = _destroyModel(std::exchange(device_, nullptr));
  co_await std::move(step);
  step = _releaseMacBookDeck();
  co_await std::move(step);
  // 3.
  tintInstance_.reset();
  tintEntity_.reset();
  step = _destroyModel(std::exchange(backdrop_, nullptr));
  co_await std::move(step);
  // 4.
  std::vector<std::shared_ptr<viewer::FFIAsset>> props = std::exchange(props_, {});
  for (auto& prop : props) {
    step = _destroyModel(std::move(prop));
    co_await std::move(step);
  }
  // 5.
  if (skyFile_) {
    // The path is taken out of skyFile_ first, and the file is deleted only after the background
    // has been set to opaque black.
    const std::filesystem::path sky = *std::exchange(skyFile_, std::nullopt);
    step = v->setBackgroundColor(0, 0, 0, 1);
    co_await std::move(step);
    _deleteQuietly(sky);
  }
  // 6.
  step = _dropFillTexture();
  co_await std::move(step);
  // 7. - 8.
  for (ShowcaseScreenSlot slot : {ShowcaseScreenSlot::main, ShowcaseScreenSlot::outer}) {
    const std::shared_ptr<viewer::MaterialInstance>& instance =
        slot == ShowcaseScreenSlot::main ? mainScreen_ : outerScreen_;
    if (!instance || !placeholder_) continue;
    instance->setParameterTexture("screen", *placeholder_, *sampler_);
    instance->setParameterTexture("icon", *placeholder_, *sampler_);
    // The icon slot now holds only the placeholder, so its opacity goes to zero to keep that from
    // showing.
    instance->setParameterFloat("iconOpacity", 0);
    step = _setWallpaper(slot, nullptr);
    co_await std::move(step);
    if (slot == ShowcaseScreenSlot::main) {
      step = _destroyTexture(std::exchange(mainScreenTexture_, nullptr));
      co_await std::move(step);
      step = _destroyTexture(std::exchange(iconTexture_, nullptr));
      co_await std::move(step);
    }
  }
  // 9.
  step = _destroyTexture(std::exchange(outerScreenTexture_, nullptr));
  co_await std::move(step);
  outerPixelSize_.reset();
  outerPixels_.reset();
  outerIconSlots_.reset();
  // 10.
  pivot_.reset();
  pivotRest_.reset();
  hinge_.reset();
  lid_.reset();
  deckPlane_.reset();
  spine_.reset();
  spineRest_.reset();
  innerPlane_.reset();
  screenPlane_.reset();
  mainPixelSize_.reset();
  mainPixels_.reset();
  mainIconSlots_.reset();
  // Without this the next document's device and props would take over the pose, fold and prop
  // state of the document just released.
  lastState_.reset();
}

// Stops the frame loop, takes the viewer out of the backend, tears it down while its view still
// exists, and then drops the remaining handles and files. On a second call viewer_ is null and the
// viewer's teardown is skipped.
QCoro::Task<void> CorvaneShowcaseBackend::dispose() {
  // 1.
  viewer::FrameScheduler::instance().stop();
  // The idle timer and the hook before live frames go first, so that neither starts new work
  // during the waits below.
  idleTimer_->cancel();
  beforeLiveFrame_ = nullptr;
  // The process's frame scheduler outlives this backend: it goes back to the full rate.
  if (reduced_) {
    reduced_ = false;
    _plugin().lifecycle().scheduler().setMinimumInterval(std::chrono::microseconds(0));
  }
  // 2.
  QCoro::Task<void> teardown = _destroyExportView();
  co_await std::move(teardown);
  // 3.
  std::shared_ptr<viewer::CorvaneViewerFFI> v = std::exchange(viewer_, nullptr);
  // A local copy of the app is kept because the steps after the viewer's disposal still need it to
  // destroy the swap chains.
  std::shared_ptr<viewer::FFIFilamentApp> app = app_;
  lastLiveDof_.reset();
  liveDofOn_.reset();
  liveCamera_.reset();
  device_.reset();
  backdrop_.reset();
  props_.clear();
  tintInstance_.reset();
  keyLight_.reset();
  accentLights_.clear();
  // 4.
  if (v) {
    // The frame hook is removed before the viewer is disposed, so that no frame request reaches
    // the backend in the middle of the teardown.
    if (app && onFrameHook_) {
      QCoro::Task<void> step = app->unregisterRequestFrameHook(onFrameHook_);
      co_await std::move(step);
    }
    if (descriptor_) {
      QCoro::Task<void> step = _plugin().destroyTextureForView(v->view());
      co_await std::move(step);
    }
    descriptor_.reset();
    std::vector<std::shared_ptr<viewer::SwapChain>> swapChains;
    // The list must be read now, because it is looked up by the view and the view goes with the
    // viewer. The swap chains themselves are destroyed only after the viewer that rendered into
    // them.
    if (app) swapChains = app->renderManager().getAttachedSwapChains(*v->view());
    QCoro::Task<void> step = v->dispose();
    co_await std::move(step);
    for (const auto& swapChain : swapChains) {
      step = app->destroySwapChain(swapChain);
      co_await std::move(step);
    }
  }
  onFrameHook_.reset();
  app_.reset();
  // 5.
  fillTexture_.reset();
  // These resets only let go of handles. The explicit destroy calls for the screen and fill
  // materials are made in _disposeViewerMaterials.
  fillInstance_.reset();
  fillMaterial_.reset();
  tintEntity_.reset();
  mainScreenTexture_.reset();
  outerScreenTexture_.reset();
  mainPixelSize_.reset();
  mainPixels_.reset();
  outerPixelSize_.reset();
  outerPixels_.reset();
  iconTexture_.reset();
  placeholder_.reset();
  mainScreen_.reset();
  outerScreen_.reset();
  screenMaterial_.reset();
  outerIconSlots_.reset();
  mainIconSlots_.reset();
  pivot_.reset();
  pivotRest_.reset();
  hinge_.reset();
  lid_.reset();
  deckPlane_.reset();
  spine_.reset();
  spineRest_.reset();
  deck_.reset();
  // 6.
  if (skyFile_) _deleteQuietly(*std::exchange(skyFile_, std::nullopt));
  if (iblFile_) _deleteQuietly(*std::exchange(iblFile_, std::nullopt));
  iblId_.clear();
  iblIntensity_ = 0;
  folder_.reset();  // removes the private folder with anything left in it
}

// Destroys the engine objects the backend made for the viewer, from users to used: deck, grading,
// material instances, materials, textures. It takes a weak pointer so that it does not keep the
// viewer alive; if the viewer is gone, only the grading step is skipped.
QCoro::Task<void> CorvaneShowcaseBackend::_disposeViewerMaterials(std::weak_ptr<viewer::CorvaneViewerFFI> weak) {
  // 1.
  QCoro::Task<void> step = _releaseMacBookDeck();
  co_await std::move(step);
  // 2.
  std::shared_ptr<viewer::CorvaneViewerFFI> disposing = weak.lock();
  if (disposing) {
    std::shared_ptr<viewer::View> view = disposing->view();
    if (auto it = gradings_.find(view.get()); it != gradings_.end()) {
      std::shared_ptr<viewer::ColorGrading> grading = it->second;
      // The entry leaves the map before the first wait, so no other code can find a grading that
      // is about to be disposed.
      gradings_.erase(it);
      // The view lets go of the grading before it is disposed, so that it does not point at a
      // destroyed object.
      step = view->setColorGrading(nullptr);
      co_await std::move(step);
      step = grading->dispose();
      co_await std::move(step);
    }
  }
  // 3.
  for (auto* instance : {&mainScreen_, &outerScreen_, &fillInstance_}) {
    // The member is emptied before the wait, so a repeated run finds null and does not destroy the
    // same instance twice.
    if (auto owned = std::exchange(*instance, nullptr)) {
      step = owned->destroy();
      co_await std::move(step);
    }
  }
  // Filament requires a material's instances to be destroyed before the material itself, so this
  // loop has to follow the one above.
  for (auto* material : {&screenMaterial_, &fillMaterial_}) {
    if (auto owned = std::exchange(*material, nullptr)) {
      step = owned->destroy();
      co_await std::move(step);
    }
  }
  // Textures come last, when the instances that sampled them are gone. The placeholder is among
  // them, since it stands in wherever real content is absent.
  for (auto* texture : {&mainScreenTexture_, &outerScreenTexture_, &iconTexture_, &mainWallpaper_, &outerWallpaper_,
                        &fillTexture_, &placeholder_}) {
    step = _destroyTexture(std::exchange(*texture, nullptr));
    co_await std::move(step);
  }
}

}  // namespace kestrune

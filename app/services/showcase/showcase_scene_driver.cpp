/*
 * Turns shots into renderer calls. present() keeps the newest shot and lets one loop apply it: the
 * scene steps run in a fixed order, compare what the shot wants with a remembered key, and call
 * the renderer where the two differ. Scene keys are stored after the renderer call has ended, so a
 * step that failed runs again with the next shot. The two screens keep their own state and show a
 * painted home, a picture or a video, while a hook that runs before live frames moves a playing
 * video on between shots. Coroutines here hold the driver through shared_from_this(), so it must
 * be owned by a shared_ptr, and they look at disposed_ after suspending.
 */
#include "app/services/showcase/showcase_scene_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "app/core/exception_text.h"
#include "app/core/log.h"
#include "app/imaging/image_decoding.h"
#include "app/services/showcase/showcase_backdrop_fill.h"
#include "app/services/showcase/showcase_decoys.h"
#include "app/services/showcase/showcase_scene_records.h"
#include "app/services/showcase/showcase_fold.h"
#include "app/viewer_client/viewer/one_shot.h"
#include "toolkit/async/detach.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/plugins/atomic_file.h"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Built on first use, so logging does not depend on the order in which static objects are
// initialised.
const Log& showcaseSceneDriverLog() {
  static const Log l("showcase");
  return l;
}

// A free coroutine with the weak pointer as a parameter, because parameters are copied into the
// coroutine's frame while a lambda's captures would end with the lambda. The locked pointer then
// keeps the driver alive until the hook has finished.
QCoro::Task<void> beforeLiveFrameOf(std::weak_ptr<ShowcaseSceneDriver> weak) {
  const std::shared_ptr<ShowcaseSceneDriver> driver = weak.lock();
  if (!driver || driver->isDisposed()) co_return;
  auto running = driver->_beforeLiveFrame();
  co_await std::move(running);
}

// Seventeen significant digits tell any two different finite doubles apart, so keys built from
// this text notice the smallest change; 0.1 gives 0.10000000000000001. The longest result, with
// sign, point and a three-digit exponent, is 24 characters and fits the buffer.
std::string number(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

// Regular files only: a project or preset may name a FIFO or a device such as /dev/zero.
std::vector<std::uint8_t> readFileBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  // The exception is turned into a failed status by applyScene(), into a prop left out by
  // _propGlb(), and into an empty result by the two picture loaders.
  if (!toolkit::readWholeFile(path, bytes)) throw std::runtime_error("cannot read " + path);
  return bytes;
}

// Shared ownership lets a cache map and a renderer asset refer to one buffer without copying the
// file's contents.
ShowcaseSceneDriver::Bytes readBytes(const fs::path& file) {
  return std::make_shared<std::vector<std::uint8_t>>(readFileBytes(file.string()));
}

std::optional<ShowcaseUiPlane> _uiPlaneOf(const std::optional<ShowcaseScreenGeometry>& g) {
  if (!g) return std::nullopt;
  return showcaseUiPlaneOf(g->center, g->normal, g->up, g->height, g->width);
}

// The build, whose token `lifetime` cancels as well for as long as the build runs. It reads
// no driver: it may end after the driver that started it.
QCoro::Task<ShowcaseScreenImages> buildUntilCancelled(toolkit::CancellationToken lifetime,
                                                      toolkit::CancellationToken cancel,
                                                      QCoro::Task<ShowcaseScreenImages> build) {
  // Takes the callback off the lifetime token when the build ends, throws or is destroyed. Without
  // it the token would gather one callback for each home painted during the driver's life.
  struct Link {
    toolkit::CancellationToken from;
    toolkit::CancellationToken::CallbackId id;
    ~Link() { from.removeCallback(id); }
  };
  // Registered before the build is awaited, so a cancel that comes while it is suspended reaches
  // the build's own token.
  const Link link{lifetime, lifetime.onCancel([cancel] { cancel.cancel(); })};
  ShowcaseScreenImages images = co_await std::move(build);
  co_return images;
}

}  // namespace

// There is no default case, so a compiler can warn when an enumerator is added without a name. The
// last return serves a value outside the enumeration.
std::string toString(ShowcaseSceneStatus status) {
  switch (status) {
    case ShowcaseSceneStatus::idle: return "ShowcaseSceneStatus.idle";
    case ShowcaseSceneStatus::loading: return "ShowcaseSceneStatus.loading";
    case ShowcaseSceneStatus::ready: return "ShowcaseSceneStatus.ready";
    case ShowcaseSceneStatus::missing: return "ShowcaseSceneStatus.missing";
    case ShowcaseSceneStatus::offline: return "ShowcaseSceneStatus.offline";
    case ShowcaseSceneStatus::failed: return "ShowcaseSceneStatus.failed";
  }
  return "ShowcaseSceneStatus.idle";
}

// Makes the next shot draw this screen again. The slot, the open video feed and the upload in
// progress are left as they are, so a feed can be used again.
void _ScreenState::reset() {
  lookDirty = true;
  homeShown = false;
  pixelKey.reset();
  appliedLook.reset();
  liveVideo.reset();
}

// Gradients are compared by content: two absent ones are equal, an absent and a present one
// differ, and two equal ones held apart do not cause a rebuild.
bool ShowcaseSceneDriver::FillKey::operator==(const FillKey& o) const {
  const bool sameGradient = (!gradient && !o.gradient) || (gradient && o.gradient && *gradient == *o.gradient);
  return image == o.image && sameGradient && ratio == o.ratio;
}

// The renderer is kept as a plain pointer and must outlive the driver, since dispose() still calls
// it. The proxies may be null; videos then play from their own path.
ShowcaseSceneDriver::ShowcaseSceneDriver(ScreenBuilder screenBuilder, ShowcaseAssetCatalog catalog,
                                         AssetFetch assetFetch, SkyFetch skyFetch, ShowcaseRenderer& renderer,
                                         ShowcaseScreenProxies* proxies)
    : screenBuilder_(std::move(screenBuilder)),
      catalog_(std::move(catalog)),
      assetFetch_(std::move(assetFetch)),
      skyFetch_(std::move(skyFetch)),
      renderer_(&renderer),
      proxies_(proxies) {}

// Builds started ahead hold no driver and may still be running here; the token is what stops them.
ShowcaseSceneDriver::~ShowcaseSceneDriver() { lifetime_.cancel(); }

// Copies of one HomeAhead share a claim. When the last copy goes without take() having been
// called, nobody wants the picture and its painting is cancelled.
ShowcaseSceneDriver::HomeAhead::Claim::~Claim() {
  if (!taken) paint.cancel();
}

// The claim is marked first, so the caller can drop its HomeAhead while still waiting for the
// images without cancelling them.
QCoro::Task<ShowcaseScreenImages> ShowcaseSceneDriver::HomeAhead::take() {
  if (claim) claim->taken = true;
  return images.get();
}

// Ids count upwards, so removing a listener does not free its id for a later one.
std::size_t ShowcaseSceneDriver::addListener(std::function<void()> listener) {
  listeners_.emplace(++nextListener_, std::move(listener));
  return nextListener_;
}

void ShowcaseSceneDriver::removeListener(std::size_t id) { listeners_.erase(id); }

// Tells listeners about real changes only, and about none after disposal. They are called from a
// copy, so a listener may add or remove listeners meanwhile; one removed during the round is still
// called in it.
void ShowcaseSceneDriver::_setStatus(ShowcaseSceneStatus status) {
  if (disposed_ || status == status_) return;
  status_ = status;
  const auto listeners = listeners_;
  for (const auto& [id, listener] : listeners) listener();
}

// Turns a fetch that gave no asset into a status: not found becomes missing, everything else that
// is not ready becomes offline. Callers then end the apply with false instead of throwing, so this
// status is not replaced by failed.
bool ShowcaseSceneDriver::_ready(const ShowcaseAssetResult& result) {
  if (std::holds_alternative<ShowcaseAssetReady>(result)) return true;
  _setStatus(std::holds_alternative<ShowcaseAssetNotFound>(result) ? ShowcaseSceneStatus::missing
                                                                   : ShowcaseSceneStatus::offline);
  return false;
}

// The first backdrop in catalog order wins. Without one the backdrop step is skipped and the rest
// of the scene still loads.
std::optional<std::string> ShowcaseSceneDriver::_backdropId() const {
  for (const auto& e : catalog_.entries()) {
    if (e.kind == ShowcaseAssetKind::backdrop) return e.id;
  }
  return std::nullopt;
}

// The counter is a stamp for homes painted ahead: one stamped 4 is no longer used once the counter
// stands at 5. The dirty flags make both screens paint their home again, but leave picture and
// video keys alone.
void ShowcaseSceneDriver::invalidateScreens() {
  ++screenInvalidations_;
  main_.lookDirty = true;
  outer_.lookDirty = true;
}

// Shots are merged, not queued. If A is being applied when B and then C arrive, C overwrites B,
// the loop applies C after A, and all three callers resume when the loop has nothing left.
QCoro::Task<void> ShowcaseSceneDriver::present(ShowcaseShot shot) {
  auto self = shared_from_this();
  if (disposed_) co_return;
  // Copied before the shot is moved into pendingShot_ below. The live frame hook reads this copy,
  // which may be newer than the shot the loop is applying.
  newestLiveShot_ = shot;
  if (!followsLiveFrames_) {
    // The renderer keeps this callback, so it captures a weak pointer; a strong one would keep the
    // driver alive for as long as the hook is set. If the result is false, the next present() asks
    // again.
    followsLiveFrames_ = renderer_->setBeforeLiveFrame(
        this, [weak = std::weak_ptr<ShowcaseSceneDriver>(self)] { return beforeLiveFrameOf(weak); });
  }
  pendingShot_ = std::move(shot);
  std::shared_ptr<viewer::OneShot> run = running_;
  if (!run) {
    // Stored before the loop starts, because a loop that ends without suspending clears running_
    // itself. Stored afterwards, a finished run could stay there and later shots would wait on it
    // without being applied.
    run = std::make_shared<viewer::OneShot>();
    running_ = run;
    toolkit::detach(_runPresent(run), "showcase scene driver");
  }
  auto waiting = run->wait();
  co_await std::move(waiting);
}

// Waits for the loop in progress without adding a shot, and returns at once when none is running.
QCoro::Task<void> ShowcaseSceneDriver::presentSettled() {
  std::shared_ptr<viewer::OneShot> run = running_;
  if (!run) co_return;
  auto waiting = run->wait();
  co_await std::move(waiting);
}

// The one loop that applies live shots. It empties pendingShot_ before applying, so a shot that
// arrives during the apply is seen by the next turn of the loop.
QCoro::Task<void> ShowcaseSceneDriver::_runPresent(std::shared_ptr<viewer::OneShot> run) {
  auto self = shared_from_this();
  try {
    while (pendingShot_ && !disposed_) {
      ShowcaseShot next = std::move(*pendingShot_);
      pendingShot_.reset();
      auto applying = _apply(std::move(next));
      co_await std::move(applying);
    }
  } catch (...) {
    // running_ is cleared before the waiters are released, so a waiter that presents again at once
    // starts a new loop instead of joining this finished one. The waiters are released on failure
    // too, or they would wait for ever.
    if (running_ == run) running_.reset();
    run->complete();
    throw;
  }
  if (running_ == run) running_.reset();
  run->complete();
}

QCoro::Task<void> ShowcaseSceneDriver::_apply(ShowcaseShot shot) {
  auto self = shared_from_this();
  // While this is set, setIcon() knows which shot is loading and can start painting its home.
  liveShot_ = shot;
  auto applying = applyScene(shot, false);
  const bool ok = co_await std::move(applying);
  liveShot_.reset();
  // One the icon started too late for this shot serves the next.
  if (!pendingShot_) iconAhead_.reset();
  // The reason is already in the status, set by _ready() or applyScene(), or the driver is
  // disposed; ready must not overwrite it.
  if (!ok) co_return;
  std::optional<std::string> failure;
  try {
    auto showing = renderer_->show(stateFor(shot));
    co_await std::move(showing);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure) {
    showcaseSceneDriverLog().debug("[showcase] scene driver: " + *failure);
    _setStatus(ShowcaseSceneStatus::failed);
    co_return;
  }
  _setStatus(ShowcaseSceneStatus::ready);
}

// Gives live and export callers one outcome: true when the scene is in place, false otherwise.
// Standard exceptions become the failed status; other exception types pass through. Steps that
// finished keep their keys, so the next shot repeats just what is still missing.
QCoro::Task<bool> ShowcaseSceneDriver::applyScene(ShowcaseShot shot, bool forExport) {
  auto self = shared_from_this();
  std::optional<std::string> failure;
  try {
    auto applying = _applySceneNow(std::move(shot), forExport);
    const bool ok = co_await std::move(applying);
    co_return ok;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  showcaseSceneDriverLog().debug("[showcase] scene driver: " + *failure);
  _setStatus(ShowcaseSceneStatus::failed);
  co_return false;
}

// Applies what differs between the shot and the renderer, step by step, and returns false when an
// asset is not available or the driver was disposed. Later steps rely on earlier ones: a new model
// or environment clears keys so that the steps after it send their values again.
QCoro::Task<bool> ShowcaseSceneDriver::_applySceneNow(ShowcaseShot shot, bool forExport) {
  (void)forExport;  // read by the screen step
  ShowcaseRenderer& renderer = *renderer_;

  // 0. Whether the viewport shows loading.
  const std::optional<std::string> backdropId = _backdropId();
  // Settled means that this device, an environment and the backdrop are in. A device change alone
  // while the status is ready does not show loading; another environment, or a wanted background
  // that is not the current one, does.
  const bool settled = loadedDeviceId_ == shot.deviceId && environmentKey_ && backdropLoaded_;
  const std::optional<std::string> wantedBackground =
      shot.backdropMode == ShowcaseBackdropMode::environment ? std::optional<std::string>(shot.environmentId)
                                                             : std::nullopt;
  if ((!settled && status_ != ShowcaseSceneStatus::ready) || (environmentId_ && *environmentId_ != shot.environmentId) ||
      (wantedBackground && wantedBackground != backgroundId_)) {
    _setStatus(ShowcaseSceneStatus::loading);
  }

  // The home screen paints while the models and the environment load: it needs none of them.
  std::optional<HomeAhead> ahead;
  // A home started by setIcon() with the current stamp is already being painted, so a second one
  // is not started.
  if (!iconAhead_ || iconAhead_->invalidations != screenInvalidations_) ahead = _paintHomeAhead(shot);

  // 1. The backdrop model.
  if (!backdropLoaded_ && backdropId) {
    auto fetching = assetFetch_(*backdropId);
    const ShowcaseAssetResult result = co_await std::move(fetching);
    if (!_ready(result)) co_return false;
    Bytes bytes = readBytes(std::get<ShowcaseAssetReady>(result).file);
    // The driver can be disposed while a fetch is suspended, so this is checked before the
    // renderer is given anything more.
    if (disposed_) co_return false;
    auto loading = renderer.loadBackdrop(ShowcaseBackdropAsset{*backdropId, bytes, "Cyclorama"});
    co_await std::move(loading);
    backdropLoaded_ = true;
    // Makes the backdrop colour step send the colour to the new model even if the shot's colour is
    // unchanged.
    backdropColour_.reset();
  }

  // 2. The device model.
  if (loadedDeviceId_ != shot.deviceId) {
    auto fetching = assetFetch_(shot.deviceId);
    const ShowcaseAssetResult result = co_await std::move(fetching);
    if (!_ready(result)) co_return false;
    // A device change while ready keeps the old device on screen until the new one is in.
    if (status_ != ShowcaseSceneStatus::ready) _setStatus(ShowcaseSceneStatus::loading);
    const ShowcaseCatalogEntry* found = catalog_[shot.deviceId];
    const std::optional<ShowcaseCatalogEntry> entry = found ? std::optional(*found) : std::nullopt;
    // Both the inner screen and the hinge are needed to count as a foldable; with one of them the
    // device is treated as having a single screen.
    const bool foldable = entry && entry->innerScreen && entry->hinge;
    const bool hasLid = entry && entry->lidRig;
    Bytes bytes = readBytes(std::get<ShowcaseAssetReady>(result).file);
    if (disposed_) co_return false;
    ShowcaseDeviceAsset asset;
    asset.id = shot.deviceId;
    asset.glb = bytes;
    asset.screenNode = "Screen";
    // A foldable takes its pivot from LeafFront even if its entry also has a lid rig. The lid and
    // its deck plane are filled in below in either case.
    if (foldable) {
      asset.innerScreenNodes = {"ScreenInnerL", "ScreenInnerR"};
      asset.outerScreenNode = "ScreenOuter";
      asset.pivotNode = "LeafFront";
      asset.hinge = entry->hinge;
      asset.spineNode = "Spine";
      asset.innerUiPlane = _uiPlaneOf(entry->innerScreen);
      asset.screenUiPlane = _uiPlaneOf(entry->screen);
    } else if (hasLid) {
      asset.pivotNode = "LidPivot";
    }
    if (hasLid) {
      asset.lid = entry->lidRig;
      asset.deckUiPlane = _uiPlaneOf(entry->screen);
    }
    // The backend lets go of the old model before it loads the new one: until the load
    // succeeded no device is loaded, so a failed load is tried again by the next shot.
    loadedDeviceId_.reset();
    auto loading = renderer.loadDevice(std::move(asset));
    co_await std::move(loading);
    loadedDeviceId_ = shot.deviceId;
    foldable_ = foldable;
    // Forgets the finish sent to the old model, so the finish step sends one to this model.
    finishKey_.reset();
    // The home painted ahead was painted for this device: its own invalidation keeps it.
    const bool aheadCurrent = ahead && ahead->invalidations == screenInvalidations_;
    const bool iconAheadCurrent = iconAhead_ && iconAhead_->invalidations == screenInvalidations_;
    // Both checks above must come before this call, because it raises the counter. A home stamped
    // 3 at counter 3 is stamped 4 with it, while one stamped 2 was already stale and stays so.
    invalidateScreens();
    if (aheadCurrent) ahead->invalidations = screenInvalidations_;
    if (iconAheadCurrent) iconAhead_->invalidations = screenInvalidations_;
    // The outer screen is not drawn on a device without one or while its level is 0, so its key
    // could still match after other devices were shown in between. Clearing it makes the new model
    // get its pixels.
    outer_.homeShown = false;
    outer_.pixelKey.reset();
    outerFellBack_ = false;
  }

  // 3. Props.
  const ShowcaseCatalogEntry* deviceFound = catalog_[shot.deviceId];
  // Copied, not pointed to: updateCatalog() can replace the catalog during the awaits below, and
  // the pointer would then dangle.
  const std::optional<ShowcaseCatalogEntry> device = deviceFound ? std::optional(*deviceFound) : std::nullopt;
  {
    auto applying = _applyProps(shot);
    co_await std::move(applying);
    if (disposed_) co_return false;
  }

  // 4. Environment and key light.
  EnvironmentKey key;
  // With no key light the light fields stay as they start, so adding or removing a light normally
  // changes the key and sends the environment again.
  key.id = shot.environmentId;
  key.intensity = shot.environmentIntensity;
  key.rotation = shot.environmentRotationDeg;
  if (shot.keyLight) {
    const auto& d = shot.keyLight->direction;
    key.direction = number(d.x) + "," + number(d.y) + "," + number(d.z);
    key.keyIntensity = shot.keyLight->intensity;
    key.softness = shot.keyLight->softness;
    key.color = shot.keyLight->color;
  }
  // A change of rotation or intensity alone is served from the cached bytes. A fetch is also
  // needed when the catalog does not know the id; the entry then comes from the fetch result.
  if (environmentKey_ != key) {
    Bytes bytes;
    if (auto it = environmentBytes_.find(shot.environmentId); it != environmentBytes_.end()) bytes = it->second;
    const ShowcaseCatalogEntry* entryFound = catalog_[shot.environmentId];
    std::optional<ShowcaseCatalogEntry> entry = entryFound ? std::optional(*entryFound) : std::nullopt;
    if (!bytes || !entry) {
      auto fetching = assetFetch_(shot.environmentId);
      const ShowcaseAssetResult result = co_await std::move(fetching);
      if (!_ready(result)) co_return false;
      const auto& ready = std::get<ShowcaseAssetReady>(result);
      bytes = readBytes(ready.file);
      environmentBytes_[shot.environmentId] = bytes;
      entry = ready.entry;
      if (disposed_) co_return false;
    }
    const ShowcaseEnvironment environment = shot.environmentFrom(entry->environmentWith(bytes));
    auto setting = renderer.setEnvironment(environment);
    co_await std::move(setting);
    // A key light is sent even when the environment has none, so the light of an earlier
    // environment does not remain.
    auto lighting = renderer.setKeyLight(environment.keyLight ? *environment.keyLight : ShowcaseKeyLight::fallback());
    co_await std::move(lighting);
    // Stored after both the environment and the light have been set, so a failure in either
    // repeats both. Clearing the backdrop colour makes its step run again under the new
    // environment.
    environmentKey_ = key;
    environmentId_ = shot.environmentId;
    backdropColour_.reset();
  }

  // 5. Accent lights.
  if (!accentLights_ || *accentLights_ != shot.accentLights) {
    auto setting = renderer.setAccentLights(shot.accentLights);
    co_await std::move(setting);
    accentLights_ = shot.accentLights;
  }

  // 6. Colour grade.
  if (grade_ != shot.grade) {
    auto setting = renderer.setColorGrade(shot.grade);
    co_await std::move(setting);
    grade_ = shot.grade;
  }

  // 7. Device finish: the shot's, else the device's first.
  std::optional<ShowcaseFinish> finish;
  if (device) {
    for (const auto& f : device->finishes) {
      if (shot.finishId && f.id == *shot.finishId) {
        finish = f;
        break;
      }
    }
    // An unknown finish id also ends here. A device without finishes gets no call.
    if (!finish && !device->finishes.empty()) finish = device->finishes.front();
  }
  if (finish) {
    // The key covers the finish's surfaces as well as its id, so a catalog update that changes a
    // colour under the same id is sent.
    const std::string finishKey = keyOf(*finish);
    if (finishKey_ != finishKey) {
      auto setting = renderer.setFinish(*finish);
      co_await std::move(setting);
      finishKey_ = finishKey;
    }
  }

  // 8. Environment background.
  if (wantedBackground != backgroundId_ || (!wantedBackground && backgroundShown_)) {
    if (!wantedBackground) {
      auto clearing = renderer.setEnvironmentBackground(nullptr);
      co_await std::move(clearing);
      backgroundShown_ = false;
    } else {
      Bytes sky;
      if (skyFetch_) {
        const ShowcaseCatalogEntry* entryFound = catalog_[*wantedBackground];
        auto fetching = skyFetch_(*wantedBackground, entryFound ? std::optional(*entryFound) : std::nullopt);
        sky = co_await std::move(fetching);
      }
      // The fallback is the environment's own bytes. The wanted background is this shot's
      // environment, so the environment step has to run before this one to have them cached.
      if (!sky) {
        if (auto it = environmentBytes_.find(*wantedBackground); it != environmentBytes_.end()) sky = it->second;
      }
      if (sky) {
        auto setting = renderer.setEnvironmentBackground(sky);
        co_await std::move(setting);
        backgroundShown_ = true;
      }
    }
    // A background without bytes is not asked for again until the wanted one changes.
    backgroundId_ = wantedBackground;
    backdropColour_.reset();
  }

  // 9. Backdrop colour.
  if (backdropColour_ != shot.backdropColor) {
    auto setting = renderer.setBackdrop(Color::fromArgb(shot.backdropColor));
    co_await std::move(setting);
    backdropColour_ = shot.backdropColor;
  }

  // 10. Backdrop fill.
  FillKey fill{shot.backdropImage, shot.backdropGradient, showcaseAspectRatio(shot.aspect)};
  // With neither image nor gradient the aspect ratio has no effect, so a change of ratio just
  // updates the key. Going from a fill to none takes the other branch and sends an empty image,
  // which removes the fill.
  const bool none = !fill.image && !fill.gradient;
  if (none && (!fillKey_ || (!fillKey_->image && !fillKey_->gradient))) {
    fillKey_ = fill;
  } else if (fillKey_ != fill) {
    std::optional<toolkit::Image> image;
    if (!none) {
      std::optional<GradientFill> gradient;
      if (fill.gradient) gradient = *fill.gradient;
      auto building = buildShowcaseBackdropFill(gradient, fill.image, fill.ratio);
      image = co_await std::move(building);
    }
    auto setting = renderer.setBackdropFill(std::move(image));
    co_await std::move(setting);
    fillKey_ = fill;
  }

  // 11. Screens.
  if (device) {
    const ShowcaseStage stage = showcaseStageFor(*device, shot.screenLook.placement);
    const toolkit::Rect none = toolkit::Rect::fromLTWH(0, 0, 0, 0);
    {
      // A home an icon started while this shot loaded is newer than one the shot started.
      if (iconAhead_ && (!ahead || ahead->invalidations != screenInvalidations_)) ahead = std::move(iconAhead_);
      // Needed after a move as well, because a moved-from optional still holds a value. If the
      // home was not taken over, letting go of its last copy cancels its painting.
      iconAhead_.reset();
      const ShowcaseIconSlots iconSlots{stage.gridRect.value_or(none), stage.dockRect.value_or(none)};
      auto applying = _applyScreen(main_, shot.screen, shot, device->forScreen(false), shot.screenLook,
                                   shot.renderState.innerOn, iconSlots, forExport, std::move(ahead));
      mainFellBack_ = co_await std::move(applying);
    }
    // While the outer level is 0 this is skipped, and the outer screen keeps its last content and
    // its fallback flag.
    if (device->hinge && device->innerScreen && shot.renderState.outerOn > 0) {
      const ShowcaseIconSlots iconSlots{stage.outerGridRect.value_or(none), stage.outerDockRect.value_or(none)};
      auto applying = _applyScreen(outer_, shot.outerScreen, shot, device->forScreen(true),
                                   shot.screenLook.withIconLayerSlot(shot.renderState.icon.slot),
                                   shot.renderState.outerOn, iconSlots, forExport);
      outerFellBack_ = co_await std::move(applying);
    }
  }

  // 12. The first decoy picture that could not be read.
  if (std::holds_alternative<AppIconScreen>(shot.screen)) missingScreenFile.set(firstMissingDecoy_);

  co_return true;
}

// Starts painting the main home before the models are in, or returns nothing when that paint could
// not be used. Shots with decoy icons are left out because their pictures must be loaded into the
// look first, which happens in _applyScreen().
std::optional<ShowcaseSceneDriver::HomeAhead> ShowcaseSceneDriver::_paintHomeAhead(const ShowcaseShot& shot) {
  if (!std::holds_alternative<AppIconScreen>(shot.screen) || !shot.screenLook.decoyIcons.empty()) {
    return std::nullopt;
  }
  const ShowcaseCatalogEntry* device = catalog_[shot.deviceId];
  // A foldable paints its content and its wallpaper apart.
  if (!device || (device->innerScreen && device->hinge)) return std::nullopt;
  if (!icon_) {
    // Without an icon there is nothing to paint yet, but the prefetch callback already learns
    // which entry and look will be needed.
    if (screenPrefetch_) screenPrefetch_(device->forScreen(false), shot.screenLook);
    return std::nullopt;
  }
  // Follows the test in _applyScreen(): when the shown home is still right that method paints
  // nothing, so a home made here would be wasted. A device about to be loaded counts as a repaint
  // because loading invalidates the screens.
  const bool repaint = loadedDeviceId_ != shot.deviceId || main_.lookDirty || !main_.homeShown ||
                       !main_.appliedLook || !(*main_.appliedLook == shot.screenLook);
  if (!repaint) return std::nullopt;
  // Its own token, so that letting go of it stops it; the driver's end stops it too.
  HomeAhead ahead{device->forScreen(false), *icon_, shot.screenLook, screenInvalidations_, {},
                  std::make_shared<HomeAhead::Claim>()};
  // The build gets the token and not the claim. If it held the claim, the claim would live as long
  // as the painting, and dropping the HomeAhead could not cancel it.
  const toolkit::CancellationToken paint = ahead.claim->paint;
  ahead.images = toolkit::SharedFuture<ShowcaseScreenImages>::start(
      buildUntilCancelled(lifetime_, paint, screenBuilder_(ahead.entry, ahead.icon, ahead.look, paint)));
  return ahead;
}

// Draws one screen and returns true when its home stands in for a picture or video that could not
// be shown. A home source returns false, as does a picture that was drawn; a missing picture
// returns true, and stateFor() then brings back the icon's opacity.
QCoro::Task<bool> ShowcaseSceneDriver::_applyScreen(_ScreenState& state, ShowcaseScreenSource source,
                                                    const ShowcaseShot& shot, ShowcaseCatalogEntry entry,
                                                    ShowcaseScreenLook look, double level,
                                                    ShowcaseIconSlots iconSlots, bool forExport,
                                                    std::optional<HomeAhead> ahead) {
  const bool home = std::holds_alternative<AppIconScreen>(source);
  const bool video = std::holds_alternative<VideoScreen>(source);
  if (!video) state.liveVideo.reset();
  // A dark screen keeps its last frame and decodes nothing.
  if (video && level <= 0 && state.pixelKey && !state.homeShown) {
    state.liveVideo.reset();
    co_return false;
  }
  bool showHome = true;
  if (!home) {
    auto applying = _applyPixels(state, source, shot, entry, forExport);
    showHome = !(co_await std::move(applying));
  }
  if (!video && state.feed) {
    // Taken out of the state before the await, so the live frame hook finds no feed here while
    // this one is closing.
    std::shared_ptr<ShowcaseScreenFeed> feed = std::move(state.feed);
    state.feed.reset();
    auto closing = feed->close();
    co_await std::move(closing);
  }
  if (!state.appliedLook || !(*state.appliedLook == look)) state.lookDirty = true;
  // Without an icon nothing is painted and lookDirty stays set, so the home is still due when an
  // icon arrives.
  if (showHome && icon_ && (state.lookDirty || !state.homeShown)) {
    {
      auto stopping = _stopLiveVideo(state);
      co_await std::move(stopping);
    }
    // Cleared before the builds, not after: an invalidation that arrives during an await sets it
    // again and the next shot repaints. Cleared at the end, that request would be lost.
    state.lookDirty = false;
    state.appliedLook = look;
    ShowcaseScreenLook filled;
    {
      auto filling = _withDecoyImages(look);
      filled = co_await std::move(filling);
    }
    // Disposing lets go of the icon while decoy pictures load.
    if (disposed_) co_return false;
    // A local copy, so both layers of a foldable show the same icon even if setIcon() is called
    // between the two builds.
    const toolkit::Image icon = *icon_;
    ShowcaseScreenImages content;
    std::optional<toolkit::Image> wallpaper;
    if (foldable_) {
      {
        auto building = screenBuilder_(entry, icon, filled.withLayer(ShowcaseScreenLayer::content), lifetime_);
        content = co_await std::move(building);
      }
      auto building = screenBuilder_(entry, icon, filled.withLayer(ShowcaseScreenLayer::wallpaper), lifetime_);
      ShowcaseScreenImages back = co_await std::move(building);
      wallpaper = std::move(back.screen);  // its icon image is let go at once
    } else if (ahead && ahead->invalidations == screenInvalidations_ && ahead->entry == entry &&
               ahead->look == filled && ahead->icon.width() == icon.width() && ahead->icon.height() == icon.height() &&
               ahead->icon.premultipliedData() == icon.premultipliedData()) {
      // take() must come before the reset, because it marks the claim; in the other order the
      // reset could cancel the images being waited for.
      auto taking = ahead->take();
      ahead.reset();
      content = co_await std::move(taking);
    } else {
      ahead.reset();
      auto building = screenBuilder_(entry, icon, filled, lifetime_);
      content = co_await std::move(building);
    }
    filled = ShowcaseScreenLook{};
    // A build that ended just as the driver went is shown nowhere.
    if (disposed_) co_return false;
    {
      auto setting = renderer_->setScreenTexture(std::move(content.screen), iconSlots, state.slot, std::move(wallpaper));
      co_await std::move(setting);
    }
    auto setting = renderer_->setIconTexture(std::move(content.icon));
    co_await std::move(setting);
    // A screen shows either its home or pixels. Clearing the pixel key makes the same picture
    // upload again if it comes back after the home.
    state.homeShown = true;
    state.pixelKey.reset();
  }
  co_return showHome && !home;
}

// Puts a picture or a video frame on one screen. True means the screen shows the source; false
// tells _applyScreen() to show the home instead.
QCoro::Task<bool> ShowcaseSceneDriver::_applyPixels(_ScreenState& state, ShowcaseScreenSource source,
                                                    const ShowcaseShot& shot, ShowcaseCatalogEntry entry,
                                                    bool forExport) {
  const double aspect = showcaseScreenAspectOf(entry);
  if (const auto* picture = std::get_if<PictureScreen>(&source)) {
    // The entry is part of the key because the crop depends on the device's screen shape. With the
    // same key still on the screen, the file is not read again.
    const std::string key = "picture\n" + picture->path + "\n" + entry.id;
    if (state.pixelKey == key && !state.homeShown) co_return true;
    std::optional<toolkit::Image> image;
    {
      auto loading = _loadPictureFile(picture->path);
      image = co_await std::move(loading);
    }
    if (!image) co_return _missing(picture->path);
    {
      // An upload from the live frame hook may be under way; waiting for it keeps an old video
      // frame from landing on top of the picture.
      auto stopping = _stopLiveVideo(state);
      co_await std::move(stopping);
    }
    ShowcaseCoverPixels pixels;
    {
      auto covering = coverPixels(std::move(*image), aspect);
      image.reset();
      pixels = co_await std::move(covering);
    }
    auto setting = renderer_->setScreenPixels(std::move(pixels.rgba), pixels.w, pixels.h, state.slot);
    co_await std::move(setting);
    _done(state, key);
    co_return true;
  }
  const auto* requested = std::get_if<VideoScreen>(&source);
  if (!requested) co_return false;
  VideoScreen used = *requested;
  // The live view uses a prepared copy when one is ready, and otherwise plays the requested file
  // while a copy is asked for. An export reads the requested file.
  if (!forExport && proxies_) {
    if (auto copy = proxies_->readyCopyOf(requested->path)) used.path = *copy;
    else _prepareCopy(requested->path);
  }
  const bool live = !forExport;
  // The live frames bring this screen the frames of their own times.
  if (live && followsLiveFrames_ && state.liveVideo && !state.homeShown && state.liveVideo->requested == *requested &&
      state.liveVideo->used == used && state.liveVideo->deviceId == shot.deviceId) {
    co_return true;
  }
  {
    auto stopping = _stopLiveVideo(state);
    co_await std::move(stopping);
  }
  // The mode is part of the key because live and export ask the feed with different arguments; an
  // export therefore does not keep a frame taken for the live view. The time is in it as well, so
  // each new time asks for a frame.
  const std::string key = "video\n" + used.path + "\n" + std::to_string(used.startMs) + "\n" +
                          showcaseClipEndName(used.end) + "\n" + entry.id + "\n" + std::to_string(shot.timeMs) +
                          "\n" + (live ? "live" : "export");
  if (state.pixelKey == key && !state.homeShown) co_return true;
  if (!state.feed) state.feed = ShowcaseScreenFeed::create();
  // A local reference keeps the feed alive across the awaits even if dispose() takes it out of the
  // state.
  std::shared_ptr<ShowcaseScreenFeed> feed = state.feed;
  std::optional<ShowcaseScreenFrame> frame;
  {
    auto asking = live ? feed->videoFrameAt(used, shot.timeMs, 1280, 921600, aspect)
                       : feed->videoFrameAt(used, shot.timeMs, 0, 0, aspect);
    frame = co_await std::move(asking);
  }
  // Reports the path the shot asked for, not that of the prepared copy.
  if (!frame) co_return _missing(requested->path);
  const ShowcaseCrop crop = showcaseCoverCrop(frame->height, frame->width, aspect);
  ShowcaseRgba bytes = cropRgba(frame->rgba, frame->width, frame->height, crop);
  const std::int64_t frameMs = frame->timeMs;
  frame.reset();
  auto setting = renderer_->setScreenPixels(std::move(bytes), crop.w, crop.h, state.slot);
  co_await std::move(setting);
  _done(state, key);
  // Recorded once the frame is on the screen. From here the hook brings later frames, and the
  // shortcut above lets the present loop skip this screen.
  if (live && followsLiveFrames_ && !disposed_) {
    state.liveVideo = _ScreenState::LiveVideo{*requested, used, shot.deviceId, aspect, shot.timeMs, frameMs};
  }
  co_return true;
}

// Clearing liveVideo first makes the hook drop a frame it is still decoding. Waiting for an upload
// already begun then ensures that what the caller sends next is the last to arrive.
QCoro::Task<void> ShowcaseSceneDriver::_stopLiveVideo(_ScreenState& state) {
  state.liveVideo.reset();
  const std::shared_ptr<viewer::OneShot> upload = state.liveUpload;
  if (upload && !upload->isDone()) {
    auto waiting = upload->wait();
    co_await std::move(waiting);
  }
}

// Brings each playing screen the frame for the newest shot's time, without waiting for the present
// loop. The state can change at each await, so it is checked again before the result is used.
QCoro::Task<void> ShowcaseSceneDriver::_beforeLiveFrame() {
  auto self = shared_from_this();
  _ScreenState* const screens[] = {&main_, &outer_};
  for (_ScreenState* state : screens) {
    if (disposed_ || !newestLiveShot_) co_return;
    if (!state->liveVideo || !state->feed) continue;
    // A copy, because present() may replace the newest shot during the awaits; the video pointer
    // below points into it.
    const ShowcaseShot shot = *newestLiveShot_;
    const bool outer = state->slot == ShowcaseScreenSlot::outer;
    const auto* video = std::get_if<VideoScreen>(outer ? &shot.outerScreen : &shot.screen);
    const double level = outer ? shot.renderState.outerOn : shot.renderState.innerOn;
    // A shot that shows something else here is the present loop's to apply.
    if (!video || !(*video == state->liveVideo->requested) || shot.deviceId != state->liveVideo->deviceId ||
        level <= 0 || shot.timeMs == state->liveVideo->shotMs) {
      continue;
    }
    // Remembers what was playing before the first await, as the measure for stillPlaying().
    const _ScreenState::LiveVideo playing = *state->liveVideo;
    const std::shared_ptr<ShowcaseScreenFeed> feed = state->feed;
    // Still what this screen plays, and by the same feed.
    auto stillPlaying = [&] {
      return !disposed_ && state->liveVideo && state->feed == feed && state->liveVideo->requested == playing.requested &&
             state->liveVideo->used == playing.used && state->liveVideo->deviceId == playing.deviceId;
    };
    std::optional<ShowcaseScreenFrame> frame;
    {
      auto asking = feed->videoFrameAt(playing.used, shot.timeMs, 1280, 921600, playing.aspect);
      frame = co_await std::move(asking);
    }
    // The present loop may have changed or stopped the video while the frame was decoding; the
    // frame is then dropped.
    if (!stillPlaying()) continue;
    if (!frame) {
      // The feed logged why; the present loop shows what a shot whose video gives no frame shows.
      state->liveVideo.reset();
      // Detached, because awaiting it would hold the live frame back until the shot had been
      // applied. liveVideo is cleared first, or the shortcut in _applyPixels() would treat the
      // screen as playing and skip it.
      toolkit::detach(present(shot), "showcase present");
      continue;
    }
    const std::int64_t frameMs = frame->timeMs;
    // Different shot times can fall on one video frame. If the feed answers both 100 and 110 ms
    // with the frame at 80 ms, the second needs no upload.
    if (frameMs != playing.frameMs) {
      std::optional<std::string> failure;
      auto upload = std::make_shared<viewer::OneShot>();
      // Published before the upload starts, so that _stopLiveVideo() can wait for it.
      state->liveUpload = upload;
      try {
        const ShowcaseCrop crop = showcaseCoverCrop(frame->height, frame->width, playing.aspect);
        ShowcaseRgba bytes = cropRgba(frame->rgba, frame->width, frame->height, crop);
        frame.reset();
        auto setting = renderer_->setScreenPixels(std::move(bytes), crop.w, crop.h, state->slot);
        co_await std::move(setting);
      } catch (...) {
        failure = exceptionText(std::current_exception());
      }
      // Reached after success and failure alike, since the catch above takes every exception.
      // Without it _stopLiveVideo() would wait for ever.
      upload->complete();
      if (failure) {
        showcaseSceneDriverLog().debug("[showcase] scene driver: " + *failure);
        // Ends live playing here, so the next shot goes through the full path in _applyPixels()
        // and tries again.
        if (state->liveVideo && state->feed == feed) state->liveVideo.reset();
        continue;
      }
    }
    if (!stillPlaying()) continue;
    // The shot time is stored even when the frame was the same, so the hook does not ask the feed
    // for that time again.
    state->liveVideo->shotMs = shot.timeMs;
    state->liveVideo->frameMs = frameMs;
  }
}

// Crops the picture to the screen's aspect and shrinks it until the longer side is at most 4096,
// never enlarging it. A crop of 8000 by 4500 gets the scale 0.512 and becomes 4096 by 2304.
QCoro::Task<ShowcaseCoverPixels> ShowcaseSceneDriver::coverPixels(toolkit::Image image, double aspect) {
  const ShowcaseCrop crop = showcaseCoverCrop(image.height(), image.width(), aspect);
  const int longer = std::max(crop.w, crop.h);
  const double scale = longer <= 4096 ? 1.0 : 4096.0 / longer;
  const int w = int(std::clamp<double>(std::round(crop.w * scale), 1, 4096));
  // The lower bound matters for extreme shapes: a crop of 10000 by 1 would round to a height of 0
  // and is kept at 1.
  const int h = int(std::clamp<double>(std::round(crop.h * scale), 1, 4096));
  toolkit::PictureRecorder recorder;
  {
    toolkit::Canvas canvas(recorder);
    toolkit::Paint paint;
    paint.filterQuality = toolkit::FilterQuality::medium;
    canvas.drawImageRect(image, toolkit::Rect::fromLTWH(crop.x, crop.y, crop.w, crop.h),
                         toolkit::Rect::fromLTWH(0, 0, w, h), paint);
  }
  image = toolkit::Image();
  toolkit::Image drawn;
  {
    auto rasterising = recorder.endRecording().toImage(w, h);
    drawn = co_await std::move(rasterising);
  }
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(drawn.straightBytes());
  drawn = toolkit::Image();
  // The exception travels up to applyScene(), which sets the failed status.
  if (bytes->empty()) throw std::runtime_error("Showcase screen picture could not be read");
  co_return ShowcaseCoverPixels{h, std::move(bytes), w};
}

// Returns the look with its decoy pictures loaded, in the order of decoyIcons. Pictures that
// cannot be loaded are left out, so the result may hold fewer than were asked for. Squared
// pictures stay cached by path while the current look uses them.
QCoro::Task<ShowcaseScreenLook> ShowcaseSceneDriver::_withDecoyImages(ShowcaseScreenLook look) {
  auto self = shared_from_this();
  for (auto it = decoyImages_.begin(); it != decoyImages_.end();) {
    if (std::find(look.decoyIcons.begin(), look.decoyIcons.end(), it->first) == look.decoyIcons.end()) {
      it = decoyImages_.erase(it);
    } else {
      ++it;
    }
  }
  // Reset before the early return, so a look without decoys also clears an earlier miss.
  firstMissingDecoy_.reset();
  if (look.decoyIcons.empty()) co_return look;
  std::vector<ShowcaseDecoyImage> collected;
  for (const std::string& path : look.decoyIcons) {
    std::optional<toolkit::Image> square;
    if (auto it = decoyImages_.find(path); it != decoyImages_.end()) square = it->second;
    if (!square) {
      std::optional<toolkit::Image> loaded;
      {
        auto loading = _loadPictureFile(path);
        loaded = co_await std::move(loading);
      }
      if (!loaded) {
        if (!firstMissingDecoy_) firstMissingDecoy_ = path;
        // With several misses this holds the latest one for the moment; the last scene step puts
        // the first one there when the main screen shows a home.
        missingScreenFile.set(path);
        continue;
      }
      auto squaring = showcaseSquareDecoyImage(std::move(*loaded));
      loaded.reset();
      square = co_await std::move(squaring);
      if (disposed_) co_return look;
      decoyImages_[path] = *square;
    }
    std::string label;
    auto named = std::find_if(look.decoyNames.begin(), look.decoyNames.end(),
                              [&](const auto& entry) { return entry.first == path; });
    // The first name given for this path wins; without one the label is made from the path.
    label = named != look.decoyNames.end() ? named->second : showcaseDecoyLabel(path);
    collected.push_back(ShowcaseDecoyImage{std::move(label), std::move(*square)});
  }
  co_return look.withDecoyImages(std::move(collected));
}

void ShowcaseSceneDriver::_prepareCopy(const std::string& path) {
  if (!proxies_) return;
  // The set remembers what was asked for, so showing the same video in shot after shot requests
  // its copy once, whether or not the request succeeded.
  if (!askedPaths_.insert(path).second) return;
  preparingScreenVideo.set(path);
  auto self = shared_from_this();
  // The lambda captures nothing and takes all it needs as parameters, since captures would be gone
  // once this function returns and the coroutine is still suspended. The driver parameter also
  // keeps the driver alive until the copy is done.
  auto finish = [](std::shared_ptr<ShowcaseSceneDriver> driver, ShowcaseScreenProxies* proxies,
                   std::string path) -> QCoro::Task<void> {
    auto preparing = proxies->prepare(path);
    co_await std::move(preparing);
    // A later video may have taken the value over: if B was asked for while A was being prepared,
    // the end of A leaves B showing.
    if (!driver->disposed_ && driver->preparingScreenVideo.value() == path) driver->preparingScreenVideo.set(std::nullopt);
  };
  toolkit::detach(finish(self, proxies_, path), "showcase preview copy");
}

// Records that pixels are on the screen, and is called after the upload so that a failed one is
// not taken for shown. A shown picture or video also clears an earlier missing file report.
void ShowcaseSceneDriver::_done(_ScreenState& state, std::string key) {
  state.pixelKey = std::move(key);
  state.homeShown = false;
  if (missingScreenFile.value()) missingScreenFile.set(std::nullopt);
}

// The false is passed on by _applyPixels() and means that the home is shown instead.
bool ShowcaseSceneDriver::_missing(const std::string& path) {
  missingScreenFile.set(path);
  return false;
}

// The screen's own size decides when it has a height; the test also avoids a division by zero.
// Otherwise the aspect comes from the entry's scene.
double showcaseScreenAspectOf(const ShowcaseCatalogEntry& entry) {
  if (entry.screen && entry.screen->height != 0) return entry.screen->width / entry.screen->height;
  return showcaseSceneOf(entry).screenAspect;
}

QCoro::Task<std::optional<toolkit::Image>> _loadPictureFile(std::string path) {
  // Passed to choose the overload of exists() that reports errors through it instead of throwing.
  // A file that does not exist gives an empty result without a log line.
  std::error_code missing;
  if (!fs::exists(path, missing)) co_return std::nullopt;
  std::optional<std::string> failure;
  try {
    QCoro::Task<toolkit::Image> decoding = decodeImageSrgb(readFileBytes(path));
    toolkit::Image image = co_await std::move(decoding);
    co_return image;
  } catch (...) {
    // Any failure to read or decode ends as an empty result and a log line, so one bad picture
    // does not fail the whole scene.
    failure = exceptionText(std::current_exception());
  }
  showcaseSceneDriverLog().info("[showcase] screen picture " + path + ": " + *failure);
  co_return std::nullopt;
}

// Cuts the largest centred square out of the picture and scales it to size by size. From 600 by
// 400 it takes a square of 400 starting at 100, 0. Any failure gives an empty result.
QCoro::Task<std::optional<toolkit::Image>> loadShowcaseOwnIcon(std::string path, int size) {
  std::error_code missing;
  if (!fs::exists(path, missing)) co_return std::nullopt;
  std::optional<std::string> failure;
  try {
    QCoro::Task<toolkit::Image> decoding = decodeImageSrgb(readFileBytes(path));
    toolkit::Image decoded = co_await std::move(decoding);
    const int side = std::min(decoded.width(), decoded.height());
    // Covers an empty picture as well as a requested size of zero or less; the catch below logs it
    // and returns nothing.
    if (side <= 0 || size <= 0) throw std::runtime_error("the picture has no pixels");
    toolkit::PictureRecorder recorder;
    {
      toolkit::Canvas canvas(recorder);
      toolkit::Paint paint;
      paint.filterQuality = toolkit::FilterQuality::high;
      canvas.drawImageRect(decoded,
                           toolkit::Rect::fromLTWH((decoded.width() - side) / 2.0, (decoded.height() - side) / 2.0,
                                                   side, side),
                           toolkit::Rect::fromLTWH(0, 0, size, size), paint);
    }
    decoded = toolkit::Image();
    QCoro::Task<toolkit::Image> rasterising = recorder.endRecording().toImage(size, size);
    toolkit::Image icon = co_await std::move(rasterising);
    co_return icon;
  } catch (...) {
    failure = exceptionText(std::current_exception());
  }
  showcaseSceneDriverLog().info("[showcase] own icon " + path + ": " + *failure);
  co_return std::nullopt;
}

// Loads prop models again when their assets, finishes or tints change. Positions are not in the
// signature, so moving a prop loads nothing; its transform reaches the renderer through
// stateFor().
QCoro::Task<void> ShowcaseSceneDriver::_applyProps(ShowcaseShot shot) {
  const std::string signature = propsSignature(shot.props);
  if (propsSignature_ == signature) co_return;
  // With nothing wanted and nothing loaded the renderer is not called. If props were loaded
  // before, the empty list still goes to it, so that they disappear.
  const bool loadedBefore = (propsSignature_ && !propsSignature_->empty()) || !loadedPropIndices_.empty();
  if (signature.empty() && !loadedBefore) {
    propsSignature_ = signature;
    co_return;
  }
  std::vector<ShowcasePropModel> models;
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < shot.props.size(); ++i) {
    const ShowcasePropInstance& prop = shot.props[i];
    auto reading = _propGlb(prop.assetId);
    Bytes bytes = co_await std::move(reading);
    // A prop without bytes is left out and the rest are still shown. The index kept below is its
    // place in the shot: with the second of three missing, the indices are 0 and 2.
    if (!bytes) continue;
    std::optional<ShowcaseFinish> finish;
    if (const ShowcaseCatalogEntry* entry = catalog_[prop.assetId]; entry && prop.finishId) {
      for (const auto& f : entry->finishes) {
        if (f.id == *prop.finishId) {
          finish = f;
          break;
        }
      }
    }
    std::optional<Color> tint;
    if (prop.tint) tint = Color::fromArgb(*prop.tint);
    models.push_back(ShowcasePropModel{prop.assetId, bytes, finish, tint});
    indices.push_back(i);
  }
  if (disposed_) co_return;
  auto setting = renderer_->setProps(std::move(models));
  co_await std::move(setting);
  // Stored together after the renderer has the models, because stateFor() uses the indices to
  // match transforms to them.
  propsSignature_ = signature;
  loadedPropIndices_ = std::move(indices);
}

// Gives a prop's model bytes, or a null pointer when they cannot be had. Unlike the device and the
// environment, a missing prop leaves the status alone. Successful reads alone are cached, so a
// failed one can be tried again.
QCoro::Task<ShowcaseSceneDriver::Bytes> ShowcaseSceneDriver::_propGlb(std::string id) {
  // A copy: a non-const lvalue handed to co_return would be moved out of the map.
  if (auto it = propBytes_.find(id); it != propBytes_.end()) co_return Bytes(it->second);
  std::optional<std::string> failure;
  try {
    auto fetching = assetFetch_(id);
    const ShowcaseAssetResult result = co_await std::move(fetching);
    if (const auto* ready = std::get_if<ShowcaseAssetReady>(&result)) {
      Bytes bytes = readBytes(ready->file);
      propBytes_[id] = bytes;
      co_return bytes;
    }
    showcaseSceneDriverLog().debug("[showcase] prop " + id + " not available - left out");
    co_return Bytes{};
  } catch (const std::exception& e) {
    failure = e.what();
  }
  showcaseSceneDriverLog().debug("[showcase] prop " + id + " could not be read - " + *failure);
  co_return Bytes{};
}

// An example with two props: "lamp null null|cup red 5", where the first has neither finish nor
// tint. An empty list gives an empty string, which _applyProps() takes to mean no props.
std::string ShowcaseSceneDriver::propsSignature(const std::vector<ShowcasePropInstance>& props) {
  std::string out;
  for (std::size_t i = 0; i < props.size(); ++i) {
    const auto& p = props[i];
    if (i) out += "|";
    out += p.assetId + " " + (p.finishId ? *p.finishId : std::string("null")) + " " +
           (p.tint ? std::to_string(*p.tint) : std::string("null"));
  }
  return out;
}

// Joins the id with each surface's name, colour, roughness and metallic value; number() keeps even
// tiny differences visible in the key.
std::string ShowcaseSceneDriver::keyOf(const ShowcaseFinish& finish) {
  std::string out = finish.id;
  for (const auto& [name, surface] : finish.surfaces) {
    out += "|" + name + " " + std::to_string(surface.color.toArgb()) + " " + number(surface.roughness) + " " +
           number(surface.metallic);
  }
  return out;
}

// Adapts the shot's render state to what was really loaded, so it is called after applyScene().
// Where a home stands in for a picture or video, the icon gets the shot's icon opacity.
ShowcaseRenderState ShowcaseSceneDriver::stateFor(const ShowcaseShot& shot) const {
  ShowcaseRenderState state = shot.renderState;
  if (mainFellBack_) state.icon.opacity = shot.iconOpacity;
  if (outerFellBack_ && state.foldAngle) state.outerIconOpacity = shot.iconOpacity;
  // Keeps one transform per loaded model. With models 0 and 2 of three props, transforms 0 and 2
  // are kept in that order. The range check covers a shot with fewer props than the loaded indices
  // point to.
  if (loadedPropIndices_.size() != state.props.size()) {
    std::vector<toolkit::Matrix4> props;
    for (std::size_t i : loadedPropIndices_) {
      if (i < state.props.size()) props.push_back(state.props[i]);
    }
    state.props = std::move(props);
  }
  return state;
}

// The order matters: the home painted at the end must use the new icon and carry the new stamp, so
// that the scene step prefers it to the one the shot started with the old icon.
void ShowcaseSceneDriver::setIcon(toolkit::Image image) {
  icon_ = std::move(image);
  invalidateScreens();
  // An icon that comes while the present loop loads a shot starts that shot's home screen
  // painting at once, beside the models still loading.
  if (liveShot_) iconAhead_ = _paintHomeAhead(*liveShot_);
}

// Loads nothing by itself. What is on screen stays until a later shot differs from a remembered
// key or reset() clears the keys.
void ShowcaseSceneDriver::updateCatalog(ShowcaseAssetCatalog catalog, AssetFetch assetFetch) {
  catalog_ = std::move(catalog);
  assetFetch_ = std::move(assetFetch);
}

// Forgets what the renderer was given, so the next shot sends the scene again. Cached asset bytes,
// the icon and the status stay, and nothing is sent from here.
void ShowcaseSceneDriver::reset() {
  backdropLoaded_ = false;
  loadedDeviceId_.reset();
  environmentKey_.reset();
  accentLights_.reset();
  grade_.reset();
  environmentId_.reset();
  finishKey_.reset();
  backdropColour_.reset();
  fillKey_.reset();
  backgroundId_.reset();
  backgroundShown_ = false;
  propsSignature_.reset();
  loadedPropIndices_.clear();
  main_.reset();
  outer_.reset();
  iconAhead_.reset();
}

// The flag is set first, so coroutines that resume later see it and stop, and _setStatus() tells
// nobody any more. The hook is removed before the state it reads is let go.
void ShowcaseSceneDriver::dispose() {
  disposed_ = true;
  if (followsLiveFrames_) renderer_->clearBeforeLiveFrame(this);
  followsLiveFrames_ = false;
  newestLiveShot_.reset();
  lifetime_.cancel();
  icon_.reset();
  iconAhead_.reset();
  for (_ScreenState* state : {&main_, &outer_}) {
    // Closing a feed is asynchronous and this method cannot wait, so each feed is taken out of its
    // screen and closed in the background.
    if (std::shared_ptr<ShowcaseScreenFeed> feed = std::move(state->feed)) {
      state->feed.reset();
      toolkit::detach(feed->close(), "showcase screen feed");
    }
  }
  decoyImages_.clear();
  missingScreenFile.dispose();
  preparingScreenVideo.dispose();
  listeners_.clear();
}

}  // namespace kestrune

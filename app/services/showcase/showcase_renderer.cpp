/*
 * Stands between callers and one ShowcaseBackend and decides when each operation may start.
 * Asynchronous work passes through _run, which refuses it once disposal has begun and keeps a
 * signal in inFlight_ until it ends. Scene changes, texture changes and exported frames also queue
 * on three separate chains, each step waiting for the one before it; other calls go to the backend
 * without queuing. Disposal closes the gate, waits for the work already admitted and only then
 * disposes the backend.
 */
#include "app/services/showcase/showcase_renderer.h"

#include <cmath>
#include <exception>
#include <utility>

#include "app/core/exception_text.h"
#include "app/core/log.h"
#include "toolkit/async/detach.h"

namespace kestrune {

std::string toString(ShowcaseUnavailableReason reason) {
  return reason == ShowcaseUnavailableReason::web ? "ShowcaseUnavailableReason.web" : "ShowcaseUnavailableReason.gpu";
}

std::string toString(ShowcaseQuality quality) {
  return quality == ShowcaseQuality::exportFast ? "ShowcaseQuality.exportFast" : "ShowcaseQuality.export";
}


namespace {

const Log kShowcaseRendererLog("showcase");

// Hands out a reference to the pointer itself, so that instance() and resetForTesting() can
// replace it.
ShowcaseRenderer*& processRenderer() {
  static ShowcaseRenderer* renderer = nullptr;
  return renderer;
}

ShowcaseRenderer::BackendFactory& backendFactory() {
  static ShowcaseRenderer::BackendFactory factory;
  return factory;
}

// Gives each chain a finished predecessor, so the first operation needs no special case.
std::shared_ptr<viewer::OneShot> completed() {
  auto done = std::make_shared<viewer::OneShot>();
  done->complete();
  return done;
}

// Because the body is a coroutine, the throw is stored in the returned task and appears when that
// is awaited. The co_return branches are never reached, but without them this would be a plain
// function throwing at its caller.
template <typename T>
QCoro::Task<T> failedTask(std::exception_ptr error) {
  std::rethrow_exception(error);
  if constexpr (std::is_void_v<T>) {
    co_return;
  } else {
    co_return T{};
  }
}

}  // namespace

// Scales 32 by the ratio of live to export height and keeps the result within 1 to 32: a 540 live
// view of a 1080 export gives 16, and a live height of 10 rounds to 0 and becomes 1.
int showcaseLiveMaxCoc(double exportFrameHeight, double liveHeight) {
  // Clamped while still a real number: a zero export height is infinite, not a cast of it.
  const double scaled = std::round(liveHeight * 32.0 / exportFrameHeight);
  // Zero divided by zero lands here, and NaN would pass both comparisons below.
  if (std::isnan(scaled)) return 32;
  if (scaled < 1) return 1;
  if (scaled > 32) return 32;
  return static_cast<int>(scaled);
}

ShowcaseRenderer& ShowcaseRenderer::instance() {
  ShowcaseRenderer*& renderer = processRenderer();
  if (!renderer) {
    auto& factory = backendFactory();
    // Never destroyed: the process ends after its disposal.
    renderer = new ShowcaseRenderer(factory ? factory() : createShowcaseBackend());
  }
  return *renderer;
}

ShowcaseRenderer* ShowcaseRenderer::existing() { return processRenderer(); }

// Takes effect only for a renderer made later, so it must be set before the first instance() call
// or after a reset.
void ShowcaseRenderer::setBackendFactoryForTesting(BackendFactory factory) { backendFactory() = std::move(factory); }

// The factory stays set, so the next instance() call builds a fresh renderer from it.
void ShowcaseRenderer::resetForTesting() {
  delete processRenderer();
  processRenderer() = nullptr;
}

ShowcaseRenderer::ShowcaseRenderer(std::unique_ptr<ShowcaseBackend> backend)
    : backend_(std::move(backend)), exportChain_(completed()), textureChain_(completed()), sceneChain_(completed()) {}

// The gate: after disposal has begun it throws, which reaches callers of _run as a failed task.
ShowcaseBackend& ShowcaseRenderer::_ready() {
  if (disposed_) throw std::logic_error("Showcase renderer is not available here");
  return *backend_;
}

template <typename T>
QCoro::Task<T> ShowcaseRenderer::_run(Op<T> op) {
  // Checked before the signal is registered, so a refused operation never appears in inFlight_ and
  // disposal doesn't wait for it.
  ShowcaseBackend& backend = _ready();
  Done done = std::make_shared<viewer::OneShot>();
  inFlight_.insert(done);
  // A destructor does this so that the signal is removed and completed on success and failure
  // alike; a signal left open would keep disposal waiting forever.
  struct Finish {
    ShowcaseRenderer* renderer;
    Done done;
    ~Finish() {
      renderer->inFlight_.erase(done);
      done->complete();
    }
  } finish{this, done};
  // A failure while starting counts as a failure of the result.
  QCoro::Task<T> running = [&]() -> QCoro::Task<T> {
    try {
      return op(backend);
    } catch (...) {
      return failedTask<T>(std::current_exception());
    }
  }();
  if constexpr (std::is_void_v<T>) {
    co_await std::move(running);
  } else {
    co_return co_await std::move(running);
  }
}

// Doesn't ask the gate again: a step admitted before disposal still runs when its turn comes, and
// disposal waits for it.
template <typename T>
QCoro::Task<T> ShowcaseRenderer::_afterChain(Done previous, Done mine, Op<T> op, ShowcaseBackend& backend) {
  // Also runs when op fails, so one failed step doesn't block those queued behind it.
  struct Release {
    Done mine;
    ~Release() { mine->complete(); }
  } release{mine};
  QCoro::Task<void> waiting = previous->wait();  // never fails
  co_await std::move(waiting);
  // Called only after the wait, so op sees the state its predecessors left behind.
  QCoro::Task<T> running = op(backend);
  if constexpr (std::is_void_v<T>) {
    co_await std::move(running);
  } else {
    co_return co_await std::move(running);
  }
}

// Taking the old tail and storing the new one happens without a suspension between, so steps line
// up in call order: with A, B and C, B waits for A's signal and C for B's.
template <typename T>
QCoro::Task<T> ShowcaseRenderer::_sceneOp(Op<T> op) {
  return _run<T>([this, op](ShowcaseBackend& backend) {
    Done previous = sceneChain_;
    Done mine = std::make_shared<viewer::OneShot>();
    sceneChain_ = mine;
    return _afterChain<T>(previous, mine, op, backend);
  });
}

// A chain of its own, so attaching or detaching doesn't wait for a device or backdrop to load.
template <typename T>
QCoro::Task<T> ShowcaseRenderer::_textureOp(Op<T> op) {
  return _run<T>([this, op](ShowcaseBackend& backend) {
    Done previous = textureChain_;
    Done mine = std::make_shared<viewer::OneShot>();
    textureChain_ = mine;
    return _afterChain<T>(previous, mine, op, backend);
  });
}

// ---- probe ----

QCoro::Task<ShowcaseRendererAvailability> ShowcaseRenderer::probe() {
  // An unavailable result is cached as well, so a failed probe is not tried again by this
  // renderer.
  if (availability_) co_return *availability_;
  if (probeRunning_) {
    // One backend probe at a time: a second viewer must never be made.
    QCoro::Task<ShowcaseRendererAvailability> sharing = _awaitProbe(probeRunning_);
    co_return co_await std::move(sharing);
  }
  Done running = std::make_shared<viewer::OneShot>();
  // Set before the probe starts, so that a second caller finds it and shares the run.
  probeRunning_ = running;
  QCoro::Task<ShowcaseRendererAvailability> probing = _run<ShowcaseRendererAvailability>(
      [this, running](ShowcaseBackend& backend) { return _probeNow(backend, running); });
  try {
    co_return co_await std::move(probing);
  } catch (...) {
    // Only the gate fails a probe; callers sharing it fail the same way.
    if (probeRunning_ == running) probeRunning_.reset();
    running->complete();
    throw;
  }
}

QCoro::Task<ShowcaseRendererAvailability> ShowcaseRenderer::_awaitProbe(Done running) {
  QCoro::Task<void> waiting = running->wait();
  co_await std::move(waiting);
  // Filled in before the shared signal completes, so after a normal run the answer is here.
  if (availability_) co_return *availability_;
  // The shared run ended without a result (the gate closed): this call fails the same way.
  _ready();
  co_return ShowcaseUnavailable{ShowcaseUnavailableReason::gpu};
}

QCoro::Task<ShowcaseRendererAvailability> ShowcaseRenderer::_probeNow(ShowcaseBackend& backend, Done running) {
  ShowcaseRendererAvailability result;
  try {
    QCoro::Task<ShowcaseRendererAvailability> probing = backend.probe();
    // A backend failure becomes the gpu reason below instead of an exception, so callers of
    // probe() get a value for it.
    result = co_await std::move(probing);
  } catch (...) {
    kShowcaseRendererLog.info("renderer probe failed - " + exceptionText(std::current_exception()));
    result = ShowcaseUnavailable{ShowcaseUnavailableReason::gpu};
  }
  // Stored before the signal completes, because the waiting callers read it as soon as they
  // resume.
  availability_ = result;
  probeRunning_.reset();
  // Without a renderer no live frame comes for the work held until it to wait for.
  if (std::holds_alternative<ShowcaseUnavailable>(result)) firstLiveFrame_->complete();
  running->complete();
  co_return result;
}

// ---- live view ----

QCoro::Task<void> ShowcaseRenderer::show(ShowcaseRenderState state) {
  return _run<void>([this, state](ShowcaseBackend& backend) { return _showNow(backend, state); });
}

// Without a texture the state is applied but no live frame is drawn.
QCoro::Task<void> ShowcaseRenderer::_showNow(ShowcaseBackend& backend, ShowcaseRenderState state) {
  QCoro::Task<void> applying = backend.apply(std::move(state));
  co_await std::move(applying);
  // Set only after apply has succeeded; _syncLiveMaxCoc relies on it to know there is something to
  // redraw.
  showing_ = true;
  if (liveTextureId_) {
    QCoro::Task<void> rendering = backend.renderLive();
    co_await std::move(rendering);
  }
}

QCoro::Task<std::vector<std::uint8_t>> ShowcaseRenderer::renderFrame(ShowcaseRenderState state, toolkit::Size size,
                                                                     ShowcaseQuality quality) {
  // Joins the export chain at the time of the call, so frames are rendered one at a time in the
  // order requested.
  return _run<std::vector<std::uint8_t>>([this, state, size, quality](ShowcaseBackend& backend) {
    Done previous = exportChain_;
    Done mine = std::make_shared<viewer::OneShot>();
    exportChain_ = mine;
    return _exportStep(backend, previous, mine, state, size, quality);
  });
}

QCoro::Task<std::vector<std::uint8_t>> ShowcaseRenderer::_exportStep(ShowcaseBackend& backend, Done previous,
                                                                     Done mine, ShowcaseRenderState state,
                                                                     toolkit::Size size, ShowcaseQuality quality) {
  // Released when the step ends, after the live view is unpaused, so the next export cannot pause
  // it halfway through.
  struct Release {
    Done mine;
    ~Release() { mine->complete(); }
  } release{mine};
  QCoro::Task<void> waiting = previous->wait();
  co_await std::move(waiting);
  std::vector<std::uint8_t> bytes;
  // Held here because a catch block cannot contain co_await, and unpausing has to be awaited.
  std::exception_ptr failure;
  try {
    QCoro::Task<void> pausing = backend.setLivePaused(true);
    co_await std::move(pausing);
    QCoro::Task<std::vector<std::uint8_t>> rendering = backend.renderFrame(std::move(state), size, quality);
    bytes = co_await std::move(rendering);
  } catch (...) {
    failure = std::current_exception();
  }
  // The live view comes back whatever happened to the frame.
  try {
    QCoro::Task<void> unpausing = backend.setLivePaused(false);
    co_await std::move(unpausing);
  } catch (...) {
    // The first failure wins: an error from unpausing must not hide why the frame failed.
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
  co_return bytes;
}

QCoro::Task<int64_t> ShowcaseRenderer::attachTexture(toolkit::Size logicalSize, double devicePixelRatio) {
  return _textureOp<int64_t>([this, logicalSize, devicePixelRatio](ShowcaseBackend& backend) {
    return _attachNow(backend, logicalSize, devicePixelRatio);
  });
}

QCoro::Task<int64_t> ShowcaseRenderer::_attachNow(ShowcaseBackend& backend, toolkit::Size logicalSize, double ratio) {
  // Decided when the chain reaches this step: an attach queued behind another resizes.
  if (liveTextureId_) {
    QCoro::Task<int64_t> resizing = _resizeNow(backend, logicalSize, ratio);
    co_return co_await std::move(resizing);
  }
  // The backend gets physical pixels: 400x300 at a ratio of 2 becomes 800x600, and liveHeight_
  // becomes 600.
  QCoro::Task<int64_t> attaching =
      backend.attachTexture(toolkit::Size(logicalSize.width * ratio, logicalSize.height * ratio));
  const int64_t id = co_await std::move(attaching);
  // The id and height must be set before the sync below, which returns early without them.
  liveTextureId_ = id;
  liveHeight_ = logicalSize.height * ratio;
  QCoro::Task<void> syncing = _syncLiveMaxCoc(backend);
  co_await std::move(syncing);
  co_return id;
}

QCoro::Task<int64_t> ShowcaseRenderer::_resizeNow(ShowcaseBackend& backend, toolkit::Size logicalSize, double ratio) {
  QCoro::Task<int64_t> resizing =
      backend.resizeTexture(toolkit::Size(logicalSize.width * ratio, logicalSize.height * ratio));
  const int64_t id = co_await std::move(resizing);
  // The id returned by the resize replaces the old one, so callers must use the returned value.
  liveTextureId_ = id;
  liveHeight_ = logicalSize.height * ratio;
  QCoro::Task<void> syncing = _syncLiveMaxCoc(backend);
  co_await std::move(syncing);
  co_return id;
}

QCoro::Task<void> ShowcaseRenderer::detachTexture() {
  // Returns quietly instead of failing at the gate, so a view can detach after the renderer has
  // been disposed.
  if (disposed_) co_return;
  QCoro::Task<void> detaching =
      _textureOp<void>([this](ShowcaseBackend& backend) { return _detachNow(backend); });
  co_await std::move(detaching);
}

// Decided when its turn in the chain comes, so a second detach finds no texture and does nothing.
QCoro::Task<void> ShowcaseRenderer::_detachNow(ShowcaseBackend& backend) {
  if (!liveTextureId_) co_return;
  // Cleared before the backend call is awaited, so a show() that finishes meanwhile doesn't ask
  // for a live frame.
  liveTextureId_.reset();
  liveHeight_.reset();
  // Forgotten so that the next attach sends the value again even if it comes out the same.
  liveMaxCoc_.reset();
  showing_ = false;
  QCoro::Task<void> detaching = backend.detachTexture();
  co_await std::move(detaching);
}

QCoro::Task<void> ShowcaseRenderer::setExportFrameHeight(int height) {
  if (disposed_ || exportFrameHeight_ == height) co_return;
  // Kept even without a texture; the next attach reads it in its own sync.
  exportFrameHeight_ = height;
  if (!liveTextureId_) co_return;
  QCoro::Task<void> syncing = _run<void>([this](ShowcaseBackend& backend) { return _syncLiveMaxCoc(backend); });
  co_await std::move(syncing);
}

// Repeating the current setting costs nothing, as only a change reaches the backend.
QCoro::Task<void> ShowcaseRenderer::setLiveRateReduced(bool reduced) {
  if (disposed_ || liveRateReduced_ == reduced) co_return;
  liveRateReduced_ = reduced;
  QCoro::Task<void> telling =
      _run<void>([reduced](ShowcaseBackend& backend) { return backend.setLiveRateReduced(reduced); });
  co_await std::move(telling);
}

QCoro::Task<void> ShowcaseRenderer::_syncLiveMaxCoc(ShowcaseBackend& backend) {
  // A height of 0 or less is no height: there is nothing to scale by.
  if (!liveHeight_ || *liveHeight_ <= 0 || !exportFrameHeight_ || *exportFrameHeight_ <= 0 || !liveTextureId_) {
    co_return;
  }
  const int value = showcaseLiveMaxCoc(*exportFrameHeight_, *liveHeight_);
  // Skips the backend call and the redraw when rounding gives the same value, as with many small
  // resizes.
  if (liveMaxCoc_ == value) co_return;
  liveMaxCoc_ = value;
  QCoro::Task<void> setting = backend.setLiveMaxCoc(value);
  co_await std::move(setting);
  // Redraws with the new value, but only once a state has been shown.
  if (showing_) {
    QCoro::Task<void> rendering = backend.renderLive();
    co_await std::move(rendering);
  }
}

// ---- operations handed straight to the backend ----

QCoro::Task<std::optional<ShowcasePick>> ShowcaseRenderer::pick(toolkit::Offset position) {
  return _run<std::optional<ShowcasePick>>([position](ShowcaseBackend& b) { return b.pick(position); });
}
QCoro::Task<void> ShowcaseRenderer::setIconTexture(toolkit::Image image) {
  return _run<void>([image](ShowcaseBackend& b) { return b.setIconTexture(image); });
}
QCoro::Task<void> ShowcaseRenderer::setScreenTexture(toolkit::Image image, std::optional<ShowcaseIconSlots> iconSlots,
                                                     ShowcaseScreenSlot slot, std::optional<toolkit::Image> wallpaper) {
  return _run<void>([image, iconSlots, slot, wallpaper](ShowcaseBackend& b) {
    return b.setScreenTexture(image, iconSlots, slot, wallpaper);
  });
}
// Returns false after disposal. A new owner simply replaces the previous one together with its
// hook.
bool ShowcaseRenderer::setBeforeLiveFrame(const void* owner, ShowcaseLiveFrameHook hook) {
  if (disposed_) return false;
  liveFrameOwner_ = owner;
  return backend_->setBeforeLiveFrame(std::move(hook));
}

void ShowcaseRenderer::clearBeforeLiveFrame(const void* owner) {
  // Only the current owner can clear the hook, so a late call from an earlier owner leaves its
  // successor's in place.
  if (!owner || owner != liveFrameOwner_) return;
  liveFrameOwner_ = nullptr;
  backend_->setBeforeLiveFrame({});
}

QCoro::Task<void> ShowcaseRenderer::setScreenPixels(std::shared_ptr<const std::vector<std::uint8_t>> rgba, int width,
                                                    int height, ShowcaseScreenSlot slot) {
  // The lambda shares ownership of the bytes, which keeps them alive for the call without copying
  // them.
  return _run<void>([rgba, width, height, slot](ShowcaseBackend& b) { return b.setScreenPixels(rgba, width, height, slot); });
}
QCoro::Task<void> ShowcaseRenderer::setBackdropFill(std::optional<toolkit::Image> image) {
  return _run<void>([image](ShowcaseBackend& b) { return b.setBackdropFill(image); });
}
QCoro::Task<void> ShowcaseRenderer::setBackdrop(Color color) {
  return _run<void>([color](ShowcaseBackend& b) { return b.setBackdrop(color); });
}
QCoro::Task<void> ShowcaseRenderer::setEnvironmentBackground(std::shared_ptr<const std::vector<std::uint8_t>> ktx) {
  return _run<void>([ktx](ShowcaseBackend& b) { return b.setEnvironmentBackground(ktx); });
}
QCoro::Task<void> ShowcaseRenderer::setEnvironment(ShowcaseEnvironment environment) {
  return _run<void>([environment](ShowcaseBackend& b) { return b.setEnvironment(environment); });
}
QCoro::Task<void> ShowcaseRenderer::setFinish(ShowcaseFinish finish) {
  return _run<void>([finish](ShowcaseBackend& b) { return b.setFinish(finish); });
}
QCoro::Task<void> ShowcaseRenderer::setColorGrade(ShowcaseGrade grade) {
  return _run<void>([grade](ShowcaseBackend& b) { return b.setColorGrade(grade); });
}
QCoro::Task<void> ShowcaseRenderer::setAccentLights(std::vector<ShowcaseAccentLight> lights) {
  return _run<void>([lights](ShowcaseBackend& b) { return b.setAccentLights(lights); });
}
QCoro::Task<void> ShowcaseRenderer::setKeyLight(ShowcaseKeyLight light) {
  return _run<void>([light](ShowcaseBackend& b) { return b.setKeyLight(light); });
}
QCoro::Task<void> ShowcaseRenderer::setProps(std::vector<ShowcasePropModel> props) {
  // Runs on the scene chain with the device and backdrop loads, so these changes apply one after
  // another in call order.
  return _sceneOp<void>([props](ShowcaseBackend& b) { return b.setProps(props); });
}
QCoro::Task<void> ShowcaseRenderer::loadDevice(ShowcaseDeviceAsset asset) {
  return _sceneOp<void>([asset](ShowcaseBackend& b) { return b.loadDevice(asset); });
}
QCoro::Task<void> ShowcaseRenderer::loadBackdrop(ShowcaseBackdropAsset asset) {
  return _sceneOp<void>([asset](ShowcaseBackend& b) { return b.loadBackdrop(asset); });
}

// ---- release and disposal ----

void ShowcaseRenderer::releaseDocumentResources() {
  // Uses existing() rather than instance(), so a release never creates a renderer just to empty
  // it.
  if (ShowcaseRenderer* renderer = existing()) renderer->releaseDocumentResourcesNow();
}

void ShowcaseRenderer::releaseDocumentResourcesNow() {
  if (disposed_) return;
  toolkit::detach(_releaseNow(), "showcase document release");
}

QCoro::Task<void> ShowcaseRenderer::_releaseNow() {
  try {
    // Queued on the scene chain: loads requested earlier finish first, and those requested later
    // wait until the release is done.
    QCoro::Task<void> releasing =
        _sceneOp<void>([](ShowcaseBackend& b) { return b.releaseDocumentResources(); });
    co_await std::move(releasing);
  } catch (...) {
    kShowcaseRendererLog.info("releasing document resources failed - " + exceptionText(std::current_exception()));
  }
  // Counts up after a failed release too, but not once disposal has begun.
  if (!disposed_) releases.increment();
}

QCoro::Task<void> ShowcaseRenderer::disposeIfStarted() {
  ShowcaseRenderer* renderer = existing();
  if (!renderer) co_return;
  QCoro::Task<void> disposing = renderer->disposeNow();
  co_await std::move(disposing);
}

QCoro::Task<void> ShowcaseRenderer::disposeNow() {
  // Only the first call starts the disposal; later calls wait for the same signal and so finish
  // with it.
  if (!dispose_) {
    dispose_ = std::make_shared<viewer::OneShot>();
    toolkit::detach(_runDispose(dispose_), "showcase renderer dispose");
  }
  Done disposal = dispose_;
  // A failure is logged and not passed on, so the caller can carry on quitting.
  try {
    QCoro::Task<void> waiting = disposal->wait();
    co_await std::move(waiting);
  } catch (...) {
    kShowcaseRendererLog.info("dispose at quit failed - " + exceptionText(std::current_exception()));
  }
}

QCoro::Task<void> ShowcaseRenderer::_runDispose(Done done) {
  try {
    // Closes the gate first, so no new operation can join while the ones below are awaited.
    disposed_ = true;
    // Releases work waiting for a first live frame, which might otherwise never come and hold up
    // the loop below.
    firstLiveFrame_->complete();
    // A copy, because each operation removes its own signal from inFlight_ as it ends, which would
    // upset a loop over the set itself.
    const std::set<Done> snapshot = inFlight_;
    for (const Done& running : snapshot) {
      QCoro::Task<void> waiting = running->wait();  // never fails
      co_await std::move(waiting);
    }
    liveTextureId_.reset();
    // Reached only after the admitted operations have ended, since they hold a plain reference to
    // this backend.
    QCoro::Task<void> disposing = backend_->dispose();
    co_await std::move(disposing);
    done->complete();
  } catch (...) {
    done->fail(std::current_exception());
  }
}

}  // namespace kestrune

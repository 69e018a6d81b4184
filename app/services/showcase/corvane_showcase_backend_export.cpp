// The export path of the showcase backend: an off-screen view that shares the live scene,
// rendered through a headless swap chain once, once at twice the size and filtered down,
// or several times with sub-pixel camera shifts and averaged.
#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/core/isolate.h"
#include "app/core/log.h"
#include "app/services/showcase/corvane_showcase_backend.h"
#include "app/services/showcase/showcase_export_pixels.h"
#include "app/viewer_client/implementation/ffi_filament_app.h"
#include "app/viewer_client/platform/frame_scheduler.h"
#include "toolkit/async/timers.h"

namespace kestrune {

namespace {

const Log kCorvaneShowcaseBackendExportLog("showcase");

constexpr double kNear = 0.01;
constexpr double kFar = 50;
// Twice the long side above this renders the jittered samples at the target size instead.
constexpr int kMaxSupersampledSide = 4096;
// A long side above this takes 4 jittered samples instead of 8.
constexpr int kEightSampleLongSide = 1920;
// The longest wait for a live frame in flight before an export frame.
constexpr int kLiveFrameWaitMs = 5000;

// Copies the live options and raises only the resolution and quality, so every other setting stays
// equal to the live view's and a change made there also reaches the export.
viewer::AmbientOcclusionOptions exportAmbientOcclusion() {
  viewer::AmbientOcclusionOptions o = kShowcaseLiveAmbientOcclusion;
  o.resolution = 1.0;
  o.quality = viewer::QualityLevel::HIGH;
  return o;
}

}  // namespace

// Poses the shared scene for the shot, captures it, puts the live pose back and only then reduces
// the captures to one w x h buffer. Whatever touches the scene sits inside the try below, so the
// restore follows success and failure alike. The two checks that throw earlier leave the scene as
// it was.
QCoro::Task<std::vector<std::uint8_t>> CorvaneShowcaseBackend::renderFrame(ShowcaseRenderState state,
                                                                           toolkit::Size size,
                                                                           ShowcaseQuality quality) {
  // 1.
  if (!viewer_) throw std::logic_error("Showcase backend not started");
  // Held for the whole coroutine, so the viewer outlives each suspension even if viewer_ is reset
  // in between.
  std::shared_ptr<viewer::CorvaneViewerFFI> v = viewer_;
  // A live frame already under way when the live view was paused still renders on the same
  // engine renderer: the export's frame must not begin inside it, nor move the shared scene
  // under it.
  QCoro::Task<void> settling = _liveFrameSettled();
  co_await std::move(settling);
  // 2.
  const int w = int(std::lround(size.width));
  const int h = int(std::lround(size.height));
  // Checked after rounding: a side of 0.4 becomes 0 and is refused, while 0.5 becomes 1 and is
  // rendered.
  if (w < 1 || h < 1) {
    throw std::invalid_argument("Showcase export frame " + std::to_string(w) + " x " + std::to_string(h) +
                                " is empty");
  }
  const bool enhanced = quality == ShowcaseQuality::exportQuality;
  const bool dof = state.lens.dofScale > 0;
  // 3.
  int k = 1;
  // A long side of 2048 doubles to 4096 and is still supersampled; 2049 doubles to 4098, so k
  // stays 1 and the jittered path is taken. A lens that blurs also keeps k at 1.
  if (enhanced && !dof && 2 * std::max(w, h) <= kMaxSupersampledSide) k = 2;

  std::vector<std::vector<std::uint8_t>> captures;
  // A handler may not contain co_await, so the error is parked here, the scene is restored after
  // the try, and the error is thrown again from there.
  std::exception_ptr failure;
  try {
    // 4.
    QCoro::Task<std::shared_ptr<viewer::View>> making = _exportViewFor(v, k * w, k * h);
    // Has to come before the rest: on a new size it replaces exportCamera_, which the following
    // steps use, and drops exportSwapChain_, which is why the chain is tested only afterwards.
    std::shared_ptr<viewer::View> view = co_await std::move(making);
    // 5.
    QCoro::Task<void> step = _applyCamera(exportCamera_, state, double(w) / double(h));
    // The camera belongs to the export view, so it needs no restoring. The aspect ratio comes from
    // the target size, as k scales both sides alike.
    co_await std::move(step);
    step = _syncDof(view, state, false);
    co_await std::move(step);
    // From here on the scene shared with the live view changes. The pose, fold, icon and props set
    // here are the same four things _restoreLiveScene() puts back; a new one has to be added in
    // both places.
    if (device_) device_->setTransform(state.devicePose);
    step = _applyFold(state);
    co_await std::move(step);
    _applyIcon(state);
    _applyProps(state);
    // 6.
    if (!exportSwapChain_) {
      // 1 x 1 is enough, because the export view draws into its own render target, which has the
      // full size.
      QCoro::Task<std::shared_ptr<viewer::SwapChain>> chain = _app()->createHeadlessSwapChain(1, 1);
      exportSwapChain_ = co_await std::move(chain);
    }
    // 7. - 8.
    if (enhanced && k == 1) {
      // Read once, before the loop: each sample is shifted from this unjittered matrix, so the
      // offsets do not add up from one sample to the next.
      const toolkit::Matrix4 projection = exportCamera_->getCullingProjectionMatrix();
      std::vector<std::pair<double, double>> pattern;
      if (std::max(w, h) > kEightSampleLongSide) {
        pattern.assign(kShowcaseJitter4.begin(), kShowcaseJitter4.end());
      } else {
        pattern.assign(kShowcaseJitter8.begin(), kShowcaseJitter8.end());
      }
      for (const auto& [x, y] : pattern) {
        step = exportCamera_->setProjectionMatrixWithCulling(showcaseJitteredProjection(projection, x, y, w, h),
                                                             kNear, kFar);
        co_await std::move(step);
        QCoro::Task<std::vector<std::uint8_t>> one = _captureExport();
        // The samples share one camera, so a capture has to finish before the next projection is
        // set.
        captures.push_back(co_await std::move(one));
      }
    } else {
      QCoro::Task<std::vector<std::uint8_t>> one = _captureExport();
      captures.push_back(co_await std::move(one));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // 9. The export view draws the live scene: put the live pose back, also after a failure.
  QCoro::Task<void> restoring = _restoreLiveScene();
  co_await std::move(restoring);
  // Thrown only once the live scene is back, so the caller gets the capture's own error and a
  // usable live view.
  if (failure) std::rethrow_exception(failure);

  // 10.
  if (captures.size() > 1) {
    // Only the jittered path, with its 4 or 8 samples, gets here; those are already at the target
    // size and need no downsampling afterwards.
    QCoro::Task<std::vector<std::uint8_t>> resolving = runIsolated(
        [samples = std::move(captures)] { return showcaseResolveSamples(samples); }, "showcase-resolve-samples");
    co_return co_await std::move(resolving);
  }
  if (k == 1) co_return std::move(captures.front());
  // The remaining case is k == 2: a 64 x 36 request holds a 128 x 72 capture here. The lambda is
  // mutable because a captured vector would otherwise be const, and std::move would copy it.
  QCoro::Task<std::vector<std::uint8_t>> filtering = runIsolated(
      [frame = std::move(captures.front()), w, h]() mutable { return showcaseDownsample(std::move(frame), 2 * w, 2 * h, 2); },
      "showcase-downsample");
  co_return co_await std::move(filtering);
}

QCoro::Task<void> CorvaneShowcaseBackend::_liveFrameSettled() {
  viewer::FrameScheduler& scheduler = viewer::FrameScheduler::instance();
  // Counts the requested delays, not the clock, so the limit means at most 2500 polls and the real
  // wait can be longer. Reaching it is no error: the export then goes ahead.
  for (int waited = 0; scheduler.isFrameInFlight() && waited < kLiveFrameWaitMs; waited += 2) {
    QCoro::Task<void> step = toolkit::delay(std::chrono::milliseconds(2));
    co_await std::move(step);
  }
}

QCoro::Task<void> CorvaneShowcaseBackend::_restoreLiveScene() {
  // Without an applied live state there is no pose to go back to.
  if (!lastState_ || !viewer_) co_return;
  // A copy, since lastState_ may be replaced while the fold is awaited; fold, icon and props then
  // still come from one state.
  const ShowcaseRenderState live = *lastState_;
  if (device_) device_->setTransform(live.devicePose);
  // A fold error is logged and not passed on, so the icon and props are still restored and
  // renderFrame() can still report its own failure.
  try {
    QCoro::Task<void> step = _applyFold(live);
    co_await std::move(step);
  } catch (const std::exception& e) {
    kCorvaneShowcaseBackendExportLog.warning(std::string("[showcase] live fold not restored after an export frame - ") + e.what());
  }
  _applyIcon(live);
  _applyProps(live);
}

QCoro::Task<std::vector<std::uint8_t>> CorvaneShowcaseBackend::_captureExport() {
  std::shared_ptr<viewer::FFIFilamentApp> app = _app();
  std::shared_ptr<viewer::View> view = exportView_;
  std::shared_ptr<viewer::SwapChain> chain = exportSwapChain_;
  // A coroutine lambda reads its captures from the closure, not from its own frame, so the closure
  // has to live until the task is done. The std::function kept by the awaiting coroutine sees to
  // that, also across retries.
  std::function<QCoro::Task<std::vector<std::uint8_t>>()> real = [app, view,
                                                                  chain]() -> QCoro::Task<std::vector<std::uint8_t>> {
    QCoro::Task<std::vector<viewer::CapturedView>> capturing =
        app->capture(chain, true, viewer::PixelDataType::UBYTE, view);
    std::vector<viewer::CapturedView> captured = co_await std::move(capturing);
    if (captured.empty()) throw std::runtime_error("Showcase export capture returned no view");
    co_return std::move(captured.front().pixels);
  };
  std::function<QCoro::Task<std::vector<std::uint8_t>>()> attempt = real;
  if (exportCapture_) {
    // The hook runs inside the attempt, so its failures go through the same retry rules as the
    // real capture's. It may call real or answer in its place.
    attempt = [hook = exportCapture_, view, real]() { return hook(view, real); };
  }
  QCoro::Task<std::vector<std::uint8_t>> retrying = _captureWithRetry(std::move(attempt));
  co_return co_await std::move(retrying);
}

// Runs capture until it succeeds, fails for a reason other than a busy GPU, or has used up
// kCaptureAttempts. The function is called anew for each attempt, so it must be repeatable.
QCoro::Task<std::vector<std::uint8_t>> CorvaneShowcaseBackend::_captureWithRetry(
    std::function<QCoro::Task<std::vector<std::uint8_t>>()> capture) {
  for (int attempt = 1;; ++attempt) {
    std::exception_ptr failure;
    bool busy = false;
    try {
      QCoro::Task<std::vector<std::uint8_t>> running = capture();
      std::vector<std::uint8_t> pixels = co_await std::move(running);
      co_return pixels;
    } catch (const std::exception& e) {
      // Busy is recognised by the message text alone; if the wording changes, such a failure is
      // thrown at the first attempt.
      busy = std::string(e.what()).find("Failed to begin frame") != std::string::npos;
      failure = std::current_exception();
    } catch (...) {
      failure = std::current_exception();
    }
    if (!busy || attempt >= kCaptureAttempts) std::rethrow_exception(failure);
    kCorvaneShowcaseBackendExportLog.info("[showcase] capture: GPU busy, retry " + std::to_string(attempt));
    // The wait grows linearly with the attempt number, and none follows the last attempt.
    QCoro::Task<void> waiting = sleep_(kCaptureBackOff * attempt);
    co_await std::move(waiting);
  }
}

QCoro::Task<std::shared_ptr<viewer::View>> CorvaneShowcaseBackend::_exportViewFor(
    std::shared_ptr<viewer::CorvaneViewerFFI> v, int width, int height) {
  // 1.
  if (exportView_ && exportSize_ == std::make_pair(width, height)) {
    // A copy: this compiler moves from a member named in co_return.
    std::shared_ptr<viewer::View> kept = exportView_;
    co_return kept;
  }
  // 2. Each object is kept as soon as it exists, so a failure half-way leaves nothing behind
  // that the next teardown would not find.
  QCoro::Task<void> step = _destroyExportView();
  // Leaves exportSize_ empty until the very end of this method. If a later step throws, the next
  // call finds no matching size and rebuilds instead of reusing a half-configured view.
  co_await std::move(step);
  std::shared_ptr<viewer::FFIFilamentApp> app = _app();
  QCoro::Task<std::shared_ptr<viewer::View>> makingView = app->createView();
  exportView_ = co_await std::move(makingView);
  std::shared_ptr<viewer::View> view = exportView_;
  step = view->setScene(v->view()->getScene());
  co_await std::move(step);
  QCoro::Task<std::shared_ptr<viewer::Camera>> makingCamera = app->createCamera();
  exportCamera_ = co_await std::move(makingCamera);
  step = view->setCamera(exportCamera_);
  co_await std::move(step);
  // The size already includes the supersampling factor, so a 64 x 36 export at k == 2 gets a 128 x
  // 72 target.
  QCoro::Task<std::shared_ptr<viewer::RenderTarget>> makingTarget = app->createRenderTarget(width, height);
  exportTarget_ = co_await std::move(makingTarget);
  step = view->setRenderTarget(exportTarget_);
  co_await std::move(step);
  step = view->setViewport(width, height);
  co_await std::move(step);
  // 3.
  step = view->setBlendMode(viewer::BlendMode::opaque);
  co_await std::move(step);
  step = view->setPostProcessing(true);
  co_await std::move(step);
  step = view->setAntiAliasing(false, true, false);
  co_await std::move(step);
  step = view->setBloom(true, 0.08);
  co_await std::move(step);
  step = view->setShadowsEnabled(true);
  co_await std::move(step);
  step = _softShadows(view);
  co_await std::move(step);
  step = view->setAmbientOcclusionOptions(exportAmbientOcclusion());
  co_await std::move(step);
  const ShowcaseDofOptions dof{1.0, 0, false};
  step = view->setDepthOfField(true, 17, dof.cocScale, dof.maxCoc, dof.nativeResolution);
  co_await std::move(step);
  // These records describe the view just built and are reset along with it; renderFrame() then
  // fits depth of field to the shot's lens through _syncDof().
  lastExportDof_ = dof;
  exportDofOn_ = true;
  // 4.
  step = _applyGrade(view, grade_);
  co_await std::move(step);
  exportSize_ = std::make_pair(width, height);
  co_return view;
}

QCoro::Task<void> CorvaneShowcaseBackend::_destroyExportView() {
  // Cleared first: nothing reaches a half-destroyed export view.
  std::shared_ptr<viewer::View> view = std::exchange(exportView_, nullptr);
  std::shared_ptr<viewer::Camera> camera = std::exchange(exportCamera_, nullptr);
  std::shared_ptr<viewer::RenderTarget> target = std::exchange(exportTarget_, nullptr);
  std::shared_ptr<viewer::SwapChain> chain = std::exchange(exportSwapChain_, nullptr);
  exportSize_.reset();
  lastExportDof_.reset();
  exportDofOn_.reset();
  // With the viewer or app gone, dropping the references is all that is done; the engine calls
  // below need both.
  if (!viewer_ || !app_) co_return;
  std::shared_ptr<viewer::FFIFilamentApp> app = app_;
  if (view) {
    // The view goes first, since it still refers to the target, the camera and its grading.
    QCoro::Task<void> step = app->destroyView(view);
    co_await std::move(step);
    if (auto it = gradings_.find(view.get()); it != gradings_.end()) {
      std::shared_ptr<viewer::ColorGrading> grading = it->second;
      // Erased before the await, as the iterator might not survive a suspension. The key is a raw
      // pointer, so a stale entry could be taken for that of a later view at the same address.
      gradings_.erase(it);
      step = grading->dispose();
      co_await std::move(step);
    }
  }
  if (target) {
    // The render target does not own its textures: they go after it (read before, since a
    // destroyed target cannot be asked for them).
    const std::shared_ptr<viewer::Texture> color = target->getColorTexture();
    const std::shared_ptr<viewer::Texture> depth = target->getDepthTexture();
    QCoro::Task<void> step = target->destroy();
    co_await std::move(step);
    for (const std::shared_ptr<viewer::Texture>& texture : {color, depth}) {
      if (!texture || !texture->handle()) continue;
      step = texture->destroy();
      co_await std::move(step);
    }
  }
  if (camera) {
    // Read while the camera still exists; the entity is released separately, after it.
    const ::EntityId entity = camera->getEntity();
    QCoro::Task<void> step = camera->destroy();
    co_await std::move(step);
    step = app->destroyEntity(entity);
    co_await std::move(step);
  }
  if (chain) {
    QCoro::Task<void> step = app->destroySwapChain(chain);
    co_await std::move(step);
  }
}

}  // namespace kestrune

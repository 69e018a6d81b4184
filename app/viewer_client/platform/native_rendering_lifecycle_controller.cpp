/*
 * Keeps a set of reasons against rendering and turns each change of it into stop, start, pause or
 * resume calls on the frame scheduler. Hiding the application stops the scheduler outright, while
 * explicit pauses and texture mutations only pause it. A resume goes through only when the set is
 * empty and the surfaces query reports nothing unavailable. The lifecycle listener and the
 * detached resume share the alive_ flag, which tells them when the controller is gone.
 */
#include "app/viewer_client/platform/native_rendering_lifecycle_controller.h"
#include "app/core/exception_text.h"

#include <string>

#include "app/viewer_client/implementation/ffi_filament_app.h"
#include "toolkit/async/detach.h"

namespace kestrune::viewer {

// The default provider asks for the engine object at each call, so the controller can be built
// before that object exists.
NativeRenderingLifecycleController::NativeRenderingLifecycleController(SurfacesQuery hasUnavailableSurfaces,
                                                                       PostFrameHook postFrameHook,
                                                                       Dependencies dependencies)
    : hasUnavailableSurfaces_(std::move(hasUnavailableSurfaces)),
      postFrameHook_(std::move(postFrameHook)),
      scheduler_(dependencies.scheduler ? dependencies.scheduler : &FrameScheduler::instance()),
      app_(dependencies.app ? std::move(dependencies.app)
                            : AppProvider([] { return std::shared_ptr<FilamentApp>(FFIFilamentApp::instance()); })),
      lifecycle_(dependencies.lifecycle ? std::move(dependencies.lifecycle)
                                        : std::make_shared<QtAppLifecycleSource>()) {}

NativeRenderingLifecycleController::~NativeRenderingLifecycleController() {
  *alive_ = false;
  lifecycle_->setListener({});
}

bool NativeRenderingLifecycleController::shouldPause() const {
  if (!reasons_.empty()) return true;
  // An empty surfaces query counts as nothing unavailable.
  return hasUnavailableSurfaces_ && hasUnavailableSurfaces_();
}

void NativeRenderingLifecycleController::observeLifecycle(bool observe) {
  if (!observe) {
    lifecycle_->setListener({});
    return;
  }
  // The listener holds the flag weakly: once the controller is freed the lock fails, and during
  // destruction the flag is already false.
  std::weak_ptr<bool> alive = alive_;
  lifecycle_->setListener([this, alive](AppLifecycleState state) {
    if (auto a = alive.lock(); a && *a) onLifecycleStateChanged(state);
  });
}

void NativeRenderingLifecycleController::prepareForInitialization() {
  scheduler_->reset();
  observeLifecycle(false);
}

QCoro::Task<void> NativeRenderingLifecycleController::start() {
  scheduler_->setOnFrame([this] { return renderFrame(); });
  QCoro::Task<void> starting = scheduler_->start();
  co_await std::move(starting);
  observeLifecycle(true);
  // A state reached before the listener was set is applied here; if the application is hidden, the
  // scheduler just started is stopped again.
  syncLifecycleState();
  if (shouldPause()) scheduler_->pause();
}

void NativeRenderingLifecycleController::stop() {
  scheduler_->stop();
  observeLifecycle(false);
}

void NativeRenderingLifecycleController::pauseExplicitly() {
  reasons_.insert(RenderingPauseReason::explicitPause);
  scheduler_->pause();
}

void NativeRenderingLifecycleController::resumeExplicitly() {
  reasons_.erase(RenderingPauseReason::explicitPause);
  resumeRenderingIfReady();
}

void NativeRenderingLifecycleController::resumeRenderingIfReady() {
  if (!shouldPause()) scheduler_->resume();
}

void NativeRenderingLifecycleController::onLifecycleStateChanged(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::resumed:
      // The lambda takes self and the flag as parameters, which the coroutine keeps in its own
      // frame; captures would die with the temporary lambda while the coroutine is still
      // suspended.
      toolkit::detach(
          [](NativeRenderingLifecycleController* self, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
            try {
              QCoro::Task<void> resuming = self->resumeFromLifecycle();
              co_await std::move(resuming);
            } catch (...) {
              if (*alive) self->log_.error("Failed to resume frame scheduler: " + exceptionText(std::current_exception()));
            }
          }(this, alive_),
          "NativeRenderingLifecycleController resume");
      break;
    case AppLifecycleState::inactive:
      break;
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
    case AppLifecycleState::detached:
      if (suspendForLifecycle()) log_.info("App hidden, frame scheduler suspended");
      break;
  }
}

bool NativeRenderingLifecycleController::suspendForLifecycle() {
  if (!reasons_.insert(RenderingPauseReason::lifecycle).second) return false;
  scheduler_->stop();
  return true;
}

QCoro::Task<void> NativeRenderingLifecycleController::resumeFromLifecycle() {
  // The reason goes even when no engine object exists; the scheduler then stays stopped until
  // start is called.
  const bool wasPresent = reasons_.erase(RenderingPauseReason::lifecycle) > 0;
  if (!wasPresent || !app_()) co_return;
  std::shared_ptr<bool> alive = alive_;
  QCoro::Task<void> starting = scheduler_->start();
  co_await std::move(starting);
  // The controller may have been destroyed during the wait, so no member is read before this test.
  if (!*alive) co_return;
  if (shouldPause()) {
    scheduler_->pause();
  } else {
    scheduler_->resume();
  }
  log_.info("App foregrounded, frame scheduler resumed");
}

void NativeRenderingLifecycleController::syncLifecycleState() {
  if (auto state = lifecycle_->current()) onLifecycleStateChanged(*state);
}

QCoro::Task<void> NativeRenderingLifecycleController::renderFrame() {
  std::shared_ptr<FilamentApp> app = app_();
  if (!app) co_return;
  QCoro::Task<void> rendering = app->render();
  co_await std::move(rendering);
  if (postFrameHook_) {
    QCoro::Task<void> hook = postFrameHook_();
    co_await std::move(hook);
  }
}

// Reasons are a set, not a count: with two overlapping mutations the end of the first would lift
// the pause for both, so callers must run them one at a time.
void NativeRenderingLifecycleController::beginTextureMutation() {
  reasons_.insert(RenderingPauseReason::textureMutation);
  scheduler_->pause();
}

void NativeRenderingLifecycleController::endTextureMutation() {
  reasons_.erase(RenderingPauseReason::textureMutation);
  resumeRenderingIfReady();
}

QCoro::Task<void> NativeRenderingLifecycleController::fenceRendering() {
  // The pause set beforehand keeps new frames away, so this poll, once a millisecond, has only the
  // current frame to outwait.
  while (scheduler_->isFrameInFlight()) {
    QCoro::Task<void> wait = toolkit::delay(std::chrono::milliseconds(1));
    co_await std::move(wait);
  }
  if (std::shared_ptr<FilamentApp> app = app_()) {
    QCoro::Task<void> draining = app->drainRequestFrameHooks();
    co_await std::move(draining);
    QCoro::Task<void> flushing = app->flush();
    co_await std::move(flushing);
  }
}

}  // namespace kestrune::viewer

// FrameScheduler_* exports: the one process-wide scheduler, the frame-rate target and
// the native render loop that renders the render manager on a render thread.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "c_api/twin.h"
#include "rendering/frame_clock.h"
#include "rendering/frame_scheduler.h"
#include "rendering/render_manager.h"
#include "rendering/render_thread.h"

using namespace corvane;
using namespace corvane::c_api;

namespace {

struct SchedulerState {
  std::unique_ptr<FrameScheduler> current;
  std::atomic<int32_t> targetFps{0};
  // Read by the scheduler's worker and the caller, written by the caller.
  std::atomic<TRenderManager*> renderManager{nullptr};
  std::atomic<RenderThread*> renderThread{nullptr};
  std::atomic<PostRenderCallback> postRender{nullptr};
  std::atomic<void*> postRenderUser{nullptr};
  std::atomic<bool> renderInFlight{false};
  FrameThrottle requestThrottle;

  // The worker must not outlive the library's state.
  ~SchedulerState() {
    if (current) current->stop();
  }
};

SchedulerState& state() {
  static SchedulerState instance;
  return instance;
}

void dropCurrent() {
  SchedulerState& s = state();
  if (s.current) {
    s.current->stop();
    s.current.reset();
  }
}

FrameScheduler& install(std::unique_ptr<FrameScheduler> next) {
  SchedulerState& s = state();
  dropCurrent();
  s.current = std::move(next);
  s.current->setTargetFps(s.targetFps.load());
  return *s.current;
}

// At most one native-loop render is queued or running; ticks meanwhile are dropped.
bool nativeRenderStep(uint64_t frameTimeNanos) {
  SchedulerState& s = state();
  TRenderManager* manager = s.renderManager.load();
  RenderThread* thread = s.renderThread.load();
  if (!manager || !thread) return false;
  if (s.renderInFlight.exchange(true)) return false;
  const PostRenderCallback callback = s.postRender.load();
  void* user = s.postRenderUser.load();
  try {
    thread->append([manager, frameTimeNanos, callback, user] {
      runGuarded([&] { (void)manager->render(frameTimeNanos); });
      if (callback) runGuarded([&] { callback(user); });
      state().renderInFlight.store(false, std::memory_order_release);
    });
  } catch (...) {
    s.renderInFlight.store(false);
    return false;
  }
  return true;
}

}  // namespace

CORVANE_EXPORT void FrameScheduler_start(void (*callback)(uint64_t), int32_t fps) {
  guardedVoid([&] {
    FrameScheduler::TickCallback tick;
    if (callback) tick = [callback](uint64_t t) { callback(t); };
    install(std::make_unique<DisplayFrameScheduler>(fps)).start(std::move(tick));
  });
}

CORVANE_EXPORT void FrameScheduler_startWithPort(int64_t port, int32_t fps) {
  guardedVoid([&] { install(std::make_unique<DisplayFrameScheduler>(fps)).startWithPort(port); });
}

CORVANE_EXPORT void FrameScheduler_startNativeRenderLoop(int32_t fps) {
  guardedVoid([&] {
    install(std::make_unique<TimerFrameScheduler>(fps)).start([](uint64_t t) {
      (void)nativeRenderStep(t);
    });
  });
}

CORVANE_EXPORT void FrameScheduler_stop() {
  guardedVoid([&] {
    SchedulerState& s = state();
    dropCurrent();
    while (s.renderInFlight.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    s.renderManager.store(nullptr);
    s.renderThread.store(nullptr);
    s.postRender.store(nullptr);
    s.postRenderUser.store(nullptr);
  });
}

CORVANE_EXPORT void FrameScheduler_setTargetFps(int32_t fps) {
  SchedulerState& s = state();
  s.targetFps.store(fps < 0 ? 0 : fps);
  if (s.current) s.current->setTargetFps(fps);
}

CORVANE_EXPORT bool FrameScheduler_requestRender(uint64_t frameTimeNanos) {
  return guarded<bool>(false, [&] {
    SchedulerState& s = state();
    const int32_t target = s.targetFps.load();
    FrameThrottle& throttle = s.requestThrottle;
    if (target == 0) {
      throttle.reset();
      return nativeRenderStep(frameTimeNanos);
    }
    if (throttle.lastFps != target || throttle.deadline == 0) {
      // The grid starts at this request even when the render is refused.
      throttle.lastFps = target;
      throttle.deadline = frameTimeNanos;
      const bool queued = nativeRenderStep(frameTimeNanos);
      if (queued) throttle.deadline = frameTimeNanos + FrameThrottle::periodFor(target);
      return queued;
    }
    uint64_t next = 0;
    if (!throttle.nextDeadline(frameTimeNanos, target, next)) return false;
    const bool queued = nativeRenderStep(frameTimeNanos);
    if (queued) throttle.deadline = next;
    return queued;
  });
}

CORVANE_EXPORT void FrameScheduler_setRenderManager(TRenderManager* manager) {
  state().renderManager.store(manager);
}

CORVANE_EXPORT void FrameScheduler_setRenderThread(RenderThread* thread) {
  state().renderThread.store(thread);
}

CORVANE_EXPORT void FrameScheduler_setPostRenderCallback(PostRenderCallback callback, void* user) {
  SchedulerState& s = state();
  s.postRenderUser.store(user);
  s.postRender.store(callback);
}

CORVANE_EXPORT int64_t FrameScheduler_steadyClockUs() {
  return static_cast<int64_t>(rendering::steadyClockNanos() / 1000);
}

CORVANE_EXPORT int32_t FrameScheduler_initPortApi(void* /*data*/) {
  // The host runtime of this system (the toolkit's event loop) has no native ports,
  // so no port-messaging functions can be bound from any data: ticks of a port
  // start are never posted.
  return -1;
}

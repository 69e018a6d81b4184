// RenderThread_* exports.
#include "c_api/twin.h"
#include "rendering/render_thread.h"
#include "rendering/visibility.h"

using namespace corvane;
using namespace corvane::c_api;

// Exposes the creation and destruction of render threads, lets callers queue bare functions on the
// active or default thread, and registers which object owns another.
CORVANE_EXPORT TRenderThread* RenderThread_create() {
  return guarded<TRenderThread*>(nullptr, [] { return rendering::createDefaultThread(); });
}

CORVANE_EXPORT TRenderThread* RenderThread_createForCanvas(const char* selector) {
  return guarded<TRenderThread*>(nullptr, [&] { return rendering::createCanvasThread(selector); });
}

CORVANE_EXPORT void RenderThread_destroy(TRenderThread* thread) {
  guardedVoid([&] { rendering::destroyThread(thread); });
}

CORVANE_EXPORT void RenderThread_addTask(void (*function)()) {
  guardedVoid([&] {
    // The pointer is captured by value because the task can run after this call has returned. A
    // null function is still queued but does nothing.
    queueOn(rendering::activeOrDefaultThread(), [function] {
      if (function) function();
    });
  });
}

CORVANE_EXPORT const char* RenderThread_getActiveCanvasSelector() {
  return guarded<const char*>(RenderThread::kDefaultSelector, [] {
    RenderThread* thread = rendering::activeOrDefaultThread();
    // Without a thread the default selector is returned, so callers get a usable string either
    // way.
    return thread ? thread->canvasSelector() : RenderThread::kDefaultSelector;
  });
}

CORVANE_EXPORT void RenderThread_registerOwnerFromOwner(void* object, void* owner) {
  guardedVoid([&] { rendering::registerOwnerFromOwner(object, owner); });
}

CORVANE_EXPORT void execute_queue() {}

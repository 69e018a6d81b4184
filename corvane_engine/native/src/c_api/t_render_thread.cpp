// RenderThread_* exports.
#include "c_api/twin.h"
#include "rendering/render_thread.h"
#include "rendering/visibility.h"

using namespace corvane;
using namespace corvane::c_api;

// Exposes render threads to C callers as untyped pointers; the pointer given to destroy is cast
// straight back, so it must come from one of the create exports. Tasks and the selector query name
// no thread and use whatever activeOrDefaultThread returns.
CORVANE_EXPORT void* RenderThread_create() {
  return guarded<void*>(nullptr, [] { return static_cast<void*>(rendering::createDefaultThread()); });
}

CORVANE_EXPORT void* RenderThread_createForCanvas(const char* selector) {
  return guarded<void*>(nullptr,
                        [&] { return static_cast<void*>(rendering::createCanvasThread(selector)); });
}

CORVANE_EXPORT void RenderThread_destroy(void* thread) {
  guardedVoid([&] { rendering::destroyThread(static_cast<RenderThread*>(thread)); });
}

CORVANE_EXPORT void RenderThread_addTask(void (*function)()) {
  guardedVoid([&] {
    // The pointer is captured by value since the job can run after this call returns; null is
    // tested inside the job.
    queueOn(rendering::activeOrDefaultThread(), [function] {
      if (function) function();
    });
  });
}

CORVANE_EXPORT const char* RenderThread_getActiveCanvasSelector() {
  return guarded<const char*>(RenderThread::kDefaultSelector, [] {
    RenderThread* thread = rendering::activeOrDefaultThread();
    return thread ? thread->canvasSelector() : RenderThread::kDefaultSelector;
  });
}

CORVANE_EXPORT void RenderThread_registerOwnerFromOwner(void* object, void* owner) {
  guardedVoid([&] { rendering::registerOwnerFromOwner(object, owner); });
}

CORVANE_EXPORT void execute_queue() {}

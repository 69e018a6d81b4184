// RenderManager_* exports and their render-thread twins.
#include "c_api/api_types.h"
#include "c_api/twin.h"
#include "rendering/render_manager.h"
#include "scene/animation_manager.h"

using namespace corvane;
using namespace corvane::c_api;

// Forwards calls on a RenderManager from plain exported functions to the object, with guarded
// supplying a fallback result where one is needed. Each plain export works directly on the calling
// thread, while its RenderThread variant queues the same export on the thread found for the
// manager and answers with the caller's request id. The caller owns the manager from
// RenderManager_create until RenderManager_destroy. Queued tasks hold only raw pointers, so the
// manager and the other objects passed in must outlive the tasks that use them.
CORVANE_EXPORT TRenderManager* RenderManager_create(TEngine* engine, TRenderer* renderer) {
  return guarded<TRenderManager*>(nullptr, [&] { return new RenderManager(engine, renderer); });
}

CORVANE_EXPORT void RenderManager_destroy(TRenderManager* manager) {
  // Deleting null does nothing. Any other pointer is invalid afterwards, so tasks queued for this
  // manager have to be finished first.
  guardedVoid([&] { delete manager; });
}

CORVANE_EXPORT bool RenderManager_render(TRenderManager* manager, uint64_t frameTimeNanos) {
  // False is both a possible answer from render and the fallback result, so it does not tell the
  // two apart.
  return guarded<bool>(false, [&] { return manager->render(frameTimeNanos); });
}

CORVANE_EXPORT void RenderManager_setRenderable(TRenderManager* manager, TSwapChain* swapChain,
                                                TView** views, uint8_t count) {
  // The views array must hold at least count entries. As count is a uint8_t, one call can pass at
  // most 255 views.
  guardedVoid([&] { manager->setRenderable(swapChain, views, count); });
}

CORVANE_EXPORT void RenderManager_removeSwapChain(TRenderManager* manager, TSwapChain* swapChain) {
  guardedVoid([&] { manager->removeSwapChain(swapChain); });
}

CORVANE_EXPORT void RenderManager_addAnimationManager(TRenderManager* manager,
                                                      TAnimationManager* animationManager) {
  guardedVoid([&] { manager->addAnimationManager(animationManager); });
}

CORVANE_EXPORT void RenderManager_removeAnimationManager(TRenderManager* manager,
                                                         TAnimationManager* animationManager) {
  guardedVoid([&] { manager->removeAnimationManager(animationManager); });
}

CORVANE_EXPORT void RenderManager_requestRender(TRenderManager* manager) {
  guardedVoid([&] { manager->requestRender(); });
}

CORVANE_EXPORT void RenderManager_setPaused(TRenderManager* manager, bool paused) {
  guardedVoid([&] { manager->setPaused(paused); });
}

// The manager needs no thread of its own: its twins run on the thread that the
// owner lookup finds (the active or the default render thread).
CORVANE_EXPORT void RenderManager_attachToRenderThread(TRenderManager* /*manager*/) {}
// Empty like its attach counterpart: no attachment is recorded, so there is none to undo and the
// order of the two calls does not matter.
CORVANE_EXPORT void RenderManager_detachFromRenderThread(TRenderManager* /*manager*/) {}

// ---- twins ----

CORVANE_EXPORT void RenderManager_renderRenderThread(TRenderManager* manager,
                                                     uint64_t frameTimeNanos, uint32_t requestId,
                                                     IdCallback callback) {
  guardedVoid([&] {
    // The thread is looked up here, on the calling thread, and not inside a queue helper as in the
    // other twins, because this one appends its task directly.
    RenderThread* thread = rendering::threadForObject(manager);
    // Returning here means that nothing is queued, so the callback is called only for frames that
    // reached a render thread.
    if (!thread) {
      CORVANE_LOG_ONCE("WARNING - no render thread; a render thread call was dropped");
      return;
    }
    // A plain queued task: frames are the hot path and need no completion handle.
    thread->append([manager, frameTimeNanos, requestId, callback] {
      // The guard keeps a failing frame from skipping the callback below. The result of render is
      // discarded, so the callback says that the task ran, not that a frame was drawn.
      runGuarded([&] { (void)RenderManager_render(manager, frameTimeNanos); });
      // Runs on the render thread, after the frame. The id is reinterpreted as signed: 7 stays 7,
      // but 4294967295 arrives as -1, so callers comparing ids must convert them back.
      if (callback) callback(static_cast<int32_t>(requestId));
    });
  });
}

CORVANE_EXPORT void RenderManager_setRenderableRenderThread(TRenderManager* manager,
                                                            TSwapChain* swapChain, TView** views,
                                                            uint8_t count, uint32_t requestId,
                                                            IdCallback callback) {
  guardedVoid([&] {
    // The caller keeps the array valid until the callback; it is read when the task runs.
    queueIdTwin(manager, requestId, callback,
                [=] { RenderManager_setRenderable(manager, swapChain, views, count); });
  });
}

CORVANE_EXPORT void RenderManager_removeSwapChainRenderThread(TRenderManager* manager,
                                                              TSwapChain* swapChain,
                                                              uint32_t requestId,
                                                              IdCallback callback) {
  guardedVoid([&] {
    // The swap chain is captured as a pointer and stays in use by the manager until the task has
    // run, so it should be kept alive until the callback.
    queueIdTwin(manager, requestId, callback,
                [=] { RenderManager_removeSwapChain(manager, swapChain); });
  });
}

CORVANE_EXPORT void RenderManager_addAnimationManagerRenderThread(TRenderManager* manager,
                                                                  TAnimationManager* animationManager,
                                                                  uint32_t requestId,
                                                                  IdCallback callback) {
  guardedVoid([&] {
    // Before the callback, the animation manager may not have been added yet; a caller that
    // depends on it has to wait for the request id.
    queueIdTwin(manager, requestId, callback,
                [=] { RenderManager_addAnimationManager(manager, animationManager); });
  });
}

CORVANE_EXPORT void RenderManager_removeAnimationManagerRenderThread(
    TRenderManager* manager, TAnimationManager* animationManager, uint32_t requestId,
    IdCallback callback) {
  guardedVoid([&] {
    // The removal happens when the task runs, not when this returns, so the animation manager must
    // not be freed before the callback.
    queueIdTwin(manager, requestId, callback,
                [=] { RenderManager_removeAnimationManager(manager, animationManager); });
  });
}

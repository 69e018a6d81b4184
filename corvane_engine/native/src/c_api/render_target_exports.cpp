// RenderTarget_* exports and their render-thread twins.
#include <filament/Engine.h>
#include <filament/RenderTarget.h>
#include <filament/Texture.h>

#include "c_api/api_types.h"
#include "c_api/twin.h"
#include "rendering/live_objects.h"

using namespace corvane;
using namespace corvane::c_api;
using filament::RenderTarget;

// Creates and destroys Filament render targets and reads back their attachments, keeping the
// live-object records in step. A target needs both a color and a depth texture; with either
// missing, an error is logged and nullptr is returned. A successful build is recorded with its
// engine, and RenderTarget_destroy removes that record. The RenderThread variants queue these same
// functions and pass on either the result or a request id.
CORVANE_EXPORT TRenderTarget* RenderTarget_create(TEngine* engine, TTexture* color, TTexture* depth) {
  return guarded<TRenderTarget*>(nullptr, [&]() -> TRenderTarget* {
    if (!color || !depth) {
      rendering::logLine("Error: %s:%d Color & depth attachments must be provided", __FILE__, 27);
      return nullptr;
    }
    TRenderTarget* target = RenderTarget::Builder()
                                .texture(RenderTarget::AttachmentPoint::COLOR, color)
                                .texture(RenderTarget::AttachmentPoint::DEPTH, depth)
                                .build(*engine);
    rendering::liveObjectMade(rendering::LiveKind::renderTarget, target, engine);
    return target;
  });
}

CORVANE_EXPORT bool RenderTarget_destroy(TEngine* engine, TRenderTarget* renderTarget) {
  return guarded<bool>(false, [&] {
    // Filament answers false for a target that this engine does not own.
    const bool destroyed = engine->destroy(renderTarget);
    // The record is dropped only after a confirmed destroy, so a refused target stays listed as
    // live. The pointer serves only as a key here, since the object is already gone.
    if (destroyed) rendering::liveObjectGone(rendering::LiveKind::renderTarget, renderTarget);
    return destroyed;
  });
}

CORVANE_EXPORT TTexture* RenderTarget_getColorTexture(TRenderTarget* renderTarget) {
  return guarded<TTexture*>(nullptr, [&] {
    // Returns the texture given at creation, with no transfer of ownership; the caller must not
    // treat it as a new object.
    return renderTarget->getTexture(RenderTarget::AttachmentPoint::COLOR);
  });
}

CORVANE_EXPORT TTexture* RenderTarget_getDepthTexture(TRenderTarget* renderTarget) {
  return guarded<TTexture*>(nullptr, [&] {
    return renderTarget->getTexture(RenderTarget::AttachmentPoint::DEPTH);
  });
}

CORVANE_EXPORT void RenderTarget_createRenderThread(TEngine* engine, TTexture* color, TTexture* depth,
                                                    void (*callback)(TRenderTarget*)) {
  guardedVoid([&] {
    queueResultTwin<TRenderTarget*>(engine, callback, true,
                                    [=] { return RenderTarget_create(engine, color, depth); });
  });
}

CORVANE_EXPORT void RenderTarget_destroyRenderThread(TEngine* engine, TRenderTarget* renderTarget,
                                                     uint32_t requestId, IdCallback callback) {
  guardedVoid([&] {
    // The bool result is dropped because the callback carries only the request id, so the caller
    // learns that the task ran but not whether the target was destroyed.
    queueIdTwin(engine, requestId, callback,
                [=] { (void)RenderTarget_destroy(engine, renderTarget); });
  });
}

CORVANE_EXPORT void RenderTarget_getColorTextureRenderThread(TRenderTarget* renderTarget,
                                                             void (*callback)(TTexture*)) {
  guardedVoid([&] {
    // Uses the render target itself for the thread lookup, as no engine is passed.
    queueResultTwin<TTexture*>(renderTarget, callback, false,
                               [=] { return RenderTarget_getColorTexture(renderTarget); });
  });
}

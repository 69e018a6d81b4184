// Renderer_* exports and their render-thread twins.
#include <filament/Engine.h>
#include <filament/RenderTarget.h>
#include <filament/Renderer.h>
#include <filament/View.h>
#include <backend/PixelBufferDescriptor.h>

#include "c_api/api_types.h"
#include "c_api/twin.h"
#include "rendering/color_grading_state.h"
#include "rendering/frame_clock.h"
#include "rendering/picking.h"
#include "rendering/plugin_registry.h"

using namespace corvane;
using namespace corvane::c_api;
using filament::backend::PixelBufferDescriptor;
using filament::backend::PixelDataFormat;
using filament::backend::PixelDataType;

namespace corvane {

// One per read-back request; the engine posts its release when the pixels have
// landed, which frees the handler. The caller's buffer is never freed here.
class CaptureCallbackHandler {
 public:
  // Static so that it fits the plain function pointer of the buffer descriptor; the handler itself
  // travels as the user pointer.
  static void release(void* /*buffer*/, size_t /*size*/, void* user) {
    static_cast<CaptureCallbackHandler*>(user)->post();
  }
  // The handler deletes itself, so it must come from new, must be posted exactly once and must not
  // be touched afterwards.
  void post() { delete this; }
};

}  // namespace corvane

CORVANE_EXPORT bool Renderer_beginFrame(TRenderer* renderer, TSwapChain* swapChain,
                                        uint64_t vsyncNanos) {
  return guarded<bool>(false, [&] {
    // False means that Filament wants this frame skipped: the caller then must not render or end
    // it, and the plug-ins do not advance either. A vsync time of 0 goes to Filament unchanged,
    // while the plug-ins get the steady clock's time instead, so they do not see a zero.
    const bool began = renderer->beginFrame(swapChain, vsyncNanos);
    // Plug-ins advance once for every frame that is rendered.
    if (began) plugin::updatePlugins(vsyncNanos != 0 ? vsyncNanos : rendering::steadyClockNanos());
    return began;
  });
}

// Belongs only after a Renderer_beginFrame that returned true.
CORVANE_EXPORT void Renderer_endFrame(TRenderer* renderer) {
  guardedVoid([&] { renderer->endFrame(); });
}

CORVANE_EXPORT void Renderer_render(TRenderer* renderer, TView* view) {
  guardedVoid([&] {
    {
      // The exposure object lives just for this inner block, so whatever it does in its destructor
      // happens right after the render call and before picks are resolved. Removing the braces
      // would change that order.
      rendering::ScopedGradingExposure exposure(view);
      renderer->render(view);
    }
    // Comes after the render call, so pending picks are resolved for a view that has just been
    // rendered.
    rendering::resolvePendingPicks(*renderer->getEngine(), view);
  });
}

// The same steps as Renderer_render, but for a view drawn outside a frame: Filament requires this
// call not to sit between beginFrame and endFrame, and the view to have its own render target.
CORVANE_EXPORT void Renderer_renderStandaloneView(TRenderer* renderer, TView* view) {
  guardedVoid([&] {
    {
      rendering::ScopedGradingExposure exposure(view);
      renderer->renderStandaloneView(view);
    }
    rendering::resolvePendingPicks(*renderer->getEngine(), view);
  });
}

CORVANE_EXPORT void Renderer_readPixels(TRenderer* renderer, uint32_t width, uint32_t height,
                                        uint32_t xOffset, uint32_t yOffset,
                                        TRenderTarget* renderTarget, int32_t format, int32_t type,
                                        uint8_t* buffer, uint64_t bufferSize) {
  guardedVoid([&] {
    // One handler for each request. From here on the descriptor's callback is what frees it, so it
    // needs no delete in this function.
    auto* handler = new CaptureCallbackHandler();
    // The 1, 0, 0 and width are the row alignment, the left and top offsets, and the row length in
    // pixels: rows are packed without padding, starting at the buffer's first byte. Reading 100 by
    // 50 pixels of four bytes each takes 400 bytes a row and 20000 in all. The format and type
    // numbers are cast unchecked, so they must match Filament's enums.
    PixelBufferDescriptor descriptor(buffer, static_cast<size_t>(bufferSize),
                                     static_cast<PixelDataFormat>(format),
                                     static_cast<PixelDataType>(type), 1, 0, 0, width,
                                     &CaptureCallbackHandler::release, handler);
    // Without a render target the pixels come from the current swap chain, which requires an open
    // frame. In both branches the call returns before the pixels have landed, so the buffer must
    // stay alive until then. The descriptor is move-only and goes to exactly one of them.
    if (renderTarget) {
      renderer->readPixels(renderTarget, xOffset, yOffset, width, height, std::move(descriptor));
    } else {
      renderer->readPixels(xOffset, yOffset, width, height, std::move(descriptor));
    }
  });
}

CORVANE_EXPORT void Renderer_setClearOptions(TRenderer* renderer, double r, double g, double b,
                                             double a, uint8_t clearStencil, bool clear,
                                             bool discard) {
  guardedVoid([&] {
    // Built from scratch at each call, so a call replaces the earlier options as a whole and does
    // not merge with them.
    filament::Renderer::ClearOptions options;
    options.clearColor = {float(r), float(g), float(b), float(a)};
    options.clear = clear;
    options.discard = discard;
    // Only the stencil value is dropped; colour, clear and discard still take effect.
    if (clearStencil != 0) {
      CORVANE_LOG_ONCE("WARNING - clear stencil values are not supported; the value has no effect");
    }
    renderer->setClearOptions(options);
  });
}

// The double is accepted but has no effect, and the history length is fixed at 15 instead of being
// a parameter. The interval counts display refreshes: 2 on a 60 Hz display aims at 30 frames a
// second.
CORVANE_EXPORT void Renderer_setFrameRateOptions(TRenderer* renderer, float headRoomRatio,
                                                 float scaleRate, double /*ignored*/,
                                                 uint8_t interval) {
  guardedVoid([&] {
    filament::Renderer::FrameRateOptions options;
    options.headRoomRatio = headRoomRatio;
    options.scaleRate = scaleRate;
    options.history = 15;
    options.interval = interval;
    renderer->setFrameRateOptions(options);
  });
}

CORVANE_EXPORT void Renderer_beginFrameRenderThread(TRenderer* renderer, TSwapChain* swapChain,
                                                    uint64_t vsyncNanos, void (*callback)(bool)) {
  guardedVoid([&] {
    // The answer comes through the callback, because whether the frame may be rendered is known
    // only once the queued call has run. The plug-in update inside Renderer_beginFrame moves to
    // the queued job with it.
    queueResultTwin<bool>(renderer, callback, false,
                          [=] { return Renderer_beginFrame(renderer, swapChain, vsyncNanos); });
  });
}

CORVANE_EXPORT void Renderer_endFrameRenderThread(TRenderer* renderer, uint32_t requestId,
                                                  IdCallback callback) {
  guardedVoid([&] { queueIdTwin(renderer, requestId, callback, [=] { Renderer_endFrame(renderer); }); });
}

CORVANE_EXPORT void Renderer_renderRenderThread(TRenderer* renderer, TView* view, uint32_t requestId,
                                                IdCallback callback) {
  guardedVoid([&] {
    // The view is captured as a pointer, so it must not be destroyed before this job has run.
    queueIdTwin(renderer, requestId, callback, [=] { Renderer_render(renderer, view); });
  });
}

CORVANE_EXPORT void Renderer_renderStandaloneViewRenderThread(TRenderer* renderer, TView* view,
                                                              uint32_t requestId,
                                                              IdCallback callback) {
  guardedVoid([&] {
    queueIdTwin(renderer, requestId, callback, [=] { Renderer_renderStandaloneView(renderer, view); });
  });
}

CORVANE_EXPORT void Renderer_readPixelsRenderThread(TRenderer* renderer, uint32_t width,
                                                    uint32_t height, uint32_t xOffset,
                                                    uint32_t yOffset, TRenderTarget* renderTarget,
                                                    int32_t format, int32_t type, uint8_t* buffer,
                                                    uint64_t bufferSize, uint32_t requestId,
                                                    IdCallback callback) {
  guardedVoid([&] {
    // The job covers only the request for the pixels. They land later, when the handler's release
    // is called, so the buffer has to stay valid beyond the job itself.
    queueIdTwin(renderer, requestId, callback, [=] {
      Renderer_readPixels(renderer, width, height, xOffset, yOffset, renderTarget, format, type,
                          buffer, bufferSize);
    });
  });
}

CORVANE_EXPORT void Renderer_setClearOptionsRenderThread(TRenderer* renderer, double r, double g,
                                                         double b, double a, uint8_t clearStencil,
                                                         bool clear, bool discard,
                                                         uint32_t requestId, IdCallback callback) {
  guardedVoid([&] {
    // All values are copied into the job, so the caller can reuse its own variables at once.
    queueIdTwin(renderer, requestId, callback, [=] {
      Renderer_setClearOptions(renderer, r, g, b, a, clearStencil, clear, discard);
    });
  });
}

/*
 * Builds an image-based light on the render thread, waits for its callback, and later tears it
 * down in a fixed order: light, flush, reflection texture. The object returned by the factory
 * keeps the texture and the flush function for that teardown. Rotation is a plain call with
 * nothing to await.
 */
#include "app/viewer_client/implementation/ffi_indirect_light.h"

#include <stdexcept>

#include "app/viewer_client/bindings/completion_bridge.h"
#include "app/viewer_client/bindings/engine_exports.h"

namespace kestrune::viewer {

QCoro::Task<std::shared_ptr<FFIIndirectLight>> FFIIndirectLight::fromIrradianceHarmonics(
    TEngine* engine, std::array<float, 27> harmonics, std::shared_ptr<Texture> reflections, double intensity,
    std::function<QCoro::Task<void>()> flush) {
  // `harmonics` lives in this frame, unmoved, until the render thread has built the light.
  float* sh = harmonics.data();
  // Reflections are optional; without them the engine gets a null texture and the harmonics alone.
  TTexture* texture = reflections ? reflections->handle() : nullptr;
  const float strength = float(intensity);
  QCoro::Task<TIndirectLight*> built = withPointerCallback<TIndirectLight>([=](void (*cb)(TIndirectLight*)) {
    ex().Engine_buildIndirectLightFromIrradianceHarmonicsRenderThread(engine, texture, sh, strength, cb);
  });
  TIndirectLight* light = co_await std::move(built);
  // Checked before the object is made, so the factory never returns one around a null handle.
  if (!light) throw std::runtime_error("Failed to create indirect light");
  co_return std::make_shared<FFIIndirectLight>(engine, light, std::move(reflections), std::move(flush));
}

void FFIIndirectLight::rotate(const std::array<double, 9>& rotation) {
  ex().IndirectLight_setRotation(handle_, rotation.data());
}

QCoro::Task<void> FFIIndirectLight::destroy() {
  TEngine* engine = engine_;
  TIndirectLight* light = handle_;
  QCoro::Task<void> gone = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().Engine_destroyIndirectLightRenderThread(engine, light, id, cb); });
  co_await std::move(gone);
  // The light may still be read by work in flight until the engine has been flushed.
  if (flush_) {
    QCoro::Task<void> flushed = flush_();
    co_await std::move(flushed);
  }
  // Last, because the light refers to this texture until it is gone.
  if (reflections_) {
    QCoro::Task<void> textureGone = reflections_->destroy();
    co_await std::move(textureGone);
  }
}

}  // namespace kestrune::viewer

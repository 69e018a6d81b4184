/*
 * Creates and destroys tone mappers on the engine's render thread. Each factory packs its engine
 * export into a lambda and gives it to made(), which waits for the pointer the export delivers and
 * wraps it. FFIToneMapper declares no destructor, so releasing the engine's mapper is left to
 * dispose().
 */
#include "app/viewer_client/implementation/ffi_tone_mapper.h"

#include "app/viewer_client/bindings/completion_bridge.h"
#include "app/viewer_client/bindings/engine_exports.h"

namespace kestrune::viewer {

namespace {

// Taking start by value lets the coroutine outlive the factory call that built the lambda.
QCoro::Task<std::shared_ptr<ToneMapper>> made(std::function<void(void (*)(TToneMapper*))> start) {
  QCoro::Task<TToneMapper*> created = withPointerCallback<TToneMapper>(std::move(start));
  TToneMapper* handle = co_await std::move(created);
  co_return std::make_shared<FFIToneMapper>(handle);
}
}  // namespace

QCoro::Task<void> FFIToneMapper::dispose() {
  // The lambda captures this copy and not the wrapper itself.
  TToneMapper* mapper = handle_;
  QCoro::Task<void> done =
      withVoidCallback([=](uint32_t id, IdCallback cb) { ex().ToneMapper_destroyRenderThread(mapper, id, cb); });
  co_await std::move(done);
}

QCoro::Task<std::shared_ptr<ToneMapper>> FFIToneMapper::aces(TEngine* engine) {
  return made([=](void (*cb)(TToneMapper*)) { ex().ToneMapper_createACESRenderThread(engine, cb); });
}
// The one creation export here that takes a look as well; it is fixed at 0.
QCoro::Task<std::shared_ptr<ToneMapper>> FFIToneMapper::agx(TEngine* engine) {
  return made([=](void (*cb)(TToneMapper*)) { ex().ToneMapper_createAGXWithLookRenderThread(engine, 0, cb); });
}
QCoro::Task<std::shared_ptr<ToneMapper>> FFIToneMapper::filmic(TEngine* engine) {
  return made([=](void (*cb)(TToneMapper*)) { ex().ToneMapper_createFilmicRenderThread(engine, cb); });
}
QCoro::Task<std::shared_ptr<ToneMapper>> FFIToneMapper::linear(TEngine* engine) {
  return made([=](void (*cb)(TToneMapper*)) { ex().ToneMapper_createLinearRenderThread(engine, cb); });
}
QCoro::Task<std::shared_ptr<ToneMapper>> FFIToneMapper::pbrNeutral(TEngine* engine) {
  return made([=](void (*cb)(TToneMapper*)) { ex().ToneMapper_createPBRNeutralRenderThread(engine, cb); });
}

}  // namespace kestrune::viewer

/*
 * Configures a colour grading step by step and builds it on the render thread. The setters pass
 * each value straight to the engine-side builder and return *this for chaining; build() turns that
 * builder into an FFIColorGrading and destroys it. A builder therefore works once, which
 * checkNotBuilt() enforces at the start of each call.
 */
#include "app/viewer_client/implementation/ffi_color_grading.h"

#include <stdexcept>

#include "app/viewer_client/bindings/completion_bridge.h"
#include "app/viewer_client/bindings/engine_exports.h"

namespace kestrune::viewer {

// Handles are copied into locals, so the queued call does not depend on this wrapper. handle_ is
// not cleared, and the object must not be used afterwards.
QCoro::Task<void> FFIColorGrading::dispose() {
  TEngine* engine = engine_;
  TColorGrading* grading = handle_;
  QCoro::Task<void> done = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().Engine_destroyColorGradingRenderThread(engine, grading, id, cb); });
  co_await std::move(done);
}

// After build() has run, handle_ points to a destroyed engine object, so every call that would use
// it has to pass here first.
void FFIColorGradingBuilder::checkNotBuilt() const {
  if (built_) throw std::logic_error("Builder has already been built and cannot be reused");
}

ColorGradingBuilder& FFIColorGradingBuilder::toneMapper(const ToneMapper& mapper) {
  checkNotBuilt();
  ex().ColorGradingBuilder_toneMapper(handle_, mapper.handle());
  return *this;
}

ColorGradingBuilder& FFIColorGradingBuilder::exposure(double value) {
  checkNotBuilt();
  ex().ColorGradingBuilder_exposure(handle_, float(value));
  return *this;
}

ColorGradingBuilder& FFIColorGradingBuilder::contrast(double value) {
  checkNotBuilt();
  ex().ColorGradingBuilder_contrast(handle_, float(value));
  return *this;
}

ColorGradingBuilder& FFIColorGradingBuilder::saturation(double value) {
  checkNotBuilt();
  ex().ColorGradingBuilder_saturation(handle_, float(value));
  return *this;
}

ColorGradingBuilder& FFIColorGradingBuilder::whiteBalance(double temperature, double tint) {
  checkNotBuilt();
  ex().ColorGradingBuilder_whiteBalance(handle_, float(temperature), float(tint));
  return *this;
}

ColorGradingBuilder& FFIColorGradingBuilder::shadowsMidtonesHighlights(Vector4 s, Vector4 m, Vector4 h, Vector4 r) {
  checkNotBuilt();
  auto f = [](double v) { return float(v); };
  ex().ColorGradingBuilder_shadowsMidtonesHighlights(handle_, f(s[0]), f(s[1]), f(s[2]), f(s[3]), f(m[0]), f(m[1]),
                                                     f(m[2]), f(m[3]), f(h[0]), f(h[1]), f(h[2]), f(h[3]), f(r[0]),
                                                     f(r[1]), f(r[2]), f(r[3]));
  return *this;
}

QCoro::Task<std::shared_ptr<ColorGrading>> FFIColorGradingBuilder::build() {
  checkNotBuilt();
  // Set before the first wait, so a setter or a second build() called while this one is running is
  // refused as well.
  built_ = true;
  TColorGradingBuilder* builder = handle_;
  TEngine* engine = engine_;
  QCoro::Task<TColorGrading*> made = withPointerCallback<TColorGrading>(
      [=](void (*cb)(TColorGrading*)) { ex().ColorGradingBuilder_buildRenderThread(builder, engine, cb); });
  TColorGrading* grading = co_await std::move(made);
  // The engine-side builder goes whatever the build gave.
  QCoro::Task<void> released = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().ColorGradingBuilder_destroyRenderThread(builder, id, cb); });
  co_await std::move(released);
  // Thrown only after the builder is released. The exception reaches the caller when the task is
  // awaited.
  if (!grading) throw std::runtime_error("Failed to build ColorGrading");
  co_return std::make_shared<FFIColorGrading>(grading, engine);
}

}  // namespace kestrune::viewer

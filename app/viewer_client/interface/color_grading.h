#pragma once
// Colour grading of a view: a one-shot builder over the engine's builder, the tone mapper
// it uses, and the built grading. The caller owns and disposes each of them.
#include <QCoroTask>

#include <array>
#include <memory>

#include "app/viewer_client/bindings/engine_handles.h"
#include "app/viewer_client/bindings/native_handle.h"

namespace kestrune::viewer {

class ToneMapper : public NativeHandle {
 public:
  virtual TToneMapper* handle() const = 0;
  const void* getNativeHandle() const override { return handle(); }
  virtual QCoro::Task<void> dispose() = 0;
};

class ColorGrading : public NativeHandle {
 public:
  virtual TColorGrading* handle() const = 0;
  const void* getNativeHandle() const override { return handle(); }
  virtual QCoro::Task<void> dispose() = 0;
};

class ColorGradingBuilder {
 public:
  using Vector4 = std::array<double, 4>;
  virtual ~ColorGradingBuilder() = default;
  // Each setter fails once the builder has been built, and returns the builder.
  virtual ColorGradingBuilder& toneMapper(const ToneMapper& mapper) = 0;
  virtual ColorGradingBuilder& exposure(double value) = 0;
  virtual ColorGradingBuilder& contrast(double value) = 0;
  virtual ColorGradingBuilder& saturation(double value) = 0;
  virtual ColorGradingBuilder& whiteBalance(double temperature, double tint) = 0;
  virtual ColorGradingBuilder& shadowsMidtonesHighlights(Vector4 shadows, Vector4 midtones, Vector4 highlights,
                                                         Vector4 ranges) = 0;
  // Builds once; the engine-side builder is released whatever the outcome.
  virtual QCoro::Task<std::shared_ptr<ColorGrading>> build() = 0;
};

}  // namespace kestrune::viewer

/*
 * Declares wrappers around raw engine handles. The builder starts open, takes settings, and closes
 * for good when build() is called; the grading it yields keeps the engine handle because disposing
 * needs it.
 */
#pragma once
// Colour gradings built through the engine library's one-shot builder.
#include <QCoroTask>

#include <memory>

#include "app/viewer_client/interface/color_grading.h"

namespace kestrune::viewer {

class FFIColorGrading final : public ColorGrading {
 public:
  FFIColorGrading(TColorGrading* handle, TEngine* engine) : handle_(handle), engine_(engine) {}
  TColorGrading* handle() const override { return handle_; }
  QCoro::Task<void> dispose() override;

 private:
  // A raw handle with no destructor behind it here: the engine object goes only when dispose() is
  // called and awaited.
  TColorGrading* handle_;
  TEngine* engine_;
};

class FFIColorGradingBuilder final : public ColorGradingBuilder {
 public:
  FFIColorGradingBuilder(TColorGradingBuilder* handle, TEngine* engine) : handle_(handle), engine_(engine) {}
  ColorGradingBuilder& toneMapper(const ToneMapper& mapper) override;
  ColorGradingBuilder& exposure(double value) override;
  ColorGradingBuilder& contrast(double value) override;
  ColorGradingBuilder& saturation(double value) override;
  ColorGradingBuilder& whiteBalance(double temperature, double tint) override;
  ColorGradingBuilder& shadowsMidtonesHighlights(Vector4 shadows, Vector4 midtones, Vector4 highlights,
                                                 Vector4 ranges) override;
  QCoro::Task<std::shared_ptr<ColorGrading>> build() override;
  bool built() const { return built_; }

 private:
  void checkNotBuilt() const;

  TColorGradingBuilder* handle_;
  TEngine* engine_;
  // Goes from false to true once and is never set back, even when the build fails, so a retry
  // needs a new builder.
  bool built_ = false;
};

}  // namespace kestrune::viewer

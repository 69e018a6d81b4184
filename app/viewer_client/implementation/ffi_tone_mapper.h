#pragma once
// Tone mappers for colour gradings, made by one of the engine library's factories.
#include <QCoroTask>

#include <memory>

#include "app/viewer_client/interface/color_grading.h"

namespace kestrune::viewer {

class FFIToneMapper final : public ToneMapper {
 public:
  explicit FFIToneMapper(TToneMapper* handle) : handle_(handle) {}
  TToneMapper* handle() const override { return handle_; }
  QCoro::Task<void> dispose() override;

  static QCoro::Task<std::shared_ptr<ToneMapper>> aces(TEngine* engine);
  // With look number 0.
  static QCoro::Task<std::shared_ptr<ToneMapper>> agx(TEngine* engine);
  static QCoro::Task<std::shared_ptr<ToneMapper>> filmic(TEngine* engine);
  static QCoro::Task<std::shared_ptr<ToneMapper>> linear(TEngine* engine);
  static QCoro::Task<std::shared_ptr<ToneMapper>> pbrNeutral(TEngine* engine);

 private:
  TToneMapper* handle_;
};

}  // namespace kestrune::viewer

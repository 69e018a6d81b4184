#pragma once
// An image-based light over the engine library; it owns its reflection texture.
#include <QCoroTask>

#include <array>
#include <functional>
#include <memory>

#include "app/viewer_client/interface/engine_objects.h"
#include "app/viewer_client/interface/indirect_light.h"

namespace kestrune::viewer {

class FFIIndirectLight final : public IndirectLight {
 public:
  // `flush` waits until the render thread has run everything submitted before it.
  FFIIndirectLight(TEngine* engine, TIndirectLight* handle, std::shared_ptr<Texture> reflections,
                   std::function<QCoro::Task<void>()> flush)
      : engine_(engine), handle_(handle), reflections_(std::move(reflections)), flush_(std::move(flush)) {}

  // Fails with "Failed to create indirect light".
  static QCoro::Task<std::shared_ptr<FFIIndirectLight>> fromIrradianceHarmonics(
      TEngine* engine, std::array<float, 27> harmonics, std::shared_ptr<Texture> reflections, double intensity,
      std::function<QCoro::Task<void>()> flush);

  TIndirectLight* handle() const override { return handle_; }
  std::shared_ptr<Texture> reflections() const { return reflections_; }
  void rotate(const std::array<double, 9>& rotation) override;
  QCoro::Task<void> destroy() override;

 private:
  TEngine* engine_;
  TIndirectLight* handle_;
  std::shared_ptr<Texture> reflections_;
  std::function<QCoro::Task<void>()> flush_;
};

}  // namespace kestrune::viewer

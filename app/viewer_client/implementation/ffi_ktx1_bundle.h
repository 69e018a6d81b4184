#pragma once
// A decoded KTX 1.1 container: cube textures and spherical harmonics for skyboxes and lights.
#include <QCoroTask>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/viewer_client/implementation/ffi_engine_objects.h"

namespace kestrune::viewer {

class FFIKtx1Bundle {
 public:
  FFIKtx1Bundle(TKtx1Bundle* handle, TEngine* engine) : handle_(handle), engine_(engine) {}
  TKtx1Bundle* handle() const { return handle_; }

  // Fails with "Failed to decode KTX texture".
  static std::unique_ptr<FFIKtx1Bundle> create(TEngine* engine, const std::vector<uint8_t>& bytes);

  // The texture exists when this completes; `uploadCallback` is called with `requestId` once
  // its data has been uploaded. Fails with "Failed to create texture from KTX bundle".
  QCoro::Task<std::shared_ptr<FFITexture>> createTexture(IdCallback uploadCallback, uint32_t requestId);
  // Nine RGB coefficients.
  std::array<float, 27> getSphericalHarmonics() const;
  void destroy();

 private:
  TKtx1Bundle* handle_;
  TEngine* engine_;
};

}  // namespace kestrune::viewer

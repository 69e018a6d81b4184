/*
 * Wraps a KTX1 bundle that the engine library decodes from memory, and makes textures from it on
 * the render thread. create() is the way in, createTexture() and getSphericalHarmonics() read the
 * same handle, and destroy() releases it. The class declares no destructor, so dropping the
 * wrapper alone leaves the engine's bundle alive.
 */
#include "app/viewer_client/implementation/ffi_ktx1_bundle.h"

#include <limits>
#include <stdexcept>

#include "app/viewer_client/bindings/completion_bridge.h"
#include "app/viewer_client/bindings/engine_exports.h"

namespace kestrune::viewer {

std::unique_ptr<FFIKtx1Bundle> FFIKtx1Bundle::create(TEngine* engine, const std::vector<uint8_t>& bytes) {
  // The length is passed to the engine as 32 bits; 4294967296 bytes would narrow to 0.
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) throw std::runtime_error("Failed to decode KTX texture");
  TKtx1Bundle* bundle = ex().Ktx1Bundle_create(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (!bundle) throw std::runtime_error("Failed to decode KTX texture");
  return std::make_unique<FFIKtx1Bundle>(bundle, engine);
}

QCoro::Task<std::shared_ptr<FFITexture>> FFIKtx1Bundle::createTexture(IdCallback uploadCallback, uint32_t requestId) {
  // Copied out of the members so that neither the lambda nor the code after the wait touches this
  // object.
  TEngine* engine = engine_;
  TKtx1Bundle* bundle = handle_;
  QCoro::Task<TTexture*> created = withPointerCallback<TTexture>([=](void (*cb)(TTexture*)) {
    ex().Ktx1Reader_createTextureRenderThread(engine, bundle, requestId, uploadCallback, cb);
  });
  TTexture* texture = co_await std::move(created);
  // Without a texture no upload was queued, so the upload callback will never come.
  if (!texture) throw std::runtime_error("Failed to create texture from KTX bundle");
  co_return std::make_shared<FFITexture>(engine, texture);
}

std::array<float, 27> FFIKtx1Bundle::getSphericalHarmonics() const {
  std::array<float, 27> harmonics{};
  ex().Ktx1Bundle_getSphericalHarmonics(handle_, harmonics.data());
  return harmonics;
}

void FFIKtx1Bundle::destroy() { ex().Ktx1Bundle_destroy(handle_); }

}  // namespace kestrune::viewer

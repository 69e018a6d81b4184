// Ktx1Bundle_*, Ktx1Reader_* and Ktx2Reader_* exports.
#include <cstring>
#include <vector>

#include <filament/Engine.h>
#include <filament/Texture.h>
#include <image/KtxBundle.h>
#include <image/KtxUtility.h>
#include <math/vec3.h>

#include "c_api/api_types.h"
#include "c_api/twin.h"
#include "rendering/live_objects.h"

using namespace corvane;
using namespace corvane::c_api;

using TKtx1Bundle = image::KtxBundle;

namespace {

// Checks KTX 1 data before parsing it, reads spherical harmonics and cube map state from the
// parsed bundle, and turns the bundle into a Filament texture. A bundle is created first, passed
// to the reader, and destroyed by the caller. Texture creation takes an upload callback, whose
// request id travels in a small heap record. KTX 2 input is refused with a null texture. The
// RenderThread variants queue the same functions and pass the texture to a callback.
constexpr uint8_t kKtx1Identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31,
                                         0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
// The last header field read below is the word at offset 60, which ends exactly at byte 64.
constexpr size_t kHeaderSize = 64;

// Copies with memcpy because the offset may be unaligned for a uint32_t. The value is in host byte
// order, and the caller must already know that at + 4 lies inside the buffer.
uint32_t word(const uint8_t* data, size_t at) {
  uint32_t v;
  std::memcpy(&v, data + at, 4);
  return v;
}

// The bundle parser trusts the sizes inside the file; a file whose declared
// metadata and images run past its end is refused here instead of being read past
// the caller's buffer.
bool wellFormedKtx1(const uint8_t* data, size_t length) {
  // The length test has to come before memcmp and the word reads, which all touch the first 64
  // bytes.
  if (!data || length < kHeaderSize || std::memcmp(data, kKtx1Identifier, 12) != 0) return false;
  if (word(data, 12) != 0x04030201) return false;  // files of the other byte order
  // A zero in any of these three fields counts as one, so the size products and the level loop
  // still cover one image.
  const uint32_t arrayElements = std::max<uint32_t>(word(data, 48), 1);
  const uint32_t faces = std::max<uint32_t>(word(data, 52), 1);
  const uint32_t levels = std::max<uint32_t>(word(data, 56), 1);
  const uint64_t keyValueBytes = word(data, 60);
  // The sum is 64-bit, so a key/value size near the 32-bit limit cannot wrap round to a small
  // offset.
  uint64_t at = kHeaderSize + keyValueBytes;
  if (at > length || levels > 32) return false;
  for (uint32_t level = 0; level < levels; ++level) {
    // The four-byte size in front of each level must itself fit before it is read.
    if (at + 4 > length) return false;
    const uint64_t imageSize = word(data, size_t(at));
    at += 4;
    // Cube faces of non-array cube maps are padded to 4 bytes each.
    const uint64_t padded = (imageSize + 3) & ~uint64_t(3);
    // With imageSize 10, a plain cube map takes 12 * 6 = 72 bytes, while a two-element cube array
    // takes 10 * 2 * 6 = 120.
    const uint64_t bytes = faces == 6 && arrayElements == 1 ? padded * faces
                                                            : uint64_t(imageSize) * arrayElements * faces;
    at += bytes;
    // Each level starts on a multiple of four: an end at 70 moves to 72.
    at = (at + 3) & ~uint64_t(3);
    if (at > length + 3) return false;
  }
  return true;
}

// Carries the id and callback through the single void* that the upload callback receives.
struct UploadDone {
  uint32_t requestId;
  void (*callback)(int32_t);
};

}  // namespace

CORVANE_EXPORT TKtx1Bundle* Ktx1Bundle_create(const uint8_t* data, uint32_t length) {
  return guarded<TKtx1Bundle*>(nullptr, [&]() -> TKtx1Bundle* {
    // Runs before the bundle is constructed, so refused data gives null and never reaches the
    // parser.
    if (!wellFormedKtx1(data, length)) return nullptr;
    return new TKtx1Bundle(data, length);
  });
}

CORVANE_EXPORT void Ktx1Bundle_destroy(TKtx1Bundle* bundle) { delete bundle; }

// The caller's array must hold 27 floats. Without harmonics in the bundle, all of them are written
// as zero.
CORVANE_EXPORT void Ktx1Bundle_getSphericalHarmonics(TKtx1Bundle* bundle, float* out) {
  guardedVoid([&] {
    if (!out) return;
    filament::math::float3 harmonics[9] = {};
    if (!bundle->getSphericalHarmonics(harmonics)) {
      for (auto& h : harmonics) h = filament::math::float3{0.0f};
    }
    for (int i = 0; i < 9; ++i) {
      // Coefficients are stored as consecutive x, y, z triples, so coefficient 4 fills out[12] to
      // out[14].
      out[3 * i] = harmonics[i].x;
      out[3 * i + 1] = harmonics[i].y;
      out[3 * i + 2] = harmonics[i].z;
    }
  });
}

CORVANE_EXPORT bool Ktx1Bundle_isCubemap(TKtx1Bundle* bundle) {
  return guarded<bool>(false, [&] { return bundle->isCubemap(); });
}

CORVANE_EXPORT TTexture* Ktx1Reader_createTexture(TEngine* engine, TKtx1Bundle* bundle,
                                                  uint32_t requestId,
                                                  void (*callback)(int32_t)) {
  return guarded<TTexture*>(nullptr, [&]() -> TTexture* {
    auto* done = new UploadDone{requestId, callback};
    TTexture* texture = image::ktx::createTexture(
        engine, *bundle, false,
        [](void* user) {
          auto* record = static_cast<UploadDone*>(user);
          // The record is copied and freed before the callback runs, so its release does not
          // depend on what the callback does.
          const UploadDone copy = *record;
          delete record;
          if (copy.callback) copy.callback(static_cast<int32_t>(copy.requestId));
        },
        done);
    if (!texture) delete done;  // no upload was queued, so nothing will free it
    rendering::liveObjectMade(rendering::LiveKind::texture, texture, engine);
    return texture;
  });
}

CORVANE_EXPORT TTexture* Ktx2Reader_createTexture(TEngine* /*engine*/, const uint8_t* data,
                                                  size_t length) {
  return guarded<TTexture*>(nullptr, [&]() -> TTexture* {
    // This Filament has no KTX 2 reader and no Basis Universal transcoder: neither
    // transfer function can load the data.
    (void)data;
    CORVANE_LOG_ONCE("WARNING - KTX 2 files cannot be read by this Filament (%zu bytes refused)", length);
    rendering::logLine("Failed to load with sRGB transfer function");
    rendering::logLine("Failed to load with LINEAR transfer function");
    return nullptr;
  });
}

// ---- twins ----

CORVANE_EXPORT void Ktx1Reader_createTextureRenderThread(TEngine* engine, TKtx1Bundle* bundle,
                                                         uint32_t requestId,
                                                         void (*onUploaded)(int32_t),
                                                         void (*callback)(TTexture*)) {
  guardedVoid([&] {
    // Two callbacks are in play: callback receives the texture, onUploaded receives the request id
    // once the upload is done. The bundle is captured as a pointer and must outlive the queued
    // call.
    queueResultTwin<TTexture*>(engine, callback, true, [=] {
      return Ktx1Reader_createTexture(engine, bundle, requestId, onUploaded);
    });
  });
}

CORVANE_EXPORT void Ktx2Reader_createTextureRenderThread(TEngine* engine, const uint8_t* data,
                                                         size_t length, void (*callback)(TTexture*)) {
  guardedVoid([&] {
    // Copied now: the caller may free its buffer as soon as this returns.
    auto copy = std::make_shared<std::vector<uint8_t>>(data, data + (data ? length : 0));
    // Capturing the shared_ptr by value keeps the copied bytes alive until the queued lambda is
    // destroyed. Null data produced an empty vector, whatever length was passed.
    queueResultTwin<TTexture*>(engine, callback, true, [=] {
      return Ktx2Reader_createTexture(engine, copy->data(), copy->size());
    });
  });
}

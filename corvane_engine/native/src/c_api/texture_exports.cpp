// Texture_*, TextureSampler_* and Image_* exports.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <array>
#include <memory>
#include <utility>

#include <filament/Engine.h>
#include <filament/Texture.h>
#include <filament/TextureSampler.h>
#include <image/LinearImage.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "c_api/api_types.h"
#include "c_api/twin.h"
#include "surface/pixel_surface.h"
#include "rendering/live_objects.h"

using namespace corvane;
using namespace corvane::c_api;
using filament::Texture;
using filament::TextureSampler;


namespace {

// Builds Filament textures and samplers, decodes images to linear floats, and uploads pixels into
// textures. Encoded bytes go through Image_decode into a float image that Texture_loadImage
// uploads; raw bytes go through setRegion, either copied first or handed over with a release
// function. Each upload carries a callback that frees its pixels once the engine is done with
// them. Samplers and images are plain heap objects that the caller gives back through the matching
// destroy export. The RenderThread variants queue the same work and capture pointers, not the data
// behind them.
constexpr int32_t kLastTextureFormat = 108;

const char* tTextureFileName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The API's format numbers are the engine's. This Filament stops at 100 (the RGTC
// and BPTC formats 101 to 108 came later); those, its unused slot 33 and any other
// number build RGBA8.
constexpr int32_t kLastFilamentFormat = 100;

// Format 100 is cast through unchanged, 104 logs the warning and becomes RGBA8, and -1, 33 or 109
// become RGBA8 without a log line. A texture built from a replaced number therefore reports
// RGBA8's number from Texture_getFormat, not the one the caller asked for.
Texture::InternalFormat internalFormat(int32_t format) {
  if (format > kLastFilamentFormat && format <= kLastTextureFormat) {
    CORVANE_LOG_ONCE("WARNING - RGTC and BPTC texture formats are not available; RGBA8 is used");
  }
  if (format < 0 || format > kLastFilamentFormat || format == 33) return Texture::InternalFormat::RGBA8;
  return static_cast<Texture::InternalFormat>(format);
}

}  // namespace

// The integer sampler type and usage are cast to engine enums without a range check, so callers
// must pass the engine's own numbers; only the format is mapped. Returns null when the engine
// builds nothing, and only a texture that was really built is recorded as a live object.
CORVANE_EXPORT TTexture* Texture_build(TEngine* engine, uint32_t width, uint32_t height,
                                       uint32_t depth, uint8_t levels, uint16_t usage,
                                       int64_t import, int32_t samplerType, int32_t format) {
  return guarded<TTexture*>(nullptr, [&]() -> TTexture* {
    Texture::Builder builder;
    builder.width(width).height(height).depth(depth).levels(levels)
        .sampler(static_cast<Texture::Sampler>(samplerType))
        .format(internalFormat(format))
        .usage(static_cast<Texture::Usage>(usage));
    // The import value has three meanings: 0 builds an ordinary texture, -1 marks one meant for a
    // pixel surface, and anything else is a native handle. The -1 test has to come first, or the
    // nonzero branch would pass -1 to the engine as a handle.
    if (import == -1) {
      // External images are pixel surfaces here: the engine renders into this texture
      // and the frame is read back into the surface. OpenGL's external-image target
      // cannot be rendered into, so the texture keeps its ordinary sampler type.
      rendering::logLine("Building external texture");
    } else if (import != 0) {
      // The cast to int affects only the logged number; the builder below receives the handle as
      // an intptr_t.
      rendering::logLine("Importing texture with handle : %d", static_cast<int>(import));
      builder.import(static_cast<intptr_t>(import));
    }
    TTexture* texture = builder.build(*engine);
    if (!texture) {
      rendering::logLine("Error: failed to created texture");
      return nullptr;
    }
    rendering::liveObjectMade(rendering::LiveKind::texture, texture, engine);
    return texture;
  });
}

CORVANE_EXPORT void Texture_generateMipMaps(TTexture* texture, TEngine* engine) {
  guardedVoid([&] { texture->generateMipmaps(*engine); });
}

CORVANE_EXPORT uint32_t Texture_getWidth(TTexture* t) {
  return guarded<uint32_t>(0, [&] { return uint32_t(t->getWidth()); });
}
CORVANE_EXPORT uint32_t Texture_getHeight(TTexture* t) {
  return guarded<uint32_t>(0, [&] { return uint32_t(t->getHeight()); });
}
CORVANE_EXPORT uint32_t Texture_getDepth(TTexture* t) {
  return guarded<uint32_t>(0, [&] { return uint32_t(t->getDepth()); });
}
CORVANE_EXPORT uint32_t Texture_getLevels(TTexture* t) {
  return guarded<uint32_t>(0, [&] { return uint32_t(t->getLevels()); });
}

CORVANE_EXPORT uint32_t Texture_getFormat(TTexture* t) {
  return guarded<uint32_t>(0, [&]() -> uint32_t {
    return static_cast<uint32_t>(t->getFormat());
  });
}

// Uploads a whole level from a decoded image. Returns false for a buffer format other than 4 to 7,
// and true once the upload has been given to the engine, which may still be reading the pixels at
// that point.
CORVANE_EXPORT bool Texture_loadImage(TEngine* engine, TTexture* texture, TLinearImage* image,
                                      int32_t bufferFormat, int32_t pixelType, int32_t level) {
  return guarded<bool>(false, [&] {
    // Widening the first factor makes the whole product size_t, so large images do not wrap at 32
    // bits. A 2x2 image with 3 channels gives 12 samples, which buffer formats 4 and 6 turn into
    // 48 bytes.
    size_t size = size_t(image->getWidth()) * image->getHeight() * image->getChannels();
    if (bufferFormat == 4 || bufferFormat == 6) {
      size *= 4;
    } else if (bufferFormat != 5 && bufferFormat != 7) {
      // Refusing here, before the share is allocated, means there is nothing to release on this
      // path.
      rendering::logLine("Unsupported buffer format type : %d", bufferFormat);
      return false;
    }
    // The upload keeps its own share of the pixels, so the caller may destroy the image.
    auto* share = new TLinearImage(*image);
    // The share travels as the callback's user pointer, and deleting it there ends its hold on the
    // pixels. It must not be deleted in this function, because the engine can read the buffer
    // after setImage returns.
    Texture::PixelBufferDescriptor buffer(
        share->getPixelRef(), size, static_cast<Texture::Format>(bufferFormat),
        static_cast<Texture::Type>(pixelType), 1, 0, 0, 0,
        [](void*, size_t, void* user) { delete static_cast<TLinearImage*>(user); }, share);
    texture->setImage(*engine, size_t(level), std::move(buffer));
    return true;
  });
}

namespace {

// Pixels handed over with the function that gives them back: given back once, by whoever
// holds them last (the upload once the engine has read them, else this holder).
struct HandedPixels {
  void (*release)(void*) = nullptr;
  void* context = nullptr;
  HandedPixels(void (*r)(void*), void* c) : release(r), context(c) {}
  // A copy would carry the same function and context and release the pixels a second time, so
  // copying is deleted.
  HandedPixels(const HandedPixels&) = delete;
  HandedPixels& operator=(const HandedPixels&) = delete;
  ~HandedPixels() {
    // A null release means either that the caller gave none or that the duty has moved to another
    // holder; both cases do nothing here.
    if (release) release(context);
  }
};

// The region of a texture level set from a buffer that `makeBuffer` makes (null: none could
// be made) once the data are known to fill the region. False when the engine refuses the
// upload (a region outside the level, a buffer too small for it): the pixels did not
// arrive, and the caller must know.
template <class MakeBuffer>
bool setRegion(TEngine* engine, TTexture* texture, uint32_t level, size_t size, uint32_t x, uint32_t y,
               uint32_t z, uint32_t width, uint32_t height, uint32_t depth, uint32_t bufferFormat,
               uint32_t pixelType, MakeBuffer makeBuffer) {
  return guarded<bool>(false, [&] {
    // The engine reads the whole region from the buffer whatever its size says.
    const size_t needed = Texture::PixelBufferDescriptor::computeDataSize(
        static_cast<Texture::Format>(bufferFormat), static_cast<Texture::Type>(pixelType), width,
        size_t(height) * depth, 1);
    if (size < needed) {
      rendering::logLine("Error: texture data of %zu bytes is smaller than its %ux%ux%u region (%zu bytes)",
                         size, width, height, depth, needed);
      return false;
    }
    // makeBuffer runs only after the size check. That order matters for handed pixels: until it
    // runs, the duty to release them stays with the job, and a refused size leaves it there.
    std::unique_ptr<Texture::PixelBufferDescriptor> buffer = makeBuffer();
    if (!buffer) return false;
    // This engine takes the region form with z and depth only for 3D and array
    // textures and refuses it for plain 2D ones, which then stay empty.
    if (texture->getTarget() == Texture::Sampler::SAMPLER_2D && z == 0 && depth == 1) {
      texture->setImage(*engine, level, x, y, width, height, std::move(*buffer));
    } else {
      texture->setImage(*engine, level, x, y, z, width, height, depth, std::move(*buffer));
    }
    return true;
  });
}

}  // namespace

// Uploads from a private copy of the data, so the caller may reuse or free its buffer as soon as
// this returns. The copy is made only after setRegion has accepted the size.
CORVANE_EXPORT bool Texture_setImage(TEngine* engine, TTexture* texture, uint32_t level,
                                     const uint8_t* data, size_t size, uint32_t x, uint32_t y,
                                     uint32_t z, uint32_t width, uint32_t height, uint32_t depth,
                                     uint32_t bufferFormat, uint32_t pixelType) {
  return setRegion(engine, texture, level, size, x, y, z, width, height, depth, bufferFormat, pixelType, [&] {
    // malloc(0) may return null, which would look like a failed allocation, so an empty upload
    // asks for one byte.
    void* copy = std::malloc(size ? size : 1);
    if (!copy) {
      rendering::logLine("Error: Failed to allocate memory for texture data");
      return std::unique_ptr<Texture::PixelBufferDescriptor>();
    }
    // With a size of zero the copy is skipped, so data may then be null; otherwise size bytes are
    // read from it, even when the region needs fewer.
    if (size) std::memcpy(copy, data, size);
    // The buffer owns the copy from here on, and the callback uses free because the bytes came
    // from malloc. The 1, 0, 0, 0 stand for byte alignment, no left or top offset, and a row
    // stride equal to the region's width.
    return std::make_unique<Texture::PixelBufferDescriptor>(
        copy, size, static_cast<Texture::Format>(bufferFormat), static_cast<Texture::Type>(pixelType),
        1, 0, 0, 0, [](void* bytes, size_t, void*) { std::free(bytes); }, nullptr);
  });
}

CORVANE_EXPORT void Texture_setExternalImage(TEngine* /*engine*/, TTexture* texture, void* image) {
  // The external image names a pixel surface of the rendering-surface context; a
  // render target built on this texture then renders into that surface.
  guardedVoid([&] { surface::bindTexture(texture, image); });
}

CORVANE_EXPORT TTextureSampler* TextureSampler_create() {
  return guarded<TTextureSampler*>(nullptr, [] { return new TTextureSampler(); });
}

// The integers are cast straight to the engine's enums, so they must be its own filter and wrap
// numbers. The parameters s, t and r are the wrap modes of the three texture axes.
CORVANE_EXPORT TTextureSampler* TextureSampler_createWithFiltering(int32_t minFilter,
                                                                   int32_t magFilter, int32_t s,
                                                                   int32_t t, int32_t r) {
  return guarded<TTextureSampler*>(nullptr, [&] {
    return new TTextureSampler(static_cast<TextureSampler::MinFilter>(minFilter),
                               static_cast<TextureSampler::MagFilter>(magFilter),
                               static_cast<TextureSampler::WrapMode>(s),
                               static_cast<TextureSampler::WrapMode>(t),
                               static_cast<TextureSampler::WrapMode>(r));
  });
}

// Only the comparison is set; filters and wrap modes keep the defaults of a new sampler and can be
// changed later through the setters.
CORVANE_EXPORT TTextureSampler* TextureSampler_createWithComparison(int32_t mode, int32_t function) {
  return guarded<TTextureSampler*>(nullptr, [&] {
    auto* sampler = new TTextureSampler();
    sampler->setCompareMode(static_cast<TextureSampler::CompareMode>(mode),
                            static_cast<TextureSampler::CompareFunc>(function));
    return sampler;
  });
}

// Deleting null does nothing, so a null sampler is accepted here, as it is by the setters below.
CORVANE_EXPORT void TextureSampler_destroy(TTextureSampler* sampler) { delete sampler; }

CORVANE_EXPORT void TextureSampler_setMinFilter(TTextureSampler* s, int32_t filter) {
  if (s) s->setMinFilter(static_cast<TextureSampler::MinFilter>(filter));
}
CORVANE_EXPORT void TextureSampler_setMagFilter(TTextureSampler* s, int32_t filter) {
  if (s) s->setMagFilter(static_cast<TextureSampler::MagFilter>(filter));
}
CORVANE_EXPORT void TextureSampler_setWrapModeS(TTextureSampler* s, int32_t mode) {
  if (s) s->setWrapModeS(static_cast<TextureSampler::WrapMode>(mode));
}
CORVANE_EXPORT void TextureSampler_setWrapModeT(TTextureSampler* s, int32_t mode) {
  if (s) s->setWrapModeT(static_cast<TextureSampler::WrapMode>(mode));
}
CORVANE_EXPORT void TextureSampler_setWrapModeR(TTextureSampler* s, int32_t mode) {
  if (s) s->setWrapModeR(static_cast<TextureSampler::WrapMode>(mode));
}
CORVANE_EXPORT void TextureSampler_setCompareMode(TTextureSampler* s, int32_t mode,
                                                  int32_t function) {
  if (s) {
    s->setCompareMode(static_cast<TextureSampler::CompareMode>(mode),
                      static_cast<TextureSampler::CompareFunc>(function));
  }
}

// The anisotropy is rounded down to a power of two between 1 and 128, and its sign is ignored. For
// example 16 stays 16, 10 has exponent 3.32 and becomes 8, 0.5 becomes 1, and 1000 becomes 128.
CORVANE_EXPORT void TextureSampler_setAnisotropy(TTextureSampler* s, double anisotropy) {
  if (!s) return;
  // The sampler keeps the base-2 exponent in three bits: 0 to 7.
  const float exponent = std::log2(std::fabs(float(anisotropy)));
  // The limits are applied before the conversion to int because an anisotropy of 0 gives an
  // exponent of minus infinity, which has no int value; it ends as exponent 0, anisotropy 1.
  const int stored = exponent >= 7.0f ? 7 : exponent <= 0.0f ? 0 : int(exponent);
  s->setAnisotropy(float(1u << stored));
}

CORVANE_EXPORT TLinearImage* Image_createEmpty(uint32_t width, uint32_t height, uint32_t channels) {
  return guarded<TLinearImage*>(nullptr, [&] {
    auto* image = new TLinearImage(width, height, channels);
    if (image->getPixelRef()) {
      // sizeof(float) comes first so that the product is computed in size_t. All-zero bytes are
      // 0.0f, so every sample of the new image starts at zero.
      std::memset(image->getPixelRef(), 0, sizeof(float) * width * height * channels);
    }
    return image;
  });
}

// Decodes encoded image bytes into a float image with 3 channels, or 4 when alpha is set, whatever
// number the file holds. Colour is converted from sRGB to linear while alpha is only scaled to
// 0..1. Returns null on empty, oversized or undecodable input; otherwise the caller owns the image
// and releases it with Image_destroy.
CORVANE_EXPORT TLinearImage* Image_decode(const uint8_t* data, size_t length, const char* /*name*/,
                                          bool alpha) {
  return guarded<TLinearImage*>(nullptr, [&]() -> TLinearImage* {
    const int channels = alpha ? 4 : 3;
    int width = 0, height = 0, fileChannels = 0;
    stbi_uc* pixels = nullptr;
    // stb takes the length as an int, so anything above INT32_MAX is refused instead of wrapping
    // in the cast. Null or empty data leave pixels null and share the failure path below.
    if (data && length > 0 && length <= size_t(INT32_MAX)) {
      // The last argument forces the channel count of the output, so the loop below can index by
      // channels; fileChannels only receives what the file itself held and is not used.
      pixels = stbi_load_from_memory(data, int(length), &width, &height, &fileChannels, channels);
    }
    if (!pixels) {
      rendering::logLine("Error: %s:%d Failed to decode image", tTextureFileName(__FILE__), __LINE__);
      return nullptr;
    }
    // Both the decoded bytes and the image have an owner from here on, so an early return or an
    // exception frees them.
    std::unique_ptr<stbi_uc, void (*)(void*)> owned(pixels, stbi_image_free);
    auto image = std::make_unique<TLinearImage>(uint32_t(width), uint32_t(height), uint32_t(channels));
    float* out = image->getPixelRef();
    if (!out) {
      rendering::logLine("Failed to decode image.");
      return nullptr;
    }
    // The table is computed on the first decode and kept, which replaces a pow per sample with a
    // lookup. An 8-bit sample has just 256 values, so nothing is lost by it.
    static const auto linear = [] {
      std::array<float, 256> table{};
      for (int c = 0; c < 256; ++c) {
        const float v = float(c) / 255.0f;
        // The two pieces of the sRGB curve, with 0.07739938 being 1 / 12.92. Sample 10 (0.0392) is
        // on the straight part and gives about 0.0030; sample 128 (0.502) is on the power part and
        // gives about 0.216.
        table[size_t(c)] = v <= 0.04045f ? v * 0.07739938f : std::pow((v + 0.055f) / 1.055f, 2.4f);
      }
      return table;
    }();
    const size_t count = size_t(width) * size_t(height);
    for (size_t p = 0; p < count; ++p) {
      for (int c = 0; c < channels; ++c) {
        const stbi_uc sample = pixels[p * size_t(channels) + size_t(c)];
        // Channel 3 exists only when alpha was asked for and skips the curve, because alpha is
        // coverage, not light: 128 becomes 0.502 here but about 0.216 in a colour channel.
        out[p * size_t(channels) + size_t(c)] = c == 3 ? float(sample) / 255.0f : linear[sample];
      }
    }
    return image.release();
  });
}

CORVANE_EXPORT void Image_destroy(TLinearImage* image) { delete image; }

// Returns a pointer to the image's own floats, not a copy, so the caller must not free it.
CORVANE_EXPORT float* Image_getBytes(TLinearImage* image) {
  return guarded<float*>(nullptr, [&] { return image->getPixelRef(); });
}
CORVANE_EXPORT uint32_t Image_getChannels(TLinearImage* image) {
  return guarded<uint32_t>(0, [&] { return image->getChannels(); });
}
CORVANE_EXPORT uint32_t Image_getWidth(TLinearImage* image) {
  return guarded<uint32_t>(0, [&] { return image->getWidth(); });
}
CORVANE_EXPORT uint32_t Image_getHeight(TLinearImage* image) {
  return guarded<uint32_t>(0, [&] { return image->getHeight(); });
}

// ---- twins ----

CORVANE_EXPORT void Texture_buildRenderThread(TEngine* engine, uint32_t width, uint32_t height,
                                              uint32_t depth, uint8_t levels, uint16_t usage,
                                              int64_t import, int32_t samplerType, int32_t format,
                                              void (*callback)(TTexture*)) {
  guardedVoid([&] {
    queueResultTwin<TTexture*>(engine, callback, true, [=] {
      return Texture_build(engine, width, height, depth, levels, usage, import, samplerType, format);
    });
  });
}

CORVANE_EXPORT void Texture_generateMipMapsRenderThread(TTexture* texture, TEngine* engine,
                                                        uint32_t requestId, IdCallback callback) {
  guardedVoid([&] {
    queueIdTwin(texture, requestId, callback, [=] { Texture_generateMipMaps(texture, engine); });
  });
}

// The image's pixels are shared only when the job runs, so the image must stay alive until the
// callback has reported; destroying it right after this call would leave the job with a dangling
// pointer.
CORVANE_EXPORT void Texture_loadImageRenderThread(TEngine* engine, TTexture* texture,
                                                  TLinearImage* image, int32_t bufferFormat,
                                                  int32_t pixelType, int32_t level,
                                                  void (*callback)(bool)) {
  guardedVoid([&] {
    queueResultTwin<bool>(engine, callback, false, [=] {
      return Texture_loadImage(engine, texture, image, bufferFormat, pixelType, level);
    });
  });
}

// The private copy is made inside the job, not here, so the caller must keep data alive and
// unchanged until the callback has run. Texture_setImageHandedRenderThread avoids both that copy
// and the wait.
CORVANE_EXPORT void Texture_setImageRenderThread(TEngine* engine, TTexture* texture, uint32_t level,
                                                 const uint8_t* data, size_t size, uint32_t x,
                                                 uint32_t y, uint32_t z, uint32_t width,
                                                 uint32_t height, uint32_t depth,
                                                 uint32_t bufferFormat, uint32_t pixelType,
                                                 void (*callback)(bool)) {
  guardedVoid([&] {
    queueResultTwin<bool>(engine, callback, false, [=] {
      return Texture_setImage(engine, texture, level, data, size, x, y, z, width, height, depth,
                              bufferFormat, pixelType);
    });
  });
}

// Uploads the caller's bytes without copying them. The caller gives them up with this call and
// gets them back through release(context), which may come after the callback, since the engine can
// still be reading when setRegion returns true.
CORVANE_EXPORT void Texture_setImageHandedRenderThread(
    TEngine* engine, TTexture* texture, uint32_t level, const uint8_t* data, size_t size, uint32_t x,
    uint32_t y, uint32_t z, uint32_t width, uint32_t height, uint32_t depth, uint32_t bufferFormat,
    uint32_t pixelType, void (*release)(void* context), void* context, void (*callback)(bool)) {
  guardedVoid([&] {
    // Held by the job, so pixels whose job never runs are given back too.
    auto handed = std::make_shared<HandedPixels>(release, context);
    queueResultTwin<bool>(engine, callback, false, [=] {
      return setRegion(engine, texture, level, size, x, y, z, width, height, depth, bufferFormat, pixelType, [&] {
        // From here the upload gives them back, once the engine has read them (also when it
        // refuses them: the buffer gives them back as it goes).
        auto* back = new HandedPixels(std::exchange(handed->release, nullptr), handed->context);
        return std::make_unique<Texture::PixelBufferDescriptor>(
            data, size, static_cast<Texture::Format>(bufferFormat), static_cast<Texture::Type>(pixelType), 1, 0,
            0, 0, [](void*, size_t, void* user) { delete static_cast<HandedPixels*>(user); }, back);
      });
    });
  });
}

CORVANE_EXPORT void Texture_setExternalImageRenderThread(TEngine* engine, TTexture* texture,
                                                         void* image, uint32_t requestId,
                                                         IdCallback callback) {
  guardedVoid([&] {
    queueIdTwin(engine, requestId, callback, [=] { Texture_setExternalImage(engine, texture, image); });
  });
}

CORVANE_EXPORT void TextureSampler_createRenderThread(void (*callback)(TTextureSampler*)) {
  guardedVoid([&] {
    // No engine or other object is at hand to pass here, so the twin names its thread explicitly,
    // as the other sampler creators and Image_createEmptyRenderThread do.
    queueResultTwinOn<TTextureSampler*>(rendering::activeOrDefaultThread(), callback, true,
                                        [] { return TextureSampler_create(); });
  });
}

CORVANE_EXPORT void TextureSampler_createWithFilteringRenderThread(
    int32_t minFilter, int32_t magFilter, int32_t s, int32_t t, int32_t r,
    void (*callback)(TTextureSampler*)) {
  guardedVoid([&] {
    queueResultTwinOn<TTextureSampler*>(rendering::activeOrDefaultThread(), callback, true, [=] {
      return TextureSampler_createWithFiltering(minFilter, magFilter, s, t, r);
    });
  });
}

CORVANE_EXPORT void TextureSampler_createWithComparisonRenderThread(
    int32_t mode, int32_t function, void (*callback)(TTextureSampler*)) {
  guardedVoid([&] {
    queueResultTwinOn<TTextureSampler*>(rendering::activeOrDefaultThread(), callback, true, [=] {
      return TextureSampler_createWithComparison(mode, function);
    });
  });
}

// Defines Name##RenderThread, which queues Call. Params must declare parameters named exactly
// sampler, requestId and callback, because the body refers to them; any further parameters are
// captured by value for Call.
#define CORVANE_SAMPLER_TWIN(Name, Params, Call)                                              \
  CORVANE_EXPORT void Name##RenderThread Params {                                             \
    guardedVoid([&] { queueIdTwin(sampler, requestId, callback, [=] { Call; }); });           \
  }

// The queued job deletes the sampler, so it must not be used once this has been queued, except by
// jobs that run earlier.
CORVANE_SAMPLER_TWIN(TextureSampler_destroy,
                     (TTextureSampler * sampler, uint32_t requestId, IdCallback callback),
                     TextureSampler_destroy(sampler))
CORVANE_SAMPLER_TWIN(TextureSampler_setMinFilter,
                     (TTextureSampler * sampler, int32_t v, uint32_t requestId, IdCallback callback),
                     TextureSampler_setMinFilter(sampler, v))
CORVANE_SAMPLER_TWIN(TextureSampler_setMagFilter,
                     (TTextureSampler * sampler, int32_t v, uint32_t requestId, IdCallback callback),
                     TextureSampler_setMagFilter(sampler, v))
CORVANE_SAMPLER_TWIN(TextureSampler_setWrapModeS,
                     (TTextureSampler * sampler, int32_t v, uint32_t requestId, IdCallback callback),
                     TextureSampler_setWrapModeS(sampler, v))
CORVANE_SAMPLER_TWIN(TextureSampler_setWrapModeT,
                     (TTextureSampler * sampler, int32_t v, uint32_t requestId, IdCallback callback),
                     TextureSampler_setWrapModeT(sampler, v))
CORVANE_SAMPLER_TWIN(TextureSampler_setWrapModeR,
                     (TTextureSampler * sampler, int32_t v, uint32_t requestId, IdCallback callback),
                     TextureSampler_setWrapModeR(sampler, v))
CORVANE_SAMPLER_TWIN(TextureSampler_setCompareMode,
                     (TTextureSampler * sampler, int32_t mode, int32_t function, uint32_t requestId,
                      IdCallback callback),
                     TextureSampler_setCompareMode(sampler, mode, function))
CORVANE_SAMPLER_TWIN(TextureSampler_setAnisotropy,
                     (TTextureSampler * sampler, double v, uint32_t requestId, IdCallback callback),
                     TextureSampler_setAnisotropy(sampler, v))

CORVANE_EXPORT void Image_createEmptyRenderThread(uint32_t width, uint32_t height, uint32_t channels,
                                                  void (*callback)(TLinearImage*)) {
  guardedVoid([&] {
    queueResultTwinOn<TLinearImage*>(rendering::activeOrDefaultThread(), callback, true,
                                     [=] { return Image_createEmpty(width, height, channels); });
  });
}

// Only the pointer to the encoded bytes is captured, so data must stay valid until the callback
// has delivered the image or null.
CORVANE_EXPORT void Image_decodeRenderThread(const uint8_t* data, size_t length, const char* name,
                                             bool alpha, void (*callback)(TLinearImage*)) {
  guardedVoid([&] {
    queueResultTwin<TLinearImage*>(data, callback, true,
                                   [=] { return Image_decode(data, length, name, alpha); });
  });
}

CORVANE_EXPORT void Image_destroyRenderThread(TLinearImage* image, uint32_t requestId,
                                              IdCallback callback) {
  guardedVoid([&] { queueIdTwin(image, requestId, callback, [=] { Image_destroy(image); }); });
}

CORVANE_EXPORT void Image_getBytesRenderThread(TLinearImage* image, void (*callback)(float*)) {
  guardedVoid([&] {
    // Passes false although a pointer comes back: these pixels belong to the image, whereas the
    // twins that pass true return a newly made object.
    queueResultTwin<float*>(image, callback, false, [=] { return Image_getBytes(image); });
  });
}

// Name must take just the image and return a uint32_t; the macro serves the three size getters,
// whose twins differ in nothing but the name.
#define CORVANE_IMAGE_GETTER_TWIN(Name)                                                        \
  CORVANE_EXPORT void Name##RenderThread(TLinearImage* image, void (*callback)(uint32_t)) {     \
    guardedVoid([&] {                                                                          \
      queueResultTwin<uint32_t>(image, callback, false, [=] { return Name(image); });          \
    });                                                                                        \
  }
CORVANE_IMAGE_GETTER_TWIN(Image_getChannels)
CORVANE_IMAGE_GETTER_TWIN(Image_getWidth)
CORVANE_IMAGE_GETTER_TWIN(Image_getHeight)

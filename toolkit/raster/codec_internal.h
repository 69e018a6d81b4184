#pragma once
// Shared pieces of the format decoders; not part of the public interface.
#include <cstdint>
#include <span>

#include "toolkit/core/logger.h"
#include "toolkit/raster/image_codec.h"

namespace toolkit::raster_detail {

// Throws RasterError when the declared size is empty or larger than the options allow.
void checkPixelBound(std::int64_t width, std::int64_t height, const DecodeOptions& options,
                     const char* formatName);

const Logger& rasterLogger();

// Resizes outside the caller's frame (whose locals a longjmp may return to); false when
// memory runs out.
bool resizeBuffer(std::vector<std::uint8_t>& buffer, std::size_t size) noexcept;

// Each fills image, iccProfile, orientation, frameCount and (when asked) frames; the
// orientation is applied by decodeImage.
DecodedImage decodePng(std::span<const std::uint8_t> bytes, const DecodeOptions& options);
DecodedImage decodeJpeg(std::span<const std::uint8_t> bytes, const DecodeOptions& options);
DecodedImage decodeWebp(std::span<const std::uint8_t> bytes, const DecodeOptions& options);
DecodedImage decodeGif(std::span<const std::uint8_t> bytes, const DecodeOptions& options);
DecodedImage decodeBmp(std::span<const std::uint8_t> bytes, const DecodeOptions& options);

}  // namespace toolkit::raster_detail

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

// The bytes of a malloc'ed buffer (which the caller then frees) moved into a vector in
// bands, each band's pages given back once copied: a decoder's own output becomes ours
// without a second whole picture in memory.
std::vector<std::uint8_t> takeMallocedBytes(std::uint8_t* source, std::size_t size);

// Each fills image, iccProfile, orientation, frameCount and (when asked) frames; the
// orientation is applied by decodeImage.
DecodedImage decodePng(std::span<const std::uint8_t> bytes, const DecodeOptions& options);
DecodedImage decodeJpeg(std::span<const std::uint8_t> bytes, const DecodeOptions& options);
DecodedImage decodeWebp(std::span<const std::uint8_t> bytes, const DecodeOptions& options);
DecodedImage decodeGif(std::span<const std::uint8_t> bytes, const DecodeOptions& options);
DecodedImage decodeBmp(std::span<const std::uint8_t> bytes, const DecodeOptions& options);

// PNG image data (the zlib stream that IDAT chunks carry) for rows of `channels` bytes per
// pixel (4 RGBA, 3 RGB, 1 grey): filtered and compressed in bands of about bandBytes of
// filtered data each, on several threads.
constexpr std::size_t kPngBandBytes = 512 * 1024;
std::vector<std::uint8_t> pngImageData(const RgbaImage& image, int channels, PngFilter filter,
                                       int level, std::size_t bandBytes);

// encodePng with a chosen band size, so tests can put band boundaries where they like.
std::vector<std::uint8_t> encodePngInBands(const RgbaImage& image, const PngEncodeOptions& options,
                                           std::size_t bandBytes);

}  // namespace toolkit::raster_detail

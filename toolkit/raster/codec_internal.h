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

// The bound on an animation, before any frame is decoded: its frames as shown (each a whole
// canvas) may together be at most maxAnimationPixels when every frame is asked for. A first
// frame alone is refused under the same bound when the frames' own rectangles (`framePixels`,
// all of them together) do not even add up to one canvas: a file of a few bytes that declares
// a huge canvas for tiny frames would have the decoder fill gigabytes of nothing.
void checkAnimationBound(std::int64_t canvasWidth, std::int64_t canvasHeight, std::int64_t frameCount,
                         std::uint64_t framePixels, const DecodeOptions& options, const char* formatName);

const Logger& rasterLogger();

// Resizes outside the caller's frame (whose locals a longjmp may return to); false when
// memory runs out.
bool resizeBuffer(std::vector<std::uint8_t>& buffer, std::size_t size) noexcept;
// Reserves capacity the same way, without touching it: pages are committed only as the
// decoder writes rows, in large pages where the system gives them on request.
bool reserveBuffer(std::vector<std::uint8_t>& buffer, std::size_t capacity) noexcept;

// What a decode may take beside its picture: the bound on a decode's memory is 1.25 x the
// picture it produces plus this.
constexpr std::uint64_t kDecodeSlackBytes = std::uint64_t{64} << 20;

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
// pixel (4 RGBA, 3 RGB, 1 grey), written to `sink` as IDAT chunks of at most 1 MiB: filtered
// and compressed in bands of about bandBytes of filtered data each, on several threads, and
// written band after band, so only a few bands are held at a time.
constexpr std::size_t kPngBandBytes = 512 * 1024;
void writePngImageData(const ByteSink& sink, const RgbaImage& image, int channels, PngFilter filter, int level,
                       std::size_t bandBytes);
// At most how many bytes writePngImageData writes for such an image.
std::size_t pngImageDataBound(const RgbaImage& image, int channels, std::size_t bandBytes);

// encodePng with a chosen band size, so tests can put band boundaries where they like.
void encodePngInBands(const RgbaImage& image, const PngEncodeOptions& options, std::size_t bandBytes,
                      const ByteSink& sink);
std::vector<std::uint8_t> encodePngInBands(const RgbaImage& image, const PngEncodeOptions& options,
                                           std::size_t bandBytes);

}  // namespace toolkit::raster_detail

/*
 * Picks a decoder from the leading bytes of encoded data, runs it and turns the result upright if
 * asked. It also supplies helpers for the decoders: size limits that throw before pixel memory is
 * taken, vector growth that reports failure as a bool, and a copy that gives the source's pages
 * back as it goes. decodeImage is the path through it: sniffImageFormat chooses the branch, the
 * decoder returns pixels with an orientation number, and applyExifOrientation acts on that number.
 * Unusable input ends in RasterError, whereas unusable EXIF data merely yields orientation 1.
 */
#include "toolkit/raster/image_codec.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "toolkit/raster/codec_internal.h"

namespace toolkit {

namespace raster_detail {

void checkPixelBound(std::int64_t width, std::int64_t height, const DecodeOptions& options,
                     const char* formatName) {
  // This test has to precede the product: two negative sides would multiply to a positive count
  // and could pass the limit.
  if (width <= 0 || height <= 0) {
    throw RasterError(std::string(formatName) + " image declares an empty size " +
                      std::to_string(width) + " x " + std::to_string(height));
  }
  // Sides up to 2^32 - 1 give a product near 2^64, past what a signed 64-bit number holds:
  // the product is checked, and one that overflows is over every limit.
  std::int64_t pixels = 0;
  if (__builtin_mul_overflow(width, height, &pixels) || pixels > options.maxPixels) {
    throw RasterError(std::string(formatName) + " image of " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels exceeds the limit of " +
                      std::to_string(options.maxPixels) + " pixels");
  }
}

// The canvas must have passed checkPixelBound first, since the 64-bit product below is not checked
// for wrapping. A decode of every frame is refused whenever it goes over the limit. A first-frame
// decode takes one canvas whatever the count, so it is refused only if the frames together also
// declare fewer pixels than a single canvas.
void checkAnimationBound(std::int64_t canvasWidth, std::int64_t canvasHeight, std::int64_t frameCount,
                         std::uint64_t framePixels, const DecodeOptions& options, const char* formatName) {
  const std::uint64_t canvas = std::uint64_t(canvasWidth) * std::uint64_t(canvasHeight);  // within maxPixels
  // With every frame, the result holds the first one twice: as the picture and as frame 1.
  const std::uint64_t held = std::uint64_t(std::max<std::int64_t>(frameCount, 0)) + (options.allFrames ? 1 : 0);
  // 100 frames of 1000 x 1000 with allFrames count as 101 canvases, 101,000,000 pixels. The
  // product is taken in 128 bits because a large canvas times a large frame count can pass 64.
  unsigned __int128 shown = static_cast<unsigned __int128>(canvas) * held;
  if (shown <= static_cast<unsigned __int128>(std::max<std::int64_t>(options.maxAnimationPixels, 0))) return;
  const bool sparse = framePixels < canvas;
  if (!options.allFrames && !sparse) return;
  std::string message = std::string(formatName) + " animation of " + std::to_string(frameCount) + " frames of " +
                        std::to_string(canvasWidth) + " x " + std::to_string(canvasHeight) +
                        " pixels exceeds the limit of " + std::to_string(options.maxAnimationPixels) +
                        (options.allFrames ? " pixels for all frames and the first frame's picture" : " pixels for all frames");
  if (sparse) message += ", and its frames cover only " + std::to_string(framePixels) + " pixels";
  throw RasterError(message);
}

// On false the buffer keeps its old size and contents. Bytes added on success are zero.
[[gnu::noinline]] bool resizeBuffer(std::vector<std::uint8_t>& buffer, std::size_t size) noexcept {
  try {
    buffer.resize(size);
    return true;
  } catch (...) {
    return false;
  }
}

[[gnu::noinline]] bool reserveBuffer(std::vector<std::uint8_t>& buffer, std::size_t capacity) noexcept {
  try {
    buffer.reserve(capacity);
  } catch (...) {
    return false;
  }
  // A picture's memory in large pages where the system gives them on request: first touching
  // it then takes one fault every 2 MiB instead of every 4 KiB, which on these machines costs
  // as much as decoding. Only the whole large pages inside the untouched part are asked for.
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  // A span of two large pages contains at least one aligned whole one, wherever it starts.
  // Rounding the start up and the end down keeps the advice inside this allocation: from 3 MiB to
  // 9 MiB it covers 4 to 8.
  if (buffer.capacity() - buffer.size() >= 2 * kLargePage) {
    const auto from = reinterpret_cast<std::uintptr_t>(buffer.data() + buffer.size());
    const auto to = reinterpret_cast<std::uintptr_t>(buffer.data() + buffer.capacity());
    const std::uintptr_t begin = (from + kLargePage - 1) / kLargePage * kLargePage;
    const std::uintptr_t end = to / kLargePage * kLargePage;
    // The result is ignored on purpose: if the advice is refused, the reserved memory works the
    // same with ordinary pages.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
  return true;
}

// Copies in 4 MiB bands and drops each band's source pages once copied, so the two buffers are not
// both resident in full. The source contents are lost afterwards, but the block itself is not
// freed here. A failed reserve throws before anything is dropped.
std::vector<std::uint8_t> takeMallocedBytes(std::uint8_t* source, std::size_t size) {
  std::vector<std::uint8_t> out;
  out.reserve(size);  // taken, but only committed as the bands are written
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  constexpr std::size_t kBand = std::size_t{4} << 20;
  for (std::size_t at = 0; at < size; at += kBand) {
    const std::size_t n = std::min(kBand, size - at);
    out.insert(out.end(), source + at, source + at + n);
    // Only whole pages inside the copied band: they belong to this buffer alone.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(source + at) + page - 1) / page * page;
    // A page straddling two bands is dropped by neither, so bytes not yet copied are never
    // discarded.
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(source + at + n) / page * page;
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
  }
  return out;
}

const Logger& rasterLogger() {
  static const Logger logger("raster");
  return logger;
}

}  // namespace raster_detail

const char* imageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::png: return "png";
    case ImageFormat::jpeg: return "jpeg";
    case ImageFormat::webp: return "webp";
    case ImageFormat::gif: return "gif";
    case ImageFormat::bmp: return "bmp";
    case ImageFormat::unknown: break;
  }
  return "unknown";
}

// Each test checks the length before it reads, so empty or short data falls through to unknown.
// Magic strings are measured with strlen and therefore cannot contain a zero byte.
ImageFormat sniffImageFormat(std::span<const std::uint8_t> b) {
  auto starts = [&](std::size_t at, const char* magic) {
    const std::size_t n = std::strlen(magic);
    return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
  };
  if (starts(0, "\x89PNG\r\n\x1a\n")) return ImageFormat::png;
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFormat::jpeg;
  if (starts(0, "RIFF") && starts(8, "WEBP")) return ImageFormat::webp;
  if (starts(0, "GIF87a") || starts(0, "GIF89a")) return ImageFormat::gif;
  if (starts(0, "BM") && b.size() >= 18) return ImageFormat::bmp;
  return ImageFormat::unknown;
}

// Orientations 5 to 8 swap width and height. Values outside 2 to 8 return an unchanged copy.
RgbaImage applyExifOrientation(const RgbaImage& image, int orientation) {
  switch (orientation) {
    case 2: return image.flippedHorizontally();
    case 3: return image.rotated(2);
    case 4: return image.flippedVertically();
    case 5: return image.transposed();
    case 6: return image.rotated(1);
    case 7: return image.transposed().rotated(2);
    case 8: return image.rotated(-1);
    default: return image;
  }
}

int exifOrientation(std::span<const std::uint8_t> exif) {
  // Offsets inside the block count from the byte-order mark, so the prefix must go before any is
  // used.
  if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) exif = exif.subspan(6);
  if (exif.size() < 8) return 1;
  bool little;
  if (exif[0] == 'I' && exif[1] == 'I') {
    little = true;
  } else if (exif[0] == 'M' && exif[1] == 'M') {
    little = false;
  } else {
    return 1;
  }
  // These readers do no bounds checks; each use below follows a size test that covers it.
  auto u16 = [&](std::size_t at) -> std::uint32_t {
    return little ? exif[at] | (exif[at + 1] << 8) : (exif[at] << 8) | exif[at + 1];
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
  };
  if (u16(2) != 42) return 1;
  const std::uint64_t ifd = u32(4);
  if (ifd + 2 > exif.size()) return 1;
  const std::uint32_t count = u16(static_cast<std::size_t>(ifd));
  for (std::uint32_t i = 0; i < count; ++i) {
    // With the directory at 8, entry 0 starts at 10 and needs 22 bytes in total. The sum is 64-bit
    // so that a huge offset cannot wrap past the test, and an overstated count stops at the end of
    // the data.
    const std::uint64_t entry = ifd + 2 + std::uint64_t{i} * 12;
    if (entry + 12 > exif.size()) return 1;
    const std::size_t e = static_cast<std::size_t>(entry);
    if (u16(e) != 0x0112) continue;
    // SHORT, count 1: the value sits in the first two bytes of the value field.
    if (u16(e + 2) != 3 || u32(e + 4) != 1) return 1;
    const std::uint32_t v = u16(e + 8);
    return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
  }
  return 1;
}

DecodedImage decodeImage(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  using namespace raster_detail;
  DecodedImage out;
  const ImageFormat format = sniffImageFormat(bytes);
  switch (format) {
    case ImageFormat::png: out = decodePng(bytes, options); break;
    case ImageFormat::jpeg: out = decodeJpeg(bytes, options); break;
    case ImageFormat::webp: out = decodeWebp(bytes, options); break;
    case ImageFormat::gif: out = decodeGif(bytes, options); break;
    case ImageFormat::bmp: out = decodeBmp(bytes, options); break;
    case ImageFormat::unknown:
      throw RasterError(bytes.empty() ? "No image data (0 bytes)"
                                      : "Unknown image format: the data is not PNG, JPEG, "
                                        "WebP, GIF or BMP");
  }
  out.format = format;
  // The decoder's orientation number is kept after turning, so orientationApplied is what tells a
  // caller not to turn the picture again.
  if (options.applyOrientation && out.orientation != 1) {
    out.image = applyExifOrientation(out.image, out.orientation);
    for (ImageFrame& f : out.frames) f.image = applyExifOrientation(f.image, out.orientation);
    out.orientationApplied = true;
  }
  return out;
}

}  // namespace toolkit

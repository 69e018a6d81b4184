/*
 * Finds the pixel size of an image from its first bytes. readImageHeaderSize picks a reader by the
 * format that sniffImageFormat reports. PNG, GIF, BMP and WebP are read at fixed offsets, while
 * JPEG is walked segment by segment up to its frame header. Each reader checks the length with
 * need before it loads bytes, because the load helpers check nothing, and returns through sized,
 * which refuses sizes outside 1..INT32_MAX. No state is shared, and bad input ends in a
 * RasterError.
 */
#include "toolkit/raster/image_header.h"

#include <cstdlib>
#include <string>

namespace toolkit {
namespace {

std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t at) { return (b[at] << 8) | b[at + 1]; }
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  // The top byte is widened first: as a plain int, 0x80 << 24 would not fit.
  return (std::uint32_t(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
std::uint32_t imageHeaderLe16(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t le24(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16); }
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) { return le24(b, at) | (std::uint32_t(b[at + 3]) << 24); }

void need(std::span<const std::uint8_t> b, std::size_t n, const char* format) {
  if (b.size() < n) throw RasterError(std::string(format) + " header is cut short");
}

// Takes 64-bit values so that a PNG width of 0x80000000 arrives as 2147483648 and is refused, not
// turned into a negative int.
ImageHeaderSize sized(std::int64_t w, std::int64_t h, ImageFormat format) {
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) {
    throw RasterError(std::string(imageFormatName(format)) + " header gives no size");
  }
  return {int(w), int(h), format};
}

ImageHeaderSize pngSize(std::span<const std::uint8_t> b) {
  need(b, 24, "png");
  if (b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R') throw RasterError("png has no IHDR first");
  return sized(be32(b, 16), be32(b, 20), ImageFormat::png);
}

ImageHeaderSize gifSize(std::span<const std::uint8_t> b) {
  need(b, 10, "gif");
  return sized(imageHeaderLe16(b, 6), imageHeaderLe16(b, 8), ImageFormat::gif);
}

ImageHeaderSize bmpSize(std::span<const std::uint8_t> b) {
  need(b, 18, "bmp");
  // The info header's own length tells the layouts apart: 12 means 16-bit width and height, and
  // other values are read as 32-bit signed fields.
  const std::uint32_t info = le32(b, 14);
  if (info == 12) {
    need(b, 22, "bmp");
    return sized(imageHeaderLe16(b, 18), imageHeaderLe16(b, 20), ImageFormat::bmp);
  }
  need(b, 26, "bmp");
  // A negative height stores the rows top-down.
  const auto w = std::int64_t(std::int32_t(le32(b, 18)));
  const auto h = std::int64_t(std::int32_t(le32(b, 22)));
  // The 64-bit absolute value turns -2147483648 into 2147483648 without overflow, and sized then
  // refuses it.
  return sized(w, std::llabs(h), ImageFormat::bmp);
}

ImageHeaderSize webpSize(std::span<const std::uint8_t> b) {
  need(b, 30, "webp");
  const std::string chunk(reinterpret_cast<const char*>(b.data()) + 12, 4);
  if (chunk == "VP8 ") {
    if (b[23] != 0x9d || b[24] != 0x01 || b[25] != 0x2a) throw RasterError("webp lossy frame has no start code");
    // Only the low 14 bits are the size; the top two hold a scaling hint.
    return sized(imageHeaderLe16(b, 26) & 0x3fff, imageHeaderLe16(b, 28) & 0x3fff, ImageFormat::webp);
  }
  if (chunk == "VP8L") {
    if (b[20] != 0x2f) throw RasterError("webp lossless stream has no signature");
    const std::uint32_t bits = le32(b, 21);
    // Both sizes are stored less one in 14 bits each: 37 x 21 is 36 | (20 << 14) = 327716.
    return sized((bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1, ImageFormat::webp);
  }
  if (chunk == "VP8X") return sized(std::int64_t(le24(b, 24)) + 1, std::int64_t(le24(b, 27)) + 1, ImageFormat::webp);
  throw RasterError("webp has no image chunk first");
}

// C4, C8 and CC lie in the same range but do not start a frame.
bool isStartOfFrame(std::uint8_t m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

ImageHeaderSize jpegSize(std::span<const std::uint8_t> b) {
  std::size_t at = 2;
  while (true) {
    need(b, at + 2, "jpeg");
    if (b[at] != 0xFF) throw RasterError("jpeg segment has no marker");
    std::uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      // Moves one byte only, so the second FF can serve as the prefix of the real marker.
      ++at;
      continue;
    }
    at += 2;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) throw RasterError("jpeg has no frame header before its data");
    need(b, at + 2, "jpeg");
    const std::uint32_t length = be16(b, at);
    if (length < 2) throw RasterError("jpeg segment length is wrong");
    if (isStartOfFrame(marker)) {
      // Length (2), precision (1), height (2) and width (2) make 7 bytes; height comes before
      // width.
      need(b, at + 7, "jpeg");
      return sized(be16(b, at + 5), be16(b, at + 3), ImageFormat::jpeg);
    }
    // The length counts its own two bytes, so this lands on the next marker. It may pass the end,
    // which need catches on the next round.
    at += length;
  }
}

}  // namespace

ImageHeaderSize readImageHeaderSize(std::span<const std::uint8_t> bytes) {
  switch (sniffImageFormat(bytes)) {
    case ImageFormat::png: return pngSize(bytes);
    case ImageFormat::jpeg: return jpegSize(bytes);
    case ImageFormat::webp: return webpSize(bytes);
    case ImageFormat::gif: return gifSize(bytes);
    case ImageFormat::bmp: return bmpSize(bytes);
    case ImageFormat::unknown: break;
  }
  throw RasterError("unknown image format");
}

}  // namespace toolkit

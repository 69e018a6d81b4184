// BMP through Qt's image reader (reentrant; no codec library of the stack reads it), apart
// from the true-colour rows (16, 24 and 32 bits), which are read here straight into the
// picture. The header and, for RLE bitmaps, the rows are checked here first, so that
// oversized, truncated and malformed files are refused before Qt allocates or guesses.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "toolkit/raster/codec_internal.h"

namespace toolkit {
namespace raster_detail {
namespace {

std::uint32_t qtCodecsLe16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) { return qtCodecsLe16(p) | (qtCodecsLe16(p + 2) << 16); }

// Converted in bands of rows, so that no second whole-picture copy is made beside the
// reader's image and the result. A band stays below the size at which Qt spreads a
// conversion over its thread pool, so a decode takes no other thread.
RgbaImage fromQImage(const QImage& source) {
  RgbaImage out(source.width(), source.height());
  const bool direct = source.format() == QImage::Format_RGBA8888;
  const int bandRows = std::max(1, 65536 / std::max(1, source.width()));
  for (int top = 0; top < source.height(); top += bandRows) {
    const int rows = std::min(bandRows, source.height() - top);
    const QImage band =
        direct ? source : source.copy(0, top, source.width(), rows).convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < rows; ++y) {
      std::memcpy(out.row(top + y), band.constScanLine(direct ? top + y : y),
                  static_cast<std::size_t>(out.stride()));
    }
  }
  return out;
}

// An RLE bitmap must hold its rows: every row up to the last is ended by an end-of-line
// or crossed by a delta, and the data ends with the end-of-bitmap mark. Anything shorter
// is a truncated file, which the reader would pad out to the declared size.
void checkRleRows(std::span<const std::uint8_t> b, std::size_t at, std::int64_t height, bool fourBit) {
  std::int64_t row = 0;
  for (;;) {
    if (b.size() < at || b.size() - at < 2) {
      throw RasterError("BMP data ends early (truncated RLE bitmap at row " + std::to_string(row) + " of " +
                        std::to_string(height) + ")");
    }
    const std::uint8_t count = b[at], code = b[at + 1];
    at += 2;
    if (count > 0) continue;  // a run of one colour
    if (code == 0) {
      if (++row >= height) return;  // every row ended; the end mark may be left out
    } else if (code == 1) {
      if (row < height - 1) {
        throw RasterError("BMP data is invalid: the RLE bitmap ends at row " + std::to_string(row) + " of " +
                          std::to_string(height));
      }
      return;
    } else if (code == 2) {
      if (b.size() - at < 2) continue;  // reported as truncated above
      row += b[at + 1];
      at += 2;
      if (row >= height) return;
    } else {
      const std::size_t literal = fourBit ? (code + 1u) / 2 : code;
      at += (literal + 1) & ~std::size_t{1};  // literal runs are padded to 16 bits
    }
  }
}

// One channel of a 16- or 32-bit pixel under its mask, widened to 8 bits the way the reader
// of the toolkit's own BMP files does: the masked value times 256 / (its largest value + 1).
struct ChannelMask {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t scale = 0;

  explicit ChannelMask(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = __builtin_ctz(m);
    scale = 256u / ((m >> shift) + 1u);
  }
  std::uint8_t of(std::uint32_t pixel) const {
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * scale);
  }
};

// 16- and 32-bit rows (plain or with bit fields) read straight into the picture, so the decode
// holds no second copy of it. The masks and their meaning are those of the 40-byte and the
// version 4 and 5 headers: plain 16-bit rows are 5-5-5, plain 32-bit rows 8-8-8 with the
// version 4 or 5 alpha mask; bit fields follow a 40-byte header or sit in the longer ones,
// whose alpha mask only they carry. Empty when the masks are not such a reader's (a mask
// of all 32 bits), which the general reader refuses.
std::optional<RgbaImage> readBitFieldRows(std::span<const std::uint8_t> bytes, std::uint32_t headerSize,
                                          std::uint32_t bitCount, std::uint32_t compression, std::uint32_t dataOffset,
                                          std::int64_t width, std::int64_t height, bool topDown) {
  const std::uint8_t* b = bytes.data();
  const bool longHeader = headerSize == 108 || headerSize == 124;
  if (!(headerSize == 40 || longHeader) || (bitCount != 16 && bitCount != 32) ||
      (compression != 0 && compression != 3)) {
    return std::nullopt;
  }
  const std::size_t headerEnd = longHeader ? 14 + headerSize : compression == 3 ? 66 : 54;
  if (bytes.size() < headerEnd) throw RasterError("BMP data ends early (truncated file)");
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  if (compression == 0) {
    masks[0] = bitCount == 16 ? 0x7c00 : 0x00ff0000;
    masks[1] = bitCount == 16 ? 0x03e0 : 0x0000ff00;
    masks[2] = bitCount == 16 ? 0x001f : 0x000000ff;
    if (bitCount == 32 && longHeader) masks[3] = le32(b + 66);
  } else {
    for (int k = 0; k < 3; ++k) masks[k] = le32(b + 54 + 4 * k);
    if (longHeader) masks[3] = le32(b + 66);
  }
  for (std::uint32_t m : masks) {
    if (m == 0xFFFFFFFFu) return std::nullopt;
  }
  const ChannelMask red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
  const bool hasAlpha = masks[3] != 0;
  const std::size_t rowBytes = (std::size_t(width) * bitCount + 31) / 32 * 4;
  const std::size_t step = bitCount / 8;
  RgbaImage image(static_cast<int>(width), static_cast<int>(height));
  for (int y = 0; y < image.height(); ++y) {
    const std::uint8_t* src = b + dataOffset + rowBytes * std::size_t(topDown ? y : image.height() - 1 - y);
    std::uint8_t* dst = image.row(y);
    for (int x = 0; x < image.width(); ++x, src += step, dst += 4) {
      const std::uint32_t pixel = step == 2 ? qtCodecsLe16(src) : le32(src);
      dst[0] = red.of(pixel), dst[1] = green.of(pixel), dst[2] = blue.of(pixel);
      dst[3] = hasAlpha ? alpha.of(pixel) : 255;
    }
  }
  return image;
}

}  // namespace

DecodedImage decodeBmp(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  const std::uint8_t* b = bytes.data();
  if (bytes.size() < 26) throw RasterError("BMP data ends early (truncated file)");
  const std::uint32_t dataOffset = le32(b + 10);
  const std::uint32_t headerSize = le32(b + 14);
  std::int64_t width = 0, height = 0;
  std::uint32_t bitCount = 0, compression = 0;
  if (headerSize == 12) {  // OS/2 core header
    width = qtCodecsLe16(b + 18);
    height = qtCodecsLe16(b + 20);
    bitCount = qtCodecsLe16(b + 24);
  } else if (headerSize >= 40 && bytes.size() >= 34) {
    width = static_cast<std::int32_t>(le32(b + 18));
    height = static_cast<std::int32_t>(le32(b + 22));
    bitCount = qtCodecsLe16(b + 28);
    compression = le32(b + 30);
  } else {
    throw RasterError("BMP data is invalid: unknown header of " + std::to_string(headerSize) + " bytes");
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  checkPixelBound(width, height, options, "BMP");
  if ((compression == 1 && bitCount == 8) || (compression == 2 && bitCount == 4)) {
    checkRleRows(bytes, dataOffset, height, compression == 2);
  }
  // Uncompressed rows have a known size: refuse a file too short to hold them.
  if (compression == 0 || compression == 3) {
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) {
      throw RasterError("BMP data is invalid: " + std::to_string(bitCount) + " bits per pixel");
    }
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
    if (std::uint64_t{dataOffset} + rowBytes * static_cast<std::uint64_t>(height) > bytes.size()) {
      throw RasterError("BMP data ends early (truncated file)");
    }
  }
  DecodedImage result;
  if (compression == 0 && bitCount == 24 && (headerSize == 40 || headerSize == 108 || headerSize == 124)) {
    // The common true-colour rows are read here, straight into the picture, so the
    // decode holds no second copy of it.
    const std::size_t rowBytes = (std::size_t(width) * 24 + 31) / 32 * 4;
    RgbaImage image(static_cast<int>(width), static_cast<int>(height));
    for (int y = 0; y < image.height(); ++y) {
      const std::uint8_t* src = b + dataOffset + rowBytes * std::size_t(topDown ? y : image.height() - 1 - y);
      std::uint8_t* dst = image.row(y);
      for (int x = 0; x < image.width(); ++x, src += 3, dst += 4) {
        dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = 255;
      }
    }
    result.image = std::move(image);
    return result;
  }
  if (std::optional<RgbaImage> image =
          readBitFieldRows(bytes, headerSize, bitCount, compression, dataOffset, width, height, topDown)) {
    result.image = std::move(*image);
    return result;
  }
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "bmp");
  reader.setAllocationLimit(static_cast<int>(std::min<std::int64_t>(options.maxPixels * 4 / (1 << 20) + 1, 1 << 30)));
  const QImage image = reader.read();
  if (image.isNull()) throw RasterError("BMP data is invalid: " + reader.errorString().toStdString());
  result.image = fromQImage(image);
  return result;
}

}  // namespace raster_detail
}  // namespace toolkit

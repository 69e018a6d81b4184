// PNG through libpng. libpng reports errors by longjmp: every C++ object that lives across
// a setjmp below is declared before it, so a jump never skips a destructor.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include "toolkit/raster/codec_internal.h"

namespace toolkit {
namespace raster_detail {
namespace {

constexpr png_alloc_size_t kMaxAncillaryBytes = 16u << 20;

struct PngReadState {
  std::span<const std::uint8_t> bytes;
  std::size_t offset = 0;
  bool refused = false;  // message is a whole sentence, not a libpng error
  char message[256] = "";
};

void pngReadError(png_structp png, png_const_charp msg) {
  auto* st = static_cast<PngReadState*>(png_get_error_ptr(png));
  std::snprintf(st->message, sizeof st->message, "%s", msg ? msg : "unknown error");
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp msg) {
  rasterLogger().fine(std::string("png: ") + (msg ? msg : ""));
}

void pngReadBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* st = static_cast<PngReadState*>(png_get_io_ptr(png));
  if (length > st->bytes.size() - st->offset) png_error(png, "the data ends early (truncated file)");
  std::memcpy(out, st->bytes.data() + st->offset, length);
  st->offset += length;
}

struct PngWriteState {
  std::vector<std::uint8_t>* out = nullptr;
  char message[256] = "";
};

void pngWriteError(png_structp png, png_const_charp msg) {
  auto* st = static_cast<PngWriteState*>(png_get_error_ptr(png));
  std::snprintf(st->message, sizeof st->message, "%s", msg ? msg : "unknown error");
  png_longjmp(png, 1);
}

void pngWriteBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* st = static_cast<PngWriteState*>(png_get_io_ptr(png));
  try {
    st->out->insert(st->out->end(), data, data + length);
  } catch (...) {
    png_error(png, "out of memory");
  }
}

void pngFlush(png_structp) {}

bool isAscii(const std::string& s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

struct PngWriteJob {
  const RgbaImage* image;
  const PngEncodeOptions* options;
  std::vector<std::uint8_t>* out;
  png_text* texts;
  int textCount;
  int colorType;
  int filters;
  PngWriteState state;
};

// Only trivially destructible locals live here: libpng errors longjmp to the setjmp below.
[[gnu::noinline]] bool writePng(PngWriteJob& job) {
  const RgbaImage& image = *job.image;
  const PngEncodeOptions& options = *job.options;
  PngWriteState& state = job.state;
  state.out = job.out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngWriteError, pngWarning);
  if (!png) {
    std::snprintf(state.message, sizeof state.message, "cannot create the encoder");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(state.message, sizeof state.message, "cannot create the encoder");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &state, pngWriteBytes, pngFlush);
  png_set_compression_level(png, options.compressionLevel);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, job.filters);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()), static_cast<png_uint_32>(image.height()), 8,
               job.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!options.iccProfile.empty()) {
    png_set_iCCP(png, info, options.iccProfileName.c_str(), PNG_COMPRESSION_TYPE_BASE,
                 options.iccProfile.data(), static_cast<png_uint_32>(options.iccProfile.size()));
    if (!png_get_valid(png, info, PNG_INFO_iCCP)) {
      png_error(png, "the ICC profile was rejected (not a valid profile for this colour type)");
    }
  }
  if (job.textCount > 0) png_set_text(png, info, job.texts, job.textCount);
  // Only the chunks before the image data come from libpng; the rows are compressed in
  // bands by writePngImageData and written after them.
  png_write_info(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}


std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Deflate codes a run of 258 bytes in two bits at best, so a zlib stream of n bytes
// inflates to at most about 1032 n bytes.
constexpr std::uint64_t kMaxInflateRatio = 1032;

// Walks the chunks before libpng sees them: a chunk that reaches past the end of the
// data is refused (libpng would allocate its declared length first), and so is image
// data too short to hold the rows the header declares, before any pixel memory is taken.
void checkPngChunks(std::span<const std::uint8_t> b, const DecodeOptions& options) {
  std::size_t at = 8;
  std::uint64_t imageData = 0;
  bool haveHeader = false;
  std::uint32_t width = 0, height = 0;
  int bitDepth = 0, colorType = 0;
  while (at < b.size()) {
    if (b.size() - at < 12) throw RasterError("PNG data ends early (truncated file)");
    const std::uint32_t length = be32(b.data() + at);
    const std::uint8_t* type = b.data() + at + 4;
    if (length > 0x7FFFFFFFu) throw RasterError("PNG data is invalid: a chunk declares " +
                                                std::to_string(length) + " bytes");
    if (std::uint64_t{length} + 12 > b.size() - at) {
      throw RasterError("PNG data ends early (truncated file): a " +
                        std::string(reinterpret_cast<const char*>(type), 4) + " chunk declares " +
                        std::to_string(length) + " bytes where " +
                        std::to_string(b.size() - at - 12) + " remain");
    }
    const std::uint8_t* data = type + 4;
    if (std::memcmp(type, "IHDR", 4) == 0 && length == 13 && !haveHeader) {
      haveHeader = true;
      width = be32(data);
      height = be32(data + 4);
      bitDepth = data[8];
      colorType = data[9];
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      imageData += length;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    at += std::size_t{length} + 12;
  }
  if (!haveHeader) return;  // libpng names what is wrong
  checkPixelBound(width, height, options, "PNG");
  int channels = 0;
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: case PNG_COLOR_TYPE_PALETTE: channels = 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: return;  // libpng refuses it
  }
  // At least the packed pixels of every row (interlaced rows split them up, but keep
  // every pixel). Sides below 2^32 and at most 64 bits a pixel stay far inside 128 bits.
  const unsigned __int128 rowBits = static_cast<unsigned __int128>(width) * static_cast<unsigned>(channels * bitDepth);
  const unsigned __int128 neededWide = (rowBits + 7) / 8 * height;
  if (neededWide > static_cast<unsigned __int128>(imageData) * kMaxInflateRatio + 1024) {
    const auto needed = static_cast<std::uint64_t>(neededWide);
    throw RasterError("PNG data cannot hold the " + std::to_string(width) + " x " +
                      std::to_string(height) + " image it declares: " + std::to_string(imageData) +
                      " bytes of image data for " + std::to_string(needed) + " bytes of pixels");
  }
}

}  // namespace

DecodedImage decodePng(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  checkPngChunks(bytes, options);
  DecodedImage result;
  std::vector<std::uint8_t> rows;  // row pointers, stored as bytes to share resizeBuffer
  std::vector<std::uint8_t> pixels;
  PngReadState state;
  state.bytes = bytes;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, pngReadError, pngWarning);
  if (!png) throw RasterError("PNG: cannot create the decoder");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    throw RasterError("PNG: cannot create the decoder");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (state.refused) throw RasterError(state.message);
    throw RasterError(std::string("PNG data is invalid: ") + state.message);
  }
  png_set_read_fn(png, &state, pngReadBytes);
  // Ancillary chunks may not grow without bound: a compressed profile inflates to at
  // most this, and text and suggested palettes, which no caller reads, are skipped
  // without being held.
  png_set_chunk_malloc_max(png, kMaxAncillaryBytes);
  static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0sPLT\0";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 4);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  try {
    checkPixelBound(width, height, options, "PNG");
  } catch (const RasterError& e) {
    std::snprintf(state.message, sizeof state.message, "%s", e.what());
    state.refused = true;
    png_longjmp(png, 1);
  }

  const int colorType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16) png_set_scale_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) {
    png_error(png, "unexpected row layout after conversion");
  }

  png_charp iccName = nullptr;
  int compression = 0;
  png_bytep icc = nullptr;
  png_uint_32 iccLength = 0;
  if (png_get_iCCP(png, info, &iccName, &compression, &icc, &iccLength) && icc && iccLength > 0) {
    if (!resizeBuffer(result.iccProfile, iccLength)) png_error(png, "out of memory");
    std::memcpy(result.iccProfile.data(), icc, iccLength);
  }

  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  if (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
    // Rows are read one by one into memory that is taken whole but committed only as they
    // are written: no pass clears the picture first, and a file that ends early fails with
    // little of its memory in use.
    if (!reserveBuffer(pixels, rowBytes * height)) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < height; ++y) {
      pixels.resize(pixels.size() + rowBytes);  // within the capacity: no reallocation
      png_read_row(png, pixels.data() + static_cast<std::size_t>(y) * rowBytes, nullptr);
    }
  } else {
    // Every pass writes a part of every row: the whole picture is there from the start.
    if (!resizeBuffer(pixels, rowBytes * height) || !resizeBuffer(rows, sizeof(png_bytep) * height)) {
      png_error(png, "out of memory");
    }
    png_bytepp rowPointers = reinterpret_cast<png_bytepp>(rows.data());
    for (png_uint_32 y = 0; y < height; ++y) rowPointers[y] = pixels.data() + static_cast<std::size_t>(y) * rowBytes;
    png_read_image(png, rowPointers);
  }
  // Reads the chunks after the image data too (an eXIf may follow IDAT) and notices truncation.
  png_read_end(png, info);

  png_uint_32 exifLength = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(png, info, &exifLength, &exif) && exif) {
    result.orientation = exifOrientation(std::span<const std::uint8_t>(exif, exifLength));
  }
  png_destroy_read_struct(&png, &info, nullptr);

  result.image = RgbaImage(static_cast<int>(width), static_cast<int>(height), std::move(pixels));
  return result;
}

namespace {

void appendChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
                 std::size_t length) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (length > 0) out.insert(out.end(), data, data + length);
  const uLong crc = crc32_z(0, out.data() + start, 4 + length);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(crc >> shift));
}

}  // namespace

void encodePngInBands(const RgbaImage& image, const PngEncodeOptions& options, std::size_t bandBytes,
                      const ByteSink& sink) {
  if (image.isNull()) throw RasterError("Cannot encode an empty image as PNG");
  if (options.compressionLevel < 0 || options.compressionLevel > 9) {
    throw RasterError("PNG compression level " + std::to_string(options.compressionLevel) +
                      " is outside 0..9");
  }
  for (const auto& [keyword, text] : options.textChunks) {
    if (keyword.empty() || keyword.size() > 79) {
      throw RasterError("PNG text keyword must have 1 to 79 characters: \"" + keyword + "\"");
    }
    for (unsigned char c : keyword) {
      if (c < 32 || (c > 126 && c < 161)) {
        throw RasterError("PNG text keyword has a character that is not printable Latin-1: \"" +
                          keyword + "\"");
      }
    }
  }
  if (!options.iccProfile.empty() &&
      (options.iccProfileName.empty() || options.iccProfileName.size() > 79)) {
    throw RasterError("PNG ICC profile name must have 1 to 79 characters");
  }

  const int channels = options.layout == PngLayout::rgba ? 4 : options.layout == PngLayout::rgb ? 3 : 1;
  const int colorType = options.layout == PngLayout::rgba  ? PNG_COLOR_TYPE_RGBA
                        : options.layout == PngLayout::rgb ? PNG_COLOR_TYPE_RGB
                                                           : PNG_COLOR_TYPE_GRAY;
  int filters = PNG_ALL_FILTERS;
  switch (options.filter) {
    case PngFilter::adaptive: filters = PNG_ALL_FILTERS; break;
    case PngFilter::none: filters = PNG_FILTER_NONE; break;
    case PngFilter::sub: filters = PNG_FILTER_SUB; break;
    case PngFilter::up: filters = PNG_FILTER_UP; break;
    case PngFilter::average: filters = PNG_FILTER_AVG; break;
    case PngFilter::paeth: filters = PNG_FILTER_PAETH; break;
  }

  // The chunks before the image data, gathered from libpng, then the image data as it comes.
  std::vector<std::uint8_t> head;
  std::vector<png_text> texts(options.textChunks.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto& [keyword, text] = options.textChunks[i];
    png_text& t = texts[i];
    std::memset(&t, 0, sizeof t);
    t.key = const_cast<png_charp>(keyword.c_str());
    t.text = const_cast<png_charp>(text.c_str());
    if (isAscii(text)) {
      t.compression = PNG_TEXT_COMPRESSION_NONE;
      t.text_length = text.size();
    } else {
      t.compression = PNG_ITXT_COMPRESSION_NONE;
      t.itxt_length = text.size();
    }
  }
  PngWriteJob job{&image, &options, &head, texts.data(), static_cast<int>(texts.size()), colorType, filters, {}};
  if (!writePng(job)) throw RasterError(std::string("PNG encoding failed: ") + job.state.message);
  sink(head.data(), head.size());
  writePngImageData(sink, image, channels, options.filter, options.compressionLevel, bandBytes);
  std::vector<std::uint8_t> end;
  appendChunk(end, "IEND", nullptr, 0);
  sink(end.data(), end.size());
}

std::vector<std::uint8_t> encodePngInBands(const RgbaImage& image, const PngEncodeOptions& options,
                                           std::size_t bandBytes) {
  std::vector<std::uint8_t> out;
  // The whole file is reserved but only committed as it is written, so it never moves.
  if (!image.isNull()) {
    const int channels = options.layout == PngLayout::rgba ? 4 : options.layout == PngLayout::rgb ? 3 : 1;
    const std::size_t headroom = 4096 + options.iccProfile.size() + 64 * options.textChunks.size();
    std::size_t texts = 0;
    for (const auto& [keyword, text] : options.textChunks) texts += keyword.size() + text.size();
    if (!reserveBuffer(out, pngImageDataBound(image, channels, bandBytes) + headroom + texts)) {
      throw RasterError("PNG encoding failed: out of memory");
    }
  }
  encodePngInBands(image, options, bandBytes,
                   [&out](const std::uint8_t* data, std::size_t length) { out.insert(out.end(), data, data + length); });
  return out;
}

}  // namespace raster_detail

std::vector<std::uint8_t> encodePng(const RgbaImage& image, const PngEncodeOptions& options) {
  return raster_detail::encodePngInBands(image, options, raster_detail::kPngBandBytes);
}

void encodePng(const RgbaImage& image, const PngEncodeOptions& options, const ByteSink& sink) {
  raster_detail::encodePngInBands(image, options, raster_detail::kPngBandBytes, sink);
}

}  // namespace toolkit

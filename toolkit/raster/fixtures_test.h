/*
 * Turns small specs into complete image files held as byte vectors, and offers a few helpers for
 * comparing pixels, running commands and writing files. The hand-made formats are built front to
 * back: the put helpers append each field in the format's byte order, so the sequence of calls is
 * the file layout, and offsets or sizes must be known beforehand or patched in afterwards. The
 * PNG, JPEG and WebP writers drive libpng, libjpeg and libwebp instead and copy or collect their
 * output. Nothing is shared between calls; each result belongs to the caller.
 */
#pragma once
// Fixture builders for the raster tests: files made here with the real codec libraries or
// by hand where no encoder is at hand (GIF, BMP, crafted headers).
#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <webp/encode.h>
#include <webp/mux.h>

#include "toolkit/raster/rgba_image.h"

namespace toolkit::raster_fixtures {

using Bytes = std::vector<std::uint8_t>;

// Smooth colours and an alpha ramp, so lossy codecs stay close and every byte varies.
inline RgbaImage gradient(int w, int h, bool withAlpha = true) {
  RgbaImage img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The max(1, ...) divisors let a side of one pixel work without dividing by zero. The last
      // column and row reach the full value: with w = 40, x = 39 gives red 255 and alpha 55 + 7800
      // / 39 = 255.
      img.setPixel(x, y, {static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1)),
                          static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1)),
                          static_cast<std::uint8_t>((x + y) * 127 / std::max(1, w + h - 2)),
                          static_cast<std::uint8_t>(withAlpha ? 55 + (x * 200) / std::max(1, w - 1) : 255)});
    }
  }
  return img;
}

// Compares only the bytes both images have, so pictures of different sizes can still give 0; check
// the dimensions separately.
inline int maxChannelDifference(const RgbaImage& a, const RgbaImage& b, bool withAlpha = true) {
  int worst = 0;
  for (std::size_t i = 0; i < a.bytes().size() && i < b.bytes().size(); ++i) {
    if (!withAlpha && i % 4 == 3) continue;
    worst = std::max(worst, std::abs(int(a.bytes()[i]) - int(b.bytes()[i])));
  }
  return worst;
}

// Most significant byte first, as PNG and ICC need: 0x01020304 becomes 01 02 03 04.
inline void putBe32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void putBe16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void putLe16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low half first, so 0x12345678 becomes 78 56 34 12. A negative int passed in wraps to its two's
// complement, which makeBitFieldBmp uses for a top-down height.
inline void putLe32(Bytes& b, std::uint32_t v) {
  putLe16(b, v & 0xFFFF);
  putLe16(b, v >> 16);
}
// Appends no terminating zero; a format that wants one needs it pushed separately, as iccProfile
// does.
inline void putText(Bytes& b, const char* s) { b.insert(b.end(), s, s + std::strlen(s)); }

// The CRC that PNG chunks carry, worked out bit by bit without a table. Taking two arguments keeps
// it a separate overload from zlib's three-argument crc32 where both are visible.
inline std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

inline Bytes pngChunk(const char* type, const Bytes& data) {
  Bytes c;
  putBe32(c, static_cast<std::uint32_t>(data.size()));
  putText(c, type);
  c.insert(c.end(), data.begin(), data.end());
  // The checksum covers the type and the data but not the length, hence the four bytes skipped.
  // The length field in turn counts the data alone, so a chunk without data is 12 bytes long.
  putBe32(c, crc32(c.data() + 4, c.size() - 4));
  return c;
}

// Inserts a chunk right after IHDR (signature 8 bytes + IHDR 25 bytes).
inline Bytes insertPngChunk(const Bytes& png, const char* type, const Bytes& data) {
  // The input must be a whole PNG with IHDR first. This place comes before PLTE and IDAT, where an
  // iCCP chunk has to stand.
  Bytes out(png.begin(), png.begin() + 33);
  const Bytes c = pngChunk(type, data);
  out.insert(out.end(), c.begin(), c.end());
  out.insert(out.end(), png.begin() + 33, png.end());
  return out;
}

// A TIFF block holding only the orientation tag.
inline Bytes exifWithOrientation(int orientation, bool bigEndian = false) {
  Bytes b;
  auto u16 = [&](std::uint32_t v) { bigEndian ? putBe16(b, v) : putLe16(b, v); };
  auto u32 = [&](std::uint32_t v) { bigEndian ? putBe32(b, v) : putLe32(b, v); };
  // The block begins at the byte-order mark, without the "Exif" prefix a JPEG segment puts before
  // it. Offsets count from this mark, so the directory written right after the 8-byte header is at
  // 8.
  putText(b, bigEndian ? "MM" : "II");
  u16(42);
  u32(8);
  u16(1);
  // Tag, type SHORT, count 1, then the value. A SHORT fills the first two bytes of the four-byte
  // value field in either byte order, so the zero padding follows it.
  u16(0x0112), u16(3), u32(1), u16(static_cast<std::uint32_t>(orientation)), u16(0);
  u32(0);
  return b;
}

// A structurally valid RGB display profile; `padTo` grows it with a long tone curve.
inline Bytes iccProfile(const std::string& description, std::size_t padTo = 0) {
  Bytes desc;
  putText(desc, "desc");
  putBe32(desc, 0);
  // The count includes the terminating zero pushed after the text.
  putBe32(desc, static_cast<std::uint32_t>(description.size() + 1));
  putText(desc, description.c_str());
  desc.push_back(0);
  // Empty Unicode and ScriptCode parts; the latter keeps its fixed 67-byte field even when unused.
  putBe32(desc, 0), putBe32(desc, 0), putBe16(desc, 0), desc.push_back(0);
  desc.insert(desc.end(), 67, 0);
  Bytes wtpt;
  putText(wtpt, "XYZ ");
  // Fixed-point numbers with 16 fraction bits: 0x00010000 is 1.0 and 0x0000F6D6 about 0.9642. The
  // header repeats the same white point.
  putBe32(wtpt, 0), putBe32(wtpt, 0x0000F6D6), putBe32(wtpt, 0x00010000), putBe32(wtpt, 0x0000D32D);
  std::uint32_t curveEntries = 1;
  // The 400 is a rough allowance for everything but the curve, at two bytes an entry, so the
  // profile comes out near padTo rather than exactly at it. A padTo of 10400 gives 5000 entries.
  if (padTo > 400) curveEntries = static_cast<std::uint32_t>((padTo - 400) / 2);
  Bytes curv;
  putText(curv, "curv");
  putBe32(curv, 0), putBe32(curv, curveEntries);
  for (std::uint32_t i = 0; i < curveEntries; ++i) {
    // A single entry is read as a gamma with 8 fraction bits, so 0x0100 means 1.0. Longer curves
    // are a straight ramp from 0 to 65535; the one-entry branch also avoids dividing by zero, and
    // the ull keeps the product from overflowing 32 bits.
    putBe16(curv, curveEntries == 1 ? 0x0100 : static_cast<std::uint32_t>(i * 65535ull / (curveEntries - 1)));
  }
  const std::vector<std::pair<const char*, const Bytes*>> tags = {
      {"desc", &desc}, {"wtpt", &wtpt}, {"rTRC", &curv}, {"gTRC", &curv}, {"bTRC", &curv}};
  Bytes body;
  std::vector<std::uint32_t> offsets;
  // Header, tag count and five 12-byte table entries: 192 bytes. The 5 must follow the number of
  // tags, or the offsets in the table point to the wrong place.
  const std::uint32_t dataStart = 128 + 4 + 12 * 5;
  std::uint32_t curveOffset = 0;
  for (const auto& [sig, data] : tags) {
    // The three colour channels share one stored curve: the later tags reuse its offset. Zero can
    // mean "not placed yet" because real offsets start at 192.
    if (data == &curv && curveOffset) {
      offsets.push_back(curveOffset);
      continue;
    }
    while (body.size() % 4) body.push_back(0);
    offsets.push_back(dataStart + static_cast<std::uint32_t>(body.size()));
    if (data == &curv) curveOffset = offsets.back();
    body.insert(body.end(), data->begin(), data->end());
  }
  while (body.size() % 4) body.push_back(0);
  Bytes p;
  putBe32(p, 0);  // size, set below
  putText(p, "lcms");
  putBe32(p, 0x02100000);
  putText(p, "mntr");
  putText(p, "RGB ");
  putText(p, "XYZ ");
  for (int v : {2026, 1, 1, 0, 0, 0}) putBe16(p, static_cast<std::uint32_t>(v));
  putText(p, "acsp");
  // Zero-fills the fields between, so that the rendering intent lands at byte 64 of the header,
  // where the format fixes it.
  p.resize(64, 0);
  putBe32(p, 0);  // rendering intent
  putBe32(p, 0x0000F6D6), putBe32(p, 0x00010000), putBe32(p, 0x0000D32D);
  putText(p, "vlcr");
  p.resize(128, 0);
  putBe32(p, static_cast<std::uint32_t>(tags.size()));
  for (std::size_t i = 0; i < tags.size(); ++i) {
    putText(p, tags[i].first);
    putBe32(p, offsets[i]);
    // The data's own length, without the zeros that align the next block to four bytes.
    putBe32(p, static_cast<std::uint32_t>(tags[i].second->size()));
  }
  p.insert(p.end(), body.begin(), body.end());
  const std::uint32_t n = static_cast<std::uint32_t>(p.size());
  // The total is known only now, so it replaces the zero written first.
  p[0] = static_cast<std::uint8_t>(n >> 24), p[1] = static_cast<std::uint8_t>(n >> 16);
  p[2] = static_cast<std::uint8_t>(n >> 8), p[3] = static_cast<std::uint8_t>(n);
  return p;
}

// PNG written by libpng from raw rows in the file's own layout.
struct RawPng {
  int width = 0, height = 0, colorType = PNG_COLOR_TYPE_RGB, bitDepth = 8;
  bool interlaced = false;
  // One entry per row, with pixels packed as bitDepth says: 5 pixels of 4 bits take 3 bytes. There
  // must be `height` rows, since libpng reads that many row pointers.
  std::vector<Bytes> rows;
  std::vector<png_color> palette;
  Bytes paletteAlpha;  // tRNS for palettes
  std::optional<png_color_16> transparentColour{};  // tRNS for grey and RGB
};

inline void pngAppend(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// Takes the spec by non-const reference because libpng wants mutable row pointers. Returns an
// empty vector when libpng reports an error.
inline Bytes writeRawPng(RawPng& spec) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so the write struct is released on that path too.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, pngAppend, nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  if (!spec.paletteAlpha.empty()) {
    // May be shorter than the palette; the entries beyond it are opaque.
    png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
  }
  if (spec.transparentColour) png_set_tRNS(png, info, nullptr, 0, &*spec.transparentColour);
  // Writes the chunks that come before the image data, so palette and transparency must be set by
  // now.
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  for (Bytes& r : spec.rows) rows.push_back(r.data());
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The RGB samples of an image, alpha dropped, as libjpeg takes them.
inline Bytes rgbSamples(const RgbaImage& img) {
  Bytes s;
  for (std::size_t i = 0; i < img.byteCount(); i += 4) s.insert(s.end(), img.data() + i, img.data() + i + 3);
  return s;
}

// JPEG written by libjpeg from interleaved samples (1, 3 or 4 components).
struct RawJpeg {
  int width = 0, height = 0, components = 3;
  J_COLOR_SPACE space = JCS_RGB;
  bool progressive = false;
  bool adobeMarker = true;  // only meaningful for CMYK
  int quality = 95;
  // Rows follow each other without padding: width * height * components bytes.
  Bytes samples;
  bool arithmetic = false;  // arithmetic coding instead of Huffman
  bool fullChroma = false;  // 4:4:4 instead of the default 4:2:0
  int restartRows = 0;      // a restart marker every so many rows of blocks
};

inline Bytes writeRawJpeg(const RawJpeg& spec) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The standard error handler ends the process on a fatal error, so a spec libjpeg rejects does
  // not come back as an empty result.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer, libjpeg allocates and grows one itself; the pointer and size are
  // final only after jpeg_finish_compress, and the buffer is ours to free.
  jpeg_mem_dest(&cinfo, &buf, &size);
  cinfo.image_width = spec.width;
  cinfo.image_height = spec.height;
  cinfo.input_components = spec.components;
  cinfo.in_color_space = spec.space;
  // Derives its settings from in_color_space, and resets what the later lines change, so the
  // colour space goes before it and the spec's choices after it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, spec.quality, TRUE);
  if (spec.space == JCS_CMYK) {
    jpeg_set_colorspace(&cinfo, JCS_CMYK);
    // jpeg_set_colorspace turns this marker on for CMYK, so the spec's choice has to come second.
    cinfo.write_Adobe_marker = spec.adobeMarker;
  }
  if (spec.progressive) jpeg_simple_progression(&cinfo);
  if (spec.arithmetic) cinfo.arith_code = TRUE;
  // The default samples luma 2 x 2 against 1 x 1 for chroma; lowering luma to 1 x 1 makes all
  // components equal.
  if (spec.fullChroma) cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
  cinfo.restart_in_rows = spec.restartRows;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(spec.samples.data() +
                                        std::size_t{cinfo.next_scanline} * spec.width * spec.components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buf, buf + size);
  std::free(buf);
  return out;
}

// Splits a JPEG into its header segments and the rest (from SOS on).
struct JpegSegments {
  std::vector<Bytes> segments;  // each with marker and length
  Bytes rest;
};
// Expects a well-formed file, since segment lengths are taken as they stand. The start marker is
// dropped here and put back by joinJpeg, so a test can add, remove or reorder segments in between.
inline JpegSegments splitJpeg(const Bytes& j) {
  JpegSegments s;
  std::size_t at = 2;
  while (at + 4 <= j.size() && j[at] == 0xFF && j[at + 1] != 0xDA) {
    // The length counts its own two bytes but not the marker's: a length of 16 makes an 18-byte
    // segment.
    const std::size_t len = (j[at + 2] << 8) | j[at + 3];
    s.segments.emplace_back(j.begin() + at, j.begin() + at + 2 + len);
    at += 2 + len;
  }
  s.rest.assign(j.begin() + at, j.end());
  return s;
}
inline Bytes joinJpeg(const JpegSegments& s) {
  Bytes j = {0xFF, 0xD8};
  for (const Bytes& seg : s.segments) j.insert(j.end(), seg.begin(), seg.end());
  j.insert(j.end(), s.rest.begin(), s.rest.end());
  return j;
}

// One picture of a GIF and its control fields, written as given. For an interlaced frame the
// caller supplies the rows already in interlaced order; makeGif only sets the flag.
struct GifFrame {
  Bytes indices;  // width * height palette indices, in stored row order
  int delayCentiseconds = 0;
  // A sub-rectangle of the screen (the whole screen when width is 0), a transparent
  // index, the disposal method and interlaced row order.
  int x = 0, y = 0, width = 0, height = 0;
  int transparent = -1;
  int disposal = 1;
  bool interlaced = false;
};

// A GIF with a 256-colour global palette (index i = (i, 255 - i, i / 2)) and LZW data
// that resets the code table before codes widen, so no compressor is needed.
inline Bytes makeGif(int w, int h, const std::vector<GifFrame>& frames) {
  Bytes g;
  putText(g, "GIF89a");
  putLe16(g, w), putLe16(g, h);
  // 0xF7 announces a global palette with size code 7, that is 2^(7 + 1) = 256 entries.
  g.push_back(0xF7), g.push_back(0), g.push_back(0);
  for (int i = 0; i < 256; ++i) {
    g.push_back(static_cast<std::uint8_t>(i)), g.push_back(static_cast<std::uint8_t>(255 - i));
    g.push_back(static_cast<std::uint8_t>(i / 2));
  }
  if (frames.size() > 1) {
    g.insert(g.end(), {0x21, 0xFF, 0x0B});
    putText(g, "NETSCAPE2.0");
    // A loop count of zero repeats the animation forever; a single frame gets no such block.
    g.insert(g.end(), {0x03, 0x01, 0x00, 0x00, 0x00});
  }
  for (const GifFrame& f : frames) {
    // The disposal method sits above the transparency bit: method 1 gives 4, or 5 with a
    // transparent index.
    g.insert(g.end(), {0x21, 0xF9, 0x04, static_cast<std::uint8_t>(f.disposal << 2 | (f.transparent >= 0 ? 1 : 0))});
    putLe16(g, static_cast<std::uint32_t>(f.delayCentiseconds));
    g.insert(g.end(), {static_cast<std::uint8_t>(f.transparent >= 0 ? f.transparent : 0), 0x00});
    g.push_back(0x2C);
    putLe16(g, f.x), putLe16(g, f.y), putLe16(g, f.width ? f.width : w), putLe16(g, f.width ? f.height : h);
    g.push_back(f.interlaced ? 0x40 : 0);
    g.push_back(8);  // LZW minimum code size
    Bytes packed;
    std::uint32_t acc = 0;
    int bits = 0;
    auto putCode = [&](std::uint32_t code) {
      // Codes are packed low bits first. Code 256 then 5 gives the byte 0x00 with one bit left
      // over, then 1 | 5 << 1 = 0x0B with two left.
      acc |= code << bits;
      bits += 9;
      while (bits >= 8) {
        packed.push_back(static_cast<std::uint8_t>(acc));
        acc >>= 8;
        bits -= 8;
      }
    };
    int run = 0;
    putCode(256);
    for (std::uint8_t idx : f.indices) {
      // A decoder adds a table entry for each code after the first since a reset, starting at 258.
      // 250 codes reach entry 506, short of the 512 where codes would grow to 10 bits, so 9 bits
      // stay right throughout.
      if (run == 250) putCode(256), run = 0;
      putCode(idx);
      ++run;
    }
    putCode(257);
    if (bits > 0) packed.push_back(static_cast<std::uint8_t>(acc));
    // Data goes out in blocks of at most 255 bytes, each after its length: 600 bytes become 255,
    // 255 and 90. The zero pushed after the loop ends the list.
    for (std::size_t at = 0; at < packed.size(); at += 255) {
      const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
      g.push_back(static_cast<std::uint8_t>(n));
      g.insert(g.end(), packed.begin() + at, packed.begin() + at + n);
    }
    g.push_back(0);
  }
  g.push_back(0x3B);
  return g;
}

// Must stay in step with the palette makeGif writes, so tests can tell what colour an index
// decodes to.
inline Rgba gifPaletteColour(int i) {
  return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i / 2), 255};
}

// An uncompressed 24-bit bottom-up BMP of the image's colours.
inline Bytes makeBmp24(const RgbaImage& img) {
  // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, stored as 16.
  const std::uint32_t rowBytes = (img.width() * 3 + 3) / 4 * 4;
  const std::uint32_t dataSize = rowBytes * img.height();
  Bytes b;
  putText(b, "BM");
  putLe32(b, 54 + dataSize), putLe32(b, 0), putLe32(b, 54);
  putLe32(b, 40), putLe32(b, img.width()), putLe32(b, img.height());
  putLe16(b, 1), putLe16(b, 24), putLe32(b, 0), putLe32(b, dataSize);
  putLe32(b, 2835), putLe32(b, 2835), putLe32(b, 0), putLe32(b, 0);
  // A positive height in the header means the bottom row comes first. Samples are stored blue,
  // green, red, and alpha is dropped.
  for (int y = img.height() - 1; y >= 0; --y) {
    for (int x = 0; x < img.width(); ++x) {
      const Rgba p = img.pixel(x, y);
      b.push_back(p.b), b.push_back(p.g), b.push_back(p.r);
    }
    for (std::uint32_t k = img.width() * 3; k < rowBytes; ++k) b.push_back(0);
  }
  return b;
}

// A 16- or 32-bit BMP of `pixels` (row-major, top row first, one value per pixel as stored):
// a 40-, 108- or 124-byte header, plain (compression 0) or with bit fields (3). Bit fields
// follow a 40-byte header and sit in the longer ones, which also carry `alphaMask`.
// Without `pixels`, `value` gives each pixel's value from its index, so a large file
// can be written without holding its pixels a second time.
struct BitFieldBmp {
  int width = 0, height = 0, bits = 16, headerSize = 40, compression = 0;
  std::uint32_t masks[3] = {0, 0, 0};
  std::uint32_t alphaMask = 0;
  bool topDown = false;
  std::vector<std::uint32_t> pixels;
  // Needed when `pixels` is empty and the picture is not. A plain function pointer, so only a
  // lambda without captures fits.
  std::uint32_t (*value)(std::size_t index) = nullptr;
};

inline Bytes makeBitFieldBmp(const BitFieldBmp& spec) {
  // Only the 40-byte header is followed by separate mask words; their 12 bytes move the pixels to
  // offset 14 + 40 + 12 = 66.
  const bool maskWords = spec.compression == 3 && spec.headerSize == 40;
  const std::uint32_t offset = 14 + std::uint32_t(spec.headerSize) + (maskWords ? 12 : 0);
  // Rounds the row up to whole 32-bit words: three 16-bit pixels are 48 bits, stored as 8 bytes.
  const std::uint32_t rowBytes = (std::uint32_t(spec.width) * spec.bits + 31) / 32 * 4;
  Bytes b;
  putText(b, "BM");
  putLe32(b, offset + rowBytes * std::uint32_t(spec.height)), putLe32(b, 0), putLe32(b, offset);
  putLe32(b, std::uint32_t(spec.headerSize)), putLe32(b, std::uint32_t(spec.width));
  putLe32(b, std::uint32_t(spec.topDown ? -spec.height : spec.height));
  putLe16(b, 1), putLe16(b, std::uint32_t(spec.bits)), putLe32(b, std::uint32_t(spec.compression));
  putLe32(b, rowBytes * std::uint32_t(spec.height)), putLe32(b, 2835), putLe32(b, 2835), putLe32(b, 0), putLe32(b, 0);
  if (spec.headerSize > 40) {
    for (std::uint32_t m : spec.masks) putLe32(b, m);
    putLe32(b, spec.alphaMask);
    putText(b, "BGRs");
    // Zero-fills the rest of the long header, so the pixels start at the offset already written.
    b.resize(14 + std::size_t(spec.headerSize), 0);
  }
  if (maskWords) {
    for (std::uint32_t m : spec.masks) putLe32(b, m);
  }
  // Taken in one piece: growing step by step would briefly hold the old and the new buffer
  // together, which matters where a test measures the process's memory.
  b.reserve(b.size() + rowBytes * std::size_t(spec.height));
  for (int row = 0; row < spec.height; ++row) {
    // `pixels` and `value` count from the top row whichever way the file runs: a bottom-up file of
    // 3 rows writes y = 2, 1, 0.
    const int y = spec.topDown ? row : spec.height - 1 - row;
    const std::size_t start = b.size();
    for (int x = 0; x < spec.width; ++x) {
      const std::size_t index = std::size_t(y) * std::size_t(spec.width) + std::size_t(x);
      const std::uint32_t v = spec.pixels.empty() ? spec.value(index) : spec.pixels[index];
      spec.bits == 16 ? putLe16(b, v) : putLe32(b, v);
    }
    b.resize(start + rowBytes, 0);
  }
  return b;
}

struct CommandResult {
  int status = -1;
  std::string output;
};

inline CommandResult runCommand(const std::string& command) {
  CommandResult r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  // The wait status as pclose returns it, not the bare exit code: 0 means success. It stays -1
  // when the command could not be started.
  r.status = pclose(p);
  return r;
}

inline bool haveTool(const char* name) {
  // The lookup's own output is discarded, so "yes" appears only when the shell finds the tool.
  return runCommand(std::string("command -v ") + name + " >/dev/null 2>&1 && echo yes").output.find("yes") == 0;
}

// Replaces an existing file. A path that cannot be opened is skipped silently, so the test notices
// only when it looks for the file.
inline void writeFile(const std::filesystem::path& path, const Bytes& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

// An animation made by libwebp's encoder from whole frames and their durations.
inline Bytes animatedWebp(const std::vector<std::pair<RgbaImage, int>>& frames, bool lossy = false) {
  // Needs at least one frame, and every frame must have the size of the first, since w and h are
  // used for all of them.
  const int w = frames[0].first.width(), h = frames[0].first.height();
  WebPAnimEncoderOptions opts;
  WebPAnimEncoderOptionsInit(&opts);
  WebPAnimEncoder* enc = WebPAnimEncoderNew(w, h, &opts);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = lossy ? 0 : 1;
  int t = 0;
  for (const auto& [img, ms] : frames) {
    WebPPicture pic;
    WebPPictureInit(&pic);
    // Keeps the pixels as ARGB on import instead of converting them to YUV at once, so lossless
    // frames stay exact.
    pic.use_argb = 1;
    pic.width = w;
    pic.height = h;
    WebPPictureImportRGBA(&pic, img.data(), img.stride());
    WebPAnimEncoderAdd(enc, &pic, t, &config);
    WebPPictureFree(&pic);
    t += ms;
  }
  // Each frame is added with its start time, so a duration is the gap to the next one. This
  // closing call without a picture gives the last frame its length: three frames of 70 ms start at
  // 0, 70 and 140 and end at 210.
  WebPAnimEncoderAdd(enc, nullptr, t, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(enc, &data);
  // Copied before WebPDataClear frees the assembled file.
  Bytes out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(enc);
  return out;
}

}  // namespace toolkit::raster_fixtures

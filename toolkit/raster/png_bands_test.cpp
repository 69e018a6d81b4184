// PNG image data compressed in bands: whatever the band size, the file is one valid zlib
// stream that every reader decodes to the same picture, with the caller's filter and level.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QByteArray>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "toolkit/raster/codec_internal.h"
#include "toolkit/raster/fixtures_test.h"

namespace toolkit {
namespace {

using namespace raster_fixtures;

std::uint32_t be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The concatenated IDAT payloads of a PNG file.
Bytes idatStream(const Bytes& png) {
  Bytes stream;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = be32(png, at);
    const std::string type(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8);
    if (type == "IDAT") {
      stream.insert(stream.end(), png.begin() + static_cast<long>(at) + 8,
                    png.begin() + static_cast<long>(at) + 8 + length);
    }
    at += 12 + length;
  }
  return stream;
}

// Inflates with zlib's own checks (header, block structure, Adler-32 of the whole stream).
Bytes inflateAll(const Bytes& stream, std::size_t expected) {
  Bytes out(expected + 1);
  uLongf size = out.size();
  const int status = uncompress(out.data(), &size, stream.data(), stream.size());
  EXPECT_EQ(status, Z_OK) << "zlib refused the image data";
  out.resize(status == Z_OK ? size : 0);
  return out;
}

// A picture that compresses poorly in places and well in others.
RgbaImage mixed(int w, int h) {
  RgbaImage img(w, h);
  std::uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const auto noise = static_cast<std::uint8_t>(seed >> 24);
      const bool flat = (x / 7 + y / 5) % 3 == 0;
      img.setPixel(x, y, {static_cast<std::uint8_t>(flat ? 40 : noise), static_cast<std::uint8_t>(x * 3),
                          static_cast<std::uint8_t>(y * 5), static_cast<std::uint8_t>(flat ? 255 : 128 + x % 100)});
    }
  }
  return img;
}

RgbaImage withoutAlpha(RgbaImage img) {
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) img.row(y)[x * 4 + 3] = 255;
  }
  return img;
}

std::string pngcheckVerdict(const Bytes& png) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("png_bands_" + std::to_string(getpid()) + ".png");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                static_cast<std::streamsize>(png.size()));
  std::string output;
  if (FILE* pipe = popen(("pngcheck -q '" + path.string() + "' 2>&1; echo status=$?").c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  std::filesystem::remove(path);
  return output;
}

struct BandCase {
  const char* name;
  int width;
  int height;
  PngLayout layout;
  PngFilter filter;
  int level;
  std::size_t bandBytes;
  bool icc;
};

TEST(PngBands, EveryBandSizeWritesOneStreamThatReadersDecodeEqual) {
  const BandCase cases[] = {
      {"one pixel", 1, 1, PngLayout::rgba, PngFilter::adaptive, 6, 1, false},
      {"one row per band", 37, 23, PngLayout::rgba, PngFilter::paeth, 6, 1, false},
      {"odd width, three rows per band, RGB", 101, 29, PngLayout::rgb, PngFilter::adaptive, 9, 800, false},
      {"grey, two rows per band", 63, 17, PngLayout::grey, PngFilter::sub, 1, 100, false},
      {"stored blocks", 45, 31, PngLayout::rgba, PngFilter::up, 0, 500, false},
      {"average filter with a profile", 80, 40, PngLayout::rgba, PngFilter::average, 6, 1000, true},
      {"no filter", 33, 33, PngLayout::rgb, PngFilter::none, 6, 300, false},
      // Each filter over each pixel size, on rows longer and shorter than 16 bytes.
      {"Paeth over RGB, odd width", 53, 19, PngLayout::rgb, PngFilter::paeth, 6, 2000, false},
      {"Paeth over grey", 61, 15, PngLayout::grey, PngFilter::paeth, 6, 200, false},
      {"Paeth over a grey row shorter than 16 bytes", 7, 9, PngLayout::grey, PngFilter::paeth, 6, 100, false},
      {"average over RGB", 29, 21, PngLayout::rgb, PngFilter::average, 6, 600, false},
      {"average over grey", 35, 12, PngLayout::grey, PngFilter::average, 6, 100, false},
      {"sub over RGBA", 19, 11, PngLayout::rgba, PngFilter::sub, 6, 300, false},
      {"up over RGB", 23, 10, PngLayout::rgb, PngFilter::up, 6, 300, false},
      {"each row's best over grey", 67, 13, PngLayout::grey, PngFilter::adaptive, 6, 200, false},
      {"one band", 120, 90, PngLayout::rgba, PngFilter::adaptive, 6, raster_detail::kPngBandBytes, true},
  };
  for (const BandCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RgbaImage source = mixed(c.width, c.height);
    PngEncodeOptions options{.compressionLevel = c.level, .filter = c.filter, .layout = c.layout};
    if (c.icc) options.iccProfile = iccProfile("banded test profile");
    const Bytes png = raster_detail::encodePngInBands(source, options, c.bandBytes);

    EXPECT_NE(pngcheckVerdict(png).find("status=0"), std::string::npos) << pngcheckVerdict(png);

    const DecodedImage ours = decodeImage(png);
    QImage theirs = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG")
                        .convertToFormat(QImage::Format_RGBA8888);
    ASSERT_FALSE(theirs.isNull());
    ASSERT_EQ(ours.image.width(), c.width);
    ASSERT_EQ(ours.image.height(), c.height);
    RgbaImage expected = c.layout == PngLayout::rgba ? source : withoutAlpha(source);
    if (c.layout == PngLayout::grey) {
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          std::uint8_t* p = expected.row(y) + x * 4;
          const auto v = static_cast<std::uint8_t>((77u * p[0] + 150u * p[1] + 29u * p[2] + 128u) >> 8);
          p[0] = p[1] = p[2] = v;
        }
      }
    }
    EXPECT_EQ(ours.image, expected);
    const RgbaImage qt(c.width, c.height,
                       std::vector<std::uint8_t>(theirs.constBits(), theirs.constBits() + theirs.sizeInBytes()));
    EXPECT_EQ(qt, expected);
    if (c.icc) {
      EXPECT_EQ(ours.iccProfile, options.iccProfile);
    }

    // The caller's filter on every row, the level class in the zlib header.
    const int channels = c.layout == PngLayout::rgba ? 4 : c.layout == PngLayout::rgb ? 3 : 1;
    const std::size_t line = static_cast<std::size_t>(c.width) * channels + 1;
    const Bytes stream = idatStream(png);
    ASSERT_GE(stream.size(), 2u);
    const int levelClass = c.level < 2 ? 0 : c.level < 6 ? 1 : c.level == 6 ? 2 : 3;
    EXPECT_EQ(stream[1] >> 6, levelClass);
    const Bytes raw = inflateAll(stream, line * c.height);
    ASSERT_EQ(raw.size(), line * c.height);
    const int fixed = c.filter == PngFilter::none      ? 0
                      : c.filter == PngFilter::sub     ? 1
                      : c.filter == PngFilter::up      ? 2
                      : c.filter == PngFilter::average ? 3
                      : c.filter == PngFilter::paeth   ? 4
                                                       : -1;
    for (int y = 0; y < c.height; ++y) {
      const int used = raw[static_cast<std::size_t>(y) * line];
      if (fixed >= 0) {
        EXPECT_EQ(used, fixed) << "row " << y;
      } else {
        EXPECT_LE(used, 4) << "row " << y;
      }
    }
    if (c.level == 0) {
      EXPECT_GT(stream.size(), raw.size());
    }
  }
}

TEST(PngBands, ABandBoundaryInsideARunOrARepeatCostsAlmostNothing) {
  const PngEncodeOptions options{.compressionLevel = 6, .filter = PngFilter::none};
  // One colour everywhere: every boundary falls inside a run of equal bytes.
  RgbaImage flat(500, 400);
  // One row of noise repeated: each row is a copy of the one above, which a band can only
  // refer to when it starts from the 32 KiB before it.
  RgbaImage repeated(500, 400);
  std::uint32_t seed = 99;
  for (int x = 0; x < 500; ++x) {
    seed = seed * 1103515245u + 12345u;
    const auto v = static_cast<std::uint8_t>(seed >> 24);
    for (int y = 0; y < 400; ++y) {
      flat.setPixel(x, y, {200, 10, 90, 255});
      repeated.setPixel(x, y, {v, static_cast<std::uint8_t>(v * 7), static_cast<std::uint8_t>(v ^ 0x5A), 255});
    }
  }
  for (const RgbaImage* img : {&flat, &repeated}) {
    const Bytes whole = raster_detail::encodePngInBands(*img, options, std::size_t{1} << 30);
    const Bytes banded = raster_detail::encodePngInBands(*img, options, 20000);  // 10 rows a band
    EXPECT_EQ(decodeImage(banded).image, *img);
    EXPECT_NE(pngcheckVerdict(banded).find("status=0"), std::string::npos);
    // Forty bands, each costing its flush and its own code tables (about 20 bytes); a band
    // that started afresh would write its first row of noise (2000 bytes) again.
    EXPECT_LE(banded.size(), whole.size() + 40 * 32);
  }
}

TEST(PngBands, TheSameBandsGiveTheSameBytes) {
  const RgbaImage source = mixed(300, 200);
  const PngEncodeOptions options{.compressionLevel = 6};
  const Bytes first = raster_detail::encodePngInBands(source, options, 4096);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(raster_detail::encodePngInBands(source, options, 4096), first);
  EXPECT_EQ(decodeImage(encodePng(source, options)).image, source);
}

}  // namespace
}  // namespace toolkit

namespace toolkit {
namespace {

// Bytes that do not compress: a file of this is several IDAT chunks long.
RgbaImage noise(int w, int h, std::uint32_t seed) {
  RgbaImage img(w, h);
  for (std::size_t i = 0; i < img.byteCount(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    img.data()[i] = static_cast<std::uint8_t>(seed >> 24);
  }
  return img;
}

// The encoder compresses strip after strip and writes each strip's bytes as soon as the
// strips before it are written; these are the sizes and CRC-32s of the files it wrote when
// it filtered the whole picture first and compressed it afterwards. The same bytes mean
// every file written before stays the file written now.
TEST(PngBands, StripsWriteTheSameBytesAsOneWholeFilteredPicture) {
  struct Case {
    const char* name;
    RgbaImage image;
    PngEncodeOptions options;
    std::size_t bandBytes;
    std::size_t size;
    std::uint32_t crc;
  };
  const Case cases[] = {
      {"noise over several IDAT chunks and bands", noise(700, 500, 7), {.compressionLevel = 6},
       raster_detail::kPngBandBytes, 1401025, 0x4e3b072au},
      {"a narrow picture, one row a band: the dictionary spans many bands", mixed(10, 3000),
       {.compressionLevel = 6, .filter = PngFilter::paeth}, 1, 76033, 0xaa8bf5c6u},
      {"RGB at level 9, bands of a few rows", mixed(301, 257),
       {.compressionLevel = 9, .layout = PngLayout::rgb}, 5000, 88151, 0x514e1c47u},
      {"grey without a filter at level 1", mixed(203, 311),
       {.compressionLevel = 1, .filter = PngFilter::none, .layout = PngLayout::grey}, 3000, 54453, 0xebf9536au},
      {"stored blocks", mixed(90, 70), {.compressionLevel = 0, .filter = PngFilter::up}, 2000, 25448, 0xd7ade58bu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes png = raster_detail::encodePngInBands(c.image, c.options, c.bandBytes);
    EXPECT_EQ(png.size(), c.size);
    EXPECT_EQ(::crc32(0, png.data(), static_cast<uInt>(png.size())), c.crc);
    const RgbaImage decoded = decodeImage(png).image;
    EXPECT_EQ(decoded.width(), c.image.width());
    if (c.options.layout == PngLayout::rgba) {
      EXPECT_EQ(decoded, c.image);
    }
  }
}

}  // namespace
}  // namespace toolkit

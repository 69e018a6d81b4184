/*
 * Checks readImageHeaderSize on files built by the encoders and fixtures. One test cuts each
 * format right after its size fields and expects the same answer as for the whole file, then a
 * RasterError with one byte less. The other changes header fields in place or passes data that has
 * no usable size.
 */
#include "toolkit/raster/image_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/raster/fixtures_test.h"

namespace toolkit {
namespace {

using raster_fixtures::Bytes;

// Where the pixel data may start: everything after this is cut away.
std::size_t jpegHeaderEnd(const Bytes& j) {
  // Starts after the two SOI bytes and looks for a baseline frame marker. The 9 bytes are the
  // marker (2) plus length, precision, height and width (7), the last ones jpegSize needs. This is
  // a plain byte search, so no earlier segment may contain FF C0.
  for (std::size_t i = 2; i + 1 < j.size(); ++i) {
    if (j[i] == 0xFF && j[i + 1] == 0xC0) return i + 9;
  }
  return j.size();
}

TEST(ImageHeaderSize, EveryFormatCutAfterItsHeaderGivesTheSize) {
  const RgbaImage opaque = raster_fixtures::gradient(37, 21, false);
  const RgbaImage translucent = raster_fixtures::gradient(37, 21, true);
  struct Case {
    std::string name;
    Bytes bytes;
    std::size_t headerEnd;
    ImageFormat format;
  };
  // The profile and EXIF put APP2 and APP1 segments before the frame header, so the reader has to
  // step over them.
  const Bytes jpeg = encodeJpeg(opaque, JpegEncodeOptions{90, raster_fixtures::iccProfile("p"),
                                                          raster_fixtures::exifWithOrientation(6)});
  std::vector<Case> cases = {
      {"png", encodePng(translucent), 24, ImageFormat::png},
      {"jpeg after APP1 and APP2", jpeg, jpegHeaderEnd(jpeg), ImageFormat::jpeg},
      {"webp lossy", encodeWebp(opaque), 30, ImageFormat::webp},
      {"webp lossless", encodeWebp(translucent, WebpEncodeOptions{80, true}), 30, ImageFormat::webp},
      {"webp lossy with alpha", encodeWebp(translucent), 30, ImageFormat::webp},
      {"gif", raster_fixtures::makeGif(37, 21, {raster_fixtures::GifFrame{Bytes(37 * 21, 3), 0}}), 10,
       ImageFormat::gif},
      {"bmp", raster_fixtures::makeBmp24(opaque), 26, ImageFormat::bmp},
  };
  for (const auto& c : cases) {
    ASSERT_LE(c.headerEnd, c.bytes.size()) << c.name;
    const Bytes cut(c.bytes.begin(), c.bytes.begin() + c.headerEnd);
    EXPECT_EQ(readImageHeaderSize(cut), (ImageHeaderSize{37, 21, c.format})) << c.name;
    EXPECT_EQ(readImageHeaderSize(c.bytes), (ImageHeaderSize{37, 21, c.format})) << c.name;
    // One byte less than the size needs is refused, never read past.
    EXPECT_THROW(readImageHeaderSize(Bytes(c.bytes.begin(), c.bytes.begin() + c.headerEnd - 1)), RasterError)
        << c.name;
    // Nine bytes are below the smallest fixed-offset header, GIF's 10, and end before the JPEG's
    // frame header.
    EXPECT_THROW(readImageHeaderSize(Bytes(c.bytes.begin(), c.bytes.begin() + 9)), RasterError) << c.name;
  }
}

TEST(ImageHeaderSize, TopDownBitmapsAndBadHeaders) {
  Bytes bmp = raster_fixtures::makeBmp24(raster_fixtures::gradient(5, 4, false));
  // A negative height: rows stored top-down.
  const std::int32_t negative = -4;
  // Offset 22 is the BMP height field. The copy uses the host's byte order, so it matches the file
  // on a little-endian machine.
  std::memcpy(&bmp[22], &negative, 4);
  EXPECT_EQ(readImageHeaderSize(bmp), (ImageHeaderSize{5, 4, ImageFormat::bmp}));
  Bytes png = encodePng(raster_fixtures::gradient(5, 4));
  // The chunk checksum no longer matches, but the header reader does not look at it, so the zero
  // width is what gets refused.
  png[16] = png[17] = png[18] = png[19] = 0;  // width 0
  EXPECT_THROW(readImageHeaderSize(png), RasterError);
  EXPECT_THROW(readImageHeaderSize(Bytes{'h', 'e', 'l', 'l', 'o'}), RasterError);
  // A JPEG whose scan starts before any frame header.
  EXPECT_THROW(readImageHeaderSize(Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x00}), RasterError);
}

}  // namespace
}  // namespace toolkit

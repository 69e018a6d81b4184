/*
 * Checks how masks are read from and written to JSON, which settings enter their cache keys, and
 * what the PNG codec accepts and produces. Small helpers build planes and masks, mismatched ones
 * included, and assemble PNG chunks by hand when a test needs a header of its own choosing. The
 * tests share no state, but the last one writes a temporary file and needs a shell with exiftool
 * on its path.
 */
#include "app/layers/layer_mask.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/core/json_read.h"
#include "toolkit/core/json_text.h"
#include "toolkit/raster/image_codec.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

MaskPlane plane(Bytes bytes) { return std::make_shared<const Bytes>(std::move(bytes)); }

// The byte count is not compared with width x height, so tests can also build masks whose plane is
// too short or empty.
LayerMask maskOf(int width, int height, Bytes bytes) {
  LayerMask m;
  m.width = width;
  m.height = height;
  m.pixels = plane(std::move(bytes));
  m.anchorRect = {0, 0, static_cast<double>(width), static_cast<double>(height)};
  return m;
}

std::uint32_t bigEndian(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The checksum PNG stores after a chunk, computed bit by bit. 0u - (c & 1u) is all ones when the
// low bit is set and 0 otherwise, which applies the polynomial without a branch.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// The length counts the data alone, while the CRC covers the four type letters and the data. Both
// go out high byte first, so 13 data bytes begin the chunk with 0, 0, 0, 13.
void appendChunk(Bytes& png, const char* type, const Bytes& data) {
  const auto n = static_cast<std::uint32_t>(data.size());
  for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<std::uint8_t>(n >> s));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png.insert(png.end(), typed.begin(), typed.end());
  const std::uint32_t crc = crc32(typed.data(), typed.size());
  for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<std::uint8_t>(crc >> s));
}

TEST(LayerMaskJson, ReadingTable) {
  struct Case {
    const char* json;
    double density;
    int contractExpand;
    bool enabled;
  };
  // Density is clamped, so 3 reads as 1 and -1 as 0. A fractional contractExpand rounds halves
  // away from zero: 2.5 gives 3, -2.5 gives -3.
  const Case cases[] = {
      {R"({"anchorRect":[1,2,3,4],"width":4,"height":2})", 1, 0, true},
      {R"({"anchorRect":[1,2,3,4],"width":4,"height":2,"density":3})", 1, 0, true},
      {R"({"anchorRect":[1,2,3,4],"width":4,"height":2,"density":-1})", 0, 0, true},
      {R"({"anchorRect":[1,2,3,4],"width":4,"height":2,"density":0.4})", 0.4, 0, true},
      {R"({"anchorRect":[1,2,3,4],"width":4,"height":2,"contractExpand":2.5})", 1, 3, true},
      {R"({"anchorRect":[1,2,3,4],"width":4,"height":2,"contractExpand":-2.5})", 1, -3, true},
      {R"({"anchorRect":[1,2,3,4],"width":4,"height":2,"isEnabled":false})", 1, 0, false},
  };
  for (const auto& c : cases) {
    const LayerMask m = LayerMask::fromJson(toolkit::parseJsonText<Json>(c.json), plane({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(m.density, c.density) << c.json;
    EXPECT_EQ(m.contractExpand, c.contractExpand) << c.json;
    EXPECT_EQ(m.isEnabled, c.enabled) << c.json;
    // The JSON holds left, top, width, height, but Rect holds left, top, right, bottom: [1,2,3,4]
    // becomes 1, 2, 1 + 3 = 4, 2 + 4 = 6.
    EXPECT_EQ(m.anchorRect, (Rect{1, 2, 4, 6})) << c.json;
    EXPECT_EQ(*m.pixels, (Bytes{1, 2, 3, 4, 5, 6, 7, 8})) << c.json;
  }
  const char* refused[] = {
      R"({"width":4,"height":2})",
      R"({"anchorRect":[1,2,3],"width":4,"height":2})",
      R"({"anchorRect":[1,2,"3",4],"width":4,"height":2})",
      R"({"anchorRect":[1,2,3,4],"width":4.0,"height":2})",
      R"({"anchorRect":[1,2,3,4],"width":4})",
      R"({"anchorRect":[1,2,3,4],"width":4,"height":2,"isInverted":"yes"})",
      R"({"anchorRect":[1,2,3,4],"width":4,"height":2,"feather":"2"})",
      R"([1,2,3,4])",
  };
  // The empty plane does not fit 4 x 2 either, so expecting JsonFormatError also fixes the order:
  // JSON first, plane size after. The width 4.0 fails because it parses as floating point.
  for (const char* json : refused)
    EXPECT_THROW(LayerMask::fromJson(toolkit::parseJsonText<Json>(json), plane({})), JsonFormatError) << json;
  // -2 x -3 is 6, exactly the size of this plane, so comparing the product alone would let the
  // pair through.
  EXPECT_THROW(LayerMask::fromJson(toolkit::parseJsonText<Json>(R"({"anchorRect":[0,0,1,1],"width":-2,"height":-3})"),
                                   plane(Bytes(6))),
               JsonFormatError);
}

TEST(LayerMaskJson, RefusesAPlaneThatIsNotWidthTimesHeight) {
  const Json json = toolkit::parseJsonText<Json>(R"({"anchorRect":[0,0,4,2],"width":4,"height":2})");
  for (const Bytes& bytes : {Bytes{1, 2}, Bytes(7), Bytes(9)}) {
    try {
      LayerMask::fromJson(json, plane(bytes));
      ADD_FAILURE() << bytes.size() << " bytes were taken";
    } catch (const MaskFormatError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Mask PNG is not a valid image", 0), 0u) << e.what();
    }
  }
  // A null plane counts as holding no bytes: it fails for 4 x 2, while for 0 x 0 it is accepted
  // and comes back as a plane that can be dereferenced.
  EXPECT_THROW(LayerMask::fromJson(json, nullptr), MaskFormatError);
  EXPECT_EQ(LayerMask::fromJson(json, plane(Bytes(8, 5))).pixels->size(), 8u);
  // An empty mask (a PNG without pixel data) reads with an empty plane.
  EXPECT_TRUE(
      LayerMask::fromJson(toolkit::parseJsonText<Json>(R"({"anchorRect":[0,0,0,0],"width":0,"height":0})"), nullptr)
          .pixels->empty());
}

TEST(LayerMaskJson, WritesItsKeysInOrderAndRoundTrips) {
  LayerMask m = maskOf(4, 2, Bytes(8, 9));
  m.anchorRect = {10, 20, 50, 40};
  m.feather = 2.5;
  m.contractExpand = -3;
  m.smooth = 1;
  // The rectangle is written as width 50 - 10 = 40 and height 40 - 20 = 20. Density is still 1
  // here, so its key is absent.
  EXPECT_EQ(m.toJson("masks/l1.png").dump(),
            R"({"assetRef":"masks/l1.png","width":4,"height":2,"anchorRect":[10.0,20.0,40.0,20.0],)"
            R"("isEnabled":true,"isInverted":false,"feather":2.5,"contractExpand":-3,"smooth":1.0})");
  m.density = 0.4;
  m.isInverted = true;
  const Json json = m.toJson(LayerMask::assetRefForLayer("l1"));
  EXPECT_EQ(json["density"], 0.4);
  EXPECT_EQ(json["assetRef"], "masks/l1.png");
  EXPECT_EQ(LayerMask::fromJson(json, m.pixels), m);
}

TEST(LayerMaskKeys, InversionAndDensityOnlyChangeTheCacheKey) {
  LayerMask a = maskOf(4, 2, {});
  a.feather = 2;
  LayerMask b = a;
  b.isInverted = true;
  b.density = 0.5;
  // Masks that differ just in inversion or density can share one refined plane, so refineKey must
  // match. cacheKey must not, or one mask would be given the other's alpha.
  EXPECT_EQ(a.refineKey("L"), "L|4|2|2.0|0|0.0");
  EXPECT_EQ(a.refineKey("L"), b.refineKey("L"));
  EXPECT_EQ(a.cacheKey("L"), "L|4|2|false|2.0|0|0.0|1.0");
  EXPECT_EQ(b.cacheKey("L"), "L|4|2|true|2.0|0|0.0|0.5");
}

TEST(MaskCodec, GreyPlaneRoundTrips) {
  Bytes bytes;
  // 37 is odd, so the 35 values all differ (i = 7 gives 259 % 256 = 3) and a misplaced pixel shows
  // up.
  for (int i = 0; i < 7 * 5; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 37 % 256));
  const auto png = MaskCodec::encodePng(maskOf(7, 5, bytes));
  const DecodedMaskPlane decoded = MaskCodec::decodePng(png);
  EXPECT_EQ(decoded.width, 7);
  EXPECT_EQ(decoded.height, 5);
  EXPECT_EQ(decoded.plane, bytes);
}

TEST(MaskCodec, ColourImagesGiveTheirRedChannel) {
  toolkit::RgbaImage image(3, 1);
  image.setPixel(0, 0, {10, 200, 30, 255});
  // Red 250 must survive alpha 0, which rules out premultiplied values. The next pixel has full
  // green and blue yet gives 0, which rules out a brightness mix.
  image.setPixel(1, 0, {250, 0, 0, 0});
  image.setPixel(2, 0, {0, 255, 255, 128});
  const DecodedMaskPlane decoded = MaskCodec::decodePng(toolkit::encodePng(image));
  EXPECT_EQ(decoded.plane, (Bytes{10, 250, 0}));
  EXPECT_EQ(decoded.width, 3);
  EXPECT_EQ(decoded.height, 1);
}

TEST(MaskCodec, RefusesWhatIsNotADecodablePng) {
  const auto good = MaskCodec::encodePng(maskOf(2, 2, {1, 2, 3, 4}));
  Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  toolkit::RgbaImage rgb(2, 2);
  const Bytes jpeg = toolkit::encodeJpeg(rgb);
  const Bytes inputs[] = {Bytes{}, Bytes{'n', 'o', 't', ' ', 'p', 'n', 'g'}, truncated, jpeg};
  for (const auto& bytes : inputs) {
    try {
      MaskCodec::decodePng(bytes);
      ADD_FAILURE() << "decoded " << bytes.size() << " bytes";
    } catch (const MaskFormatError& e) {
      EXPECT_STREQ(e.what(), "Mask PNG is not a valid image");
    }
  }
  EXPECT_THROW(MaskCodec::encodePng(maskOf(0, 0, {})), MaskFormatError);
  EXPECT_THROW(MaskCodec::encodePng(maskOf(3, 3, {1, 2})), MaskFormatError);
}

TEST(MaskCodec, AHugeDeclaredSizeIsRefused) {
  // A valid header for 200000 x 200000 grey pixels (40 GB as RGBA) and a scrap of data.
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  for (std::uint32_t v : {200000u, 200000u}) {
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<std::uint8_t>(v >> s));
  }
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
  // appendChunk adds matching checksums, so the refusal cannot come from a damaged header.
  appendChunk(png, "IHDR", ihdr);
  appendChunk(png, "IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
  appendChunk(png, "IEND", {});
  try {
    toolkit::decodeImage(png);
    FAIL() << "the raster library decoded a 200000 x 200000 image";
  } catch (const toolkit::RasterError& e) {
    // The raster library names the size bound: it refused before taking pixel memory.
    EXPECT_NE(std::string(e.what()).find("exceeds the limit"), std::string::npos) << e.what();
  }
  EXPECT_THROW(MaskCodec::decodePng(png), MaskFormatError);
}

TEST(MaskCodec, WritesEightBitGreyWithPaethOnEveryRow) {
  const int width = 33;
  const int height = 9;
  Bytes bytes;
  for (int i = 0; i < width * height; ++i) bytes.push_back(static_cast<std::uint8_t>((i * 7) ^ (i / width)));
  const Bytes png = MaskCodec::encodePng(maskOf(width, height, bytes));

  // Walk the chunks: the header says 8-bit grey, the inflated image data starts every row
  // with filter byte 4 (Paeth).
  ASSERT_GT(png.size(), 33u);
  QByteArray idat;
  // Starts after the 8-byte signature. A chunk takes 12 bytes besides its data (length, type,
  // CRC), so the loop condition keeps the length and type reads in bounds.
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = bigEndian(&png[at]);
    const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    const std::uint8_t* data = &png[at + 8];
    if (type == "IHDR") {
      EXPECT_EQ(bigEndian(data), static_cast<std::uint32_t>(width));
      EXPECT_EQ(bigEndian(data + 4), static_cast<std::uint32_t>(height));
      EXPECT_EQ(data[8], 8);  // bit depth
      EXPECT_EQ(data[9], 0);  // colour type: greyscale
    }
    // One zlib stream may be split over several IDAT chunks, so their data is joined before
    // inflating.
    if (type == "IDAT") idat.append(reinterpret_cast<const char*>(data), static_cast<int>(length));
    at += 12 + length;
  }
  // A row is one filter byte plus 33 pixels, so the data inflates to 34 x 9 = 306 bytes.
  // qUncompress wants that size as four big-endian bytes ahead of the zlib stream.
  const int rowBytes = width + 1;
  QByteArray sized;
  const std::uint32_t expected = static_cast<std::uint32_t>(rowBytes * height);
  for (int s = 24; s >= 0; s -= 8) sized.append(static_cast<char>(expected >> s));
  sized.append(idat);
  const QByteArray raw = qUncompress(sized);
  ASSERT_EQ(raw.size(), rowBytes * height);
  for (int y = 0; y < height; ++y) EXPECT_EQ(raw[y * rowBytes], 4) << "row " << y;

  // exiftool reads the file as 8-bit greyscale.
  const auto path = std::filesystem::path(::testing::TempDir()) / "layer_mask_exiftool.png";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  // -s3 prints bare values, one per line, and 2>&1 brings error text into the failure message.
  // Without exiftool the shell's status is nonzero and the test fails.
  const std::string command = "exiftool -s3 -BitDepth -ColorType '" + path.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = pclose(pipe);
  // Removed before the checks below, because a failing ASSERT leaves the test at once.
  std::filesystem::remove(path);
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(output, "8\nGrayscale\n");
}

}  // namespace
}  // namespace kestrune

/*
 * Checks the export from single pixels up to finished files. The flattening tests compare bytes
 * with worked values; the PngExport tests encode small pictures, then look at the result in
 * several ways: by walking its chunks, by decoding it again, and by asking pngcheck and exiftool,
 * which must be installed. The last two tests hold the export's paths against each other, streamed
 * against whole and file against bytes, so they would not notice a mistake that both sides share.
 * Tasks are run to their end with await, which also brings out their exceptions.
 */
#include "app/services/export/export_service.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/services/color/srgb_icc.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FlattenOntoMatte, PixelRules) {
  struct Case {
    const char* name;
    Bytes pixel;
    Color matte;
    Bytes expected;
  };
  // The braces take alpha first, then red, green and blue, each from 0 to 1: this is opaque black.
  const Color black{1, 0, 0, 0};
  // Worked values: 200 * 128 / 255 = 100.4 gives 100. In the mix, alpha 51 over white turns 0 into
  // 255 * 204 / 255 = 204, and 100 into (5100 + 52020) / 255 = 224. The matte itself is rounded,
  // not cut: 127.5 becomes 128 and 0.5 becomes 1.
  const Case cases[] = {
      {"half alpha drops the remainder", {200, 200, 200, 128}, black, {100, 100, 100, 255}},
      {"transparent takes the matte", {9, 99, 199, 0}, Color{1, 0.2, 0.4, 0.6}, {51, 102, 153, 255}},
      {"opaque is kept", {9, 99, 199, 255}, Color{1, 0.2, 0.4, 0.6}, {9, 99, 199, 255}},
      {"matte halves round away from zero", {0, 0, 0, 0}, Color{1, 127.5 / 255, 0.5 / 255, 1}, {128, 1, 255, 255}},
      {"mix of both", {255, 0, 100, 51}, Color{1, 1, 1, 1}, {255, 204, 224, 255}},
      // The matte's own alpha plays no part: the result is always opaque.
      {"matte alpha ignored", {0, 0, 0, 0}, Color{0, 1, 0, 0}, {255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Passed as an lvalue, so the function works on a copy; the second check shows that the
    // caller's buffer keeps its pixel.
    const Bytes input = c.pixel;
    EXPECT_EQ(ExportService::flattenOntoMatte(input, c.matte), c.expected);
    EXPECT_EQ(input, c.pixel);
  }
}

TEST(FlattenOntoMatte, WholeBufferAndLeftoverBytes) {
  // Ten bytes are two pixels and two bytes over. The first pixel is transparent and takes the blue
  // matte, the second is opaque, and the trailing 7, 7 come back as they went in.
  const Bytes input = {10, 20, 30, 0, 40, 50, 60, 255, 7, 7};
  const Bytes out = ExportService::flattenOntoMatte(input, Color{1, 0, 0, 1});
  EXPECT_EQ(out, (Bytes{0, 0, 255, 255, 40, 50, 60, 255, 7, 7}));
}

TEST(FlattenOntoMatte, AMovedBufferIsFlattenedWhereItIs) {
  Bytes frame = {10, 20, 30, 0, 40, 50, 60, 255};
  const std::uint8_t* pixels = frame.data();
  const Bytes out = ExportService::flattenOntoMatte(std::move(frame), Color{1, 0, 0, 1});
  // Moving a vector hands over its allocation, so an equal address proves that the frame was not
  // copied on the way in or out.
  EXPECT_EQ(out.data(), pixels);
  EXPECT_EQ(out, (Bytes{0, 0, 255, 255, 40, 50, 60, 255}));
}

struct PngChunk {
  std::string type;
  Bytes data;
};

// Splits a well-formed PNG into its chunks, without checking the CRCs. It starts after the 8-byte
// signature and steps over length, type, data and CRC, 12 bytes plus the data. IEND has no data
// and takes exactly 12, so the loop condition still lets it in.
std::vector<PngChunk> chunksOf(const Bytes& png) {
  std::vector<PngChunk> chunks;
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::size_t length = (std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) |
                               (std::size_t{png[at + 2]} << 8) | png[at + 3];
    chunks.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
                      Bytes(png.begin() + at + 8, png.begin() + at + 8 + length)});
    at += 12 + length;
  }
  return chunks;
}

// A 3 x 2 picture with every kind of alpha.
Bytes sample() {
  // The alphas are 255, 128, 0 in the first row and 40, 255, 4 in the second. The transparent
  // pixel still carries blue, which shows whether colour under zero alpha survives.
  return {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,  //
          10, 20, 30, 40, 200, 100, 50, 255, 1, 2, 3, 4};
}

class PngExport : public ::testing::Test {
 protected:
  std::string write(const Bytes& png, const std::string& name) {
    const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
    // The unnamed stream closes at the end of the statement, so an outside program finds the whole
    // file at the returned path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    return path;
  }
  // Gives the program's standard output followed by its error output. A program that is missing or
  // takes over 20 seconds fails the expectation here, and the caller's own checks still run on
  // whatever text came.
  static std::string run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(20000)) << program.toStdString();
    return p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
  }
  QTemporaryDir dir_;
};

TEST_F(PngExport, WithoutMatteKeepsStraightAlpha) {
  const Bytes png = toolkit::testing::await(ExportService().encodeRgba(sample(), 3, 2));
  const auto chunks = chunksOf(png);
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  // IHDR holds width and height in 4 bytes each, then the bit depth, so the colour type is byte 9.
  EXPECT_EQ(chunks[0].data[9], 6);  // colour type RGBA
  EXPECT_EQ(chunks[1].type, "iCCP");

  const toolkit::DecodedImage decoded = toolkit::decodeImage(png);
  EXPECT_EQ(decoded.image.width(), 3);
  EXPECT_EQ(decoded.image.height(), 2);
  // Exact equality also covers the blue under zero alpha and the colours at alpha 4 and 40, which
  // a trip through premultiplied bytes would lose or change.
  EXPECT_EQ(decoded.image.bytes(), sample());
  EXPECT_EQ(decoded.iccProfile, srgbIccProfile());
}

TEST_F(PngExport, WithMatteHasNoAlphaChannel) {
  const Color grey{1, 0.5, 0.5, 0.5};  // 128
  const Bytes png = toolkit::testing::await(ExportService().encodeRgba(sample(), 3, 2, grey));
  const auto chunks = chunksOf(png);
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks[0].data[9], 2);  // colour type RGB

  const toolkit::DecodedImage decoded = toolkit::decodeImage(png);
  const Bytes expected = ExportService::flattenOntoMatte(sample(), grey);
  EXPECT_EQ(decoded.image.bytes(), expected);
  // The source is 0, 255, 0 at alpha 128: 128 * 127 / 255 = 63.7 gives 63, and (255 * 128 + 128 *
  // 127) / 255 = 191.7 gives 191.
  EXPECT_EQ(decoded.image.pixel(1, 0), (toolkit::Rgba{63, 191, 63, 255}));
  EXPECT_EQ(decoded.image.pixel(2, 0), (toolkit::Rgba{128, 128, 128, 255}));
}

TEST_F(PngExport, CanvasImageGoesThroughItsStraightPixels) {
  // The alphas are 0 or 255 and the transparent pixel is black, so premultiplying loses nothing
  // and the bytes can be compared exactly.
  const Bytes rgba = {255, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 255, 255, 255, 255, 255};
  const toolkit::Image image = toolkit::Image::fromStraight(2, 2, rgba);
  const Bytes png = toolkit::testing::await(ExportService().encode(image));
  EXPECT_EQ(toolkit::decodeImage(png).image.bytes(), rgba);
  const Bytes matted = toolkit::testing::await(ExportService().encode(image, Color{1, 0, 0, 1}));
  EXPECT_EQ(toolkit::decodeImage(matted).image.pixel(1, 0), (toolkit::Rgba{0, 0, 255, 255}));
}

TEST_F(PngExport, MetadataGoesInAsEXifThenXmpBeforeTheImageData) {
  // A big-endian TIFF block with one ASCII Artist entry.
  const Bytes exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x3B, 0, 2, 0, 0, 0, 4, 'A', 'd', 'a', 0, 0, 0, 0, 0};
  const std::string packet =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='3'/></rdf:RDF></x:xmpmeta>";
  ExportMetadata metadata;
  metadata.exifBlock = std::make_shared<const Bytes>(exif);
  metadata.xmpPacket = std::make_shared<const Bytes>(packet.begin(), packet.end());
  const Bytes png = toolkit::testing::await(ExportService().encodeRgba(sample(), 3, 2, std::nullopt, metadata));
  const auto chunks = chunksOf(png);
  std::vector<std::string> types;
  for (const auto& c : chunks) types.push_back(c.type);
  const auto idat = std::find(types.begin(), types.end(), "IDAT");
  // At least IHDR, iCCP, eXIf and iTXt come first. This also keeps `idat - 2` below within the
  // list.
  ASSERT_GE(idat - types.begin(), 4);
  EXPECT_EQ(std::vector<std::string>(idat - 2, idat), (std::vector<std::string>{"eXIf", "iTXt"}));
  EXPECT_EQ(toolkit::decodeImage(png).image.bytes(), sample());
  // Three -s options make exiftool print the bare values, one to a line in the order asked.
  const std::string read = run("exiftool", {"-s", "-s", "-s", "-Artist", "-Rating", QString::fromStdString(write(png, "meta.png"))});
  EXPECT_EQ(read, "Ada\n3\n");

  // Only the XMP packet: no eXIf chunk.
  metadata.exifBlock.reset();
  const Bytes xmpOnly = toolkit::testing::await(ExportService().encodeRgba(sample(), 3, 2, std::nullopt, metadata));
  for (const auto& c : chunksOf(xmpOnly)) EXPECT_NE(c.type, "eXIf");
  // The other chunks are the same in number, so dropping the EXIF block costs exactly one.
  EXPECT_EQ(chunksOf(xmpOnly).size(), chunks.size() - 1);
}

TEST_F(PngExport, ErrorsBeforeAnyWork) {
  try {
    toolkit::testing::await(ExportService().encode(toolkit::Image()));
    ADD_FAILURE() << "a null image encoded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to read image pixels");
  }
  EXPECT_THROW(toolkit::testing::await(ExportService().readStraightRgba(toolkit::Image())), std::runtime_error);
  // 3 x 2 pixels need 24 bytes, so 23 is one short.
  EXPECT_THROW(toolkit::testing::await(ExportService().encodeRgba(Bytes(23), 3, 2)), std::invalid_argument);
  // Zero bytes do match a 0 x 0 picture; it is the check for positive sides that refuses this one.
  EXPECT_THROW(toolkit::testing::await(ExportService().encodeRgba(Bytes(), 0, 0)), std::invalid_argument);
}

// The PNG checker lists every row's filter and the profile chunk; the metadata reader
// names the profile.
TEST_F(PngExport, PeersSeePaethRowsAndTheSrgbProfile) {
  // Rows that a smarter filter choice would encode differently, so a fallback would show.
  Bytes rgba;
  // Small enough that the colour and alpha values stay within a byte: x * 16 reaches 240, y * 28
  // reaches 224, and 255 - x goes down to 240.
  const int w = 16, h = 9;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 28),
                               static_cast<std::uint8_t>((x * y) % 256), static_cast<std::uint8_t>(255 - x)});
    }
  }
  for (bool matte : {false, true}) {
    SCOPED_TRACE(matte ? "matte" : "alpha");
    const Bytes png = toolkit::testing::await(
        ExportService().encodeRgba(rgba, w, h, matte ? std::optional<Color>(Color{1, 1, 1, 1}) : std::nullopt));
    const std::string path = write(png, matte ? "matte.png" : "alpha.png");

    const std::string check = run("pngcheck", {"-vv", QString::fromStdString(path)});
    EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
    EXPECT_NE(check.find("chunk iCCP"), std::string::npos) << check;
    EXPECT_NE(check.find("profile name = sRGB IEC61966-2.1"), std::string::npos) << check;
    // The matte must change the layout of the file itself, not merely set its alpha to 255.
    EXPECT_NE(check.find(matte ? "RGB, non-interlaced" : "RGB+alpha, non-interlaced"), std::string::npos) << check;
    // "row filters (0 none, 1 sub, 2 up, 3 avg, 4 paeth):" then one digit per row.
    const std::regex filters(R"(row filters \([^)]*\):\s*([0-9 \n]+))");
    std::smatch m;
    // An assertion, since m[1] below means nothing without a match; the pngcheck text is shown to
    // tell why.
    ASSERT_TRUE(std::regex_search(check, m, filters)) << check;
    std::string digits;
    for (char c : m[1].str()) {
      if (c != ' ') digits += c;
    }
    // Filter type 4 is Paeth, so nine rows must read 444444444, the first row among them.
    EXPECT_EQ(digits, std::string(h, '4')) << check;

    const std::string exif =
        run("exiftool", {"-s", "-ProfileDescription", "-ProfileClass", "-ColorSpaceData", QString::fromStdString(path)});
    EXPECT_NE(exif.find("sRGB IEC61966-2.1"), std::string::npos) << exif;
    EXPECT_NE(exif.find("Display Device Profile"), std::string::npos) << exif;
    EXPECT_NE(exif.find("RGB"), std::string::npos) << exif;
  }
}

// The streamed file is the file made whole: with and without metadata, over one IDAT chunk and
// over several, and handed on in the pieces the encoder makes.
TEST_F(PngExport, TheFileHandedOnAsItIsMadeIsTheOneMadeWhole) {
  const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  ExportMetadata both;
  // The smallest block of its kind: the 8-byte header, an entry count of 0 and a next-directory
  // offset of 0.
  both.exifBlock = std::make_shared<const Bytes>(Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0});
  both.xmpPacket = std::make_shared<const Bytes>(packet.begin(), packet.end());
  ExportMetadata xmpOnly;
  xmpOnly.xmpPacket = both.xmpPacket;
  // Noise does not compress: 2.5 MB of it spans three IDAT chunks.
  const int noiseW = 900, noiseH = 700;
  Bytes noise(std::size_t(noiseW) * noiseH * 4);
  std::uint32_t seed = 7;
  // A fixed seed gives the same noise on every run. The top byte is taken because the low bits of
  // such a generator repeat after short periods.
  for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  struct Case {
    const char* name;
    Bytes rgba;
    int width, height;
    bool opaque;
    std::optional<ExportMetadata> metadata;
  };
  // These jobs are built directly and not by encodeJob, so nothing is flattened: `opaque` merely
  // selects RGB, and the alpha bytes are left out.
  const std::vector<Case> cases = {
      {"no metadata", sample(), 3, 2, false, std::nullopt},
      {"EXIF and XMP", sample(), 3, 2, true, both},
      {"XMP only", sample(), 3, 2, false, xmpOnly},
      {"several IDAT chunks with metadata", noise, noiseW, noiseH, false, both},
      {"several IDAT chunks, opaque", noise, noiseW, noiseH, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // encodePngJob uses up its job, so each encode gets a new one with its own copy of the pixels.
    const Bytes whole = ExportService::encodePngJob(EncodeJob{c.rgba, c.width, c.height, c.opaque, c.metadata});
    Bytes streamed;
    int pieces = 0;
    ExportService::encodePngJob(EncodeJob{c.rgba, c.width, c.height, c.opaque, c.metadata},
                                [&](const std::uint8_t* data, std::size_t length) {
                                  streamed.insert(streamed.end(), data, data + length);
                                  ++pieces;
                                });
    EXPECT_EQ(streamed, whole);
    EXPECT_GE(pieces, 3);  // the chunks before the image data, the image data, the end
    if (c.metadata) {
      const Bytes bare = ExportService::encodePngJob(EncodeJob{c.rgba, c.width, c.height, c.opaque, std::nullopt});
      // Needed beside the equality above, which would also hold if both ways lost the metadata.
      EXPECT_GT(streamed.size(), bare.size());  // the metadata went in
    }
  }
}

TEST_F(PngExport, AnEncodeToAFileWritesTheBytesOfTheEncodeAndFailsAsAWriteDoes) {
  const toolkit::Image image = toolkit::Image::fromStraight(3, 2, sample());
  const Color matte{1, 0.2, 0.4, 0.6};
  const std::string path = dir_.filePath("still.png").toStdString();
  // An older file of other content, so the export has to replace something and not merely create
  // it.
  std::ofstream(path) << "an older still";
  toolkit::testing::await(ExportService().encodeToFile(image, path, matte));
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  const Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, toolkit::testing::await(ExportService().encode(image, matte)));
  // Hidden entries are asked for because the temporary file's name begins with a dot; without that
  // flag a leftover would go unseen.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"still.png"});

  const std::string missing = dir_.filePath("none/still.png").toStdString();
  try {
    toolkit::testing::await(ExportService().encodeToFile(image, missing));
    ADD_FAILURE() << "wrote into a folder that does not exist";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot write " + missing + ": ", 0), 0u) << e.what();
  }
  // The null image fails while the job is being prepared, before writeFileReplacing is called.
  EXPECT_THROW(toolkit::testing::await(ExportService().encodeToFile(toolkit::Image(), path)), std::runtime_error);
}

}  // namespace
}  // namespace kestrune

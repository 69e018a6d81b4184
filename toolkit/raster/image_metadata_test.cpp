// ICC profiles and EXIF orientation through our encoders and decoders, checked against
// exiftool where it is installed.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <webp/mux.h>

#include "toolkit/raster/fixtures_test.h"
#include "toolkit/raster/image_codec.h"

namespace toolkit {
namespace {

using namespace raster_fixtures;

// A 2 x 3 image numbered 1..6 in red, row by row.
RgbaImage numbered() {
  RgbaImage img(2, 3);
  // Red runs from 40 at (0, 0) to 240 at (1, 2). Each pixel differs, so a wrong flip or turn
  // cannot compare equal.
  for (int i = 0; i < 6; ++i) img.setPixel(i % 2, i / 2, {static_cast<std::uint8_t>(40 * (i + 1)), 0, 0, 255});
  return img;
}

TEST(ImageMetadata, IccProfilesSurvivePngAndJpegRoundTrips) {
  const RgbaImage img = gradient(16, 8);
  // An APP2 segment holds 65519 profile bytes, so the larger size, 132038, splits into 65519 +
  // 65519 + 1000. This takes the profile through the splitting in encodeJpeg and the joining in
  // assembleIcc.
  for (std::size_t size : {std::size_t{0}, std::size_t{65519 * 2 + 1000}}) {
    const Bytes icc = iccProfile("Vellicor test RGB", size);
    if (size) {
      ASSERT_GT(icc.size(), 2u * 65519);  // three APP2 segments
    }
    EXPECT_EQ(decodeImage(encodePng(img, {.iccProfile = icc, .iccProfileName = "test profile"})).iccProfile, icc);
    EXPECT_EQ(decodeImage(encodePng(img, {.layout = PngLayout::rgb, .iccProfile = icc})).iccProfile, icc);
    const Bytes jpeg = encodeJpeg(img, {.iccProfile = icc});
    EXPECT_EQ(decodeImage(jpeg).iccProfile, icc);
    if (size) {
      // Eleven in all. The table counts follow from libjpeg's defaults for colour: one
      // quantisation table each for luma and chroma, and a DC and an AC Huffman table for both.
      EXPECT_EQ(splitJpeg(jpeg).segments.size(), 1 + 3 + 2 + 1 + 4u);  // APP0, 3 APP2, 2 DQT, SOF, 4 DHT
    }
  }
  EXPECT_TRUE(decodeImage(encodePng(img)).iccProfile.empty());
  EXPECT_TRUE(decodeImage(encodeJpeg(img)).iccProfile.empty());
}

TEST(ImageMetadata, JpegIccChunksAreReassembledInSequenceOrder) {
  const Bytes icc = iccProfile("Reordered", 65519 * 2 + 500);
  const Bytes jpeg = encodeJpeg(gradient(8, 8), {.iccProfile = icc});
  JpegSegments parts = splitJpeg(jpeg);
  std::vector<std::size_t> app2;
  for (std::size_t i = 0; i < parts.segments.size(); ++i) {
    // Byte 0 of a segment is FF and byte 1 the marker code; E2 is APP2.
    if (parts.segments[i][1] == 0xE2) app2.push_back(i);
  }
  // Must stop here on failure, since the code below indexes app2[0] to app2[2].
  ASSERT_EQ(app2.size(), 3u);
  // Store them as 3, 1, 2.
  JpegSegments shuffled = parts;
  // Copies read from parts, not shuffled, so no chunk is overwritten before it is used. Each chunk
  // carries its sequence number in its data, so only the file order changes and assembleIcc can
  // still put it in slot seq - 1.
  shuffled.segments[app2[0]] = parts.segments[app2[2]];
  shuffled.segments[app2[1]] = parts.segments[app2[0]];
  shuffled.segments[app2[2]] = parts.segments[app2[1]];
  EXPECT_EQ(decodeImage(joinJpeg(shuffled)).iccProfile, icc);
  // A missing chunk drops the profile, not the image.
  JpegSegments missing = parts;
  // Chunks 1 and 3 remain and both still announce a count of 3. Slot 2 stays empty in assembleIcc,
  // which then returns no profile.
  missing.segments.erase(missing.segments.begin() + static_cast<std::ptrdiff_t>(app2[1]));
  const DecodedImage d = decodeImage(joinJpeg(missing));
  EXPECT_TRUE(d.iccProfile.empty());
  EXPECT_EQ(d.image.width(), 8);
}

TEST(ImageMetadata, ExifOrientationIsReadFromJpegAndPngAndApplied) {
  const RgbaImage stored = numbered();
  const Bytes png = encodePng(stored);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    for (bool bigEndian : {false, true}) {
      const Bytes exif = exifWithOrientation(orientation, bigEndian);
      EXPECT_EQ(exifOrientation(exif), orientation);

      const Bytes withExif = insertPngChunk(png, "eXIf", exif);
      const DecodedImage asStored = decodeImage(withExif);
      // Without applyOrientation the tag is only reported and the pixels stay as stored.
      EXPECT_EQ(asStored.orientation, orientation);
      EXPECT_FALSE(asStored.orientationApplied);
      EXPECT_EQ(asStored.image, stored);
      const DecodedImage upright = decodeImage(withExif, {.applyOrientation = true});
      EXPECT_EQ(upright.image, applyExifOrientation(stored, orientation)) << orientation;
      // Orientation 1 needs no change, so the flag stays false even though applying was requested.
      EXPECT_EQ(upright.orientationApplied, orientation != 1);

      // JPEG is lossy, so the pixels are not compared. The width is enough to show a turn:
      // orientations 5 to 8 swap the axes and make 8 x 4 into 4 x 8.
      const DecodedImage jpeg = decodeImage(encodeJpeg(gradient(8, 4), {.exif = exif}), {.applyOrientation = true});
      EXPECT_EQ(jpeg.orientation, orientation);
      EXPECT_EQ(jpeg.image.width(), orientation >= 5 ? 4 : 8) << orientation;
    }
  }
  // The little-endian directory offset is 65535 in a block of 8 bytes. Unreadable EXIF falls back
  // to 1, the upright orientation, as does the two-byte block below.
  EXPECT_EQ(exifOrientation(Bytes{'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0}), 1);  // IFD outside the block
  EXPECT_EQ(exifOrientation(Bytes{'M', 'M'}), 1);
  EXPECT_EQ(decodeImage(png).orientation, 1);
}

TEST(ImageMetadata, WebpColourProfileAndOrientationChunksAreRead) {
  const RgbaImage stored = numbered();
  // Lossless, so the decoded pixels can be compared exactly with the turned original further down.
  const Bytes plain = encodeWebp(stored, {.lossless = true});
  const Bytes icc = iccProfile("WebP profile");
  const Bytes exif = exifWithOrientation(6);
  WebPMux* mux = WebPMuxNew();
  const WebPData image{plain.data(), plain.size()};
  const WebPData iccData{icc.data(), icc.size()};
  const WebPData exifData{exif.data(), exif.size()};
  // The last argument, 1, makes the mux keep its own copy of the data; the same holds for both
  // chunks below.
  ASSERT_EQ(WebPMuxSetImage(mux, &image, 1), WEBP_MUX_OK);
  ASSERT_EQ(WebPMuxSetChunk(mux, "ICCP", &iccData, 1), WEBP_MUX_OK);
  ASSERT_EQ(WebPMuxSetChunk(mux, "EXIF", &exifData, 1), WEBP_MUX_OK);
  WebPData assembled;
  WebPDataInit(&assembled);
  ASSERT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
  // Copied out first, because WebPDataClear frees the assembled buffer.
  const Bytes file(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);

  const DecodedImage d = decodeImage(file, {.applyOrientation = true});
  EXPECT_EQ(d.iccProfile, icc);
  EXPECT_EQ(d.orientation, 6);
  EXPECT_EQ(d.image, applyExifOrientation(stored, 6));
  // The file without added chunks has no profile, so the one above came from the ICCP chunk.
  EXPECT_TRUE(decodeImage(plain).iccProfile.empty());
}

// Gives each test its own temporary directory and skips the test when exiftool is absent. A skip
// or a fatal failure in SetUp keeps the test body from running.
class ExiftoolCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    ASSERT_TRUE(dir_.isValid());
  }
  // Writes the data under the given name and returns the path, which is valid only while the
  // fixture lives, since dir_ removes the directory when it is destroyed.
  std::filesystem::path file(const char* name, const Bytes& data) {
    const std::filesystem::path p = std::filesystem::path(dir_.path().toStdString()) / name;
    writeFile(p, data);
    return p;
  }
  QTemporaryDir dir_;
};

TEST_F(ExiftoolCheck, ReadsTheIccProfileAndExifThatWeWrote) {
  // The requested 70000 bytes exceed one APP2 segment, so exiftool has to join two chunks to give
  // the profile back.
  const Bytes icc = iccProfile("Vellicor exiftool check", 70000);
  const RgbaImage img = gradient(32, 16, false);
  const std::filesystem::path jpeg = file("out.jpg", encodeJpeg(img, {.iccProfile = icc, .exif = exifWithOrientation(6)}));
  const std::filesystem::path png = file("out.png", encodePng(img, {.iccProfile = icc, .textChunks = {{"Title", "Grün"}, {"Software", "Vellicor"}}}));
  for (const std::filesystem::path& p : {jpeg, png}) {
    // With -n the values are printed raw, such as mntr for the class. Warning is requested by name
    // so that its absence from the output means something. The expected strings below include the
    // padding exiftool puts after tag names.
    const CommandResult tags = runCommand("exiftool -n -s -ProfileDescription -ProfileClass -ColorSpaceData -Orientation -Title -Software -Warning '" + p.string() + "'");
    ASSERT_EQ(tags.status, 0) << tags.output;
    EXPECT_NE(tags.output.find("ProfileDescription              : Vellicor exiftool check"), std::string::npos) << tags.output;
    EXPECT_NE(tags.output.find("ProfileClass                    : mntr"), std::string::npos) << tags.output;
    EXPECT_EQ(tags.output.find("Warning"), std::string::npos) << tags.output;
    // With -b the profile comes out as raw bytes, so it can be compared whole and not just by its
    // tags.
    const CommandResult raw = runCommand("exiftool -b -ICC_Profile '" + p.string() + "'");
    EXPECT_EQ(Bytes(raw.output.begin(), raw.output.end()), icc) << p;
  }
  // Only the JPEG was given EXIF and only the PNG text chunks, so these are checked per file.
  const CommandResult j = runCommand("exiftool -n -s -Orientation '" + jpeg.string() + "'");
  EXPECT_NE(j.output.find("Orientation                     : 6"), std::string::npos) << j.output;
  const CommandResult t = runCommand("exiftool -s -Title -Software '" + png.string() + "'");
  EXPECT_NE(t.output.find("Title                           : Grün"), std::string::npos) << t.output;
  EXPECT_NE(t.output.find("Software                        : Vellicor"), std::string::npos) << t.output;
}

TEST_F(ExiftoolCheck, OrientationWrittenByExiftoolIsRead) {
  const std::filesystem::path jpeg = file("plain.jpg", encodeJpeg(gradient(8, 4)));
  // exiftool adds the tag to a JPEG written without EXIF, so the reader meets a block that our
  // encoder did not build. -n lets the orientation be given as a number, and -overwrite_original
  // changes the file at the same path without leaving a backup.
  const CommandResult w = runCommand("exiftool -q -overwrite_original -n -Orientation=8 '" + jpeg.string() + "'");
  ASSERT_EQ(w.status, 0) << w.output;
  FILE* f = std::fopen(jpeg.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  Bytes data;
  // An int, so that EOF stays distinct from a data byte of 0xFF.
  int c;
  while ((c = std::fgetc(f)) != EOF) data.push_back(static_cast<std::uint8_t>(c));
  std::fclose(f);
  // Orientation 8 is a quarter turn, so the stored 8 x 4 comes out as 4 x 8.
  const DecodedImage d = decodeImage(data, {.applyOrientation = true});
  EXPECT_EQ(d.orientation, 8);
  EXPECT_EQ(d.image.width(), 4);
  EXPECT_EQ(d.image.height(), 8);
}

}  // namespace
}  // namespace toolkit

// Image decoding: the colour-profile byte scan and its limits, the probe size, decoding at a
// target size, pixels of a file with a wide-gamut profile ending up in sRGB, and the
// extensions the pickers accept.
#include <gtest/gtest.h>

#include <QColorSpace>

#include <cstring>
#include <string>
#include <vector>

#include "app/imaging/image_decoding.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using Bytes = std::vector<std::uint8_t>;
using toolkit::testing::await;

// Goes through std::string so that a case can include a zero byte, which a plain C string literal
// would end at.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// `length` zero bytes with `signature` written at `at`.
Bytes withSignatureAt(std::size_t length, std::size_t at, const std::string& signature) {
  // The signature must fit, at + signature.size() <= length, because the memcpy below does no
  // check of its own.
  Bytes bytes(length, 0);
  std::memcpy(bytes.data() + at, signature.data(), signature.size());
  return bytes;
}

// The limit is 0x40000 = 262144 bytes. Four letters at 262140 end exactly there and count; at
// 262141 they would end one byte past it and do not. In the cut-short case the seven letters
// written at 92 fill the data to byte 99, while the eight-letter signature would need 100. The
// data in the two limit cases is longer than the limit, so it is the limit and not the end of the
// data that decides.
TEST(MayCarryColorProfile, FindsSignaturesOnlyWhollyInsideTheScanLimit) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool expected;
  } cases[] = {
      {"PNG iCCP ending at the limit", withSignatureAt(300000, 262140, "iCCP"), true},
      {"PNG iCCP crossing the limit", withSignatureAt(300000, 262141, "iCCP"), false},
      {"JPEG ICC_PROFILE", withSignatureAt(100, 20, "ICC_PROFILE"), true},
      {"ICC_PROF cut short by the end", withSignatureAt(99, 92, "ICC_PRO"), false},
      {"PNG cHRM", withSignatureAt(64, 8, "cHRM"), true},
      {"ISO colr", withSignatureAt(64, 30, "colr"), true},
      {"WebP ICCP", withSignatureAt(64, 12, "ICCP"), true},
      {"chunk at the very end of short data", withSignatureAt(12, 8, "iCCP"), true},
      {"TIFF big-endian", bytesOf(std::string("MM") + char(0) + "*"), true},
      {"TIFF little-endian, any fourth byte", bytesOf("II*x"), true},
      {"three bytes never count as TIFF", bytesOf("II*"), false},
      {"MM without the star", bytesOf(std::string("MM") + char(0) + char(42 + 1)), false},
      {"plain data", Bytes(4096, 7), false},
      {"nothing", Bytes{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(mayCarryColorProfile(c.bytes), c.expected) << c.name;
}

// The cases cover scaling down (4000 x 1000 by 0.016), leaving a small image alone, and a short
// side that would round down to nothing without the minimum of 1.
TEST(RasterProbeSize, KeepsTheLongerSideAtMost64) {
  EXPECT_EQ(rasterProbeSize(1, 1), (ProbeSize{1, 1}));
  EXPECT_EQ(rasterProbeSize(4000, 1000), (ProbeSize{64, 16}));
  EXPECT_EQ(rasterProbeSize(30, 50), (ProbeSize{30, 50}));
  EXPECT_EQ(rasterProbeSize(1000, 10), (ProbeSize{64, 1}));
}

// An opaque image whose red grows with x and green with y, so a shifted or swapped pixel shows up.
// The max(1, ...) keeps a side of one pixel from dividing by zero.
toolkit::RgbaImage gradient(int w, int h) {
  toolkit::RgbaImage image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      image.setPixel(x, y, {std::uint8_t(x * 255 / std::max(1, w - 1)), std::uint8_t(y * 255 / std::max(1, h - 1)), 96, 255});
    }
  }
  return image;
}

toolkit::Rgba pixelOf(const toolkit::Image& image, int x, int y) {
  return toolkit::RgbaImage::fromCanvasImage(image).pixel(x, y);
}

TEST(DecodeImageSrgb, DecodesTheFirstFrameAtItsSizeOrTheTargetSize) {
  const toolkit::RgbaImage source = gradient(40, 20);
  const Bytes png = toolkit::encodePng(source);
  const toolkit::Image full = await(decodeImageSrgb(png));
  // Exact equality is possible because PNG is lossless and the opaque pixels lose nothing when
  // premultiplied.
  EXPECT_EQ(toolkit::RgbaImage::fromCanvasImage(full), source);

  // The height is derived as lround(20 * 20 / 40) = 10.
  const toolkit::Image half = await(decodeImageSrgb(png, {.targetWidth = 20}));
  EXPECT_EQ(half.width(), 20);
  EXPECT_EQ(half.height(), 10) << "a width alone keeps the aspect";
  // With both sides given the 2:1 source is squeezed into a square, since neither side is derived.
  const toolkit::Image both = await(decodeImageSrgb(png, {.targetWidth = 8, .targetHeight = 8}));
  EXPECT_EQ(both.width(), 8);
  EXPECT_EQ(both.height(), 8);
}

// The error is raised inside a coroutine and surfaces when the task is awaited, so the await
// belongs inside EXPECT_THROW.
TEST(DecodeImageSrgb, UndecodableBytesFailWithTheCodecsError) {
  EXPECT_THROW(await(decodeImageSrgb(bytesOf("not an image at all"))), toolkit::RasterError);
  EXPECT_THROW(await(decodeImageSrgb(Bytes{})), toolkit::RasterError);
}

// The same stored pixels are encoded three times, untagged, tagged Adobe RGB and tagged sRGB, so
// any difference in the decoded colour comes from the profile. The fill is uniform, which makes
// the choice of pixel (1, 1) irrelevant.
TEST(DecodeImageSrgb, PixelsOfAWideGamutFileEndUpInSrgb) {
  toolkit::RgbaImage source(4, 4);
  source.fill({40, 180, 40, 255});
  const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
  toolkit::PngEncodeOptions tagged;
  tagged.iccProfile.assign(adobe.begin(), adobe.end());
  const toolkit::Rgba plain = pixelOf(await(decodeImageSrgb(toolkit::encodePng(source))), 1, 1);
  const toolkit::Rgba converted = pixelOf(await(decodeImageSrgb(toolkit::encodePng(source, tagged))), 1, 1);
  EXPECT_EQ(plain, (toolkit::Rgba{40, 180, 40, 255}));
  // Adobe RGB green is more saturated than sRGB: in sRGB its red falls away, green stays.
  EXPECT_LT(converted.r, 30);
  // Bounds rather than exact values leave room for rounding in the colour conversion.
  EXPECT_GE(converted.g, 180);
  EXPECT_EQ(converted.a, 255);

  toolkit::PngEncodeOptions srgb;
  const QByteArray srgbProfile = QColorSpace(QColorSpace::SRgb).iccProfile();
  srgb.iccProfile.assign(srgbProfile.begin(), srgbProfile.end());
  EXPECT_EQ(pixelOf(await(decodeImageSrgb(toolkit::encodePng(source, srgb))), 1, 1), plain)
      << "an sRGB profile changes nothing";
}

// The probe of a 100 x 30 image is 64 x 19. Agreement there is checked first, because the second
// expectation depends on it: normalizeToSrgb then has to return the same pixel store, not an equal
// copy.
TEST(NormalizeToSrgb, KeepsAnImageBothRasterPathsAgreeOn) {
  const toolkit::Image image = gradient(100, 30).toCanvasImage();
  EXPECT_FALSE(await(rasterPathsDisagree(image)));
  const toolkit::Image kept = await(normalizeToSrgb(image));
  EXPECT_TRUE(kept.sharesPixelsWith(image)) << "no re-raster without a difference";
}

// Expects an environment where rawDevelop is unavailable; with it the list would also hold the raw
// formats. The order is part of the comparison.
TEST(ImageService, SupportedExtensionsWithoutRawDevelop) {
  std::vector<std::string> extensions = ImageService::supportedExtensions();
  EXPECT_EQ(extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "webp", "bmp", "gif"}));
  // Changing the returned list must not leak into the next call.
  extensions.push_back("tiff");
  EXPECT_EQ(ImageService::supportedExtensions().size(), 6u) << "every call builds a new list";
}

}  // namespace
}  // namespace kestrune

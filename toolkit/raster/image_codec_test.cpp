/*
 * Drives the codec through its public functions and checks pixels, metadata and error messages.
 * Most inputs are built in memory by fixture helpers or by the encoders themselves, then decoded
 * and compared with the source image, hand-worked values, or a second reader: libjpeg, libwebp's
 * animation player or Qt. Where a format loses detail the comparison allows a tolerance, otherwise
 * it is exact. Files that are cut, corrupted or declare huge sizes must end in RasterError, and
 * several tests also look for a phrase in the message, so rewording an error can break them. The
 * tests share no state, and each one builds its own data.
 */
#include "toolkit/raster/image_codec.h"

#include <gtest/gtest.h>
#include <webp/encode.h>
#include <webp/demux.h>
#include <webp/mux.h>

#include <QImage>

#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "toolkit/raster/fixtures_test.h"

namespace toolkit {
namespace {

using namespace raster_fixtures;

TEST(ImageCodec, SniffsByMagicBytes) {
  const RgbaImage img = gradient(4, 3);
  EXPECT_EQ(sniffImageFormat(encodePng(img)), ImageFormat::png);
  EXPECT_EQ(sniffImageFormat(encodeJpeg(img)), ImageFormat::jpeg);
  EXPECT_EQ(sniffImageFormat(encodeWebp(img)), ImageFormat::webp);
  EXPECT_EQ(sniffImageFormat(makeGif(1, 1, {{{3}, 0}})), ImageFormat::gif);
  EXPECT_EQ(sniffImageFormat(makeBmp24(img)), ImageFormat::bmp);
  // WAV and WebP share the RIFF container, so the first four bytes cannot decide; the form type at
  // offset 8 has to be read as well.
  EXPECT_EQ(sniffImageFormat(Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}), ImageFormat::unknown);
  EXPECT_EQ(sniffImageFormat(Bytes{}), ImageFormat::unknown);
  EXPECT_STREQ(imageFormatName(ImageFormat::jpeg), "jpeg");
  try {
    decodeImage(Bytes{'h', 'e', 'l', 'l', 'o'});
    FAIL() << "unknown data decoded";
  } catch (const RasterError& e) {
    // The text is checked besides the type, because a RasterError raised for another reason, such
    // as truncation, would otherwise pass too.
    EXPECT_NE(std::string(e.what()).find("Unknown image format"), std::string::npos);
  }
}

// Noise from a fixed seed: it does not compress, so a picture of a few megabytes makes a file
// of several IDAT chunks.
RgbaImage noise(int w, int h) {
  RgbaImage img(w, h);
  std::uint32_t seed = 20240517u;
  for (std::size_t i = 0; i < img.byteCount(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    // Takes the top byte of the state. With a modulus of 2^32 the low bits of such a generator
    // have short periods: the lowest byte would repeat after 256 steps at most and the data would
    // compress after all.
    img.data()[i] = static_cast<std::uint8_t>(seed >> 24);
  }
  return img;
}

// Encodes each case twice, once into a sink and once into a returned vector, and requires the
// joined pieces to equal the vector byte for byte. The bounds on piece size and piece count catch
// an encoder that builds the whole file first and hands it over in one call.
TEST(ImageCodec, AnEncoderWritesToItsSinkTheFileItWouldReturnInBoundedPieces) {
  // 900 x 700 x 4 is 2,520,000 bytes, about 2.4 times 1 MiB, hence the third chunk.
  const RgbaImage big = noise(900, 700);  // 2.5 MB of pixels: three IDAT chunks
  const RgbaImage small = gradient(37, 23);
  struct Case {
    const char* name;
    const RgbaImage* image;
    std::function<Bytes()> whole;
    std::function<void(const ByteSink&)> streamed;
    // Upper bound for the length of a single call to the sink.
    std::size_t largestPiece;
    // Lower bound for the number of calls; more pieces than this are accepted.
    std::size_t fewestPieces;
  };
  const PngEncodeOptions described{.iccProfile = iccProfile("sink"), .textChunks = {{"Comment", "piece by piece"}}};
  const PngEncodeOptions rgbNone{.filter = PngFilter::none, .layout = PngLayout::rgb};
  const JpegEncodeOptions jpeg{.quality = 90, .iccProfile = iccProfile("sink")};
  // 1 MiB of chunk data plus the 12 bytes that frame a PNG chunk: 4 for the length, 4 for the type
  // and 4 for the CRC.
  constexpr std::size_t kIdatPiece = (std::size_t{1} << 20) + 12;
  // The lambdas hold references to the images and option structs above, so those must stay alive
  // until the loop below has finished.
  const Case cases[] = {
      {"PNG, profile and text", &big, [&] { return encodePng(big, described); },
       [&](const ByteSink& sink) { encodePng(big, described, sink); }, kIdatPiece, 4},
      {"PNG RGB, no filter", &big, [&] { return encodePng(big, rgbNone); },
       [&](const ByteSink& sink) { encodePng(big, rgbNone, sink); }, kIdatPiece, 3},
      {"PNG, one small chunk", &small, [&] { return encodePng(small); },
       [&](const ByteSink& sink) { encodePng(small, {}, sink); }, kIdatPiece, 3},
      {"JPEG with a profile", &big, [&] { return encodeJpeg(big, jpeg); },
       [&](const ByteSink& sink) { encodeJpeg(big, jpeg, sink); }, 64 * 1024, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sink may run on a worker thread of the encoder, while the counters belong to the test's
    // thread.
    std::mutex mutex;
    Bytes joined;
    std::size_t pieces = 0, largest = 0;
    c.streamed([&](const std::uint8_t* data, std::size_t length) {
      std::lock_guard lock(mutex);  // one call at a time, so this never waits
      joined.insert(joined.end(), data, data + length);
      ++pieces;
      largest = std::max(largest, length);
    });
    EXPECT_EQ(joined, c.whole());
    EXPECT_LE(largest, c.largestPiece);
    EXPECT_GE(pieces, c.fewestPieces);
    // Equality with the returned file alone would also hold if both were broken in the same way,
    // so the joined bytes are decoded as well.
    EXPECT_EQ(decodeImage(joined).image.width(), c.image->width());
  }
}

// The error type is local to this test and unrelated to RasterError, so EXPECT_THROW passes only
// when the sink's own exception arrives at the caller without being wrapped or replaced.
TEST(ImageCodec, ASinkThatFailsEndsTheEncodingWithItsOwnError) {
  struct DiskFull : std::runtime_error {
    DiskFull() : std::runtime_error("the disk is full") {}
  };
  const RgbaImage big = noise(900, 700);
  // With 0 the very first piece fails and with 100 a few short header pieces may pass. With 300000
  // a JPEG, written in pieces of 64 KiB at most, fails in the middle of its data, while a full
  // IDAT piece of about 1 MiB is too long for any of the three limits.
  for (const std::size_t failAfter : {std::size_t{0}, std::size_t{100}, std::size_t{300000}}) {
    SCOPED_TRACE(failAfter);
    // Makes a sink that counts into the caller's variable. The limit is captured by value, and the
    // reference to the count is bound to a variable that outlives the encoding.
    auto failing = [failAfter](std::size_t& written) {
      return [failAfter, &written](const std::uint8_t*, std::size_t length) {
        // Tests before adding, so the count covers accepted pieces only: with a limit of 100 and
        // 33 bytes written, a piece of 68 throws and the count stays at 33.
        if (written + length > failAfter) throw DiskFull();
        written += length;
      };
    };
    std::size_t pngWritten = 0, jpegWritten = 0;
    EXPECT_THROW(encodePng(big, {}, failing(pngWritten)), DiskFull);
    EXPECT_THROW(encodeJpeg(big, {}, failing(jpegWritten)), DiskFull);
    EXPECT_LE(pngWritten, failAfter);
    EXPECT_LE(jpegWritten, failAfter);
  }
  // Nothing is left behind that spoils the next encoding.
  EXPECT_EQ(decodeImage(encodePng(big)).image, big);
}

// PNG is lossless, so every comparison is exact. The layouts that drop alpha are compared with an
// image whose alpha is 255, since that is what a decode fills in for them.
TEST(ImageCodec, PngRoundTripsEveryWrittenLayout) {
  const RgbaImage img = gradient(37, 23);
  for (PngFilter filter : {PngFilter::adaptive, PngFilter::none, PngFilter::paeth}) {
    const DecodedImage d = decodeImage(encodePng(img, {.compressionLevel = 9, .filter = filter}));
    EXPECT_EQ(d.format, ImageFormat::png);
    EXPECT_EQ(d.image, img);
  }
  RgbaImage opaque = img;
  // Alpha is the fourth byte of each pixel. The colour bytes stay as they are, which also requires
  // that the encoder drops alpha without multiplying it into the colours.
  for (std::size_t i = 3; i < opaque.byteCount(); i += 4) opaque.data()[i] = 255;
  EXPECT_EQ(decodeImage(encodePng(img, {.layout = PngLayout::rgb})).image, opaque);

  RgbaImage grey(5, 2);
  for (int x = 0; x < 5; ++x) {
    // Equal channels from 0 to 240 in steps of 60: the luminance of such a pixel must be the same
    // number, with no rounding error from the channel weights.
    grey.setPixel(x, 0, {static_cast<std::uint8_t>(x * 60), static_cast<std::uint8_t>(x * 60), static_cast<std::uint8_t>(x * 60), 255});
    grey.setPixel(x, 1, {255, 255, 255, 255});
  }
  const Bytes greyPng = encodePng(grey, {.filter = PngFilter::paeth, .layout = PngLayout::grey});
  // Offset 25 is 8 bytes of signature, 4 of chunk length, 4 of chunk type, 4 of width, 4 of height
  // and 1 of bit depth. Without this check a file written as RGB would pass the pixel comparison
  // too.
  EXPECT_EQ(greyPng[25], PNG_COLOR_TYPE_GRAY);  // colour type byte of IHDR
  EXPECT_EQ(decodeImage(greyPng).image, grey);
}

// Writes files in layouts that encodePng does not offer and compares single pixels with values
// worked out by hand; the interlaced file is compared as a whole.
TEST(ImageCodec, PngDecodesSixteenBitPaletteGreyAlphaAndInterlacedFiles) {
  struct Case {
    const char* name;
    RawPng spec;
    // May be shorter than the row; pixels past its end are not compared.
    std::vector<Rgba> expected;  // first row, left to right
  };
  std::vector<Case> cases;
  {
    // Samples are big-endian pairs. The chosen values give the same byte whether the high byte is
    // taken or the sample is scaled and rounded: 0x9ABC is 39612, its high byte is 154, and 39612
    // / 257 is 154.1.
    RawPng p{2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, {{0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x00, 0x00}}, {}, {}};
    cases.push_back({"16-bit RGBA", p, {{255, 128, 0, 255}, {18, 86, 154, 0}}});
  }
  {
    // The transparency list is shorter than the palette: entries 0 and 1 get 255 and 128, and
    // entry 2, which has none, must come out opaque. The row's indices 2, 0, 1 show that colour
    // and alpha are looked up by the same index.
    RawPng p{3, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {{2, 0, 1}}, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}, {255, 128}};
    cases.push_back({"palette with tRNS", p, {{70, 80, 90, 255}, {10, 20, 30, 255}, {40, 50, 60, 128}}});
  }
  {
    // The leftmost pixel sits in the highest bits: 00 01 10 11 reads as indices 0, 1, 2, 3.
    RawPng p{4, 1, PNG_COLOR_TYPE_PALETTE, 2, false, {{0b00011011}}, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}}, {}};
    cases.push_back({"2-bit palette", p, {{1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}, {4, 4, 4, 255}}});
  }
  {
    RawPng p{2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {{100, 200, 7, 0}}, {}, {}};
    cases.push_back({"grey alpha", p, {{100, 100, 100, 200}, {7, 7, 7, 0}}});
  }
  {
    // 0x8080 is exactly 128 x 257, so it scales to 128 without rounding.
    RawPng p{3, 1, PNG_COLOR_TYPE_GRAY, 16, false, {{0xFF, 0xFF, 0x00, 0x00, 0x80, 0x80}}, {}, {}};
    cases.push_back({"16-bit grey", p, {{255, 255, 255, 255}, {0, 0, 0, 255}, {128, 128, 128, 255}}});
  }
  {
    // One-bit samples must be widened to 0 and 255 instead of staying 0 and 1. The last four
    // pixels of the byte are zero and are not compared.
    RawPng p{8, 1, PNG_COLOR_TYPE_GRAY, 1, false, {{0b10100000}}, {}, {}};
    cases.push_back({"1-bit grey", p, {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}}});
  }
  {
    // Colour-key transparency: tRNS names one grey value / one RGB colour.
    RawPng grey{2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {{9, 10}}, {}, {}};
    // The fields of png_color_16 are palette index, red, green, blue and grey, so the grey key
    // goes last. A matching pixel gets alpha 0 but keeps its colour.
    grey.transparentColour = png_color_16{0, 0, 0, 0, 10};
    cases.push_back({"grey with tRNS", grey, {{9, 9, 9, 255}, {10, 10, 10, 0}}});
    RawPng rgb{2, 1, PNG_COLOR_TYPE_RGB, 8, false, {{1, 2, 3, 4, 5, 6}}, {}, {}};
    rgb.transparentColour = png_color_16{0, 4, 5, 6, 0};
    cases.push_back({"rgb with tRNS", rgb, {{1, 2, 3, 255}, {4, 5, 6, 0}}});
  }
  for (Case& c : cases) {
    const DecodedImage d = decodeImage(writeRawPng(c.spec));
    // Stops the test on a wrong width, so that the loop below does not read past the row.
    ASSERT_EQ(d.image.width(), c.spec.width) << c.name;
    for (std::size_t x = 0; x < c.expected.size(); ++x) {
      EXPECT_EQ(d.image.pixel(static_cast<int>(x), 0), c.expected[x]) << c.name << " pixel " << x;
    }
  }
  // Adam7: every pass must land on its own pixels.
  const RgbaImage img = gradient(19, 13);
  // Neither side is a multiple of 8, so the passes end in partial steps: the first one holds
  // columns 0, 8, 16 of rows 0 and 8, only 3 x 2 pixels.
  RawPng inter{19, 13, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, {}, {}, {}};
  for (int y = 0; y < 13; ++y) inter.rows.emplace_back(img.row(y), img.row(y) + img.stride());
  EXPECT_EQ(decodeImage(writeRawPng(inter)).image, img);
}

// The RGBA pixels libjpeg gives for a JPEG file, asked for directly.
Bytes rgbaByLibjpeg(const Bytes& file) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  // The standard error handler of libjpeg ends the process on a fatal error, so this helper must
  // be given valid files only.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Has to come after the header is read, which sets a default colour space, and before
  // decompression starts, which fixes the output format. The extended colour space belongs to
  // libjpeg-turbo and fills alpha with 255.
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  // The output size is known only once decompression has started.
  Bytes out(std::size_t(cinfo.output_width) * cinfo.output_height * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.data() + std::size_t(cinfo.output_scanline) * cinfo.output_width * 4;
    // Each call advances output_scanline by the rows it delivered, which both ends the loop and
    // places the next row.
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// The comparison is exact although JPEG is lossy: both sides decode the same file, so the loss is
// the same and a difference comes from the way the decoder was driven or its rows were converted.
TEST(ImageCodec, ProgressiveAndArithmeticJpegsGiveTheSamePixelsAsADirectRgbaDecode) {
  // A file of several scans is decoded to RGB and spread to RGBA afterwards: every pixel
  // must be what libjpeg gives when asked for RGBA at once.
  const RgbaImage img = gradient(61, 37, false);  // odd sizes: partial blocks and rows
  Bytes grey;
  // The values wrap at 256, which gives steep jumps between neighbouring pixels and so many
  // non-zero coefficients.
  for (int i = 0; i < 61 * 37; ++i) grey.push_back(static_cast<std::uint8_t>(i * 7));
  // Arithmetic-coded files too, whose end is watched for while rows come: with restart
  // markers every row of blocks, and progressive.
  for (const Bytes& file :
       {writeRawJpeg({61, 37, 3, JCS_RGB, true, true, 90, rgbSamples(img)}),
        writeRawJpeg({61, 37, 1, JCS_GRAYSCALE, true, true, 90, grey}),
        writeRawJpeg({61, 37, 3, JCS_RGB, false, true, 90, rgbSamples(img), true}),
        writeRawJpeg({61, 37, 3, JCS_RGB, false, true, 90, rgbSamples(img), true, true, 1}),
        writeRawJpeg({61, 37, 3, JCS_RGB, true, true, 90, rgbSamples(img), true})}) {
    const DecodedImage d = decodeImage(file);
    ASSERT_EQ(d.image.width(), 61);
    EXPECT_EQ(d.image.bytes(), rgbaByLibjpeg(file));
  }
}

TEST(ImageCodec, JpegRoundTripsBaselineProgressiveAndGrey) {
  const RgbaImage img = gradient(64, 48, false);
  const DecodedImage ours = decodeImage(encodeJpeg(img, {.quality = 95}));
  EXPECT_EQ(ours.format, ImageFormat::jpeg);
  ASSERT_EQ(ours.image.width(), 64);
  // The largest error of a single channel, not an average, so one badly decoded block is enough to
  // fail.
  EXPECT_LE(maxChannelDifference(ours.image, img), 12);

  const Bytes progressive = writeRawJpeg({64, 48, 3, JCS_RGB, true, true, 95, rgbSamples(img)});
  const DecodedImage p = decodeImage(progressive);
  EXPECT_LE(maxChannelDifference(p.image, img), 12);

  Bytes greySamples;
  // A horizontal ramp: column x holds 4x, from 0 to 252, the same in every row.
  for (int i = 0; i < 64 * 48; ++i) greySamples.push_back(static_cast<std::uint8_t>(i % 64 * 4));
  const DecodedImage g = decodeImage(writeRawJpeg({64, 48, 1, JCS_GRAYSCALE, false, true, 95, greySamples}));
  ASSERT_EQ(g.image.height(), 48);
  const Rgba px = g.image.pixel(40, 10);
  EXPECT_EQ(px.r, px.g);
  EXPECT_EQ(px.g, px.b);
  // Column 40 was written as 40 x 4 = 160; the margin covers the loss of quantisation.
  EXPECT_NEAR(px.r, 160, 4);
  EXPECT_EQ(px.a, 255);

  // Lower quality means fewer bytes.
  EXPECT_LT(encodeJpeg(img, {.quality = 20}).size(), encodeJpeg(img, {.quality = 95}).size());
}

TEST(ImageCodec, JpegCmykPlainAndAdobeInvertedBecomeTheSameRgb) {
  // Ink values: pure cyan, pure magenta + 50% black, no ink.
  const std::uint8_t inks[3][4] = {{255, 0, 0, 0}, {0, 255, 0, 128}, {0, 0, 0, 0}};
  // Red is (255 - C) x (255 - K) / 255, and green and blue follow from M and Y in the same way.
  // The second ink gives 255 x 127 / 255 = 127 for red and blue, and 0 for green because magenta
  // is full.
  const Rgba expected[3] = {{0, 255, 255, 255}, {127, 0, 127, 255}, {255, 255, 255, 255}};
  for (bool adobe : {false, true}) {
    Bytes samples;
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 24; ++x) {
        // Bands of 8 columns coincide with the 8 x 8 blocks of JPEG, so no block contains an edge
        // between two inks.
        const std::uint8_t* ink = inks[x / 8];
        // Adobe files store ink inverted, 255 meaning no ink. Both variants describe the same
        // picture and therefore share one expected result.
        for (int c = 0; c < 4; ++c) samples.push_back(adobe ? 255 - ink[c] : ink[c]);
      }
    }
    const DecodedImage d = decodeImage(writeRawJpeg({24, 24, 4, JCS_CMYK, false, adobe, 100, samples}));
    for (int i = 0; i < 3; ++i) {
      // Columns 4, 12 and 20, in the middle of each band and away from its borders.
      const Rgba p = d.image.pixel(i * 8 + 4, 12);
      EXPECT_NEAR(p.r, expected[i].r, 4) << "adobe " << adobe << " band " << i;
      EXPECT_NEAR(p.g, expected[i].g, 4) << "adobe " << adobe << " band " << i;
      EXPECT_NEAR(p.b, expected[i].b, 4) << "adobe " << adobe << " band " << i;
      EXPECT_EQ(p.a, 255);
    }
  }
}

TEST(ImageCodec, WebpRoundTripsLosslessExactlyAndLossyClosely) {
  RgbaImage img = gradient(40, 30);
  img.setPixel(3, 3, {90, 80, 70, 0});  // colour under transparency survives lossless
  // In lossless mode the quality sets effort only, so 50 must not change a pixel, not even the
  // colour of the fully transparent one.
  const DecodedImage lossless = decodeImage(encodeWebp(img, {.quality = 50, .lossless = true}));
  EXPECT_EQ(lossless.format, ImageFormat::webp);
  EXPECT_EQ(lossless.image, img);

  const RgbaImage opaque = gradient(40, 30, false);
  const DecodedImage lossy = decodeImage(encodeWebp(opaque, {.quality = 90}));
  EXPECT_LE(maxChannelDifference(lossy.image, opaque), 20);
  const DecodedImage alpha = decodeImage(encodeWebp(gradient(40, 30), {.quality = 90}));
  // The allowance is twice that of the opaque picture; the two checks below hold alpha itself to a
  // much tighter margin.
  EXPECT_LE(maxChannelDifference(alpha.image, gradient(40, 30)), 40);
  EXPECT_NEAR(alpha.image.pixel(39, 0).a, 255, 4);
  EXPECT_NEAR(alpha.image.pixel(0, 0).a, 55, 4);
}

TEST(ImageCodec, AnimatedWebpGivesFramesWithDurations) {
  RgbaImage a(6, 4), b(6, 4), c(6, 4);
  a.fill({255, 0, 0, 255});
  b.fill({0, 255, 0, 255});
  // Half transparent on purpose: the third frame must come back with alpha 128 as it is, not
  // blended over the green frame before it.
  c.fill({0, 0, 255, 128});
  const Bytes anim = animatedWebp({{a, 100}, {b, 250}, {c, 40}});
  const DecodedImage first = decodeImage(anim);
  EXPECT_EQ(first.frameCount, 3);
  EXPECT_TRUE(first.frames.empty());
  EXPECT_EQ(first.image, a);
  const DecodedImage all = decodeImage(anim, {.allFrames = true});
  ASSERT_EQ(all.frames.size(), 3u);
  EXPECT_EQ(all.frames[0].image, a);
  EXPECT_EQ(all.frames[1].image, b);
  EXPECT_EQ(all.frames[2].image, c);
  EXPECT_EQ(all.frames[0].durationMs, 100);
  EXPECT_EQ(all.frames[1].durationMs, 250);
  EXPECT_EQ(all.frames[2].durationMs, 40);
  // A canvas has 24 pixels. Three frames and the separate first picture need 96, so budgets of 48
  // and 72 are refused and exactly 96 is accepted.
  EXPECT_THROW(decodeImage(anim, {.maxAnimationPixels = 6 * 4 * 2, .allFrames = true}), RasterError);
  // Every frame and the first frame's picture are held at once: four canvases' worth.
  EXPECT_THROW(decodeImage(anim, {.maxAnimationPixels = 6 * 4 * 3, .allFrames = true}), RasterError);
  EXPECT_EQ(decodeImage(anim, {.maxAnimationPixels = 6 * 4 * 4, .allFrames = true}).frames.size(), 3u);
  // Without allFrames the animation budget does not apply: the same 72 that was refused above is
  // enough here.
  EXPECT_EQ(decodeImage(anim, {.maxAnimationPixels = 6 * 4 * 3}).image, a);
}

// Plays the same file with libwebp's own animation decoder and requires equal canvases, for
// lossless and lossy frames alike.
TEST(ImageCodec, AnimatedWebpFramesAreComposedAsLibwebpsPlayerShowsThem) {
  // Sub-rectangles, blending over half-transparent pixels and cleared frames: the encoder
  // picks blend and dispose modes per frame to keep the file small.
  std::vector<std::pair<RgbaImage, int>> frames;
  for (int k = 0; k < 6; ++k) {
    RgbaImage f = gradient(33, 21);
    // The 9 x 10 rectangle moves right by 3 and down by 1 with every frame. For the last one, k =
    // 5, it covers columns 15 to 23 and rows 7 to 16, still inside the 33 x 21 canvas.
    for (int y = 2 + k; y < 12 + k; ++y) {
      for (int x = 3 * k; x < 3 * k + 9; ++x) {
        // Odd frames punch a fully transparent hole, even ones draw with alpha 90, 130 and 170, so
        // consecutive frames both add and remove coverage.
        f.setPixel(x, y, {std::uint8_t(40 * k), 200, std::uint8_t(255 - 30 * k), std::uint8_t(k % 2 ? 0 : 90 + 20 * k)});
      }
    }
    frames.push_back({f, 30 + k});
  }
  for (bool lossy : {false, true}) {
    const Bytes anim = animatedWebp(frames, lossy);
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    // Selects straight alpha, which is what DecodedImage holds; a premultiplied mode would give
    // different colours in translucent pixels.
    options.color_mode = MODE_RGBA;
    // Only points at the file bytes, so `anim` has to outlive the decoder.
    const WebPData data{anim.data(), anim.size()};
    WebPAnimDecoder* reference = WebPAnimDecoderNew(&data, &options);
    ASSERT_NE(reference, nullptr);
    const DecodedImage ours = decodeImage(anim, {.allFrames = true});
    ASSERT_EQ(ours.frames.size(), frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) {
      std::uint8_t* canvas = nullptr;
      int timestamp = 0;
      ASSERT_TRUE(WebPAnimDecoderGetNext(reference, &canvas, &timestamp));
      // The canvas belongs to the decoder and is overwritten by the next call, so its pixels are
      // copied before the comparison.
      const RgbaImage expected(33, 21, Bytes(canvas, canvas + 33 * 21 * 4));
      EXPECT_EQ(ours.frames[k].image, expected) << "frame " << k << (lossy ? " lossy" : " lossless");
      // Compared with the durations put in, since the player reports the running end time of a
      // frame instead: 30 after the first, 61 after the second.
      EXPECT_EQ(ours.frames[k].durationMs, 30 + int(k));
    }
    WebPAnimDecoderDelete(reference);
    // Decoding only the first frame must give the same picture as decoding them all.
    EXPECT_EQ(decodeImage(anim).image, ours.frames[0].image);
  }
}

TEST(ImageCodec, GifGivesTheFirstFrameOrAllFramesWithDelays) {
  const int w = 20, h = 15;  // 300 pixels: more than one LZW table reset per frame
  GifFrame f1, f2;
  for (int i = 0; i < w * h; ++i) {
    f1.indices.push_back(static_cast<std::uint8_t>(i % 256));
    f2.indices.push_back(static_cast<std::uint8_t>(255 - i % 7));
  }
  f1.delayCentiseconds = 10;
  f2.delayCentiseconds = 35;
  const Bytes gif = makeGif(w, h, {f1, f2});
  const DecodedImage first = decodeImage(gif);
  EXPECT_EQ(first.format, ImageFormat::gif);
  EXPECT_EQ(first.frameCount, 2);
  ASSERT_EQ(first.image.width(), w);
  EXPECT_EQ(first.image.pixel(0, 0), gifPaletteColour(0));
  // The last pixel is number 14 x 20 + 19 = 299, whose index is 299 - 256 = 43.
  EXPECT_EQ(first.image.pixel(19, 14), gifPaletteColour(299 % 256));
  const DecodedImage all = decodeImage(gif, {.allFrames = true});
  ASSERT_EQ(all.frames.size(), 2u);
  // GIF stores delays in hundredths of a second: 10 becomes 100 ms.
  EXPECT_EQ(all.frames[0].durationMs, 100);
  EXPECT_EQ(all.frames[1].durationMs, 350);
  // Pixel 3 of the second frame has index 255 - 3 = 252.
  EXPECT_EQ(all.frames[1].image.pixel(3, 0), gifPaletteColour(252));
  EXPECT_EQ(all.frames[0].image, first.image);
}

// Shows that the refusal depends on the screen and the frame data together. 4097 x 4096 is
// 16,781,312 pixels and is refused with four pixels of data, while 65535 x 300 is larger,
// 19,660,500, and decodes because its frame carries a full row. 16384 x 16384 just meets the
// default maxPixels, so that limit is not what stops it.
TEST(ImageCodec, GifScreenPastWhatItsImageDataCanFillIsRefused) {
  // A 2 x 2 frame in the corner of its screen: up to 4096 x 4096 (what a decode may take
  // beside its picture anyway) the screen decodes, transparent round the frame; one pixel
  // column more and it is refused before its canvas is taken. A screen of the same size whose
  // frame's data could fill it decodes.
  const GifFrame corner{{1, 2, 3, 4}, 0, 0, 0, 2, 2};
  const GifFrame row{Bytes(65535, 5), 0, 0, 0, 65535, 1};
  const struct {
    int width, height;
    GifFrame frame;
    bool decodes;
  } cases[] = {{4096, 4096, corner, true}, {4097, 4096, corner, false}, {16384, 16384, corner, false},
               {65535, 300, row, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const Bytes gif = makeGif(c.width, c.height, {c.frame});
    try {
      const DecodedImage d = decodeImage(gif);
      EXPECT_TRUE(c.decodes) << "decoded";
      EXPECT_EQ(d.image.pixel(1, 0), gifPaletteColour(c.frame.indices[1]));
      // The far corner lies outside the frame in every case that decodes, so it must be
      // transparent.
      EXPECT_EQ(d.image.pixel(c.width - 1, c.height - 1), (Rgba{0, 0, 0, 0}));
    } catch (const RasterError& e) {
      EXPECT_FALSE(c.decodes) << e.what();
      EXPECT_NE(std::string(e.what()).find("is larger than its image data can fill"), std::string::npos) << e.what();
    }
  }
}

TEST(ImageCodec, GifFramesKeepTransparentPixelsClearTheirRectangleAndInterlace) {
  // Frame 1 fills the 6 x 5 screen with colour 10. Frame 2, a 2 x 2 square at (1, 1),
  // draws 20 except where its transparent index 7 is, and is cleared afterwards. Frame 3,
  // an interlaced 1 x 5 column at (5, 0), stores its rows in the order 0, 4, 2, 1, 3.
  GifFrame a{Bytes(30, 10), 5};
  // After the indices come delay, left, top, width, height, transparent index and disposal.
  // Disposal 2 clears the rectangle once the frame has been shown.
  GifFrame b{{20, 7, 7, 20}, 6, 1, 1, 2, 2, 7, 2};
  GifFrame c{{30, 34, 32, 31, 33}, 7, 5, 0, 1, 5, -1, 1, true};
  const DecodedImage d = decodeImage(makeGif(6, 5, {a, b, c}), {.allFrames = true});
  ASSERT_EQ(d.frames.size(), 3u);
  EXPECT_EQ(d.frames[0].image.pixel(1, 1), gifPaletteColour(10));
  EXPECT_EQ(d.frames[1].image.pixel(1, 1), gifPaletteColour(20));
  EXPECT_EQ(d.frames[1].image.pixel(2, 1), gifPaletteColour(10));  // transparent: frame 1 shows
  EXPECT_EQ(d.frames[1].image.pixel(2, 2), gifPaletteColour(20));
  // Clearing covers the whole rectangle and shows only in the following frame; frame 2 itself is
  // still complete. Pixels outside the rectangle keep what frame 1 drew, as the next check shows.
  EXPECT_EQ(d.frames[2].image.pixel(1, 1), (Rgba{0, 0, 0, 0}));    // cleared to transparent
  EXPECT_EQ(d.frames[2].image.pixel(0, 0), gifPaletteColour(10));
  // The stored values 30, 34, 32, 31, 33 belong to rows 0, 4, 2, 1, 3, so after reordering row y
  // holds 30 + y.
  for (int y = 0; y < 5; ++y) EXPECT_EQ(d.frames[2].image.pixel(5, y), gifPaletteColour(30 + y)) << y;
  EXPECT_EQ(d.frames[2].durationMs, 70);
  EXPECT_EQ(d.image, d.frames[0].image);
}

TEST(ImageCodec, BmpDecodesUncompressedRows) {
  // Rows are padded to a multiple of 4: 7 x 3 = 21 bytes take 24 in the file.
  const RgbaImage img = gradient(7, 5, false);  // 21-byte rows need padding
  const Bytes bmp = makeBmp24(img);
  const DecodedImage d = decodeImage(bmp);
  EXPECT_EQ(d.format, ImageFormat::bmp);
  EXPECT_EQ(d.image, img);
  // Stored top-down (a negative height), the same rows give the same picture upside down.
  Bytes topDown = bmp;
  const std::int32_t negative = -5;
  // The height is at offset 22: 14 bytes of file header, 4 of header size and 4 of width.
  std::memcpy(topDown.data() + 22, &negative, 4);
  EXPECT_EQ(decodeImage(topDown).image, img.flippedVertically());
  // And Qt's reader, for comparison, sees the same pixels.
  QImage qt;
  ASSERT_TRUE(qt.loadFromData(bmp.data(), int(bmp.size()), "BMP"));
  // Brings Qt's pixels into the byte order R, G, B, A with straight alpha, so that rows can be
  // compared as memory.
  qt = qt.convertToFormat(QImage::Format_RGBA8888);
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(std::memcmp(qt.constScanLine(y), d.image.row(y), 7 * 4), 0) << "row " << y;
  }
}

// Requires agreement both ways: a file that decodes must be one Qt reads, with equal pixels, and a
// file that is refused must be one Qt refuses too.
TEST(ImageCodec, SixteenAndThirtyTwoBitBmpsReadAsQtsReaderReadsThem) {
  // Plain and bit-field rows under every header these files carry, with and without alpha,
  // odd mask widths, masks of one bit and masks too wide to widen: the pixels must be those
  // Qt's reader gives, which read these files before.
  std::vector<std::uint32_t> values16, values32;
  // One value for each of the 8 x 5 pixels. Multiplying by a large odd constant modulo 2^32
  // spreads the bits, so every mask meets varied values; the 16-bit list takes the upper half, for
  // example 0x9E37 for i = 1.
  for (std::uint32_t i = 0; i < 40; ++i) {
    values16.push_back((i * 2654435761u) >> 16);
    values32.push_back(i * 2654435761u);
  }
  const struct {
    const char* name;
    BitFieldBmp spec;
  } cases[] = {
      {"16 plain", {8, 5, 16, 40, 0, {}, 0, false, values16}},
      {"16 plain, v4 masks ignored", {8, 5, 16, 108, 0, {0xf800, 0x07e0, 0x001f}, 0x8000, false, values16}},
      {"16 565 after the header", {8, 5, 16, 40, 3, {0xf800, 0x07e0, 0x001f}, 0, true, values16}},
      {"16 4444 with alpha, v4", {8, 5, 16, 108, 3, {0x0f00, 0x00f0, 0x000f}, 0xf000, false, values16}},
      {"16 one-bit masks, v5", {8, 5, 16, 124, 3, {0x8000, 0x0001, 0x0002}, 0x4000, false, values16}},
      {"32 plain", {8, 5, 32, 40, 0, {}, 0, false, values32}},
      {"32 plain with v4 alpha", {8, 5, 32, 108, 0, {0x000000ff, 0x0000ff00, 0x00ff0000}, 0xff000000, false, values32}},
      {"32 bit fields BGR", {8, 5, 32, 40, 3, {0x000000ff, 0x0000ff00, 0x00ff0000}, 0, false, values32}},
      {"32 ten-bit fields, v5", {8, 5, 32, 124, 3, {0x3ff00000, 0x000ffc00, 0x000003ff}, 0xc0000000, true, values32}},
      {"32 a zero mask, v4", {8, 5, 32, 108, 3, {0, 0x0000ff00, 0x000000ff}, 0x7f000000, false, values32}},
      {"32 a mask of all bits", {8, 5, 32, 108, 3, {0xffffffff, 0x0000ff00, 0x000000ff}, 0, false, values32}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bmp = makeBitFieldBmp(c.spec);
    QImage qt;
    const bool qtReads = qt.loadFromData(bmp.data(), int(bmp.size()), "BMP");
    try {
      const DecodedImage d = decodeImage(bmp);
      ASSERT_TRUE(qtReads) << "Qt refuses it";
      qt = qt.convertToFormat(QImage::Format_RGBA8888);
      ASSERT_EQ(d.image.width(), c.spec.width);
      ASSERT_EQ(d.image.height(), c.spec.height);
      for (int y = 0; y < c.spec.height; ++y) {
        // Compares only the width x 4 bytes that hold pixels.
        EXPECT_EQ(std::memcmp(qt.constScanLine(y), d.image.row(y), std::size_t(c.spec.width) * 4), 0) << "row " << y;
      }
    } catch (const RasterError& e) {
      EXPECT_FALSE(qtReads) << e.what();
    }
  }
}

struct BrokenCase {
  const char* name;
  Bytes good;
};

std::vector<BrokenCase> goodFiles() {
  const RgbaImage img = gradient(48, 32);
  GifFrame f;
  // The index wraps at 256, so the frame uses the whole palette.
  for (int i = 0; i < 48 * 32; ++i) f.indices.push_back(static_cast<std::uint8_t>(i));
  return {{"png", encodePng(img)},
          {"jpeg", encodeJpeg(img)},
          {"progressive jpeg", writeRawJpeg({48, 32, 3, JCS_RGB, true, true, 90, rgbSamples(img)})},
          {"webp lossy", encodeWebp(img)},
          {"webp lossless", encodeWebp(img, {.lossless = true})},
          {"gif", makeGif(48, 32, {f})},
          {"bmp", makeBmp24(img)}};
}

TEST(ImageCodec, TruncatedFilesFailWithAClearError) {
  for (const BrokenCase& c : goodFiles()) {
    // The intact file has to decode first; otherwise a failure of its cut version would prove
    // nothing.
    ASSERT_NO_THROW(decodeImage(c.good)) << c.name;
    // The cuts leave a file early in its data, past the middle, and short of only the last
    // twentieth, where nearly all pixels are already there.
    for (double keep : {0.3, 0.6, 0.95}) {
      Bytes cut(c.good.begin(), c.good.begin() + static_cast<std::ptrdiff_t>(c.good.size() * keep));
      try {
        decodeImage(cut);
        ADD_FAILURE() << c.name << " cut to " << cut.size() << " bytes decoded";
      } catch (const RasterError& e) {
        EXPECT_GT(std::string(e.what()).size(), 10u) << c.name;
      }
    }
  }
}

TEST(ImageCodec, CorruptFilesFailWithAnError) {
  auto expectFailure = [](const char* name, const Bytes& bytes) {
    EXPECT_THROW(decodeImage(bytes), RasterError) << name;
  };
  for (const BrokenCase& c : goodFiles()) {
    Bytes bad = c.good;
    const std::string name = c.name;
    if (name == "png") {
      // The CRC covers a chunk's type as well as its data. When IDAT directly follows the 33 bytes
      // of signature and IHDR, offset 40 is the last letter of its type.
      bad[40] ^= 0x55;  // inside IDAT: the CRC no longer matches
    } else if (name == "gif") {
      bad[bad.size() - 1] = 0x99;  // an unknown block instead of the trailer
    } else if (name == "bmp") {
      bad[14] = 99;  // unknown header size
    } else if (name.rfind("webp", 0) == 0) {
      // The first 30 bytes stay, among them the RIFF and WEBP tags, so the data is still
      // recognised as WebP and the failure comes from its contents.
      for (std::size_t i = 30; i < bad.size(); ++i) bad[i] = static_cast<std::uint8_t>(i * 37);
    } else {
      // Replace the entropy-coded data after SOS with bytes that are not a valid stream.
      const JpegSegments s = splitJpeg(c.good);
      JpegSegments broken = s;
      // `rest` begins at the SOS marker. The length is big-endian and counts its own two bytes but
      // not the marker, so the coded data starts at 2 + sosLength.
      const std::size_t sosLength = (s.rest[2] << 8) | s.rest[3];
      // The pattern repeats FF FF D3, restart markers with no coded data between them. The last
      // two bytes are left alone, so the end marker stays.
      for (std::size_t i = 2 + sosLength; i + 2 < broken.rest.size(); ++i) broken.rest[i] = (i % 3) ? 0xFF : 0xD3;
      bad = joinJpeg(broken);
    }
    expectFailure(c.name, bad);
  }
  // A PNG without IDAT and a JPEG without frame header.
  Bytes png = encodePng(gradient(2, 2));
  // 33 bytes are the signature (8) and the complete IHDR chunk (4 + 4 + 13 + 4); IEND then follows
  // directly.
  Bytes headerOnly(png.begin(), png.begin() + 33);
  const Bytes iend = pngChunk("IEND", {});
  headerOnly.insert(headerOnly.end(), iend.begin(), iend.end());
  expectFailure("png without IDAT", headerOnly);
  expectFailure("jpeg without frame", Bytes{0xFF, 0xD8, 0xFF, 0xD9});
}

// A progressive file may refine its picture in many scans, and each one costs work over the image
// however small the file is. Repeating one valid scan builds such a file without any syntax error.
TEST(ImageCodec, JpegWithEndlessScansIsRefused) {
  const RgbaImage img = gradient(16, 16, false);
  const JpegSegments parts = splitJpeg(writeRawJpeg({16, 16, 3, JCS_RGB, true, true, 90, rgbSamples(img)}));
  // The first scan: its SOS segment and entropy-coded data up to the next marker.
  const Bytes& rest = parts.rest;
  // Starts behind the SOS segment. The search then runs to the next real marker, passing over
  // stuffed FF 00 pairs and the restart markers D0 to D7, which belong to the coded data.
  std::size_t end = 2 + ((rest[2] << 8) | rest[3]);
  while (end + 1 < rest.size() && !(rest[end] == 0xFF && rest[end + 1] != 0x00 && (rest[end + 1] & 0xF8) != 0xD0)) ++end;
  const Bytes firstScan(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(end));
  JpegSegments bomb = parts;
  // Inserted in front of the original scans, so the frame header and tables in the other part
  // still come first, and once.
  for (int i = 0; i < 1200; ++i) bomb.rest.insert(bomb.rest.begin(), firstScan.begin(), firstScan.end());
  try {
    decodeImage(joinJpeg(bomb));
    FAIL() << "a file of 1200 repeated scans decoded";
  } catch (const RasterError& e) {
    // The message must name the scans; a refusal for damaged data would not show that their number
    // is bounded.
    EXPECT_NE(std::string(e.what()).find("scans"), std::string::npos) << e.what();
  }
}

// Each file carries little or no pixel data behind its huge header. A decoder that started on the
// pixels first would report truncation or damage, and the check for the size message would fail.
TEST(ImageCodec, HugeDeclaredSizesAreRefusedBeforeDecoding) {
  auto expectRefused = [](const char* name, const Bytes& bytes, const DecodeOptions& options = {}) {
    try {
      decodeImage(bytes, options);
      ADD_FAILURE() << name << " was decoded";
    } catch (const RasterError& e) {
      EXPECT_NE(std::string(e.what()).find("exceeds the limit"), std::string::npos) << name << ": " << e.what();
    }
  };
  {
    Bytes ihdr;
    // 100000 x 100000 is 10^10 pixels, which does not fit in 32 bits, so the product has to be
    // formed in a wider type.
    putBe32(ihdr, 100000), putBe32(ihdr, 100000);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& c : {pngChunk("IHDR", ihdr), pngChunk("IDAT", {0x78, 0x9C}), pngChunk("IEND", {})}) {
      png.insert(png.end(), c.begin(), c.end());
    }
    expectRefused("png", png);
  }
  {
    // SOI, SOF0 of 60000 x 60000 with three components, SOS, EOI.
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0xEA, 0x60, 0xEA, 0x60, 0x03,
                  0x01, 0x11, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00};
    const Bytes sos = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x3F, 0x00};
    jpeg.insert(jpeg.end(), sos.begin(), sos.end());
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    expectRefused("jpeg", jpeg);
  }
  {
    Bytes webp;
    putText(webp, "RIFF");
    // The RIFF size counts what follows it: the 4 bytes of "WEBP" and the VP8X chunk with 8 bytes
    // of header and 10 of payload.
    putLe32(webp, 4 + 18);
    putText(webp, "WEBP");
    putText(webp, "VP8X");
    putLe32(webp, 10);
    putLe32(webp, 0);
    for (int i = 0; i < 2; ++i) {
      // VP8X stores each side minus one in 24 bits, low byte first: 99999 is 0x01869F and is
      // written as 9F 86 01.
      const std::uint32_t v = 100000 - 1;
      webp.push_back(v & 0xFF), webp.push_back((v >> 8) & 0xFF), webp.push_back((v >> 16) & 0xFF);
    }
    expectRefused("webp", webp);
  }
  {
    Bytes gif = makeGif(1, 1, {{{0}, 0}});
    Bytes frame = gif;
    // Bytes 6 to 9 are the screen's width and height, two 16-bit values, now 65535 each.
    gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;
    expectRefused("gif", gif);
    const std::size_t descriptor = 13 + 768 + 8;  // header, palette, graphic control extension
    ASSERT_EQ(frame[descriptor], 0x2C);
    // Within the image descriptor, width and height start 5 bytes after the 0x2C. The screen stays
    // 1 x 1 here, so checking the screen alone would let this frame through.
    frame[descriptor + 5] = frame[descriptor + 6] = frame[descriptor + 7] = frame[descriptor + 8] = 0xFF;
    expectRefused("gif frame", frame);
  }
  {
    Bytes bmp = makeBmp24(gradient(2, 2));
    bmp[18] = 0xA0, bmp[19] = 0x86, bmp[20] = 0x01;  // 100000 wide
    bmp[22] = 0xA0, bmp[23] = 0x86, bmp[24] = 0x01;  // 100000 high
    expectRefused("bmp", bmp);
  }
  // The bound is configurable: real files just above it are refused too.
  const RgbaImage img = gradient(20, 20);
  // The picture has 20 x 20 = 400 pixels: a limit of 399 refuses it and 400 accepts it, so the
  // bound is inclusive.
  const DecodeOptions small{.maxPixels = 399};
  for (const Bytes& file : {encodePng(img), encodeJpeg(img), encodeWebp(img), makeBmp24(img)}) {
    expectRefused(imageFormatName(sniffImageFormat(file)), file, small);
    EXPECT_NO_THROW(decodeImage(file, {.maxPixels = 400}));
  }
}

TEST(ImageCodec, EncodersRefuseBadArguments) {
  const RgbaImage img = gradient(4, 4);
  EXPECT_THROW(encodePng(RgbaImage()), RasterError);
  EXPECT_THROW(encodePng(img, {.compressionLevel = 10}), RasterError);
  EXPECT_THROW(encodePng(img, {.textChunks = {{"", "x"}}}), RasterError);
  EXPECT_THROW(encodePng(img, {.iccProfile = {1, 2, 3}}), RasterError);
  EXPECT_THROW(encodeJpeg(img, {.quality = 0}), RasterError);
  // A JPEG segment states its length in 16 bits, so 70000 bytes of EXIF cannot fit into the single
  // APP1 segment.
  EXPECT_THROW(encodeJpeg(img, {.exif = Bytes(70000, 1)}), RasterError);
  EXPECT_THROW(encodeJpeg(RgbaImage()), RasterError);
  EXPECT_THROW(encodeWebp(img, {.quality = 101}), RasterError);
  // WebP allows at most 16383 pixels a side; this is one more.
  EXPECT_THROW(encodeWebp(RgbaImage(16384, 1)), RasterError);
}

// Checks that decoding and encoding are reentrant: eight threads work on the same read-only files
// and compare with results obtained beforehand on one thread.
TEST(ImageCodec, DecodesAndEncodesOnManyThreadsAtOnce) {
  const RgbaImage img = gradient(120, 80);
  const std::vector<Bytes> files = {encodePng(img), encodeJpeg(img), encodeWebp(img, {.lossless = true}),
                                    makeGif(8, 8, {{Bytes(64, 9), 0}}), makeBmp24(img)};
  std::vector<RgbaImage> expected;
  for (const Bytes& f : files) expected.push_back(decodeImage(f).image);
  // One counter per thread, so no two threads write the same element and no lock is needed; they
  // are read only after every thread has been joined.
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop changes it; everything else is
    // captured by reference and lives until the joins.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (std::size_t i = 0; i < files.size(); ++i) {
          try {
            if (decodeImage(files[i]).image != expected[i]) ++mismatches[t];
            // Mixes failing decodes in with good ones, so the error paths run at the same time as
            // the normal ones.
            Bytes cut(files[i].begin(), files[i].begin() + static_cast<std::ptrdiff_t>(files[i].size() / 2));
            decodeImage(cut);
            ++mismatches[t];  // half a file must not decode
          } catch (const RasterError&) {
          }
        }
        if (decodeImage(encodePng(img)).image != img) ++mismatches[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
}  // namespace toolkit

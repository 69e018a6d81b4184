// Crafted and mutated files, decoded in worker processes: none may crash or hang, and a
// decode's peak memory stays within 1.25 x the picture it produces plus 64 MiB, so a
// file that cannot hold the picture it declares is refused before its buffer is taken.
#include <gtest/gtest.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "toolkit/raster/fixtures_test.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/testing/child_campaign.h"

namespace toolkit {
namespace {

using namespace raster_fixtures;
using testing::CampaignOptions;
using testing::CampaignReport;
using testing::campaignMemoryBound;
using testing::CaseRandom;

constexpr std::uint64_t kFixedBytes = std::uint64_t{64} << 20;

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint64_t outputBytes(const DecodedImage& d) {
  std::uint64_t n = d.image.byteCount();
  for (const ImageFrame& f : d.frames) n += f.image.byteCount();
  return n;
}

std::string describe(const CampaignReport& report, const std::function<std::string(std::size_t)>& name) {
  std::string out;
  for (const auto& f : report.faults) out += name(f.index) + ": " + f.what + "\n";
  return out;
}

TEST(CraftedRasterFiles, EachIsRefusedAtOnceOrDecodedWithinTheBound) {
  // Each file declares a huge picture. Those that cannot hold it are refused before the
  // picture's buffer is taken; the animations declare a canvas of gigabytes for frames of
  // a few pixels, which would cost seconds of filling nothing; the sides whose product
  // passes 2^63 meet the pixel bound itself.
  const struct {
    const char* file;
    const char* refusal;  // what the error says; null when the file decodes
  } cases[] = {
      {"png_ihdr_16384sq_truncated.png", "PNG data"},
      {"png_mutation_144bytes.png", "ends early"},
      {"jpeg_sof_16384sq_truncated.jpg", "cannot hold the 16384 x 16384 image"},
      {"bmp_rle8_16384sq_64bytes.bmp", "RLE bitmap"},
      // Sides whose product passes 2^63: the pixel bound itself refuses them.
      {"png_ihdr_4294967295sq.png", "PNG image of 4294967295 x 4294967295 pixels exceeds the limit"},
      {"png_mutation_121bytes_overflow.png", "PNG image of 3747655233 x 2571794952 pixels exceeds the limit"},
      {"webp_anim_canvas_16384sq.webp", "WebP animation of 3 frames of 16384 x 16384 pixels exceeds the limit"},
      // A GIF of the campaign, the seed 1596591296: two 30 x 20 frames on a 10213 x 24144 screen.
      {"gif_screen_10213x24144_2207bytes.gif", "and its frames cover only 1200 pixels"},
      // The fuzzer's cut of it to one frame: the first frame alone would fill 1 GiB of nothing.
      {"gif_screen_10213x24144_one_frame_2361bytes.gif", "is larger than its image data can fill"},
  };
  const std::filesystem::path folder = std::filesystem::path(VELLICOR_TESTDATA_DIR) / "crafted";
  std::vector<Bytes> files;
  for (const auto& c : cases) {
    files.push_back(readFile(folder / c.file));
    ASSERT_FALSE(files.back().empty()) << c.file;
  }
  CampaignOptions options;
  options.caseCount = std::size(cases);
  options.workers = int(std::size(cases));  // one process each, so each peak is its own
  options.runCase = [&](std::size_t i) -> std::uint64_t {
    try {
      const DecodedImage d = decodeImage(files[i]);
      if (cases[i].refusal) throw std::runtime_error("decoded, where it should be refused");
      if (d.image.width() != 16384 || d.image.height() != 16384) {
        throw std::runtime_error("decoded to the wrong size");
      }
      return outputBytes(d);
    } catch (const RasterError& e) {
      if (!cases[i].refusal) throw std::runtime_error(std::string("refused: ") + e.what());
      if (std::string(e.what()).find(cases[i].refusal) == std::string::npos) {
        throw std::runtime_error(std::string("refused for another reason: ") + e.what());
      }
      return 0;
    }
  };
  const CampaignReport report = runCampaign(options);
  EXPECT_EQ(report.casesRun, std::size(cases));
  EXPECT_TRUE(report.faults.empty()) << describe(report, [&](std::size_t i) { return cases[i].file; });
  for (const auto& w : report.workers) {
    // A refused file takes no pixel memory at all; the decoded one stays within the bound.
    const std::uint64_t bound = campaignMemoryBound(cases[w.firstCase].refusal ? 0 : w.largestOutputBytes, kFixedBytes);
    EXPECT_LE(w.riseBytes, bound) << cases[w.firstCase].file << " rose by " << (w.riseBytes >> 20) << " MiB";
  }
}

// The frame header (SOF) of a JPEG made to declare another size.
Bytes withJpegSize(Bytes jpeg, int width, int height) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xC0 && jpeg[i + 1] <= 0xCF && jpeg[i + 1] != 0xC4 && jpeg[i + 1] != 0xC8 &&
        jpeg[i + 1] != 0xCC) {
      jpeg[i + 5] = std::uint8_t(height >> 8), jpeg[i + 6] = std::uint8_t(height);
      jpeg[i + 7] = std::uint8_t(width >> 8), jpeg[i + 8] = std::uint8_t(width);
      return jpeg;
    }
  }
  return {};
}

TEST(CraftedRasterFiles, TrueColourBitmapsAndJpegsOfSeveralScansStayWithinTheBound) {
  const RgbaImage small = gradient(16, 16, false);
  // A 16-bit bitmap of 6000 x 6000: read straight into the picture, not through a second one.
  // Its values are computed as the file is written, in the worker: memory the parent held
  // would be counted in the worker's rise wherever it was not resident at the fork.
  const BitFieldBmp sixteen{6000, 6000, 16, 40, 0, {}, 0, false, {},
                            [](std::size_t i) { return std::uint32_t(i * 2654435761u) >> 17; }};
  // A progressive 4:4:4 file declaring 5000 x 4000 pixels: its coefficients (120 MB) and
  // the picture cannot both fit within the bound, so it is refused before either is taken.
  // The padding gives it the bytes a file of that many blocks needs at least.
  Bytes progressive = withJpegSize(writeRawJpeg({16, 16, 3, JCS_RGB, true, true, 90, rgbSamples(small), false, true}),
                                   5000, 4000);
  progressive.insert(progressive.end() - 2, 200000, 0);
  // An arithmetic-coded file (whose blocks may cost less than a bit each) declaring
  // 16384 x 16384 pixels whose data ends after a few rows: refused there, with only those
  // rows of the picture taken.
  const Bytes arithmetic =
      withJpegSize(writeRawJpeg({16, 16, 3, JCS_RGB, false, true, 90, rgbSamples(small), true}), 16384, 16384);
  ASSERT_FALSE(progressive.empty());
  ASSERT_FALSE(arithmetic.empty());
  const struct {
    const char* name;
    const Bytes* bytes;
    const char* refusal;  // null: decodes
  } cases[] = {
      {"16-bit bitmap", nullptr, nullptr},
      {"progressive 4:4:4", &progressive, "in several scans needs"},
      {"arithmetic, cut short", &arithmetic, "the data ends early"},
  };
  CampaignOptions options;
  options.caseCount = std::size(cases);
  options.workers = int(std::size(cases));
  // The bitmap's 36 million pixels are written and decoded inside its case: a third of a
  // second of CPU in the plain build, five and more under the sanitizers, which the default
  // limit of 5 s met. A hang still ends at this limit.
  options.caseTimeout = std::chrono::seconds(30);
  options.runCase = [&](std::size_t i) -> std::uint64_t {
    // The bitmap is made in its worker, so the parent does not hold its 72 MB for the others.
    const Bytes bytes = cases[i].bytes ? *cases[i].bytes : makeBitFieldBmp(sixteen);
    try {
      const DecodedImage d = decodeImage(bytes);
      if (cases[i].refusal) throw std::runtime_error("decoded, where it should be refused");
      if (d.image.width() != 6000 || d.image.pixel(5999, 0).a != 255) throw std::runtime_error("decoded wrongly");
      return outputBytes(d);
    } catch (const RasterError& e) {
      if (!cases[i].refusal || std::string(e.what()).find(cases[i].refusal) == std::string::npos) {
        throw std::runtime_error(std::string("refused: ") + e.what());
      }
      return 0;
    }
  };
  const CampaignReport report = runCampaign(options);
  EXPECT_EQ(report.casesRun, std::size(cases));
  EXPECT_TRUE(report.faults.empty()) << describe(report, [&](std::size_t i) { return cases[i].name; });
  for (const auto& w : report.workers) {
    const std::uint64_t bound = campaignMemoryBound(w.largestOutputBytes, kFixedBytes);
    EXPECT_LE(w.riseBytes, bound) << cases[w.firstCase].name << " rose by " << (w.riseBytes >> 20) << " MiB";
  }
}

TEST(CraftedRasterFiles, APngProfileThatInflatesWithoutEndIsCutOffAtTheChunkLimit) {
  // An 8 x 8 PNG whose iCCP chunk inflates to 256 MiB (the profile header says so too).
  constexpr std::size_t kInflated = std::size_t{256} << 20;
  Bytes profile(kInflated, 0);
  const std::uint32_t declared = std::uint32_t(kInflated);
  for (int k = 0; k < 4; ++k) profile[std::size_t(k)] = std::uint8_t(declared >> (24 - 8 * k));
  // A header libpng accepts, so that it goes on to inflate the whole profile.
  std::memcpy(profile.data() + 12, "mntrRGB XYZ ", 12);
  std::memcpy(profile.data() + 36, "acsp", 4);
  profile[8] = 2;  // version 2
  uLongf packedSize = compressBound(uLong(profile.size()));
  Bytes packed(packedSize);
  ASSERT_EQ(compress2(packed.data(), &packedSize, profile.data(), uLong(profile.size()), 9), Z_OK);
  packed.resize(packedSize);
  Bytes().swap(profile);
  Bytes chunk = {'b', 'o', 'm', 'b', 0, 0};
  chunk.insert(chunk.end(), packed.begin(), packed.end());
  const Bytes png = insertPngChunk(encodePng(gradient(8, 8)), "iCCP", chunk);

  CampaignOptions options;
  options.caseCount = 1;
  options.workers = 1;
  options.runCase = [&](std::size_t) -> std::uint64_t {
    try {
      const DecodedImage d = decodeImage(png);
      if (!d.iccProfile.empty()) throw std::runtime_error("the profile was kept");
      return outputBytes(d);
    } catch (const RasterError&) {
      return 0;
    }
  };
  const CampaignReport report = runCampaign(options);
  EXPECT_TRUE(report.faults.empty()) << describe(report, [](std::size_t) { return std::string("iCCP bomb"); });
  EXPECT_LE(report.peakRiseBytes, campaignMemoryBound(0, kFixedBytes)) << (report.peakRiseBytes >> 20) << " MiB";
}

// ----- The generated campaign -----

struct Source {
  const char* name;
  Bytes bytes;
};

void fixPngCrcs(Bytes& b) {
  std::size_t at = 8;
  while (at + 12 <= b.size()) {
    const std::uint32_t length = std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
                                 std::uint32_t{b[at + 2]} << 8 | b[at + 3];
    if (length > b.size() - at - 12) return;
    const std::uint32_t crc = crc32(b.data() + at + 4, length + 4);
    for (int k = 0; k < 4; ++k) b[at + 8 + length + std::size_t(k)] = std::uint8_t(crc >> (24 - 8 * k));
    at += 12 + length;
  }
}

// Offsets of the size fields each format declares (width and height, frame sizes,
// chunk lengths), which the field edits aim at.
std::vector<std::size_t> sizeFields(ImageFormat format, const Bytes& b) {
  switch (format) {
    case ImageFormat::png: return {16, 20, 8, 33};
    case ImageFormat::jpeg: {
      std::vector<std::size_t> out;
      for (std::size_t i = 2; i + 9 < b.size(); ++i) {
        if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) out.insert(out.end(), {i + 5, i + 7, i + 2});
        if (b[i] == 0xFF && b[i + 1] == 0xDA) out.push_back(i + 2);
      }
      return out;
    }
    case ImageFormat::webp: {
      std::vector<std::size_t> out = {4, 24, 27};
      for (std::size_t i = 12; i + 8 < b.size(); ++i) {
        if (std::memcmp(b.data() + i, "ANMF", 4) == 0) out.insert(out.end(), {i + 4, i + 8, i + 14, i + 17});
        if (std::memcmp(b.data() + i, "VP8", 3) == 0) out.insert(out.end(), {i + 4, i + 14, i + 16, i + 9});
      }
      return out;
    }
    case ImageFormat::gif: {
      std::vector<std::size_t> out = {6, 8};
      for (std::size_t i = 13; i + 9 < b.size(); ++i) {
        if (b[i] == 0x2C) out.insert(out.end(), {i + 5, i + 7});
      }
      return out;
    }
    case ImageFormat::bmp: return {2, 10, 14, 18, 22, 28, 30, 34};
    case ImageFormat::unknown: break;
  }
  return {};
}

Bytes mutate(const Bytes& good, ImageFormat format, std::uint64_t seed) {
  CaseRandom random(seed);
  const bool bigEndian = format == ImageFormat::png || format == ImageFormat::jpeg;
  Bytes b = testing::mutateBytes(good, random, [format](const Bytes& now) { return sizeFields(format, now); }, bigEndian);
  // Most PNG edits keep valid checksums, so they reach past libpng's CRC check.
  if (format == ImageFormat::png && random.below(4) != 0) fixPngCrcs(b);
  return b;
}

std::vector<Source> sourcesOf(ImageFormat format) {
  const RgbaImage img = gradient(40, 28);
  switch (format) {
    case ImageFormat::png: {
      RawPng interlaced{5, 4, PNG_COLOR_TYPE_PALETTE, 4, true, {{0x01, 0x23, 0x40}, {0x12, 0x30, 0x00}, {0x23, 0x01, 0x00}, {0x30, 0x12, 0x00}},
                        {{1, 2, 3}, {40, 50, 60}, {70, 80, 90}, {200, 10, 0}}, {255, 128}};
      return {{"png", encodePng(img, {.iccProfile = iccProfile("campaign"), .textChunks = {{"Comment", "a text"}}})},
              {"interlaced palette png", writeRawPng(interlaced)}};
    }
    case ImageFormat::jpeg:
      return {{"jpeg", encodeJpeg(img, {.exif = exifWithOrientation(6)})},
              {"progressive jpeg", writeRawJpeg({40, 28, 3, JCS_RGB, true, true, 85, rgbSamples(img)})}};
    case ImageFormat::webp: {
      RgbaImage second = img;
      for (int y = 8; y < 20; ++y) {
        for (int x = 10; x < 30; ++x) second.setPixel(x, y, {255, 255, 0, 100});
      }
      return {{"lossy webp", encodeWebp(img)},
              {"lossless webp", encodeWebp(img, {.lossless = true})},
              {"animated webp", animatedWebp({{img, 70}, {second, 70}, {img, 70}}, true)}};
    }
    case ImageFormat::gif: {
      GifFrame f1, f2;
      for (int i = 0; i < 30 * 20; ++i) {
        f1.indices.push_back(std::uint8_t(i % 251));
        f2.indices.push_back(std::uint8_t(7 + i % 5));
      }
      return {{"gif", makeGif(30, 20, {f1, f2})}};
    }
    case ImageFormat::bmp: {
      // An RLE8 bitmap of 16 x 4: runs, a literal run, end-of-line marks and the end mark.
      Bytes rle;
      for (int y = 0; y < 4; ++y) {
        rle.insert(rle.end(), {6, std::uint8_t(y), 0, 4, 1, 2, 3, 1, 6, 0, 0, 0});
      }
      rle.back() = 1;  // the last row ends the bitmap
      Bytes bmp = {'B', 'M'};
      const std::uint32_t offset = 14 + 40 + 256 * 4;
      putLe32(bmp, offset + std::uint32_t(rle.size()));
      putLe32(bmp, 0);
      putLe32(bmp, offset);
      putLe32(bmp, 40), putLe32(bmp, 16), putLe32(bmp, 4);
      putLe16(bmp, 1), putLe16(bmp, 8);
      putLe32(bmp, 1), putLe32(bmp, std::uint32_t(rle.size()));
      putLe32(bmp, 2835), putLe32(bmp, 2835), putLe32(bmp, 256), putLe32(bmp, 0);
      for (int i = 0; i < 256; ++i) bmp.insert(bmp.end(), {std::uint8_t(i), std::uint8_t(255 - i), 40, 0});
      bmp.insert(bmp.end(), rle.begin(), rle.end());
      return {{"bmp", makeBmp24(img)}, {"rle8 bmp", bmp}};
    }
    case ImageFormat::unknown: break;
  }
  return {};
}

class RasterCampaign : public ::testing::TestWithParam<ImageFormat> {};

TEST_P(RasterCampaign, MutatedFilesNeverCrashHangOrOutgrowTheBound) {
  const ImageFormat format = GetParam();
  const std::vector<Source> sources = sourcesOf(format);
  for (const Source& s : sources) ASSERT_NO_THROW(decodeImage(s.bytes)) << s.name;
  constexpr std::size_t kCases = 1200;
  const std::uint64_t baseSeed = 0x5eed0000ull + std::uint64_t(format) * 1000003;
  auto caseOf = [&](std::size_t i, Bytes& out) -> const Source& {
    const Source& s = sources[i % sources.size()];
    out = mutate(s.bytes, format, baseSeed + i);
    return s;
  };
  CampaignOptions options;
  options.caseCount = kCases;
  options.workers = 2;
  options.runCase = [&](std::size_t i) -> std::uint64_t {
    Bytes bytes;
    caseOf(i, bytes);
    try {
      // Every other case asks for all frames, and every third for the orientation.
      return outputBytes(decodeImage(bytes, {.applyOrientation = i % 3 == 0, .allFrames = i % 2 == 1}));
    } catch (const RasterError&) {
      return 0;
    }
  };
  const CampaignReport report = runCampaign(options);
  EXPECT_EQ(report.casesRun, kCases);
  EXPECT_TRUE(report.faults.empty()) << describe(report, [&](std::size_t i) {
    Bytes bytes;
    const Source& s = caseOf(i, bytes);
    return std::string(s.name) + " mutated with seed " + std::to_string(baseSeed + i);
  });
  EXPECT_TRUE(report.withinBound(kFixedBytes)) << report.boundExceededBy(kFixedBytes);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, RasterCampaign,
                         ::testing::Values(ImageFormat::png, ImageFormat::jpeg, ImageFormat::webp,
                                           ImageFormat::gif, ImageFormat::bmp),
                         [](const ::testing::TestParamInfo<ImageFormat>& info) {
                           return std::string(imageFormatName(info.param));
                         });

}  // namespace
}  // namespace toolkit


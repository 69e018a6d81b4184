/*
 * Exercises decodeRadianceHdr on files built in memory, from valid pictures to headers and
 * scanlines that must be refused. The round-trip cases encode a known list of RGBE pixels with
 * flatFile or rleFile, decode it and compare each float with a value worked out here from mantissa
 * and exponent. The table of broken files compares exact messages, since the message shows which
 * check in the decoder stopped the file. Two inputs with very long resolution lines run through a
 * campaign in a child process instead of being decoded directly.
 */
#include "app/services/hdri/radiance_hdr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/hdri/radiance_hdr_fixture_test.h"
#include "toolkit/testing/child_campaign.h"

namespace kestrune::hdri {
namespace {

using namespace radiance_testing;

// Pixels come in row-major order, (x, y) at y * width + x, which is how both file builders and
// expectDecodes read them. Exponents stay within 128 to 130, so no pixel meets the decoder's
// special case for 0.
std::vector<std::array<std::uint8_t, 4>> pattern(int width, int height) {
  std::vector<std::array<std::uint8_t, 4>> p;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Long runs in the exponent and green, noise in red and blue.
      p.push_back({static_cast<std::uint8_t>((x * 37 + y * 11) & 0xFF), static_cast<std::uint8_t>(x < width / 2 ? 200 : 10),
                   static_cast<std::uint8_t>((x * x + y) & 0xFF), static_cast<std::uint8_t>(128 + (x / 16) % 3)});
    }
  }
  return p;
}

// The ASSERT macros return from this helper alone, not from the test that calls it. The size check
// has to precede the loop, which indexes image.pixels without a bounds check.
void expectDecodes(const EquirectHdr& image, int width, int height, const std::vector<std::array<std::uint8_t, 4>>& p) {
  ASSERT_EQ(image.width, width);
  ASSERT_EQ(image.height, height);
  ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < p.size(); ++i) {
    // Works the scale out afresh instead of using the decoder's table: exponent 137 gives 2^1, so
    // a mantissa of 255 becomes 510.
    const double s = p[i][3] == 0 ? 0.0 : std::ldexp(1.0, p[i][3] - 136);
    for (int c = 0; c < 3; ++c) ASSERT_FLOAT_EQ(image.pixels[i * 3 + c], static_cast<float>(p[i][c] * s)) << i;
  }
}

TEST(RadianceHdr, FlatAndRunLengthFilesDecodeToTheSamePixels) {
  // A width of 300 makes rleFile split its spans: red goes out as literals of 128, 128 and 44,
  // each green half of 150 as runs of 127 and 23. A width of 8 is the smallest the decoder accepts
  // as run-length.
  for (const auto& [w, h] : {std::pair{40, 3}, std::pair{300, 2}, std::pair{8, 1}}) {
    const auto pixels = pattern(w, h);
    const Bytes rle = rleFile(w, h, pixels);
    const Bytes flat = flatFile(w, h, pixels);
    // Shows that runs were really written. At 8 x 1 the scanline takes 28 bytes against 32 flat: 4
    // for its start, 9 each for red and blue, 4 for green and 2 for the exponent.
    EXPECT_LT(rle.size(), flat.size());
    expectDecodes(decodeRadianceHdr(rle), w, h, pixels);
    expectDecodes(decodeRadianceHdr(flat), w, h, pixels);
  }
}

TEST(RadianceHdr, ExponentsAndTheOrientationOfRows) {
  // -Y 2 +X 3: three pixels a row, the file's first row on top.
  const Bytes b = flatFile(3, 2, {{1, 0, 0, 128}, {1, 0, 0, 136}, {0, 0, 0, 0}, {255, 2, 3, 137}, {9, 9, 9, 0}, {4, 0, 0, 135}});
  const EquirectHdr image = decodeRadianceHdr(b);
  ASSERT_EQ(image.width, 3);
  ASSERT_EQ(image.height, 2);
  EXPECT_EQ(image.pixel(0, 0)[0], 0.00390625f);  // E = 128, R = 1: 2^-8
  EXPECT_EQ(image.pixel(1, 0)[0], 1.0f);         // E = 136: 1.0
  // Row 1 begins with the fourth pixel of the file: 255 * 2^(137 - 136) = 510, and its blue is 3 *
  // 2 = 6.
  EXPECT_EQ(image.pixel(0, 1)[0], 510.0f);
  EXPECT_EQ(image.pixel(0, 1)[2], 6.0f);
  EXPECT_EQ(image.pixel(1, 1)[1], 0.0f);  // E = 0 is black whatever the mantissas
  EXPECT_EQ(image.pixel(2, 1)[0], 2.0f);
}

TEST(RadianceHdr, NarrowAndMismatchedScanlinesAreReadFlat) {
  // Seven pixels wide: flat even though the line starts with 2, 2.
  std::vector<std::array<std::uint8_t, 4>> seven(7, {2, 2, 0, 136});
  expectDecodes(decodeRadianceHdr(flatFile(7, 1, seven)), 7, 1, seven);
  // A run-length header naming another width is a flat pixel (2, 2, 0, 9) and so on.
  std::vector<std::array<std::uint8_t, 4>> mismatched(9, {5, 6, 7, 136});
  // The last two bytes spell 0 << 8 | 8 = 8, not the width of 9, so this is no run-length start
  // and the four bytes remain a pixel.
  mismatched[0] = {2, 2, 0, 8};
  expectDecodes(decodeRadianceHdr(flatFile(9, 1, mismatched)), 9, 1, mismatched);
}

// Pins the border between the two kinds of span: a count of 128 copies 128 bytes, while 129 would
// be a run of one. Each plane here is a single literal.
TEST(RadianceHdr, ACountOf128IsALiteralSpan) {
  Bytes b = header(128, 1);
  b.insert(b.end(), {2, 2, 0, 128});
  for (int c = 0; c < 4; ++c) {
    b.push_back(128);
    for (int x = 0; x < 128; ++x) b.push_back(static_cast<std::uint8_t>(c == 3 ? 136 : x + c));
  }
  const EquirectHdr image = decodeRadianceHdr(b);
  EXPECT_EQ(image.pixel(127, 0)[0], 127.0f);
  // Exponent 136 scales by 1, so the floats equal the stored bytes: blue at x = 5 is 5 + 2 = 7.
  EXPECT_EQ(image.pixel(5, 0)[2], 7.0f);
}

TEST(RadianceHdr, BrokenFilesFailWithTheirMessages) {
  // A valid run-length start for a row of 8, to which the cases add spans of the red plane. With a
  // height of 1 the decoder's size check multiplies by height - 1 = 0 and passes, so the scanline
  // reader is the one to report the error.
  const Bytes rleStart = [] {
    Bytes b = header(8, 1);
    b.insert(b.end(), {2, 2, 0, 8});
    return b;
  }();
  auto with = [](Bytes b, std::initializer_list<std::uint8_t> more) {
    b.insert(b.end(), more);
    return b;
  };
  std::string manyLines;
  // The decoder reads at most 256 lines in search of the empty one, so 257 variables use up its
  // loop before the blank line is reached.
  for (int i = 0; i < 257; ++i) manyLines += "K=V\n";
  // The variable is 2 + 511 = 513 bytes, one over the limit.
  const std::string longVariable = "#?RADIANCE\nK=" + std::string(kMaxHdrHeaderLine - 1, 'v') + "\n\n-Y 1 +X 1\n";
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  // A line holding just a carriage return is not empty, so in that case the resolution line is
  // consumed as one more variable and the input runs out. The last case passes the size check, as
  // one row of 8 bytes fits in the 14 present; the second row then finds 6 bytes of its 8.
  const Case cases[] = {
      {"no signature", text("P6\n\n-Y 1 +X 1\n"), "Not a Radiance file"},
      {"RGBE signature accepted, but no newline after the header", text("#?RGBE"), "Header ended without a newline"},
      {"carriage returns hide the empty line", text("#?RADIANCE\r\nFORMAT=32-bit_rle_rgbe\r\n\r\n-Y 1 +X 1\r\n"),
       "Header ended without a newline"},
      {"257 header lines", text("#?RADIANCE\n" + manyLines + "\n-Y 1 +X 1\n"),
       "Header has no end"},
      {"header variable of 513 bytes", text(longVariable), "Header line longer than 512 bytes"},
      {"signature line without an end", text("#?RADIANCE" + std::string(600, ' ')), "Header line longer than 512 bytes"},
      {"+Y orientation", text("#?RADIANCE\n\n+Y 2 +X 3\n"), "Unsupported scanline orientation"},
      {"no blank after -Y", text("#?RADIANCE\n\n-Y2 +X 3\n"), "Unsupported scanline orientation"},
      {"no width", text("#?RADIANCE\n\n-Y 2 +X \n"), "Unsupported scanline orientation"},
      {"text after the width", text("#?RADIANCE\n\n-Y 2 +X 3 x\n"), "Unsupported scanline orientation"},
      {"a sign on the height", text("#?RADIANCE\n\n-Y +2 +X 3\n"), "Unsupported scanline orientation"},
      {"columns first", text("#?RADIANCE\n\n+X 3 -Y 2\n"), "Unsupported scanline orientation"},
      {"zero height", text("#?RADIANCE\n\n-Y 0 +X 3\n"), "Empty image"},
      {"no pixels at all", header(2, 1), "File ended mid-scanline"},
      {"old-style run", with(header(2, 1), {1, 1, 1, 5, 0, 0, 0, 0}), "Old-style RLE files are not supported"},
      {"zero-length span", with(rleStart, {0}), "Zero-length span in a scanline"},
      {"literal past the plane", with(rleStart, {9, 1, 2, 3, 4, 5, 6, 7, 8, 9}), "Literal span overruns the scanline"},
      {"run past the plane", with(rleStart, {128 + 9, 1}), "Run overruns the scanline"},
      {"literal cut short", with(rleStart, {8, 1, 2, 3}), "File ended mid-scanline"},
      {"run without its value", with(rleStart, {128 + 8}), "File ended mid-scanline"},
      {"truncated last flat scanline", with(header(2, 2), {3, 1, 1, 136, 3, 1, 1, 136, 3, 1, 1, 136, 3, 1}),
       "File ended mid-scanline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      decodeRadianceHdr(c.bytes);
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << "decoded";
    } catch (const HdrFormatException& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.toString(), std::string("HdrFormatException: ") + c.message);
    }
  }
}

TEST(RadianceHdr, AResolutionLineOfTensOfThousandsOfCharactersIsRefusedAndTheProcessLives) {
  // 48,000 digits, and 40,000 blanks: a pattern matcher that recurses per character runs
  // out of stack on either. Decoded in a child process, so a crash is counted, not suffered.
  const std::vector<Bytes> files = {text("#?RADIANCE\n\n-Y 1" + std::string(48000, '1') + " +X 8\n"),
                                    text("#?RADIANCE\n\n-Y" + std::string(40000, ' ') + "1 +X 1\n")};
  toolkit::testing::CampaignOptions options;
  options.caseCount = files.size();
  options.workers = 1;
  options.runCase = [&](std::size_t i) -> std::uint64_t {
    try {
      decodeRadianceHdr(files[i]);
    } catch (const HdrFormatException& e) {
      // This message means readLine gave up after 513 bytes, before resolutionNumbers saw the
      // line. A refusal for another reason does not count as a pass.
      if (std::string(e.what()) == "Header line longer than 512 bytes") return 0;
      throw std::runtime_error(std::string("refused with ") + e.what());
    }
    throw std::runtime_error("decoded");
  };
  const toolkit::testing::CampaignReport report = toolkit::testing::runCampaign(options);
  // Without this, an empty fault list could also mean that the files were never decoded.
  EXPECT_EQ(report.casesRun, files.size());
  for (const auto& fault : report.faults) ADD_FAILURE() << "file " << fault.index << ": " << fault.what;
}

TEST(RadianceHdr, HeaderLinesUpToTheLimitAndAnyBlanksInTheResolutionLineAreRead) {
  // A 512-byte header variable, and tabs, carriage returns and runs of blanks between the
  // parts of the resolution line (and after it).
  const std::string variable = "K=" + std::string(kMaxHdrHeaderLine - 2, 'v');
  // The variable is 2 + 510 = 512 bytes, exactly the limit, and the resolution line stays under it
  // with 314.
  Bytes b = text("#?RADIANCE\n" + variable + "\n\n-Y\t\t" + std::string(300, ' ') + "1 \v+X\f2 \r\r\n");
  b.insert(b.end(), {1, 0, 0, 136, 0, 3, 0, 136});
  const EquirectHdr image = decodeRadianceHdr(b);
  ASSERT_EQ(image.width, 2);
  ASSERT_EQ(image.height, 1);
  EXPECT_EQ(image.pixel(0, 0)[0], 1.0f);
  EXPECT_EQ(image.pixel(1, 0)[1], 3.0f);
}

TEST(RadianceHdr, SizesTheFileCannotHoldAreRefusedBeforeAllocating) {
  // A header that promises a huge picture with a handful of bytes behind it, and one past
  // the side limit: both fail at once, without reserving gigabytes.
  for (const auto& [w, h] : {std::pair{16384, 16384}, std::pair{16385, 1}, std::pair{1, 16385}, std::pair{4000, 3}}) {
    Bytes b = header(w, h);
    b.insert(b.end(), {2, 2, static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w & 0xFF), 128 + 100, 7});
    // Six bytes follow each header. At 4000 x 3 a row needs at least 4 + 8 * 32 = 260 bytes, so
    // the two rows the check counts already ask for 520; a side of 16385 fails on the limit before
    // that.
    EXPECT_THROW(decodeRadianceHdr(b), HdrFormatException) << w << " x " << h;
  }
  // The smallest run-length file of a size still decodes: four runs of 127 and one of 1 per plane.
  const int w = 128;
  Bytes b = header(w, 2);
  for (int y = 0; y < 2; ++y) {
    b.insert(b.end(), {2, 2, 0, 128});
    // Two spans of two bytes a plane make a row of 4 + 4 * 4 = 20 bytes, equal to the decoder's
    // smallest scanline for this width, 4 + 4 * 2 * ((128 + 126) / 127).
    for (int c = 0; c < 4; ++c) b.insert(b.end(), {128 + 127, 136, 128 + 1, 136});
  }
  EXPECT_EQ(decodeRadianceHdr(b).pixel(127, 1)[0], 136.0f);
  // A side too long for an integer fails too.
  EXPECT_THROW(decodeRadianceHdr(text("#?RADIANCE\n\n-Y 99999999999999999999 +X 1\n")), HdrFormatException);
}

}  // namespace
}  // namespace kestrune::hdri

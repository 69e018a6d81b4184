/*
 * Checks the built profile at three levels. The first tests read header fields, the tag table and
 * sampled payload values at fixed byte offsets, so a change in tag order or size shows up at once.
 * Next come the JPEG and PNG records, which must hold copies. Last, lcms2 opens the profile and
 * converts colours through it.
 */
#include "app/services/color/srgb_icc.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <string>

namespace kestrune {
namespace {

// Reads a big-endian number without a bounds check, so the four bytes must exist.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // Each byte is widened before the shift; as a plain int, a high byte shifted by 24 would reach
  // the sign bit.
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint32_t be16(const std::vector<std::uint8_t>& b, std::size_t at) { return (std::uint32_t{b[at]} << 8) | b[at + 1]; }
std::string text(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t n) {
  return std::string(b.begin() + at, b.begin() + at + n);
}

TEST(SrgbIccProfile, IsOneBufferOfTheFixedSizeWithItsHeader) {
  const auto& a = srgbIccProfile();
  const auto& b = srgbIccProfile();
  // Compares addresses, not contents: both calls must return the same object.
  EXPECT_EQ(&a, &b);
  // An ASSERT, so that a wrong size ends the test before the fixed offsets are read.
  ASSERT_EQ(a.size(), 2524u);
  EXPECT_EQ(be32(a, 0), 2524u);
  EXPECT_EQ(a[8], 0x02);
  EXPECT_EQ(a[9], 0x10);
  EXPECT_EQ(text(a, 12, 4), "mntr");
  EXPECT_EQ(text(a, 16, 4), "RGB ");
  EXPECT_EQ(text(a, 20, 4), "XYZ ");
  EXPECT_EQ(be16(a, 24), 2026u);
  EXPECT_EQ(be16(a, 26), 9u);
  EXPECT_EQ(be16(a, 28), 21u);
  EXPECT_EQ(text(a, 36, 4), "acsp");
  // The white point as s15Fixed16: 0.9642 * 65536 = 63189.8 rounds to 63190, and 0.8249 * 65536 =
  // 54060.6 to 54061.
  EXPECT_EQ(be32(a, 68), 63190u);
  EXPECT_EQ(be32(a, 72), 65536u);
  EXPECT_EQ(be32(a, 76), 54061u);
  EXPECT_EQ(be32(a, 128), 9u);
}

TEST(SrgbIccProfile, TagTableSharesOneCurve) {
  const auto& p = srgbIccProfile();
  struct Row {
    const char* tag;
    std::uint32_t offset, size;
  };
  // Each offset is the previous one plus its size, rounded up to a multiple of four: 240 + 108 =
  // 348, then 348 + 33 = 381 becomes 384. The curve takes 12 + 2 * 1024 = 2060 bytes and ends at
  // 2524, the end of the profile.
  const Row rows[] = {{"desc", 240, 108}, {"cprt", 348, 33}, {"wtpt", 384, 20}, {"rXYZ", 404, 20}, {"gXYZ", 424, 20},
                      {"bXYZ", 444, 20},  {"rTRC", 464, 2060}, {"gTRC", 464, 2060}, {"bTRC", 464, 2060}};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const std::size_t at = 132 + 12 * i;
    EXPECT_EQ(text(p, at, 4), rows[i].tag) << i;
    EXPECT_EQ(be32(p, at + 4), rows[i].offset) << rows[i].tag;
    EXPECT_EQ(be32(p, at + 8), rows[i].size) << rows[i].tag;
  }
  EXPECT_EQ(be32(p, 240 + 8), 18u);  // the ASCII count includes the zero byte
  EXPECT_EQ(text(p, 252, 17), "sRGB IEC61966-2.1");
  EXPECT_EQ(text(p, 356, 24), "No copyright, use freely");
  // The three padding bytes after "cprt"; their OR is zero only if all of them are.
  EXPECT_EQ(p[381] | p[382] | p[383], 0);
  // Colorants as s15Fixed16.
  EXPECT_EQ(be32(p, 404 + 8), 28579u);
  // X, Y and Z sit 8, 12 and 16 bytes into a tag, so the three checks cover red X, green Y and
  // blue Z.
  EXPECT_EQ(be32(p, 424 + 12), 46981u);
  EXPECT_EQ(be32(p, 444 + 16), 46804u);
  // The curve: its count and sampled entries.
  EXPECT_EQ(text(p, 464, 4), "curv");
  EXPECT_EQ(be32(p, 472), 1024u);
  // Entries 0, 1 and 12 lie on the straight part of the curve, the others on the power part. The
  // values start at 464 + 12 = 476.
  const std::pair<int, std::uint32_t> entries[] = {{0, 0},      {1, 5},         {12, 59},      {100, 634},
                                                   {511, 13998}, {512, 14057}, {1022, 65389}, {1023, 65535}};
  for (auto [i, v] : entries) EXPECT_EQ(be16(p, 476 + 2 * i), v) << "entry " << i;
}

TEST(SrgbIccProfile, WrappersAreFreshRecords) {
  IccProfileData png = srgbIccForPng();
  EXPECT_EQ(png.name, "sRGB IEC61966-2.1");
  EXPECT_EQ(png.compression, IccCompression::none);
  EXPECT_EQ(png.data, srgbIccProfile());
  png.data[0] = 0xFF;  // a record is a copy: the cached profile stays as it was
  // The first byte is the top byte of the size 2524, hence zero.
  EXPECT_EQ(srgbIccProfile()[0], 0x00);

  IccProfileData jpeg = srgbIccForJpeg();
  EXPECT_EQ(jpeg.name, "ICC_PROFILE");
  ASSERT_EQ(jpeg.data.size(), 2526u);
  EXPECT_EQ(jpeg.data[0], 1);
  EXPECT_EQ(jpeg.data[1], 1);
  // The comparison skips the two chunk bytes checked above.
  EXPECT_TRUE(std::equal(srgbIccProfile().begin(), srgbIccProfile().end(), jpeg.data.begin() + 2));
}

// lcms2 reads the profile, and converting through it to lcms2's own sRGB changes nothing
// beyond rounding.
TEST(SrgbIccProfile, ColourEngineReadsItAsSrgb) {
  const auto& bytes = srgbIccProfile();
  cmsHPROFILE ours = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  ASSERT_NE(ours, nullptr);
  char description[64] = {};
  cmsGetProfileInfoASCII(ours, cmsInfoDescription, "en", "US", description, sizeof description);
  EXPECT_STREQ(description, "sRGB IEC61966-2.1");
  EXPECT_EQ(cmsGetDeviceClass(ours), cmsSigDisplayClass);
  // Holds when lcms2 finds the colorants and the three curves it needs for a matrix conversion.
  EXPECT_TRUE(cmsIsMatrixShaper(ours));

  cmsHPROFILE reference = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(ours, TYPE_RGB_8, reference, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  ASSERT_NE(t, nullptr);
  const std::uint8_t in[] = {0, 0, 0, 255, 255, 255, 200, 30, 90, 12, 128, 250, 64, 64, 64};
  std::uint8_t out[sizeof in] = {};
  // The count is in pixels, not bytes: 15 / 3 = 5.
  cmsDoTransform(t, in, out, sizeof in / 3);
  for (std::size_t i = 0; i < sizeof in; ++i) EXPECT_LE(std::abs(int(in[i]) - int(out[i])), 2) << "byte " << i;
  cmsDeleteTransform(t);
  cmsCloseProfile(reference);
  cmsCloseProfile(ours);
}

}  // namespace
}  // namespace kestrune

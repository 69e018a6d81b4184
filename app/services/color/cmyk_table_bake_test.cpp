/*
 * Checks the baked CMYK tables by working out the same values a second way. The tests bake the
 * shipped profile, build a separate CmykTransform from the same bytes and intent, and compare
 * buffer bytes with what that transform gives for the same colour. Offsets into the buffers are
 * spelled out by hand, so a layout mistake shows up as well as a colour mistake. The parameterised
 * tests run once for each rendering intent, and the last test covers bytes that yield no tables.
 */
#include "app/services/color/cmyk_table_bake.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>

#include "app/core/asset_bundle.h"
#include "app/services/color/cmyk_profile_store.h"
#include "app/services/color/cmyk_transform.h"
#include "app/services/color/icc/icc_profile.h"
#include "app/services/color/icc/icc_test_profiles_test.h"

namespace kestrune {
namespace {

std::uint8_t byteOf(double v) {
  // Rounds to the nearest byte with halves going up, so 0.5 gives 127.5 and then 128; values
  // outside 0..1 end at 0 or 255 before the cast.
  const double scaled = std::round(v * 255.0);
  return static_cast<std::uint8_t>(scaled < 0 ? 0 : scaled > 255 ? 255 : scaled);
}

std::shared_ptr<CmykTransform> transformOf(const std::vector<std::uint8_t>& bytes, CmykIntent intent) {
  const auto profile = IccProfile::parse(bytes);
  // A failed parse and a refused profile both come back as null, so callers need one check.
  return profile ? CmykTransform::create(*profile, intent) : nullptr;
}

// The shipped profile: a real printing gamut, so the mask holds both kinds of point.
std::vector<std::uint8_t> builtinProfile() {
  const std::string text = rootAssetBundle()->loadString(CmykProfileStore::kBuiltinAsset);
  return {text.begin(), text.end()};
}

// The four bytes of a buffer at an offset.
std::array<int, 4> pixel(const std::vector<std::uint8_t>& buffer, std::size_t at) {
  return {buffer[at], buffer[at + 1], buffer[at + 2], buffer[at + 3]};
}

TEST(CmykTableBakeTest, GridPointsSitInTheirTiles) {
  EXPECT_EQ(CmykProofTables::offsetOf(0, 0, 0), 0u);
  // Red moves one pixel of four bytes per step, so step 63 is at 63 * 4 = 252.
  EXPECT_EQ(CmykProofTables::offsetOf(63, 0, 0), 252u);
  EXPECT_EQ(CmykProofTables::offsetOf(0, 63, 0), 4u * 512 * 63);
  EXPECT_EQ(CmykProofTables::offsetOf(0, 0, 1), 256u);
  // Eight tiles fill a row, so blue step 8 starts the second tile row at column 0, 64 pixel rows
  // down.
  EXPECT_EQ(CmykProofTables::offsetOf(0, 0, 8), 4u * 512 * 64);
  EXPECT_EQ(CmykProofTables::offsetOf(63, 63, 63), CmykProofTables::kBytes - 4);
}

// Each intent against a direct computation here, for random grid points and the pure inks.
class CmykTableBakeOracle : public ::testing::TestWithParam<CmykIntent> {};

TEST_P(CmykTableBakeOracle, BuffersMatchTheTransformAtEveryAddress) {
  const std::vector<std::uint8_t> bytes = builtinProfile();
  const auto baked = bakeCmykTables(CmykBakeRequest{bytes, GetParam()});
  ASSERT_TRUE(baked);
  const auto transform = transformOf(bytes, GetParam());
  ASSERT_TRUE(transform);
  for (const auto* buffer : {&baked->proof, &baked->gamut, &baked->inkCmy, &baked->inkK}) {
    ASSERT_EQ(buffer->size(), 1048576u);
    // Alpha is the fourth byte of a pixel, hence the start at 3. ASSERT stops at the first wrong
    // byte instead of reporting up to 262144 of them.
    for (std::size_t i = 3; i < buffer->size(); i += 4) ASSERT_EQ((*buffer)[i], 255) << i;
  }
  EXPECT_EQ(baked->description, transform->description());

  // The fixed seed draws the same points on each run, so a failure can be repeated.
  std::mt19937 random(115);
  std::uniform_int_distribution<int> step(0, 63);
  int outside = 0;
  for (int i = 0; i < 200; ++i) {
    const int r = step(random), g = step(random), b = step(random);
    // Written out rather than taken from offsetOf, so that the two can disagree. For r 3, g 2, b
    // 10 the tile is column 2, row 1, the pixel is (131, 66) and the offset 4 * (512 * 66 + 131) =
    // 135692.
    const std::size_t at = 4 * (512 * ((b / 8) * 64 + g) + (b % 8) * 64 + r);
    const double red = r / 63.0, green = g / 63.0, blue = b / 63.0;
    const CmykGamutResult check = cmykGamutCheck(*transform, red, green, blue);
    std::array<double, 4> inks;
    // The ink tables hold the transform's direct inks rounded once to bytes, while the proof
    // colour has already been through 8-bit inks inside cmykGamutCheck.
    transform->rgbToCmyk(inks, red, green, blue);
    const std::string where = std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
    EXPECT_EQ(pixel(baked->proof, at), (std::array<int, 4>{byteOf(check.r), byteOf(check.g), byteOf(check.b), 255}))
        << where;
    const int mask = check.outOfGamut ? 255 : 0;
    outside += check.outOfGamut;
    EXPECT_EQ(pixel(baked->gamut, at), (std::array<int, 4>{mask, mask, mask, 255})) << where;
    EXPECT_EQ(pixel(baked->inkCmy, at), (std::array<int, 4>{byteOf(inks[0]), byteOf(inks[1]), byteOf(inks[2]), 255}))
        << where;
    const int k = byteOf(inks[3]);
    EXPECT_EQ(pixel(baked->inkK, at), (std::array<int, 4>{k, k, k, 255})) << where;
  }
  // The sample holds both kinds of point, so the mask is no constant.
  EXPECT_GT(outside, 0);
  EXPECT_LT(outside, 200);

  ASSERT_EQ(baked->separations.size(), 143748u);
  for (int i = 0; i < 200; ++i) {
    std::uniform_int_distribution<int> at33(0, 32);
    const int r = at33(random), g = at33(random), b = at33(random);
    std::array<double, 4> inks;
    transform->rgbToCmyk(inks, r / 32.0, g / 32.0, b / 32.0);
    // Red varies fastest here and there are no tiles: r 1, g 2, b 3 is point (3 * 33 + 2) * 33 + 1
    // = 3334, at byte 13336. The fourth byte is black ink, not alpha.
    const std::size_t at = 4 * ((b * 33 + g) * 33 + r);
    EXPECT_EQ(pixel(baked->separations, at),
              (std::array<int, 4>{byteOf(inks[0]), byteOf(inks[1]), byteOf(inks[2]), byteOf(inks[3])}));
  }
}

TEST_P(CmykTableBakeOracle, InkColoursArePureInksInOrder) {
  const auto transform = transformOf(builtinProfile(), GetParam());
  ASSERT_TRUE(transform);
  const std::array<double, 12> colors = inkColorsOf(*transform);
  const double pure[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (int ink = 0; ink < 4; ++ink) {
    std::array<double, 3> rgb;
    transform->cmykToRgb(rgb, pure[ink][0], pure[ink][1], pure[ink][2], pure[ink][3]);
    for (int c = 0; c < 3; ++c) {
      // Ink number times three plus channel gives the index, so magenta's green is colors[4].
      EXPECT_DOUBLE_EQ(colors[3 * ink + c], std::clamp(rgb[c], 0.0, 1.0)) << ink << "," << c;
      EXPECT_GE(colors[3 * ink + c], 0.0);
      EXPECT_LE(colors[3 * ink + c], 1.0);
    }
  }
  // Cyan takes red away, magenta green, yellow blue; black is darker than every ink.
  EXPECT_LT(colors[0], colors[1]);
  EXPECT_LT(colors[4], colors[3]);
  EXPECT_LT(colors[8], colors[6]);
  for (int c = 0; c < 3; ++c) EXPECT_LT(colors[9 + c], 0.5);
}

INSTANTIATE_TEST_SUITE_P(Intents, CmykTableBakeOracle,
                         ::testing::Values(CmykIntent::relativeColorimetric, CmykIntent::perceptual),
                         [](const auto& info) { return std::string(cmykIntentName(info.param)); });

TEST(CmykTableBakeTest, BytesThatGiveNoTransformGiveNoTables) {
  EXPECT_FALSE(bakeCmykTables(CmykBakeRequest{testing::makeRgbProfile(), CmykIntent::relativeColorimetric}));
  EXPECT_FALSE(bakeCmykTables(CmykBakeRequest{{}, CmykIntent::perceptual}));
  std::vector<std::uint8_t> cut = testing::makeCmykProfile();
  // Half of a good profile keeps its header but loses the data at its end.
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(bakeCmykTables(CmykBakeRequest{cut, CmykIntent::relativeColorimetric}));
}

}  // namespace
}  // namespace kestrune

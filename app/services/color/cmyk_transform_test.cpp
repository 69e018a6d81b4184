#include "app/services/color/cmyk_transform.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/asset_bundle.h"
#include "app/services/color/cmyk_profile_store.h"
#include "app/services/color/cmyk_test_profile_test.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

fs::path builtinProfilePath() {
  auto bundle = std::dynamic_pointer_cast<const FileAssetBundle>(rootAssetBundle());
  if (!bundle) return {};
  return bundle->root() / CmykProfileStore::kBuiltinAsset;
}

std::vector<std::uint8_t> builtinProfile() {
  const std::string text = rootAssetBundle()->loadString(CmykProfileStore::kBuiltinAsset);
  return {text.begin(), text.end()};
}

// lcms2's own command-line tool on the same profile: one line of numbers per input line.
std::vector<std::vector<double>> transicc(const std::string& args, const std::string& input) {
  const std::string command = "printf '" + input + "' | transicc -n " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  std::vector<std::vector<double>> rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream values(line);
    std::vector<double> row;
    for (double v; values >> v;) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

class CmykTransformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = builtinProfilePath();
    ASSERT_TRUE(fs::is_regular_file(path)) << path;
    bytes = builtinProfile();
  }
  fs::path path;
  std::vector<std::uint8_t> bytes;
};

TEST_F(CmykTransformTest, MatchesTransiccBothWaysInEachIntent) {
  const std::vector<std::array<int, 3>> rgb = {{128, 128, 128}, {200, 60, 40}, {30, 120, 90}, {240, 220, 180}, {90, 70, 160}};
  const std::vector<std::array<int, 4>> cmyk = {{0, 0, 0, 0}, {100, 0, 0, 0}, {20, 80, 40, 10}, {0, 0, 0, 100}, {60, 30, 0, 20}};
  std::string rgbIn, cmykIn;
  for (const auto& c : rgb) rgbIn += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\\n";
  for (const auto& c : cmyk) {
    cmykIn += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + " " +
              std::to_string(c[3]) + "\\n";
  }
  for (const auto& [intent, flags] : {std::pair{CmykIntent::relativeColorimetric, std::string("-t1 -b")},
                                      std::pair{CmykIntent::perceptual, std::string("-t0")}}) {
    SCOPED_TRACE(cmykIntentName(intent));
    const auto transform = CmykTransform::create(bytes, intent);
    ASSERT_TRUE(transform);
    const std::string profile = "'" + path.string() + "'";
    const auto toCmyk = transicc("-i'*sRGB' -o" + profile + " " + flags, rgbIn);
    ASSERT_EQ(toCmyk.size(), rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i) {
      double inks[4];
      transform->rgbToCmyk(rgb[i][0] / 255.0, rgb[i][1] / 255.0, rgb[i][2] / 255.0, inks);
      ASSERT_EQ(toCmyk[i].size(), 4u);
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(inks[k] * 100, toCmyk[i][k], 0.5) << "rgb " << i << " ink " << k;
    }
    const auto toRgb = transicc("-i" + profile + " -o'*sRGB' " + flags, cmykIn);
    ASSERT_EQ(toRgb.size(), cmyk.size());
    for (std::size_t i = 0; i < cmyk.size(); ++i) {
      double out[3];
      transform->cmykToRgb(cmyk[i][0] / 100.0, cmyk[i][1] / 100.0, cmyk[i][2] / 100.0, cmyk[i][3] / 100.0, out);
      ASSERT_EQ(toRgb[i].size(), 3u);
      for (int k = 0; k < 3; ++k) {
        const double theirs = std::clamp(toRgb[i][k], 0.0, 255.0);
        EXPECT_NEAR(out[k] * 255, theirs, 0.005 * 255) << "cmyk " << i << " channel " << k;
      }
    }
  }
}

TEST_F(CmykTransformTest, SaturatedBlueIsOutOfGamutWithAPrintableProofAndGreyIsIn) {
  const auto transform = CmykTransform::create(bytes, CmykIntent::relativeColorimetric);
  ASSERT_TRUE(transform);
  const CmykGamutResult blue = cmykGamutCheck(*transform, 0, 0, 1);
  EXPECT_TRUE(blue.outOfGamut);
  for (double v : blue.printable) {
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 1.0);
  }
  // The proof is a printable blue, not the input again.
  EXPECT_GT(blue.printable[2], blue.printable[0]);
  EXPECT_GT(ciede2000(srgbToLabD50(0, 0, 1), srgbToLabD50(blue.printable[0], blue.printable[1], blue.printable[2])), 5);
  const CmykGamutResult grey = cmykGamutCheck(*transform, 0.5, 0.5, 0.5);
  EXPECT_FALSE(grey.outOfGamut);
  for (double v : grey.printable) EXPECT_NEAR(v, 0.5, 0.03);
}

TEST(CmykTransform, RefusesProfilesThatAreNotCmykOutput) {
  EXPECT_FALSE(CmykTransform::create(testing::makeRgbProfile(), CmykIntent::relativeColorimetric));
  const std::vector<std::uint8_t> garbage(600, 0x5A);
  EXPECT_FALSE(CmykTransform::create(garbage, CmykIntent::perceptual));
  EXPECT_FALSE(CmykTransform::create({}, CmykIntent::perceptual));
  EXPECT_TRUE(CmykTransform::create(testing::makeCmykProfile(), CmykIntent::perceptual));
}

// Reference pairs published with the CIEDE2000 implementation notes (Sharma, Wu and Dalal).
TEST(Ciede2000, ReferencePairs) {
  struct Pair {
    CieLab x, y;
    double expected;
  };
  const Pair pairs[] = {
      {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
      {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
      {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
      {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
      {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
      {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
  };
  for (const Pair& p : pairs) {
    EXPECT_NEAR(ciede2000(p.x, p.y), p.expected, 1e-4) << p.x.l << " " << p.x.a << " " << p.x.b;
    EXPECT_NEAR(ciede2000(p.y, p.x), p.expected, 1e-4);
  }
}

TEST(SrgbToLab, WhiteAndBlackOnD50) {
  const CieLab white = srgbToLabD50(1, 1, 1);
  EXPECT_NEAR(white.l, 100, 0.01);
  EXPECT_NEAR(white.a, 0, 0.01);
  EXPECT_NEAR(white.b, 0, 0.01);
  EXPECT_NEAR(srgbToLabD50(0, 0, 0).l, 0, 0.01);
  // sRGB red in D50 Lab, as lcms2 and the ICC tables give it.
  const CieLab red = srgbToLabD50(1, 0, 0);
  EXPECT_NEAR(red.l, 54.29, 0.1);
  EXPECT_NEAR(red.a, 80.8, 0.3);
  EXPECT_NEAR(red.b, 69.9, 0.3);
}

}  // namespace
}  // namespace kestrune

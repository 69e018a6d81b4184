/*
 * Checks that an environment survives encoding and decoding bit for bit, that damaged blobs are
 * refused with the right message, and that baking finds exposure, key light and rotation as
 * expected. uniform() and sample() build the inputs in memory, and the tests share no state. The
 * prefilter tests feed flat or nearly flat pictures, whose results can be worked out by hand or
 * with the env_detail helpers. The tonemap tests decode the JPEG again and look at its size and
 * one pixel.
 */
#include "app/services/hdri/env_map_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "toolkit/raster/image_codec.h"

namespace kestrune::hdri {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Three floats a pixel, row after row. The cast comes first so that the product is taken in size_t
// and not in int.
EquirectHdr uniform(int w, int h, float r, float g, float b) {
  EquirectHdr img;
  img.width = w;
  img.height = h;
  img.pixels.resize(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0; i < img.pixels.size(); i += 3) {
    img.pixels[i] = r;
    img.pixels[i + 1] = g;
    img.pixels[i + 2] = b;
  }
  return img;
}

// Holds values that a detour through text or arithmetic could alter: a negative zero, the
// subnormal 1e-38 and an infinity. The 18 colour floats are what 3 x 2 pixels need.
EnvMapData sample() {
  EnvMapData d;
  d.width = 3;
  d.height = 2;
  d.sharpRgb = {0.f, -0.f, 1e-38f, 3.5f, std::numeric_limits<float>::infinity(), 7.25f, 1, 2, 3, 4, 5, 6,
                0.1f, 0.2f, 0.3f, 1e30f, -2.f, 9.f};
  for (int i = 0; i < 27; ++i) d.shCoefficients.push_back(0.01f * static_cast<float>(i) - 0.1f);
  d.yawTurns = 0.123456789012345;
  d.keyDirX = -0.3;
  d.keyDirY = 0.9;
  // Completes a unit vector: 1 - 0.09 - 0.81 leaves 0.1, so z is about 0.316.
  d.keyDirZ = std::sqrt(1 - 0.09 - 0.81);
  d.keyR = 1.1;
  d.keyG = 0.95;
  d.keyB = 0.8;
  return d;
}

// Overwrites four bytes in the machine's own byte order; `at` + 4 must not pass the end. The cases
// below use offset 4 for the version, 8 and 12 for the sides and 16 for the count of SH numbers.
void setU32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

TEST(EnvMapCodec, RoundTripIsBitForBit) {
  const EnvMapData d = sample();
  const Bytes blob = encodeEnvMap(d);
  // 80 bytes of header, 72 of pixels and 108 of SH numbers: 260.
  ASSERT_EQ(blob.size(), 80u + 3 * 2 * 12 + 27 * 4);
  EXPECT_EQ(std::memcmp(blob.data(), "VENK", 4), 0);
  const EnvMapData back = decodeEnvMap(blob);
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  ASSERT_EQ(back.sharpRgb.size(), d.sharpRgb.size());
  // Bytes are compared because == takes -0.f and 0.f for equal.
  EXPECT_EQ(std::memcmp(back.sharpRgb.data(), d.sharpRgb.data(), d.sharpRgb.size() * 4), 0);
  EXPECT_EQ(std::memcmp(back.shCoefficients.data(), d.shCoefficients.data(), 27 * 4), 0);
  EXPECT_EQ(back.yawTurns, d.yawTurns);
  EXPECT_EQ(back.keyDirZ, d.keyDirZ);
  EXPECT_EQ(back.keyB, d.keyB);
  EXPECT_EQ(encodeEnvMap(back), blob);
}

TEST(EnvMapCodec, BrokenFilesFailWithTheirOwnMessages) {
  const Bytes good = encodeEnvMap(sample());
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"79 bytes", [&] { return Bytes(good.begin(), good.begin() + 79); }, "Environment file is truncated"},
      {"other magic",
       [&] {
         Bytes b = good;
         b[0] = 'X';
         return b;
       },
       "Not an environment file"},
      {"version 2",
       [&] {
         Bytes b = good;
         setU32(b, 4, 2);
         return b;
       },
       "Environment file version 2 is not known"},
      {"one byte too many",
       [&] {
         Bytes b = good;
         b.push_back(0);
         return b;
       },
       "Environment file is the wrong length"},
      {"one byte short",
       [&] { return Bytes(good.begin(), good.end() - 1); },
       "Environment file is the wrong length"},
      // 32-bit arithmetic would wrap 80 + W*H*12 + n*4 round to this file's own length.
      {"sides that overflow",
       [&] {
         Bytes b = good;
         setU32(b, 8, 0x40000000u);
         setU32(b, 12, 0x40000000u);
         return b;
       },
       "Environment file has an impossible size"},
      {"no pixels",
       [&] {
         // Both sides stay 0, and the 188 bytes agree with that, so the size check has to refuse
         // the blob and not the length check.
         Bytes b(80 + 27 * 4, 0);
         std::memcpy(b.data(), "VENK", 4);
         setU32(b, 4, 3);
         setU32(b, 16, 27);
         return b;
       },
       "Environment file has an impossible size"},
      {"too few SH numbers",
       [&] {
         Bytes b = good;
         setU32(b, 16, 9);
         // Cut to 80 + 72 + 36 = 188 bytes, the length that goes with 9 numbers, so that the count
         // alone is wrong.
         b.resize(80 + 3 * 2 * 12 + 9 * 4);
         return b;
       },
       "Environment file has an impossible size"},
  };
  for (const Case& c : cases) {
    try {
      decodeEnvMap(c.make());
      // Reached when nothing was thrown; an exception of another type leaves the loop and fails
      // the test.
      ADD_FAILURE() << c.name << " decoded";
    } catch (const HdrFormatException& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
  }
}

TEST(EnvMapPrefilter, UniformGreyIsScaledToTheTargetDiffuseLuminance) {
  const float g[3] = {0.5f, 0.4f, 0.3f};
  const EnvMapData d = prefilterHdri(uniform(512, 256, g[0], g[1], g[2]));
  ASSERT_EQ(d.width, 256);
  ASSERT_EQ(d.height, 128);
  ASSERT_EQ(d.sharpRgb.size(), 256u * 128 * 3);
  ASSERT_EQ(d.shCoefficients.size(), 27u);
  // About 0.414 here, so the scale is 0.28 / 0.414 = 0.676 and red comes out near 0.338.
  const double lum = 0.2126 * g[0] + 0.7152 * g[1] + 0.0722 * g[2];
  for (std::size_t i : {std::size_t{0}, std::size_t{3 * 4000}, d.sharpRgb.size() - 3}) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(d.sharpRgb[i + c], 0.28 / lum * g[c], 2e-3);
  }
  EXPECT_NEAR(env_detail::meanDiffuseLuminance(d), 0.28, 1e-5);
  // Equal pixels: the upper of the two rows nearest the horizon, first column.
  const EquirectHdr scaled = env_detail::areaResample(uniform(512, 256, 1, 1, 1), 256, 128);
  const auto key = env_detail::keyLight(scaled);
  // The centres of rows 63 and 64 lie equally far from the horizon at 64.
  EXPECT_EQ(key.row, 63);
  EXPECT_EQ(key.column, 0);
  // The key is turned to the studio azimuth and keeps its height.
  EXPECT_NEAR(std::atan2(d.keyDirX, -d.keyDirZ), env_detail::studioAzimuth(), 1e-9);
  // The centre of row 63 as an angle from straight up; its cosine is about 0.0123, just above the
  // horizon.
  EXPECT_NEAR(d.keyDirY, std::cos(63.5 / 128 * std::numbers::pi), 1e-12);
  EXPECT_NEAR(d.keyR * 0.2126 + d.keyG * 0.7152 + d.keyB * 0.0722, 1.0, 1e-6);
  EXPECT_NEAR(d.keyR / d.keyB, g[0] / g[2], 1e-4);
}

TEST(EnvMapPrefilter, TheBrightestSpotBecomesTheKeyAndSetsTheRotation) {
  EquirectHdr img = uniform(256, 128, 0.1f, 0.1f, 0.1f);
  // A warm spot at u = 0.75 (along +x) a little above the horizon.
  for (int r = 50; r < 54; ++r) {
    for (int c = 190; c < 194; ++c) {
      float* p = img.pixels.data() + (static_cast<std::size_t>(r) * 256 + c) * 3;
      p[0] = 40;
      p[1] = 30;
      p[2] = 10;
    }
  }
  const EnvMapData d = prefilterHdri(img);
  double dir[3];
  // Of the spot's pixels, the first of the row nearest the horizon weighs most.
  render3d::equirectUvToDir(dir, (190 + 0.5) / 256, (53 + 0.5) / 128);
  const double alpha = std::atan2(dir[0], -dir[2]);
  // The yaw is the angle from the spot to the studio azimuth, in whole turns. Turning about the
  // vertical axis leaves y as it was.
  EXPECT_NEAR(d.yawTurns, (env_detail::studioAzimuth() - alpha) / (2 * std::numbers::pi), 1e-9);
  EXPECT_NEAR(d.keyDirY, dir[1], 1e-12);
  EXPECT_GT(d.keyR, d.keyG);
  EXPECT_GT(d.keyG, d.keyB);
}

TEST(EnvMapPrefilter, AreaResampleAveragesBlocksAndRepeatsSmallSources) {
  EquirectHdr img = uniform(4, 2, 0, 0, 0);
  for (int i = 0; i < 8; ++i) img.pixels[static_cast<std::size_t>(i) * 3] = static_cast<float>(i);
  const EquirectHdr half = env_detail::areaResample(img, 2, 1);
  // The red source rows are 0 1 2 3 and 4 5 6 7, so the two blocks average 2.5 and 4.5.
  EXPECT_FLOAT_EQ(half.pixels[0], (0 + 1 + 4 + 5) / 4.0f);
  EXPECT_FLOAT_EQ(half.pixels[3], (2 + 3 + 6 + 7) / 4.0f);
  const EquirectHdr big = env_detail::areaResample(img, 8, 4);
  // Column 7 of 8 falls on source column 3. Row 3 of 4 falls on source row 1, which begins with 4.
  EXPECT_FLOAT_EQ(big.pixels[(0 * 8 + 7) * 3], 3.0f);
  EXPECT_FLOAT_EQ(big.pixels[(3 * 8 + 0) * 3], 4.0f);
}

TEST(EnvMapTonemap, SizesAreCappedAt2048Wide) {
  struct Case {
    int w, h, outW, outH;
  };
  // In the last case the height scales to 3 * 2048 / 4097, just under 1.5, and has to come out as
  // 1.
  for (const Case& c : {Case{4096, 2048, 2048, 1024}, Case{1, 1, 1, 1}, Case{300, 150, 300, 150},
                        Case{4097, 3, 2048, 1}}) {
    const Bytes jpg = tonemapToJpg(uniform(c.w, c.h, 1, 1, 1));
    const auto decoded = toolkit::decodeImage(jpg);
    EXPECT_EQ(decoded.format, toolkit::ImageFormat::jpeg);
    EXPECT_EQ(decoded.image.width(), c.outW) << c.w;
    EXPECT_EQ(decoded.image.height(), c.outH) << c.w;
  }
}

TEST(EnvMapTonemap, TheMedianIsExposedToMiddleGrey) {
  // 0.18 after exposure -> Reinhard 0.18/1.18 -> sRGB about 0.427 -> 109.
  EXPECT_EQ(env_detail::encodeChannel(0.18), 109);
  EXPECT_EQ(env_detail::encodeChannel(0), 0);
  EXPECT_EQ(env_detail::encodeChannel(-1), 0);
  EXPECT_EQ(env_detail::encodeChannel(1e9), 255);
  const Bytes jpg = tonemapToJpg(uniform(64, 32, 7, 7, 7));
  // Four bytes a pixel, so this is the first channel of column 10. JPEG is lossy, hence the
  // tolerance of 2.
  const auto px = toolkit::decodeImage(jpg).image.row(10)[4 * 10];
  EXPECT_NEAR(px, 109, 2);
  // A black picture is expected to give 1.0 and not 0, which keeps a division by the median
  // finite.
  EXPECT_DOUBLE_EQ(env_detail::medianLuminance(uniform(8, 8, 0, 0, 0)), 1.0);
}

}  // namespace
}  // namespace kestrune::hdri

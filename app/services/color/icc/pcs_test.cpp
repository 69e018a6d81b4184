/*
 * Checks the colour conversions against lcms2 and against values worked out by hand. Random
 * colours run through both implementations and must agree within a tolerance; white, black, the
 * branch threshold and out-of-range input have cases of their own. The conversions work in place,
 * so the tests copy a value first wherever the original is still needed.
 */
#include "app/services/color/icc/pcs.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <random>

namespace kestrune {
namespace {

using V = std::array<double, 3>;

void expectNear(const V& got, const V& want, double tolerance) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

TEST(Pcs, XyzAndLabAgreeWithLcms) {
  // A fixed seed repeats the same colours on each run, so a failure can be reproduced.
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> xyz(0, 1.1), l(0, 100), ab(-128, 127);
  for (int i = 0; i < 2000; ++i) {
    // Small values too, on both sides of the linear branch.
    const double scale = i % 5 == 0 ? 0.01 : 1.0;
    // A scale of 0.01 brings the values down to 0..0.011, around the threshold of about 0.00886.
    V v{xyz(rng) * scale, xyz(rng) * scale, xyz(rng) * scale};
    // Copied before xyzToLab overwrites v.
    const cmsCIEXYZ in{v[0], v[1], v[2]};
    cmsCIELab lab;
    // With a null white point lcms2 uses D50, the same white as kD50White.
    cmsXYZ2Lab(nullptr, &lab, &in);
    xyzToLab(v);
    expectNear(v, {lab.L, lab.a, lab.b}, 1e-9);

    V w{l(rng) * scale, ab(rng), ab(rng)};
    const cmsCIELab labIn{w[0], w[1], w[2]};
    cmsCIEXYZ out;
    cmsLab2XYZ(nullptr, &out, &labIn);
    labToXyz(w);
    expectNear(w, {out.X, out.Y, out.Z}, 1e-9);
  }
}

TEST(Pcs, WhiteBlackAndTheLinearBranch) {
  V white = kD50White;
  xyzToLab(white);
  expectNear(white, {100, 0, 0}, 1e-12);
  V black{0, 0, 0};
  xyzToLab(black);
  expectNear(black, {0, 0, 0}, 1e-12);
  // `black` holds the Lab result of the step above, so this is the way back.
  labToXyz(black);
  expectNear(black, {0, 0, 0}, 1e-12);
  // Y exactly at the threshold takes the linear branch: L = kappa * epsilon.
  V threshold{0, 216.0 / 24389.0, 0};
  // Only Y matters for L: 116 * (8 + 16) / 116 - 16 = 8.
  xyzToLab(threshold);
  EXPECT_NEAR(threshold[0], 8.0, 1e-12);
  labToXyz(threshold);
  EXPECT_NEAR(threshold[1], 216.0 / 24389.0, 1e-15);
}

TEST(Pcs, NormalisationInBothEncodings) {
  struct Case {
    V lab;
    LutEncoding encoding;
    V norm;
  };
  // In the first row a = 127 gives (127 + 128) / 255 = 1 and b = -128 gives 0. In the last, a =
  // 300 gives 428 * 256 / 65535, about 1.67, which is clamped to 1.
  const Case cases[] = {
      {{100, 127, -128}, LutEncoding::v4, {1, 1, 0}},
      {{100, 0, 0}, LutEncoding::legacy16, {65280.0 / 65535, 32768.0 / 65535, 32768.0 / 65535}},
      {{50, -128, 127}, LutEncoding::v4, {0.5, 0, 1}},
      {{120, 300, -300}, LutEncoding::v4, {1, 1, 0}},  // clamped
      {{120, 300, -300}, LutEncoding::legacy16, {1, 1, 0}},
  };
  for (const Case& c : cases) {
    V v = c.lab;
    labToPcsNorm(v, c.encoding);
    expectNear(v, c.norm, 1e-15);
  }
  // The inverse does not clamp, and round trips the nominal range.
  for (LutEncoding encoding : {LutEncoding::v4, LutEncoding::legacy16}) {
    // In the v4 encoding these become L = 120 and a = -153.5, both outside the nominal range.
    V v{1.2, -0.1, 0.5};
    pcsNormToLab(v, encoding);
    EXPECT_GT(v[0], 100);
    EXPECT_LT(v[1], -128);
    V lab{37.5, -20.25, 60.125};
    labToPcsNorm(lab, encoding);
    pcsNormToLab(lab, encoding);
    expectNear(lab, {37.5, -20.25, 60.125}, 1e-12);
  }
  V xyz{2.5, 1.0, -0.1};
  xyzToPcsNorm(xyz);
  expectNear(xyz, {1, 32768.0 / 65535, 0}, 1e-15);
  V one{1, 1, 1};
  pcsNormToXyz(one);
  expectNear(one, {65535.0 / 32768, 65535.0 / 32768, 65535.0 / 32768}, 1e-15);
}

TEST(Pcs, SrgbToAndFromXyzD50) {
  V white;
  srgbToXyzD50(white, 1, 1, 1);
  // These are the row sums of the matrix, such as 0.4360747 + 0.3850649 + 0.1430804 = 0.96422, so
  // the white differs from kD50White in the later digits.
  expectNear(white, {0.96422, 1.0, 0.82521}, 1e-7);
  // Against lcms2's own sRGB profile, whose primaries adapted to D50 differ from the published
  // matrix by a few parts in ten thousand.
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE xyzProfile = cmsCreateXYZProfile();
  // Without optimisation lcms2 evaluates the profile's own stages instead of a simplified
  // replacement.
  cmsHTRANSFORM toXyz = cmsCreateTransform(srgb, TYPE_RGB_DBL, xyzProfile, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                           cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < 500; ++i) {
    const double rgb[3] = {unit(rng), unit(rng), unit(rng)};
    cmsCIEXYZ theirs;
    cmsDoTransform(toXyz, rgb, &theirs, 1);
    V ours;
    srgbToXyzD50(ours, rgb[0], rgb[1], rgb[2]);
    expectNear(ours, {theirs.X, theirs.Y, theirs.Z}, 6e-4);
    V back;
    xyzD50ToSrgb(ours, back);
    expectNear(back, {rgb[0], rgb[1], rgb[2]}, 1e-5);
  }
  cmsDeleteTransform(toXyz);
  cmsCloseProfile(xyzProfile);
  cmsCloseProfile(srgb);
  // Out of gamut: every channel is clamped, a negative linear red gives red 0.
  V out;
  // Linear red is about 0.157 - 0.485 - 0.025 = -0.353.
  xyzD50ToSrgb(V{0.05, 0.3, 0.05}, out);
  EXPECT_EQ(out[0], 0.0);
  for (double c : out) {
    EXPECT_GE(c, 0.0);
    EXPECT_LE(c, 1.0);
  }
  // The linear channels come to about 5.1, 4.9 and 6.2, so each one clamps to 1.
  xyzD50ToSrgb(V{5, 5, 5}, out);
  expectNear(out, {1, 1, 1}, 1e-15);
}

}  // namespace
}  // namespace kestrune

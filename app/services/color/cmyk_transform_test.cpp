/*
 * Compares CmykTransform with lcms2, used as an independent oracle, and pins down which profiles
 * and lookup tables it accepts. The Lcms struct opens the same profile bytes in its own lcms2
 * context and hands out transforms with matching intents and flags, while a plug-in gives that
 * context the same kind of interpolation. Differences are measured as CIEDE2000 between colours,
 * so ink sets that differ but print alike count as equal. The BuiltinTransform tests use the
 * shipped profile; the later ones build small profiles with chosen tags, versions and PCS.
 */
#include "app/services/color/cmyk_transform.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <lcms2_plugin.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "app/core/asset_bundle.h"
#include "app/services/color/cmyk_profile_store.h"
#include "app/services/color/icc/delta_e.h"
#include "app/services/color/icc/pcs.h"
#include "app/services/color/icc/icc_test_profiles_test.h"
#include "app/services/color/icc/icc_tetra_walk_test.h"

namespace kestrune {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes cmykTransformBuiltinProfile() {
  const std::string text = rootAssetBundle()->loadString(CmykProfileStore::kBuiltinAsset);
  // The string is only a carrier for binary data: each char is converted to an unsigned byte, so
  // values above 127 keep their bits.
  return {text.begin(), text.end()};
}

std::shared_ptr<CmykTransform> cmykTransformTransformOf(const Bytes& bytes, CmykIntent intent) {
  const auto profile = IccProfile::parse(bytes);
  return profile ? CmykTransform::create(*profile, intent) : nullptr;
}

// The data of one tag of a profile.
Bytes tagBytes(const Bytes& profileBytes, const char* signature) {
  const auto profile = IccProfile::parse(profileBytes);
  const IccTagEntry* entry = profile ? profile->tag(signature) : nullptr;
  // Empty stands for both a profile that does not parse and a tag that is not there; the caller
  // asserts against it.
  if (!entry) return {};
  return Bytes(profileBytes.begin() + entry->offset, profileBytes.begin() + entry->offset + entry->size);
}

// lcms2 interpolates tables indexed by Lab trilinearly; ours are tetrahedral, as for any
// three-input table. The oracle gets a context whose interpolation plug-in answers those
// requests with the tetrahedral form, so that everything else (reading, PCS encodings, black
// detection and compensation) is compared as lcms2 does it.
namespace tetra_oracle {

// Interpolates one three-input table. It finds the grid cell and the position inside it, lets
// tetraWalk blend the cell's corners, and does so once per output channel. `scale` is the input
// value that stands for 1.0: 65535 for 16-bit tables and 1 for float ones.
template <typename T>
void tetra(const T in[], T out[], const cmsInterpParams* p, double scale) {
  const T* table = static_cast<const T*>(p->Table);
  std::array<double, 3> fraction;
  std::size_t base = 0, stride[3];
  for (int j = 0; j < 3; ++j) {
    stride[j] = p->opta[2 - j];  // the last input varies fastest
    // Domain is the number of grid steps, one less than the number of points. With Domain 4, an
    // input of 0.6 scales to 2.4, which is cell 2 and fraction 0.4.
    const double scaled = std::min(1.0, std::max(0.0, in[j] / scale)) * p->Domain[j];
    // The top input belongs to the last cell with fraction 1: at Domain 4, 1.0 gives cell 3.
    // Without the limit the upper corner would be read past the table.
    const std::size_t cell = std::min<std::size_t>(static_cast<std::size_t>(scaled), p->Domain[j] - 1);
    fraction[j] = scaled - static_cast<double>(cell);
    base += cell * stride[j];
  }
  for (cmsUInt32Number o = 0; o < p->nOutputs; ++o) {
    // Outputs of one grid point lie side by side, so `o` is simply added to the corner's address.
    const double v = testing::tetraWalk(fraction, [&](const std::array<int, 3>& corner) {
      return static_cast<double>(table[base + corner[0] * stride[0] + corner[1] * stride[1] + corner[2] * stride[2] + o]);
    });
    // 16-bit results are clamped and rounded to the nearest integer, since a bare cast would cut
    // the fraction off. Float results pass unchanged.
    if constexpr (std::is_same_v<T, cmsUInt16Number>) {
      out[o] = static_cast<cmsUInt16Number>(std::lround(std::min(65535.0, std::max(0.0, v))));
    } else {
      out[o] = static_cast<T>(v);
    }
  }
}

void tetra16(const cmsUInt16Number in[], cmsUInt16Number out[], const cmsInterpParams* p) { tetra(in, out, p, 65535.0); }
void tetraFloat(const cmsFloat32Number in[], cmsFloat32Number out[], const cmsInterpParams* p) { tetra(in, out, p, 1.0); }

cmsInterpFunction factory(cmsUInt32Number inputs, cmsUInt32Number, cmsUInt32Number flags) {
  cmsInterpFunction fn{};
  // An empty answer makes lcms2 use its built-in routine. That leaves the four-input A2B tables
  // and the three-input tables not marked trilinear as they are.
  if (inputs != 3 || !(flags & CMS_LERP_FLAGS_TRILINEAR)) return fn;  // lcms2's own
  // The two members share storage in a union, so only the one that fits the table's number type is
  // set.
  if (flags & CMS_LERP_FLAGS_FLOAT) {
    fn.LerpFloat = tetraFloat;
  } else {
    fn.Lerp16 = tetra16;
  }
  return fn;
}

cmsPluginInterpolation plugin{{cmsPluginMagicNumber, 2000, cmsPluginInterpolationSig, nullptr}, factory};

}  // namespace tetra_oracle

// One lcms2 context with the profile under test and the sRGB, Lab and XYZ profiles to pair it
// with. The context is declared first because members are initialised in order of declaration and
// each profile is opened in it. Callers own the transforms that make() and its wrappers return,
// and delete them while this object is still alive.
struct Lcms {
  cmsContext context;
  cmsHPROFILE cmyk, srgb, lab, xyz;
  // `tetrahedral`: Lab-indexed tables interpolated as ours are; otherwise lcms2 as it comes.
  explicit Lcms(const Bytes& bytes, bool tetrahedral = true)
      : context(cmsCreateContext(tetrahedral ? &tetra_oracle::plugin : nullptr, nullptr)),
        cmyk(cmsOpenProfileFromMemTHR(context, bytes.data(), static_cast<cmsUInt32Number>(bytes.size()))),
        srgb(cmsCreate_sRGBProfileTHR(context)),
        lab(cmsCreateLab4ProfileTHR(context, nullptr)),
        xyz(cmsCreateXYZProfileTHR(context)) {
    // As a version 4 profile, lcms2's sRGB would turn black-point compensation on in the
    // perceptual intent.
    cmsSetProfileVersion(srgb, 2.1);
  }
  ~Lcms() {
    // Profiles live in the context, so they are closed before it is deleted.
    for (cmsHPROFILE p : {cmyk, srgb, lab, xyz}) cmsCloseProfile(p);
    cmsDeleteContext(context);
  }
  static cmsUInt32Number lcmsIntent(CmykIntent intent) {
    return intent == CmykIntent::perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
  }
  static cmsUInt32Number flags(CmykIntent intent) {
    // Without these two flags lcms2 may replace the chain of tables by a resampled one or reuse
    // the last pixel's result, and the comparison would then measure that instead of the profile's
    // own tables.
    cmsUInt32Number f = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;
    // Matches CmykTransform, which measures a black point in this intent only.
    if (intent == CmykIntent::relativeColorimetric) f |= cmsFLAGS_BLACKPOINTCOMPENSATION;
    return f;
  }
  cmsHTRANSFORM make(cmsHPROFILE from, cmsUInt32Number fromFormat, cmsHPROFILE to, cmsUInt32Number toFormat,
                     cmsUInt32Number intent, cmsUInt32Number f) const {
    return cmsCreateTransformTHR(context, from, fromFormat, to, toFormat, intent, f);
  }
  cmsHTRANSFORM toCmyk(CmykIntent intent) const {
    return make(srgb, TYPE_RGB_DBL, cmyk, TYPE_CMYK_DBL, lcmsIntent(intent), flags(intent));
  }
  cmsHTRANSFORM toRgb(CmykIntent intent) const {
    return make(cmyk, TYPE_CMYK_DBL, srgb, TYPE_RGB_DBL, lcmsIntent(intent), flags(intent));
  }
  // What a set of inks prints, colorimetrically.
  cmsHTRANSFORM inksToLab() const {
    // No compensation here, whatever the intent under test: both ink sets are judged by the colour
    // they put on paper, and a shift of black would blur the difference.
    return make(cmyk, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  }
  cmsHTRANSFORM rgbToLab() const {
    return make(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  }
};

double deltaE(const cmsCIELab& x, const cmsCIELab& y) { return deltaE2000(x.L, x.a, x.b, y.L, y.a, y.b); }

// The inks of both transforms over the 33^3 sRGB grid, each read back through lcms2.
struct Comparison {
  double mean = 0, max = 0;
  std::array<double, 3> worstAt{};
};

// Walks all 35937 grid colours, converts each with both transforms and reads both ink sets through
// the same lcms2 print transform. What is left as a difference comes from the inks alone. Both
// lcms2 transforms are deleted before returning.
Comparison compareInks(CmykTransform& ours, const Lcms& lcms, CmykIntent intent) {
  cmsHTRANSFORM theirs = lcms.toCmyk(intent);
  cmsHTRANSFORM print = lcms.inksToLab();
  Comparison c;
  int n = 0;
  for (int b = 0; b <= 32; ++b) {
    for (int g = 0; g <= 32; ++g) {
      for (int r = 0; r <= 32; ++r) {
        const double rgb[3] = {r / 32.0, g / 32.0, b / 32.0};
        std::array<double, 4> inks;
        ours.rgbToCmyk(inks, rgb[0], rgb[1], rgb[2]);
        // lcms2's double format for CMYK counts ink in percent, 0 to 100, while CmykTransform
        // gives fractions.
        for (double& ink : inks) ink *= 100;
        double theirInks[4];
        cmsDoTransform(theirs, rgb, theirInks, 1);
        cmsCIELab a, t;
        cmsDoTransform(print, inks.data(), &a, 1);
        cmsDoTransform(print, theirInks, &t, 1);
        const double d = deltaE(a, t);
        c.mean += d;
        ++n;
        // Strictly greater, so of several equally bad colours the first in b, g, r order is kept
        // for the report.
        if (d > c.max) c.max = d, c.worstAt = {rgb[0], rgb[1], rgb[2]};
      }
    }
  }
  c.mean /= n;
  cmsDeleteTransform(theirs);
  cmsDeleteTransform(print);
  return c;
}

class BuiltinTransform : public ::testing::Test {
 protected:
  Bytes bytes = cmykTransformBuiltinProfile();
};

TEST_F(BuiltinTransform, InksMatchLcmsOverTheSrgbGridInBothIntents) {
  ASSERT_FALSE(bytes.empty());
  // The second instance has no plug-in. Its figures are only printed, to show how much the
  // interpolation method alone accounts for.
  const Lcms lcms(bytes), lcmsAsItComes(bytes, false);
  ASSERT_TRUE(lcms.cmyk);
  cmsCIEXYZ theirBlack{};
  // Needed for the relative colorimetric pass only, but it does not depend on the loop and is
  // found once.
  ASSERT_TRUE(cmsDetectDestinationBlackPoint(&theirBlack, lcms.cmyk, INTENT_RELATIVE_COLORIMETRIC, 0));
  for (CmykIntent intent : {CmykIntent::perceptual, CmykIntent::relativeColorimetric}) {
    SCOPED_TRACE(cmykIntentName(intent));
    const auto ours = cmykTransformTransformOf(bytes, intent);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->description(), "FOGRA39L Coated");
    if (intent == CmykIntent::relativeColorimetric) {
      ASSERT_TRUE(ours->blackPointXyz());
      const auto& bp = *ours->blackPointXyz();
      std::printf("black points (XYZ D50): ours %.6f %.6f %.6f, lcms2 %.6f %.6f %.6f\n", bp[0], bp[1], bp[2],
                  theirBlack.X, theirBlack.Y, theirBlack.Z);
      EXPECT_NEAR(bp[0], theirBlack.X, 5e-4);
      EXPECT_NEAR(bp[1], theirBlack.Y, 5e-4);
      EXPECT_NEAR(bp[2], theirBlack.Z, 5e-4);
    } else {
      EXPECT_FALSE(ours->blackPointXyz());
    }
    const Comparison c = compareInks(*ours, lcms, intent);
    std::printf("%s: inks against lcms2 over 33^3, CIEDE2000 mean %.4f, max %.4f at sRGB %.4f %.4f %.4f\n",
                cmykIntentName(intent), c.mean, c.max, c.worstAt[0], c.worstAt[1], c.worstAt[2]);
    // The limit applies to the worst of the grid colours, not to the mean, so a single bad region
    // fails the test.
    EXPECT_LE(c.max, 0.5);
    const Comparison trilinear = compareInks(*ours, lcmsAsItComes, intent);
    std::printf("%s: against lcms2 with its trilinear Lab tables, mean %.4f, max %.4f\n", cmykIntentName(intent),
                trilinear.mean, trilinear.max);
  }
}

TEST_F(BuiltinTransform, ColoursOfInksMatchLcms) {
  const Lcms lcms(bytes);
  cmsHTRANSFORM toLab = lcms.rgbToLab();
  for (CmykIntent intent : {CmykIntent::perceptual, CmykIntent::relativeColorimetric}) {
    SCOPED_TRACE(cmykIntentName(intent));
    const auto ours = cmykTransformTransformOf(bytes, intent);
    ASSERT_TRUE(ours);
    cmsHTRANSFORM theirs = lcms.toRgb(intent);
    double worst = 0;
    for (int i = 0; i < 9 * 9 * 9 * 9; ++i) {
      // Reads i as a four-digit number in base 9, cyan being the lowest digit. For i = 1000 the
      // digits are 1, 3, 3, 1, so the inks are 0.125, 0.375, 0.375 and 0.125.
      const double inks[4] = {(i % 9) / 8.0, (i / 9 % 9) / 8.0, (i / 81 % 9) / 8.0, (i / 729) / 8.0};
      std::array<double, 3> rgb;
      ours->cmykToRgb(rgb, inks[0], inks[1], inks[2], inks[3]);
      const double percent[4] = {inks[0] * 100, inks[1] * 100, inks[2] * 100, inks[3] * 100};
      double theirRgb[3];
      cmsDoTransform(theirs, percent, theirRgb, 1);
      // lcms2's double output can leave 0..1 for inks outside the sRGB gamut. It is clamped
      // because cmykToRgb stays within that range, as a later test checks.
      for (double& c : theirRgb) c = std::min(1.0, std::max(0.0, c));
      cmsCIELab a, t;
      // Both results go through the same sRGB to Lab transform, so that step adds no difference of
      // its own.
      cmsDoTransform(toLab, rgb.data(), &a, 1);
      cmsDoTransform(toLab, theirRgb, &t, 1);
      worst = std::max(worst, deltaE(a, t));
    }
    std::printf("%s: colours of 9^4 inks against lcms2, CIEDE2000 max %.4f\n", cmykIntentName(intent), worst);
    EXPECT_LE(worst, 0.5);
    cmsDeleteTransform(theirs);
  }
  cmsDeleteTransform(toLab);
}

TEST_F(BuiltinTransform, BlackPointCompensationKeepsWhiteAndMapsBlackToThePrintersBlack) {
  auto compensated = cmykTransformTransformOf(bytes, CmykIntent::relativeColorimetric);
  auto plain = cmykTransformTransformOf(bytes, CmykIntent::perceptual);
  ASSERT_TRUE(compensated && plain && compensated->blackPointXyz());
  // sRGB black converts the black point, not XYZ 0.
  std::array<double, 4> black, ofBlackPoint;
  compensated->rgbToCmyk(black, 0, 0, 0);
  compensated->pcsToCmyk(*compensated->blackPointXyz(), ofBlackPoint);
  // Exact equality is meant: at 0 the compensation reduces to 0 * factor + black point, so both
  // calls look up the same XYZ.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(black[i], ofBlackPoint[i]);
  // And the inks of the black point come back as sRGB black; without compensation the
  // printer's black shows as a dark grey.
  std::array<double, 3> back;
  compensated->cmykToRgb(back, black[0], black[1], black[2], black[3]);
  // Small rather than zero, because the inks come from one table and the colour from another, and
  // the two need not invert each other exactly.
  for (double c : back) EXPECT_LT(c, 0.04);
  std::array<double, 4> plainBlack;
  plain->rgbToCmyk(plainBlack, 0, 0, 0);
  plain->cmykToRgb(back, plainBlack[0], plainBlack[1], plainBlack[2], plainBlack[3]);
  EXPECT_GT(back[0] + back[1] + back[2], 0.1);
  // White is the paper in both directions.
  std::array<double, 4> white;
  compensated->rgbToCmyk(white, 1, 1, 1);
  // Compensation leaves D50 white in place, so white still asks for practically no ink.
  for (double ink : white) EXPECT_LT(ink, 0.01);
  compensated->cmykToRgb(back, 0, 0, 0, 0);
  for (double c : back) EXPECT_GT(c, 0.99);
}

TEST_F(BuiltinTransform, GamutCheckGivesAPrintableLookAlike) {
  auto transform = cmykTransformTransformOf(bytes, CmykIntent::relativeColorimetric);
  ASSERT_TRUE(transform);
  const CmykGamutResult blue = cmykGamutCheck(*transform, 0, 0, 1);
  EXPECT_TRUE(blue.outOfGamut);
  EXPECT_GT(blue.b, blue.r);  // a printable blue, not the input again
  std::array<double, 3> want, got;
  // Measures the difference again from the returned look-alike, so the flag is checked against the
  // colour that callers actually see.
  transform->rgbToLab(want, 0, 0, 1);
  transform->rgbToLab(got, blue.r, blue.g, blue.b);
  EXPECT_GT(deltaE2000(want[0], want[1], want[2], got[0], got[1], got[2]), 5);
  const CmykGamutResult grey = cmykGamutCheck(*transform, 0.5, 0.5, 0.5);
  // A middle grey is well inside the gamut; the tolerance of 0.03 leaves room for 8-bit inks and
  // table interpolation.
  EXPECT_FALSE(grey.outOfGamut);
  EXPECT_NEAR(grey.r, 0.5, 0.03);
  EXPECT_NEAR(grey.g, 0.5, 0.03);
  EXPECT_NEAR(grey.b, 0.5, 0.03);
}

TEST_F(BuiltinTransform, EveryResultLiesInZeroToOneEvenForWildInput) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // All 216 triples are tried, first as sRGB channels and then as cyan, magenta and yellow with
  // black at 0.5. The range checks below are written so that a NaN result fails them too, as any
  // comparison with NaN is false.
  const double wild[] = {-1, 0, 0.5, 1, 2, nan};
  for (CmykIntent intent : {CmykIntent::perceptual, CmykIntent::relativeColorimetric}) {
    auto transform = cmykTransformTransformOf(bytes, intent);
    ASSERT_TRUE(transform);
    for (double r : wild) {
      for (double g : wild) {
        for (double b : wild) {
          std::array<double, 4> inks;
          transform->rgbToCmyk(inks, r, g, b);
          for (double ink : inks) EXPECT_TRUE(ink >= 0 && ink <= 1) << r << " " << g << " " << b;
          std::array<double, 3> rgb;
          transform->cmykToRgb(rgb, r, g, b, 0.5);
          for (double c : rgb) EXPECT_TRUE(c >= 0 && c <= 1) << r << " " << g << " " << b;
          const CmykGamutResult check = cmykGamutCheck(*transform, r, g, b);
          for (double c : {check.r, check.g, check.b}) EXPECT_TRUE(c >= 0 && c <= 1) << r << " " << g << " " << b;
        }
      }
    }
  }
}

// ---- which LUTs a transform takes ----

TEST(CmykTransform, IntentZeroAloneServesBothIntents) {
  testing::CmykProfileOptions options;
  options.intent0Only = true;
  const Bytes bytes = testing::makeCmykProfile(options);
  // Relative colorimetric looks for the tags ending in 1 first and falls back to those ending in
  // 0, so it finds the same tables as perceptual here.
  const auto relative = cmykTransformTransformOf(bytes, CmykIntent::relativeColorimetric);
  const auto perceptual = cmykTransformTransformOf(bytes, CmykIntent::perceptual);
  ASSERT_TRUE(relative && perceptual);
  // This profile's black is about L* 16; the black point is neutral with that lightness.
  ASSERT_TRUE(relative->blackPointXyz());
  const auto& bp = *relative->blackPointXyz();
  // L* 16 corresponds to Y = ((16 + 16) / 116)^3, about 0.021, which lies between the two limits.
  EXPECT_GT(bp[1], 0.01);
  EXPECT_LT(bp[1], 0.05);
  // A neutral colour is a scaled copy of the white point, so X / Y and Z / Y have to equal those
  // of D50 white. The tight tolerance would catch any a* or b* left in the black point.
  EXPECT_NEAR(bp[0] / bp[1], 0.9642, 1e-12);
  EXPECT_NEAR(bp[2] / bp[1], 0.8249, 1e-12);
  EXPECT_FALSE(perceptual->blackPointXyz());
}

TEST(CmykTransform, APaleBlackLeavesCompensationOff) {
  testing::CmykProfileOptions options;
  options.inkScale = 0;  // no ink anywhere: its black is the paper
  const auto transform = cmykTransformTransformOf(testing::makeCmykProfile(options), CmykIntent::relativeColorimetric);
  // The transform is still made; only the black point is empty, because paper is far lighter than
  // the L* 50 limit.
  ASSERT_TRUE(transform);
  EXPECT_FALSE(transform->blackPointXyz());
}

// Builds profiles from hand-picked tags to show that A2B and B2A fall back separately, and that
// falling back depends on whether a tag can be read, not on whether its channel counts fit.
TEST(CmykTransform, PicksEachDirectionByItselfAndRefusesWrongChannelCounts) {
  const Bytes fixture = testing::makeCmykProfile();
  const Bytes a2b = tagBytes(fixture, "A2B0"), b2a = tagBytes(fixture, "B2A0");
  ASSERT_FALSE(a2b.empty() || b2a.empty());
  Bytes damaged = a2b;
  // Spoils the type signature at the start of the tag, so the data is present but cannot be read
  // as a table.
  damaged[0] = 'x';
  // A 3 -> 3 table that reads well.
  testing::IccWriter rgbLut;
  // The header of a 16-bit table: type, four reserved bytes, 3 inputs, 3 outputs, 2 grid points
  // per input and a padding byte. The identity matrix follows.
  rgbLut.sig("mft2").u32(0).u8(3).u8(3).u8(2).u8(0);
  for (double v : {1, 0, 0, 0, 1, 0, 0, 0, 1}) rgbLut.s15(v);
  // Two entries in each input curve and two in each output curve, the least that describes a
  // straight line.
  rgbLut.u16(2).u16(2);
  for (int i = 0; i < 3; ++i) rgbLut.u16(0).u16(65535);
  // Two points along three inputs with three outputs each make 2 * 2 * 2 * 3 = 24 values. Their
  // content does not matter, as only the channel counts decide the case.
  for (int i = 0; i < 24; ++i) rgbLut.u16(i % 2 ? 65535 : 0);
  for (int i = 0; i < 3; ++i) rgbLut.u16(0).u16(65535);
  using Tags = std::vector<std::pair<std::string, Bytes>>;
  struct Case {
    const char* what;
    Tags tags;
    bool relative, perceptual;
  };
  // The two flags say whether relative colorimetric and perceptual give a transform. Perceptual
  // looks at the tags ending in 0 alone, so a pair in which either direction exists only as 1
  // serves relative colorimetric but not perceptual. The swapped pair reads well and fails on its
  // channel counts.
  const Case cases[] = {
      {"a damaged A2B1 falls back to A2B0", {{"A2B1", damaged}, {"A2B0", a2b}, {"B2A0", b2a}}, true, true},
      {"A2B1 with B2A0", {{"A2B1", a2b}, {"B2A0", b2a}}, true, false},
      {"A2B0 with B2A1", {{"A2B0", a2b}, {"B2A1", b2a}}, true, false},
      {"a readable 3 -> 3 A2B1 is not replaced", {{"A2B1", rgbLut.bytes}, {"A2B0", a2b}, {"B2A0", b2a}}, false, true},
      {"the directions swapped", {{"A2B0", b2a}, {"B2A0", a2b}}, false, false},
      {"no B2A", {{"A2B0", a2b}, {"A2B1", a2b}}, false, false},
      {"only damaged tags", {{"A2B0", damaged}, {"B2A0", b2a}}, false, false},
  };
  for (const Case& c : cases) {
    const Bytes bytes = testing::buildProfile("CMYK", "Lab ", c.tags);
    EXPECT_EQ(cmykTransformTransformOf(bytes, CmykIntent::relativeColorimetric) != nullptr, c.relative) << c.what;
    EXPECT_EQ(cmykTransformTransformOf(bytes, CmykIntent::perceptual) != nullptr, c.perceptual) << c.what;
  }
}

TEST(CmykIntent, NamesAndTextForms) {
  for (CmykIntent intent : {CmykIntent::relativeColorimetric, CmykIntent::perceptual}) {
    // Name and value have to convert back and forth without loss for both intents.
    EXPECT_EQ(cmykIntentFromName(cmykIntentName(intent)), intent);
    EXPECT_EQ(toString(intent), std::string("CmykIntent.") + cmykIntentName(intent));
  }
  EXPECT_EQ(toString(CmykIntent::perceptual), "CmykIntent.perceptual");
  // The lookup is case-sensitive, and an unknown name gives an empty result rather than a default.
  EXPECT_FALSE(cmykIntentFromName("Perceptual"));
}

TEST(CmykTransform, RefusesProfilesThatAreNotCmykWithALabOrXyzPcs) {
  EXPECT_FALSE(cmykTransformTransformOf(testing::makeRgbProfile(), CmykIntent::relativeColorimetric));
  Bytes rgbPcs = testing::makeCmykProfile();
  // Bytes 20 to 23 of an ICC header hold the PCS signature. Only the header is changed, so the
  // tables would still fit and the refusal comes from the signature.
  rgbPcs[20] = 'R', rgbPcs[21] = 'G', rgbPcs[22] = 'B', rgbPcs[23] = ' ';
  EXPECT_FALSE(cmykTransformTransformOf(rgbPcs, CmykIntent::perceptual));
  Bytes gray = testing::makeCmykProfile();
  // Bytes 16 to 19 hold the colour space of the device side.
  gray[16] = 'G', gray[17] = 'R', gray[18] = 'A', gray[19] = 'Y';
  EXPECT_FALSE(cmykTransformTransformOf(gray, CmykIntent::perceptual));
  // The untouched fixture is accepted, which shows that the changes above caused the refusals.
  EXPECT_TRUE(cmykTransformTransformOf(testing::makeCmykProfile(), CmykIntent::perceptual));
}

// Each LUT type and PCS of the fixtures, without black-point compensation: PCS to inks and
// inks to PCS as lcms2 converts them in relative colorimetric.
TEST(CmykTransform, EveryFixtureConvertsItsPcsAsLcmsDoes) {
  testing::CmykProfileOptions v2, xyz, v4, shaped;
  xyz.pcs = cmsSigXYZData;
  v4.version = 4.3;
  shaped.version = 4.3, shaped.shaped = true;
  for (const auto& [name, options] : {std::pair{"v2 Lab", v2}, std::pair{"v2 XYZ", xyz}, std::pair{"v4 Lab", v4},
                                      std::pair{"v4 shaped", shaped}}) {
    SCOPED_TRACE(name);
    const Bytes bytes = testing::makeCmykProfile(options);
    // pcsToCmyk and cmykToXyz are called directly below; they skip the black point, so the
    // relative colorimetric transform can be compared with lcms2 transforms that have no
    // compensation.
    auto ours = cmykTransformTransformOf(bytes, CmykIntent::relativeColorimetric);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->pcsIsXyz(), options.pcs == cmsSigXYZData);
    const Lcms lcms(bytes);
    const cmsUInt32Number plain = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;
    cmsHTRANSFORM toInks = lcms.make(lcms.lab, TYPE_Lab_DBL, lcms.cmyk, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC, plain);
    cmsHTRANSFORM toXyz = lcms.make(lcms.cmyk, TYPE_CMYK_DBL, lcms.xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, plain);
    ASSERT_TRUE(toInks && toXyz);
    double worstInk = 0, worstXyz = 0;
    for (int i = 0; i < 729; ++i) {
      // L* from 1: at exactly 0 the shaped fixture's first curve sits on its break, where lcms2
      // leaves out the offset of a "para" of type 2.
      const cmsCIELab lab{1 + (i % 9) * 12.25, (i / 9 % 9) * 25.0 - 100, (i / 81) * 25.0 - 100};
      std::array<double, 3> x{lab.L, lab.a, lab.b};
      labToXyz(x);
      std::array<double, 4> inks;
      ours->pcsToCmyk(x, inks);
      double theirInks[4];
      cmsDoTransform(toInks, &lab, theirInks, 1);
      for (int k = 0; k < 4; ++k) worstInk = std::max(worstInk, std::abs(inks[k] * 100 - theirInks[k]));

      // Cyan, magenta and yellow take each of their 729 combinations once. Black runs through its
      // five levels with a period of 5, which shares no factor with 9, so it does not stay tied to
      // one of the other inks.
      const double c = (i % 9) / 8.0, m = (i / 9 % 9) / 8.0, y = (i / 81) / 8.0, k = (i % 5) / 4.0;
      std::array<double, 3> printed;
      ours->cmykToXyz(printed, c, m, y, k);
      const double percent[4] = {c * 100, m * 100, y * 100, k * 100};
      cmsCIEXYZ theirs;
      cmsDoTransform(toXyz, percent, &theirs, 1);
      // XYZ is compared on the scale where white has a Y of 1, for both sides.
      for (int j = 0; j < 3; ++j) worstXyz = std::max(worstXyz, std::abs(printed[j] - (&theirs.X)[j]));
    }
    // Both sides are in percent here, so the limit is a tenth of one percent of ink coverage.
    EXPECT_LT(worstInk, 0.1) << "percent of ink";
    EXPECT_LT(worstXyz, 1e-3);
    cmsDeleteTransform(toInks);
    cmsDeleteTransform(toXyz);
  }
}

}  // namespace
}  // namespace kestrune

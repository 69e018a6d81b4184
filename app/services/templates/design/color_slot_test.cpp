#include "app/services/templates/design/color_slot.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/core/color/hsl_color.h"

namespace kestrune {
namespace {

const Color kWhite = Color::fromArgb(0xFFFFFFFFu);
const Color kBlack = Color::fromArgb(0xFF000000u);
const Color kDark = Color::fromArgb(kDarkInkArgb);

Color grey(double v, double alpha = 1.0) { return Color{alpha, v, v, v}; }

TEST(ContrastRatio, CasesAcrossOpaqueTranslucentAndNaNForegrounds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    Color foreground;
    Color background;
    double ratio;
  };
  const Case cases[] = {
      {"black on white", kBlack, kWhite, 21.0},
      {"white on black", kWhite, kBlack, 21.0},
      {"a colour on itself", Color::fromArgb(0xFF6D5BFFu), Color::fromArgb(0xFF6D5BFFu), 1.0},
      {"transparent white over black", kWhite.withAlpha(0), kBlack, 1.0},
      {"transparent black over a blue", kBlack.withAlpha(0), Color::fromArgb(0xFF2A6EF5u), 1.0},
      // Half white over black is mid grey: ((0.5 + 0.055) / 1.055)^2.4 = 0.21404.
      {"half white over black", kWhite.withAlpha(0.5), kBlack, 5.280822809644651},
      {"NaN alpha reads as transparent", kWhite.withAlpha(nan), kBlack, 1.0},
      {"alpha above one is opaque", kWhite.withAlpha(3.0), kBlack, 21.0},
      {"alpha below zero is transparent", kWhite.withAlpha(-2.0), kBlack, 1.0},
      {"the background's alpha is not looked at", kBlack, kWhite.withAlpha(0), 21.0},
      {"mid grey on white", grey(0.5), kWhite, 3.976653024912438},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double r = contrastRatio(c.foreground, c.background);
    EXPECT_NEAR(r, c.ratio, 1e-9);
    EXPECT_GE(r, 1.0);
    EXPECT_LE(r, 21.0);
  }
}

TEST(ContrastRatio, ChannelsAtTheLinearThresholdUseTheStraightPart) {
  // 0.03928 is on the straight side: 0.03928 / 12.92 in every channel.
  const double l = 0.03928 / 12.92;
  EXPECT_NEAR(relativeLuminance(grey(0.03928)), l, 1e-15);
  EXPECT_NEAR(contrastRatio(kWhite, grey(0.03928)), 1.05 / (l + 0.05), 1e-12);
}

TEST(OnColorFor, PicksTheInkThatReadsBetter) {
  EXPECT_EQ(onColorFor(kWhite), kDark);
  EXPECT_EQ(onColorFor(kBlack), kWhite);
  EXPECT_EQ(onColorFor(Color::fromArgb(0xFFFFD400u)), kDark);  // bright yellow
  EXPECT_EQ(onColorFor(Color::fromArgb(0xFF2A2AA0u)), kWhite);  // deep blue
}

TEST(EnsureLegibleInk, KeepsAnInkThatAlreadyReads) {
  const Color ink = Color::fromArgb(0xFF123456u);
  EXPECT_EQ(ensureLegibleInk(ink, kWhite, 4.5), ink);
}

TEST(EnsureLegibleInk, WalksDarkerOnALightGroundToTheFirstStepThatReads) {
  struct Case {
    double minimum;
    double lightness;
  };
  // Mid grey on white: 0.45 gives 4.76, 0.35 gives 6.98, 0.30 gives 8.52.
  for (const Case c : {Case{4.5, 0.45}, Case{7.0, 0.30}, Case{21.0, 0.0}}) {
    SCOPED_TRACE(c.minimum);
    const Color out = ensureLegibleInk(grey(0.5), kWhite, c.minimum);
    EXPECT_NEAR(HslColor::fromColor(out).l, c.lightness, 1e-9);
  }
  // A translucent ink is measured over the ground and keeps its alpha: at 0.8 it needs 0.30
  // where the opaque ink needs only 0.45.
  const Color translucent = ensureLegibleInk(grey(0.5, 0.8), kWhite, 4.5);
  EXPECT_NEAR(HslColor::fromColor(translucent).l, 0.30, 1e-9);
  EXPECT_EQ(translucent.a, 0.8);
}

TEST(EnsureLegibleInk, AnUnreachableMinimumGivesTheBestStepBeforeTheWalkLeavesTheRange) {
  // From 0.12 the walk tries 0.07 and 0.02; -0.03 ends it.
  const Color out = ensureLegibleInk(grey(0.12), kWhite, 25.0);
  EXPECT_NEAR(HslColor::fromColor(out).l, 0.02, 1e-9);
  // On black the walk goes lighter; from 0.4333 its last step in range is 0.9833.
  const Color ink = Color::fromArgb(0xFF3355AAu);
  const Color lighter = ensureLegibleInk(ink, kBlack, 25.0);
  EXPECT_NEAR(HslColor::fromColor(lighter).l, HslColor::fromColor(ink).l + 0.55, 1e-9);
}

TEST(EnsureLegibleInk, WalksLighterOnADarkGroundKeepingHueAndSaturation) {
  const Color ink = Color::fromArgb(0xFF3355AAu);
  const HslColor before = HslColor::fromColor(ink);
  const Color out = ensureLegibleInk(ink, kBlack, 7.0);
  const HslColor after = HslColor::fromColor(out);
  EXPECT_GE(contrastRatio(out, kBlack), 7.0);
  EXPECT_NEAR(after.h, before.h, 1e-9);
  EXPECT_NEAR(after.s, before.s, 1e-9);
  const double steps = (after.l - before.l) / 0.05;
  EXPECT_NEAR(steps, std::round(steps), 1e-9);
  // One step less would not have read.
  EXPECT_LT(contrastRatio(HslColor{before.h, before.s, after.l - 0.05}.toColor(1), kBlack), 7.0);
}

TEST(EnsureLegibleInk, NoStepLeftGivesTheInkBack) {
  // White on black already sits at lightness 1: the first lighter step leaves the range.
  EXPECT_EQ(ensureLegibleInk(kWhite, kBlack, 25.0), kWhite);
}

}  // namespace
}  // namespace kestrune

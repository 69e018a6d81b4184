/*
 * Checks the colour arithmetic against values worked out by hand or by a second route. Results are
 * read back through HSL, random helpers are replayed on a copy of the generator taken before the
 * call, and fills are cast to their concrete type so that stops and geometry can be compared. The
 * last two tests hand colour lists to BrandPalette::normalize and compare the chosen colours and
 * the derived flag. Colours are mostly written as ARGB words with the alpha in the top byte.
 */
#include "app/services/templates/appicon_palette_math.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/core/color/hsl_color.h"
#include "app/services/color/color_harmony.h"

namespace kestrune {
namespace {

Color appiconPaletteMathArgb(std::uint32_t v) { return Color::fromArgb(v); }
HslColor hslOf(const Color& c) { return HslColor::fromColor(c); }

void expectColorNear(const Color& a, const Color& b) {
  EXPECT_NEAR(a.a, b.a, 1e-9);
  EXPECT_NEAR(a.r, b.r, 1e-9);
  EXPECT_NEAR(a.g, b.g, 1e-9);
  EXPECT_NEAR(a.b, b.b, 1e-9);
}

TEST(PaletteMath, HslSettersClampAndKeepHueAndAlpha) {
  // The alpha byte is 0x80, not 0xFF, so a helper that rebuilt the colour as opaque would fail the
  // alpha check below.
  const Color c = appiconPaletteMathArgb(0x806D5BFFu);
  const HslColor base = hslOf(c);
  // s and l are the saturation and lightness expected after the call. The expected hue needs no
  // field, since none of these helpers may move it.
  struct Case {
    const char* what;
    Color out;
    double s;
    double l;
  };
  const Case cases[] = {
      {"withL", withL(c, 0.3), base.s, 0.3},
      {"withL above one", withL(c, 1.4), 0.0, 1.0},
      {"withL below zero", withL(c, -0.2), 0.0, 0.0},
      {"withS", withS(c, 0.25), 0.25, base.l},
      {"withS above one", withS(c, 7), 1.0, base.l},
      {"scaleS", scaleS(c, 0.5), base.s * 0.5, base.l},
      {"scaleS clamped", scaleS(c, 9), 1.0, base.l},
      {"pastelOf", pastelOf(c, 0.9), base.s * 0.4, 0.9},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Compared exactly, because the alpha has to be carried over and not recomputed.
    EXPECT_EQ(k.out.a, c.a);
    const HslColor h = hslOf(k.out);
    EXPECT_NEAR(h.l, k.l, 1e-9);
    // At lightness 0 or 1 the colour is plain black or white, from which no hue or saturation can
    // be read back, so the 0.0 saturations in those two rows are never compared.
    if (k.l > 0 && k.l < 1) {
      EXPECT_NEAR(h.s, k.s, 1e-9);
      EXPECT_NEAR(h.h, base.h, 1e-9);
    }
  }
  // A NaN alpha passes through untouched rather than turning into a number.
  EXPECT_TRUE(std::isnan(withL(c.withAlpha(std::numeric_limits<double>::quiet_NaN()), 0.5).a));
}

TEST(PaletteMath, HueJitterDrawsOnceAndWrapsIntoTheCircle) {
  // Hue 355 with a jitter of 12 spans 343 to 367, so part of the draws must cross 360.
  const Color c = HslColor{355, 0.6, 0.5}.toColor(1);
  bool wrapped = false;
  for (int seed = 1; seed <= 24; ++seed) {
    SeededRandom random(seed);
    // The copy has to be taken before hueJitter runs; it then yields the same draw and shows what
    // the helper must have used.
    SeededRandom copy = random;
    const double u = copy.nextDouble();
    const Color out = hueJitter(c, random, 12);
    // The draw u in 0..1 becomes an offset of -12..12: u = 0.9 gives 355 + 0.8 * 12 = 364.6, which
    // wraps to 4.6.
    double expected = std::fmod(355 + (2 * u - 1) * 12, 360.0);
    // Without a wrap the hue cannot fall below 343, so a smaller value proves that this seed
    // crossed 360.
    wrapped = wrapped || expected < 355 - 12;
    const HslColor h = hslOf(out);
    EXPECT_GE(h.h, 0);
    EXPECT_LT(h.h, 360);
    EXPECT_NEAR(h.h, expected, 1e-9);
    EXPECT_EQ(random.nextBits(), copy.nextBits());  // exactly one draw
  }
  // Without this the test could pass on seeds that never reach the wrap.
  EXPECT_TRUE(wrapped);
}

TEST(PaletteMath, RangeAndPickOfDrawOnce) {
  SeededRandom random(7);
  SeededRandom copy = random;
  const double u = copy.nextDouble();
  // A draw of u = 0.25 would give 2 + 0.25 * 4 = 3. The copy must repeat the draws in the same
  // order, the double first and the index second.
  EXPECT_DOUBLE_EQ(range(random, 2, 6), 2 + u * 4);
  const std::vector<int> list{10, 20, 30};
  const auto i = copy.nextInt(3);
  EXPECT_EQ(pickOf(random, list), list[static_cast<std::size_t>(i)]);
  EXPECT_EQ(random.nextBits(), copy.nextBits());
  // pickOf has no check of its own: the exception has to come from drawing an index below 0,
  // before the list is indexed.
  EXPECT_THROW(pickOf(random, std::vector<int>{}), std::invalid_argument);
}

TEST(PaletteMath, EvenStopsSpreadFromZeroToOne) {
  const Color a = appiconPaletteMathArgb(0xFF000000u), b = appiconPaletteMathArgb(0xFF808080u), c = appiconPaletteMathArgb(0xFFFFFFFFu);
  // Three colours leave two gaps, hence steps of 0.5. A single colour leaves no gap to divide by
  // and still has to land on exactly 0.
  EXPECT_EQ(evenStops({a, b, c}), (std::vector<GradientStop>{{a, 0.0}, {b, 0.5}, {c, 1.0}}));
  EXPECT_EQ(evenStops({a}), (std::vector<GradientStop>{{a, 0.0}}));
  EXPECT_TRUE(evenStops({}).empty());
}

TEST(PaletteMath, LinearAndRadialFillsCarryTheirGeometry) {
  const Color a = appiconPaletteMathArgb(0xFF6D5BFFu), b = appiconPaletteMathArgb(0xFF22D3EEu);
  const auto linear = linearFill({a, b});
  EXPECT_EQ(linear->type, GradientType::linear);
  EXPECT_EQ(linear->angle, -1.5707963267948966);
  EXPECT_EQ(linear->center, (FillPoint{0.5, 0.5}));
  EXPECT_EQ(linear->radius, 0.5);
  EXPECT_EQ(linear->stops, evenStops({a, b}));
  EXPECT_EQ(linearFill({a, b}, 0.25)->angle, 0.25);
  const auto radial = radialFill({a, b}, FillPoint{0.3, 0.2}, 0.8);
  EXPECT_EQ(radial->type, GradientType::radial);
  // radialFill takes no angle, so this value is fixed; it is positive, unlike the linear default
  // of minus a quarter turn.
  EXPECT_EQ(radial->angle, 1.5707963267948966);
  EXPECT_EQ(radial->center, (FillPoint{0.3, 0.2}));
  EXPECT_EQ(radial->radius, 0.8);
}

TEST(PaletteMath, ShiftFillLightnessMovesEveryColourAndKeepsTheRest) {
  // Lightness 0.05 moved by -0.12 would be -0.07 and must stop at 0.
  const Color dim = HslColor{200, 0.5, 0.05}.toColor(0.6);
  const auto solid = std::dynamic_pointer_cast<const SolidFill>(shiftFillLightness(std::make_shared<SolidFill>(dim), -0.12));
  ASSERT_NE(solid, nullptr);
  EXPECT_NEAR(hslOf(solid->color).l, 0.0, 1e-12);
  EXPECT_EQ(solid->color.a, 0.6);

  // Type, angle, centre, radius and stop positions all hold uneven values, so any of them lost
  // while the fill is rebuilt would show.
  const GradientFill g(GradientType::sweep, {{dim, 0.1}, {HslColor{20, 0.8, 0.5}.toColor(1), 0.7}}, 0.3,
                       FillPoint{0.2, 0.4}, 0.9);
  const auto shifted =
      std::dynamic_pointer_cast<const GradientFill>(shiftFillLightness(std::make_shared<GradientFill>(g), 0.2));
  ASSERT_NE(shifted, nullptr);
  EXPECT_EQ(shifted->type, GradientType::sweep);
  EXPECT_EQ(shifted->angle, 0.3);
  EXPECT_EQ(shifted->center, g.center);
  EXPECT_EQ(shifted->radius, 0.9);
  ASSERT_EQ(shifted->stops.size(), 2u);
  EXPECT_EQ(shifted->stops[0].position, 0.1);
  EXPECT_EQ(shifted->stops[1].position, 0.7);
  // The same shift of 0.2 applies to each stop: 0.05 becomes 0.25 and 0.5 becomes 0.7.
  EXPECT_NEAR(hslOf(shifted->stops[0].color).l, 0.25, 1e-9);
  EXPECT_NEAR(hslOf(shifted->stops[1].color).l, 0.7, 1e-9);
  EXPECT_NEAR(hslOf(shifted->stops[1].color).h, 20, 1e-9);
  EXPECT_EQ(shifted->stops[0].color.a, 0.6);

  EXPECT_EQ(shiftFillLightness(nullptr, 0.1), nullptr);
}

TEST(PaletteMath, ContractFillSpreadDrawsStopsTowardsTheirMean) {
  // The alphas differ on purpose. The mean is not weighted by them: a weighted mean would be 1 /
  // 1.5, about 0.667, and black would end at 0.167 and not at 0.125.
  const GradientFill g(GradientType::linear, {{Color{0.5, 0, 0, 0}, 0}, {Color{1, 1, 1, 1}, 1}}, 0.4);
  const auto out = std::dynamic_pointer_cast<const GradientFill>(contractFillSpread(std::make_shared<GradientFill>(g)));
  ASSERT_NE(out, nullptr);
  // Mean grey 0.5: black moves to 0.125 with its own alpha, white to 0.875.
  expectColorNear(out->stops[0].color, Color{0.5, 0.125, 0.125, 0.125});
  expectColorNear(out->stops[1].color, Color{1, 0.875, 0.875, 0.875});
  EXPECT_EQ(out->stops[1].position, 1);
  EXPECT_EQ(out->angle, 0.4);

  const FillStylePtr solid = solidFill(0xFF123456u);
  // These compare pointers, so an unchanged fill has to come back as the same object and not as an
  // equal copy.
  EXPECT_EQ(contractFillSpread(solid), solid);
  const FillStylePtr empty = std::make_shared<GradientFill>(GradientType::linear, std::vector<GradientStop>{});
  EXPECT_EQ(contractFillSpread(empty), empty);
}

TEST(BrandPalette, NormalizePicksPrimarySecondaryAndAccent) {
  const Color violet = appiconPaletteMathArgb(0xFF6D5BFFu);
  struct Case {
    const char* what;
    std::vector<Color> colors;
    Color primary;
    Color secondary;
    Color accent;
    bool derived;
  };
  const Color black = appiconPaletteMathArgb(0xFF000000u), white = appiconPaletteMathArgb(0xFFFFFFFFu), grey = appiconPaletteMathArgb(0xFF808080u);
  const Color soft = HslColor{120, 0.3, 0.5}.toColor(1), vivid = HslColor{40, 1.0, 0.5}.toColor(1);
  // The violets differ by 47 + 49 + 0 = 96 over red, green and blue. A lone distinct colour serves
  // as both secondary and accent. Otherwise the secondary is the first distinct colour in list
  // order, while the accent goes by saturation: soft (0.3) comes first and vivid (1.0) wins the
  // accent. In the greys row black and white both have saturation 0, so the earlier one stays.
  const Case cases[] = {
      {"two violets 96 apart", {violet, appiconPaletteMathArgb(0xFF9C8CFFu)}, violet, appiconPaletteMathArgb(0xFF9C8CFFu), appiconPaletteMathArgb(0xFF9C8CFFu), false},
      {"a grey before a coloured mid-tone", {grey, violet}, violet, grey, grey, false},
      {"greys only: the first mid-tone", {black, grey, white}, grey, black, black, false},
      {"black and white: the first colour", {black, appiconPaletteMathArgb(0xFF020202u)}, black,
       ColorHarmony::analogous(black).back(), ColorHarmony::complementary(black)[1], true},
      {"the most saturated distinct colour is the accent", {violet, soft, vivid}, violet, soft, vivid, false},
      {"ties keep the first", {violet, vivid, HslColor{200, 1.0, 0.5}.toColor(1)}, violet, vivid, vivid, false},
      {"nothing distinct", {violet, appiconPaletteMathArgb(0xFF705DFFu)}, violet, ColorHarmony::analogous(violet).back(),
       ColorHarmony::complementary(violet)[1], true},
      {"empty", {}, violet, ColorHarmony::analogous(violet).back(), ColorHarmony::complementary(violet)[1], true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BrandPalette p = BrandPalette::normalize(c.colors);
    EXPECT_EQ(p.primary, c.primary);
    EXPECT_EQ(p.secondary, c.secondary);
    EXPECT_EQ(p.accent, c.accent);
    EXPECT_EQ(p.secondaryDerived, c.derived);
  }
  const BrandPalette empty = BrandPalette::normalize({});
  // Violet has a hue of about 246.6, so the secondary lies near 276.6 and the accent at 426.6,
  // which wraps to 66.6.
  EXPECT_NEAR(hslOf(empty.secondary).h, std::fmod(hslOf(violet).h + 30, 360), 1e-9);
  EXPECT_NEAR(hslOf(empty.accent).h, std::fmod(hslOf(violet).h + 180, 360), 1e-9);
}

TEST(BrandPalette, DistanceSixtyIsDistinctFiftyNineIsNot) {
  // Only the blue byte changes, from 255 to 195 or 196, which puts the two colours on either side
  // of the limit; 60 itself counts as distinct.
  const Color base = appiconPaletteMathArgb(0xFF6D5BFFu);
  EXPECT_EQ(BrandPalette::normalize({base, appiconPaletteMathArgb(0xFF6D5BC3u)}).secondary, appiconPaletteMathArgb(0xFF6D5BC3u));  // 60
  EXPECT_TRUE(BrandPalette::normalize({base, appiconPaletteMathArgb(0xFF6D5BC4u)}).secondaryDerived);             // 59
}

}  // namespace
}  // namespace kestrune

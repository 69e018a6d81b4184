// The fifteen style families: the roster's order and flags, the recipes' draws in their order
// (forced tones skipping the light/dark coin), the decor draw and its chance, grey palettes, and
// the draft's copy rules.
#include "app/services/templates/appicon_style_roster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "app/core/color/hsl_color.h"
#include "app/layers/effects/kinds/glow_effects.h"
#include "app/layers/effects/kinds/stroke_effect.h"
#include "app/services/templates/appicon_look_fixtures_test.h"
#include "app/services/templates/design/color_slot.h"

namespace kestrune {
namespace {

using look_test::describe;
using Id = IconStyleFamilyId;
using Tone = IconCandidateTone;

// The colours pass through normalize, so a test that predicts a drawn colour reads primary,
// secondary and accent back from this palette and does not repeat the three literals.
BrandPalette appiconStyleRosterPalette() {
  return BrandPalette::normalize(
      {Color::fromArgb(0xFF6D5BFFu), Color::fromArgb(0xFF22D3EEu), Color::fromArgb(0xFFFF8A3Cu)});
}

// Each call starts a new generator from the seed, so two calls with equal arguments begin in the
// same state. That lets a test run its own SeededRandom of the same seed beside the recipe and
// predict every value, provided it makes the same draws in the same order.
IconCandidateDraft drawn(Id id, std::int64_t seed, std::optional<Tone> force = std::nullopt,
                         const BrandPalette& p = appiconStyleRosterPalette()) {
  SeededRandom random(seed);
  return iconStyleFamilyById(id).build(p, random, force);
}

TEST(IconStyleRoster, FifteenFamiliesInOrderWithTheirLabelsTonesAndFlags) {
  struct Row {
    Id id;
    const char* label;
    Tone tone;
    bool vivid, dimensional, bordered;
    double minInk;
  };
  // The rows are matched to the roster by position, so their order is part of what is tested.
  // Emboss is the one row with a minimum ink contrast below 3.0.
  const Row rows[] = {
      {Id::flat, "Flat", Tone::either, false, false, false, 3.0},
      {Id::pastel, "Pastel", Tone::light, false, true, false, 3.0},
      {Id::brandGradient, "Gradient", Tone::either, true, false, false, 3.0},
      {Id::mesh, "Mesh", Tone::either, true, false, false, 3.0},
      {Id::glass, "Glass", Tone::either, true, true, true, 3.0},
      {Id::liquid, "Liquid", Tone::either, true, true, true, 3.0},
      {Id::depth, "Depth", Tone::either, false, true, false, 3.0},
      {Id::emboss, "Emboss", Tone::either, false, true, false, 1.6},
      {Id::outline, "Outline", Tone::either, false, false, false, 3.0},
      {Id::duotone, "Duotone", Tone::dark, false, false, false, 3.0},
      {Id::metallic, "Metal", Tone::dark, false, true, true, 3.0},
      {Id::neubrutal, "Bold", Tone::light, false, false, true, 3.0},
      {Id::glow, "Night", Tone::dark, true, false, false, 3.0},
      {Id::framed, "Framed", Tone::either, false, false, true, 3.0},
      {Id::mono, "Mono", Tone::either, false, false, false, 3.0},
  };
  const auto& roster = kIconStyleFamilies();
  // This has to stop the test on a mismatch, because the loop runs over the roster's size and uses
  // the same index into rows.
  ASSERT_EQ(roster.size(), std::size(rows));
  for (std::size_t i = 0; i < roster.size(); ++i) {
    const IconStyleFamily& f = roster[i];
    const Row& row = rows[i];
    SCOPED_TRACE(row.label);
    EXPECT_EQ(f.id, row.id);
    // The labels are fixed when the roster is first made, so this comparison needs that first use
    // to happen under a language that yields these English texts.
    EXPECT_EQ(f.label, row.label);
    EXPECT_EQ(f.tone, row.tone);
    EXPECT_EQ(f.vivid, row.vivid);
    EXPECT_EQ(f.dimensional, row.dimensional);
    EXPECT_EQ(f.bordered, row.bordered);
    EXPECT_EQ(f.minInkContrast, row.minInk);
    // Comparing addresses shows that the lookup returns the roster's own element and not a copy.
    // As the first match is the one returned, it also shows that no earlier family carries the
    // same id.
    EXPECT_EQ(&iconStyleFamilyById(row.id), &f);
    EXPECT_EQ(iconStyleFamilyIndex(row.id), int(i));
  }
  EXPECT_EQ(&kIconStyleFamilies(), &roster);  // made once
}

TEST(IconStyleRoster, RecipesRepeatForASeedAndTheirToneFollowsTheForceOfEitherFamiliesOnly) {
  for (const IconStyleFamily& f : kIconStyleFamilies()) {
    SCOPED_TRACE(f.label);
    std::set<std::string> distinct;
    for (std::int64_t seed = 1; seed <= 12; ++seed) {
      const IconCandidateDraft plain = drawn(f.id, seed);
      // The second draft comes from a new generator with the same seed, so a recipe that kept
      // state between calls would show up here.
      EXPECT_EQ(describe(plain), describe(drawn(f.id, seed)));
      distinct.insert(describe(plain));
      // Either is a property of a family only; a built draft must have settled on light or dark.
      EXPECT_NE(plain.tone, Tone::either);
      EXPECT_TRUE(plain.background) << seed;
      const IconCandidateDraft light = drawn(f.id, seed, Tone::light);
      const IconCandidateDraft dark = drawn(f.id, seed, Tone::dark);
      if (f.tone == Tone::either) {
        EXPECT_EQ(light.tone, Tone::light);
        EXPECT_EQ(dark.tone, Tone::dark);
      } else {
        EXPECT_EQ(plain.tone, f.tone);
        // A family with a fixed tone must ignore the force altogether. The whole description is
        // compared, not just the tone, so a forced call that skipped or added a draw would be
        // noticed as well.
        EXPECT_EQ(describe(light), describe(plain));
        EXPECT_EQ(describe(dark), describe(plain));
      }
    }
    // Twelve seeds must give at least seven different descriptions, which leaves room for a few
    // repeats in recipes with a small choice.
    EXPECT_GT(distinct.size(), 6u) << "the seed hardly changes the look";
  }
}

TEST(IconStyleRoster, FlatDrawsItsColourThenTheCoinThenItsLightnessUnlessForced) {
  const BrandPalette p = appiconStyleRosterPalette();
  // The order matters, since the recipe's first draw is an index into it: 0 is primary, 1
  // secondary and 2 accent.
  const std::vector<Color> colours{p.primary, p.secondary, p.accent};
  for (std::int64_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    {  // unforced: pick, coin, lightness, scale
      // The twin makes the recipe's draws itself. A draw added, dropped or moved in the recipe
      // shifts all values after it, so the comparisons below fail even when the ranges are
      // unchanged.
      SeededRandom twin(seed);
      const Color c = colours[std::size_t(twin.nextInt(3))];
      const bool light = twin.nextBool();
      // The two lightness ranges do not overlap: a dark ground ends at 0.50 and a light one starts
      // at 0.62, so the coin alone decides on which side the ground falls.
      const double l = light ? range(twin, 0.62, 0.74) : range(twin, 0.34, 0.50);
      const double scale = range(twin, 0.72, 0.82);
      const IconCandidateDraft d = drawn(Id::flat, seed);
      EXPECT_EQ(d.tone, light ? Tone::light : Tone::dark);
      EXPECT_EQ(look_test::fillText(d.background), look_test::fillText(std::make_shared<const SolidFill>(withL(c, l))));
      EXPECT_DOUBLE_EQ(d.foregroundScale, scale);
      // The ink is chosen against the ground after its lightness was replaced, not against the
      // palette colour that was picked.
      EXPECT_EQ(d.glyphInk, onColorFor(withL(c, l)));
    }
    {  // forced light: no coin, so every later draw moves up by one
      SeededRandom twin(seed);
      const Color c = colours[std::size_t(twin.nextInt(3))];
      // The lightness is now the second draw of the seed. A recipe that tossed the coin and then
      // ignored it would take the third one here, and both the fill and the scale would differ.
      const double l = range(twin, 0.62, 0.74);
      const double scale = range(twin, 0.72, 0.82);
      const IconCandidateDraft d = drawn(Id::flat, seed, Tone::light);
      EXPECT_EQ(look_test::fillText(d.background), look_test::fillText(std::make_shared<const SolidFill>(withL(c, l))));
      EXPECT_DOUBLE_EQ(d.foregroundScale, scale);
    }
  }
}

TEST(IconStyleRoster, AGradientOfThreeColoursDrawsItsHueJitterBeforeTheAngle) {
  // Straight up, up to the left and up to the right if y grows downwards, in radians: -90, -135
  // and -45 degrees. The drawn index 0, 1 or 2 selects in this order.
  const double angles[] = {-std::numbers::pi / 2, -3 * std::numbers::pi / 4, -std::numbers::pi / 4};
  int threes = 0, twos = 0;
  for (std::int64_t seed = 1; seed <= 40; ++seed) {
    SeededRandom twin(seed);
    const double u = twin.nextDouble();  // forced light: no coin first
    // The value is thrown away, but the draw must be made, or the angle would be taken from the
    // jitter's place in the sequence. With u = 0.39 the angle is the third draw, with u = 0.4 the
    // second.
    if (u < 0.4) twin.nextDouble();      // the jitter of the middle colour
    const double angle = angles[twin.nextInt(3)];
    const IconCandidateDraft d = drawn(Id::brandGradient, seed, Tone::light);
    const auto* gradient = dynamic_cast<const GradientFill*>(d.background.get());
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->stops.size(), u < 0.4 ? 3u : 2u) << seed;
    EXPECT_DOUBLE_EQ(gradient->angle, angle) << seed;
    (u < 0.4 ? threes : twos)++;
  }
  // Without these two counts the loop could pass while only one of the two branches had ever been
  // taken.
  EXPECT_GT(threes, 0);
  EXPECT_GT(twos, 0);
}

TEST(IconStyleRoster, TheDecorDrawsFourTimesAndNeedsItsChanceStrictlyAbove) {
  const std::vector<IconDecorKind> kinds{IconDecorKind::swoosh, IconDecorKind::waves};
  const std::vector<Color> colours{Color::fromArgb(0xFF112233u), Color::fromArgb(0xFF445566u)};
  for (std::int64_t seed = 1; seed <= 10; ++seed) {
    // The twin draws five values: the four that belong to the decor and one more, which shows
    // where the generator must stand afterwards.
    SeededRandom twin(seed);
    const double u = twin.nextDouble();
    const IconDecorKind kind = kinds[std::size_t(twin.nextInt(2))];
    const Color colour = colours[std::size_t(twin.nextInt(2))];
    const std::int64_t decorSeed = twin.nextInt(1048576);
    const double after = twin.nextDouble();

    SeededRandom atChance(seed);
    EXPECT_FALSE(randomDecor(atChance, kinds, colours, u, 0.18)) << "u equal to the chance gives none";
    // The next value can equal the twin's fifth only if exactly the same draws came before it. So
    // whether a look gets a decor does not disturb what its recipe draws later.
    EXPECT_EQ(atChance.nextDouble(), after) << "all four draws happen without a decor";

    SeededRandom above(seed);
    // The next double above u is the smallest chance that still admits the decor, so the limit is
    // tested from both sides with no gap between.
    const auto decor = randomDecor(above, kinds, colours, std::nextafter(u, 2.0), 0.18);
    ASSERT_TRUE(decor);
    EXPECT_EQ(*decor, (IconDecor{kind, colour, 0.18, decorSeed}));
    EXPECT_EQ(above.nextDouble(), after);
  }
}

TEST(IconStyleRoster, AGreyPrimaryGivesBoldARedGroundAndMonoANearGreyOneAtHueZero) {
  // This palette is put together directly, without normalize, so the primary is the exact grey
  // given here.
  const BrandPalette grey{Color::fromArgb(0xFF808080u), Color::fromArgb(0xFF202020u), Color::fromArgb(0xFFE0E0E0u)};
  for (std::int64_t seed = 1; seed <= 5; ++seed) {
    const HslColor bold = HslColor::fromColor(iconFillBaseColor(drawn(Id::neubrutal, seed, {}, grey).background));
    // A grey has no saturation of its own, so the 0.75 can only come from the recipe, which leaves
    // the hue at 0, the red end of the circle.
    EXPECT_NEAR(bold.s, 0.75, 0.01);
    // Hue wraps at 360, so the distance to 0 is measured both ways round: 359.5 counts as 0.5 and
    // passes, where a plain comparison would fail.
    EXPECT_NEAR(std::min(bold.h, 360 - bold.h), 0, 1.0);
    EXPECT_GE(bold.l, 0.59);
    EXPECT_LE(bold.l, 0.71);
    const HslColor mono = HslColor::fromColor(iconFillBaseColor(drawn(Id::mono, seed, {}, grey).background));
    EXPECT_NEAR(mono.s, 0.04, 0.02);
    EXPECT_NEAR(std::min(mono.h, 360 - mono.h), 0, 1.0);
  }
}

TEST(IconStyleRoster, TheFixedPartsOfTheRecipes) {
  for (std::int64_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    const IconCandidateDraft glass = drawn(Id::glass, seed);
    EXPECT_TRUE(glass.tile.enabled);
    EXPECT_EQ(glass.tile.finish, AppIconTileFinish::glass);
    EXPECT_GE(glass.tile.thickness, 0.012);
    EXPECT_LT(glass.tile.thickness, 0.02);
    // White at alpha 0x59, which is 89 of 255 or about 35 percent.
    EXPECT_EQ(iconFillBaseColor(glass.tile.fill).toArgb(), 0x59FFFFFFu);
    ASSERT_TRUE(glass.foregroundTint);
    EXPECT_EQ(glass.foregroundTint->id, "appicon_reimagine_tint");
    EXPECT_FALSE(glass.glyphTreatment);

    const IconCandidateDraft mesh = drawn(Id::mesh, seed);
    ASSERT_EQ(mesh.backgroundEffects.size(), 1u);
    EXPECT_EQ(mesh.backgroundEffects[0]->id, "appicon_bevel");
    EXPECT_DOUBLE_EQ(mesh.backgroundEffects[0]->opacity, 0.3);
    EXPECT_EQ(mesh.glyphTreatment, AppIconGlyphTreatment::gradient);

    const IconCandidateDraft bold = drawn(Id::neubrutal, seed);
    ASSERT_EQ(bold.foregroundEffects.size(), 1u);
    const auto* stroke = dynamic_cast<const StrokeEffect*>(bold.foregroundEffects[0].get());
    ASSERT_NE(stroke, nullptr);
    EXPECT_EQ(stroke->width, 26);
    EXPECT_EQ(iconFillBaseColor(stroke->fillStyle).toArgb(), 0xFF101216u);
    EXPECT_EQ(bold.glyphInk.toArgb(), 0xFF101216u);
    EXPECT_NE(bold.maskKind, AppIconMaskKind::squircle);

    const IconCandidateDraft night = drawn(Id::glow, seed);
    // The checked access makes an empty effect list fail the test with an exception before
    // anything is read from it.
    const auto* glow = dynamic_cast<const OuterGlowEffect*>(night.foregroundEffects.at(0).get());
    ASSERT_NE(glow, nullptr);
    EXPECT_NEAR(iconFillBaseColor(glow->fillStyle).a, 0.7, 1e-12);

    const IconCandidateDraft metal = drawn(Id::metallic, seed);
    EXPECT_EQ(metal.tile.finish, AppIconTileFinish::sheen);
    const auto* metalFill = dynamic_cast<const GradientFill*>(metal.tile.fill.get());
    ASSERT_NE(metalFill, nullptr) << "the Silver and Gold presets are gradients";
    // The ink is taken from the tile's own gradient, close to one corner, so glyph and rim match
    // whichever preset was drawn.
    EXPECT_EQ(metal.glyphInk, metalFill->sampleAt(FillPoint{0.05, 0.05}));

    const IconCandidateDraft framed = drawn(Id::framed, seed);
    EXPECT_TRUE(framed.tile.enabled);
    EXPECT_NEAR(iconFillBaseColor(framed.tile.fill).a, 0.85, 1e-12);
    // The tile is the ink colour at 0.85 alpha; setting the alpha to 1 lets the two be compared.
    EXPECT_EQ(iconFillBaseColor(framed.tile.fill).withAlpha(1), framed.glyphInk);
  }
}

TEST(IconCandidateDraft, CopiesReplaceWhatIsGivenAndClearFlagsWin) {
  IconCandidateDraft d = drawn(Id::duotone, 3);
  // The decor is set by hand, so the test does not depend on whether this seed draws one.
  d.decor = IconDecor{IconDecorKind::dots, Color::fromArgb(0xFF010203u), 0.2, 9};
  ASSERT_TRUE(d.foregroundTint);
  ASSERT_TRUE(d.glyphTreatment);
  const auto otherTint = std::make_shared<const ColorOverlayEffect>(EffectCommon{.id = "other"}, ColorOverlayFields{});

  const IconCandidateDraft kept = d.copyWith({});
  EXPECT_EQ(describe(kept), describe(d));

  // Decor and tint are given a new value and a clear flag at once, and the flag must win. The
  // glyph treatment gets only its flag.
  const IconCandidateDraft cleared = d.copyWith({.clearDecor = true,
                                                 .clearForegroundTint = true,
                                                 .clearGlyphTreatment = true,
                                                 .decor = IconDecor{},
                                                 .foregroundTint = otherTint});
  EXPECT_FALSE(cleared.decor);
  EXPECT_FALSE(cleared.foregroundTint);
  EXPECT_FALSE(cleared.glyphTreatment);

  const IconCandidateDraft changed =
      d.copyWith({.foregroundScale = 0.5, .foregroundTint = otherTint, .glyphInk = Color::fromArgb(0xFF00FF00u),
                  .maskKind = AppIconMaskKind::circle, .tile = AppIconBorder{.enabled = true}});
  EXPECT_EQ(changed.foregroundScale, 0.5);
  // This compares pointers: the copy holds the very effect that was passed in.
  EXPECT_EQ(changed.foregroundTint, otherTint);
  EXPECT_EQ(changed.glyphInk.toArgb(), 0xFF00FF00u);
  EXPECT_EQ(changed.maskKind, AppIconMaskKind::circle);
  EXPECT_TRUE(changed.tile.enabled);
  // Fields that were not named in the call keep the source's values.
  EXPECT_EQ(changed.decor, d.decor);
  EXPECT_EQ(changed.tone, d.tone);
  EXPECT_EQ(look_test::effectsText(changed.foregroundEffects), look_test::effectsText(d.foregroundEffects));
}

}  // namespace
}  // namespace kestrune

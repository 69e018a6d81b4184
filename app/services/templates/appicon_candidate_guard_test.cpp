// The candidate guard: collisions and the foreground scale, the spread of gradient grounds,
// faint decor, dark grounds kept dark, the ink made legible (recoloured, the ground shifted, the
// decor dropped, or the draft rejected) and the tile ring kept visible.
#include "app/services/templates/appicon_candidate_guard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/core/color/hsl_color.h"
#include "app/services/templates/appicon_effect_presets.h"
#include "app/services/templates/appicon_look_fixtures_test.h"
#include "app/services/templates/appicon_style_roster.h"
#include "app/services/templates/design/color_slot.h"

namespace kestrune {
namespace {

using look_test::describe;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Color argb(std::uint32_t v) { return Color::fromArgb(v); }
FillStylePtr solidOf(const Color& c) { return std::make_shared<const SolidFill>(c); }
// The stops sit at the two ends, 0.0 and 1.0, so the colour changes over the whole length; tests
// that need a narrower band build their gradient by hand.
FillStylePtr twoStops(std::uint32_t a, std::uint32_t b, double angle = 0) {
  return std::make_shared<const GradientFill>(
      GradientType::linear, std::vector<GradientStop>{{argb(a), 0.0}, {argb(b), 1.0}}, angle, FillPoint{0.5, 0.5}, 0.5);
}
// The colour's alpha goes into the fill, which is where _withInk reads it back when it recolours a
// tint.
std::shared_ptr<const ColorOverlayEffect> tintOf(const Color& c) {
  return std::make_shared<const ColorOverlayEffect>(EffectCommon{.id = "appicon_reimagine_tint"},
                                                    ColorOverlayFields{.fillStyle = solidOf(c)});
}

// A plain legible draft: dark ink on a light solid ground.
IconCandidateDraft plainDraft() {
  IconCandidateDraft d;
  d.background = solidOf(argb(0xFFF0F0F0u));
  d.glyphInk = argb(0xFF1A1A22u);
  // This scale lies inside the general range and below the ring limit, so resolveCollisions leaves
  // it alone and a test can change one thing at a time.
  d.foregroundScale = 0.7;
  d.tone = IconCandidateTone::light;
  return d;
}

const IconStyleFamily& family(IconStyleFamilyId id) { return iconStyleFamilyById(id); }

TEST(CandidateGuard, TheForegroundScaleIsHeldToItsRangeAndBelowARing) {
  struct Case {
    double scale;
    bool ring;
    double expected;
  };
  // The cases sit on and around the limits. Without a ring, 1.0 passes untouched, while 0.97 and
  // 0.3 are clamped to the nearest end. With a ring, 0.8 is still allowed and 0.9 falls to 0.78. A
  // scale that is not a number takes 0.95 or 0.78, depending on the ring.
  const Case cases[] = {{1.0, false, 1.0}, {0.97, false, 0.95}, {0.3, false, 0.5},  {0.9, true, 0.78},
                        {0.8, true, 0.8},  {1.0, true, 0.78},   {0.7, false, 0.7},  {kNaN, false, 0.95},
                        {kNaN, true, 0.78}};
  for (const Case& c : cases) {
    IconCandidateDraft d = plainDraft();
    d.foregroundScale = c.scale;
    d.tile.enabled = c.ring;
    // Exact equality is right here, because the result is either the input itself or one of the
    // constants.
    EXPECT_EQ(resolveCollisions(d).foregroundScale, c.expected) << c.scale << (c.ring ? " with a ring" : "");
  }
}

TEST(CandidateGuard, EffectsThatFightTheTileAndTintsThatFlattenATreatmentGo) {
  IconCandidateDraft d = plainDraft();
  // The sheen is listed twice, on both sides of the glass edge, so removing only the first match
  // would fail the size check below.
  d.backgroundEffects = {appIconEffectPresetById("appicon_sheen").build(),
                         appIconEffectPresetById("appicon_glassedge").build(),
                         appIconEffectPresetById("appicon_sheen").build()};
  d.tile.finish = AppIconTileFinish::sheen;
  const IconCandidateDraft sheen = resolveCollisions(d);
  ASSERT_EQ(sheen.backgroundEffects.size(), 1u);
  EXPECT_EQ(sheen.backgroundEffects[0]->id, "appicon_glassedge");

  // The earlier call worked on a copy, so the draft still holds its three effects; this finish
  // removes the glass edge and leaves both sheens.
  d.tile.finish = AppIconTileFinish::edgeLight;
  const IconCandidateDraft edge = resolveCollisions(d);
  ASSERT_EQ(edge.backgroundEffects.size(), 2u);
  EXPECT_EQ(edge.backgroundEffects[0]->id, "appicon_sheen");

  d.tile.finish = AppIconTileFinish::none;
  EXPECT_EQ(resolveCollisions(d).backgroundEffects.size(), 3u);

  // With the finish back at none, what follows depends on the glyph treatment alone.
  d.foregroundTint = tintOf(argb(0xFFFFFFFFu));
  for (const auto treatment : {AppIconGlyphTreatment::gradient, AppIconGlyphTreatment::outline,
                               AppIconGlyphTreatment::shadow}) {
    d.glyphTreatment = treatment;
    EXPECT_FALSE(resolveCollisions(d).foregroundTint) << appIconGlyphTreatmentName(treatment);
  }
  // A flat treatment and no treatment at all are the two cases in which a tint may stay.
  d.glyphTreatment = AppIconGlyphTreatment::flat;
  EXPECT_TRUE(resolveCollisions(d).foregroundTint);
  d.glyphTreatment.reset();
  EXPECT_TRUE(resolveCollisions(d).foregroundTint);
}

TEST(CandidateGuard, OnlyAGradientThatVariesTooMuchUnderTheGlyphIsDrawnTogether) {
  IconCandidateDraft d = plainDraft();
  // Comparing the pointers shows that the very same fill came back, not an equal one built anew.
  EXPECT_EQ(guardSpread(d).background, d.background);  // a solid ground has no spread
  EXPECT_EQ(spreadOf(d), 1.0);

  // Black to white across the middle, so the probes see both.
  d.background = std::make_shared<const GradientFill>(
      GradientType::linear, std::vector<GradientStop>{{argb(0xFF000000u), 0.4}, {argb(0xFFFFFFFFu), 0.6}}, 0.0,
      FillPoint{0.5, 0.5}, 0.5);
  // At scale 0.7 the corner probes lie at about 0.312 and 0.688 on both axes, beyond the stops at
  // 0.4 and 0.6.
  ASSERT_GT(spreadOf(d), 6.0);
  const IconCandidateDraft guarded = guardSpread(d);
  const auto* contracted = dynamic_cast<const GradientFill*>(guarded.background.get());
  ASSERT_NE(contracted, nullptr);
  // The mean of black and white is 0.5, so a quarter of the way moves 0 to 0.125 and 1 to 0.875.
  EXPECT_NEAR(contracted->stops[0].color.r, 0.125, 1e-9);  // a quarter of the way to the mean grey
  EXPECT_NEAR(contracted->stops[1].color.r, 0.875, 1e-9);
  // Only the colours are drawn together; the stops keep their positions.
  EXPECT_EQ(contracted->stops[1].position, 0.6);

  d.background = twoStops(0xFF6D5BFFu, 0xFF7B6BFFu);
  EXPECT_LT(spreadOf(d), 6.0);
  EXPECT_EQ(guardSpread(d).background, d.background);

  // A stop that is not a number counts as spread too far.
  d.background = std::make_shared<const GradientFill>(
      GradientType::linear, std::vector<GradientStop>{{Color{1, kNaN, 0, 0}, 0.0}, {argb(0xFFFFFFFFu), 1.0}}, 0.0,
      FillPoint{0.5, 0.5}, 0.5);
  // A different pointer means the fill was rebuilt, which is as much as can be checked when a
  // channel is not a number.
  EXPECT_NE(guardSpread(d).background, d.background);
}

TEST(CandidateGuard, DecorIsKeptFaint) {
  struct Case {
    double opacity, expected;
  };
  // An opacity of exactly 0.3 is not above the limit and stays, and one that is not a number is
  // treated as too strong.
  for (const Case c : {Case{0.5, 0.3}, Case{kNaN, 0.3}, Case{0.2, 0.2}, Case{0.3, 0.3}}) {
    IconCandidateDraft d = plainDraft();
    d.decor = IconDecor{IconDecorKind::rings, argb(0xFF123456u), c.opacity, 77};
    const IconCandidateDraft guarded = guardDecor(d);
    ASSERT_TRUE(guarded.decor);
    EXPECT_EQ(guarded.decor->opacity, c.expected) << c.opacity;
    // The seed and kind must survive the fading, since they decide which shapes are drawn.
    EXPECT_EQ(guarded.decor->seed, 77);
    EXPECT_EQ(guarded.decor->kind, IconDecorKind::rings);
  }
}

TEST(CandidateGuard, DarkGroundsOfFamiliesThatAreNotVividAreDarkened) {
  struct Case {
    IconStyleFamilyId family;
    IconCandidateTone tone;
    double lightness, expected;
  };
  const Case cases[] = {
      {IconStyleFamilyId::glow, IconCandidateTone::dark, 0.5, 0.5},      // vivid: kept
      {IconStyleFamilyId::framed, IconCandidateTone::dark, 0.30, 0.18},  // once
      {IconStyleFamilyId::duotone, IconCandidateTone::dark, 0.70, 0.34}, // three times, still above
      {IconStyleFamilyId::framed, IconCandidateTone::dark, 0.25, 0.25},
      {IconStyleFamilyId::flat, IconCandidateTone::light, 0.70, 0.70},
  };
  for (const Case& c : cases) {
    IconCandidateDraft d = plainDraft();
    d.tone = c.tone;
    // A solid ground has the same lightness in all 25 grid cells, so the mean equals the case's
    // own value and the steps can be counted: 0.70 goes to 0.58, 0.46 and 0.34.
    d.background = solidOf(withL(argb(0xFF3366CCu), c.lightness));
    const IconCandidateDraft guarded = guardTone(d, family(c.family));
    EXPECT_NEAR(HslColor::fromColor(iconFillBaseColor(guarded.background)).l, c.expected, 1e-9)
        << iconStyleFamilyIdName(c.family) << " at " << c.lightness;
  }
}

TEST(CandidateGuard, TheWorstInkIsMeasuredAtTheGlyphProbesThroughTheDecor) {
  const auto probes = glyphProbeUvs(1.0);
  EXPECT_DOUBLE_EQ(probes[0].x, 0.5);
  // The order is part of the contract tested here: the centre first, index 1 with both coordinates
  // lowered, index 2 with only x raised, and index 4 with both raised.
  EXPECT_DOUBLE_EQ(probes[1].x, 0.5 - 0.2688888888888889);
  EXPECT_DOUBLE_EQ(probes[4].y, 0.5 + 0.2688888888888889);
  // The offset grows in proportion to the scale, so half the scale gives half the distance from
  // the centre.
  EXPECT_DOUBLE_EQ(glyphProbeUvs(0.5)[2].x, 0.5 + 0.5 * 0.2688888888888889);

  // On a ramp the worst probe is the one whose ground is nearest the ink; the first of equals.
  const FillStylePtr ramp = twoStops(0xFF000000u, 0xFFFFFFFFu);
  const Color ink = argb(0xFF000000u);
  const auto [worst, where] = worstInkAgainstGround(ramp, std::nullopt, ink, 1.0);
  double least = 100;
  Color expected;
  for (const FillPoint& p : probes) {
    const Color c = iconFillSampleAt(ramp, p);
    // The strict comparison matches the one in worstInkAgainstGround, so both pick the same probe
    // when two contrasts are equal.
    if (contrastRatio(ink, c) < least) least = contrastRatio(ink, c), expected = c;
  }
  // Makes sure the worst probe is not the centre, otherwise a measurement of the centre alone
  // would also pass.
  EXPECT_LT(least, contrastRatio(ink, iconFillSampleAt(ramp, probes[0])));
  EXPECT_DOUBLE_EQ(worst, least);
  EXPECT_EQ(where, expected);

  const IconDecor halfWhite{IconDecorKind::orbs, argb(0xFFFFFFFFu), 0.5, 1};
  // White decor at half opacity over black makes the ink face a mid grey of 0.5, not the black
  // ground behind it.
  const auto [through, seen] = worstInkAgainstGround(solidOf(argb(0xFF000000u)), halfWhite, argb(0xFFFFFFFFu), 0.7);
  EXPECT_NEAR(seen.r, 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(through, contrastRatio(argb(0xFFFFFFFFu), Color{1, 0.5, 0.5, 0.5}));

  // Ink that is not a number spoils the ratio at each probe, so the answer falls back to zero and
  // the ramp's first stop, black.
  const auto [none, fallback] = worstInkAgainstGround(ramp, std::nullopt, Color{1, kNaN, 0, 0}, 0.7);
  EXPECT_EQ(none, 0.0);
  EXPECT_EQ(fallback, argb(0xFF000000u));
}

TEST(CandidateGuard, WhiteInkOnMidGreyShiftsTheGroundOnce) {
  IconCandidateDraft d = plainDraft();
  d.background = solidOf(argb(0xFFAAAAAAu));
  d.glyphInk = argb(0xFFFFFFFFu);
  ASSERT_NEAR(contrastRatio(d.glyphInk, argb(0xFFAAAAAAu)), 2.32, 0.01);
  // This draft has no tint and no treatment, so the recolouring is skipped and the ground moves at
  // once. White ink is light, so the step is downwards.
  const GuardResult r = guardInk(d, 3.0);
  ASSERT_TRUE(r.draft);
  EXPECT_EQ(r.draft->glyphInk, d.glyphInk);
  const Color ground = iconFillBaseColor(r.draft->background);
  // Lightness 170/255 is about 0.667; less 0.12 it is 0.547, which is 139.4 on the 255 scale.
  EXPECT_NEAR(ground.r * 255, 139.4, 0.5);
  EXPECT_NEAR(r.contrast, 3.39, 0.02);
}

TEST(CandidateGuard, ATintedDraftIsRecolouredTheTintKeepingItsAlpha) {
  IconCandidateDraft d = plainDraft();
  d.background = solidOf(argb(0xFFFFFFFFu));
  d.glyphInk = argb(0xFFB0B0B0u);
  d.foregroundTint = tintOf(argb(0x80B0B0B0u));
  // The grey ink reaches only about 2.2 on white, so it has to change, and the tint is what allows
  // it to be recoloured.
  const GuardResult r = guardInk(d, 3.0);
  ASSERT_TRUE(r.draft);
  EXPECT_GE(r.contrast, 3.0);
  EXPECT_LT(HslColor::fromColor(r.draft->glyphInk).l, HslColor::fromColor(d.glyphInk).l);  // walked darker
  EXPECT_EQ(iconFillBaseColor(r.draft->background), argb(0xFFFFFFFFu));                     // the ground stays
  const Color tint = iconFillBaseColor(r.draft->foregroundTint->fillStyle);
  // Both alphas are set to 1 so that only the colour is compared; the tint's own alpha is checked
  // on the next line.
  EXPECT_EQ(tint.withAlpha(1), r.draft->glyphInk.withAlpha(1));
  EXPECT_NEAR(tint.a, 128 / 255.0, 1e-12);
}

TEST(CandidateGuard, ADecorThatHidesTheInkIsDroppedAndAHopelessDraftRejected) {
  IconCandidateDraft covered = plainDraft();
  covered.background = solidOf(argb(0xFF000000u));
  covered.glyphInk = argb(0xFFFFFFFFu);
  // At full opacity the decor hides the black ground, so the white ink is measured against white
  // and shifting the ground cannot help.
  covered.decor = IconDecor{IconDecorKind::orbs, argb(0xFFFFFFFFu), 1.0, 3};
  const GuardResult dropped = guardInk(covered, 3.0);
  ASSERT_TRUE(dropped.draft);
  EXPECT_FALSE(dropped.draft->decor);
  // Black and white give the highest possible ratio, 21, once the decor is gone.
  EXPECT_NEAR(dropped.contrast, 21, 1e-9);

  IconCandidateDraft hopeless = plainDraft();
  hopeless.background = solidOf(argb(0xFFFFFFFFu));
  hopeless.glyphInk = argb(0xFFFFFFFFu);
  // There is no tint, treatment or decor to change, so only the two ground steps remain. They
  // bring white down to a lightness of 0.76, which gives white ink a contrast of about 1.8.
  const GuardResult rejected = guardCandidate(hopeless, family(IconStyleFamilyId::flat));
  EXPECT_FALSE(rejected.draft);
  EXPECT_EQ(rejected.contrast, 0.0);
}

TEST(CandidateGuard, EmbossAcceptsInkThatOtherFamiliesMustCorrect) {
  IconCandidateDraft d = plainDraft();
  d.background = solidOf(argb(0xFF7A7A7Au));
  d.glyphInk = argb(0xFFB4B4B4u);
  const double measured = contrastRatio(d.glyphInk, argb(0xFF7A7A7Au));
  ASSERT_GT(measured, 1.6);
  ASSERT_LT(measured, 3.0);
  const GuardResult emboss = guardCandidate(d, family(IconStyleFamilyId::emboss));
  ASSERT_TRUE(emboss.draft);
  // The contrast equals the plain ratio of the two greys, so the ink and ground were accepted as
  // they came.
  EXPECT_DOUBLE_EQ(emboss.contrast, measured);
  EXPECT_EQ(describe(*emboss.draft), describe(resolveCollisions(d)));
  const GuardResult flat = guardCandidate(d, family(IconStyleFamilyId::flat));
  // The flat family may reject this draft, so its contrast is checked only when one comes back.
  if (flat.draft) {
    EXPECT_GE(flat.contrast, 3.0);
  }
}

TEST(CandidateGuard, ARingLostOnTheGroundIsRepaintedOrDropped) {
  IconCandidateDraft d = plainDraft();
  d.background = solidOf(argb(0xFFFFFFFFu));
  d.tile = AppIconBorder{.enabled = true, .thickness = 0.02, .fill = solidFill(0x59FFFFFFu)};
  const IconCandidateDraft repainted = guardRing(d);
  EXPECT_TRUE(repainted.tile.enabled);
  // White on white has a contrast of 1, below the 1.5 a ring needs. The new colour is dark, and
  // the faint alpha of the old ring is kept.
  EXPECT_EQ(iconFillBaseColor(repainted.tile.fill), argb(0xFF1A1A22u).withAlpha(0x59 / 255.0));
  EXPECT_EQ(repainted.tile.thickness, 0.02);

  // The first stop stands for the whole gradient in the contrast check; it is white on white, so
  // this ring is lost too, and a gradient is dropped and not repainted.
  d.tile.fill = twoStops(0xFFFFFFFFu, 0xFFF0F0F0u);
  EXPECT_FALSE(guardRing(d).tile.enabled);

  d.tile.fill = solidFill(0xFF000000u);
  EXPECT_EQ(guardRing(d).tile.fill, d.tile.fill);
  // The same fill was repainted above; with the ring switched off the guard returns before it
  // measures anything.
  d.tile = AppIconBorder{.enabled = false, .fill = solidFill(0x59FFFFFFu)};
  EXPECT_EQ(guardRing(d).tile.fill, d.tile.fill);
}

TEST(CandidateGuard, GuardedDraftsOfEveryFamilyReachTheirMinimum) {
  const BrandPalette palette = BrandPalette::normalize({argb(0xFF6D5BFFu), argb(0xFF22D3EEu), argb(0xFFFF8A3Cu)});
  int accepted = 0;
  for (const IconStyleFamily& f : kIconStyleFamilies()) {
    for (std::int64_t seed = 1; seed <= 6; ++seed) {
      // A fresh generator for each seed makes a failing pair of family and seed repeatable on its
      // own.
      SeededRandom random(seed);
      const GuardResult r = guardCandidate(f.build(palette, random, std::nullopt), f);
      if (!r.draft) {
        EXPECT_EQ(r.contrast, 0.0);
        continue;
      }
      ++accepted;
      EXPECT_GE(r.contrast, f.minInkContrast) << f.label << " " << seed;
      // Measuring the returned draft again shows that the reported contrast belongs to it, and
      // that the ring step changed neither ground, decor, ink nor scale.
      const auto [worst, ground] = worstInkAgainstGround(r.draft->background, r.draft->decor, r.draft->glyphInk,
                                                         r.draft->foregroundScale);
      EXPECT_DOUBLE_EQ(worst, r.contrast) << f.label << " " << seed;
    }
  }
  // Without this count the test would also pass if the guard rejected nearly everything.
  EXPECT_GT(accepted, 60);
}

}  // namespace
}  // namespace kestrune

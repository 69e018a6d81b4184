/*
 * Checks the theme built from two of the app's palettes, the QPalette made from it, and the
 * interpolation between two themes. Each test applies a palette to KestruneColors before it calls
 * fromPalette, because the primary colour comes from that shared state and not from the argument.
 * The tests that apply the light palette put classicDark back afterwards, so the shared colours do
 * not stay light for whatever runs next in the process.
 */
#include "app/vellicor_app/theme/kestrune_theme.h"

#include <gtest/gtest.h>

#include "app/vellicor_app/theme/app_theme.h"

namespace kestrune {
namespace {

const KestrunePalette& paletteOf(AppThemeId id) { return appThemeOption(id).palette; }

TEST(KestruneTheme, ClassicDarkTakesItsColoursFromThePaletteAndTheAccent) {
  const KestrunePalette& p = paletteOf(AppThemeId::classicDark);
  KestruneColors::applyTheme(p);
  const KestruneThemeData t = KestruneTheme::fromPalette(p);
  EXPECT_EQ(t.brightness, Brightness::dark);
  EXPECT_FALSE(t.splash);
  // toArgb puts alpha in the top byte: 0xFF222B40 is opaque, with red 0x22, green 0x2B and blue
  // 0x40. The window colour of the QPalette below must give the same number.
  EXPECT_EQ(t.scaffoldBackground.toArgb(), 0xFF222B40u);
  EXPECT_EQ(t.scheme.primary.toArgb(), 0xFF6366F1u);
  // On a dark palette the on-colour is the base.
  EXPECT_EQ(t.scheme.onPrimary, p.base);
  EXPECT_EQ(t.scheme.secondary, p.lavender);
  EXPECT_EQ(t.scheme.error, p.red);
  EXPECT_EQ(t.scheme.onSurface, p.textPrimary);
  EXPECT_EQ(t.appBar.background, p.surface);
  EXPECT_EQ(t.tooltip.background, p.border);
  EXPECT_EQ(t.tooltip.waitMs, 500);
  EXPECT_EQ(t.bodySmall.color, p.textMuted);
  EXPECT_EQ(t.labelSmall, (KestruneTextStyleData{11, p.textFaint}));
  EXPECT_EQ(t.scrollbar.thumb, p.borderStrong.withAlpha(0.5));
  const QPalette q = t.toQPalette();
  EXPECT_EQ(q.color(QPalette::Window).rgba(), 0xFF222B40u);
  EXPECT_EQ(q.color(QPalette::Highlight).rgba(), 0xFF6366F1u);
}

TEST(KestruneTheme, ALightPaletteHasWhiteOnColours) {
  const KestrunePalette& p = paletteOf(AppThemeId::light);
  KestruneColors::applyTheme(p);
  const KestruneThemeData t = KestruneTheme::fromPalette(p);
  EXPECT_EQ(t.brightness, Brightness::light);
  for (const Color& on : {t.scheme.onPrimary, t.scheme.onSecondary, t.scheme.onError}) {
    EXPECT_EQ(on.toArgb(), 0xFFFFFFFFu);
  }
  KestruneColors::applyTheme(paletteOf(AppThemeId::classicDark));
}

TEST(KestruneTheme, TheCrossFadeMovesColoursLinearlyAndSwitchesTheBrightnessAtTheHalf) {
  KestruneColors::applyTheme(paletteOf(AppThemeId::classicDark));
  // Each theme is built right after its own palette is applied. Built together after a single
  // applyTheme, both would carry the same primary colour.
  const KestruneThemeData dark = KestruneTheme::fromPalette(paletteOf(AppThemeId::classicDark));
  KestruneColors::applyTheme(paletteOf(AppThemeId::light));
  const KestruneThemeData light = KestruneTheme::fromPalette(paletteOf(AppThemeId::light));
  KestruneColors::applyTheme(paletteOf(AppThemeId::classicDark));
  EXPECT_EQ(KestruneThemeData::lerp(dark, light, 0), dark);
  EXPECT_EQ(KestruneThemeData::lerp(dark, light, 1), light);
  // At 0.25 a channel has gone a quarter of the way, while the brightness, which has no values in
  // between, is still dark; at exactly 0.5 it is already light.
  const KestruneThemeData quarter = KestruneThemeData::lerp(dark, light, 0.25);
  EXPECT_EQ(quarter.brightness, Brightness::dark);
  EXPECT_EQ(KestruneThemeData::lerp(dark, light, 0.5).brightness, Brightness::light);
  EXPECT_NEAR(quarter.scaffoldBackground.r,
              dark.scaffoldBackground.r + 0.25 * (light.scaffoldBackground.r - dark.scaffoldBackground.r), 1e-12);
  EXPECT_NEAR(quarter.scheme.primary.b, dark.scheme.primary.b + 0.25 * (light.scheme.primary.b - dark.scheme.primary.b),
              1e-12);
}

}  // namespace
}  // namespace kestrune

/*
 * Checks the theme options, the palette provider together with the static accents, and the cutting
 * of text into brand spans. The provider test runs in its own container with a fixed start theme,
 * while the accents it applies are process-wide and have to be put back at the end. The span test
 * is a table whose rows are compared whole, text and style.
 */
#include "app/vellicor_app/theme/app_theme.h"

#include <gtest/gtest.h>

#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

TEST(AppTheme, OptionsAndPalettes) {
  const auto& options = appThemeOptions();
  ASSERT_EQ(options.size(), 9u);
  std::vector<std::string> labels;
  for (const auto& o : options) labels.push_back(o.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Dark", "Midnight", "Espresso", "Classic Dark", "Carbon", "Indigo",
                                              "Pale Slate", "Sepia", "Light"}));
  EXPECT_EQ(appThemeOption(AppThemeId::light).icon, appThemeOption(AppThemeId::sepia).icon);
  EXPECT_EQ(appThemeOption(AppThemeId::classicDark).palette.accent.toArgb(), 0xFF6366F1u);
  const auto& light = appThemeOption(AppThemeId::light).palette;
  EXPECT_EQ(light.brightness, Brightness::light);
  // Slot positions: the 7th is textFaint, the 24th colour is the accent.
  const auto& dark = appThemeOption(AppThemeId::dark).palette;
  // Slots count from zero, so index 6 is the 7th colour.
  EXPECT_EQ(dark.colorSlots()[6].toArgb(), 0xFF3A3A45u);
  EXPECT_EQ(dark.colorSlots()[0].toArgb(), 0xFF0B0B10u);
  // Turning an id into its name and back must give the same id; three of the nine are sampled.
  for (AppThemeId id : {AppThemeId::dark, AppThemeId::sepia, AppThemeId::paleSlate}) {
    EXPECT_EQ(appThemeFromName(appThemeName(id)), id);
  }
}

TEST(AppTheme, PaletteProviderFollowsTheThemeAndAccentsFollowTheirPalette) {
  toolkit::ProviderContainer c;
  c.overrideWith(appThemeProvider, [](toolkit::Ref&) { return AppThemeNotifier::fixed(AppThemeId::dark); });
  std::vector<std::uint32_t> accents;
  auto sub = c.listen(kestrunePaletteProvider, [&](const KestrunePalette& p) { accents.push_back(p.accent.toArgb()); });
  EXPECT_EQ(c.read(kestrunePaletteProvider).accent.toArgb(), 0xFF8B5CF6u);
  toolkit::testing::await(c.notifier(appThemeProvider).setTheme(AppThemeId::espresso));
  // One entry only: listening does not report the dark accent already in effect, so just the
  // change to espresso is recorded.
  EXPECT_EQ(accents, (std::vector<std::uint32_t>{0xFFFF7A5Cu}));

  KestruneColors::applyTheme(c.read(kestrunePaletteProvider));
  EXPECT_EQ(KestruneColors::accent().toArgb(), 0xFFFF7A5Cu);
  EXPECT_EQ(KestruneColors::accentGradient().size(), 2u);
  // Restores the dark palette's accents, because the static copy outlives this test and later
  // tests would otherwise read espresso's.
  KestruneColors::applyTheme(appThemeOption(AppThemeId::dark).palette);
}

TEST(BrandSpans, SetTheFamilyWordInTheBrandFont) {
  toolkit::TextStyle base;
  base.fontSize = 13;
  const auto brand = brandStyleFrom(base);
  EXPECT_EQ(brand.fontFamily, kBrandFontFamily);
  EXPECT_EQ(brand.fontSize, 13);
  struct Row {
    std::string text;
    std::vector<TextSpan> spans;
  };
  const Row rows[] = {
      {"", {{"", base}}},
      {"Export failed", {{"Export failed", base}}},
      {"Open Kestrune", {{"Open ", base}, {"Kestrune", brand}}},
      {"Kestrune", {{"Kestrune", brand}}},
      {"Try Kestrune now", {{"Try ", base}, {"Kestrune", brand}, {" now", base}}},
      {"Kestrune Kestrune", {{"Kestrune", brand}, {" ", base}, {"Kestrune", brand}}},
      {"kestrune", {{"kestrune", base}}},  // case-sensitive
  };
  // Printing the text names the failing row, since the loop carries on after a mismatch.
  for (const auto& r : rows) EXPECT_EQ(brandSpans(r.text, base), r.spans) << r.text;
}

}  // namespace
}  // namespace kestrune

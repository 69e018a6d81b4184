#include "app/ui/widgets/kestrune_fonts.h"

#include <gtest/gtest.h>

#include <QRawFont>

#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/testing/harness.h"
#include "app/vellicor_app/theme/app_theme.h"

namespace kestrune {
namespace {

QRawFont rawFont(const char* family) {
  QFont f(QString::fromUtf8(family));
  f.setPixelSize(16);
  return QRawFont::fromFont(f);
}

TEST(BundledFonts, HoldEveryGlyphTheKitDraws) {
  ASSERT_TRUE(testing::bundledFontsLoaded());
  const QRawFont phosphor = rawFont(kPhosphorFontFamily);
  ASSERT_EQ(phosphor.familyName(), kPhosphorFontFamily);
  for (char32_t cp : glyphs::kPhosphorCodePoints) EXPECT_TRUE(phosphor.supportsCharacter(uint(cp))) << std::hex << uint32_t(cp);
  const QRawFont own = rawFont(kKestruneFontFamily);
  ASSERT_EQ(own.familyName(), kKestruneFontFamily);
  for (char32_t cp : glyphs::kKestruneFontCodePoints) EXPECT_TRUE(own.supportsCharacter(uint(cp))) << std::hex << uint32_t(cp);
  EXPECT_FALSE(own.supportsCharacter(uint('A')));  // an icon font only

  const QRawFont brand = rawFont(kBrandFontFamily);
  ASSERT_EQ(brand.familyName(), kBrandFontFamily);
  for (QChar c : QString::fromUtf8(kBrandWord)) EXPECT_TRUE(brand.supportsCharacter(c));
  for (const char* family : {kUiFontFamily, kMonoFontFamily}) {
    const QRawFont ui = rawFont(family);
    EXPECT_EQ(ui.familyName(), family);
    // Tabular figures: every digit as wide as the others.
    const auto zero = ui.advancesForGlyphIndexes(ui.glyphIndexesForString("0"));
    for (QChar d : QString("123456789")) {
      EXPECT_DOUBLE_EQ(ui.advancesForGlyphIndexes(ui.glyphIndexesForString(d)).at(0).x(), zero.at(0).x()) << family;
    }
  }
}

}  // namespace
}  // namespace kestrune

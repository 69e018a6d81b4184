/*
 * Pins the palette-derived surface styles to literal expected values, so a change to a palette
 * entry, an opacity or a rounding rule shows up as a named mismatch. Flat colours are checked in a
 * table with one column per theme; the accent, gradient, shadow, sheen and glow helpers are
 * checked by interaction state. The last tests measure the edge light twice: first its depth as a
 * number, then its alpha in pixels painted into a transparent image. Palettes come from the shared
 * theme list, so an edit there can require new expectations here.
 */
#include "app/vellicor_app/theme/kestrune_design_tokens.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdio>
#include <string>

namespace kestrune {
namespace {

using Fn = std::function<Color(const KestrunePalette&)>;

// Formats as eight zero-padded uppercase digits, so a failed comparison prints readable channels
// such as "4D8B5CF6" instead of a decimal number. Eight digits and the terminator fit in the 16
// bytes.
std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// Fixes the column order of the token table: column i of each row belongs to kOrder[i], six dark
// themes and then three light ones. Reordering this array without reordering the rows would
// compare themes against each other's colours.
const AppThemeId kOrder[] = {AppThemeId::dark,      AppThemeId::midnight, AppThemeId::espresso,
                             AppThemeId::classicDark, AppThemeId::carbon, AppThemeId::indigo,
                             AppThemeId::paleSlate, AppThemeId::sepia,    AppThemeId::light};

// One token with its expected 0xAARRGGBB value per theme. The 9 must match both the length of
// kOrder and the loop bound in the test below.
struct TokenRow {
  const char* name;
  Fn fn;
  std::uint32_t values[9];
};

TEST(DesignTokens, ResolveToTheColoursOfEveryPalette) {
  using T = KestruneDesignTokens;
  using L = KestruneLightFx;
  // Many rows show a split between dark and light themes. The card background is the palette's
  // surface in Dark (0x1A1A21) but its base in Light (0xFFFFFF), and the divider is the border
  // colour at 0.6 in dark themes (0x99) and 0.8 in light ones (0xCC). The high byte is alpha,
  // rounded half up: a hover rim at 0.30 gives 76.5, hence 77 or 0x4D. Lit surfaces have to come
  // out opaque, unlike the fills of the same level.
  const TokenRow rows[] = {
      {"card background", T::cardBackgroundOf,
       {0xFF1A1A21, 0xFF161D33, 0xFF241D17, 0xFF2D3850, 0xFF343A40, 0xFF42485C, 0xFFE9ECEF, 0xFFFFFBF4, 0xFFFFFFFF}},
      {"input background", T::inputBackgroundOf,
       {0xFF0F0F14, 0xFF0C1120, 0xFF100C09, 0xFF222B40, 0xFF272B30, 0xFF373C4E, 0xFFE9ECEF, 0xFFFFFBF4, 0xFFFFFFFF}},
      {"panel background", T::panelBackgroundOf,
       {0xF20B0B10, 0xF20A0E1A, 0xF214100D, 0xF2161C28, 0xF2212529, 0xF2292E3D, 0xFFADB5BD, 0xFFF0E8D8, 0xFFECEDF1}},
      {"divider", T::dividerColorOf,
       {0x9924242D, 0x99202A45, 0x99322820, 0x993B4660, 0x9942484E, 0x9950566D, 0xCC959DA6, 0xCCDECFB0, 0xCCD3D6DE}},
      {"input hover border", T::inputHoverBorderOf,
       {0x9924242D, 0x99202A45, 0x99322820, 0x993B4660, 0x9942484E, 0x9950566D, 0xFFA3ABB4, 0xFFE9DFC9, 0xFFE3E5EA}},
      {"input pressed background", T::inputPressedBackgroundOf,
       {0xD924242D, 0xD9202A45, 0xD9322820, 0xD93B4660, 0xD942484E, 0xD950566D, 0xFF959DA6, 0xFFDECFB0, 0xFFD3D6DE}},
      {"selected border", T::selectedBorderOf,
       {0x8C8B5CF6, 0x8C6C8CFF, 0x8CFF7A5C, 0x8C6366F1, 0x8C5B8DEF, 0x8C6F5FED, 0xB33A6BCC, 0xB3C2683C, 0xB38B5CF6}},
      {"selected background", T::selectedBackgroundOf,
       {0x1A8B5CF6, 0x1A6C8CFF, 0x1AFF7A5C, 0x1A6366F1, 0x1A5B8DEF, 0x1A6F5FED, 0x1A3A6BCC, 0x1AC2683C, 0x1A8B5CF6}},
      {"fill, hover", [](const KestrunePalette& p) { return L::fillColorOf(p, GlowLevel::hover); },
       {0x2E3A3A45, 0x2E3C496B, 0x2E564536, 0x2E6B7589, 0x2E5A6169, 0x2E757C95, 0x2E6C757D, 0x2EA89878, 0x2E8D95A6}},
      {"fill, engaged", [](const KestrunePalette& p) { return L::fillColorOf(p, GlowLevel::engaged); },
       {0x298B5CF6, 0x296C8CFF, 0x29FF7A5C, 0x296366F1, 0x295B8DEF, 0x296F5FED, 0x293A6BCC, 0x29C2683C, 0x298B5CF6}},
      {"rim, hover", [](const KestrunePalette& p) { return L::rimColorOf(p, GlowLevel::hover); },
       {0x4D8B5CF6, 0x4D6C8CFF, 0x4DFF7A5C, 0x4D6366F1, 0x4D5B8DEF, 0x4D6F5FED, 0x663A6BCC, 0x66C2683C, 0x668B5CF6}},
      {"rim, engaged", [](const KestrunePalette& p) { return L::rimColorOf(p, GlowLevel::engaged); },
       {0xD98B5CF6, 0xD96C8CFF, 0xD9FF7A5C, 0xD96366F1, 0xD95B8DEF, 0xD96F5FED, 0xFF3A6BCC, 0xFFC2683C, 0xFF8B5CF6}},
      {"lit surface, hover", [](const KestrunePalette& p) { return L::litSurfaceOf(p, GlowLevel::hover); },
       {0xFF2E2A41, 0xFF283458, 0xFF473026, 0xFF3F496F, 0xFF454F5E, 0xFF53577A, 0xFF8E99A9, 0xFFDCC7A7, 0xFFCDCCE0}},
      {"lit surface, selected", [](const KestrunePalette& p) { return L::litSurfaceOf(p, GlowLevel::selected); },
       {0xFF372E51, 0xFF2E3C66, 0xFF57372B, 0xFF424C7A, 0xFF47546B, 0xFF565884, 0xFF8896AB, 0xFFDAC1A0, 0xFFC9C5E1}},
      {"lit surface, engaged", [](const KestrunePalette& p) { return L::litSurfaceOf(p, GlowLevel::engaged); },
       {0xFF3D315D, 0xFF324272, 0xFF633C2E, 0xFF454E83, 0xFF485975, 0xFF57588C, 0xFF8594AD, 0xFFD9BC9B, 0xFFC6C0E2}},
  };
  for (const auto& row : rows) {
    for (int i = 0; i < 9; ++i) {
      // The lookup goes by id, so the test does not depend on the order in which the theme list is
      // stored.
      const auto& option = appThemeOption(kOrder[i]);
      EXPECT_EQ(hex(row.fn(option.palette).toArgb()), hex(row.values[i])) << row.name << " of " << option.label;
    }
  }
}

TEST(LightFx, ShiftsTheLightnessOfTheAccentAndOfTheCallToActionGradient) {
  struct Row {
    AppThemeId id;
    std::uint32_t accent, hovered, pressed;
    std::vector<std::uint32_t> gradientHovered, gradientPressed;
  };
  // Colours are written without alpha. The gradient columns are shifted from the palette's own
  // gradient stops, not from the accent: Pale Slate has accent 0x3A6BCC, yet its hovered gradient
  // starts at 0x6892E0, which is the lightened stop 0x4F80DB.
  const Row rows[] = {
      {AppThemeId::dark, 0x8B5CF6, 0xA079F8, 0x7A44F5, {0xA079F8, 0xEF64A8, 0xF6AA28}, {0x7A44F5, 0xEA318C, 0xDD8E09}},
      {AppThemeId::midnight, 0x6C8CFF, 0x8BA4FF, 0x5278FF, {0x8BA4FF, 0xA079F8, 0xD18AFF}, {0x5278FF, 0x7A44F5, 0xBB52FF}},
      {AppThemeId::espresso, 0xFF7A5C, 0xFF937B, 0xFF6542, {0xFF937B, 0xF6AA28}, {0xFF6542, 0xDD8E09}},
      {AppThemeId::classicDark, 0x6366F1, 0x7F82F4, 0x4C4FEF, {0x7F82F4, 0xA079F8, 0xEF64A8}, {0x4C4FEF, 0x7A44F5, 0xEA318C}},
      {AppThemeId::carbon, 0x5B8DEF, 0x77A0F2, 0x447DED, {0x77A0F2, 0x7F82F4}, {0x447DED, 0x4C4FEF}},
      {AppThemeId::indigo, 0x6F5FED, 0x887BF0, 0x5A48EA, {0x887BF0, 0xA76FEC}, {0x5A48EA, 0x883EE5}},
      {AppThemeId::paleSlate, 0x3A6BCC, 0x527DD2, 0x315FBC, {0x6892E0, 0x4773CE}, {0x3A71D7, 0x2F58AE}},
      {AppThemeId::sepia, 0xC2683C, 0xCA7A53, 0xAF5E36, {0xE59B69, 0xCA7A53}, {0xDC7C39, 0xAF5E36}},
      {AppThemeId::light, 0x8B5CF6, 0xA079F8, 0x7A44F5, {0xA079F8, 0xEF64A8, 0xF6AA28}, {0x7A44F5, 0xEA318C, 0xDD8E09}},
  };
  // Masks alpha away because the gradient columns hold bare RGB; both sides then print with a
  // leading "00".
  auto rgbOf = [](const QColor& c) { return hex(c.rgba() & 0xFFFFFF); };
  for (const auto& row : rows) {
    const auto& o = appThemeOption(row.id);
    const auto& p = o.palette;
    EXPECT_EQ(hex(KestruneLightFx::accentFillOf(p, false, false).toArgb()), hex(0xFF000000 | row.accent)) << o.label;
    EXPECT_EQ(hex(KestruneLightFx::accentFillOf(p, true, false).toArgb()), hex(0xFF000000 | row.hovered)) << o.label;
    // Both flags are set here on purpose: pressed must win over hovered, giving the darker colour
    // and not a mix of the two.
    EXPECT_EQ(hex(KestruneLightFx::accentFillOf(p, true, true).toArgb()), hex(0xFF000000 | row.pressed)) << o.label;
    // Plain auto copies the colour list out of the temporary decoration; a reference into it would
    // dangle after this statement.
    const auto hovered = KestruneLightFx::ctaOf(p, true, false, 10).gradient->colors;
    const auto pressed = KestruneLightFx::ctaOf(p, true, true, 10).gradient->colors;
    // Asserting the size, rather than merely expecting it, ends the test before the loop can index
    // past the end of the expected hovered colours.
    ASSERT_EQ(hovered.size(), row.gradientHovered.size()) << o.label;
    for (std::size_t i = 0; i < hovered.size(); ++i) {
      EXPECT_EQ(rgbOf(hovered[i]), hex(row.gradientHovered[i])) << o.label << " hovered " << i;
      EXPECT_EQ(rgbOf(pressed[i]), hex(row.gradientPressed[i])) << o.label << " pressed " << i;
    }
    // At rest the gradient is the palette's own.
    const auto rest = KestruneLightFx::ctaOf(p, false, false, 10).gradient->colors;
    // Compares full ARGB, so unlike the shifted states above, the resting stops are also checked
    // to be opaque.
    for (std::size_t i = 0; i < rest.size(); ++i) EXPECT_EQ(rest[i].rgba(), p.accentGradient[i].toArgb());
  }
}

// Color takes alpha first, so these inputs are opaque black and white. Lightness 0 + 0.2 gives 51
// (0x33) in every channel, and 1 - 0.2 gives 204 (0xCC).
TEST(LightFx, BlackAndWhiteShiftToGreys) {
  // Without saturation, black lightens and white darkens to plain greys (not to no colour).
  EXPECT_EQ(hex(KestruneLightFx::shiftLightness(Color{1, 0, 0, 0}, 0.2).toArgb()), hex(0xFF333333));
  EXPECT_EQ(hex(KestruneLightFx::shiftLightness(Color{1, 1, 1, 1}, -0.2).toArgb()), hex(0xFFCCCCCC));
}

// Covers the parts of the styles that depend on interaction state: the call-to-action shadow and
// the alphas of the top sheen.
TEST(LightFx, ShadowsAndSheensByState) {
  const auto& dark = appThemeOption(AppThemeId::dark).palette;
  const auto& light = appThemeOption(AppThemeId::light).palette;
  struct Row {
    bool hovered, pressed;
    const KestrunePalette* p;
    std::uint32_t color;
    QPointF offset;
    double blur, spread;
  };
  // The shadow is the accent at a state-dependent opacity. In Dark that is 0.30 at rest (0x4D),
  // 0.45 hovered (0x73) and 0.22 pressed (0x38); Light uses 0.20, 0.32 and 0.15. Hovering lowers
  // and widens the shadow, pressing pulls it in. The pressed rows use hovered true once and false
  // once, and both get the pressed geometry.
  const Row rows[] = {
      {false, false, &dark, 0x4D8B5CF6, {0, 4}, 16, -4}, {true, false, &dark, 0x738B5CF6, {0, 5}, 22, -4},
      {true, true, &dark, 0x388B5CF6, {0, 1}, 8, -6},    {false, false, &light, 0x338B5CF6, {0, 4}, 16, -4},
      {true, false, &light, 0x528B5CF6, {0, 5}, 22, -4}, {false, true, &light, 0x268B5CF6, {0, 1}, 8, -6},
  };
  for (const auto& r : rows) {
    const auto d = KestruneLightFx::ctaOf(*r.p, r.hovered, r.pressed, 10);
    // Stops the test before shadows[0] is read from an empty list.
    ASSERT_EQ(d.shadows.size(), 1u);
    EXPECT_EQ(hex(d.shadows[0].color.rgba()), hex(r.color));
    EXPECT_EQ(d.shadows[0].offset, r.offset);
    EXPECT_EQ(d.shadows[0].blurRadius, r.blur);
    EXPECT_EQ(d.shadows[0].spreadRadius, r.spread);
    EXPECT_EQ(d.radius, 10);
  }
  // Sheen alphas: dark 0.42 / 0.10, +0.08 hovered, x0.6 pressed (hover does not add then).
  auto alphas = [](const toolkit::BoxDecoration& d) {
    std::vector<int> a;
    for (const auto& c : d.gradient->colors) a.push_back(c.alpha());
    return a;
  };
  // At rest 0.42 x 255 = 107.1 gives 107 and 0.10 x 255 = 25.5 rounds up to 26; the last stop is
  // fully transparent.
  EXPECT_EQ(alphas(KestruneLightFx::topSheenOf(dark, 6)), (std::vector<int>{107, 26, 0}));
  // The hover bonus goes to the first stop alone: 0.50 x 255 = 127.5 gives 128, while the second
  // stays at 26.
  EXPECT_EQ(alphas(KestruneLightFx::topSheenOf(dark, 6, true)), (std::vector<int>{128, 26, 0}));
  // Pressing scales the resting values and ignores the hover bonus: 0.42 x 0.6 = 0.252 gives 64
  // and 0.10 x 0.6 = 0.06 gives 15.
  EXPECT_EQ(alphas(KestruneLightFx::topSheenOf(dark, 6, true, true)), (std::vector<int>{64, 15, 0}));
  EXPECT_EQ(alphas(KestruneLightFx::topSheenOf(light, 6)), (std::vector<int>{117, 31, 0}));
  // The sheen drops steeply within the first 8 percent and has vanished by the middle of the
  // gradient.
  EXPECT_EQ(KestruneLightFx::topSheenOf(dark, 6).gradient->stops, (std::vector<double>{0, 0.08, 0.5}));
}

// Separates two quiet cases: no level makes everything transparent, whereas hover has a fill and a
// rim but casts no bloom.
TEST(LightFx, NoLevelMeansNoGlowAndHoverHasNoBloom) {
  const auto& p = appThemeOption(AppThemeId::dark).palette;
  EXPECT_EQ(KestruneLightFx::litSurfaceOf(p, std::nullopt).toArgb(), 0u);
  const auto none = KestruneLightFx::emissiveOf(p, std::nullopt, 6);
  // Fill and border must be present even without a level, since both are dereferenced here; they
  // are invisible through zero alpha, not absent.
  EXPECT_EQ(none.color->alpha(), 0);
  EXPECT_EQ(none.border->color.alpha(), 0);
  EXPECT_TRUE(none.shadows.empty());
  EXPECT_TRUE(KestruneLightFx::bloomOf(p, GlowLevel::hover).empty());
  const auto hover = KestruneLightFx::emissiveOf(p, GlowLevel::hover, 6);
  EXPECT_EQ(hex(hover.color->rgba()), "2E3A3A45");
  EXPECT_EQ(hex(hover.border->color.rgba()), "4D8B5CF6");
  EXPECT_TRUE(hover.shadows.empty());
  const auto engaged = KestruneLightFx::bloomOf(p, GlowLevel::engaged);
  ASSERT_EQ(engaged.size(), 1u);
  // The bloom is the accent at 0.35 opacity: 0.35 x 255 = 89.25 gives 0x59.
  EXPECT_EQ(hex(engaged[0].color.rgba()), "598B5CF6");
  EXPECT_EQ(engaged[0].blurRadius, 14);
  EXPECT_EQ(engaged[0].spreadRadius, -3);
  const auto& light = appThemeOption(AppThemeId::light).palette;
  // Cards cast a shadow in the Light theme and none in Dark.
  EXPECT_EQ(KestruneDesignTokens::cardDecorationOf(light).shadows.size(), 1u);
  EXPECT_TRUE(KestruneDesignTokens::cardDecorationOf(p).shadows.empty());
}

TEST(EdgeLight, BandDepthsFollowTheSurfaceHeight) {
  struct Row {
    double height, bottom, top;
  };
  // The bottom values fit 0.45 x height up to a ceiling: 300 gives 135 and 400 gives 180, but 1000
  // stops at 240 instead of 450. The top band is still absent at 300 and reaches 150 at 1000. Zero
  // and negative heights must give zero depth.
  const Row rows[] = {{0, 0, 0}, {-5, 0, 0}, {300, 135, 0}, {400, 180, 30}, {1000, 240, 150}};
  for (const auto& r : rows) {
    EXPECT_DOUBLE_EQ(edgeLightDepth(SurfaceLightEdge::bottom, r.height), r.bottom) << r.height;
    EXPECT_DOUBLE_EQ(edgeLightDepth(SurfaceLightEdge::top, r.height), r.top) << r.height;
  }
}

TEST(EdgeLight, PaintsAFadingAccentBandWithItsEdgeLine) {
  const auto& p = appThemeOption(AppThemeId::dark).palette;
  // The two widths exercise both sides of the side-fade limit: 0.3 x 100 = 30 px stays below 96,
  // while 0.3 x 1000 = 300 is cut to 96.
  for (int width : {100, 1000}) {
    QImage img(width, 400, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels; clearing it to transparent makes each alpha read
    // later the work of the painter alone.
    img.fill(Qt::transparent);
    QPainter painter(&img);
    SurfaceEdgeLightPainter(p, {SurfaceLightEdge::top, SurfaceLightEdge::bottom}).paint(painter, QSizeF(width, 400));
    // Painting has to be finished before the pixels are read.
    painter.end();
    const QImage out = img.convertToFormat(QImage::Format_ARGB32);
    const int mid = width / 2;
    // The bottom edge line (0.40) over the band's outer edge (0.16): 0.40 + 0.16 x 0.60;
    // the band fades inward to nothing at its inner edge.
    EXPECT_NEAR(out.pixelColor(mid, 399).alpha(), 126, 6);
    // One row further in, the line is gone and just the band remains, at most 0.16 x 255 = 40.8,
    // so this also proves the line is a single pixel high.
    EXPECT_LT(out.pixelColor(mid, 398).alpha(), 45);
    // At height 400 the bottom band is 180 deep and starts at y = 220; this row lies 5 px inside
    // it, where the fade has almost reached zero.
    EXPECT_LT(out.pixelColor(mid, 400 - 175).alpha(), 3);
    EXPECT_EQ(out.pixelColor(mid, 200).alpha(), 0);  // between the bands
    // 0.28 + 0.10 x 0.72 = 0.352, which is 90 of 255.
    EXPECT_NEAR(out.pixelColor(mid, 0).alpha(), 90, 6);  // top line 0.28 over the band's 0.10
    // Sides fade over min(0.3 W, 96) px.
    const int fade = std::min(int(0.3 * width), 96);
    EXPECT_LT(out.pixelColor(0, 399).alpha(), 5);
    // Halfway through the side fade about half of 126 is expected, roughly 63, so 80 leaves some
    // slack; two pixels past the fade the full value must be back.
    EXPECT_LT(out.pixelColor(fade / 2, 399).alpha(), 80);
    EXPECT_NEAR(out.pixelColor(fade + 2, 399).alpha(), 126, 6);
  }
  // Repaints only for another palette or other edges.
  const auto& q = appThemeOption(AppThemeId::light).palette;
  SurfaceEdgeLightPainter a(p, {SurfaceLightEdge::top, SurfaceLightEdge::bottom});
  // The painters compared are separate objects, so equality has to come from the palette and edge
  // values, not from identity.
  EXPECT_FALSE(a.shouldRepaint(SurfaceEdgeLightPainter(p, {SurfaceLightEdge::top, SurfaceLightEdge::bottom})));
  EXPECT_TRUE(a.shouldRepaint(SurfaceEdgeLightPainter(q, {SurfaceLightEdge::top, SurfaceLightEdge::bottom})));
  EXPECT_TRUE(a.shouldRepaint(SurfaceEdgeLightPainter(p, {SurfaceLightEdge::bottom})));
}

}  // namespace
}  // namespace kestrune

// App-icon masks, SVG path texts, corner metrics, screen cut-outs and the border presets of
// the devices.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <numbers>
#include <regex>

#include "app/core/constants/app_icon_device_scene.h"
#include "app/core/constants/app_icon_masks.h"
#include "app/core/svg_path.h"

using namespace kestrune;

namespace {

// The cast to int lets the result be compared with plain int literals without mixing signed and
// unsigned types.
int count(const std::string& s, char c) { return int(std::count(s.begin(), s.end(), c)); }

// Checks each edge on its own, so a failure names the side that is off. The default tolerance only
// absorbs floating-point noise; callers comparing outlines parsed from two-decimal text must pass
// a wider one.
void expectBounds(const toolkit::Path& p, double l, double t, double r, double b, double tol = 1e-6) {
  const toolkit::Rect got = p.getBounds();
  EXPECT_NEAR(got.left, l, tol);
  EXPECT_NEAR(got.top, t, tol);
  EXPECT_NEAR(got.right, r, tol);
  EXPECT_NEAR(got.bottom, b, tol);
}

}  // namespace

// Besides the printed names, this pins the numeric index of the last value of each enum, so
// inserting a value before it shows up here. An unknown name has to give nullopt rather than a
// fallback kind.
TEST(AppIconMasks, EnumNames) {
  EXPECT_EQ(toString(AppIconMaskKind::roundedRect), "AppIconMaskKind.roundedRect");
  EXPECT_EQ(toString(ScreenCutout::duoCover), "ScreenCutout.duoCover");
  EXPECT_EQ(appIconMaskKindFromName("teardrop"), AppIconMaskKind::teardrop);
  EXPECT_EQ(appIconMaskKindFromName("blob"), std::nullopt);
  EXPECT_EQ(int(AppIconMaskKind::fullBleed), 4);
  EXPECT_EQ(int(ScreenCutout::duoCover), 3);
}

// Literals such as 2.675 have no exact double, so the expected text follows the stored value and
// not the decimal in the source. 0.125 is exactly representable and therefore a real tie. The sign
// survives rounding to zero for -0.001, while negative zero prints without one.
TEST(AppIconMasks, FormatFixed2RoundsTheExactValueHalvesAwayFromZero) {
  EXPECT_EQ(formatFixed2(0), "0.00");
  EXPECT_EQ(formatFixed2(1024), "1024.00");
  EXPECT_EQ(formatFixed2(0.125), "0.13");    // an exact half goes up
  EXPECT_EQ(formatFixed2(-0.125), "-0.13");  // and away from zero when negative
  EXPECT_EQ(formatFixed2(2.675), "2.67");    // 2.67499999... as a double
  EXPECT_EQ(formatFixed2(1.005), "1.00");    // 1.00499999...
  EXPECT_EQ(formatFixed2(9.995), "9.99");    // 9.99499999...
  EXPECT_EQ(formatFixed2(9.9951), "10.00");
  EXPECT_EQ(formatFixed2(99.999), "100.00");
  EXPECT_EQ(formatFixed2(-3.14159), "-3.14");
  EXPECT_EQ(formatFixed2(-0.001), "-0.00");
  EXPECT_EQ(formatFixed2(-0.0), "0.00");
  EXPECT_EQ(formatFixed2(1e-300), "0.00");
}

// The expected strings are compared whole, so spacing, command choice and arc flags are all part
// of the contract, not just the geometry.
TEST(AppIconMasks, SvgTextsOfThePart) {
  EXPECT_EQ(appIconMaskSvgPathD(AppIconMaskKind::fullBleed, 1024, 0), "M0.00 0.00 H1024.00 V1024.00 H0.00 Z");
  // The circle needs two half arcs, left to right and back, because an SVG arc whose end points
  // coincide draws nothing. With size 100 and inset 10 the radius is (100 - 20) / 2 = 40.
  EXPECT_EQ(appIconMaskSvgPathD(AppIconMaskKind::circle, 100, 10),
            "M10.00 50.00 A40.00 40.00 0 1 0 90.00 50.00 A40.00 40.00 0 1 0 10.00 50.00 Z");
  // The corner radius shrinks with the inset: 22.5 for a side of 100, less the inset of 10, gives
  // 12.5, which keeps the corner concentric with the one at inset 0.
  EXPECT_EQ(appIconMaskSvgPathD(AppIconMaskKind::roundedRect, 100, 10),
            "M22.50 10.00 H77.50 A12.50 12.50 0 0 1 90.00 22.50 V77.50 A12.50 12.50 0 0 1 77.50 90.00 "
            "H22.50 A12.50 12.50 0 0 1 10.00 77.50 V22.50 A12.50 12.50 0 0 1 22.50 10.00 Z");
  // Three corners have half the inner side as radius, so H50.00 and the second V50.00 are
  // zero-length edges that are still written. The bottom-right corner is the plain V90.00 H50.00
  // turn.
  EXPECT_EQ(appIconMaskSvgPathD(AppIconMaskKind::teardrop, 100, 10),
            "M50.00 10.00 H50.00 A40.00 40.00 0 0 1 90.00 50.00 V90.00 H50.00 A40.00 40.00 0 0 1 10.00 50.00 "
            "V50.00 A40.00 40.00 0 0 1 50.00 10.00 Z");
}

// The outline starts at the middle of the top edge and runs clockwise. The first line ends at 1024
// - 366.51 = 657.49, where the smoothed corner begins. The last curve mirrors the first corner:
// 1024 - 849.93 = 174.07 and 1024 - 785.78 = 238.22.
TEST(AppIconMasks, SquircleSvgOf1024) {
  const std::string d = appIconMaskSvgPathD(AppIconMaskKind::squircle, 1024, 0);
  const std::string head =
      "M512.00 0.00 L657.49 0.00 C785.78 0.00 849.93 0.00 898.93 24.97 C942.03 46.93 977.07 81.97 999.03 125.07 "
      "C1024.00 174.07 1024.00 238.22 1024.00 366.51 L1024.00 657.49";
  const std::string tail = "C174.07 0.00 238.22 0.00 366.51 0.00 Z";
  EXPECT_EQ(d.substr(0, head.size()), head);
  ASSERT_GE(d.size(), tail.size());
  EXPECT_EQ(d.substr(d.size() - tail.size()), tail);
  // Four straight edges are drawn with L and the remaining half of the top edge is left to Z. Each
  // corner takes three cubics, one into the arc, one for the arc and one out of it, hence 4 x 3 =
  // 12.
  EXPECT_EQ(count(d, 'L'), 4);
  EXPECT_EQ(count(d, 'C'), 12);
  EXPECT_EQ(count(d, 'M'), 1);
  // Every command ends with a blank; the text ends with a blank and "Z".
  EXPECT_EQ(d.substr(d.size() - 2), " Z");
  // Every number has exactly two decimals.
  const std::regex number(R"(-?\d+\.\d\d(?![\d]))");
  // Well-formed numbers become "#", so a digit or dot left over betrays a number with too few or
  // too many decimals. The lookahead in the pattern stops 1.234 from matching as 1.23.
  std::string numbersOnly = std::regex_replace(d, number, "#");
  EXPECT_EQ(numbersOnly.find_first_of("0123456789."), std::string::npos) << numbersOnly;
}

// The radius is 0.2237 x 1024 = 229.0688 and the extent is (1 + 0.6) times that, 366.51008. Beta
// is 45 x 0.6 = 27 degrees, which leaves 90 - 2 x 27 = 36 degrees for the middle arc.
TEST(AppIconMasks, CornerMetricsOfTheTile) {
  const auto m = appIconCornerMetrics(0.2237 * 1024, 0.6, 1024);
  EXPECT_NEAR(m.radius, 229.0688, 1e-9);
  EXPECT_NEAR(m.extent, 366.51008, 1e-9);
  EXPECT_NEAR(m.beta * 180 / std::numbers::pi, 27, 1e-9);
  EXPECT_NEAR(m.theta * 180 / std::numbers::pi, 36, 1e-9);
  EXPECT_NEAR(m.a, 2 * m.b, 1e-12);
  // theta always equals 90 degrees minus twice beta.
  EXPECT_NEAR(m.theta, std::numbers::pi / 2 - 2 * m.beta, 1e-12);
}

// The cases walk the smoothness from none to full and then force the clamps; m is reassigned for
// each case, so the expectations belong to the call just above them.
TEST(AppIconMasks, CornerMetricsEdgeCases) {
  // Smoothness 0: plain quarter circles.
  auto m = appIconCornerMetrics(20, 0, 100);
  EXPECT_NEAR(m.beta, 0, 1e-12);
  EXPECT_NEAR(m.theta, std::numbers::pi / 2, 1e-12);
  EXPECT_NEAR(m.c, 0, 1e-12);
  EXPECT_NEAR(m.d, 0, 1e-12);
  EXPECT_NEAR(m.a, 0, 1e-9);
  EXPECT_NEAR(m.b, 0, 1e-9);
  EXPECT_NEAR(m.extent, 20, 1e-12);
  // Smoothness 1 with a radius of at most a quarter of the side: p = 2r and no arc.
  m = appIconCornerMetrics(25, 1, 100);
  // Twice the radius of 25 is exactly half the side of 100, so two neighbouring corners meet in
  // the middle of an edge and the full smoothing still fits.
  EXPECT_NEAR(m.extent, 50, 1e-12);
  EXPECT_NEAR(m.theta, 0, 1e-12);
  // A radius above half the side is clamped to half, and there the smoothing vanishes.
  m = appIconCornerMetrics(80, 0.6, 100);
  // At radius 50 the corner already uses the whole half side, so no length is left for a
  // transition and the result is a quarter circle again, although 0.6 was asked for.
  EXPECT_NEAR(m.radius, 50, 1e-12);
  EXPECT_NEAR(m.beta, 0, 1e-12);
  EXPECT_NEAR(m.theta, std::numbers::pi / 2, 1e-12);
  // Bad input reads as nothing rather than NaN.
  m = appIconCornerMetrics(std::nan(""), std::nan(""), 100);
  EXPECT_EQ(m.radius, 0);
  EXPECT_FALSE(std::isnan(m.extent));
}

// An inset that uses up the square must still give parseable text. The squircle falls back to a
// fixed "M0 0 Z", the one text here without two decimals, whether the inner side is zero (inset
// 50) or negative (inset 70).
TEST(AppIconMasks, DegenerateSvgTexts) {
  EXPECT_EQ(appIconMaskSvgPathD(AppIconMaskKind::squircle, 100, 50), "M0 0 Z");
  EXPECT_EQ(appIconMaskSvgPathD(AppIconMaskKind::squircle, 100, 70), "M0 0 Z");
  // An inset of 60 would make the radius 50 - 60 = -10; it is held at zero while the centre stays
  // at 50.
  EXPECT_EQ(appIconMaskSvgPathD(AppIconMaskKind::circle, 100, 60),
            "M50.00 50.00 A0.00 0.00 0 1 0 50.00 50.00 A0.00 0.00 0 1 0 50.00 50.00 Z");
  // Here the inset equals the unreduced corner radius of 22.5, so the arcs stay in the text with
  // radius zero and the edges run the full inner width.
  const std::string rr = appIconMaskSvgPathD(AppIconMaskKind::roundedRect, 100, 22.5);
  EXPECT_EQ(rr.substr(0, 20), "M22.50 22.50 H77.50 ");
  EXPECT_NE(rr.find(" A0.00 0.00 0 0 1 "), std::string::npos);
  const std::string tear = appIconMaskSvgPathD(AppIconMaskKind::teardrop, 100, 50);
  EXPECT_NE(tear.find(" A0.00 0.00 0 0 1 "), std::string::npos);
  // The squircle's radius is taken from the full canvas, then reduced by the inset.
  const std::string inset = appIconMaskSvgPathD(AppIconMaskKind::squircle, 1024, 5.12);
  EXPECT_EQ(inset.substr(0, 14), "M512.00 5.12 L");
}

// Ties the two independent descriptions of a kind together: the SVG text, parsed back, must cover
// the same area as the path that is drawn.
TEST(AppIconMasks, SvgTextsParseToTheSameOutlines) {
  for (auto kind : {AppIconMaskKind::squircle, AppIconMaskKind::circle, AppIconMaskKind::roundedRect,
                    AppIconMaskKind::teardrop, AppIconMaskKind::fullBleed}) {
    SCOPED_TRACE(appIconMaskKindName(kind));
    const toolkit::Path parsed = parseSvgPath(appIconMaskSvgPathD(kind, 200, 0));
    const toolkit::Path drawn = appIconMaskPath(toolkit::Rect::fromLTWH(0, 0, 200, 200), kind);
    // The looser tolerance is needed because each coordinate in the text may be off by up to 0.005
    // from rounding, and the drawn path is not rounded.
    expectBounds(parsed, 0, 0, 200, 200, 0.02);
    expectBounds(drawn, 0, 0, 200, 200, 1e-6);
    // The points are picked to tell the kinds apart. (3, 3) lies outside the rounded ones, (197,
    // 197) is inside the teardrop and the full bleed, and (20, 20) is cut off by the circle but
    // kept by the rounded rectangle.
    for (toolkit::Offset p : {toolkit::Offset(100, 100), toolkit::Offset(5, 100), toolkit::Offset(100, 195),
                              toolkit::Offset(3, 3), toolkit::Offset(197, 197), toolkit::Offset(20, 20)}) {
      EXPECT_EQ(parsed.contains(p), drawn.contains(p)) << p.dx << "," << p.dy;
    }
  }
}

// The rectangle is neither square nor at the origin, so a kind that ignored the offset or used
// only the shortest side would miss the expected bounds. Zero width, zero height and left beyond
// right all count as empty.
TEST(AppIconMasks, MaskPaths) {
  const toolkit::Rect r = toolkit::Rect::fromLTWH(10, 20, 100, 60);
  for (auto kind : {AppIconMaskKind::squircle, AppIconMaskKind::circle, AppIconMaskKind::roundedRect,
                    AppIconMaskKind::teardrop, AppIconMaskKind::fullBleed}) {
    SCOPED_TRACE(appIconMaskKindName(kind));
    expectBounds(appIconMaskPath(r, kind), 10, 20, 110, 80);
    EXPECT_TRUE(appIconMaskPath(toolkit::Rect::fromLTWH(10, 20, 0, 60), kind).isEmpty());
    EXPECT_TRUE(appIconMaskPath(toolkit::Rect::fromLTWH(10, 20, 100, 0), kind).isEmpty());
    EXPECT_TRUE(appIconMaskPath(toolkit::Rect::fromLTRB(50, 20, 10, 80), kind).isEmpty());
  }
  // The teardrop keeps its bottom-right corner square; the others round it.
  const toolkit::Rect sq = toolkit::Rect::fromLTWH(0, 0, 100, 100);
  EXPECT_TRUE(appIconMaskPath(sq, AppIconMaskKind::teardrop).contains({99, 99}));
  EXPECT_FALSE(appIconMaskPath(sq, AppIconMaskKind::teardrop).contains({1, 1}));
  EXPECT_FALSE(appIconMaskPath(sq, AppIconMaskKind::roundedRect).contains({1, 1}));
  EXPECT_FALSE(appIconMaskPath(sq, AppIconMaskKind::squircle).contains({2, 2}));
  EXPECT_TRUE(appIconMaskPath(sq, AppIconMaskKind::fullBleed).contains({0.5, 0.5}));
  EXPECT_TRUE(appIconSquirclePath(toolkit::Rect::fromLTWH(0, 0, 0, 10), 0.6).isEmpty());
  expectBounds(appIconSquirclePath(sq, 0.8), 0, 0, 100, 100);
}

// The screen is shifted to (100, 50) to show that the cut-outs follow its origin. On 400 x 800 the
// island's half width is 0.3103 x 400 / 2 = 62.06, its top offset 0.0164 x 800 = 13.12 and its
// height 32.64. The punch hole sits 0.0804 x 400 = 32.16 down with radius 14.6.
TEST(AppIconMasks, ScreenCutouts) {
  const toolkit::Rect screen = toolkit::Rect::fromLTWH(100, 50, 400, 800);
  EXPECT_TRUE(screenCutoutPath(ScreenCutout::none, screen).isEmpty());
  EXPECT_TRUE(screenCutoutPath(ScreenCutout::none, toolkit::Rect::fromLTWH(0, 0, 0, 0)).isEmpty());
  // Island: 0.3103 W wide centred, top at 0.0164 H, 0.0408 H high.
  expectBounds(screenCutoutPath(ScreenCutout::island, screen), 300 - 62.06, 50 + 13.12, 300 + 62.06,
               50 + 13.12 + 32.64);
  // Punch hole: centre (cx, top + 0.0804 W), radius 0.0365 W.
  expectBounds(screenCutoutPath(ScreenCutout::punchHole, screen), 300 - 14.6, 50 + 32.16 - 14.6, 300 + 14.6,
               50 + 32.16 + 14.6);
  // Cover hole: one thirtieth of the width as radius, in the numbers of a 510-wide screen.
  const toolkit::Rect cover = toolkit::Rect::fromLTWH(0, 0, 510, 742);
  expectBounds(screenCutoutPath(ScreenCutout::duoCover, cover), 510 - 52.5 - 17, 51.5 - 17, 510 - 52.5 + 17,
               51.5 + 17);
}

// The presets are addressed by position, so their order matters as much as their values. Each cast
// is asserted before use, because a fill of another type would give a null pointer.
TEST(AppIconMasks, BorderPresetsAndRimColours) {
  const auto& presets = appIconBorderPresets();
  ASSERT_EQ(presets.size(), 7u);
  const char* names[] = {"White", "Black", "Grey", "Accent", "Silver", "Gold", "Sunset"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(presets[i].name, names[i]);
  EXPECT_EQ(&appIconBorderPresets(), &presets);  // built once
  const auto* black = dynamic_cast<const SolidFill*>(presets[1].fill.get());
  ASSERT_TRUE(black);
  EXPECT_EQ(black->color.toArgb(), 0xFF101216u);
  const auto* silver = dynamic_cast<const GradientFill*>(presets[4].fill.get());
  ASSERT_TRUE(silver);
  ASSERT_EQ(silver->stops.size(), 4u);
  EXPECT_DOUBLE_EQ(silver->stops[1].position, 1.0 / 3);
  EXPECT_DOUBLE_EQ(silver->stops[2].position, 2.0 / 3);
  EXPECT_EQ(silver->stops[3].color.toArgb(), 0xFF7C8590u);
  EXPECT_EQ(silver->angle, 0.7853981633974483);
  EXPECT_EQ(silver->type, GradientType::linear);
  const auto* sunset = dynamic_cast<const GradientFill*>(presets[6].fill.get());
  ASSERT_TRUE(sunset);
  ASSERT_EQ(sunset->stops.size(), 2u);
  EXPECT_EQ(sunset->stops[0].color.toArgb(), 0xFFFF8A3Cu);
  EXPECT_EQ(sunset->stops[1].position, 1.0);

  // Alphas are scaled to 255 and rounded: 0.4 gives 102, or 0x66, and 0.25 gives 63.75, which
  // becomes 64, or 0x40. The two clear stops must keep white in their colour channels, not
  // transparent black.
  const auto rim = tileRimColors(0.4, 0.25);
  EXPECT_EQ(rim[0], toolkit::Color(0x66FFFFFF));
  EXPECT_EQ(rim[1], toolkit::Color(0x00FFFFFF));
  EXPECT_EQ(rim[2], toolkit::Color(0x00FFFFFF));
  EXPECT_EQ(rim[3], toolkit::Color(0x40FFFFFF));
}

// The image is cleared first because a new QImage has uninitialised pixels. The inner scope
// destroys the canvas before the pixels are read, so anything it drew has reached the image by
// then.
TEST(AppIconMasks, ForgetImageShaderChangesNothingVisible) {
  QImage img(20, 20, QImage::Format_RGBA8888_Premultiplied);
  img.fill(Qt::transparent);
  {
    toolkit::Canvas canvas(img);
    forgetImageShader(canvas);
  }
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(img.pixel(x, y), 0u);
}

// The phone takes its outline from the mask kind, the Android scene from its own radius and
// smoothness. The comparison with 0.6 proves that the smoothness of 0.8 really reaches the path.
TEST(AppIconDeviceScene, IconPathAndCopyWith) {
  const toolkit::Rect box = toolkit::Rect::fromLTWH(0, 0, 64, 64);
  const auto& phone = appIconIphoneScene();
  EXPECT_TRUE(phone.iconPath(box) == appIconMaskPath(box, AppIconMaskKind::squircle));
  const auto& android = appIconAndroidScene();
  EXPECT_TRUE(android.iconPath(box) == appIconSquirclePath(box, 0.8));
  EXPECT_FALSE(android.iconPath(box) == appIconSquirclePath(box, 0.6));

  EXPECT_EQ(phone.copyWith(), phone);
  EXPECT_EQ(std::hash<AppIconDeviceScene>{}(phone.copyWith()), std::hash<AppIconDeviceScene>{}(phone));
  // The positional arguments are dock count, dock slot and slot column, in that order; whatever is
  // not passed is carried over.
  const auto moved = phone.copyWith(5, 4, 3);
  EXPECT_EQ(moved.dockCount, 5);
  EXPECT_EQ(moved.dockSlot, 4);
  EXPECT_EQ(moved.slotColumn, 3);
  EXPECT_EQ(moved.columns, phone.columns);
  EXPECT_EQ(moved.apps, phone.apps);
  EXPECT_NE(moved, phone);
}

// Pins the values that set the scenes apart. The phone has no corner radius of its own, so its
// mask decides the outline, and the cover screen of the foldable still counts as an iphone device.
TEST(AppIconDeviceScene, TheFiveRows) {
  const auto& phone = appIconIphoneScene();
  EXPECT_EQ(phone.device, AppIconDeviceKind::iphone);
  EXPECT_EQ(phone.rows, 2);
  EXPECT_EQ(phone.mask, AppIconMaskKind::squircle);
  EXPECT_FALSE(phone.iconCornerRadius);
  EXPECT_EQ(phone.apps, homeScreenIosApps());
  const auto& android = appIconAndroidScene();
  EXPECT_EQ(android.device, AppIconDeviceKind::android);
  EXPECT_EQ(android.iconCornerRadius, 0.29);
  EXPECT_EQ(android.iconSmoothness, 0.8);
  EXPECT_FALSE(android.showPageDots);
  EXPECT_EQ(android.apps, homeScreenAndroidApps());
  const auto& mac = appIconMacScene();
  EXPECT_EQ(mac.device, AppIconDeviceKind::mac);
  EXPECT_TRUE(mac.gridFromRight);
  EXPECT_EQ(mac.artworkInset, 0.1);
  EXPECT_EQ(mac.dockCount, 7);
  EXPECT_EQ(mac.dockSlot, 4);
  EXPECT_EQ(mac.slotColumn, 1);
  EXPECT_EQ(mac.gridTop, 0.075);
  EXPECT_EQ(appIconFoldInnerScene().layout, AppIconSceneLayout::foldInner);
  EXPECT_EQ(appIconFoldInnerScene().columns, 8);
  EXPECT_EQ(appIconFoldOuterScene().layout, AppIconSceneLayout::foldOuter);
  EXPECT_EQ(appIconFoldOuterScene().iconFraction, 0.132);
  EXPECT_EQ(appIconFoldOuterScene().device, AppIconDeviceKind::iphone);
}

// Geometry of the home-screen glyphs .
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/core/constants/home_screen_glyphs.h"

using namespace kestrune;
namespace g = kestrune::home_glyphs;
using toolkit::Offset;

namespace {

// Shared by the tests and const, so a test that needs another time builds its own ArtCtx, as
// ClockTicksAndHands does with noon.
const ArtCtx ctx{homeScreenNow()};

// contourClosed holds one flag for each contour, so its size is the number of sub-paths, open ones
// included.
int contours(const toolkit::Path& p) { return int(p.contourClosed().size()); }

}  // namespace

TEST(HomeScreenGlyphs, TextsAndMoment) {
  EXPECT_EQ(g::weekdayOf(homeScreenNow()), "SAT");
  EXPECT_EQ(g::dayOf(homeScreenNow()), "26");
  // The moment must be the same as a default-constructed HomeScreenNow, and equal moments must
  // hash alike or a hashed lookup keyed by one would miss.
  EXPECT_EQ(homeScreenNow(), HomeScreenNow{});
  EXPECT_EQ(std::hash<HomeScreenNow>{}(homeScreenNow()), std::hash<HomeScreenNow>{}(HomeScreenNow{}));
  EXPECT_EQ(homeScreenNow().clock, "9:41");
  // Turns are fractions of a full circle, compared exactly. This one is 9.6833 / 12; computing it
  // from the unrounded 9 + 41/60 gives 0.80694444 and fails here. The minute turn is 41 / 60.
  EXPECT_EQ(homeScreenNow().hourTurn, 0.8069416666666666);
  EXPECT_EQ(homeScreenNow().minuteTurn, 0.6833333333333333);
  // The daily token joins the weekday and day texts with a hyphen, so it changes only when the
  // date does; the live token is empty.
  EXPECT_EQ(markLivenessToken(MarkLiveness::daily, homeScreenNow()), "SAT-26");
  EXPECT_EQ(markLivenessToken(MarkLiveness::live, homeScreenNow()), "");
  EXPECT_EQ(toString(MarkLiveness::daily), "MarkLiveness.daily");
  EXPECT_EQ(toString(GradientAnchor::mark), "GradientAnchor.mark");
}

TEST(HomeScreenGlyphs, CapsuleWithEqualEndsIsOneCircle) {
  const auto p = g::capsule({30, 40}, {30, 40}, 10);
  EXPECT_EQ(contours(p), 1);
  // The third argument is the full width, so the lone circle has diameter 10, not radius 10.
  const auto b = p.getBounds();
  EXPECT_NEAR(b.width(), 10, 1e-9);
  EXPECT_NEAR(b.height(), 10, 1e-9);
  EXPECT_NEAR(b.center().dx, 30, 1e-9);
  // A direction too short to normalise gives the circle too, never NaN.
  const auto tiny = g::capsule({30, 40}, {30, 40 + 1e-300}, 10);
  EXPECT_EQ(contours(tiny), 1);
  EXPECT_FALSE(std::isnan(tiny.getBounds().left));
  // A real capsule: two circles and the band, as one path.
  const auto c = g::capsule({20, 50}, {80, 50}, 6);
  EXPECT_EQ(contours(c), 3);
  // The round ends reach half the width past A and B: 20 - 3 = 17 and 80 + 3 = 83. For the same
  // reason 52.5 lies inside the line and 53.5 outside it.
  EXPECT_NEAR(c.getBounds().left, 17, 1e-9);
  EXPECT_NEAR(c.getBounds().right, 83, 1e-9);
  EXPECT_NEAR(c.getBounds().top, 47, 1e-9);
  EXPECT_TRUE(c.contains({50, 52.5}));
  EXPECT_FALSE(c.contains({50, 53.5}));
}

TEST(HomeScreenGlyphs, EvenOddRings) {
  // Unlike the width of a capsule, these two sizes are radii: x = 65 is 15 from the centre,
  // between 10 and 20, while x = 75 is 25 away.
  const auto ring = g::annulus({50, 50}, 20, 10);
  EXPECT_EQ(ring.fillType(), toolkit::PathFillType::evenOdd);
  EXPECT_FALSE(ring.contains({50, 50}));
  EXPECT_TRUE(ring.contains({65, 50}));
  EXPECT_FALSE(ring.contains({75, 50}));
  const auto spec = g::cameraSpecular(ctx);
  EXPECT_EQ(spec.fillType(), toolkit::PathFillType::evenOdd);
  // The two circles share one even-odd path, so their overlap counts as outside and only the two
  // crescents are filled.
  EXPECT_FALSE(spec.contains({51, 56}));   // inside both circles
  EXPECT_TRUE(spec.contains({42, 52}));    // only in the first
  EXPECT_TRUE(spec.contains({60, 66}));    // only in the second
  EXPECT_FALSE(g::searchRing(ctx).contains({44, 44}));
  EXPECT_FALSE(g::gearRing(ctx).contains({50, 50}));
}

TEST(HomeScreenGlyphs, HandsetIsCentred) {
  const Offset shift = g::handsetShift();
  // The offsets are equal because the shape is symmetric about the diagonal x = y: the ends below
  // swap their coordinates, (35.9, 64.1) and (64.1, 35.9), and the midpoint lies on the diagonal.
  EXPECT_NEAR(shift.dx, 54.589, 1e-3);
  EXPECT_NEAR(shift.dy, 54.589, 1e-3);
  // The cached shift must match a fresh computation bit for bit, so the comparison has no
  // tolerance.
  EXPECT_EQ(g::computeHandsetShift(), shift);
  // The half-width is the same at both ends and narrows to 5.6 in the middle.
  EXPECT_DOUBLE_EQ(g::handsetHalfWidth(0), 11.4);
  EXPECT_DOUBLE_EQ(g::handsetHalfWidth(1), 11.4);
  EXPECT_DOUBLE_EQ(g::handsetHalfWidth(0.5), 5.6);
  const Offset a = g::handsetAt(0), b = g::handsetAt(1), mid = g::handsetAt(0.5);
  EXPECT_NEAR(a.dx, 35.9, 0.05);
  EXPECT_NEAR(a.dy, 64.1, 0.05);
  EXPECT_NEAR(b.dx, 64.1, 0.05);
  EXPECT_NEAR(b.dy, 35.9, 0.05);
  EXPECT_NEAR(mid.dx, 39.7, 0.05);
  EXPECT_NEAR(mid.dy, 39.7, 0.05);
  // Centring holds for the band and both caps together, so their bounds are taken as one path; a
  // change to any one of the three can move the centre.
  toolkit::Path whole = g::handsetBand(ctx);
  whole.addPath(g::handsetCapA(ctx), Offset::zero());
  whole.addPath(g::handsetCapB(ctx), Offset::zero());
  EXPECT_NEAR(whole.getBounds().center().dx, 50, 1e-6);
  EXPECT_NEAR(whole.getBounds().center().dy, 50, 1e-6);
  // A cap is as wide as the band's end: 2 * 11.4 = 22.8.
  EXPECT_NEAR(g::handsetCapA(ctx).getBounds().width(), 22.8, 1e-9);
  // The band is one closed polygon of 98 points.
  const auto band = g::handsetBand(ctx);
  EXPECT_EQ(contours(band), 1);
  EXPECT_TRUE(band.contourClosed()[0]);
  EXPECT_EQ(band.toQt().elementCount(), 99);  // move, 97 lines, the closing line
}

TEST(HomeScreenGlyphs, MusicNotesAreCentred) {
  // The shift centres the bounding box of the notes, so editing their outline changes these two
  // numbers as well.
  EXPECT_NEAR(g::musicShift().dx, -2.75, 1e-9);
  EXPECT_NEAR(g::musicShift().dy, 1.75, 1e-9);
  const auto b = g::musicNotes(ctx).getBounds();
  EXPECT_NEAR(b.center().dx, 50, 1e-9);
  EXPECT_NEAR(b.center().dy, 50, 1e-9);
}

TEST(HomeScreenGlyphs, GearHoleAndTeeth) {
  const auto gear = g::gear(ctx);
  EXPECT_FALSE(gear.contains({50, 50}));
  // Together with the next check this places the edge of the hole between radius 11 and 12.5.
  EXPECT_FALSE(gear.contains({50 + 11, 50}));
  EXPECT_TRUE(gear.contains({50 + 12.5, 50}));
  EXPECT_TRUE(gear.contains({50 + 26, 50 + 1}));
  for (int i = 0; i < 8; ++i) {
    const double a = i * std::numbers::pi / 4;
    // With y pointing down, (sin a, -cos a) is the clock direction: a = 0 points up and a = pi / 2
    // points right. The tooth tips must end between 37.5 and 38.5 in all eight directions.
    const Offset dir(std::sin(a), -std::cos(a));
    EXPECT_TRUE(gear.contains(Offset(50, 50) + dir * 37.5)) << i;
    EXPECT_FALSE(gear.contains(Offset(50, 50) + dir * 38.5)) << i;
  }
  // Between two teeth, past the wheel's radius 27, there is nothing.
  const double between = std::numbers::pi / 8;
  // 22.5 degrees is halfway between neighbouring teeth, and 32 is beyond the wheel but short of
  // the tips, so a tooth that is too wide shows up here.
  EXPECT_FALSE(gear.contains(Offset(50, 50) + Offset(std::sin(between), -std::cos(between)) * 32));
}

TEST(HomeScreenGlyphs, ClockTicksAndHands) {
  const auto ticks = g::clockTicks(ctx);
  EXPECT_EQ(contours(ticks), 36);  // twelve capsules of three sub-paths
  // 12 o'clock: a long tick from 25.5 to 31.5; 1 o'clock a short one from 28.5.
  EXPECT_TRUE(ticks.contains({50, 50 - 26}));
  const double one = std::numbers::pi / 6;
  // Radius 26 hits the long tick at 12 but must miss the short one at 1, which is what tells the
  // two lengths apart.
  EXPECT_FALSE(ticks.contains(Offset(50, 50) + Offset(std::sin(one), -std::cos(one)) * 26));
  EXPECT_TRUE(ticks.contains(Offset(50, 50) + Offset(std::sin(one), -std::cos(one)) * 29.5));
  // The minute hand of 9:41 points at 246 degrees from 12, clockwise.
  const double m = homeScreenNow().minuteTurn * 2 * std::numbers::pi;
  const auto minute = g::clockMinute(ctx);
  EXPECT_TRUE(minute.contains(Offset(50, 50) + Offset(std::sin(m), -std::cos(m)) * 25));
  // The tip lies between 25 and 28.5 from the centre; the hour hand below ends between 16 and 20.
  EXPECT_FALSE(minute.contains(Offset(50, 50) + Offset(std::sin(m), -std::cos(m)) * 28.5));
  EXPECT_TRUE(minute.contains(Offset(50, 50) - Offset(std::sin(m), -std::cos(m)) * 5));  // the tail
  const double h = homeScreenNow().hourTurn * 2 * std::numbers::pi;
  EXPECT_TRUE(g::clockHour(ctx).contains(Offset(50, 50) + Offset(std::sin(h), -std::cos(h)) * 16));
  EXPECT_FALSE(g::clockHour(ctx).contains(Offset(50, 50) + Offset(std::sin(h), -std::cos(h)) * 20));
  // Another moment moves the hands.
  ArtCtx noon{homeScreenNow()};
  // Changing only the turn in the context must move the hand, so the builder may not cache a path
  // across contexts. Turn 0 points straight up.
  noon.now.minuteTurn = 0;
  EXPECT_TRUE(g::clockMinute(noon).contains({50, 50 - 25}));
}

TEST(HomeScreenGlyphs, PetalsTurnClockwise) {
  const auto first = g::petal0(ctx);
  EXPECT_TRUE(first.contains({50, 15}));   // at the top
  EXPECT_TRUE(first.contains({50, 40}));   // pointing down to the centre
  const auto third = g::petal2(ctx);       // turned 90 degrees clockwise: at the right
  // (85, 50) is petal0's point (50, 15) after a quarter turn: 35 above the centre becomes 35 to
  // the right.
  EXPECT_TRUE(third.contains({85, 50}));
  EXPECT_FALSE(third.contains({50, 15}));
  EXPECT_NEAR(third.getBounds().right, 94, 1e-3);
  // A positive angle turns clockwise on screen because y points down: (50, 21), 29 above the
  // centre, lands at (79, 50), 29 to its right.
  const auto m = g::rotateAbout(std::numbers::pi / 2);
  const Offset p = m.transformPoint({50, 21});
  EXPECT_NEAR(p.dx, 79, 1e-9);
  EXPECT_NEAR(p.dy, 50, 1e-9);
}

TEST(HomeScreenGlyphs, BuildsAreEqualButIndependent) {
  auto a = g::bubble(ctx);
  const auto b = g::bubble(ctx);
  EXPECT_TRUE(a == b);
  a.lineTo(0, 0);
  EXPECT_FALSE(a == b);
  // Editing the first path must not leak into later builds; a builder that handed out a shared
  // path would fail here.
  EXPECT_TRUE(g::bubble(ctx) == b);
}

TEST(HomeScreenGlyphs, OutlinesOfTheTable) {
  auto bounds = [](const toolkit::Path& p) { return p.getBounds(); };
  EXPECT_EQ(bounds(g::calHeader(ctx)), toolkit::Rect::fromLTRB(0, 0, 100, 27));
  // The seam starts at y = 27, exactly where the header ends, so the two must be changed together.
  EXPECT_EQ(bounds(g::calSeam(ctx)), toolkit::Rect::fromLTRB(0, 27, 100, 29));
  EXPECT_EQ(bounds(g::mapLand(ctx)), toolkit::Rect::fromLTRB(0, 0, 100, 100));
  EXPECT_NEAR(bounds(g::bubble(ctx)).bottom, 82, 1e-6);   // the tail's tip
  EXPECT_NEAR(bounds(g::bubble(ctx)).left, 15, 1e-6);
  EXPECT_NEAR(bounds(g::weatherRays(ctx)).right, 40 + 31, 1e-6);
  EXPECT_NEAR(bounds(g::mapPin(ctx)).bottom, 68.8, 1e-6);
  EXPECT_NEAR(bounds(g::noteLines(ctx)).right, 22 + 56 + 2.8, 1e-6);
  EXPECT_NEAR(bounds(g::folderBack(ctx)).top, 21, 1e-6);
  // The edge stays an open contour so that no closing line is added between its ends, while the
  // flap itself is closed.
  EXPECT_FALSE(g::mailFlapEdge(ctx).contourClosed()[0]);
  EXPECT_TRUE(g::mailFlap(ctx).contourClosed()[0]);
  EXPECT_TRUE(g::mapWater(ctx).contains({50, 95}));
  EXPECT_FALSE(g::mapWater(ctx).contains({50, 70}));
  // The sum is the handle's end at x = 79 plus its round end of 4.5, giving 83.5.
  EXPECT_NEAR(bounds(g::searchHandle(ctx)).right, 79 + 4.5, 1e-6);
}

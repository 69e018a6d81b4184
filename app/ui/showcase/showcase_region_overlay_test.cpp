// The blur region's geometry, hits and edits, and its overlay painted into an image.
#include "app/ui/showcase/showcase_region_overlay.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

namespace kestrune {
namespace {

using toolkit::Offset;

const toolkit::Rect kFrame = toolkit::Rect::fromLTWH(100, 50, 400, 200);  // shorter side 200

ShowcaseBlurKey key(double cx, double cy, double radius, double feather, double strength = 0.02) {
  return ShowcaseBlurKey(cx, cy, radius, feather, strength);
}

TEST(ShowcaseRegionOnFrame, ClampsRadiusFeatherAndCentre) {
  struct Case {
    ShowcaseBlurKey key;
    Offset center;
    double outer, inner;
  };
  const Case cases[] = {
      {key(0.5, 0.5, 0.25, 0.5), {300, 150}, 50, 25},
      {key(0.5, 0.5, 0, 0.5), {300, 150}, 4, 2},        // radius 0 still 0.02 of the shorter side
      {key(0.5, 0.5, 3, 0), {300, 150}, 300, 300},       // 1.5 of the shorter side; feather 0: inner = outer
      {key(0.5, 0.5, 0.25, 1), {300, 150}, 50, 0},       // feather 1: inner 0
      {key(-0.5, 2, 0.25, 0.5), {100, 250}, 50, 25},     // centre drawn at the frame's edge
      {key(0.25, 0.75, 0.25, -1), {200, 200}, 50, 50},   // feather below 0 counts as 0
  };
  for (const Case& c : cases) {
    const ShowcaseRegionGeometry g = showcaseRegionOnFrame(kFrame, c.key);
    EXPECT_DOUBLE_EQ(g.center.dx, c.center.dx);
    EXPECT_DOUBLE_EQ(g.center.dy, c.center.dy);
    EXPECT_DOUBLE_EQ(g.outer, c.outer);
    EXPECT_DOUBLE_EQ(g.inner, c.inner);
  }
}

TEST(ShowcaseRegionHit, KnobRingDiscFrameAndOutside) {
  const ShowcaseBlurKey k = key(0.5, 0.5, 0.25, 0.5);  // centre (300, 150), outer 50
  const Offset knob = showcaseRegionKnob({300, 150}, 50);
  EXPECT_NEAR(knob.dx, 300 + 50 / std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(knob.dy, 150 - 50 / std::sqrt(2.0), 1e-9);
  struct Case {
    Offset p;
    std::optional<ShowcaseRegionHandle> hit;
  };
  const Case cases[] = {
      {{knob.dx + 11, knob.dy}, ShowcaseRegionHandle::resize},  // within 12 of the knob
      {{300, 150 + 57}, ShowcaseRegionHandle::resize},          // 7 outside the ring
      {{300, 150 + 43}, ShowcaseRegionHandle::resize},          // 7 inside the ring
      {{300, 150 + 41}, ShowcaseRegionHandle::move},
      {{300, 150}, ShowcaseRegionHandle::move},
      {{120, 70}, ShowcaseRegionHandle::draw},                  // inside the frame, far from the region
      {{20, 20}, std::nullopt},                                 // outside the frame, far away
  };
  for (const Case& c : cases) EXPECT_EQ(showcaseRegionHit(c.p, kFrame, k), c.hit) << c.p.dx << ", " << c.p.dy;
}

TEST(ShowcaseRegionEdits, ThroughSetsTheRadiusAndCentredAtTheCentre) {
  const ShowcaseBlurKey k = key(0.5, 0.5, 0.25, 0.3, 0.01);
  const ShowcaseBlurKey wide = showcaseRegionThrough(k, kFrame, {300, 150 + 500});
  EXPECT_DOUBLE_EQ(wide.radius(), 1.5);
  EXPECT_DOUBLE_EQ(wide.feather(), 0.3);
  EXPECT_DOUBLE_EQ(wide.cx(), 0.5);
  // A centre outside the frame reads back at the frame's edge, as the overlay draws it.
  const ShowcaseBlurKey moved = showcaseRegionCentredAt(k, kFrame, {0, 300});
  EXPECT_DOUBLE_EQ(moved.cx(), 0);
  EXPECT_DOUBLE_EQ(moved.cy(), 1);
  const ShowcaseBlurKey inside = showcaseRegionCentredAt(k, kFrame, {200, 100});
  EXPECT_DOUBLE_EQ(inside.cx(), 0.25);
  EXPECT_DOUBLE_EQ(inside.cy(), 0.25);
  EXPECT_DOUBLE_EQ(showcaseRegionThrough(k, kFrame, {300, 150 + 30}).radius(), 0.15);
  EXPECT_DOUBLE_EQ(moved.radius(), 0.25);
}

QImage paint(const ShowcaseRegionPainter& painter) {
  QImage image(600, 300, QImage::Format_RGBA8888_Premultiplied);
  image.fill(QColor(0x30, 0x30, 0x30));
  {
    toolkit::Canvas canvas(image);
    painter.paint(canvas, {600, 300});
  }
  return image;
}

// Lit by a white line (anti-aliased edges included) over the dark background.
bool whitish(QRgb c) { return qRed(c) > 120 && qGreen(c) > 120 && qBlue(c) > 120; }

TEST(ShowcaseRegionPainter, RingDashesKnobAndClip) {
  ShowcaseRegionPainter painter{kFrame, key(0.5, 0.5, 0.4, 0.5), std::nullopt};  // outer 80, inner 40
  const QImage image = paint(painter);
  EXPECT_TRUE(whitish(image.pixel(300, 150 - 80)));  // top of the outer ring
  EXPECT_TRUE(whitish(image.pixel(300 - 80, 150)));
  // Dashes: the arc from 0° to 7.5° is drawn, the gap from 7.5° to 15° is not.
  auto at = [](double deg, double r) {
    const double a = deg * M_PI / 180;
    return QPoint(int(std::floor(300 + r * std::cos(a))), int(std::floor(150 + r * std::sin(a))));
  };
  EXPECT_TRUE(whitish(image.pixel(at(3.75, 40))));
  EXPECT_FALSE(whitish(image.pixel(at(11.25, 40))));
  // The knob: a white disc of radius 6 around the knob point.
  const Offset knob = showcaseRegionKnob({300, 150}, 80);
  EXPECT_TRUE(whitish(image.pixel(int(knob.dx) + 4, int(knob.dy))));
  // The centre and everything outside the frame stay untouched.
  EXPECT_EQ(image.pixel(300, 150), QColor(0x30, 0x30, 0x30).rgb());
  EXPECT_EQ(image.pixel(300, 150 - 120 + 30 - 2), image.pixel(300, 150));

  // Outside the clip: a region at the frame's left edge draws nothing left of the frame.
  ShowcaseRegionPainter edge{kFrame, key(0, 0.5, 0.4, 0.5), std::nullopt};
  const QImage clipped = paint(edge);
  for (int x = 0; x < 99; x += 7) EXPECT_EQ(clipped.pixel(x, 150), QColor(0x30, 0x30, 0x30).rgb()) << x;
  EXPECT_TRUE(whitish(clipped.pixel(100 + 80, 150)));

  // Feather 0: no dashed circle; a resize handle grows the knob to 7.
  ShowcaseRegionPainter hard{kFrame, key(0.5, 0.5, 0.4, 0), ShowcaseRegionHandle::resize};
  const QImage noDash = paint(hard);
  EXPECT_FALSE(whitish(noDash.pixel(at(3.75, 40))));
  EXPECT_TRUE(whitish(noDash.pixel(int(knob.dx) + 6, int(knob.dy))));
  EXPECT_FALSE(whitish(image.pixel(int(knob.dx) + 7, int(knob.dy) + 3)));
}

TEST(ShowcaseRegionPainter, RepaintsOnFrameKeyOrHandle) {
  const ShowcaseRegionPainter a{kFrame, key(0.5, 0.5, 0.4, 0.5), std::nullopt};
  EXPECT_FALSE(a.shouldRepaint(a));
  EXPECT_TRUE((ShowcaseRegionPainter{kFrame.translate(1, 0), a.key, std::nullopt}).shouldRepaint(a));
  EXPECT_TRUE((ShowcaseRegionPainter{kFrame, key(0.5, 0.5, 0.41, 0.5), std::nullopt}).shouldRepaint(a));
  EXPECT_TRUE((ShowcaseRegionPainter{kFrame, a.key, ShowcaseRegionHandle::move}).shouldRepaint(a));
}

}  // namespace
}  // namespace kestrune

/*
 * Places a blur region's circles on a frame rectangle, tells which handle a point hits, turns drag
 * points into changed keys and paints the overlay. Hit testing, the radius edit and painting all
 * take the circles from showcaseRegionOnFrame(), so what can be grabbed matches what is drawn.
 * Keys hold fractions of the frame, while points and circles are in the frame rectangle's own
 * coordinates. No state is kept between calls.
 */
#include "app/ui/showcase/showcase_region_overlay.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrune {

namespace {

using toolkit::Offset;
using toolkit::PaintingStyle;

constexpr toolkit::Color kShowcaseRegionOverlayShadow{0x73000000};  // black at 45 %
constexpr toolkit::Color kShowcaseRegionOverlayWhite{0xFFFFFFFF};
// Reach of the knob around its centre point, well beyond the 6 or 7 it is drawn with, so it is
// easier to grab.
constexpr double kKnobReach = 12;
constexpr double kRingReach = 8;

double distance(Offset a, Offset b) { return std::hypot(a.dx - b.dx, a.dy - b.dy); }

toolkit::Paint showcaseRegionOverlayShadowPaint(PaintingStyle style, double strokeWidth, double sigma) {
  toolkit::Paint p(kShowcaseRegionOverlayShadow);
  p.style = style;
  p.strokeWidth = strokeWidth;
  p.maskFilter = toolkit::MaskFilter::blur(toolkit::BlurStyle::normal, sigma);
  return p;
}

toolkit::Paint whiteStroke(double width) {
  toolkit::Paint p(kShowcaseRegionOverlayWhite);
  p.style = PaintingStyle::stroke;
  p.strokeWidth = width;
  return p;
}

// The shape under a soft dark stroke 1 px wider, then the white line.
template <typename Draw>
void overlayStroke(double width, Draw&& draw) {
  draw(showcaseRegionOverlayShadowPaint(PaintingStyle::stroke, width + 1, 1.5));
  draw(whiteStroke(width));
}

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

}  // namespace

ShowcaseRegionGeometry showcaseRegionOnFrame(const toolkit::Rect& frame, const ShowcaseBlurKey& key) {
  // Radii scale with the shorter side, which keeps the region a circle: on a 400 x 200 frame a
  // radius of 0.25 gives 50, and a feather of 0.3 then gives an inner radius of 35.
  const double s = std::min(frame.width(), frame.height());
  ShowcaseRegionGeometry g;
  g.center = Offset(frame.left + std::clamp(key.cx(), 0.0, 1.0) * frame.width(),
                    frame.top + std::clamp(key.cy(), 0.0, 1.0) * frame.height());
  g.outer = std::clamp(key.radius(), 0.02, 1.5) * s;
  g.inner = g.outer * (1 - std::clamp(key.feather(), 0.0, 1.0));
  return g;
}

Offset showcaseRegionKnob(Offset center, double radius) {
  // Canvas y grows downwards, so a negative angle points up. At radius 50 the knob lies about 35.4
  // right of and above the centre.
  const double a = radians(-45);
  return Offset(center.dx + radius * std::cos(a), center.dy + radius * std::sin(a));
}

std::optional<ShowcaseRegionHandle> showcaseRegionHit(Offset p, const toolkit::Rect& frame, const ShowcaseBlurKey& key) {
  const ShowcaseRegionGeometry g = showcaseRegionOnFrame(frame, key);
  if (distance(p, showcaseRegionKnob(g.center, g.outer)) <= kKnobReach) return ShowcaseRegionHandle::resize;
  const double d = distance(p, g.center);
  // Tested before the disc, as the ring's inner edge overlaps it: with outer 50, a point 43 from
  // the centre resizes and one at 41 moves.
  if (std::abs(d - g.outer) <= kRingReach) return ShowcaseRegionHandle::resize;
  if (d < g.outer) return ShowcaseRegionHandle::move;
  if (frame.contains(p)) return ShowcaseRegionHandle::draw;
  return std::nullopt;
}

ShowcaseBlurKey showcaseRegionThrough(const ShowcaseBlurKey& key, const toolkit::Rect& frame, Offset p) {
  const ShowcaseRegionGeometry g = showcaseRegionOnFrame(frame, key);
  const double s = std::min(frame.width(), frame.height());
  // Measured from the clamped centre: a point 30 away with a shorter side of 200 gives 0.15.
  return key.copyWith({.radius = distance(p, g.center) / s});
}

ShowcaseBlurKey showcaseRegionCentredAt(const ShowcaseBlurKey& key, const toolkit::Rect& frame, Offset p) {
  return key.copyWith({.cx = (p.dx - frame.left) / frame.width(), .cy = (p.dy - frame.top) / frame.height()});
}

void ShowcaseRegionPainter::paint(toolkit::Canvas& canvas, toolkit::Size) const {
  const ShowcaseRegionGeometry g = showcaseRegionOnFrame(frame, key);
  canvas.save();
  canvas.clipRect(frame);
  const double line = activeHandle ? 2.0 : 1.5;
  overlayStroke(line, [&](const toolkit::Paint& p) { canvas.drawCircle(g.center, g.outer, p); });
  // The dashed circle is left out when it would shrink to a dot or run into the outer ring, as
  // with feather 0, where both radii are equal.
  if (g.inner > 2 && g.inner < g.outer - 2) {
    const toolkit::Rect box = toolkit::Rect::fromCircle(g.center, g.inner);
    overlayStroke(1.0, [&](const toolkit::Paint& p) {
      // 24 steps of 15° make the full circle; half of each step is drawn and the other half left
      // as the gap.
      for (int i = 0; i < 24; ++i) canvas.drawArc(box, radians(i * 15.0), radians(7.5), false, p);
    });
  }
  const double k = activeHandle == ShowcaseRegionHandle::resize ? 7 : 6;
  const Offset knob = showcaseRegionKnob(g.center, g.outer);
  canvas.drawCircle(knob, k + 1.5, showcaseRegionOverlayShadowPaint(PaintingStyle::fill, 0, 2));
  canvas.drawCircle(knob, k, toolkit::Paint(kShowcaseRegionOverlayWhite));
  canvas.restore();
}

bool ShowcaseRegionPainter::shouldRepaint(const ShowcaseRegionPainter& old) const {
  return !(frame == old.frame) || !(key == old.key) || activeHandle != old.activeHandle;
}

}  // namespace kestrune

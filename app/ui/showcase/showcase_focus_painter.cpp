/*
 * Paints the focus overlay from the painter's fields: ring, knob, crosshair and centre dot first,
 * then the ruler with its marker, depth-of-field band, read-out pill and tags. The knob and ruler
 * positions come from the same geometry functions the hit test uses, so what is drawn matches what
 * can be grabbed. Painting changes no fields, and shouldRepaint compares the ones it reads.
 */
#include "app/ui/showcase/showcase_focus_painter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>

#include "app/ui/showcase/showcase_focus_overlay.h"

namespace kestrune {

namespace {

using toolkit::Offset;
using toolkit::PaintingStyle;

constexpr toolkit::Color kShadow{0x73000000};
constexpr toolkit::Color kWhite{0xFFFFFFFF};
constexpr double kTickSpacing = 6;  // pixels per ruler step

toolkit::Paint shadowPaint(PaintingStyle style, double strokeWidth, double sigma) {
  toolkit::Paint p(kShadow);
  p.style = style;
  p.strokeWidth = strokeWidth;
  p.maskFilter = toolkit::MaskFilter::blur(toolkit::BlurStyle::normal, sigma);
  return p;
}

toolkit::Paint strokePaint(toolkit::Color color, double width) {
  toolkit::Paint p(color);
  p.style = PaintingStyle::stroke;
  p.strokeWidth = width;
  return p;
}

// A shape drawn with a soft dark outline under a white stroke of width w.
template <typename Draw>
void strokePass(double w, Draw&& draw) {
  // The shadow is 1 px wider, which leaves half a pixel of dark on each side before the blur
  // spreads it. It must be drawn first, or it would darken the white stroke.
  draw(shadowPaint(PaintingStyle::stroke, w + 1, 1.5));
  draw(strokePaint(kWhite, w));
}

void softDot(toolkit::Canvas& canvas, Offset at, double shadowRadius, double sigma, double radius) {
  canvas.drawCircle(at, shadowRadius, shadowPaint(PaintingStyle::fill, 0, sigma));
  canvas.drawCircle(at, radius, toolkit::Paint(kWhite));
}

// One line of white text laid out left to right from the ambient style.
std::unique_ptr<toolkit::Paragraph> layoutText(const toolkit::TextStyle& base, const std::string& text, double size,
                                               int weight) {
  toolkit::ParagraphStyle paragraphStyle;
  paragraphStyle.textAlign = toolkit::TextAlign::left;
  paragraphStyle.textDirection = toolkit::TextDirection::ltr;
  toolkit::ParagraphBuilder builder(paragraphStyle);
  toolkit::TextStyle style = base;
  style.color = QColor(255, 255, 255);
  // Drops a foreground inherited from the ambient style, so the white set above is the colour the
  // text is given.
  style.foreground.reset();
  style.fontSize = size;
  style.fontWeight = weight;
  style.decoration = toolkit::TextDecoration::none;
  builder.pushStyle(style);
  builder.addText(text);
  std::unique_ptr<toolkit::Paragraph> paragraph = builder.build();
  // Without a width limit the text does not wrap, and the layout width says nothing about its
  // size, so textWidth uses the intrinsic width instead.
  paragraph->layout(std::numeric_limits<double>::infinity());
  return paragraph;
}

double textWidth(const toolkit::Paragraph& p) { return p.maxIntrinsicWidth(); }

// The ruler's centre value. Offsets live in -0.5..0.5 m; anything else (a value that is no
// number, or one far outside) would make the tick range unbounded.
double rulerOffset(double offsetM) {
  // Clamping handles infinities but is no guard against NaN, and converting a NaN tick bound to an
  // integer is undefined.
  if (std::isnan(offsetM)) return 0;
  return std::clamp(offsetM, -kShowcaseFocusOffsetLimitM, kShowcaseFocusOffsetLimitM);
}

std::string tickLabel(std::int64_t i, double step, bool fine) {
  // Tick indexes count steps from offset zero, so index 10 reads 10 at the 1 mm step and 1.0 at
  // the fine one. Whole labels are rounded, not cut, because the product may fall a hair below the
  // integer.
  const double mm = static_cast<double>(i) * step * 1000;
  char buffer[32];
  if (fine) std::snprintf(buffer, sizeof buffer, "%.1f", mm);
  else std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(std::llround(mm)));
  return buffer;
}

// d is -1 or 1 and puts the tip 3 px left or right of the open ends at x.
void chevron(toolkit::Canvas& canvas, double x, double cy, double d) {
  toolkit::Path path;
  path.moveTo(x, cy - 3);
  path.lineTo(x + 3 * d, cy);
  path.lineTo(x, cy + 3);
  canvas.drawPath(path, strokePaint(kWhite, 1.2));
}

void paintRuler(const ShowcaseFocusPainter& p, toolkit::Canvas& canvas) {
  const toolkit::Rect r = showcaseFocusRulerRect(p.center, p.ringRadius);
  const double cx = r.center().dx;
  const double offset = rulerOffset(p.offsetM);
  const bool rulerActive = p.activeHandle == ShowcaseFocusHandle::ruler;

  canvas.drawRRect(toolkit::RRect::fromRectAndRadius(r.inflate(2), toolkit::Radius::circular(5)),
                   toolkit::Paint(toolkit::Color(rulerActive ? 0xA6000000 : 0x73000000)));

  const double a = p.fine ? kShowcaseFocusFineStepM : kShowcaseFocusStepM;
  // The offset that half the ruler spans: 90 px at 6 px per step is 15 steps, or 0.015 m at the 1
  // mm step. Floor and ceil then round outwards, so ticks at the very ends are not lost.
  const double h = (r.width() / 2) / kTickSpacing * a;
  const auto first = static_cast<std::int64_t>(std::floor((offset - h) / a));
  const auto last = static_cast<std::int64_t>(std::ceil((offset + h) / a));

  canvas.save();
  // Cuts off end ticks and labels that run past the ruler. The clip has to be lifted before the
  // marker is drawn, since that starts 3 px above the ruler.
  canvas.clipRect(r);
  for (std::int64_t i = first; i <= last; ++i) {
    // The ticks slide under a fixed centre: at offset 0.002 with 1 mm steps, tick 0 lies two
    // steps, or 12 px, left of it.
    const double x = cx + (static_cast<double>(i) * a - offset) / a * kTickSpacing;
    double f = 0.28;
    toolkit::Paint paint = strokePaint(toolkit::Color(0xCCFFFFFF), 1.0);
    // Zero is tested first and tens before fives, because zero is a multiple of both and each ten
    // is also a multiple of five.
    if (i == 0) {
      f = 1;
      paint = strokePaint(kWhite, 1.6);
    } else if (i % 10 == 0) {
      f = 0.7;
    } else if (i % 5 == 0) {
      f = 0.5;
    }
    canvas.drawLine({x, r.bottom}, {x, r.bottom - r.height() * f}, paint);
    if (i != 0 && i % 10 == 0) {
      const auto label = layoutText(p.textStyle, tickLabel(i, a, p.fine), 8, 500);
      canvas.drawParagraph(*label, {x + 2, r.top});
    }
  }
  canvas.restore();

  toolkit::Path marker;
  marker.moveTo(cx - 4, r.top - 3);
  marker.lineTo(cx + 4, r.top - 3);
  marker.lineTo(cx, r.top + 3);
  marker.close();
  canvas.drawPath(marker, toolkit::Paint(kWhite));
  canvas.drawLine({cx, r.top + 3}, {cx, r.bottom}, strokePaint(kWhite, 1.2));

  // Depth-of-field band.
  const double y0 = r.bottom + 4;
  if (p.nearOffsetM && p.farOffsetM) {
    const toolkit::Rect track = toolkit::Rect::fromLTRB(r.left, y0, r.right, y0 + 4);
    canvas.drawRRect(toolkit::RRect::fromRectAndRadius(track, toolkit::Radius::circular(2)), toolkit::Paint(toolkit::Color(0x59000000)));
    // Both limits are measured from the centre marker, not from the zero tick, so -0.005 m at the
    // 1 mm step lies 30 px left of the marker wherever the ticks stand.
    const double xNear = cx + *p.nearOffsetM / a * kTickSpacing;
    const double far = *p.farOffsetM;
    // A far limit that is not finite counts as endless: the band then stops at the ruler's right
    // end and the right chevron appears.
    const double xFar = std::isfinite(far) ? cx + far / a * kTickSpacing : std::numeric_limits<double>::infinity();
    const double left = std::max(r.left, xNear);
    const double right = std::min(r.right, xFar);
    // The span is negative when both limits lie past the same end; no band is drawn then, but the
    // chevron on that side still is.
    if (right - left > 0) {
      toolkit::Rect band = toolkit::Rect::fromLTRB(left, y0, right, y0 + 4);
      // Limits of 0.01 mm either way span just 0.12 px at the 1 mm step; half a pixel more on each
      // side makes that 1.12 px.
      if (band.width() < 2) band = band.inflate(0.5);
      canvas.drawRRect(toolkit::RRect::fromRectAndRadius(band, toolkit::Radius::circular(2)), toolkit::Paint(toolkit::Color(0xE6FFFFFF)));
    }
    const double cy = track.center().dy;
    if (xNear < r.left) chevron(canvas, r.left - 2, cy, -1);
    if (xFar > r.right) chevron(canvas, r.right + 2, cy, 1);
  }

  // Read-out pill: f-stop and focus offset.
  const auto readout =
      layoutText(p.textStyle, showcaseFStopLabel(p.fStop) + "  \u00B7  " + showcaseFocusOffsetLabel(offset), 11, 600);
  const double tw = textWidth(*readout), th = readout->height();
  // Sized from the measured text with 6 px of padding at the sides and 2 above and below. The th /
  // 2 + 2 term keeps the top 8 px below y0 whatever the text height.
  const toolkit::Rect pill = toolkit::Rect::fromCenter({cx, y0 + 8 + th / 2 + 2}, tw + 12, th + 4);
  canvas.drawRRect(toolkit::RRect::fromRectAndRadius(pill, toolkit::Radius::circular(6)), toolkit::Paint(toolkit::Color(0x8C000000)));
  canvas.drawParagraph(*readout, pill.topLeft() + Offset(6, 2));

  // Near and far tags beside the pill.
  const auto tag = [&](const std::string& text, bool atRight) {
    const auto label = layoutText(p.textStyle, text, 9, 500);
    const double w = textWidth(*label), lh = label->height();
    // The box is w + 8 wide, so the right tag ends exactly at the ruler's right end, as the left
    // one starts at its left end.
    const double left = atRight ? r.right - w - 8 : r.left;
    const toolkit::Rect box = toolkit::Rect::fromLTWH(left, pill.top + (pill.height() - lh - 2) / 2, w + 8, lh + 2);
    canvas.drawRRect(toolkit::RRect::fromRectAndRadius(box, toolkit::Radius::circular(4)), toolkit::Paint(toolkit::Color(0x8C000000)));
    canvas.drawParagraph(*label, box.topLeft() + Offset(4, 1));
  };
  tag(p.nearLabel, false);
  tag(p.farLabel, true);
}

}  // namespace

void ShowcaseFocusPainter::paint(toolkit::Canvas& canvas, toolkit::Size) const {
  const bool ringActive = activeHandle == ShowcaseFocusHandle::ring;
  strokePass(ringActive ? 2.0 : 1.5, [&](const toolkit::Paint& p) { canvas.drawCircle(center, ringRadius, p); });

  const double k = ringActive ? 7 : 6;
  softDot(canvas, showcaseFocusKnob(center, ringRadius), k + 1.5, 2.0, k);

  const double arm = activeHandle == ShowcaseFocusHandle::crosshair ? 2.0 : 1.5;
  // Each arm runs from 4 to 13 px out whatever the ring radius, which leaves a gap around the
  // centre dot.
  for (int quarter = 0; quarter < 4; ++quarter) {
    const double angle = quarter * std::numbers::pi / 2;
    const Offset dir(std::cos(angle), std::sin(angle));
    strokePass(arm, [&](const toolkit::Paint& p) { canvas.drawLine(center + dir * 4, center + dir * 13, p); });
  }

  softDot(canvas, center, 2.2, 1.0, 1.2);
  paintRuler(*this, canvas);
}

bool ShowcaseFocusPainter::shouldRepaint(const ShowcaseFocusPainter& old) const {
  // A new field that affects the picture must be added here too, or a change in it alone asks for
  // no repaint. Two missing limits compare equal, while a NaN offset differs even from itself and
  // so counts as changed.
  return center != old.center || ringRadius != old.ringRadius || fStop != old.fStop ||
         activeHandle != old.activeHandle || !(textStyle == old.textStyle) || offsetM != old.offsetM ||
         fine != old.fine || nearOffsetM != old.nearOffsetM || farOffsetM != old.farOffsetM ||
         nearLabel != old.nearLabel || farLabel != old.farLabel;
}

}  // namespace kestrune

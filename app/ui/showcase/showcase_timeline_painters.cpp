/*
 * Draws the ruler marks, lane backgrounds, key grips and easing curves, each from a small value
 * that holds its inputs and is not changed by painting. The paint methods wrap their changes in
 * save and restore, so the caller's pen, brush and hints survive. ShowcasePainterCache runs such a
 * painter into a pixmap and hands that image out again while an entry with an equal painter, size
 * and pixel ratio is kept. The image is one pixel larger on each side, so callers draw it one
 * pixel up and left of the box.
 */
#include "app/ui/showcase/showcase_timeline_painters.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/services/showcase/showcase_timeline_view.h"

namespace kestrune {

void _RulerPainter::paint(QPainter& painter, const QRectF& exposed) const {
  const ShowcaseTimelineGeometry g{durationMs, pxPerSecond};
  const std::int64_t step = g.tickStepMs();
  // A quarter of a tick step, held as a double: a step of 250 ms gives marks 62.5 ms apart.
  const double markMs = static_cast<double>(step) / 4;
  const double y = kShowcaseRulerHeight - 9;
  const double msPerPx = 1000 / pxPerSecond;
  // Only the marks whose drawing can reach into the exposed strip.
  const double fromMs = std::max(0.0, (exposed.left() - 2 - ShowcaseTimelineGeometry::kInset) * msPerPx);
  const double toMs = (exposed.right() + 2 - ShowcaseTimelineGeometry::kInset) * msPerPx;
  auto first = static_cast<std::int64_t>(std::floor(fromMs / markMs));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  QColor minor = minorColor;
  minor.setAlphaF(minor.alphaF() * 0.7);
  // Counting marks by index keeps rounding errors from adding up. Indices 0, 4, 8 fall on tick
  // steps and get the bar, the three between them a dot.
  for (std::int64_t i = std::max<std::int64_t>(first, 0);; ++i) {
    const double t = static_cast<double>(i) * markMs;
    if (t > static_cast<double>(durationMs) || t > toMs) break;
    const double x = g.xOf(t);
    if (i % 4 == 0) {
      painter.setBrush(majorColor);
      painter.drawRoundedRect(QRectF(x - 1, y - 3, 2, 6), 1, 1);
    } else {
      painter.setBrush(minor);
      painter.drawEllipse(QPointF(x, y), 1.1, 1.1);
    }
  }
  painter.restore();
}

void _LanePainter::paint(QPainter& painter, const QRectF& lane) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawRoundedRect(lane, 10, 10);
  painter.restore();
}

void _GripPainter::paint(QPainter& painter, QSizeF size) const {
  const double w = lone ? 9 : 3.5;
  const double h = lone ? 18 : 14;
  const double r = lone ? 3 : 2;
  // Centred in the box: a lone grip in 12 x 30 lands at (1.5, 6).
  const QRectF shape((size.width() - w) / 2, (size.height() - h) / 2, w, h);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (outlined) {
    painter.setPen(QPen(color, 1.2));
    painter.setBrush(Qt::NoBrush);
  } else {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
  }
  painter.drawRoundedRect(shape, r, r);
  painter.restore();
}

void _EasingGlyphPainter::paint(QPainter& painter, QSizeF size) const {
  const double w = size.width();
  const double h = size.height();
  QPainterPath path(QPointF(0, h));
  // Easing y grows upwards and widget y downwards, hence h minus the value.
  path.cubicTo(QPointF(easing.x1() * w, h - easing.y1() * h), QPointF(easing.x2() * w, h - easing.y2() * h),
               QPointF(w, 0));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPen pen(color, 1.5);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
  painter.restore();
}

template <typename P>
const QPixmap& ShowcasePainterCache<P>::image(const P& painter, QSizeF size, double devicePixelRatio) {
  for (const Entry& e : entries_) {
    if (!painter.shouldRepaint(e.painter) && e.size == size && e.ratio == devicePixelRatio) return e.pixmap;
  }
  // Custom curves can make many looks; the oldest image goes first.
  constexpr std::size_t kMaxImages = 64;
  // New entries go to the back, so the front is the oldest. Erasing or appending can move the
  // others, so a returned reference holds only until the next call.
  if (entries_.size() >= kMaxImages) entries_.erase(entries_.begin());
  // A margin of one pixel on each side keeps the antialiased edge of strokes.
  QPixmap pixmap(QSize(int(std::ceil((size.width() + 2) * devicePixelRatio)),
                       int(std::ceil((size.height() + 2) * devicePixelRatio))));
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is moved into the entry.
    QPainter p(&pixmap);
    p.translate(1, 1);
    painter.paint(p, size);
  }
  ++paints_;
  entries_.push_back({painter, size, devicePixelRatio, std::move(pixmap)});
  return entries_.back().pixmap;
}

// The template's body lives in this source file, so a further painter type needs its own line here
// to link.
template class ShowcasePainterCache<_GripPainter>;
template class ShowcasePainterCache<_EasingGlyphPainter>;

}  // namespace kestrune

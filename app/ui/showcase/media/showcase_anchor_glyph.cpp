/*
 * Paints a small phone with twelve tiles and rings the spot that belongs to the chosen anchor. The
 * geometry is nested, with the tiles placed inside the screen and the screen inside the body, so a
 * change to the frame moves what lies within it. The widget keeps its painter as a plain value,
 * which setValues replaces and paintEvent draws.
 */
#include "app/ui/showcase/media/showcase_anchor_glyph.h"

#include <QPainter>
#include <QPainterPath>

namespace kestrune {
namespace {

constexpr double kWidth = 28;
constexpr double kHeight = 46;
constexpr double kTile = 4.2;

QColor argb(std::uint32_t c, double opacity = 1) {
  QColor color = QColor::fromRgba(c);
  color.setAlphaF(color.alphaF() * opacity);
  return color;
}

}  // namespace

QRectF _AnchorPainter::body() { return QRectF(0, 0, kWidth, kHeight).adjusted(1, 1, -1, -1); }

QRectF _AnchorPainter::screen() { return body().adjusted(2.5, 2.5, -2.5, -2.5); }

QRectF _AnchorPainter::tile(int row, int column) {
  const QRectF s = screen();
  // Three tiles leave four equal gaps: the screen is 21 wide, so (21 - 12.6) / 4 = 2.1.
  const double gap = (s.width() - 3 * kTile) / 4;
  const double left = s.left() + gap + column * (gap + kTile);
  // The grid rows hang from the top of the screen, 7.2 apart, while the dock row is measured from
  // its bottom edge.
  const double top = row < 3 ? s.top() + 5 + row * 7.2 : s.bottom() - 7;
  return QRectF(left, top, kTile, kTile);
}

void _AnchorPainter::paint(QPainter& p) const {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = argb(ink_);
  const QRectF b = body();
  const QRectF s = screen();
  if (anchor_ == ShowcaseAnchor::deviceScreen) {
    p.setPen(Qt::NoPen);
    p.setBrush(argb(ink_, 0.28));
    p.drawRoundedRect(s, 4, 4);
  }
  // Home grid and dock.
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 3; ++column) {
      QRectF t = tile(row, column);
      const bool marked = column == 0 && ((row == 0 && anchor_ == ShowcaseAnchor::iconGrid) ||
                                          (row == 3 && anchor_ == ShowcaseAnchor::iconDock));
      p.setPen(Qt::NoPen);
      if (marked) {
        // The marked tile grows by 0.8 on each side, from 4.2 to 5.8.
        t = t.adjusted(-0.8, -0.8, 0.8, 0.8);
        p.setBrush(ink);
      } else {
        p.setBrush(argb(faint_, 0.35));
      }
      p.drawRoundedRect(t, 1.2, 1.2);
    }
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(ink, 1.3));
  p.drawRoundedRect(b, 6, 6);
  QPointF centre = b.center();
  if (anchor_ == ShowcaseAnchor::iconGrid) centre = tile(0, 0).center();
  if (anchor_ == ShowcaseAnchor::iconDock) centre = tile(3, 0).center();
  p.setPen(QPen(ink, 1.2));
  p.drawEllipse(centre, 4.6, 4.6);
  if (anchor_ == ShowcaseAnchor::deviceCenter) {
    p.drawLine(centre - QPointF(8, 0), centre + QPointF(8, 0));
    p.drawLine(centre - QPointF(0, 8), centre + QPointF(0, 8));
  }
  if (anchor_ == ShowcaseAnchor::deviceCenter || anchor_ == ShowcaseAnchor::deviceScreen) {
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(centre, 1.4, 1.4);
  }
  p.restore();
}

ShowcaseAnchorGlyph::ShowcaseAnchorGlyph(ShowcaseAnchor anchor, std::uint32_t ink, std::uint32_t faint, QWidget* parent)
    : QWidget(parent), painter_(anchor, ink, faint) {
  // Must stay equal to kWidth and kHeight, since the drawing does not scale to the widget.
  setFixedSize(28, 46);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ShowcaseAnchorGlyph::setValues(ShowcaseAnchor anchor, std::uint32_t ink, std::uint32_t faint) {
  _AnchorPainter next(anchor, ink, faint);
  // Compared before the assignment; afterwards both painters would be equal and no repaint would
  // follow.
  const bool repaint = next.shouldRepaint(painter_);
  painter_ = next;
  if (repaint) update();
}

void ShowcaseAnchorGlyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  painter_.paint(p);
}

}  // namespace kestrune

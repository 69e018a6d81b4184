/*
 * Draws selectable tiles, each a glyph over a label, and lays them out in a row of equal widths. A
 * tile does not select itself: a tap only runs its callback, and the owner answers through
 * setSelected, which fades the highlight. Painting reads that highlight for tint, border and
 * content colour.
 */
#include "app/ui/showcase/showcase_source_tiles.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_tooltip.h"

namespace kestrune {

namespace {

// Blends linearly, alpha included: t = 0 gives a, t = 1 gives b.
QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

}  // namespace

// The palette watcher and the animation both just request a repaint; colours are looked up afresh
// in paintEvent. Start and end values of 0 match the unselected state.
ShowcaseSourceTileView::ShowcaseSourceTileView(std::string label, std::optional<char32_t> icon,
                                               std::function<void(QPainter&, const QRectF&, const QColor&)> glyph,
                                               const std::string& tooltip, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent),
      label_(std::move(label)),
      icon_(icon),
      glyph_(std::move(glyph)),
      onTap_(std::move(onTap)),
      watcher_([this] { update(); }) {
  anim_.setDuration(140);
  anim_.setStartValue(0.0);
  anim_.setEndValue(0.0);
  QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  if (!tooltip.empty()) new KestruneTooltip(this, tooltip, std::nullopt, TooltipPlacement::bottom);
  setCursor(Qt::PointingHandCursor);
}

// Outside a running fade the answer comes from selected_ and not from the animation's last value.
double ShowcaseSourceTileView::highlight() const {
  if (anim_.state() == QAbstractAnimation::Running) return anim_.currentValue().toDouble();
  return selected_ ? 1.0 : 0.0;
}

void ShowcaseSourceTileView::setSelected(bool selected) {
  if (selected_ == selected) return;
  // Read before selected_ changes and the animation stops, because at rest highlight() would
  // already return the new target and the fade would have no distance to cover. A tile deselected
  // at 0.6 fades from 0.6, without a jump.
  const double from = highlight();
  selected_ = selected;
  anim_.stop();
  anim_.setStartValue(from);
  anim_.setEndValue(selected ? 1.0 : 0.0);
  anim_.start();
  setCursor(selected_ ? Qt::ArrowCursor : Qt::PointingHandCursor);
  update();
}

void ShowcaseSourceTileView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const KestrunePalette& p = watcher_.palette();
  const double h = highlight();
  QColor tint = toQColor(p.accent);
  tint.setAlphaF(float(0.14 * h));
  // The pen grows from 1 to 1.5 with the highlight. The rectangle is inset by half of it, since a
  // stroke is centred on its path and would otherwise be cut at the widget's edge.
  const double border = 1 + 0.5 * h;
  const QColor edge = mix(toQColor(p.border), toQColor(p.accent), h);
  painter.setPen(QPen(edge, border));
  painter.setBrush(tint);
  painter.drawRoundedRect(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2), 10, 10);
  const QColor content = mix(toQColor(p.textSecondary), toQColor(p.accent), h);
  const QFont font = uiFont(11, selected_ ? 700 : 400);
  const double labelH = QFontMetricsF(font).height();
  // Centres the 20 px icon, 4 px gap and label as one block: a height of 64 and a label of 14
  // leave 13 above.
  const double top = (height() - 20 - 4 - labelH) / 2;
  const QRectF iconBox(width() / 2.0 - 10, top, 20, 20);
  // A custom glyph takes precedence over the font icon; with neither, the space stays empty.
  if (glyph_) {
    glyph_(painter, iconBox, content);
  } else if (icon_) {
    paintGlyph(painter, iconBox, kPhosphorFontFamily, *icon_, 20, content);
  }
  painter.setFont(font);
  painter.setPen(selected_ ? toQColor(p.textPrimary) : content);
  painter.drawText(QRectF(4, iconBox.bottom() + 4, width() - 8, labelH), Qt::AlignCenter,
                   QFontMetricsF(font).elidedText(QString::fromStdString(label_), Qt::ElideRight, width() - 8));
}

void ShowcaseSourceTileView::mousePressEvent(QMouseEvent* event) {
  // A selected tile never arms a tap, nor does another button.
  pressed_ = !selected_ && event->button() == Qt::LeftButton;
  event->accept();
}

void ShowcaseSourceTileView::mouseReleaseEvent(QMouseEvent* event) {
  // A tap needs press and release with the left button, inside the tile, and a tile still
  // unselected at release. The press flag is cleared before the callback runs, so the callback
  // meets a settled state.
  const bool tap = pressed_ && !selected_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  if (tap && onTap_) onTap_();
}

ShowcaseSourceTilesBase::ShowcaseSourceTilesBase(int tileHeight, QWidget* parent)
    : QWidget(parent), tileHeight_(tileHeight) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(tileHeight);
}

void ShowcaseSourceTilesBase::resizeEvent(QResizeEvent*) { place(); }

void ShowcaseSourceTilesBase::place() {
  const int n = static_cast<int>(views_.size());
  if (n == 0) return;
  // Gaps are taken off first: three tiles in 320 px with a gap of 10 would be 100 wide, at 0, 110
  // and 220. A row narrower than its gaps gives width 0 instead of a negative one.
  const double w = std::max(0.0, (width() - (n - 1) * kGap) / double(n));
  for (int i = 0; i < n; ++i) {
    const double x = i * (w + kGap);
    // Both edges are rounded from exact positions, so fractions do not add up along the row. QRect
    // counts its bottom-right point as inside, hence the -1.
    views_[i]->setGeometry(QRect(QPoint(int(std::round(x)), 0), QPoint(int(std::round(x + w)) - 1, tileHeight_ - 1)));
  }
}

}  // namespace kestrune

/*
 * Implements the segment cells and the row that holds them. rebuild() brings the number of cells
 * in line with the count, then hands each one its tap callback and its content; setContent() swaps
 * the widget, tooltip and cursor and starts the fill animation. Painting reads fill(), which
 * merges animation and selection into one value. A click only goes out through onTap: the
 * selection changes when the owner causes the next rebuild.
 */
#include "app/ui/widgets/kestrune_segmented_control.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"
#include "toolkit/widgets/curves.h"

namespace kestrune {

SegmentCell::SegmentCell(double padding, QWidget* parent)
    : QWidget(parent), padding_(padding), watcher_([this] { update(); }) {
  anim_.setDuration(140);
  anim_.setEasingCurve(toolkit::curves::easeOut());
  QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// At rest the answer comes from selected_ alone, so a change without animation needs no value set
// on anim_.
double SegmentCell::fill() const {
  if (anim_.state() == QAbstractAnimation::Running) return anim_.currentValue().toDouble();
  return selected_ ? 1.0 : 0.0;
}

void SegmentCell::setContent(SegmentContent content, bool selected, bool animate) {
  // Read before selected_ changes, so that a change during a running fade starts from what is on
  // screen: a cell at 0.4 that loses the selection fades from 0.4 to 0.
  const double from = fill();
  const bool changed = selected != selected_;
  content_ = std::move(content);
  selected_ = selected;
  // The built widget is replaced on every call, even when nothing changed, so no pointer to it may
  // be kept across a rebuild.
  delete built_;
  built_ = nullptr;
  if (content_.build) {
    built_ = content_.build();
    if (built_) {
      built_->setParent(this);
      // Lets presses fall through to the cell, which handles the tap.
      built_->setAttribute(Qt::WA_TransparentForMouseEvents);
      QPalette pal = built_->palette();
      const QColor c = selected_ ? QColor(Qt::white) : toQColor(watcher_.palette().textMuted);
      pal.setColor(QPalette::WindowText, c);
      pal.setColor(QPalette::Text, c);
      built_->setPalette(pal);
      built_->show();
      // A cell that keeps its size gets no resize event, so the new widget is laid out by hand.
      // The argument is unused, so null will do.
      resizeEvent(nullptr);
    }
  }
  if (content_.tooltip) {
    if (!tooltip_) {
      tooltip_ = new KestruneTooltip(this, *content_.tooltip, std::nullopt, TooltipPlacement::bottom);
    } else {
      tooltip_->setMessage(*content_.tooltip);
    }
  } else if (tooltip_) {
    delete tooltip_;
    tooltip_ = nullptr;
  }
  setCursor(selected_ ? Qt::ArrowCursor : Qt::PointingHandCursor);
  if (changed) {
    // Stopping comes first in both cases: without animation, fill() then jumps straight to the end
    // value.
    anim_.stop();
    if (animate) {
      anim_.setStartValue(from);
      anim_.setEndValue(selected_ ? 1.0 : 0.0);
      anim_.start();
    }
  }
  update();
}

void SegmentCell::resizeEvent(QResizeEvent*) {
  if (built_) built_->setGeometry(QRectF(padding_, 0, std::max(0.0, width() - 2 * padding_), height()).toRect());
}

void SegmentCell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KestrunePalette& pal = watcher_.palette();
  const double t = fill();
  if (t > 0) {
    toolkit::BoxDecoration surface;
    QColor accent = toQColor(pal.accent);
    accent.setAlphaF(accent.alphaF() * t);
    surface.color = accent;
    surface.radius = 6;
    toolkit::paintBoxDecoration(p, QRectF(rect()), surface);
  }
  // The built widget is a child and paints itself over the fill.
  if (built_) return;
  const QColor colour = toolkit::lerpColor(toQColor(pal.textMuted), Qt::white, t);
  const QRectF inner(padding_, 0, std::max(0.0, width() - 2 * padding_), height());
  if (content_.icon) {
    paintGlyph(p, inner, kPhosphorFontFamily, *content_.icon, 15, colour);
    return;
  }
  // The weight switches at once with selected_, while the colour fades with t.
  const QFont font = uiFont(11, selected_ ? 600 : 400);
  p.setFont(font);
  p.setPen(colour);
  const QString text =
      QFontMetricsF(font).elidedText(QString::fromStdString(content_.label), Qt::ElideRight, inner.width() + 0.5);
  p.drawText(inner, Qt::AlignCenter, text);
}

void SegmentCell::mousePressEvent(QMouseEvent* e) {
  e->accept();  // the whole segment is the hit area
  if (e->button() == Qt::LeftButton && !selected_) down_ = true;
}

void SegmentCell::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  const bool wasDown = down_;
  down_ = false;
  // selected_ is checked again because the owner may have selected this cell between press and
  // release.
  if (wasDown && !selected_ && rect().contains(e->position().toPoint()) && onTap) {
    const auto tap = onTap;  // the owner's answer may rebuild this segment
    tap();
  }
}

SegmentedControlBase::SegmentedControlBase(double height, double segmentPadding, QWidget* parent)
    : QWidget(parent), height_(height), segmentPadding_(segmentPadding), watcher_([this] { update(); }) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(3, 3, 3, 3);
  row->setSpacing(0);
  setFixedHeight(int(height_));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Asks for 60 px per segment, so three give 180; an empty control counts as one.
QSize SegmentedControlBase::sizeHint() const { return QSize(int(60 * std::max<std::size_t>(1, cells_.size())), int(height_)); }

void SegmentedControlBase::rebuild(int count, const std::function<SegmentContent(int, bool)>& contentOf,
                                   const std::function<bool(int)>& isSelected, std::function<void(int)> onTap) {
  auto* row = static_cast<QHBoxLayout*>(layout());
  // The first build finds no cells, so the initial selection appears without a fade.
  const bool animate = !cells_.empty();
  // Cells are removed and added at the end only, which keeps the names segment-0, segment-1 and so
  // on matched to their index, and lets the remaining cells fade from their old state.
  while (int(cells_.size()) > count) {
    delete cells_.back();
    cells_.pop_back();
  }
  while (int(cells_.size()) < count) {
    auto* cell = new SegmentCell(segmentPadding_, this);
    cell->setObjectName(QString("segment-%1").arg(cells_.size()));
    row->addWidget(cell, 1);
    cells_.push_back(cell);
  }
  for (int i = 0; i < count; ++i) {
    const bool selected = isSelected(i);
    cells_[std::size_t(i)]->onTap = [onTap, i] { onTap(i); };
    cells_[std::size_t(i)]->setContent(contentOf(i, selected), selected, animate);
  }
}

void SegmentedControlBase::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  toolkit::paintBoxDecoration(p, QRectF(rect()), KestruneDesignTokens::inputDecorationOf(watcher_.palette()));
}

}  // namespace kestrune

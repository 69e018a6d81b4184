/*
 * Turns pointer movement along one axis into deltas for the owner, which does the actual resizing.
 * A press stores the pointer's position, movement beyond the slop starts the drag, and a release
 * ends it. Hover and drag state both change through setFlags, and the line's thickness and colour
 * are worked out from them at each paint.
 */
#include "app/ui/widgets/resizable_divider.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "toolkit/widgets/drag_slop.h"

namespace kestrune {

ResizableDivider::ResizableDivider(ResizableDividerOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), watcher_([this] { update(); }) {
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  const bool vertical = options_.axis == Qt::Vertical;
  setCursor(vertical ? Qt::SizeVerCursor : Qt::SizeHorCursor);
  if (vertical) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Rounded up so that a fractional thickness still gets whole pixels: 4.5 gives 5.
    setFixedHeight(int(std::ceil(options_.hitThickness)));
  } else {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFixedWidth(int(std::ceil(options_.hitThickness)));
  }
}

QSize ResizableDivider::sizeHint() const {
  const int t = int(std::ceil(options_.hitThickness));
  return options_.axis == Qt::Vertical ? QSize(0, t) : QSize(t, 0);
}

QRectF ResizableDivider::lineRect() const {
  const bool active = hovering_ || dragging_;
  const double t = active ? options_.activeLineThickness : options_.lineThickness;
  if (options_.axis == Qt::Vertical) return QRectF(0, (height() - t) / 2, width(), t);
  return QRectF((width() - t) / 2, 0, t, height());
}

QColor ResizableDivider::lineColor() const {
  const auto& p = watcher_.palette();
  if (hovering_ || dragging_) return options_.activeColor.value_or(toQColor(p.accent));
  return options_.color.value_or(toQColor(p.border));
}

void ResizableDivider::setFlags(std::optional<bool> hovering, std::optional<bool> dragging) {
  const bool h = hovering.value_or(hovering_), d = dragging.value_or(dragging_);
  // Unchanged flags cause no repaint.
  if (h == hovering_ && d == dragging_) return;
  hovering_ = h;
  dragging_ = d;
  update();
}

void ResizableDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(lineRect(), lineColor());
}

void ResizableDivider::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  setFlags(true, std::nullopt);
}

void ResizableDivider::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  setFlags(false, std::nullopt);
}

void ResizableDivider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  down_ = true;
  // Global coordinates are used because the owner may move this widget during the drag, which
  // would shift local positions under a still pointer.
  downGlobal_ = lastGlobal_ = event->globalPosition();
  event->accept();
}

void ResizableDivider::mouseMoveEvent(QMouseEvent* event) {
  if (!down_) {
    event->ignore();
    return;
  }
  const QPointF at = event->globalPosition();
  const bool vertical = options_.axis == Qt::Vertical;
  if (!dragging_) {
    // Only movement along the axis starts a drag; sideways movement is left to others.
    const double along = vertical ? at.y() - downGlobal_.y() : at.x() - downGlobal_.x();
    // lastGlobal_ stays at the press point here, so the first reported delta includes the slop
    // distance and no movement is lost.
    if (std::abs(along) <= toolkit::kDefaultDragSlop) return;
    setFlags(std::nullopt, true);
  }
  const double d = vertical ? at.y() - lastGlobal_.y() : at.x() - lastGlobal_.x();
  lastGlobal_ = at;
  if (options_.onDrag) options_.onDrag(d);
}

void ResizableDivider::mouseReleaseEvent(QMouseEvent* event) {
  if (!down_) {
    event->ignore();
    return;
  }
  // A press that stayed within the slop ends here without calling onDragEnd.
  down_ = false;
  if (dragging_) endDrag();
}

void ResizableDivider::endDrag() {
  // Cleared before the callback, so an owner that asks dragging() from inside it gets false.
  setFlags(std::nullopt, false);
  if (options_.onDragEnd) options_.onDragEnd();
}

}  // namespace kestrune

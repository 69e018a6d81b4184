/*
 * Shows content in a frame in the window's overlay and joins three parts: the controller held by
 * the opener, the frame that holds the content, and the drag handle inside that content. The frame
 * keeps its controller alive, while the controller only watches the frame through a QPointer. A
 * drag goes from the handle to the scope of the nearest enclosing frame, is limited to the window
 * there and is added to the controller's dragOffset_, from which place() works out the position
 * anew. A press outside ends in dismiss(), as does a call by the opener; it closes the frame
 * before it runs the callback.
 */
#include "app/ui/widgets/kestrune_popover.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "app/ui/learn/tour_anchor.h"
#include "app/ui/widgets/editor_overlay_tap_region.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/widgets/drag_slop.h"
#include "toolkit/widgets/overlay_host.h"
#include "toolkit/widgets/tap_region.h"

namespace kestrune {

// The popover in the overlay: as large as its content, placed at its position or through
// its follower link, moved by the drag offset.
class DraggablePopoverFrame : public QWidget {
 public:
  DraggablePopoverFrame(QWidget* window, QWidget* child, const KestrunePopoverOptions& options,
                        std::shared_ptr<KestrunePopoverController> controller)
      : QWidget(window),
        window_(window),
        controller_(controller),
        follow_(options.follow),
        left_(options.left.value_or(0)),
        top_(options.top),
        keepOpen_(options.keepOpen),
        group_(std::make_unique<toolkit::TapGroup>("kestrune-popover")),
        scope_([this](QPointF d) { onDrag(d); }) {
    setObjectName("kestrune-popover");
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Ties the frame to the size hint of its layout, so it grows and shrinks with the content
    // while it is open.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Adding the child to the layout makes the frame its parent, so the content is deleted
    // together with the frame.
    if (child) layout->addWidget(child);
    toolkit::addTapRegion(this, *group_);
    editorOverlayTapRegion(this);
    tourAvoid(this);
    // The watcher's callback holds no share of its own in the controller; lock() takes one for the
    // length of the dismiss() call.
    std::weak_ptr<KestrunePopoverController> weak = controller;
    watcher_ = new toolkit::OutsidePressWatcher(*group_, [this, weak](QPoint) {
      if (keepOpen_ && keepOpen_()) return;
      if (auto c = weak.lock()) c->dismiss();
    }, this);
    if (follow_) {
      link_ = std::make_unique<toolkit::FollowerLink>(follow_->target, this, follow_->targetAnchor,
                                                      follow_->followerAnchor, follow_->offset);
    }
  }

  ~DraggablePopoverFrame() override { link_.reset(); }

  void place() {
    adjustSize();
    const QPointF drag = controller_ ? controller_->dragOffset_ : QPointF();
    if (link_) {
      // The drag is added to the link's original offset, so the popover keeps its dragged distance
      // while it follows the target. Showing is left to the link, which is why this branch has no
      // show().
      link_->setOffset(follow_->offset + drag);
      link_->setWanted(true);
    } else {
      // Starts from the original corner each time and rounds only the sum, so fractions of a pixel
      // from small drags add up in dragOffset_ instead of being lost.
      move(QPointF(left_ + drag.x(), top_.value_or(0) + drag.y()).toPoint());
      show();
    }
  }

  // Stops reacting to presses (the watcher may be the caller) and leaves the overlay.
  void close() {
    qApp->removeEventFilter(watcher_);
    if (link_) link_->setWanted(false);
    if (window_) {
      if (auto* host = window_->findChild<toolkit::OverlayHost*>(QString(), Qt::FindDirectChildrenOnly)) host->remove(this);
    }
    // The popover disappears at once, but its deletion waits for the event loop, as a button of
    // its own content may still be handling the click that closed it.
    hide();
    deleteLater();
  }

  const KestrunePopoverDragScope& scope() const { return scope_; }

 private:
  void onDrag(QPointF d) {
    if (!controller_) return;
    if (window_ && isVisible()) {
      const QRectF r = geometry();
      const QRectF o(QPointF(0, 0), QSizeF(window_->size()));
      const QRectF s = r.translated(d);
      // At least 40 px stay inside sideways: a popover 200 px wide in an 800 px window may have
      // its left edge from -160 to 760. std::max keeps the upper limit from dropping below the
      // lower one in a tiny window, which std::clamp does not allow.
      const double newLeft = std::clamp(s.left(), o.left() - r.width() + 40, std::max(o.left() - r.width() + 40, o.right() - 40));
      // The top edge cannot go above the window; in one 600 px high it ranges from 0 to 560.
      const double newTop = std::clamp(s.top(), o.top(), std::max(o.top(), o.bottom() - 40));
      // Keeps only the part of the movement that fits. With the left edge at 750 and a limit of
      // 760, a movement of 30 becomes 10, so dragOffset_ collects no distance beyond the limit.
      d = QPointF(newLeft - r.left(), newTop - r.top());
    }
    if (d.isNull()) return;
    controller_->dragOffset_ += d;
    place();
  }

  QPointer<QWidget> window_;
  // The controller outlives the frame only while its owner keeps it; a raw pointer would
  // dangle, so the frame holds it.
  std::shared_ptr<KestrunePopoverController> controller_;
  std::optional<KestrunePopoverFollow> follow_;
  double left_;
  std::optional<double> top_;
  std::function<bool()> keepOpen_;
  std::unique_ptr<toolkit::TapGroup> group_;
  toolkit::OutsidePressWatcher* watcher_ = nullptr;
  std::unique_ptr<toolkit::FollowerLink> link_;
  KestrunePopoverDragScope scope_;
};

void KestrunePopoverController::dismiss() {
  if (!entry_) return;
  DraggablePopoverFrame* frame = entry_;
  // Cleared before the frame closes and the callback runs, so a nested dismiss() returns at once
  // and onDismiss already sees isOpen() as false.
  entry_ = nullptr;
  frame->close();
  if (auto action = std::exchange(onDismiss_, nullptr)) action();
}

QWidget* KestrunePopoverController::entry() const { return entry_; }

std::shared_ptr<KestrunePopoverController> showKestrunePopover(QWidget* child, QWidget* context,
                                                               KestrunePopoverOptions options) {
  auto controller = std::make_shared<KestrunePopoverController>();
  controller->onDismiss_ = options.onDismiss;
  // Without a context there is no window to show in: the caller gets a controller that is not
  // open, and the child is left as it was.
  if (!context) return controller;
  QWidget* window = context->window();
  auto* frame = new DraggablePopoverFrame(window, child, options, controller);
  controller->entry_ = frame;
  toolkit::OverlayHost::of(window).insert(frame);
  frame->place();
  return controller;
}

const KestrunePopoverDragScope* KestrunePopoverDragScope::maybeOf(const QWidget* widget) {
  // Starts at the widget itself and stops at the first frame above it, so in nested popovers the
  // innermost one is moved. The frame declares no Q_OBJECT, hence dynamic_cast and not
  // qobject_cast.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* frame = dynamic_cast<const DraggablePopoverFrame*>(w)) return &frame->scope();
  }
  return nullptr;
}

// ---- drag handle ----

KestrunePopoverDragHandle::KestrunePopoverDragHandle(QWidget* parent) : QWidget(parent) {
  setObjectName("kestrune-popover-drag-handle");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  refresh();
}

QSize KestrunePopoverDragHandle::sizeHint() const { return active() ? QSize(28, 14) : QSize(0, 0); }

// Brings height, cursor and painting in line with active() and dragging_. Outside a popover the
// height becomes 0, so the strip takes no room in the layout.
void KestrunePopoverDragHandle::refresh() {
  const int h = active() ? 14 : 0;
  if (height() != h || minimumHeight() != h) setFixedHeight(h);
  setCursor(dragging_ ? Qt::ClosedHandCursor : active() ? Qt::OpenHandCursor : Qt::ArrowCursor);
  updateGeometry();
  update();
}

void KestrunePopoverDragHandle::setDragging(bool dragging) {
  if (dragging_ == dragging) return;
  dragging_ = dragging;
  refresh();
}

// Qt sends ParentChange only to the widget whose own parent changes. A handle deep inside the
// content gets none when the content moves into the frame, so Show has to catch that case.
bool KestrunePopoverDragHandle::event(QEvent* event) {
  // Whether it sits in a popover is known once it is placed there and shown.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) refresh();
  return QWidget::event(event);
}

void KestrunePopoverDragHandle::changeEvent(QEvent* event) { QWidget::changeEvent(event); }

void KestrunePopoverDragHandle::paintEvent(QPaintEvent*) {
  if (!active()) return;
  const KestrunePalette palette = currentPalette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Centred horizontally, at -0.6 of the way from the centre to the top.
  const QSizeF bar(28, 3);
  const double free = height() - bar.height();
  // In the 14 px strip 11 px are free. The centre would be at 5.5, and 0.4 of that puts the bar at
  // 2.2 px from the top.
  const double y = free * (1 - 0.6) / 2;
  painter.setPen(Qt::NoPen);
  painter.setBrush(toQColor(palette.textFaint));
  painter.drawRoundedRect(QRectF((width() - bar.width()) / 2, y, bar.width(), bar.height()), 2, 2);
}

void KestrunePopoverDragHandle::mousePressEvent(QMouseEvent* event) {
  if (!active() || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  down_ = true;
  downGlobal_ = lastGlobal_ = event->globalPosition();
  event->accept();
}

void KestrunePopoverDragHandle::mouseMoveEvent(QMouseEvent* event) {
  if (!down_) {
    event->ignore();
    return;
  }
  const QPointF at = event->globalPosition();
  if (!dragging_) {
    toolkit::DragSlop slop(downGlobal_);
    // Until the pointer has left the slop around the press point, lastGlobal_ stays at that point.
    // The first movement passed on therefore covers the whole way from the press, and the popover
    // does not lag behind the pointer.
    if (!slop.move(at)) return;
    setDragging(true);
  }
  const QPointF d = at - lastGlobal_;
  lastGlobal_ = at;
  if (const auto* s = scope()) s->drag(d);
}

void KestrunePopoverDragHandle::mouseReleaseEvent(QMouseEvent* event) {
  if (!down_) {
    event->ignore();
    return;
  }
  down_ = false;
  setDragging(false);
}

}  // namespace kestrune

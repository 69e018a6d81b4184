#pragma once
// Popovers: floating content in the window's overlay, attached to a target widget (it
// follows the target and hides with it) or placed at a position. A press outside closes it
// unless its owner keeps it open; its content may carry a drag handle that moves it, always
// leaving 40 px of it inside the window. The popover draws nothing itself: the content
// brings its own card.
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace toolkit {
class FollowerLink;
class OutsidePressWatcher;
class TapGroup;
}  // namespace toolkit

namespace kestrune {

class DraggablePopoverFrame;
class KestrunePopoverController;

// Attachment to a target: the popover's followerAnchor point lies on the target's
// targetAnchor point plus offset (anchors as fractions of the boxes: (0, 0) top left).
struct KestrunePopoverFollow {
  QPointer<QWidget> target;
  QPointF targetAnchor;
  QPointF followerAnchor;
  QPointF offset;
};

struct KestrunePopoverOptions;
std::shared_ptr<KestrunePopoverController> showKestrunePopover(QWidget* child, QWidget* context,
                                                               KestrunePopoverOptions options);

struct KestrunePopoverOptions {
  std::optional<KestrunePopoverFollow> follow;  // when given, left and top are not used
  std::function<bool()> keepOpen;               // asked on every press outside; true keeps it open
  std::optional<double> left;                   // top-left corner in the window (required without follow)
  std::optional<double> top;                    // the window's top edge when absent
  std::function<void()> onDismiss;
};

// The handle of one popover, owned by whoever opened it.
class KestrunePopoverController {
 public:
  // Closes the popover and runs onDismiss once; later calls do nothing.
  void dismiss();
  bool isOpen() const { return !entry_.isNull(); }
  // The popover (its objectName is "kestrune-popover") while open.
  QWidget* entry() const;
  QPointF dragOffset() const { return dragOffset_; }

 private:
  friend class DraggablePopoverFrame;
  friend std::shared_ptr<KestrunePopoverController> showKestrunePopover(QWidget*, QWidget*, KestrunePopoverOptions);
  QPointer<DraggablePopoverFrame> entry_;
  std::function<void()> onDismiss_;
  QPointF dragOffset_;
};


// Shows `child` at once above everything shown before it in the window of `context`.
std::shared_ptr<KestrunePopoverController> showKestrunePopover(QWidget* child, QWidget* context,
                                                               KestrunePopoverOptions options = {});

// What the content of a popover reaches to move it.
class KestrunePopoverDragScope {
 public:
  explicit KestrunePopoverDragScope(std::function<void(QPointF)> onDrag) : onDrag_(std::move(onDrag)) {}
  void drag(QPointF movement) const {
    if (onDrag_) onDrag_(movement);
  }
  // The scope of the popover that holds `widget`, or none outside a popover.
  static const KestrunePopoverDragScope* maybeOf(const QWidget* widget);

 private:
  std::function<void(QPointF)> onDrag_;
};

// A 14 px strip with a grab bar that moves its popover; empty and inert outside one.
class KestrunePopoverDragHandle : public QWidget {
 public:
  explicit KestrunePopoverDragHandle(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  bool dragging() const { return dragging_; }
  bool active() const { return scope() != nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  const KestrunePopoverDragScope* scope() const { return KestrunePopoverDragScope::maybeOf(this); }
  void setDragging(bool dragging);
  void refresh();

  bool dragging_ = false;
  bool down_ = false;
  QPointF downGlobal_;
  QPointF lastGlobal_;
};

}  // namespace kestrune

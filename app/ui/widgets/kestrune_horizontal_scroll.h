#pragma once
// A horizontally scrolling strip (chips, thumbnails, recent items) made for the mouse: the
// content is dragged with the mouse (after 2 px), a plain vertical wheel scrolls it
// sideways (a notch is 60 px, forward toward the start), the sides where content is hidden
// fade out over 24 px, and while the pointer is over the strip round arrow buttons page it
// by 80 % of its visible width (250 ms, ease-out cubic). Children found by objectName:
// "hscroll-fade-leading" and "hscroll-fade-trailing" (zero-size markers present while that
// side hides content), "hscroll-arrow-leading" and "hscroll-arrow-trailing".
#include <QAbstractScrollArea>
#include <QColor>
#include <QEasingCurve>
#include <QPointer>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/ui/widgets/kit_widget.h"

namespace kestrune {

// Where one horizontally scrolling view stands: its offset, the range of offsets and the
// visible width, all in logical pixels.
struct KestruneScrollMetrics {
  double pixels = 0;
  double minExtent = 0;
  double maxExtent = 0;
  double viewportWidth = 0;
};

// Drives the horizontal position of the scrolling views attached to it (normally one).
class KestruneScrollController : public QObject {
 public:
  explicit KestruneScrollController(QObject* parent = nullptr);
  ~KestruneScrollController() override;

  // The view's horizontal bar becomes one of the controller's positions until the view
  // goes or is detached.
  void attach(QAbstractScrollArea* view);
  void detach(QAbstractScrollArea* view);
  std::size_t positionCount() const;
  // The metrics when exactly one view is attached and its extents are known (it is laid out).
  std::optional<KestruneScrollMetrics> metrics() const;
  // Moves the one attached view to `pixels` (clamped to its range); stops a running animation.
  void jumpTo(double pixels);
  // Animates the one attached view to `pixels` over `duration` with `curve`.
  void animateTo(double pixels, std::chrono::milliseconds duration, QEasingCurve curve);
  bool animating() const;

  // Called on every position or range change of an attached view.
  std::uint64_t addListener(std::function<void()> listener);
  void removeListener(std::uint64_t id);

 private:
  void notify();
  QAbstractScrollArea* single() const;

  std::vector<QPointer<QAbstractScrollArea>> views_;
  std::map<std::uint64_t, std::function<void()>> listeners_;
  std::uint64_t nextListener_ = 1;
  QVariantAnimation animation_;
};

// A horizontal scroll view for strip content: no scroll bars, horizontal wheels and
// trackpads scroll it, a vertical wheel with Shift held scrolls it sideways, and a plain
// vertical wheel is left to its owner. Attached to `controller`.
class KestruneHorizontalScrollView : public QScrollArea {
 public:
  KestruneHorizontalScrollView(QWidget* row, KestruneScrollController& controller, QWidget* parent = nullptr);

 protected:
  void wheelEvent(QWheelEvent* event) override;
};

class KestruneEdgeArrow;
class KestruneStripFades;

class KestruneHorizontalScroll : public QWidget {
 public:
  // Returns the scrolling content (it scrolls with the given controller), made in `parent`.
  using Builder = std::function<QWidget*(QWidget* parent, KestruneScrollController& controller)>;

  struct Options {
    // The colour the faded sides blend into: the surface the strip lies on. The palette's
    // background when absent.
    std::optional<QColor> fadeColor;
  };

  // Without a controller the strip makes one on first use and deletes it with itself; a
  // given controller stays its caller's.
  KestruneHorizontalScroll(Builder builder, KestruneScrollController* controller = nullptr, QWidget* parent = nullptr);
  KestruneHorizontalScroll(Builder builder, KestruneScrollController* controller, Options options,
                           QWidget* parent = nullptr);
  ~KestruneHorizontalScroll() override;

  KestruneScrollController& controller();
  QWidget* content() const { return content_; }
  bool hovered() const { return hovered_; }
  // The extents hidden on the left and on the right (0 within 0.5 px of an end).
  std::pair<double, double> hidden() const;
  // Pages by 80 % of the visible width: -1 toward the start, +1 toward the end.
  void page(int direction);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void decorate();
  void layoutChildren();
  void watchSubtree(QObject* object);
  bool insideVerticalScroller() const;
  QColor fadeColor() const;

  KestruneScrollController* controller_ = nullptr;
  std::unique_ptr<KestruneScrollController> own_;
  Options options_;
  std::uint64_t listener_ = 0;
  QWidget* content_ = nullptr;
  KestruneStripFades* fades_ = nullptr;
  QWidget* leadingMarker_ = nullptr;
  QWidget* trailingMarker_ = nullptr;
  KestruneEdgeArrow* leadingArrow_ = nullptr;
  KestruneEdgeArrow* trailingArrow_ = nullptr;
  bool hovered_ = false;
  // Mouse drag-scrolling of the content.
  bool down_ = false;
  bool dragging_ = false;
  bool cancelling_ = false;
  QPointF downGlobal_;
  double downPixels_ = 0;
  PaletteWatcher watcher_;
};

// The round paging button at one side of a strip: 24 px, caret glyph, tooltip below.
class KestruneEdgeArrow : public QWidget {
 public:
  KestruneEdgeArrow(bool leading, std::function<void()> onTap, QWidget* parent = nullptr);
  bool leading() const { return leading_; }
  bool hovered() const { return hovered_; }
  QSize sizeHint() const override { return QSize(24, 24); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool leading_;
  std::function<void()> onTap_;
  bool hovered_ = false;
  bool down_ = false;
  PaletteWatcher watcher_;
};

}  // namespace kestrune

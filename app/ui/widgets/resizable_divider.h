#pragma once
// The thin line between two stacked panes that the user drags up or down; it reports each
// vertical movement to its owner, which resizes the panes. The line thickens and takes the
// active colour while hovered or dragged.
#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/ui/widgets/kit_widget.h"

namespace kestrune {

struct ResizableDividerOptions {
  std::function<void(double dy)> onDrag;  // each update's vertical movement, positive downwards
  std::function<void()> onDragEnd;
  Qt::Orientation axis = Qt::Vertical;    // vertical: a horizontal line between panes above and below
  double hitThickness = 4;
  double lineThickness = 1;
  double activeLineThickness = 2;
  std::optional<QColor> color;        // the palette's subtle border when absent
  std::optional<QColor> activeColor;  // the palette's accent when absent
};

class ResizableDivider : public QWidget {
 public:
  explicit ResizableDivider(ResizableDividerOptions options, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  bool hovering() const { return hovering_; }
  bool dragging() const { return dragging_; }
  // The line as drawn now, in the widget's coordinates, and its colour.
  QRectF lineRect() const;
  QColor lineColor() const;
  // Sets the flags that are given, in one change.
  void setFlags(std::optional<bool> hovering, std::optional<bool> dragging);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void endDrag();

  ResizableDividerOptions options_;
  bool hovering_ = false;
  bool dragging_ = false;
  bool down_ = false;
  QPointF downGlobal_;
  QPointF lastGlobal_;
  PaletteWatcher watcher_;
};

}  // namespace kestrune

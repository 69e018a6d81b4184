#pragma once
// The start of a drag: a pointer becomes a drag once it has moved strictly further than the
// slop from where it went down (in any direction). The drag starts at the down position.
#include <QLineF>
#include <QPointF>

namespace toolkit {

// Mouse drags without a threshold of their own start after this many logical pixels.
inline constexpr double kDefaultDragSlop = 2.0;

class DragSlop {
 public:
  explicit DragSlop(QPointF downPosition, double slop = kDefaultDragSlop) : down_(downPosition), slop_(slop) {}

  // Records a move; true once the pointer has passed the slop (and stays true).
  bool move(QPointF position) {
    if (!accepted_ && QLineF(down_, position).length() > slop_) accepted_ = true;
    return accepted_;
  }
  bool accepted() const { return accepted_; }
  QPointF downPosition() const { return down_; }

 private:
  QPointF down_;
  double slop_;
  bool accepted_ = false;
};

}  // namespace toolkit

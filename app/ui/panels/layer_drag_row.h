#pragma once
// The drag of a layer row: a pointer starts a row drag only once it has moved strictly more
// than 8 px from where it went down, and the drag starts at the down position. The row's
// flight (the dragged copy in the overlay) ends when its settle animation does.
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

#include "toolkit/widgets/drag_slop.h"

namespace kestrune {

inline constexpr double kRowDragSlop = 8.0;

// One pointer of the row drag recogniser.
class RowDragPointerState {
 public:
  explicit RowDragPointerState(QPointF down) : slop_(down, kRowDragSlop) {}
  // Records a move; true once the pointer accepted itself by passing the slop.
  bool move(QPointF position) { return slop_.move(position); }
  bool acceptedBySlop() const { return slop_.accepted(); }
  // Calls `startDrag` with the down position, only when the pointer passed the slop.
  void accepted(const std::function<void(QPointF)>& startDrag) const {
    if (slop_.accepted() && startDrag) startDrag(slop_.downPosition());
  }

 private:
  toolkit::DragSlop slop_;
};

// Tracks the pointers over a row; a drag starts from the first that passes the slop.
class RowDragGestureRecognizer : public QObject {
 public:
  RowDragGestureRecognizer(QWidget* row, std::function<void(QPointF down)> onDragStart);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(QPointF)> onDragStart_;
  std::map<int, RowDragPointerState> pointers_;  // by mouse button
};

// The in-flight state of a layer drag row.
class LayerDragRowState {
 public:
  explicit LayerDragRowState(QWidget* row) : row_(row) {}
  void beginFlight(QWidget* flight);
  bool inFlight() const { return inFlight_; }
  QWidget* flight() const { return flight_; }
  // Removes the flight surface (if any) and, while the row is still shown, clears the flag
  // and repaints the row.
  void endFlight();

 private:
  QPointer<QWidget> row_;
  QPointer<QWidget> flight_;
  bool inFlight_ = false;
};

}  // namespace kestrune

/*
 * Watches a row's mouse events to tell a drag from a click, passing them all on to the row, and
 * tracks the dragged copy. A press stores a state for its button, moves feed it, and the first to
 * pass the slop starts the drag.
 */
#include "app/ui/panels/layer_drag_row.h"

#include <QMouseEvent>

namespace kestrune {

RowDragGestureRecognizer::RowDragGestureRecognizer(QWidget* row, std::function<void(QPointF)> onDragStart)
    : QObject(row), onDragStart_(std::move(onDragStart)) {
  row->installEventFilter(this);
}

bool RowDragGestureRecognizer::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      pointers_.insert_or_assign(int(e->button()), RowDragPointerState(e->position()));
      break;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      for (auto it = pointers_.begin(); it != pointers_.end();) {
        // This button is no longer held although no release arrived here, so its entry is stale.
        if (!(e->buttons() & Qt::MouseButton(it->first))) {
          it = pointers_.erase(it);
          continue;
        }
        if (!it->second.acceptedBySlop() && it->second.move(e->position())) {
          // Copied because clear() destroys the entry that the iterator points to.
          const RowDragPointerState state = it->second;
          pointers_.clear();  // the winner: the other pointers are dropped
          state.accepted(onDragStart_);
          return false;
        }
        ++it;
      }
      break;
    }
    case QEvent::MouseButtonRelease:
      pointers_.erase(int(static_cast<QMouseEvent*>(event)->button()));
      break;
    default:
      break;
  }
  return false;
}

void LayerDragRowState::beginFlight(QWidget* flight) {
  flight_ = flight;
  inFlight_ = true;
}

void LayerDragRowState::endFlight() {
  if (flight_) {
    flight_->hide();
    flight_->deleteLater();
  }
  flight_ = nullptr;
  // For a hidden or deleted row the flag stays set.
  if (row_ && row_->isVisible()) {
    inFlight_ = false;
    row_->update();
  }
}

}  // namespace kestrune

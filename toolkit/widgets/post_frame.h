#pragma once
// "After the next frame": runs a callback once the widget has painted its next frame (the
// widget is asked to repaint). Dropped when the widget goes away first.
#include <functional>

class QWidget;

namespace toolkit {

void addPostFrameCallback(QWidget* widget, std::function<void()> callback);
// True while a widget of this thread is inside its paint event (see PaintScope).
bool isPainting();

// Marks a paint event in progress; widgets that defer work made during painting use it.
class PaintScope {
 public:
  PaintScope();
  ~PaintScope();
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
};

}  // namespace toolkit

#pragma once
// Closes whatever a painter saved or opened on a canvas when the painter leaves its scope, by
// return or by an exception: every offscreen layer opened after the guard was made is
// composited and every save restored, so the caller's save count is what it was.
#include "toolkit/canvas/canvas.h"

namespace kestrune {

class CanvasSaveGuard {
 public:
  explicit CanvasSaveGuard(toolkit::Canvas& canvas) : canvas_(canvas), count_(canvas.getSaveCount()) {}
  ~CanvasSaveGuard() {
    try {
      canvas_.restoreToCount(count_);
    } catch (...) {
      // Leaving the scope must not throw: a second exception while one unwinds would end the
      // program. The canvas reports its own failures.
    }
  }
  CanvasSaveGuard(const CanvasSaveGuard&) = delete;
  CanvasSaveGuard& operator=(const CanvasSaveGuard&) = delete;

  // The save count the guard restores to.
  int count() const { return count_; }

 private:
  toolkit::Canvas& canvas_;
  int count_;
};

}  // namespace kestrune

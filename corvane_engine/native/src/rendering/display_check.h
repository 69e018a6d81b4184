#pragma once
// The OpenGL backend draws through the X display. When that display cannot be
// opened, the engine's own platform ends the process from its backend thread,
// which then hangs in exit while the render thread waits for it; the library
// checks first and fails the engine creation instead.

#include "rendering/visibility.h"

namespace corvane::rendering {

// Holds a connection to the X display named by DISPLAY for as long as it lives.
// An X server that resets when its last client leaves refuses connections for a
// moment afterwards, so the check's connection stays open while the engine's
// platform makes its own, and a server that is just resetting is asked again.
class CORVANE_API DisplayHold {
 public:
  DisplayHold();
  ~DisplayHold();
  DisplayHold(const DisplayHold&) = delete;
  DisplayHold& operator=(const DisplayHold&) = delete;

  // True when the display could be opened.
  bool ok() const { return display_ != nullptr; }

 private:
  void* display_ = nullptr;
};

}  // namespace corvane::rendering

#pragma once
// The OpenGL backend draws through the X display. When that display cannot be
// opened, the engine's own platform ends the process from its backend thread,
// which then hangs in exit while the render thread waits for it; the library
// checks first and fails the engine creation instead.

namespace corvane::rendering {

// True when the X display named by DISPLAY can be opened now.
bool canOpenDisplay();

}  // namespace corvane::rendering

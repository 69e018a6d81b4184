#include "rendering/display_check.h"

#include <dlfcn.h>

#include <chrono>
#include <thread>

namespace corvane::rendering {

namespace {

using OpenFn = void* (*)(const char*);
using CloseFn = int (*)(void*);

struct X11 {
  OpenFn open = nullptr;
  CloseFn close = nullptr;
};

const X11& x11() {
  // Loaded by name, as the engine's GL platform does, so the library links no X.
  static const X11 functions = [] {
    X11 f;
    void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!library) return f;
    f.open = reinterpret_cast<OpenFn>(dlsym(library, "XOpenDisplay"));
    f.close = reinterpret_cast<CloseFn>(dlsym(library, "XCloseDisplay"));
    if (!f.open || !f.close) f = X11{};
    return f;
  }();
  return functions;
}

// A reset takes tens of milliseconds, longer on a loaded machine; a display that
// is not there at all costs the caller about 0.6 s before the creation fails.
constexpr int kAttempts = 7;
constexpr auto kFirstPause = std::chrono::milliseconds(10);

}  // namespace

DisplayHold::DisplayHold() {
  const X11& f = x11();
  if (!f.open) return;
  auto pause = kFirstPause;
  for (int attempt = 1;; ++attempt) {
    display_ = f.open(nullptr);
    if (display_ || attempt == kAttempts) return;
    std::this_thread::sleep_for(pause);
    pause *= 2;
  }
}

DisplayHold::~DisplayHold() {
  if (display_) x11().close(display_);
}

}  // namespace corvane::rendering

#include "rendering/display_check.h"

#include <dlfcn.h>

namespace corvane::rendering {

bool canOpenDisplay() {
  // Loaded by name, as the engine's GL platform does, so the library links no X.
  static void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
  if (!x11) return false;
  using OpenFn = void* (*)(const char*);
  using CloseFn = int (*)(void*);
  static auto open = reinterpret_cast<OpenFn>(dlsym(x11, "XOpenDisplay"));
  static auto close = reinterpret_cast<CloseFn>(dlsym(x11, "XCloseDisplay"));
  if (!open || !close) return false;
  void* display = open(nullptr);
  if (!display) return false;
  close(display);
  return true;
}

}  // namespace corvane::rendering

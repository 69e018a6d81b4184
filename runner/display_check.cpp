/*
 * Learns the platform from the argument, else from QT_QPA_PLATFORM, and for X11 makes a trial
 * connection to DISPLAY, giving no problem when the probe itself cannot be made.
 */
#include "runner/display_check.h"

#include <cstdlib>
#include <dlfcn.h>

namespace vellicor {

std::optional<std::string> displayProblem(const std::string& platformArgument) {
  std::string platform = platformArgument;
  if (platform.empty()) {
    if (const char* env = std::getenv("QT_QPA_PLATFORM")) platform = env;
  }
  // An unnamed platform is checked as X11 too; searching at position 0 makes this a prefix test,
  // so "xcb:option" matches and "wayland;xcb" does not.
  const bool x11 = platform.empty() || platform.rfind("xcb", 0) == 0;
  if (!x11) return std::nullopt;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    if (platform.empty()) {
      if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) return std::nullopt;
    }
    return std::string("no display: DISPLAY is not set");
  }
  // The same client library Qt's X11 platform connects with.
  void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xcb) return std::nullopt;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
  auto hasError = reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect"));
  std::optional<std::string> problem;
  if (connect && hasError && disconnect) {
    void* connection = connect(display, nullptr);
    // xcb_connect returns an object even when it fails, so the error is asked for separately and a
    // failed connection is disconnected as well.
    if (!connection || hasError(connection)) problem = std::string("cannot open the display ") + display;
    if (connection) disconnect(connection);
  }
  ::dlclose(xcb);
  return problem;
}

}  // namespace vellicor

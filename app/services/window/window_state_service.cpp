/*
 * Reads the saved window state from the preferences, restores full screen from it, and writes the
 * full-screen flag back as the window changes. load yields the value applyFullScreenRestore takes;
 * after startTracking, window events lead to saveSafely. The service itself holds only a listener
 * id, and resolveCompactAtLaunch is a decision that touches none of this state.
 */
#include "app/services/window/window_state_service.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "toolkit/core/logger.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/plugins/window_manager.h"

namespace kestrune {
namespace {

const toolkit::Logger& log() {
  static const toolkit::Logger l("window");
  return l;
}

}  // namespace

WindowStateService& WindowStateService::instance() {
  static WindowStateService service;
  return service;
}

QCoro::Task<SavedWindowState> WindowStateService::load() const {
  const toolkit::KeyValuePreferences& prefs = toolkit::preferences();
  SavedWindowState state;
  const std::optional<double> width = prefs.getDouble(kWindowWidthKey);
  const std::optional<double> height = prefs.getDouble(kWindowHeightKey);
  if (width && height) state.size = SavedWindowSize{*width, *height};
  // Missing keys mean maximized and not full screen, the same defaults as in SavedWindowState.
  state.maximized = prefs.getBool(kWindowMaximizedKey).value_or(true);
  state.fullScreen = prefs.getBool(kWindowFullScreenKey).value_or(false);
  co_return state;
}

// Taken by value, so the coroutine holds its own copy and a temporary argument cannot dangle.
QCoro::Task<void> WindowStateService::applyFullScreenRestore(SavedWindowState saved) const {
  if (saved.fullScreen) toolkit::windowManager().setFullScreen(true);
  co_return;
}

void WindowStateService::startTracking() {
  // An id of 0 stands for not listening, so addListener must hand out other values.
  if (listener_) return;
  listener_ = toolkit::windowManager().addListener([this](toolkit::WindowEvent event) {
    switch (event) {
      case toolkit::WindowEvent::resized:
      case toolkit::WindowEvent::maximized:
      case toolkit::WindowEvent::unmaximized:
      case toolkit::WindowEvent::enteredFullScreen:
      case toolkit::WindowEvent::leftFullScreen:
        saveSafely();
        break;
      case toolkit::WindowEvent::close:
        break;
    }
  });
}

void WindowStateService::saveSafely() const {
  try {
    const bool fullScreen = toolkit::windowManager().isFullScreen();
    if (!toolkit::preferences().setBool(kWindowFullScreenKey, fullScreen)) {
      // A refusal is turned into an exception so that it reaches the same log line as a thrown
      // error.
      throw std::runtime_error("the preferences refused the value");
    }
  } catch (const std::exception& e) {
    log().warning(std::string("WindowStateService: failed to persist window state: ") + e.what());
  }
}

// The window manager is not told, so a handler already added stays with the manager that holds it.
void WindowStateService::resetForTesting() { listener_ = 0; }

bool resolveCompactAtLaunch(bool maximizedOrFullScreen, CompactModePreference preference,
                            std::optional<double> savedWidth) {
  switch (preference) {
    case CompactModePreference::on:
      return true;
    case CompactModePreference::off:
      return false;
    case CompactModePreference::autoMode:
      break;
  }
  if (maximizedOrFullScreen) return false;
  // The limit is exclusive: 1099 is compact and 1100 is not.
  return savedWidth.value_or(1280) < 1100;
}

}  // namespace kestrune

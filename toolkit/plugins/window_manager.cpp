/*
 * Delivers window events to registered listeners and provides a fake window whose state changes
 * raise those events. The accessor returns the installed manager, or a fake one when none is set.
 */
#include "toolkit/plugins/window_manager.h"

namespace toolkit {
namespace {

std::shared_ptr<WindowManager>& installed() {
  static std::shared_ptr<WindowManager> manager;
  return manager;
}

}  // namespace

// The returned id is the only handle for removing the listener, and the counter moves on with each
// call.
int WindowManager::addListener(WindowListener listener) {
  const int id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void WindowManager::removeListener(int id) { listeners_.erase(id); }

void WindowManager::notifyListeners(WindowEvent event) {
  // A listener may remove itself or others while hearing the event.
  std::vector<int> ids;
  ids.reserve(listeners_.size());
  for (const auto& entry : listeners_) ids.push_back(entry.first);
  for (int id : ids) {
    auto it = listeners_.find(id);
    // Skips a listener that an earlier one removed during this event. Listeners added meanwhile
    // are not in the id snapshot and first hear the next event.
    if (it == listeners_.end()) continue;
    // Called through a copy, because a listener that removes itself would otherwise destroy the
    // function object while it runs.
    WindowListener listener = it->second;
    listener(event);
  }
}

void FakeWindowManager::systemSetMaximized(bool maximized) {
  if (maximized_ == maximized) return;
  // Updated before notifying, so listeners that query the window see the new state.
  maximized_ = maximized;
  notifyListeners(maximized ? WindowEvent::maximized : WindowEvent::unmaximized);
}

void FakeWindowManager::setFullScreen(bool fullScreen) {
  if (fullScreen_ == fullScreen) return;
  fullScreen_ = fullScreen;
  notifyListeners(fullScreen ? WindowEvent::enteredFullScreen : WindowEvent::leftFullScreen);
}

void FakeWindowManager::requestClose() {
  notifyListeners(WindowEvent::close);
  // Read after the listeners ran, so one of them can still change the outcome. When closing is
  // prevented, the handler, if set, decides what happens next.
  if (preventClose_) {
    if (closeHandler_) closeHandler_();
    return;
  }
  close();
}

void FakeWindowManager::dropFiles(const std::vector<std::filesystem::path>& paths) const {
  if (dropHandler_ && !paths.empty()) dropHandler_(paths);
}

WindowManager& windowManager() {
  static FakeWindowManager standIn;
  if (installed()) return *installed();
  return standIn;
}

void setWindowManager(std::shared_ptr<WindowManager> manager) { installed() = std::move(manager); }

}  // namespace toolkit

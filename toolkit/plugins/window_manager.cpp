#include "toolkit/plugins/window_manager.h"

namespace toolkit {
namespace {

std::shared_ptr<WindowManager>& installed() {
  static std::shared_ptr<WindowManager> manager;
  return manager;
}

}  // namespace

void FakeWindowManager::requestClose() {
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

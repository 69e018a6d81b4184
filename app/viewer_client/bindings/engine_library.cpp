/*
 * Opens the engine library on demand and resolves export names in it. A lookup goes through
 * library(), which opens the file under the mutex and keeps the handle for later calls. The shared
 * instance takes its name and search directories from one file-local record, so
 * setSharedLocation() has to run before the first shared().
 */
#include "app/viewer_client/bindings/engine_library.h"

#include <stdexcept>
#include <utility>

namespace kestrune::viewer {
namespace {

struct SharedLocation {
  std::string name = "corvane_engine";
  std::vector<std::filesystem::path> searchDirs;
  bool used = false;
};

SharedLocation& sharedLocation() {
  static SharedLocation location;
  return location;
}

}  // namespace

EngineLibrary::EngineLibrary(std::string name, std::vector<std::filesystem::path> searchDirs)
    : name_(std::move(name)), searchDirs_(std::move(searchDirs)) {}

EngineLibrary& EngineLibrary::shared() {
  // Never destroyed: native threads of the library may still call back during exit.
  static EngineLibrary* library = [] {
    SharedLocation& location = sharedLocation();
    // The instance copies the name and directories here, so a later change to the record could not
    // reach it.
    location.used = true;
    return new EngineLibrary(location.name, location.searchDirs);
  }();
  return *library;
}

void EngineLibrary::setSharedLocation(std::string name, std::vector<std::filesystem::path> searchDirs) {
  SharedLocation& location = sharedLocation();
  if (location.used) {
    throw std::logic_error("The engine library location is fixed once the library is in use");
  }
  location.name = std::move(name);
  location.searchDirs = std::move(searchDirs);
}

std::shared_ptr<toolkit::NativeLibrary> EngineLibrary::library() {
  std::lock_guard lock(mutex_);
  // If open throws, library_ stays null and the lock is released, so the next call tries again.
  if (!library_) library_ = toolkit::NativeLibrary::open(name_, searchDirs_);
  return library_;
}

bool EngineLibrary::isOpen() const {
  std::lock_guard lock(mutex_);
  return library_ != nullptr;
}

void* EngineLibrary::lookup(const char* symbol) { return library()->lookup(symbol); }

}  // namespace kestrune::viewer

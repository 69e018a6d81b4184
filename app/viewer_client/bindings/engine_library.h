#pragma once
// Where the viewer engine library is found, and binding its exports by name.
//
// The library is opened on the first call that needs it; when that fails the call raises
// and the next call tries again, so a library that becomes available later is picked up
// without a restart. Each bound export keeps its own cached entry address. Opening and
// binding are safe from any thread (the start-up worker calls the engine beside the UI).
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "toolkit/ffi/native_library.h"

namespace kestrune::viewer {

class EngineLibrary {
 public:
  // `name` as toolkit::NativeLibrary::open takes it ("corvane_engine" or a path).
  explicit EngineLibrary(std::string name, std::vector<std::filesystem::path> searchDirs = {});
  EngineLibrary(const EngineLibrary&) = delete;
  EngineLibrary& operator=(const EngineLibrary&) = delete;

  // The process-wide engine library the viewer client uses.
  static EngineLibrary& shared();
  // Points the shared library at another file; only before its first use (tests, tools).
  // Throws std::logic_error once the shared library has been opened.
  static void setSharedLocation(std::string name, std::vector<std::filesystem::path> searchDirs = {});

  // The opened library; throws toolkit::NativeLibraryError when it cannot be opened.
  std::shared_ptr<toolkit::NativeLibrary> library();
  // The address of an export; throws toolkit::NativeLibraryError or NativeSymbolError.
  void* lookup(const char* symbol);
  bool isOpen() const;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::vector<std::filesystem::path> searchDirs_;
  mutable std::mutex mutex_;
  std::shared_ptr<toolkit::NativeLibrary> library_;
};

// One export function, bound on its first call.
template <typename Signature>
class BoundExport;

template <typename R, typename... Args>
class BoundExport<R(Args...)> {
 public:
  using Entry = R (*)(Args...);
  static constexpr std::size_t kArgumentCount = sizeof...(Args);

  BoundExport(EngineLibrary& library, const char* name) : library_(&library), name_(name) {}
  BoundExport(const BoundExport&) = delete;
  BoundExport& operator=(const BoundExport&) = delete;

  R operator()(Args... args) const { return resolve()(args...); }

  // Looks the export up when the cell is still empty; a failed lookup leaves it empty. Two
  // threads binding at once look up the same address.
  Entry resolve() const {
    Entry entry = entry_.load(std::memory_order_acquire);
    if (!entry) {
      entry = reinterpret_cast<Entry>(library_->lookup(name_));
      entry_.store(entry, std::memory_order_release);
    }
    return entry;
  }
  bool isBound() const { return entry_.load(std::memory_order_acquire) != nullptr; }
  const char* name() const { return name_; }

 private:
  EngineLibrary* library_;
  const char* name_;
  mutable std::atomic<Entry> entry_{nullptr};
};

// An exported 64-bit constant; its value is read at the bound address on every use.
class BoundFlag {
 public:
  BoundFlag(EngineLibrary& library, const char* name) : library_(&library), name_(name) {}
  BoundFlag(const BoundFlag&) = delete;
  BoundFlag& operator=(const BoundFlag&) = delete;

  uint64_t operator()() const {
    const uint64_t* address = address_.load(std::memory_order_acquire);
    if (!address) {
      address = static_cast<const uint64_t*>(library_->lookup(name_));
      address_.store(address, std::memory_order_release);
    }
    return *address;
  }
  bool isBound() const { return address_.load(std::memory_order_acquire) != nullptr; }
  const char* name() const { return name_; }

 private:
  EngineLibrary* library_;
  const char* name_;
  mutable std::atomic<const uint64_t*> address_{nullptr};
};

}  // namespace kestrune::viewer

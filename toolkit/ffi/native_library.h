#pragma once
// Loading a native library by name and binding its functions lazily by name.
// One cached pointer per symbol; a missing symbol fails only the call that needs it.
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace toolkit {

class NativeLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised by the call whose symbol cannot be found; other symbols keep working.
class NativeSymbolError : public NativeLibraryError {
 public:
  NativeSymbolError(std::string symbol, const std::string& message)
      : NativeLibraryError(message), symbol_(std::move(symbol)) {}
  const std::string& symbol() const { return symbol_; }

 private:
  std::string symbol_;
};

class NativeLibrary {
 public:
  // Opens "name" as "lib<name>.so" (or as given when it has a slash or ".so"), looking in
  // `searchDirs` first, then next to the running executable, then the system's search path.
  // Throws NativeLibraryError naming every place tried.
  static std::shared_ptr<NativeLibrary> open(const std::string& name,
                                             const std::vector<std::filesystem::path>& searchDirs = {});
  ~NativeLibrary();
  NativeLibrary(const NativeLibrary&) = delete;
  NativeLibrary& operator=(const NativeLibrary&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The address of `symbol`, looked up once and cached (failures too). Thread-safe.
  // Throws NativeSymbolError when the library has no such export.
  void* lookup(const std::string& symbol);
  bool has(const std::string& symbol);

  // Typed lookup: lookupFunction<int(int)>("add").
  template <typename Signature>
  Signature* lookupFunction(const std::string& symbol) {
    return reinterpret_cast<Signature*>(lookup(symbol));
  }

 private:
  NativeLibrary(void* handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  void* handle_;
  std::filesystem::path path_;
  std::mutex mutex_;
  struct Entry {
    void* address = nullptr;
    std::string error;  // non-empty when the lookup failed
  };
  std::unordered_map<std::string, Entry> cache_;
};

// A function of a native library bound on first call. Copyable; copies share nothing but
// the library, and each resolves at most once.
template <typename Signature>
class NativeFunction;

template <typename R, typename... Args>
class NativeFunction<R(Args...)> {
 public:
  NativeFunction(std::shared_ptr<NativeLibrary> library, std::string symbol)
      : library_(std::move(library)), symbol_(std::move(symbol)) {}

  R operator()(Args... args) const { return (*resolve())(args...); }

  // The bound address; throws NativeSymbolError when missing.
  R (*resolve() const)(Args...) {
    if (!fn_) fn_ = library_->lookupFunction<R(Args...)>(symbol_);
    return fn_;
  }
  bool isAvailable() const { return library_->has(symbol_); }
  const std::string& symbol() const { return symbol_; }

 private:
  std::shared_ptr<NativeLibrary> library_;
  std::string symbol_;
  mutable R (*fn_)(Args...) = nullptr;
};

}  // namespace toolkit

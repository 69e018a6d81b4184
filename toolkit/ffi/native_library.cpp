/*
 * Opens shared libraries through dlopen and resolves their symbols on demand. Opening turns a name
 * into candidate files, tries them in order and returns the first that loads, collecting the
 * loader's errors for the final exception. Lookups then go through a cache guarded by a mutex,
 * which remembers failures as well as addresses.
 */
#include "toolkit/ffi/native_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include "toolkit/core/logger.h"

namespace toolkit {
namespace {

const Logger& ffiLog() {
  static const Logger log("ffi");
  return log;
}

std::filesystem::path executableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

// "foo" gives "libfoo.so" then "foo.so"; "libfoo.so.1" or a path is kept as it stands.
std::vector<std::string> fileNamesFor(const std::string& name) {
  if (name.find('/') != std::string::npos || name.find(".so") != std::string::npos) return {name};
  return {"lib" + name + ".so", name + ".so"};
}

}  // namespace

std::shared_ptr<NativeLibrary> NativeLibrary::open(const std::string& name,
                                                   const std::vector<std::filesystem::path>& searchDirs) {
  if (name.empty()) throw NativeLibraryError("Failed to load dynamic library: empty name");
  std::vector<std::filesystem::path> dirs = searchDirs;
  if (auto exe = executableDir(); !exe.empty()) dirs.push_back(exe);

  std::string tried;
  auto attempt = [&](const std::string& candidate) -> std::shared_ptr<NativeLibrary> {
    // Clears any earlier error, so the text read after a failure belongs to this dlopen.
    dlerror();
    void* h = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h) {
      ffiLog().fine("loaded " + candidate);
      return std::shared_ptr<NativeLibrary>(new NativeLibrary(h, candidate));
    }
    const char* err = dlerror();
    tried += "\n  " + candidate + ": " + (err ? err : "unknown error");
    return nullptr;
  };

  // Each file name goes through all directories and the system path before the next: a system
  // "libfoo.so" wins over a "foo.so" in a search directory.
  for (const auto& file : fileNamesFor(name)) {
    if (file.find('/') != std::string::npos) {
      if (auto lib = attempt(file)) return lib;
      continue;
    }
    for (const auto& dir : dirs) {
      const auto candidate = dir / file;
      std::error_code ec;
      // Absent files are skipped here and add nothing to the error text.
      if (!std::filesystem::exists(candidate, ec)) continue;
      if (auto lib = attempt(candidate.string())) return lib;
    }
    // The system's own search path (LD_LIBRARY_PATH, runpath, ld.so.cache).
    if (auto lib = attempt(file)) return lib;
  }
  throw NativeLibraryError("Failed to load dynamic library '" + name + "':" + tried);
}

NativeLibrary::~NativeLibrary() {
  // Native code may still hold callbacks into us at exit; closing the handle is safe here
  // because the library object lives as long as any binding that can reach it.
  if (handle_) dlclose(handle_);
}

void* NativeLibrary::lookup(const std::string& symbol) {
  std::lock_guard lock(mutex_);
  auto it = cache_.find(symbol);
  if (it == cache_.end()) {
    Entry e;
    dlerror();
    e.address = dlsym(handle_, symbol.c_str());
    // A symbol whose address is null counts as missing, even when dlsym reports no error.
    if (!e.address) {
      const char* err = dlerror();
      e.error = "Failed to lookup symbol '" + symbol + "' in " + path_.string() + ": " +
                (err ? err : "symbol is null");
      ffiLog().warning(e.error);
    }
    // Failures are stored too, so the warning is logged once per symbol while each later lookup
    // still throws.
    it = cache_.emplace(symbol, std::move(e)).first;
  }
  if (!it->second.error.empty()) throw NativeSymbolError(symbol, it->second.error);
  return it->second.address;
}

// Does a full lookup, so its result is cached for later calls and a missing symbol logs its
// warning here.
bool NativeLibrary::has(const std::string& symbol) {
  try {
    lookup(symbol);
    return true;
  } catch (const NativeSymbolError&) {
    return false;
  }
}

}  // namespace toolkit

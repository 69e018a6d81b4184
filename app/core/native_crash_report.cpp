/*
 * Keeps a breadcrumb file in the diagnostics folder and deletes it, with "running.json", when a
 * run ends. note() compares its key with a shared last key under a mutex, so repeated work costs
 * no disk access; a new key rewrites the file and syncs it before returning.
 */
#include "app/core/native_crash_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

std::mutex& mutex() {
  static std::mutex m;
  return m;
}

std::optional<std::string>& lastKey() {
  static std::optional<std::string> key;
  return key;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// A short write continues from `done`, and EINTR retries the same range. The descriptor is closed
// even after an error.
bool writeSynced(const fs::path& file, const std::string& text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ok) ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

}  // namespace

std::optional<fs::path> NativeCrashReport::diagnosticsFolder() {
  fs::path base;
  if (const std::string local = env("LOCALAPPDATA"); !local.empty()) {
    base = local;
  } else if (const std::string xdg = env("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/') {
    // A relative XDG_DATA_HOME is passed over and HOME decides instead.
    base = xdg;
  } else if (const std::string home = env("HOME"); !home.empty()) {
    base = fs::path(home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return base / "Kestrune" / "diagnostics";
}

void NativeCrashReport::note(const std::string& key, const std::string& breadcrumb) {
  std::lock_guard lock(mutex());
  if (lastKey() == key) return;
  const auto folder = diagnosticsFolder();
  // Leaving before the key is stored lets the same key write later, once a folder is known.
  if (!folder) return;
  lastKey() = key;
  std::error_code ec;
  fs::create_directories(*folder, ec);
  writeSynced(*folder / "breadcrumb.txt", breadcrumb);
}

void NativeCrashReport::endRunCleanly() {
  const auto folder = diagnosticsFolder();
  if (!folder) return;
  std::error_code ec;
  // The error_code overload keeps a missing file or a failed delete from throwing.
  fs::remove(*folder / "running.json", ec);
  fs::remove(*folder / "breadcrumb.txt", ec);
}

void NativeCrashReport::resetForTesting() {
  std::lock_guard lock(mutex());
  lastKey().reset();
}

}  // namespace kestrune

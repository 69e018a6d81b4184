/*
 * Chooses between the normal data folder and its fallback, and moves fallback files home on a
 * later run. DataFolderCheck::run probes the normal folder by writing to it and, if that fails and
 * the fallback accepts a write, sets a process-wide flag. From then on resolve answers with the
 * fallback. restoreFallbackData does the reverse in a run where that flag is unset, so a check has
 * to come before it for the flag to mean anything.
 */
#include "app/core/app_data_directory.h"

#include <sys/stat.h>

#include <vector>

#include "app/core/file_io.h"
#include "app/core/log.h"
#include "toolkit/plugins/platform_folders.h"

namespace kestrune {

namespace fs = std::filesystem;
using storage_io::log;

namespace {

// A function-local static, like the other shared state here: it is built on first use, so callers
// do not depend on the order in which static objects are initialised.
bool& usingFallbackFlag() {
  static bool flag = false;
  return flag;
}

std::function<QCoro::Task<void>()>& resolveDelay() {
  static std::function<QCoro::Task<void>()> delay;
  return delay;
}

struct ProblemState {
  std::optional<DataFolderProblem> problem;
  std::vector<std::function<void(const std::optional<DataFolderProblem>&)>> listeners;
};

ProblemState& problemState() {
  static ProblemState s;
  return s;
}

constexpr const char* kWriteProbe = ".kestrune_write_probe";
constexpr const char* kRestoreProbe = ".kestrune_restore_probe";

// Writes a real file instead of reading permission bits, which cannot show a full disk or a
// read-only mount. Any failure leaves as an exception, and the callers treat that as the answer.
void probe(const fs::path& file) {
  storage_io::writeFileSynced(file, "ok");
  fs::remove(file);
}

std::string pathOrNull(const fs::path& p) { return p.empty() ? "null" : p.string(); }

// Describes the parent of the folder, not the folder itself, as nine characters: mode 0755 gives
// "rwxr-xr-x". An absent parent gives "missing"; no value means that the mode could not be read.
std::optional<std::string> permissionString(const fs::path& folder) {
  if (folder.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path parent = folder.parent_path();
  const auto status = fs::status(parent, ec);
  // Tested before ec, because an absent path may set ec as well and would then be reported as
  // unknown instead of missing.
  if (status.type() == fs::file_type::not_found) return std::string("missing");
  if (ec || status.type() == fs::file_type::none || status.type() == fs::file_type::unknown) {
    return std::nullopt;
  }
  const auto p = status.permissions();
  const auto bit = [&](fs::perms b, char c) { return (p & b) != fs::perms::none ? c : '-'; };
  std::string s;
  s += bit(fs::perms::owner_read, 'r');
  s += bit(fs::perms::owner_write, 'w');
  s += bit(fs::perms::owner_exec, 'x');
  s += bit(fs::perms::group_read, 'r');
  s += bit(fs::perms::group_write, 'w');
  s += bit(fs::perms::group_exec, 'x');
  s += bit(fs::perms::others_read, 'r');
  s += bit(fs::perms::others_write, 'w');
  s += bit(fs::perms::others_exec, 'x');
  return s;
}

// A name beside `target` for the copy that a restore sets aside, never one already in use:
// an earlier restore's copy is user data too.
fs::path freeBeforeRestoreName(const fs::path& target) {
  fs::path candidate = target.string() + ".before-restore";
  // The plain suffix counts as the first copy, so numbers start at 2: a.json.before-restore, then
  // a.json.before-restore.2, and so on until a name is unused.
  for (int n = 2; fs::exists(candidate); ++n) {
    candidate = target.string() + ".before-restore." + std::to_string(n);
  }
  return candidate;
}

// The fallback folder, and the folder made only to hold it once that is empty.
void removeFallbackFolder(const fs::path& fallback) {
  storage_io::deleteQuietly(fallback);
  std::error_code ec;
  // The overload with ec is used so that a parent that still holds something stays in place
  // without an exception.
  fs::remove(fallback.parent_path(), ec);  // only removes an empty folder
}

}  // namespace

fs::path AppDataDirectory::primary() { return toolkit::platformFolders().applicationSupport(); }

fs::path AppDataDirectory::fallback() {
  // Beside the normal folder, under the same user data folder; derived from the path only, so
  // it works when the normal folder itself cannot be created.
  const fs::path normal = primary();
  // A normal folder /home/u/share/app gives /home/u/share/app-fallback/app_data.
  return normal.parent_path() / (normal.filename().string() + "-fallback") / "app_data";
}

bool AppDataDirectory::usingFallback() { return usingFallbackFlag(); }
void AppDataDirectory::setUsingFallback() { usingFallbackFlag() = true; }
void AppDataDirectory::resetForTesting() {
  usingFallbackFlag() = false;
  resolveDelay() = nullptr;
}

void AppDataDirectory::setResolveDelayForTesting(std::function<QCoro::Task<void>()> delay) {
  resolveDelay() = std::move(delay);
}

QCoro::Task<fs::path> AppDataDirectory::resolve() {
  if (resolveDelay()) co_await resolveDelay()();
  if (usingFallbackFlag()) {
    const fs::path folder = fallback();
    // Made on each call, so the folder exists for the caller even if it was deleted after the
    // check.
    fs::create_directories(folder);
    co_return folder;
  }
  try {
    co_return primary();
  } catch (const fs::filesystem_error& e) {
    const fs::path folder = fallback();
    fs::create_directories(folder);
    log().debug("AppDataDirectory: " + pathOrNull(e.path1()) + " refused (" +
               (e.code().message().empty() ? std::string("null") : e.code().message()) +
               ") - using " + folder.string());
    co_return folder;
  }
}

std::string DataFolderProblem::toString() const {
  return "DataFolderProblem: " + reason + "; parent " + parentMode.value_or("unknown") +
         "; fallback " + (fallbackPath ? "in use" : "refused too");
}

std::optional<DataFolderProblem> DataFolderCheck::problem() { return problemState().problem; }

void DataFolderCheck::addListener(
    std::function<void(const std::optional<DataFolderProblem>&)> listener) {
  problemState().listeners.push_back(std::move(listener));
}

void DataFolderCheck::resetForTesting() {
  problemState().problem.reset();
  problemState().listeners.clear();
}

// Contains no co_await, so the probes, the switch and the listeners all run on the calling thread
// before the task is handed back.
QCoro::Task<std::optional<DataFolderProblem>> DataFolderCheck::run() {
  // Stays empty when primary() itself throws, which separates "no path known" from "path known but
  // not writable" further down.
  std::optional<fs::path> support;
  std::string folder;
  std::string reason;
  try {
    support = AppDataDirectory::primary();
    probe(*support / kWriteProbe);
    co_return std::nullopt;
  } catch (const fs::filesystem_error& e) {
    fs::path errorPath = e.path1();
    if (!errorPath.empty()) {
      // The error may name the probe file; the folder that holds it is what gets reported.
      if (errorPath.filename() == kWriteProbe) errorPath = errorPath.parent_path();
      folder = errorPath.string();
    } else if (support) {
      folder = support->string();
    }
    reason = storage_io::osMessage(e);
  } catch (const std::exception&) {
    // Only a file-system error counts against the folder. Any other exception yields no problem
    // and no switch.
    co_return std::nullopt;
  }

  std::optional<std::string> fallbackPath;
  try {
    const fs::path candidate = AppDataDirectory::fallback();
    fs::create_directories(candidate);
    // The fallback has to pass the same write test; existing is not enough. If it fails,
    // fallbackPath stays empty and the problem reads "refused too".
    probe(candidate / kWriteProbe);
    fallbackPath = candidate.string();
  } catch (const std::exception&) {
  }
  // The flag is set before the listeners are called, so a listener that resolves the data folder
  // already gets the fallback.
  if (support && fallbackPath) AppDataDirectory::setUsingFallback();

  DataFolderProblem found{folder, reason, fallbackPath, permissionString(folder)};
  problemState().problem = found;
  for (const auto& listener : problemState().listeners) listener(problemState().problem);
  log().debug("DataFolderCheck: " + folder + " unusable - " + reason);
  co_return found;
}

QCoro::Task<FallbackRestoreResult> restoreFallbackData() {
  FallbackRestoreResult result;
  // While the fallback is in use it holds the live data of this run, so nothing may be moved out
  // of it.
  if (AppDataDirectory::usingFallback()) co_return result;
  fs::path fallback;
  try {
    fallback = AppDataDirectory::fallback();
  } catch (const std::exception&) {
    co_return result;
  }
  {
    std::error_code ec;
    if (!fs::exists(fallback, ec) || fs::is_empty(fallback, ec)) {
      removeFallbackFolder(fallback);
      co_return result;
    }
  }
  fs::path support;
  try {
    support = AppDataDirectory::primary();
    // Tested before the first move, so an unwritable normal folder leaves the fallback files where
    // they are.
    probe(support / kRestoreProbe);
  } catch (const std::exception&) {
    co_return result;
  }

  // The paths are collected first because the moves below change the tree that the iterator walks.
  std::vector<fs::path> files;
  {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(fallback, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // Folders are not moved themselves. Those that hold files are created again at the target,
      // and empty ones are not carried over.
      if (!it->is_directory()) files.push_back(it->path());
    }
  }
  for (const fs::path& file : files) {
    // The path below the fallback is kept: lib/only.json there becomes lib/only.json in the normal
    // folder.
    const fs::path relative = file.lexically_relative(fallback);
    const fs::path target = support / relative;
    try {
      fs::create_directories(target.parent_path());
      if (!fs::exists(target)) {
        storage_io::moveFile(file, target);
      } else {
        // Counted before the moves, so a conflict also adds to moved or, if a move throws, to
        // failed.
        ++result.conflicts;
        // The newer file gets the real name and the other is set aside. On equal times the
        // comparison is false, so the normal folder's file keeps its name.
        if (fs::last_write_time(target) < fs::last_write_time(file)) {
          storage_io::moveFile(target, freeBeforeRestoreName(target));
          storage_io::moveFile(file, target);
        } else {
          storage_io::moveFile(file, freeBeforeRestoreName(target));
        }
      }
      ++result.moved;
    } catch (const std::exception& e) {
      log().debug("restoreFallbackData: could not move " + relative.string() + " - " + e.what());
      ++result.failed;
    }
  }
  // One failed file keeps the fallback folder, so that the next run can try it again.
  if (result.failed == 0) removeFallbackFolder(fallback);
  log().debug("restoreFallbackData: moved " + std::to_string(result.moved) + ", conflicts " +
             std::to_string(result.conflicts) + ", failed " + std::to_string(result.failed));
  co_return result;
}

}  // namespace kestrune

#pragma once
// The per-user data folder, the crash-safe JSON stores kept under it, the start-up write
// check that switches to a fallback folder, and the restore that brings fallback data home.
#include <QCoroTask>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kestrune {

class AppDataDirectory {
 public:
  // The normal folder: the platform's application-support folder of the program.
  static std::filesystem::path primary();
  // The fallback folder, "app_data" in a folder beside the normal one under the user's data
  // folder (a cache folder would be purged by cleaners and lose the user's data).
  static std::filesystem::path fallback();

  // Set only by DataFolderCheck::run; never cleared during a run.
  static bool usingFallback();

  // The data folder for this moment, resolved afresh on every call.
  static QCoro::Task<std::filesystem::path> resolve();

  // Tests only: back to the normal folder (and no resolve delay).
  static void resetForTesting();
  // Tests only: awaited at the start of every resolve, to stand for a slow platform answer.
  static void setResolveDelayForTesting(std::function<QCoro::Task<void>()> delay);

 private:
  friend class DataFolderCheck;
  static void setUsingFallback();
};

struct DataFolderProblem {
  std::string folder;
  std::string reason;
  std::optional<std::string> fallbackPath;
  std::optional<std::string> parentMode;

  std::string toString() const;
  bool operator==(const DataFolderProblem&) const = default;
};

class DataFolderCheck {
 public:
  // Proves that the normal folder can be written; on a file-system error switches to the
  // fallback folder when that one is writable. Yields the problem, or nothing when fine.
  static QCoro::Task<std::optional<DataFolderProblem>> run();

  // The latest problem found (no screen listens; it is logged).
  static std::optional<DataFolderProblem> problem();
  // Called on the UI thread whenever `problem` changes.
  static void addListener(std::function<void(const std::optional<DataFolderProblem>&)> listener);

  static void resetForTesting();
};

struct FallbackRestoreResult {
  int moved = 0;
  int conflicts = 0;
  int failed = 0;
};

// Moves files an earlier run left in the fallback folder back into the normal folder.
QCoro::Task<FallbackRestoreResult> restoreFallbackData();

}  // namespace kestrune

#pragma once
// A one-line breadcrumb on disk before work that may crash in native code, so the crash
// record of the executable can say what was being drawn.
#include <filesystem>
#include <optional>
#include <string>

namespace kestrune {

class NativeCrashReport {
 public:
  // {local data folder}/Kestrune/diagnostics, where the executable keeps its crash records.
  // The local data folder is LOCALAPPDATA when set, else the user's XDG data folder
  // (XDG_DATA_HOME, or ~/.local/share); none when none of them is known.
  static std::optional<std::filesystem::path> diagnosticsFolder();
  static bool enabled() { return diagnosticsFolder().has_value(); }

  // Writes "breadcrumb.txt" (flushed before returning) unless `key` equals the last key
  // written. Never fails.
  static void note(const std::string& key, const std::string& breadcrumb);
  // Deletes "running.json" and "breadcrumb.txt". Never fails.
  static void endRunCleanly();

  static void resetForTesting();
};

}  // namespace kestrune

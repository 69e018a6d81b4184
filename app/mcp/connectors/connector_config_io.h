#pragma once
// Reading and safely rewriting an AI client's configuration file: strict UTF-8 reads, a
// one-time backup, a private temporary file renamed over the target, and a check that no
// other program changed the file while it was being edited.
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrune::mcp {

enum class HostConfigReadKind { ok, missing, unreadable };
std::string toString(HostConfigReadKind kind);

struct HostConfigRead {
  HostConfigReadKind kind = HostConfigReadKind::missing;
  std::string text;  // the whole file for ok; empty otherwise
  bool operator==(const HostConfigRead&) const = default;

  static const HostConfigRead& missing();
  static const HostConfigRead& unreadable();
};

// Never throws. No file (or a folder) at the path is missing; a file that cannot be read or
// is not valid UTF-8 is unreadable.
HostConfigRead readHostConfig(const std::string& file);

// The target changed between the read that an edit was made from and the rename.
class HostConfigChanged : public std::runtime_error {
 public:
  HostConfigChanged(const std::string& what, std::optional<std::string> backup)
      : std::runtime_error(what), backup(std::move(backup)) {}
  std::optional<std::string> backup;  // the backup the failed write made, which stays
};

// Writes `text` over the file (through a symbolic link, onto its final target): makes the
// parent folders, copies an existing target once to target + ".kestrune-backup" (0600), writes
// target + ".kestrune-" + pid + ".tmp" with the target's mode (0600 for a new file) set before
// any byte, flushes it and renames it over the target. Answers the backup path this call made,
// or none. When `basis` is given, the target is read again just before the rename and
// HostConfigChanged is thrown when it no longer reads so. Any failure removes the temporary
// file and throws (a filesystem_error names the path and the system message); a backup once
// made stays.
std::optional<std::string> writeHostConfig(const std::string& file, const std::string& text,
                                           const std::optional<HostConfigRead>& basis = std::nullopt);

// Reads the file, asks `edit` for the new text (none: nothing to write) and writes it. When
// another program changed the file meanwhile, the edit is made once more on the new text; a
// second change refuses the edit with an McpConnectorException. `edit` may throw to refuse.
// Answers the backup path made by this edit, or none.
std::optional<std::string> editHostConfig(
    const std::string& file, const std::function<std::optional<std::string>(const HostConfigRead&)>& edit);

// Called with the final target just before the rename (tests change the file there).
void setBeforeHostConfigRenameForTesting(std::function<void(const std::filesystem::path&)> hook);

}  // namespace kestrune::mcp

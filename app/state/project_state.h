#pragma once
// The save state of the document in the active tab, and the entries of the recent-files
// list.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrune {

// A local wall-clock time, to the microsecond.
using LocalDateTime = std::chrono::sys_time<std::chrono::microseconds>;
LocalDateTime localNow();

// year-month-day "T" hours:minutes:seconds with three digits of milliseconds, and three more
// digits of microseconds only when they are not zero; no zone suffix ("2026-03-01T09:05:07.250").
std::string isoLocalText(LocalDateTime time);
// Reads ISO-8601 text: a date, optionally "T" or " " and hours:minutes[:seconds[.fraction]],
// optionally "Z" (UTC); without "Z" the time is local. Anything else gives none.
std::optional<LocalDateTime> parseIsoLocal(const std::string& text);

// The cloud binding of a document: carried unchanged between the project state and the
// document's tab, compared by value, never looked into.
using CloudBinding = nlohmann::json;

struct RecentFileEntry {
  std::string path;
  std::string name;
  std::optional<std::string> thumbnailPath;
  std::optional<LocalDateTime> modifiedAt;

  // Replaces the path and the thumbnail; the name and the time are kept.
  struct Changes {
    std::optional<std::string> path{};
    std::optional<std::string> thumbnailPath{};
  };
  RecentFileEntry copyWith(const Changes& changes) const;

  // The last path component (after the last "/" or "\") without its last extension; a name
  // without a dot, or whose only dot is its first character, stays whole.
  static std::string nameFromPath(const std::string& path);

  // One stored string: an entry object's JSON text, or (also when that text cannot be read
  // as an entry) a bare path.
  static RecentFileEntry fromStored(const std::string& stored);

  // {"path", "name", "thumbnailPath" (when set), "modifiedAt" (when set, local ISO text)}.
  nlohmann::ordered_json toJson() const;

  bool operator==(const RecentFileEntry&) const = default;
};

// No value equality on purpose: every new state is a change.
struct ProjectState {
  std::optional<std::string> filePath;
  bool isDirty = false;
  std::optional<LocalDateTime> lastSavedAt;
  std::vector<RecentFileEntry> recentFiles;  // newest first
  std::optional<CloudBinding> cloud;
  std::optional<std::string> deviceId;

  // Left-out fields keep their values; the clear flags win over a value given with them.
  // There is no way to clear the last-saved time.
  struct Changes {
    std::optional<CloudBinding> cloud{};
    std::optional<std::string> deviceId{};
    std::optional<std::string> filePath{};
    std::optional<bool> isDirty{};
    std::optional<LocalDateTime> lastSavedAt{};
    std::optional<std::vector<RecentFileEntry>> recentFiles{};
    bool clearCloud = false;
    bool clearDevice = false;
    bool clearFilePath = false;
  };
  ProjectState copyWith(const Changes& changes) const;

  // The localized "Untitled" without a file path, else the project file's display name.
  std::string displayName() const;

  // The five values a tab keeps of this state, compared by value (the recent list is not
  // among them).
  bool sameBinding(const ProjectState& other) const;
};

}  // namespace kestrune

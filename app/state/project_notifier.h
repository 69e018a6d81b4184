#pragma once
// The save state of the active document: its file, whether it has unsaved changes and when
// it was last saved.
#include <chrono>
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

struct ProjectState {
  std::optional<std::string> filePath;
  bool isDirty = false;
  std::optional<std::chrono::system_clock::time_point> lastSavedAt;

  bool operator==(const ProjectState&) const = default;
};

class ProjectNotifier : public toolkit::StateNotifier<ProjectState> {
 public:
  ProjectNotifier() : toolkit::StateNotifier<ProjectState>(ProjectState{}) {}

  // Marks a clean project dirty; an already dirty one stays as it is.
  void markDirty();
  // Saved at `path` just now: the path set, clean.
  void markSaved(const std::string& path);
  // A fresh project: clean, no path, last saved now.
  void markDirtyCleared();
  // No path, clean, never saved.
  void reset();
  // The values of the tab that becomes active.
  void restoreSession(std::optional<std::string> filePath, bool isDirty,
                      std::optional<std::chrono::system_clock::time_point> lastSavedAt);
};

extern const toolkit::StateNotifierProvider<ProjectNotifier> projectProvider;

}  // namespace kestrune

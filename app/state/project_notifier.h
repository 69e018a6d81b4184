#pragma once
// The save state of the active document: its file and whether it has unsaved changes.
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

struct ProjectState {
  std::optional<std::string> filePath;
  bool isDirty = false;

  bool operator==(const ProjectState&) const = default;
};

class ProjectNotifier : public toolkit::StateNotifier<ProjectState> {
 public:
  ProjectNotifier() : toolkit::StateNotifier<ProjectState>(ProjectState{}) {}

  // Marks a clean project dirty; an already dirty one stays as it is.
  void markDirty();
};

extern const toolkit::StateNotifierProvider<ProjectNotifier> projectProvider;

}  // namespace kestrune

#include "app/state/project_notifier.h"

namespace kestrune {

void ProjectNotifier::markDirty() {
  if (state().isDirty) return;
  ProjectState next = state();
  next.isDirty = true;
  setState(std::move(next));
}

void ProjectNotifier::markSaved(const std::string& path) {
  setState(ProjectState{path, false, std::chrono::system_clock::now()});
}

void ProjectNotifier::markDirtyCleared() { setState(ProjectState{std::nullopt, false, std::chrono::system_clock::now()}); }

void ProjectNotifier::reset() { setState(ProjectState{}); }

void ProjectNotifier::restoreSession(std::optional<std::string> filePath, bool isDirty,
                                     std::optional<std::chrono::system_clock::time_point> lastSavedAt) {
  setState(ProjectState{std::move(filePath), isDirty, lastSavedAt});
}

const toolkit::StateNotifierProvider<ProjectNotifier> projectProvider(
    [](toolkit::Ref&) { return std::make_unique<ProjectNotifier>(); }, "project");

}  // namespace kestrune

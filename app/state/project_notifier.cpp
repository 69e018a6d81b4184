#include "app/state/project_notifier.h"

namespace kestrune {

void ProjectNotifier::markDirty() {
  if (state().isDirty) return;
  ProjectState next = state();
  next.isDirty = true;
  setState(std::move(next));
}

const toolkit::StateNotifierProvider<ProjectNotifier> projectProvider(
    [](toolkit::Ref&) { return std::make_unique<ProjectNotifier>(); }, "project");

}  // namespace kestrune

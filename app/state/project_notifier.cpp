#include "app/state/project_notifier.h"

#include <exception>

#include "app/core/log.h"
#include "app/services/platform/mode_preferences.h"
#include "app/state/document_session_manager.h"
#include "app/state/editor_document_notifier.h"

namespace kestrune {
namespace {

const Log& log() {
  static const Log l("project");
  return l;
}

ProjectNotifier::WindowTitleSink& titleSink() {
  static ProjectNotifier::WindowTitleSink sink;
  return sink;
}

}  // namespace

std::string ProjectNotifier::appTitle = "Vellicor";

void ProjectNotifier::setWindowTitleSink(WindowTitleSink sink) { titleSink() = std::move(sink); }

void ProjectNotifier::publish(ProjectState next) {
  const ProjectState previous = state();
  setState(std::move(next));
  if (container_ == nullptr || previous.sameBinding(state())) return;
  container_->notifier(documentSessionManagerProvider).syncActiveBinding(state());
}

void ProjectNotifier::markDirty() {
  if (state().isDirty) return;
  publish(state().copyWith({.isDirty = true}));
  _updateWindowTitle();
}

void ProjectNotifier::markSaved(const std::string& path, bool recordRecent) {
  const LocalDateTime now = localNow();
  publish(state().copyWith(
      {.filePath = path, .isDirty = false, .lastSavedAt = now, .clearCloud = true, .clearDevice = true}));
  if (recordRecent) {
    _addRecentFile(RecentFileEntry{path, RecentFileEntry::nameFromPath(path), std::nullopt, now});
  }
  _updateWindowTitle();
}

void ProjectNotifier::markDirtyCleared() {
  publish(state().copyWith({.isDirty = false, .lastSavedAt = localNow(), .clearFilePath = true}));
  _updateWindowTitle();
}

void ProjectNotifier::reset() {
  ProjectState next;
  next.recentFiles = state().recentFiles;
  publish(std::move(next));
  _updateWindowTitle();
}

void ProjectNotifier::restoreSession(const SessionValues& values) {
  ProjectState next;
  next.filePath = values.filePath;
  next.isDirty = values.isDirty;
  next.lastSavedAt = values.lastSavedAt;
  next.recentFiles = state().recentFiles;
  next.cloud = values.cloud;
  next.deviceId = values.deviceId;
  publish(std::move(next));
  _updateWindowTitle();
}

void ProjectNotifier::_addRecentFile(RecentFileEntry entry) {
  if (!mounted() || entry.path.find("/autosave/") != std::string::npos) return;
  std::vector<RecentFileEntry> list = state().recentFiles;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->path != entry.path) continue;
    if (!entry.thumbnailPath) entry.thumbnailPath = it->thumbnailPath;
    list.erase(it);
    break;
  }
  list.insert(list.begin(), std::move(entry));
  std::int64_t limit = 10;
  if (container_ != nullptr) limit = container_->notifier(editingPrefsProvider).state().recentFilesLimit;
  if (limit < 0) limit = 0;
  if (static_cast<std::int64_t>(list.size()) > limit) list.resize(static_cast<std::size_t>(limit));
  publish(state().copyWith({.recentFiles = std::move(list)}));
}

std::string ProjectNotifier::windowTitle() const {
  if (container_ == nullptr || container_->notifier(documentSessionManagerProvider).state().isEmpty()) return appTitle;
  const std::string name =
      state().filePath ? state().displayName() : container_->notifier(editorDocumentProvider).state().name;
  return name + (state().isDirty ? "* - " : " - ") + appTitle;
}

void ProjectNotifier::_updateWindowTitle() const {
  const WindowTitleSink& sink = titleSink();
  if (!sink) return;
  const std::string title = windowTitle();
  try {
    sink(title);
  } catch (const std::exception& e) {
    log().debug(std::string("Window title not set: ") + e.what());
  } catch (...) {
    log().debug("Window title not set: unknown error");
  }
}

const toolkit::StateNotifierProvider<ProjectNotifier> projectProvider(
    [](toolkit::Ref& ref) { return std::make_unique<ProjectNotifier>(&ref.container()); }, "project");

}  // namespace kestrune

#include "app/state/project_notifier.h"

#include <algorithm>
#include <exception>

#include "app/core/log.h"
#include "app/editor/runtime/pending_bakes_registry.h"
#include "app/services/platform/mode_preferences.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/project/kestrune_project_service.h"
#include "toolkit/async/detach.h"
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

ProjectNotifier::ProjectNotifier(toolkit::ProviderContainer* container)
    : toolkit::StateNotifier<ProjectState>(ProjectState{}), container_(container) {}

ProjectNotifier::~ProjectNotifier() {
  *alive_ = false;
  if (autoSaveTimer_) autoSaveTimer_->stop();
}

void ProjectNotifier::_startAutoSaveTimer() {
  if (autoSaveTimer_) autoSaveTimer_->stop();
  autoSaveTimer_.reset();
  autoSaveInterval_.reset();
  EditingPrefs prefs;
  if (container_ != nullptr) prefs = container_->notifier(editingPrefsProvider).state();
  if (!prefs.autoSaveEnabled) return;
  // A stored interval below one second would spin the loop; one second is the shortest.
  const std::chrono::seconds interval(std::max<std::int64_t>(prefs.autoSaveIntervalSeconds, 1));
  autoSaveInterval_ = interval;
  autoSaveTimer_ = std::make_unique<toolkit::PeriodicTimer>();
  autoSaveTimer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(interval),
                        [this] { toolkit::detach(_tryAutoSave(), "autosave"); });
}

QCoro::Task<void> ProjectNotifier::_tryAutoSave() {
  if (container_ == nullptr || autoSaving_) co_return;
  const std::shared_ptr<bool> alive = alive_;
  DocumentSessionManager& sessions = container_->notifier(documentSessionManagerProvider);
  if (!state().isDirty) co_return;
  if (sessions.hasActivePreviewSession()) co_return;
  autoSaving_ = true;  // from here until the copy is written, later ticks are skipped
  struct Done {
    ProjectNotifier* self;
    std::shared_ptr<bool> alive;
    ~Done() {
      if (*alive) self->autoSaving_ = false;
    }
  } done{this, alive};
  try {
    auto bakes = PendingBakesRegistry::instance().awaitAll();
    co_await std::move(bakes);
  } catch (const std::exception&) {
    // A failed bake has ended all the same.
  }
  if (!*alive) co_return;
  if (sessions.hasActivePreviewSession() || !state().isDirty) co_return;
  const std::optional<std::string> sessionId = sessions.activeSessionId();
  if (!sessionId) co_return;
  const PageState captured = sessions.captureActive();
  std::vector<PageState> pages = sessions.pages();
  for (PageState& p : pages)
    if (p.id == captured.id) p = captured;
  const bool anyLayer = std::any_of(pages.begin(), pages.end(), [](const PageState& p) { return !p.document.layers.empty(); });
  if (!anyLayer) co_return;

  project::KestruneSaveOptions options;
  options.pages = pages;
  const AppIconStudioState& studio = container_->notifier(appIconStudioProvider).state();
  if (studio.isActiveOn(sessionId)) options.appIconMeta = appIconStudioMetaJson(studio);
  const EditorDocumentState document = container_->notifier(editorDocumentProvider).state();
  try {
    const project::KestruneProjectService service;
    auto writing = service.autoSave(document, std::move(options));
    const std::string written = co_await std::move(writing);
    (void)written;
  } catch (const std::exception& e) {
    log().warning(std::string("[autosave] ") + e.what());
  }
}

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
    [](toolkit::Ref& ref) {
      auto notifier = std::make_unique<ProjectNotifier>(&ref.container());
      ProjectNotifier* self = notifier.get();
      self->_startAutoSaveTimer();
      ref.listen(editingPrefsProvider, [self](const EditingPrefs& previous, const EditingPrefs& next) {
        if (previous.autoSaveEnabled != next.autoSaveEnabled ||
            previous.autoSaveIntervalSeconds != next.autoSaveIntervalSeconds)
          self->_startAutoSaveTimer();
      });
      return notifier;
    },
    "project");

}  // namespace kestrune

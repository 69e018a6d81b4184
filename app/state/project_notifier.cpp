/*
 * Holds the open project's file binding, unsaved flag and recent files, and keeps the window
 * title, the session manager and the stored recent list in step with them. State changes go
 * through publish, which passes a changed binding on to the session manager; the methods that
 * alter the project then refresh the title. A periodic timer writes an autosave copy of the active
 * session while there are unsaved changes. Coroutines here can outlive the notifier, so they hold
 * a shared alive flag and test it before touching members after a suspension.
 */
#include "app/state/project_notifier.h"

#include <algorithm>
#include <exception>

#include "app/core/log.h"
#include "app/state/editor/runtime/pending_bakes_registry.h"
#include "app/services/platform/file_dialog_service.h"
#include "app/services/platform/mode_preferences.h"
#include "app/core/json_file_store.h"
#include "app/state/ai_results_store.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/brand_record_store.h"
#include "app/state/design_chat_store.h"
#include "app/state/project/kestrune_project_service.h"
#include "toolkit/async/detach.h"
#include "app/state/document_session_manager.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/studio_frame_state.h"

namespace kestrune {
namespace {

const Log& projectNotifierLog() {
  static const Log l("project");
  return l;
}

// A local static is built on first use, so the sink can be set during start-up whatever the order
// of other statics. One sink serves all notifiers, and while it is empty no title is sent.
ProjectNotifier::WindowTitleSink& titleSink() {
  static ProjectNotifier::WindowTitleSink sink;
  return sink;
}

}  // namespace

std::string ProjectNotifier::appTitle = "Vellicor";

void ProjectNotifier::setWindowTitleSink(WindowTitleSink sink) { titleSink() = std::move(sink); }

ProjectNotifier::ProjectNotifier(toolkit::ProviderContainer* container)
    : toolkit::StateNotifier<ProjectState>(ProjectState{}), container_(container) {}

// Suspended coroutines share ownership of the flag, so they can still read it once the object is
// gone. Stopping the timer keeps its callback, which captures this, from firing later.
ProjectNotifier::~ProjectNotifier() {
  *alive_ = false;
  if (autoSaveTimer_) autoSaveTimer_->stop();
}

// Runs at creation and again when an autosave preference changes. The old timer and interval are
// cleared first, so returning early with autosave disabled leaves neither behind.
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
  // A stored interval of 0 has become one second by now and is started as 1000 milliseconds.
  autoSaveTimer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(interval),
                        [this] { toolkit::detach(tryAutoSave(), "autosave"); });
}

QCoro::Task<void> ProjectNotifier::tryAutoSave() {
  if (container_ == nullptr || autoSaving_) co_return;
  const std::shared_ptr<bool> alive = alive_;
  DocumentSessionManager& sessions = container_->notifier(documentSessionManagerProvider);
  if (!state().isDirty) co_return;
  if (sessions.hasActivePreviewSession()) co_return;
  autoSaving_ = true;  // from here until the copy is written, later ticks are skipped
  // Clears the busy flag on every way out, early returns and exceptions included. It checks alive
  // first because the coroutine may end after the notifier has been destroyed.
  struct Done {
    ProjectNotifier* self;
    std::shared_ptr<bool> alive;
    ~Done() {
      if (*alive) self->autoSaving_ = false;
    }
  } done{this, alive};
  try {
    // Waits for running bakes before the pages are captured, so that the copy is taken after they
    // have ended.
    auto bakes = PendingBakesRegistry::instance().awaitAll();
    co_await std::move(bakes);
  } catch (const std::exception&) {
    // A failed bake has ended all the same.
  }
  if (!*alive) co_return;
  // The user may have saved or opened a preview during the wait, so the conditions tested at the
  // start are tested again.
  if (sessions.hasActivePreviewSession() || !state().isDirty) co_return;
  const std::optional<std::string> sessionId = sessions.activeSessionId();
  if (!sessionId) co_return;
  // The session's page list may hold an older copy of the active page, so the captured one
  // replaces the entry with the same id.
  const PageState captured = sessions.captureActive();
  std::vector<PageState> pages = sessions.pages();
  for (PageState& p : pages)
    if (p.id == captured.id) p = captured;
  const bool anyLayer = std::any_of(pages.begin(), pages.end(), [](const PageState& p) { return !p.document.layers.empty(); });
  if (!anyLayer) co_return;

  project::KestruneSaveOptions options;
  options.pages = pages;
  const AppIconStudioState& studio = container_->notifier(appIconStudioProvider).state();
  // Studio data goes into the file only when that studio is active on the session being saved;
  // otherwise the option stays unset.
  if (studio.isActiveOn(sessionId)) options.appIconMeta = appIconStudioMetaJson(studio);
  options.aiResults = encodeAiResults(container_->notifier(aiResultsProvider).of(*sessionId));
  options.brandArchive = encodeBrandArchive(container_->notifier(brandRecordProvider).of(*sessionId));
  options.designChat = encodeDesignChat(container_->notifier(designChatProvider).of(*sessionId));
  const StudioFrameState& frames = container_->notifier(studioFrameProvider).state();
  if (frames.isActiveOn(sessionId)) options.studioMeta = studioFrameMetaJson(frames);
  // Copied by value because editing can go on while the write is suspended. Everything taken from
  // the container is gathered before that point.
  const EditorDocumentState document = container_->notifier(editorDocumentProvider).state();
  try {
    const project::KestruneProjectService service;
    auto writing = service.autoSave(document, std::move(options));
    const std::string written = co_await std::move(writing);
    (void)written;
  } catch (const std::exception& e) {
    // A failed write is only logged. Nothing here clears the unsaved flag, even on success, so
    // later ticks write again until the project is really saved.
    projectNotifierLog().warning(std::string("[autosave] ") + e.what());
  }
}

// The previous state is copied before it is replaced, since the comparison needs both. A change
// that leaves the binding as it was does not reach the session manager.
void ProjectNotifier::publish(ProjectState next) {
  const ProjectState previous = state();
  setState(std::move(next));
  if (container_ == nullptr || previous.sameBinding(state())) return;
  container_->notifier(documentSessionManagerProvider).syncActiveBinding(state());
}

// Repeated edits return at once, so only the first one after a save publishes and redraws the
// title.
void ProjectNotifier::markDirty() {
  if (state().isDirty) return;
  publish(state().copyWith({.isDirty = true}));
  _updateWindowTitle();
}

// Saving to a local path replaces a cloud or device binding, so both are cleared in the same step.
// The recent entry gets the same time as the save, and addRecentFile takes over the thumbnail of
// an older entry for this path.
void ProjectNotifier::markSaved(const std::string& path, bool recordRecent) {
  const LocalDateTime now = localNow();
  publish(state().copyWith(
      {.filePath = path, .isDirty = false, .lastSavedAt = now, .clearCloud = true, .clearDevice = true}));
  if (recordRecent) {
    addRecentFile(RecentFileEntry{path, RecentFileEntry::nameFromPath(path), std::nullopt, now});
  }
  _updateWindowTitle();
}

// Marks the project as saved but drops its file path, so the title falls back to the document's
// name.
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

// The recent list does not come with the session's values, so it is carried over from the current
// state.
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

// Moves the path to the front without duplicates and ignores autosave copies. With a limit of 10
// and ten entries, a new path makes eleven and the last one is dropped, while a path already
// listed keeps the count at ten.
void ProjectNotifier::addRecentFile(RecentFileEntry entry) {
  if (!mounted() || entry.path.find("/autosave/") != std::string::npos) return;
  std::vector<RecentFileEntry> list = state().recentFiles;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->path != entry.path) continue;
    if (!entry.thumbnailPath) entry.thumbnailPath = it->thumbnailPath;
    // Erasing invalidates the iterator, so the loop has to end here.
    list.erase(it);
    break;
  }
  list.insert(list.begin(), std::move(entry));
  std::int64_t limit = 10;
  if (container_ != nullptr) limit = container_->notifier(editingPrefsProvider).state().recentFilesLimit;
  if (limit < 0) limit = 0;
  if (static_cast<std::int64_t>(list.size()) > limit) list.resize(static_cast<std::size_t>(limit));
  publish(state().copyWith({.recentFiles = list}));
  toolkit::detach(_persistRecent(std::move(list)), "recent files");
}

namespace {

// Each entry is stored as a string holding its own JSON text, which is the form _loadRecentFiles
// expects; it skips array items that are not strings.
nlohmann::json storedForm(const std::vector<RecentFileEntry>& list) {
  nlohmann::json files = nlohmann::json::array();
  for (const RecentFileEntry& e : list) files.push_back(e.toJson().dump());
  return nlohmann::json{{"files", std::move(files)}};
}

}  // namespace

QCoro::Task<bool> ProjectNotifier::_loadRecentFiles() {
  const std::shared_ptr<bool> alive = alive_;
  auto reading = known_stores::recentFiles().read();
  const JsonStoreReadResult stored = co_await std::move(reading);
  std::vector<std::string> texts;
  // A missing or differently shaped store leaves the list empty and is not an error.
  if (stored.json && stored.json->is_object()) {
    const auto files = stored.json->find("files");
    if (files != stored.json->end() && files->is_array())
      for (const auto& f : *files)
        if (f.is_string()) texts.push_back(f.get<std::string>());
  }
  std::vector<RecentFileEntry> kept;
  bool changed = false;
  for (const std::string& text : texts) {
    RecentFileEntry entry = RecentFileEntry::fromStored(text);
    const std::optional<std::filesystem::path> resolved = BookmarkStore::resolve(entry.path);
    if (!resolved) {
      changed = true;
      continue;
    }
    std::error_code error;
    // The overload with an error code does not throw. A path that cannot be examined counts as
    // missing, and its entry is dropped.
    const bool exists = BookmarkStore::withAccess(*resolved, [&] { return std::filesystem::exists(*resolved, error); });
    if (!exists) {
      changed = true;
      continue;
    }
    if (resolved->string() != entry.path) {
      entry = entry.copyWith({.path = resolved->string()});
      changed = true;
    }
    kept.push_back(std::move(entry));
  }
  // Writes back only when an entry was dropped or its path changed. Files added during the load
  // are absent from this list, but _persistRecent waits for the load and then stores the combined
  // one.
  if (changed) {
    auto writing = known_stores::recentFiles().write(storedForm(kept));
    co_await std::move(writing);
  }
  if (*alive) {
    // Entries added while the list was being read stay in front of the stored ones.
    std::vector<RecentFileEntry> list = state().recentFiles;
    for (RecentFileEntry& e : kept) {
      const bool listed = std::any_of(list.begin(), list.end(), [&](const RecentFileEntry& l) { return l.path == e.path; });
      if (!listed) list.push_back(std::move(e));
    }
    // With a limit of 10, two files added meanwhile and ten stored ones, the last two stored
    // entries fall off.
    std::int64_t limit = 10;
    if (container_ != nullptr) limit = std::max<std::int64_t>(container_->notifier(editingPrefsProvider).state().recentFilesLimit, 0);
    if (static_cast<std::int64_t>(list.size()) > limit) list.resize(static_cast<std::size_t>(limit));
    publish(state().copyWith({.recentFiles = std::move(list)}));
  }
  co_return true;
}

QCoro::Task<void> ProjectNotifier::_persistRecent(std::vector<RecentFileEntry> list) {
  const std::shared_ptr<bool> alive = alive_;
  nlohmann::json object = storedForm(list);
  if (recentLoad_.valid() && !recentLoad_.isReady()) {
    try {
      auto loading = recentLoad_.get();
      (void)co_await std::move(loading);
    } catch (const std::exception& e) {
      projectNotifierLog().debug(std::string("recent files load failed: ") + e.what());
    }
    // The load may have put stored entries behind this one: store the list as it is now.
    if (*alive) object = storedForm(state().recentFiles);
  } else if (recentLoad_.valid()) {
    // The load is already over, so awaiting it only brings a failure to the log. The list passed
    // in is stored as it stands.
    try {
      auto loading = recentLoad_.get();
      (void)co_await std::move(loading);
    } catch (const std::exception& e) {
      projectNotifierLog().debug(std::string("recent files load failed: ") + e.what());
    }
  }
  try {
    auto writing = known_stores::recentFiles().write(object);
    co_await std::move(writing);
  } catch (const std::exception& e) {
    projectNotifierLog().debug(std::string("could not save recent files: ") + e.what());
  }
}

// Cuts from the end, where the oldest additions are: ten entries with a limit of 4 keep the first
// four. A limit at or above the current size changes nothing and writes nothing.
void ProjectNotifier::_trimRecentToLimit(std::int64_t limit) {
  if (limit < 0) limit = 0;
  if (limit >= static_cast<std::int64_t>(state().recentFiles.size())) return;
  std::vector<RecentFileEntry> list = state().recentFiles;
  list.resize(static_cast<std::size_t>(limit));
  publish(state().copyWith({.recentFiles = list}));
  toolkit::detach(_persistRecent(std::move(list)), "recent files");
}

// An unsaved project named Doc gives "Doc* - Vellicor" and a saved one "Doc - Vellicor". Without
// sessions only the application title is left.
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
  // Exceptions from the sink end here, so a title that cannot be set does not make markDirty or
  // markSaved fail.
  try {
    sink(title);
  } catch (const std::exception& e) {
    projectNotifierLog().debug(std::string("Window title not set: ") + e.what());
  } catch (...) {
    projectNotifierLog().debug("Window title not set: unknown error");
  }
}

const toolkit::StateNotifierProvider<ProjectNotifier> projectProvider(
    [](toolkit::Ref& ref) {
      auto notifier = std::make_unique<ProjectNotifier>(&ref.container());
      // The listener needs a plain pointer because the owning one is moved out on return; the
      // object itself stays at the same address.
      ProjectNotifier* self = notifier.get();
      self->_startRecentLoad();
      self->_startAutoSaveTimer();
      ref.listen(editingPrefsProvider, [self](const EditingPrefs& previous, const EditingPrefs& next) {
        // The timer restarts only when one of its own settings changes, so editing other
        // preferences does not disturb the running interval.
        if (previous.autoSaveEnabled != next.autoSaveEnabled ||
            previous.autoSaveIntervalSeconds != next.autoSaveIntervalSeconds)
          self->_startAutoSaveTimer();
        // Only a lower limit needs action now. A higher one takes effect as files are added and
        // does not bring back entries already cut.
        if (next.recentFilesLimit < previous.recentFilesLimit) self->_trimRecentToLimit(next.recentFilesLimit);
      });
      return notifier;
    },
    "project");

}  // namespace kestrune

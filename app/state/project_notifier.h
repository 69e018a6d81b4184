#pragma once
// The save state of the active document, the main window's title that follows it, and the
// in-memory recent-files list.
//
// Every change of the file path, dirty flag, last-saved time, cloud binding or device id is
// pushed into the active tab's record (DocumentSessionManager::syncActiveBinding).
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/state/project_state.h"
#include "toolkit/async/shared_future.h"
#include "toolkit/async/timers.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class ProjectNotifier : public toolkit::StateNotifier<ProjectState> {
 public:
  // Without a container (a notifier made on its own) the title is the document-less one and
  // nothing is pushed into a tab.
  explicit ProjectNotifier(toolkit::ProviderContainer* container = nullptr);
  ~ProjectNotifier();

  // The application name used in window titles.
  static std::string appTitle;

  // Where titles go: the main window binds it at start-up. A sink that throws leaves the old
  // title, and the failure is written to the debug log. An empty sink drops titles.
  using WindowTitleSink = std::function<void(const std::string& title)>;
  static void setWindowTitleSink(WindowTitleSink sink);

  // Marks a clean project dirty and retitles; an already dirty one stays as it is, untitled.
  void markDirty();
  // Saved at `path` just now: the path set, clean, no cloud binding or device id. With
  // `recordRecent` the path goes to the front of the recent list. Retitles.
  void markSaved(const std::string& path, bool recordRecent = true);
  // A fresh project: clean, no path, last saved now; the cloud binding and device id stay.
  void markDirtyCleared();
  // No path, clean, never saved, no cloud binding or device id; the recent list stays.
  void reset();

  struct SessionValues {
    std::optional<CloudBinding> cloud{};
    std::optional<std::string> deviceId{};
    std::optional<std::string> filePath{};
    bool isDirty = false;
    std::optional<LocalDateTime> lastSavedAt{};
  };
  // The values of the tab that becomes active, with the current recent list. Retitles.
  void restoreSession(const SessionValues& values);

  // The title for the current state: the application title alone with no tab open, else
  // the shown name, "*" when dirty, " - " and the application title.
  std::string windowTitle() const;

  // Puts an entry at the front of the recent list (replacing one of the same path, whose
  // thumbnail it takes when it has none), within the editing preferences' limit. Paths in
  // the autosave folder are never listed.
  void addRecentFile(RecentFileEntry entry);

  // Reads the stored list, drops the entries whose file is gone (writing the cleaned list
  // back) and publishes the rest. Started once when the notifier is made.
  QCoro::Task<bool> _loadRecentFiles();
  // Writes the list once the initial load has ended; failures are logged.
  QCoro::Task<void> _persistRecent(std::vector<RecentFileEntry> list);
  // Keeps the first `limit` entries when the list is longer, and stores them.
  void _trimRecentToLimit(std::int64_t limit);
  // The pending initial load of the list.
  const toolkit::SharedFuture<bool>& recentLoad() const { return recentLoad_; }
  void _startRecentLoad() { recentLoad_ = toolkit::SharedFuture<bool>::start(_loadRecentFiles()); }

  // (Re)starts the autosave timer from the editing preferences, or only stops it when
  // autosave is off. Each tick starts tryAutoSave without waiting for it.
  void _startAutoSaveTimer();
  // One autosave: a dirty document with a layer on some page and no open preview session is
  // written to the autosave copy once the background bakes are done. The project stays
  // dirty. A tick that comes while a copy is still being written is skipped; a failed write
  // is logged and the next tick tries again.
  QCoro::Task<void> tryAutoSave();
  bool autoSaveTimerActive() const { return autoSaveTimer_ && autoSaveTimer_->isActive(); }
  std::optional<std::chrono::seconds> autoSaveInterval() const { return autoSaveInterval_; }

 private:
  // Every state change goes through here, so that the active tab follows it.
  void publish(ProjectState next);
  void _updateWindowTitle() const;

  toolkit::ProviderContainer* container_;
  std::unique_ptr<toolkit::PeriodicTimer> autoSaveTimer_;
  std::optional<std::chrono::seconds> autoSaveInterval_;
  bool autoSaving_ = false;
  toolkit::SharedFuture<bool> recentLoad_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern const toolkit::StateNotifierProvider<ProjectNotifier> projectProvider;

}  // namespace kestrune

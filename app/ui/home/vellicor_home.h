#pragma once
// The application's one page: the drawn title bar with the edition's menus above the
// showcase area. It owns the project controller, runs project actions one at a time in the
// order they were asked for, opens the first ".vellicor" file dropped on the window or
// handed over by the executable, and turns a request to close the window into the quit
// flow (one prompt at a time; the stores are flushed for at most 500 ms beside the
// renderer's disposal, then the window goes).
#include <QCoroTask>
#include <QWidget>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/shortcuts/app_menu.h"
#include "app/ui/widgets/kit_widget.h"
#include "app/vellicor_app/vellicor_project.h"
#include "toolkit/state/provider_container.h"

namespace toolkit {
class BinaryMessenger;
class TextureRegistrar;
}

namespace kestrune {

class EditorRuntime;
class FileOpenService;
class KestruneWindowTitleBar;
class MenuShortcuts;
class ShowcaseStandaloneHost;
enum class ShowcaseExportKind;

class VellicorHome : public QWidget {
 public:
  using AskUnsaved = std::function<QCoro::Task<std::optional<VellicorUnsavedChoice>>(QWidget* context, std::string name)>;

  struct Options {
    // The unsaved-changes prompt.
    AskUnsaved ask;
    std::shared_ptr<VellicorFileDialogs> dialogs = std::make_shared<SystemVellicorFileDialogs>();
    VellicorRecents recents{};
    std::function<QCoro::Task<std::filesystem::path>()> mediaDir = defaultVellicorMediaDir;
    // The executable's side for "kestrune/fileopen"; none: no files are handed over.
    toolkit::BinaryMessenger* messenger = nullptr;
    // Shows the renderer's live frames in the showcase viewport.
    toolkit::TextureRegistrar* textures = nullptr;
    // How long the quit flow waits for the stores at most.
    std::chrono::milliseconds storeFlushLimit{500};
  };

  // Allows the window to close and closes it; replaceable (tests).
  static std::function<QCoro::Task<void>()> destroyWindow;

  VellicorHome(toolkit::ProviderContainer& container, Options options, QWidget* parent = nullptr);
  ~VellicorHome() override;

  VellicorProject& project() const { return *project_; }
  // The command history and context of the editor, made once with the page.
  EditorRuntime& runtime() const { return *runtime_; }
  const std::vector<std::string>& recentPaths() const { return recentPaths_; }
  KestruneWindowTitleBar* titleBar() const { return titleBar_; }
  // The keys of the shortcuts the menus show.
  MenuShortcuts* shortcuts() const { return shortcuts_; }
  QWidget* showcaseArea() const { return showcaseArea_; }
  ShowcaseStandaloneHost* showcaseHost() const { return showcaseHost_; }
  bool closing() const { return closing_; }
  // No queued project action is waiting or running.
  bool idle() const { return !pumping_ && queue_.empty(); }

  // Queued project actions.
  void newProject();
  void openWithDialog();
  void openPath(std::string path, VellicorOpenSource source);
  void save(bool saveAs = false);
  // A project file dropped on the showcase: opened as a drop.
  void _openDroppedProject(const std::string& path);
  // One step back (forward with `redo`) in the showcase history of the active document
  // session; nothing without one. Not queued.
  void stepShowcaseHistory(bool redo = false);
  // The showcase export on the registered live viewport; nothing without one. Not queued.
  void startShowcaseExport(ShowcaseExportKind kind);
  // The menus of the title bar from the page's state and actions (made on every rebuild).
  AppMenuEntries titleBarMenus();
  // The page-wide drop: a claimed drag is left alone; the first ".vellicor" file is opened.
  void onDrop(const std::vector<std::filesystem::path>& paths);
  // The quit flow; a second request while one is handled is ignored.
  QCoro::Task<void> onWindowClose();
  // Loads the recents and rebuilds the menus.
  QCoro::Task<void> refreshRecents();
  // What `initState` does after the first frame: a fresh project when none is open, the
  // recents, and the files the executable was started with.
  void afterFirstFrame();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void enqueue(std::function<QCoro::Task<void>()> action);
  QCoro::Task<void> pump();
  QCoro::Task<bool> settle();
  QCoro::Task<void> openPathNow(std::string path, VellicorOpenSource source);
  QCoro::Task<void> flushStores();
  void rebuildMenus();
  void rebuildMenusSoon();
  void interceptClose();

  toolkit::ProviderContainer& container_;
  Options options_;
  std::unique_ptr<EditorRuntime> runtime_;
  std::shared_ptr<VellicorProject> project_;
  std::vector<std::string> recentPaths_;
  std::deque<std::function<QCoro::Task<void>()>> queue_;
  bool pumping_ = false;
  bool closing_ = false;
  bool firstFrameDone_ = false;
  int windowListener_ = 0;
  int liveSceneListener_ = 0;
  bool menusDue_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<FileOpenService> fileOpen_;
  QWidget* column_ = nullptr;
  KestruneWindowTitleBar* titleBar_ = nullptr;
  MenuShortcuts* shortcuts_ = nullptr;
  QWidget* showcaseArea_ = nullptr;
  ShowcaseStandaloneHost* showcaseHost_ = nullptr;
  toolkit::Subscription themeSubscription_;
  toolkit::Subscription mcpSubscription_;
  // The menus follow the server's running flag, the export phase and the showcase history.
  std::vector<toolkit::Subscription> menuSubscriptions_;
  PaletteWatcher watcher_;
};

}  // namespace kestrune

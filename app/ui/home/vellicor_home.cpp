/*
 * Runs the main page, which joins the editor runtime, the project, the showcase area and the title
 * bar menus, and hooks window closing and file drops. New, open and save requests go through one
 * queue, worked off one at a time, so a question or file dialog ends before the next action
 * starts. Provider changes rebuild the whole title bar from the state held at that moment. Several
 * handlers and coroutines keep a copy of a shared alive flag, which the destructor clears. A close
 * request runs outside the queue: it settles unsaved work, flushes the stores and then closes the
 * window.
 */
#include "app/ui/home/vellicor_home.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <exception>

#include "app/state/editor/runtime/editor_runtime.h"
#include "app/ui/showcase/inspector/showcase_inspector.h"
#include "app/ui/showcase/media/showcase_viewport_drop.h"
#include "app/ui/showcase/showcase_screen.h"
#include "app/online/analytics/analytics_service.h"
#include "app/mcp/mcp_server_provider.h"
#include "app/services/platform/app_preferences.h"
#include "app/services/platform/file_dialog_service.h"
#include "app/services/showcase/showcase_renderer.h"
#include "app/core/json_file_store.h"
#include "app/online/update/auto_updater.h"
#include "app/state/update/app_update_provider.h"
#include "app/ui/dialogs/vellicor_dialogs.h"
#include "app/ui/dialogs/vellicor_prompts.h"
#include "app/ui/menus/menu_shortcuts.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/ui/widgets/modal_drop_scope.h"
#include "app/ui/window/kestrune_window_title_bar.h"
#include "app/ui/window/vellicor_project_title.h"
#include "app/vellicor_app/app_exit_gate.h"
#include "app/vellicor_app/file_open_service.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "app/vellicor_app/vellicor_menus.h"
#include "app/state/document_session_manager.h"
#include "app/state/project_notifier.h"
#include "app/state/session_undo_router.h"
#include "app/state/showcase/showcase_export_state.h"
#include "app/state/showcase/showcase_histories.h"
#include "app/ui/showcase/showcase_export_actions.h"
#include "app/ui/showcase/showcase_preset_actions.h"
#include "app/ui/showcase/showcase_scene_access.h"
#include "app/ui/showcase/showcase_viewport.h"
#include "app/ui/studio/appicon_studio_launch.h"
#include "toolkit/async/completer.h"
#include "toolkit/async/detach.h"
#include "toolkit/async/timers.h"
#include "toolkit/core/logger.h"
#include "toolkit/plugins/window_manager.h"

namespace kestrune {
namespace {

// The showcase's project-drop hook while it leads to a page.
struct DropToPage {
  // The destructor compares this with itself to see whose hook is installed. That is why the hook
  // is a named type and not a lambda: std::function::target needs a type to ask for.
  VellicorHome* page;
  // Shared with the page and read before the pointer is used, so a copy of the hook that outlives
  // the page does nothing.
  std::shared_ptr<bool> alive;
  void operator()(const std::string& path) const {
    if (*alive) page->_openDroppedProject(path);
  }
};

const toolkit::Logger& log() {
  static const toolkit::Logger l("vellicor");
  return l;
}

QColor qcolor(Color c) { return QColor::fromRgba(c.toArgb()); }

bool isProjectFile(const std::filesystem::path& path) {
  std::string text = path.string();
  // The parameter is unsigned char because tolower is undefined for negative values, which the
  // bytes of a non-ASCII name can be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
  constexpr std::string_view ext = ".vellicor";
  // The length test comes first because the subtraction is unsigned: "a.png" has 5 characters
  // against the extension's 9 and would wrap around. "Scene.VELLICOR" passes, as the text was
  // lower-cased above.
  return text.size() >= ext.size() && text.compare(text.size() - ext.size(), ext.size(), ext) == 0;
}

QCoro::Task<void> defaultDestroyWindow() {
  toolkit::WindowManager& window = toolkit::windowManager();
  // Prevention has to be off before close(), or the request would be intercepted again and the
  // window would stay.
  window.setPreventClose(false);
  window.close();
  co_return;
}

}  // namespace

// A replaceable function, so the last step of quitting can be swapped without closing a real
// window.
std::function<QCoro::Task<void>()> VellicorHome::destroyWindow = defaultDestroyWindow;

VellicorHome::VellicorHome(toolkit::ProviderContainer& container, Options options, QWidget* parent)
    : QWidget(parent), container_(container), options_(std::move(options)), watcher_([this] { update(); }) {
  setObjectName("vellicor-home");
  // settle and onWindowClose call ask without testing it, so it has to be set before either can
  // run.
  if (!options_.ask) options_.ask = askVellicorUnsaved;
  ProjectNotifier::appTitle = "Vellicor";
  toolkit::windowManager().setTitle("Vellicor");

  // The editor's history goes to the document session manager, which moves each document's
  // steps in and out of it.
  runtime_ = EditorRuntime::create(container_, [](const std::string& text) {
    showKestruneNotice(text, NoticeOptions{.kind = NoticeKind::info});
  });
  container_.notifier(documentSessionManagerProvider).historyManager = &runtime_->historyManager();
  // What an update check the user asked for found.
  setUpdateNoticeSink([](const std::string& text, bool failed) {
    showKestruneNotice(text, NoticeOptions{.kind = failed ? NoticeKind::error : NoticeKind::info});
  });

  VellicorProject::Options projectOptions;
  projectOptions.dialogs = options_.dialogs;
  projectOptions.notices = vellicorScreenNotices();
  projectOptions.recents = options_.recents;
  projectOptions.mediaDir = options_.mediaDir;
  projectOptions.onSaved = [this](std::uint64_t mediaBytes) {
    if (auto analytics = analyticsOrNullFrom(container_)) {
      // Rounds up to whole units of 1048576 bytes: 0 stays 0, 1 byte gives 1, 1048576 gives 1 and
      // 1048577 gives 2.
      analytics->trackProjectSaved(static_cast<std::int64_t>((mediaBytes + 1048575) / 1048576));
    }
  };
  projectOptions.onOpened = [this](VellicorOpenSource source) {
    if (auto analytics = analyticsOrNullFrom(container_)) analytics->trackDocumentOpened(vellicorOpenSourceName(source));
  };
  // Every new project starts on a random icon in the app-icon studio.
  projectOptions.openNewIconStudio = [](toolkit::ProviderContainer& container) {
    openRandomAppIconStudioIn(container);
  };
  project_ = std::make_shared<VellicorProject>(container_, std::move(projectOptions));
  VellicorProjectRegistry::instance().project = project_;
  // A project file dropped on the showcase opens the way any dropped project does.
  ShowcaseProjectDrop::handler = DropToPage{this, alive_};

  // The MCP server starts whenever the preference is (or becomes) on; off stops nothing.
  mcpSubscription_ = container_.listen(
      appPreferencesProvider,
      [this](const AppPreferences& prefs) {
        // Nothing is compared with the former value, so start() is asked for again on a later
        // preference change while the switch is on.
        if (prefs.mcpAutoStart) toolkit::detach(container_.notifier(mcp::mcpServerProvider).start(), "MCP auto-start");
      },
      true);
  themeSubscription_ = container_.listen(appThemeProvider, [this](AppThemeId) { rebuildMenus(); });
  menuSubscriptions_.push_back(container_.listen(mcp::mcpServerProvider, [this](const mcp::McpServerStatus& before,
                                                                               const mcp::McpServerStatus& now) {
    if (before.running != now.running) rebuildMenus();
  }));
  menuSubscriptions_.push_back(container_.listen(showcaseExportProvider, [this](const ShowcaseExportState& before,
                                                                              const ShowcaseExportState& now) {
    // Only entering or leaving idle matters to the menus; a move from one busy phase to another
    // leaves the title bar as it is.
    if ((before.phase == ShowcaseExportPhase::idle) != (now.phase == ShowcaseExportPhase::idle)) rebuildMenus();
  }));
  // The export items follow the live viewport: it registers long after the first build.
  liveSceneListener_ = ShowcaseLiveSceneRegistry::instance().addListener([this, alive = alive_] {
    if (*alive) rebuildMenusSoon();
  });
  menuSubscriptions_.push_back(container_.listen(showcaseHistoryStateProvider, [this](const HistoryState& before,
                                                                                    const HistoryState& now) {
    // A further edit when undo is already possible and redo is not changes neither flag, so
    // ordinary editing does not rebuild the bar at every step.
    if (before.canUndo != now.canUndo || before.canRedo != now.canRedo) rebuildMenus();
  }));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  column_ = this;
  showcaseArea_ = new QWidget(this);
  showcaseArea_->setObjectName("showcase-area");
  showcaseArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* areaLayout = new QVBoxLayout(showcaseArea_);
  areaLayout->setContentsMargins(0, 0, 0, 0);
  // Installed before the showcase host is made, so that a screen the host builds finds its
  // inspector and drop layer.
  ShowcaseScreenParts parts;
  parts.inspector = [](QWidget* parent, toolkit::ProviderContainer& c) -> QWidget* {
    return new ShowcaseInspector(parent, c);
  };
  parts.viewportDrop = [](QWidget* viewport, toolkit::ProviderContainer& c) -> QWidget* {
    return new ShowcaseViewportDrop(viewport, c);
  };
  parts.setDropsEnabled = [](QWidget* layer, bool enabled) {
    // The layer arrives as a plain QWidget; one of another type is left alone.
    if (auto* drop = dynamic_cast<ShowcaseViewportDrop*>(layer)) drop->setDropEnabled(enabled);
  };
  installShowcaseScreenParts(std::move(parts));
  shortcuts_ = new MenuShortcuts(this);
  showcaseHost_ = new ShowcaseStandaloneHost(
      runtime_->commandContext(), [] { return new VellicorProjectTitle(); }, options_.textures, container_);
  areaLayout->addWidget(showcaseHost_);
  // The first build needs shortcuts_ and the page's layout, both made above. titleBar_ is still
  // null, so the bar goes in at index 0, and the showcase area added next lands below it.
  rebuildMenus();
  layout->addWidget(showcaseArea_, 1);

  interceptClose();
}

// The alive flag is cleared first, so callbacks that check their copy of it stop before they touch
// a page that is being torn down.
VellicorHome::~VellicorHome() {
  *alive_ = false;
  ShowcaseLiveSceneRegistry::instance().removeListener(liveSceneListener_);
  setUpdateNoticeSink({});
  // The registry entry, the drop hook and the history pointer are each cleared only while they
  // still refer to this page, so a page created before this one is gone keeps its own.
  if (VellicorProjectRegistry::instance().project == project_) VellicorProjectRegistry::instance().project.reset();
  if (const auto* hook = ShowcaseProjectDrop::handler.target<DropToPage>(); hook && hook->page == this) {
    ShowcaseProjectDrop::handler = nullptr;
  }
  DocumentSessionManager& sessions = container_.notifier(documentSessionManagerProvider);
  if (sessions.historyManager == &runtime_->historyManager()) sessions.historyManager = nullptr;
  // An exception leaving a destructor would end the program, so a failure of the window manager
  // stops here.
  try {
    toolkit::WindowManager& window = toolkit::windowManager();
    if (windowListener_) window.removeListener(windowListener_);
    window.setCloseRequestHandler({});
    window.setFileDropHandler({});
  } catch (const std::exception&) {
  }
}

void VellicorHome::interceptClose() {
  try {
    toolkit::WindowManager& window = toolkit::windowManager();
    window.setCloseRequestHandler([this, alive = alive_] {
      if (*alive) toolkit::detach(onWindowClose(), "quit flow");
    });
    window.setFileDropHandler([this, alive = alive_](const std::vector<std::filesystem::path>& paths) {
      if (*alive) onDrop(paths);
    });
    // Has its own try so that a failure to prevent closing does not skip the exit gate below.
    try {
      window.setPreventClose(true);
    } catch (const std::exception&) {
    }
    AppExitGate::install();
  } catch (const std::exception&) {
    // The page runs without close interception.
  }
}

AppMenuEntries VellicorHome::titleBarMenus() {
  VellicorMenuActions actions;
  setVellicorShellMenuActions(actions, this, container_);
  actions.onNewProject = [this] { newProject(); };
  actions.onOpenProject = [this] { openWithDialog(); };
  actions.onOpenRecent = [this](const std::string& path) { openPath(path, VellicorOpenSource::recent); };
  actions.onSave = [this] { save(false); };
  actions.onSaveAs = [this] { save(true); };
  actions.onExportVideo = [this] { startShowcaseExport(ShowcaseExportKind::video); };
  actions.onSaveFrame = [this] { startShowcaseExport(ShowcaseExportKind::frame); };
  // The preset actions take their undo step in the showcase screen's edit scope; a preset
  // opened while no screen shows has nowhere to go and ends quietly.
  actions.onSavePreset = [this] { toolkit::detach(saveShowcasePreset(container_), "save preset"); };
  actions.onOpenPreset = [this] {
    // Looked up when the menu item is used, not when the menu is built, because the screen may
    // have changed by then.
    QWidget* asking = showcaseHost_ ? static_cast<QWidget*>(showcaseHost_->screen()) : nullptr;
    toolkit::detach(openShowcasePreset(container_, asking), "open preset");
  };
  actions.onUndo = [this] { stepShowcaseHistory(false); };
  actions.onRedo = [this] { stepShowcaseHistory(true); };
  const HistoryState& history = container_.read(showcaseHistoryStateProvider);
  // The export items follow the live viewport's registration; a change of it rebuilds.
  const bool liveScene = ShowcaseLiveSceneRegistry::instance().viewport() != nullptr;
  return buildVellicorMenus(actions, container_.read(mcp::mcpServerProvider).running,
                            container_.read(showcaseExportProvider).phase != ShowcaseExportPhase::idle, liveScene,
                            history.canRedo, history.canUndo, recentPaths_, container_.read(appThemeProvider));
}

void VellicorHome::rebuildMenus() {
  AppMenuEntries menus = titleBarMenus();
  // The shortcuts get their menus before the bar, since the same entries are moved into the bar
  // next.
  shortcuts_->setMenus(menus);
  auto* bar = new KestruneWindowTitleBar(
      std::move(menus), new VellicorProjectTitle(),
      [this, alive = alive_] {
        if (*alive) toolkit::detach(applyAppUpdate(container_), "apply update");
      },
      this);
  bar->setObjectName("vellicor-title-bar");
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  if (titleBar_) {
    // The layout hands back the old bar's item, no longer its own.
    delete layout->replaceWidget(titleBar_, bar);
    // Deletion is deferred because the rebuild may have been started from the old bar's own menu,
    // for example by an undo, and that code is still on the stack. Hiding it keeps the old bar
    // from showing until then.
    titleBar_->deleteLater();
    titleBar_->hide();
  } else {
    layout->insertWidget(0, bar);
  }
  titleBar_ = bar;
}

void VellicorHome::rebuildMenusSoon() {
  // Once the viewport has done registering (it may be in the middle of its own start or end).
  if (menusDue_) return;
  // Further changes before the timer fires find the flag set, so a burst of them costs one
  // rebuild.
  menusDue_ = true;
  QTimer::singleShot(0, this, [this] {
    // Lowered before the rebuild, so a change that arrives during it schedules another.
    menusDue_ = false;
    rebuildMenus();
  });
}

void VellicorHome::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), qcolor(watcher_.palette().background));
}

void VellicorHome::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt sends a show event each time a hidden page comes back; the start-up work must run once.
  if (firstFrameDone_) return;
  firstFrameDone_ = true;
  // After the first paint.
  QTimer::singleShot(0, this, [this] { afterFirstFrame(); });
}

void VellicorHome::afterFirstFrame() {
  const auto sessions = container_.read(documentSessionManagerProvider);
  if (!sessions.activeId) {
    // Queued before the file-open service starts, so a file handed over at launch opens after the
    // fresh project and is not replaced by it. No unsaved question is needed, as no session is
    // active.
    enqueue([this]() -> QCoro::Task<void> {
      auto fresh = project_->newProject();
      co_await std::move(fresh);
    });
  }
  toolkit::detach(refreshRecents(), "recents");
  // Without a messenger no files arrive from the system, and the page works without the service.
  if (options_.messenger && !fileOpen_) {
    fileOpen_ = std::make_unique<FileOpenService>(
        *options_.messenger, [this](const std::string& path) { openPath(path, VellicorOpenSource::finder); });
    toolkit::detach(fileOpen_->start(), "file open");
  }
}

// The action is queued before the flag is tested. If pump is already running, its loop picks the
// action up in turn; otherwise a new pump starts.
void VellicorHome::enqueue(std::function<QCoro::Task<void>()> action) {
  queue_.push_back(std::move(action));
  if (!pumping_) toolkit::detach(pump(), "project actions");
}

QCoro::Task<void> VellicorHome::pump() {
  pumping_ = true;
  const auto alive = alive_;
  while (*alive && !queue_.empty()) {
    // Kept in a local until the await is over: a coroutine lambda reads its captures from the
    // closure object, not from its own frame, so destroying the closure earlier would leave them
    // dangling.
    auto action = std::move(queue_.front());
    queue_.pop_front();
    try {
      auto running = action();
      co_await std::move(running);
    } catch (const std::exception& e) {
      // A failed action is logged and the loop goes on, so one error does not block the actions
      // queued behind it.
      log().warning(std::string("vellicor: ") + e.what());
    }
  }
  // The flag is a member, so it is written only if the page still exists; the local copy of alive
  // can be read either way.
  if (*alive) pumping_ = false;
}

// Gives true when the caller may replace the project and false when it must leave it alone. The
// question is passed as a callable, so the title is read only if the question is asked. The
// callable lives in this coroutine's frame until the await ends.
QCoro::Task<bool> VellicorHome::settle() {
  auto ask = [this]() { return options_.ask(this, VellicorProject::titleFor(project_->filePath())); };
  auto settled = project_->settleUnsaved(ask);
  co_return co_await std::move(settled);
}

void VellicorHome::newProject() {
  enqueue([this]() -> QCoro::Task<void> {
    auto settled = settle();
    // The answer is awaited before anything is replaced; on false the open project stays as it is.
    if (!co_await std::move(settled)) co_return;
    auto fresh = project_->newProject();
    co_await std::move(fresh);
  });
}

void VellicorHome::openWithDialog() {
  enqueue([this]() -> QCoro::Task<void> {
    // Unsaved work is settled before the file dialog opens, so the two never wait for the user at
    // once.
    auto settled = settle();
    if (!co_await std::move(settled)) co_return;
    auto opened = project_->openWithDialog();
    co_await std::move(opened);
    auto refreshed = refreshRecents();
    co_await std::move(refreshed);
  });
}

void VellicorHome::openPath(std::string path, VellicorOpenSource source) {
  enqueue([this, path = std::move(path), source]() { return openPathNow(path, source); });
}

QCoro::Task<void> VellicorHome::openPathNow(std::string path, VellicorOpenSource source) {
  // Tested when the action's turn comes, not at the click: if the same file is requested twice and
  // the first open succeeds, the second request ends here. The comparison is of the exact text.
  if (project_->filePath() == path) co_return;
  // A recent entry is looked up before the unsaved question, so nobody is asked to save for a
  // project that can no longer be found. The stale entry is removed and the menu refreshed.
  if (source == VellicorOpenSource::recent) {
    auto resolving = options_.recents.resolveRecent(path);
    const std::optional<std::string> found = co_await std::move(resolving);
    if (!found) {
      auto removing = options_.recents.remove(path);
      co_await std::move(removing);
      showKestruneNotice("That project is no longer where it was.", NoticeOptions{.kind = NoticeKind::warning});
      auto refreshed = refreshRecents();
      co_await std::move(refreshed);
      co_return;
    }
  }
  auto settled = settle();
  if (co_await std::move(settled)) {
    auto opened = project_->open(path, source);
    co_await std::move(opened);
  }
  auto refreshed = refreshRecents();
  co_await std::move(refreshed);
}

void VellicorHome::save(bool saveAs) {
  enqueue([this, saveAs]() -> QCoro::Task<void> {
    auto saving = saveAs ? project_->saveAs() : project_->save();
    co_await std::move(saving);
    auto refreshed = refreshRecents();
    co_await std::move(refreshed);
  });
}

QCoro::Task<void> VellicorHome::refreshRecents() {
  const auto alive = alive_;
  auto loading = options_.recents.load();
  std::vector<std::string> paths = co_await std::move(loading);
  // The page may have gone while the list was loading, so no member is touched until the flag has
  // been read.
  if (!*alive) co_return;
  recentPaths_ = std::move(paths);
  rebuildMenus();
}

void VellicorHome::_openDroppedProject(const std::string& path) { openPath(path, VellicorOpenSource::drop); }

void VellicorHome::stepShowcaseHistory(bool redo) {
  const std::optional<std::string> session = container_.read(documentSessionManagerProvider).activeId;
  if (!session) return;
  // Undo and redo act on the active session's own showcase history, so a step in one document
  // leaves the others alone.
  HistoryManager& history = container_.read(showcaseHistoriesProvider)->forSession(*session);
  CommandContext& context = runtime_->commandContext();
  auto stepping = redo ? performRedo(container_, history, context) : performUndo(container_, history, context);
  toolkit::detach(std::move(stepping), redo ? "showcase redo" : "showcase undo");
}

void VellicorHome::startShowcaseExport(ShowcaseExportKind kind) {
  ShowcaseViewport* live = ShowcaseLiveSceneRegistry::instance().viewport();
  if (!live) return;
  // The export runs detached and can outlast the viewport. QPointer turns null when the widget is
  // destroyed, after which the driver callback returns null and the present callback does nothing.
  QPointer<ShowcaseViewport> viewport(live);
  ShowcaseExportViewport access;
  access.sceneDriver = [viewport]() -> std::shared_ptr<ShowcaseSceneDriver> {
    return viewport ? viewport->sceneDriver() : nullptr;
  };
  access.presentCurrent = [viewport] {
    if (viewport) viewport->presentCurrent();
  };
  toolkit::detach(runShowcaseExport(container_, kind, std::move(access)), "showcase export");
}

void VellicorHome::onDrop(const std::vector<std::filesystem::path>& paths) {
  // While a modal scope has claimed drops, the page underneath must not react to the same files.
  if (ModalDropScope::isClaimed()) return;
  const std::vector<std::filesystem::path> kept = SandboxedFilePicker::bookmarkDroppedPaths(paths);
  // The first project file wins and the rest of the drop is ignored: a.png, b.vellicor and
  // c.vellicor together open b.vellicor.
  for (const std::filesystem::path& path : kept) {
    if (isProjectFile(path)) {
      openPath(path.string(), VellicorOpenSource::drop);
      return;
    }
  }
}

QCoro::Task<void> VellicorHome::flushStores() {
  toolkit::Completer<bool> done("store flush");
  // The completer is a parameter, not a capture, because parameters are copied into the coroutine
  // frame while this temporary closure is gone after the statement. Errors are swallowed so that
  // the wait still ends.
  toolkit::detach(
      [](toolkit::Completer<bool> done) -> QCoro::Task<void> {
        try {
          auto settling = JsonFileStore::settle();
          co_await std::move(settling);
        } catch (const std::exception&) {
        }
        done.complete(true);
      }(done),
      "store flush");
  toolkit::OneShotTimer limit;
  // Limits how long a slow store can hold up quitting. The wait ends on whichever comes first, and
  // the caller does not learn which it was.
  limit.start(options_.storeFlushLimit, [done] { done.complete(false); });
  auto waiting = done.future();
  co_await std::move(waiting);
}

QCoro::Task<void> VellicorHome::onWindowClose() {
  // Drops repeated close requests while the question is open or the shutdown is running. The flag
  // is lowered only when the user cancels or settling fails, so once quitting is agreed it stays
  // up.
  if (closing_) co_return;
  closing_ = true;
  const auto alive = alive_;
  try {
    auto ask = [this]() { return options_.ask(this, project_->title()); };
    auto settling = project_->settleUnsaved(ask);
    const bool mayQuit = co_await std::move(settling);
    // The page may have been destroyed while the question was open, so this comes before closing_
    // is written.
    if (!*alive) co_return;
    if (!mayQuit) {
      closing_ = false;
      co_return;
    }
  } catch (const std::exception& e) {
    // The window stays, and a later close request is handled again.
    log().warning(std::string("vellicor: the quit was stopped: ") + e.what());
    if (*alive) closing_ = false;
    co_return;
  }
  // QCoro tasks start when called, so the renderer's disposal is already under way while the
  // stores are flushed. Both are awaited before the window goes.
  auto disposing = ShowcaseRenderer::disposeIfStarted();
  auto flushing = flushStores();
  co_await std::move(flushing);
  // By now the user has agreed to quit, so a failed disposal must not keep the window open.
  try {
    co_await std::move(disposing);
  } catch (const std::exception&) {
  }
  auto destroying = destroyWindow();
  co_await std::move(destroying);
}

}  // namespace kestrune

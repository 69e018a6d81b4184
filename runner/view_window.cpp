/*
 * Builds the program's top-level window with everything the application runs on, and takes it down
 * again in a fixed order. createTopLevel places the window and calls onCreate, which makes the
 * engine side, the plug-ins and the channels and queues runEntry; that starts the application and
 * reveals the window. An accepted close, a session end and the manager's close all meet in
 * destroyWindow, where destroyed_ lets the teardown happen once and turns late events away.
 * ViewWindowManager passes the application's window requests on to the window and its state
 * changes back to listeners.
 */
#include "runner/view_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <exception>
#include <memory>

#include "app/ui/home/vellicor_app.h"
#include "app/vellicor_app/app_entry.h"
#include "runner/kestrune_channels.h"
#include "runner/link_router.h"
#include "runner/plugin_registration.h"
#include "runner/runner_hooks.h"
#include "app/services/showcase/showcase_renderer.h"
#include "toolkit/async/detach.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/core/logger.h"
#include "toolkit/plugins/plugin_registrar.h"
#include "toolkit/state/provider_container.h"
#include "toolkit/textures/texture_registrar.h"

namespace vellicor {
namespace {

const toolkit::Logger& viewWindowLog() {
  static const toolkit::Logger l("window");
  return l;
}

// The local files among the dropped URLs, in drop order.
std::vector<std::filesystem::path> droppedFiles(const QMimeData* data) {
  // Null data or data without URLs gives an empty list, which the drag handlers take as "not for
  // us". Web links are skipped, so one link dropped together with two files yields the two files.
  std::vector<std::filesystem::path> paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths.emplace_back(url.toLocalFile().toStdString());
  }
  return paths;
}

// Stops the showcase's 3D renderer (and with it the engine's threads) while the channels
// still exist, waiting at most five seconds; false when it was still at work then.
bool disposeRendererBeforeExit() {
  // The flag is shared because after a timeout the detached task may still be running and set it
  // once this function has returned.
  auto done = std::make_shared<bool>(false);
  // The flag goes in as a parameter, which is copied into the coroutine's frame. A capture would
  // live in this local lambda and be gone if the task outlasts the function.
  auto dispose = [](std::shared_ptr<bool> finished) -> QCoro::Task<void> {
    try {
      QCoro::Task<void> disposing = kestrune::ShowcaseRenderer::disposeIfStarted();
      co_await std::move(disposing);
    } catch (const std::exception& e) {
      // A disposal that throws is logged and still sets the flag, so it ends the wait at once and
      // does not count as a renderer still at work.
      viewWindowLog().warning(std::string("the renderer could not be stopped: ") + e.what());
    }
    *finished = true;
  };
  toolkit::detach(dispose(done), "renderer disposal at exit");
  // Events are processed during the wait so that work the disposal queues on this thread can go
  // on. Other handlers can run then too; destroyWindow has set destroyed_ by that time, so a
  // queued entry, a reveal or a second destroy returns without effect.
  QElapsedTimer waited;
  waited.start();
  while (!*done && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  if (!*done) viewWindowLog().warning("the renderer did not stop within 5 s");
  return *done;
}

}  // namespace

AppEntryFunction defaultAppEntry() {
  return [](const std::vector<std::string>& arguments, toolkit::BinaryMessenger& messenger,
            toolkit::TextureRegistrar& textures, QWidget& content) {
    // The registrar is captured by reference. It belongs to the engine side, whose destructor ends
    // the session before the registrar.
    auto mountRoot = [&textures](QWidget& view, toolkit::BinaryMessenger* appMessenger) -> QWidget* {
      return kestrune::mountVellicorApp(view, appMessenger, toolkit::ProviderContainer::application(), &textures);
    };
    return kestrune::appMain({arguments, &messenger, &textures, &content, mountRoot});
  };
}

// The engine side of the window: the application logic runs in-process, so the
// "engine" is the messenger pair, the registrar, the plug-in registry and the content.
struct ViewWindow::Engine {
  std::unique_ptr<toolkit::InProcessMessenger> appMessenger;
  std::unique_ptr<toolkit::InProcessMessenger> platformMessenger;
  std::unique_ptr<toolkit::TextureRegistrar> textures;
  std::unique_ptr<toolkit::PluginRegistry> plugins;
  QWidget* content = nullptr;  // a child of the window
  std::unique_ptr<kestrune::AppSession> session;

  ~Engine() {
    // The application first, then the plug-ins, then what they talk over.
    session.reset();
    plugins.reset();
    textures.reset();
    platformMessenger.reset();
    appMessenger.reset();
    // Deleting a child widget also takes it off its parent's list, so QWidget's destructor does
    // not delete it a second time.
    delete content;
  }
};

ViewWindow::ViewWindow(std::vector<std::string> entryArguments, PlacementStore placement, AppEntryFunction entry)
    : entryArguments_(std::move(entryArguments)), placement_(std::move(placement)), entry_(std::move(entry)) {
  setObjectName("vellicorMainWindow");
}

ViewWindow::~ViewWindow() {
  // After the event loop: nothing is saved any more, the rest ends in order.
  destroyed_ = true;
  // After destroyWindow the pointers are already empty and this does nothing; it matters for a
  // window that goes without having been through there.
  releaseChannelsAndEngine();
}

// The channels go in the reverse of their creation order, then the engine side.
void ViewWindow::releaseChannelsAndEngine() {
  codeDecoderChannel_.reset();
  systemChannel_.reset();
  videoDecoderChannel_.reset();
  videoEncoderChannel_.reset();
  imageEncoderChannel_.reset();
  cursorChannel_.reset();
  fontsChannel_.reset();
  fileopenChannel_.reset();
  deeplinkChannel_.reset();
  // Last, because the channels were made on the platform messenger that the engine side owns.
  engine_.reset();
}

// Sizes are given for 96 dpi. At 144 dpi the scale is 1.5, so (10, 10) with 1280x800 becomes (15,
// 15) with 1920x1200. Fractions are cut off: at 120 dpi an origin of 10 gives 12.5 and thus 12.
QRect scaledWindowRect(QPoint origin, QSize size, double dpi) {
  const double scale = dpi / 96.0;
  return QRect(static_cast<int>(origin.x() * scale), static_cast<int>(origin.y() * scale),
               static_cast<int>(size.width() * scale), static_cast<int>(size.height() * scale));
}

bool ViewWindow::createTopLevel(const QString& title, QPoint origin, QSize size) {
  // No screen may contain the origin, in which case the primary one decides the scale. Without any
  // screen the sizes stay unscaled.
  QScreen* screen = QGuiApplication::screenAt(origin);
  if (!screen) screen = QGuiApplication::primaryScreen();
  setWindowTitle(title);
  setGeometry(scaledWindowRect(origin, size, screen ? screen->logicalDotsPerInch() : 96.0));
  return onCreate();
}

bool ViewWindow::onCreate() {
  engine_.reset();
  auto engine = std::make_unique<Engine>();
  auto [app, platform] = toolkit::InProcessMessenger::createPair("app", "platform");
  engine->appMessenger = std::move(app);
  engine->platformMessenger = std::move(platform);
  engine->textures = std::make_unique<toolkit::TextureRegistrar>();
  // Takes the messenger and the registrar by reference, so both must exist first. They are heap
  // objects of their own and stay where they are when the engine is moved into engine_.
  engine->plugins = std::make_unique<toolkit::PluginRegistry>(*engine->platformMessenger, *engine->textures);
  engine->content = new QWidget(this);
  engine->content->setObjectName("vellicorView");
  // Must be in place before the next steps, since the channels are made on engine_'s messenger.
  engine_ = std::move(engine);

  registerAllPlugins(*engine_->plugins, *this);
  registerKestruneChannels();
  // The hooks may be unset, for instance when a window is made without openMainWindow, which
  // installs them. A worker is given the window here and null in destroyWindow.
  if (videoEncoderWorker().setWindow) videoEncoderWorker().setWindow(this);
  if (videoDecoderWorker().setWindow) videoDecoderWorker().setWindow(this);

  // Without the desktop's frame a press at the window's border resizes it.
  qApp->installEventFilter(this);

  // The content fills the window and takes the focus.
  engine_->content->setGeometry(rect());
  engine_->content->show();
  engine_->content->setFocus();

  // The application's entry runs from the event loop; the window shows after it.
  QTimer::singleShot(0, this, [this] { runEntry(); });
  return true;
}

void ViewWindow::runEntry() {
  // The window can be destroyed between onCreate and this queued call, for example by a SIGTERM
  // that was already waiting when the event loop started.
  if (!engine_ || destroyed_) return;
  try {
    // The entry gets references to objects of the engine side. The session is kept in the same
    // engine, so it can be ended before them.
    engine_->session = entry_(entryArguments_, *engine_->appMessenger, *engine_->textures, *engine_->content);
  } catch (const std::exception& e) {
    viewWindowLog().severe(std::string("the application could not start: ") + e.what());
    // Makes the event loop return 1, which runVellicor passes on as the exit code. The window has
    // not been revealed by this path.
    QCoreApplication::exit(1);
    return;
  }
  entryHasRun_ = true;
  revealWindow();
}

void ViewWindow::registerKestruneChannels() {
  // Entry i here receives channel i of kestruneChannels(), so both lists must keep the same order;
  // otherwise a handler lands in the wrong member and the router gets the wrong channel. A channel
  // added to the count but not to this list leaves a null pointer that the loop would dereference.
  std::unique_ptr<NativeChannel>* members[kKestruneChannelCount] = {
      &deeplinkChannel_,     &fileopenChannel_,     &fontsChannel_,       &cursorChannel_,  &imageEncoderChannel_,
      &videoEncoderChannel_, &videoDecoderChannel_, &codeDecoderChannel_, &systemChannel_,
  };
  LinkRouter& router = LinkRouter::instance();
  for (std::size_t i = 0; i < kKestruneChannelCount; ++i) {
    const KestruneChannelEntry& entry = kestruneChannels()[i];
    // Ends an earlier channel before its successor of the same name is made; assignment alone
    // would create the new one first.
    members[i]->reset();
    *members[i] = std::make_unique<NativeChannel>(*engine_->platformMessenger, entry.name, entry.handler);
    // The router gets bare pointers. destroyWindow sets them to null before the channels are
    // released.
    if (members[i] == &deeplinkChannel_) router.setLinkChannel(deeplinkChannel_.get());
    if (members[i] == &fileopenChannel_) router.setFileOpenChannel(fileopenChannel_.get());
  }
}

// Channels that do not exist are left out, so the list is empty before onCreate and after
// destroyWindow. The pointers are borrowed and last no longer than the channels.
std::vector<const NativeChannel*> ViewWindow::channels() const {
  std::vector<const NativeChannel*> all;
  for (const auto* c : {&deeplinkChannel_, &fileopenChannel_, &fontsChannel_, &cursorChannel_, &imageEncoderChannel_,
                        &videoEncoderChannel_, &videoDecoderChannel_, &codeDecoderChannel_, &systemChannel_}) {
    if (*c) all.push_back(c->get());
  }
  return all;
}

void ViewWindow::revealWindow() {
  if (destroyed_) return;
  if (startMaximized_) {
    showMaximized();
  } else {
    showNormal();
  }
}

void ViewWindow::destroyWindow() {
  if (destroyed_) return;
  // Set before anything else, because the wait for the renderer below processes events and could
  // lead back into this method.
  destroyed_ = true;
  // Saved while the window is still up with its geometry and state, ahead of the hide at the end.
  saveWindowPlacement(this, placement_);
  if (videoEncoderWorker().shutdown) videoEncoderWorker().shutdown();
  if (videoEncoderWorker().setWindow) videoEncoderWorker().setWindow(nullptr);
  if (videoDecoderWorker().shutdown) videoDecoderWorker().shutdown();
  if (videoDecoderWorker().setWindow) videoDecoderWorker().setWindow(nullptr);
  // The application and the plug-ins end with the engine side; the channels go first, as
  // nothing may reach their handlers once the messenger is gone.
  LinkRouter& router = LinkRouter::instance();
  router.setLinkChannel(nullptr);
  router.setFileOpenChannel(nullptr);
  // Another window may have become the main one by now, and it keeps that role.
  if (router.mainWindow() == this) router.setMainWindow(nullptr);
  // The renderer is stopped while session and channels are still there. runVellicor reads the
  // result after the event loop to decide whether the process may go through the libraries'
  // teardown.
  if (engine_) rendererStillBusy_ = !disposeRendererBeforeExit();
  // Ahead of the channels, so that calls the application makes while it ends still find their
  // handlers.
  if (engine_) engine_->session.reset();
  releaseChannelsAndEngine();
  hide();
  // Ends the event loop with code 0. The window object itself remains until its owner lets it go,
  // which is why other methods test destroyed_ and not just for a null window.
  if (quitWhenDestroyed_) QCoreApplication::quit();
}

// The hook goes first, so the end is on record even if the teardown takes long. preventClose_ is
// not consulted: a session end cannot be refused by the application.
void ViewWindow::endSession(bool logoff) {
  if (sessionEndHook()) sessionEndHook()(logoff);
  destroyWindow();
}

// These accessors give null before onCreate and after destroyWindow. What they return belongs to
// the engine side and must not be kept beyond it; the session is also null until runEntry has
// finished the entry.
toolkit::InProcessMessenger* ViewWindow::platformMessenger() const {
  return engine_ ? engine_->platformMessenger.get() : nullptr;
}
toolkit::InProcessMessenger* ViewWindow::appMessenger() const { return engine_ ? engine_->appMessenger.get() : nullptr; }
toolkit::PluginRegistry* ViewWindow::pluginRegistry() const { return engine_ ? engine_->plugins.get() : nullptr; }
toolkit::TextureRegistrar* ViewWindow::textureRegistrar() const { return engine_ ? engine_->textures.get() : nullptr; }
QWidget* ViewWindow::content() const { return engine_ ? engine_->content : nullptr; }
kestrune::AppSession* ViewWindow::appSession() const { return engine_ ? engine_->session.get() : nullptr; }

// Queued, so the replies are delivered on the window's thread whichever thread asks. The method is
// looked up by its name at run time: renaming deliverEncoderReplies without this string still
// compiles, but no reply would arrive.
void ViewWindow::postEncoderReplies(QWidget* window) {
  if (window) QMetaObject::invokeMethod(window, "deliverEncoderReplies", Qt::QueuedConnection);
}

void ViewWindow::postDecoderReplies(QWidget* window) {
  if (window) QMetaObject::invokeMethod(window, "deliverDecoderReplies", Qt::QueuedConnection);
}

void ViewWindow::deliverEncoderReplies() {
  if (videoEncoderWorker().deliverReplies) videoEncoderWorker().deliverReplies();
}

void ViewWindow::deliverDecoderReplies() {
  if (videoDecoderWorker().deliverReplies) videoDecoderWorker().deliverReplies();
}

// Two edges together mean a corner. In a 1280x800 window the point (3, 797) is left of 6 and not
// above 794, which gives left and bottom; x = 1274 is the first column of the right border. A
// framed, maximized or full-screen window has no such border.
Qt::Edges ViewWindow::resizeEdgesAt(QPoint point) const {
  Qt::Edges edges;
  if (!windowFlags().testFlag(Qt::FramelessWindowHint) || isMaximized() || isFullScreen()) return edges;
  constexpr int border = 6;
  if (point.x() < border) edges |= Qt::LeftEdge;
  if (point.x() >= width() - border) edges |= Qt::RightEdge;
  if (point.y() < border) edges |= Qt::TopEdge;
  if (point.y() >= height() - border) edges |= Qt::BottomEdge;
  return edges;
}

// Installed on the application, so it sees the events of all its objects on this thread, including
// child widgets that cover the border. Returning false lets an event go on to its receiver.
bool ViewWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonPress || destroyed_) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // Leaves out presses that arrive for something other than a widget and those in other top-level
  // windows, such as dialogs.
  if (!widget || widget->window() != this) return false;
  auto* press = static_cast<QMouseEvent*>(event);
  if (press->button() != Qt::LeftButton) return false;
  // The event's own position is relative to the widget that was pressed, so the global one is
  // mapped into the window.
  const Qt::Edges edges = resizeEdgesAt(mapFromGlobal(press->globalPosition().toPoint()));
  if (!edges) return false;
  QWindow* handle = windowHandle();
  // The press is swallowed only when the resize really starts. If the platform refuses, the widget
  // under the pointer gets it as usual.
  return handle && handle->startSystemResize(edges);
}

void ViewWindow::closeEvent(QCloseEvent* event) {
  if (destroyed_) {
    event->accept();
    return;
  }
  if (preventClose_) {
    // The window stays open and the handler decides what comes next; it can end the window later
    // through the manager's close().
    event->ignore();
    if (closeRequestHandler_) closeRequestHandler_();
    return;
  }
  event->accept();
  destroyWindow();
}

void ViewWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !windowEventHandler_) return;
  const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
  const Qt::WindowStates now = windowState();
  // Copied: a listener may replace the handler.
  const auto handler = windowEventHandler_;
  // Both comparisons can report for one change: going from maximized to full screen alone sends
  // enteredFullScreen, then unmaximized. Minimizing a maximized window that keeps its maximized
  // flag sends nothing.
  if (before.testFlag(Qt::WindowFullScreen) != now.testFlag(Qt::WindowFullScreen)) {
    handler(now.testFlag(Qt::WindowFullScreen) ? toolkit::WindowEvent::enteredFullScreen
                                               : toolkit::WindowEvent::leftFullScreen);
  }
  if (before.testFlag(Qt::WindowMaximized) != now.testFlag(Qt::WindowMaximized)) {
    handler(now.testFlag(Qt::WindowMaximized) ? toolkit::WindowEvent::maximized : toolkit::WindowEvent::unmaximized);
  }
}

void ViewWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // There is no content yet when createTopLevel sets the first geometry; onCreate gives it the
  // window's size itself.
  if (QWidget* view = content()) view->setGeometry(rect());
  if (windowEventHandler_) {
    const auto handler = windowEventHandler_;
    handler(toolkit::WindowEvent::resized);
  }
}

void ViewWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Qt sends the later move and drop events only for a drag that was accepted here.
  if (!droppedFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void ViewWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (!droppedFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void ViewWindow::dropEvent(QDropEvent* event) {
  std::vector<std::filesystem::path> paths = droppedFiles(event->mimeData());
  if (paths.empty()) return;
  event->acceptProposedAction();
  if (dropHandler_) dropHandler_(paths);
}

// ---- ViewWindowManager ----

ViewWindowManager::ViewWindowManager(ViewWindow& window) : window_(&window) {
  window.setWindowEventHandler([this](toolkit::WindowEvent event) { notifyListeners(event); });
}

ViewWindowManager::~ViewWindowManager() {
  // The handler captures this manager, so a window that lives longer must not keep it.
  if (window_) window_->setWindowEventHandler(nullptr);
}

void ViewWindowManager::setTitle(const std::string& title) {
  // Without a window, the setters here do nothing and the getters return an empty title, a default
  // size or false.
  if (window_) window_->setWindowTitle(QString::fromStdString(title));
}
std::string ViewWindowManager::title() const { return window_ ? window_->windowTitle().toStdString() : std::string(); }
void ViewWindowManager::setSize(toolkit::WindowSize size) {
  if (window_) window_->resize(size.width, size.height);
}
toolkit::WindowSize ViewWindowManager::size() const {
  return window_ ? toolkit::WindowSize{window_->width(), window_->height()} : toolkit::WindowSize{};
}
void ViewWindowManager::setMinimumSize(toolkit::WindowSize size) {
  if (window_) window_->setMinimumSize(size.width, size.height);
}
toolkit::WindowSize ViewWindowManager::minimumSize() const {
  return window_ ? toolkit::WindowSize{window_->minimumWidth(), window_->minimumHeight()} : toolkit::WindowSize{};
}
void ViewWindowManager::show() {
  // A destroyed window still exists as an object until its owner deletes it, and it must not come
  // back on the screen.
  if (window_ && !window_->isDestroyed()) window_->revealWindow();
}
bool ViewWindowManager::isVisible() const { return window_ && window_->isVisible(); }
void ViewWindowManager::focus() {
  if (!window_ || window_->isDestroyed()) return;
  window_->raise();
  window_->activateWindow();
}
void ViewWindowManager::setTitleBarHidden(bool hidden) {
  if (!window_ || window_->isDestroyed() || isTitleBarHidden() == hidden) return;
  // Changing the flags takes a shown window off the screen; it comes back in its state.
  const bool shown = window_->isVisible();
  // The same flag switches on the resizing at the border, since resizeEdgesAt looks at it.
  window_->setWindowFlag(Qt::FramelessWindowHint, hidden);
  // show() keeps the current window state, whereas revealWindow would apply the state chosen for
  // the start.
  if (shown) window_->show();
}
bool ViewWindowManager::isTitleBarHidden() const {
  return window_ && window_->windowFlags().testFlag(Qt::FramelessWindowHint);
}
void ViewWindowManager::maximize() {
  if (window_ && !window_->isDestroyed()) window_->showMaximized();
}
void ViewWindowManager::unmaximize() {
  // Checked first because showNormal would also end full screen or bring back a minimized window.
  if (window_ && !window_->isDestroyed() && window_->isMaximized()) window_->showNormal();
}
bool ViewWindowManager::isMaximized() const { return window_ && window_->isMaximized(); }
void ViewWindowManager::minimize() {
  if (window_ && !window_->isDestroyed()) window_->showMinimized();
}
void ViewWindowManager::startDragging() {
  if (!window_ || window_->isDestroyed()) return;
  if (QWindow* handle = window_->windowHandle()) handle->startSystemMove();
}
void ViewWindowManager::setFullScreen(bool fullScreen) {
  if (!window_ || window_->isDestroyed()) return;
  if (fullScreen) {
    window_->showFullScreen();
  } else if (window_->isFullScreen()) {
    // Clears the full-screen flag alone, so a window that still carries the maximized flag returns
    // to maximized.
    window_->setWindowState(window_->windowState() & ~Qt::WindowFullScreen);
  }
}
bool ViewWindowManager::isFullScreen() const { return window_ && window_->isFullScreen(); }
void ViewWindowManager::setPreventClose(bool prevent) {
  if (window_) window_->setPreventClose(prevent);
}
bool ViewWindowManager::isPreventClose() const { return window_ && window_->isPreventClose(); }
void ViewWindowManager::setCloseRequestHandler(std::function<void()> handler) {
  if (window_) window_->setCloseRequestHandler(std::move(handler));
}
// Ends the window without asking: preventClose_ is not consulted here, unlike in requestClose.
void ViewWindowManager::close() {
  // Queued: the caller may be running inside the engine side that the destroy path ends.
  QPointer<ViewWindow> window = window_;
  if (window) {
    // The guarded pointer turns null if the window is deleted before the call runs. Several queued
    // closes do no harm, as destroyWindow returns at once after the first.
    QMetaObject::invokeMethod(window, [window] {
      if (window) window->destroyWindow();
    }, Qt::QueuedConnection);
  }
}
void ViewWindowManager::requestClose() {
  // The window's own close path: closeEvent hands a prevented close to the handler.
  if (window_ && !window_->isDestroyed()) window_->close();
}
// The handler is called with at least one path; a drop without local files does not reach it.
void ViewWindowManager::setFileDropHandler(toolkit::FileDropHandler handler) {
  if (window_) window_->setFileDropHandler(std::move(handler));
}

}  // namespace vellicor

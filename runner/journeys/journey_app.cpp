/*
 * Drives the application's real main window inside the test process, the way a person would with
 * mouse, keyboard, menus and dropped files. A journey announces its steps to JourneySteps,
 * JourneyApp sets up private folders and opens the window, and the free functions build longer
 * actions and picture comparisons from both. Waits go through JourneySteps::waitFor, which keeps
 * the event loop turning and turns a timeout into a failure that names the current step. The
 * program's state is process-wide, so the order matters: construct the app, call start(), then use
 * widgets, and let the destructor stop the renderer before the window goes.
 */
#include "runner/journeys/journey_app.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScreen>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <typeinfo>

#include "app/mcp/mcp_showcase_tools.h"
#include "app/mcp/mcp_vellicor_tools.h"
#include "app/services/showcase/showcase_export_pixels.h"
#include "app/services/showcase/showcase_renderer.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/project_notifier.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/showcase/showcase_icon_render_provider.h"
#include "app/vellicor_app/vellicor_mcp_tools.h"
#include "app/vellicor_app/vellicor_project.h"
#include "app/ui/home/vellicor_home.h"
#include "app/ui/showcase/showcase_scene_access.h"
#include "app/ui/showcase/showcase_viewport.h"
#include "app/services/showcase/showcase_scene_driver.h"
#include "app/viewer_client/platform/frame_scheduler.h"
#include "app/ui/widgets/kestrune_menu.h"
#include "runner/journeys/every_kind_icon.h"
#include "runner/journeys/journey_tools.h"
#include "runner/launch_arguments.h"
#include "runner/media/video_encoder.h"
#include "runner/vellicor_main.h"
#include "runner/view_window.h"
#include "toolkit/async/detach.h"
#include "toolkit/plugins/file_dialogs.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/state/provider_container.h"
#include "toolkit/testing/test_support.h"
#include "toolkit/textures/texture_view.h"

namespace vellicor::journeys {

namespace fs = std::filesystem;
using toolkit::testing::pumpUntil;

// ---- steps ----

JourneySteps::JourneySteps(std::string journey) : journey_(std::move(journey)), began_(std::chrono::steady_clock::now()) {}

// The record is printed on destruction, so the step times appear for a passing journey as well as
// for a failing one.
JourneySteps::~JourneySteps() { std::cout << "[" << journey_ << "] steps:\n" << record() << std::flush; }

// A step has no end call of its own: naming the next one closes the current one and books its
// time. The step named last therefore never enters done_, and record() shows it as "last". The
// first step prints as 1 because done_ is still empty, the second as 2 after one entry was booked.
void JourneySteps::operator()(std::string name) {
  const auto now = std::chrono::steady_clock::now();
  if (!current_.empty()) {
    done_.push_back({current_, std::chrono::duration_cast<std::chrono::milliseconds>(now - began_).count()});
  }
  current_ = std::move(name);
  began_ = now;
  std::cout << "[" << journey_ << "] step " << done_.size() + 1 << ": " << current_ << std::endl;
}

std::string JourneySteps::record() const {
  std::ostringstream out;
  for (const Done& d : done_) out << "  ok   " << d.name << " (" << d.ms << " ms)\n";
  if (!current_.empty()) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began_);
    out << "  last " << current_ << " (" << ms.count() << " ms so far)\n";
  }
  return out.str();
}

::testing::AssertionResult JourneySteps::failed(const std::string& what) const {
  // The hook runs before the message is put together, so the window is pictured as it was at the
  // failure. A copy is called, which keeps the callable alive even if the hook replaces or clears
  // onFailure_ while it runs.
  if (onFailure_) {
    const auto hook = onFailure_;
    hook();
  }
  return ::testing::AssertionFailure() << journey_ << ": the step \"" << current_ << "\" does not hold: " << what
                                       << "\nsteps:\n"
                                       << record();
}

::testing::AssertionResult JourneySteps::holds(bool ok, const std::string& what) const {
  // failed() is reached only when the check is false, so a check that holds never triggers the
  // failure hook and its picture.
  return ok ? ::testing::AssertionSuccess() : failed(what);
}

::testing::AssertionResult JourneySteps::waitFor(const std::function<bool()>& condition,
                                                 std::chrono::milliseconds timeout, const std::string& what,
                                                 const std::function<std::string()>& detail) const {
  // The program's own loop deletes what was handed to deleteLater; plain event processing
  // outside a running loop does not, so the wait does it between its rounds. The loop wakes
  // every few milliseconds, but the condition is looked at only every kConditionInterval: most
  // conditions walk every widget of the window or take a picture of it, and looked at on every
  // wake they kept the UI thread busy beside the software renderer that the wait waits for.
  std::chrono::steady_clock::time_point lookedAt{};
  // lookedAt starts at the clock's epoch, so the first round looks at the condition straight away.
  // A round that comes too soon after the last look answers false without asking.
  const auto settled = [&condition, &lookedAt] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto now = std::chrono::steady_clock::now();
    if (now - lookedAt < kConditionInterval) return false;
    lookedAt = now;
    return condition();
  };
  // The extra look after the timeout is needed because the last rounds may have skipped theirs: a
  // condition that came true within the final interval still counts. Conditions must therefore
  // bear being called once more after the time is up.
  if (pumpUntil(settled, timeout) || condition()) return ::testing::AssertionSuccess();
  std::string text = what + " (waited " + std::to_string(timeout.count()) + " ms)";
  // The detail is asked for only now, so it describes the state at the timeout and not the one at
  // the start of the wait.
  if (detail) text += "; " + detail();
  return failed(text);
}

// ---- the program ----

namespace {

// The tests' QApplication is made by the shared test main, which picks the offscreen
// platform unless one was chosen: a journey needs the X11 one, so it is chosen before main
// runs whenever there is an X server to talk to.
const bool choseX11 = [] {
  const char* display = std::getenv("DISPLAY");
  if (display && *display && std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "xcb", 1);
  // The value itself means nothing; it gives the initializer a result to store, so that the lambda
  // runs during static initialization.
  return true;
}();

// Set by the first JourneyApp and never cleared, so a second one throws even after the first was
// destroyed.
bool onlyOneApp = false;

}  // namespace

// Gives the reason why no journey can run here, or nothing when one can. The platform name is read
// from Qt and not from the environment, since an explicit QT_QPA_PLATFORM may have won over the
// choice made before main.
std::optional<std::string> JourneyApp::unavailable() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return std::string("needs the suite's X server (DISPLAY)");
  if (QGuiApplication::platformName() != "xcb") {
    return "needs the X11 platform, but the tests run on \"" + QGuiApplication::platformName().toStdString() + "\"";
  }
  return std::nullopt;
}

// Everything here has to be in place before start() opens the window: the environment, the stored
// preferences and the scripted dialogs are what the program finds when it comes up.
JourneyApp::JourneyApp(JourneySteps& steps)
    : steps_(steps), dialogs_(std::make_shared<toolkit::ScriptedFileDialogs>()) {
  (void)choseX11;
  if (onlyOneApp) throw std::logic_error("one journey app per process: the program's state is process-wide");
  onlyOneApp = true;
  // The program's video exports write the journeys' few frames.
  kestrune::setShowcaseVideoFrameLimitForTests(kJourneyVideoFrames);
  const fs::path root = root_.path().toStdString();
  fs::create_directories(root / "home");
  fs::create_directories(root / "runtime");
  // Replacing the permissions strips group and others, because the XDG rules want XDG_RUNTIME_DIR
  // open to its owner alone.
  fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(root / "work");
  // The person's own folders: nothing of this machine's user is read or written.
  const std::string home = (root / "home").string();
  setenv("HOME", home.c_str(), 1);
  setenv("VELLICOR_FOLDERS_ROOT", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
  setenv("LOCALAPPDATA", home.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  // The MCP server stays off (and with it the port).
  toolkit::JsonFilePreferences(root / "home" / "config" / "preferences.json").setBool("kestrune_mcp_autostart", false);
  // From here on the program's file dialogs are answered from this script; a journey queues a path
  // before it triggers the dialog.
  toolkit::setFileDialogsForTesting(dialogs_);
  // The hook captures this, which is why the destructor takes it back before anything else.
  steps_.onFailure([this] {
    if (auto saved = savePicture("journey_failure.png")) std::cout << "the window at the failure: " << saved->string() << "\n";
  });
}

JourneyApp::~JourneyApp() {
  // Cleared first: a failure reported after this point must not reach into an app that is being
  // taken apart.
  steps_.onFailure(nullptr);
  if (window_) {
    // The window gives the 3D renderer five seconds to stop; a loaded test machine may need
    // longer, so it gets more while the window's channels still exist.
    auto stopped = std::make_shared<bool>(false);
    // The flag is shared and passed by value, because the wait below can give up while this
    // coroutine is still suspended; it then still writes to live memory. Exceptions are swallowed
    // so that the flag is set however the disposal ends and the wait does not run to its limit for
    // nothing.
    auto stop = [](std::shared_ptr<bool> done) -> QCoro::Task<void> {
      try {
        QCoro::Task<void> disposing = kestrune::ShowcaseRenderer::disposeIfStarted();
        co_await std::move(disposing);
      } catch (...) {
      }
      *done = true;
    };
    toolkit::detach(stop(stopped), "journey renderer stop");
    // The result is not looked at: after 60 seconds the teardown goes on anyway, and
    // rendererStillBusy() below decides how the process may end.
    pumpUntil([&] { return *stopped; }, 60s);
    window_->destroyWindow();
    if (window_->rendererStillBusy()) {
      // The engine's threads still draw or upload, so the libraries' teardown at exit could pull
      // the graphics driver out from under them: as the program does, the process then ends
      // without it, once the tests have reported.
      std::atexit([] {
        // Exit handlers run in reverse order of registration, so this one comes before those
        // registered earlier. _Exit flushes nothing and runs no further handlers, hence the flush
        // here, and the exit code is taken from the test results so that a failed run still
        // reports as failed.
        std::fflush(nullptr);
        std::_Exit(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
      });
    }
    window_.reset();
  }
  // Events left over from the closed window are handled while the scripted dialogs and the frame
  // limit still apply.
  QCoreApplication::processEvents();
  toolkit::setFileDialogsForTesting(nullptr);
  kestrune::setShowcaseVideoFrameLimitForTests(std::nullopt);
  // The program keeps some files read-only (its media copies); the folder goes all the same.
  std::error_code ec;
  // The walk adds write permission before root_ is destroyed with the other members. Errors go to
  // ec instead of being thrown, as this is a destructor; an error while walking ends the loop
  // quietly.
  for (auto it = fs::recursive_directory_iterator(root_.path().toStdString(), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
  }
}

::testing::AssertionResult JourneyApp::start() {
  // The program starts with nothing but its own name on the command line. The stages that follow
  // each have their own limit (60 s, 10 s, 60 s and 90 s), so a failed start says how far it came.
  window_ = openMainWindow(collectLaunchArguments(1, std::vector<const char*>{"Vellicor"}.data()));
  if (!window_) return steps_.failed("the main window could not be created");
  if (auto waited = steps_.waitFor([&] { return window_->entryHasRun() && window_->isVisible(); }, 60s,
                                   "the main window shows once the application's entry has run");
      !waited) {
    return waited;
  }
  // Visible is only Qt's own view of the window; exposed means that the window system really shows
  // it, which the later input and pictures depend on.
  if (!QTest::qWaitForWindowExposed(window_.get(), 10000)) return steps_.failed("the main window is not exposed");
  if (auto waited = steps_.waitFor([&] { return home() != nullptr; }, 60s, "the home page shows"); !waited) return waited;
  return steps_.waitFor([&] { return find("showcase-texture") != nullptr; }, 90s,
                        "the showcase screen's live 3D view shows", [&] {
                          // Tells the two ways of failing apart: the program gave up on 3D and
                          // showed its card, or the screen shows neither.
                          return find("showcase-unavailable") ? std::string("the 3D-unavailable card shows instead")
                                                              : std::string("no 3D view and no card");
                        });
}

// Looked up afresh on each call. A hidden home page does not count, so the answer is null while
// the page exists but is not shown.
kestrune::VellicorHome* JourneyApp::home() const {
  if (!window_) return nullptr;
  for (QWidget* w : window_->findChildren<QWidget*>())
    if (auto* home = dynamic_cast<kestrune::VellicorHome*>(w); home && home->isVisible()) return home;
  return nullptr;
}

toolkit::ProviderContainer& JourneyApp::state() const { return toolkit::ProviderContainer::application(); }

std::optional<kestrune::ShowcaseTimeline> showcaseOf(const JourneyApp& app) {
  return app.state().read(kestrune::appIconStudioProvider).showcase;
}

// Both halves are needed: the viewport has to report a ready scene, and the texture widget that
// carries the picture has to be on screen.
bool liveViewReady(const JourneyApp& app) {
  auto* viewport = app.find<kestrune::ShowcaseViewport>("showcase-viewport");
  return viewport && viewport->shownStatus() == kestrune::ShowcaseSceneStatus::ready && app.find("showcase-texture");
}

// Stricter than the texture merely being shown: it must have painted at least one new frame.
bool liveViewHasDrawn(const JourneyApp& app) {
  auto* texture = app.find<toolkit::TextureView>("showcase-texture");
  return texture && texture->newFramesPainted() > 0;
}

// Without a showcase this is the empty string, so a comparison with a real device id simply fails.
std::string deviceOf(const JourneyApp& app) {
  const auto showcase = showcaseOf(app);
  return showcase ? showcase->settings.deviceId : std::string();
}

::testing::AssertionResult pickDevice(JourneyApp& app, const QString& label, const std::string& id) {
  if (auto tab = app.click("showcase-inspector-tab-device"); !tab) return tab;
  QWidget* model = nullptr;
  if (auto shown = app.waitForWidget("showcase-device-model", &model); !shown) return shown;
  if (auto chosen = app.choose(model, {label}); !chosen) return chosen;
  // The id shows that the state took the choice, while readiness shows that the view is usable
  // with it; either alone could let the journey go on too early.
  return app.steps().waitFor([&] { return deviceOf(app) == id && liveViewReady(app); }, 60s,
                             "the showcase's device becomes \"" + id + "\" and the live view is ready",
                             [&] { return "the device is \"" + deviceOf(app) + "\""; });
}

::testing::AssertionResult openFromFileMenu(JourneyApp& app, const fs::path& project) {
  // Queued before the menu is used, since the dialog asks for its answer while the item's action
  // runs.
  app.dialogs().enqueuePath(project);
  if (auto chosen = app.chooseMenu({"File", "Open…"}); !chosen) return chosen;
  return app.steps().waitFor(
      [&] {
        // The paths are compared as text, so the project must be given in the same spelling in
        // which the program stores it.
        return app.state().read(kestrune::projectProvider).filePath == project.string() && liveViewReady(app);
      },
      60s, project.filename().string() + " is open and the live view is ready");
}

::testing::AssertionResult openExportPopover(JourneyApp& app) {
  if (auto clicked = app.click("showcase-export"); !clicked) return clicked;
  QWidget* panel = nullptr;
  return app.waitForWidget("showcase-export-panel", &panel);
}

// This is the folder that HOME and VELLICOR_FOLDERS_ROOT point to, so files the program keeps for
// its user land below it. The work folder beside it holds what a journey itself brings or makes.
fs::path JourneyApp::homeFolder() const { return fs::path(root_.path().toStdString()) / "home"; }
fs::path JourneyApp::workFolder() const { return fs::path(root_.path().toStdString()) / "work"; }

// ---- widgets ----

std::vector<QWidget*> JourneyApp::shownWidgets() const {
  // Starting from the top-level widgets also reaches popups and dialogs outside the main window. A
  // dialog that is a child of another window is found both as a top-level widget and as a
  // descendant, so an entry can occur twice.
  std::vector<QWidget*> shown;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    shown.push_back(top);
    for (QWidget* w : top->findChildren<QWidget*>())
      if (w->isVisible()) shown.push_back(w);
  }
  return shown;
}

// When several shown widgets share a name, the most deeply nested one wins: with one at depth 3
// and one at depth 5, the inner one is returned. At equal depth the first found stays. Hidden
// widgets are not considered, and null means that none is shown.
QWidget* JourneyApp::find(const QString& objectName) const {
  QWidget* best = nullptr;
  int bestDepth = -1;
  for (QWidget* w : shownWidgets()) {
    if (w->objectName() != objectName) continue;
    int depth = 0;
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) ++depth;
    if (depth > bestDepth) best = w, bestDepth = depth;
  }
  return best;
}

::testing::AssertionResult JourneyApp::waitForWidget(const QString& objectName, QWidget** out,
                                                     std::chrono::milliseconds timeout) const {
  QWidget* found = nullptr;
  auto waited = steps_.waitFor([&] { return (found = find(objectName)) != nullptr; }, timeout,
                               "the widget \"" + objectName.toStdString() + "\" shows");
  // Written on failure too, when it is null, so a caller never keeps a pointer from before the
  // wait.
  if (out) *out = found;
  return waited;
}

// ---- input ----

::testing::AssertionResult JourneyApp::click(QWidget* widget, std::optional<QPoint> at) const {
  if (!widget || !widget->isVisible()) return steps_.failed("there is no shown widget to click");
  // Qt gives a disabled widget no mouse input, so without this check the click would do nothing
  // and the journey would fail later at a less telling place.
  if (!widget->isEnabled()) {
    return steps_.failed("\"" + widget->objectName().toStdString() + "\" is disabled and takes no click");
  }
  QPoint point = at.value_or(widget->rect().center());
  if (auto reachable = reveal(widget, point); !reachable) return reachable;
  // under() may swap in a child of the widget and moves point into that child's coordinates, so
  // from here target and point belong together. The order matters: reveal() needs the point in the
  // widget's own coordinates.
  QWidget* target = under(widget, point);
  QTest::mouseMove(target, point);
  QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, point);
  QCoreApplication::processEvents();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult JourneyApp::doubleClick(QWidget* widget, std::optional<QPoint> at) const {
  if (!widget || !widget->isVisible()) return steps_.failed("there is no shown widget to double-click");
  QPoint point = at.value_or(widget->rect().center());
  if (auto reachable = reveal(widget, point); !reachable) return reachable;
  QWidget* target = under(widget, point);
  QTest::mouseMove(target, point);
  // A real double click reaches a widget as a press and a release before the double-click event,
  // so code that selects on the first press sees its usual sequence.
  QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, point);
  QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, point);
  QTest::mouseDClick(target, Qt::LeftButton, Qt::NoModifier, point);
  QCoreApplication::processEvents();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult JourneyApp::reveal(QWidget* widget, QPoint at) const {
  // Makes sure that a press at this point would land on the widget or on something inside it. The
  // position is mapped again on each check, because scrolling moves the widget within the window.
  QWidget* top = widget->window();
  auto reached = [&] {
    QWidget* under = top->childAt(widget->mapTo(top, at));
    return under == widget || (under && widget->isAncestorOf(under));
  };
  if (reached()) return ::testing::AssertionSuccess();
  // Scrolled away: the lists around it scroll it into view, as a person's wheel would.
  for (QWidget* p = widget->parentWidget(); p; p = p->parentWidget()) {
    // Walking outwards lets nested scroll areas each do their part. With margins of zero they
    // scroll no further than needed.
    if (auto* area = dynamic_cast<QScrollArea*>(p)) area->ensureWidgetVisible(widget, 0, 0);
  }
  QCoreApplication::processEvents();
  if (reached()) return ::testing::AssertionSuccess();
  // The failure names what lies on top. The type goes in as well, since the covering widget may
  // have no object name.
  QWidget* under = top->childAt(widget->mapTo(top, at));
  return steps_.failed("\"" + widget->objectName().toStdString() + "\" is covered there by \"" +
                       (under ? under->objectName().toStdString() + "\" (" + typeid(*under).name() + ")"
                              : std::string("nothing\"")));
}

QWidget* JourneyApp::keyTarget(QWidget* widget) const {
  // A widget named by the caller gets the keys whether or not it has the focus. The result is null
  // only when there is neither a focus widget nor a window.
  if (widget) return widget;
  if (QWidget* focus = QApplication::focusWidget()) return focus;
  // On a display shared with other programs the window can lose activation, and the application
  // then has no focus widget: keys go where the window keeps its focus, as they would once a
  // person brings the window back to the front.
  if (window_ && window_->focusWidget()) return window_->focusWidget();
  return window_.get();
}

void JourneyApp::type(const QString& text, QWidget* widget) const {
  QWidget* target = keyTarget(widget);
  QTest::keyClicks(target, text);
  QCoreApplication::processEvents();
}

::testing::AssertionResult JourneyApp::click(const QString& objectName, std::optional<QPoint> at) const {
  // Clicking by name first waits for the widget to show, whereas the overload that takes a pointer
  // fails at once.
  QWidget* widget = nullptr;
  if (auto found = waitForWidget(objectName, &widget); !found) return found;
  return click(widget, at);
}

::testing::AssertionResult JourneyApp::drag(QWidget* widget, QPoint from, QPoint to, int moves) const {
  if (!widget || !widget->isVisible()) return steps_.failed("there is no shown widget to drag on");
  // Only the start has to be reachable; the end may lie outside the widget, as it can in a real
  // drag.
  if (auto reachable = reveal(widget, from); !reachable) return reachable;
  // The widget under the press gets the whole drag, as the pointer's grab gives it.
  QPoint start = from;
  QWidget* target = under(widget, start);
  // The difference between the coordinates of target and widget, applied to each later point. If
  // the press at (10, 10) falls on a child placed at (4, 6), start is (6, 4) and shift is (-4,
  // -6); a drag to (110, 10) is then released at (106, 4) in the child.
  const QPoint shift = start - from;
  QTest::mouseMove(target, start);
  QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, start);
  for (int i = 1; i <= moves; ++i) {
    // The moves are evenly spaced and the last one lands exactly on the end: four moves over 100
    // pixels stop at 25, 50, 75 and 100. The 15 ms delay and the event round between them let the
    // widget follow the pointer instead of seeing one jump.
    QTest::mouseMove(target, from + (to - from) * i / moves + shift, 15);
    QCoreApplication::processEvents();
  }
  QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, to + shift);
  QCoreApplication::processEvents();
  return ::testing::AssertionSuccess();
}

// Finds the widget that would really receive a press at the point, and rewrites point to match
// when that is a child.
QWidget* JourneyApp::under(QWidget* widget, QPoint& point) const {
  QWidget* top = widget->window();
  const QPoint inTop = widget->mapTo(top, point);
  QWidget* target = top->childAt(inTop);
  // Nothing there, or something that does not belong to the widget: the widget itself is used and
  // point stays as it was.
  if (!target || (target != widget && !widget->isAncestorOf(target))) return widget;
  point = target->mapFrom(top, inTop);
  return target;
}

void JourneyApp::key(Qt::Key key, Qt::KeyboardModifiers modifiers, QWidget* widget) const {
  QWidget* target = keyTarget(widget);
  QTest::keyClick(target, key, modifiers);
  QCoreApplication::processEvents();
}

namespace {

// The open menu panel of `depth`, once its entrance has finished.
kestrune::KestruneMenuOverlay* menuLevel(const JourneyApp& app, int depth) {
  // A panel that is still moving in counts as not open, so choose() keeps waiting and does not aim
  // at rows that have yet to come to rest.
  for (auto* overlay : app.all<kestrune::KestruneMenuOverlay>())
    if (overlay->depth() == depth && overlay->entrance() >= 1.0) return overlay;
  return nullptr;
}

// Lists the items for a failure message, such as "Open…", "Save" (disabled). Entries of other
// kinds are left out.
std::string menuLabels(const kestrune::KestruneMenuOverlay* overlay) {
  std::string labels;
  for (const auto& entry : overlay->entries())
    if (auto* item = dynamic_cast<const kestrune::KestruneMenuItem*>(entry.get()))
      labels += (labels.empty() ? "\"" : ", \"") + item->label + "\"" + (item->enabled ? "" : " (disabled)");
  return labels;
}

}  // namespace

::testing::AssertionResult JourneyApp::chooseMenu(const QStringList& path) const {
  if (path.size() < 2) return steps_.failed("a menu path has a menu and an item");
  // The title bar makes its menus anew whenever they change: the one shown now is taken.
  kestrune::KestruneMenuButton* button = nullptr;
  auto found = steps_.waitFor(
      [&] {
        // Reset on each look, because a button found on an earlier one may have been deleted
        // since.
        button = nullptr;
        for (auto* b : all<kestrune::KestruneMenuButton>())
          if (b->accessibleName() == path[0] && b->isEnabled()) button = b;
        return button != nullptr;
      },
      5s, "the title bar shows the menu \"" + path[0].toStdString() + "\"");
  if (!found) return found;
  return choose(button, path.mid(1));
}

::testing::AssertionResult JourneyApp::choose(QWidget* opener, const QStringList& items) const {
  if (items.isEmpty()) return steps_.failed("nothing to choose");
  if (auto clicked = click(opener); !clicked) return clicked;
  // One round per menu level. With the items {"Export", "Picture"}, the first click at depth 0 has
  // to open a panel of depth 1, where the second item is then looked for.
  for (int depth = 0; depth < items.size(); ++depth) {
    const std::string label = items[depth].toStdString();
    kestrune::KestruneMenuOverlay* overlay = nullptr;
    if (auto opened = steps_.waitFor([&] { return (overlay = menuLevel(*this, depth)) != nullptr; }, 5s,
                                     depth == 0 ? "the menu opens" : "the submenu opens");
        !opened) {
      return opened;
    }
    std::optional<int> row;
    // This reference and the item found through it are used only before the click at the end of
    // the round, as the events that follow may delete the panel.
    const auto& entries = overlay->entries();
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
      if (auto* item = dynamic_cast<const kestrune::KestruneMenuItem*>(entries[i].get()); item && item->label == label)
        row = i;
    if (!row) return steps_.failed("the menu has no item \"" + label + "\"; it has " + menuLabels(overlay));
    const auto* item = dynamic_cast<const kestrune::KestruneMenuItem*>(entries[*row].get());
    if (!item->enabled) return steps_.failed("the item \"" + label + "\" is disabled");
    // Without a rectangle the row lies outside the visible part of the panel, and a click there
    // would hit nothing or another row.
    const std::optional<QRectF> inWindow = overlay->rowRectInWindow(*row);
    if (!inWindow) return steps_.failed("the item \"" + label + "\" is scrolled out of view");
    const QPoint at = overlay->mapFrom(overlay->window(), inWindow->center().toPoint());
    QTest::mouseMove(overlay, at);
    QTest::mouseClick(overlay, Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
  }
  // Waiting until no panel is left shows that the click was taken as a choice, and keeps the next
  // step from clicking into a menu that is still closing.
  return steps_.waitFor([&] { return all<kestrune::KestruneMenuOverlay>().empty(); }, 5s,
                        "the menu closes after its item was chosen");
}

::testing::AssertionResult JourneyApp::dropFiles(QWidget* onto, const std::vector<fs::path>& files,
                                                 std::optional<QPoint> at) const {
  // Hands Qt's drag events straight to the target widget, so no drag has to be started in another
  // program or carried by the X server.
  if (!onto || !onto->isVisible()) return steps_.failed("there is no shown widget to drop onto");
  const QPoint local = at.value_or(onto->rect().center());
  // The widget that the system's drop reaches there: the deepest one that takes drops.
  QWidget* top = onto->window();
  const QPoint inTop = onto->mapTo(top, local);
  QWidget* target = top->childAt(inTop);
  // childAt gives null over bare window area, yet the window itself may take drops. The climb that
  // follows stops at the window and does not go on into a parent window.
  if (!target) target = top;
  while (target && !target->acceptDrops()) target = target->isWindow() ? nullptr : target->parentWidget();
  if (!target) return steps_.failed("no widget under the point takes drops");
  const QPoint point = target->mapFrom(top, inTop);

  // The events hold only a pointer to this data, so it has to live until the drop was delivered.
  QMimeData data;
  QList<QUrl> urls;
  for (const fs::path& f : files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f.string())));
  data.setUrls(urls);
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent enter(point, actions, &data, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  // A widget that refuses the entry gets no drop from Qt either, so sending one anyway would test
  // something that cannot happen.
  if (!enter.isAccepted()) {
    return steps_.failed("\"" + target->objectName().toStdString() + "\" refuses the dragged files");
  }
  QDragMoveEvent move(point, actions, &data, Qt::NoButton, Qt::NoModifier);
  // The move starts out accepted with the action chosen on entry, so a widget that does not handle
  // moves keeps the answer it already gave.
  move.setDropAction(enter.dropAction());
  move.accept();
  QCoreApplication::sendEvent(target, &move);
  QCoreApplication::processEvents();
  QDropEvent drop(QPointF(point), actions, &data, Qt::NoButton, Qt::NoModifier);
  drop.setDropAction(enter.dropAction());
  QCoreApplication::sendEvent(target, &drop);
  QCoreApplication::processEvents();
  // A drop event starts out ignored, so an accepted one proves that a handler took the files.
  return steps_.holds(drop.isAccepted(), "\"" + target->objectName().toStdString() + "\" does not take the drop");
}

// ---- the program's notices ----

std::optional<int> noticeNumber(const QWidget* w) {
  // "kestrune-notice-7" gives 7. A name with the prefix but no whole number after it, such as
  // "kestrune-notice-close", gives nothing, so the parts of a notice are not mistaken for notices.
  const QString prefix = "kestrune-notice-";
  if (!w->objectName().startsWith(prefix)) return std::nullopt;
  bool number = false;
  const int n = w->objectName().mid(prefix.size()).toInt(&number);
  return number ? std::optional<int>(n) : std::nullopt;
}

// Keyed by the notice's number, so the result is in number order and a widget met twice still
// makes one entry.
std::map<int, std::string> noticesOnScreen(const JourneyApp& app) {
  std::map<int, std::string> shown;
  for (QWidget* w : app.all<QWidget>())
    if (auto n = noticeNumber(w)) shown[*n] = w->accessibleName().toStdString();
  return shown;
}

std::string listed(const std::map<int, std::string>& notices) {
  std::string out;
  for (const auto& [id, text] : notices) out += (out.empty() ? "\"" : ", \"") + text + "\"";
  return out.empty() ? "none" : out;
}

// ---- pictures ----

QImage JourneyApp::grabWindow() const {
  // Without a shown window the picture is null. savePicture() and liveView() pass that on, and
  // meanDifference() answers -1 for it.
  if (!window_ || !window_->isVisible()) return {};
  // Drawn by the window itself, so another program's window over it on the shared X server
  // (the suite runs tests side by side) never shows in the picture.
  return window_->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

std::optional<fs::path> JourneyApp::savePicture(const std::string& name) const {
  const QImage picture = grabWindow();
  if (picture.isNull()) return std::nullopt;
  const fs::path path = picturesFolder() / name;
  if (!picture.save(QString::fromStdString(path.string()), "PNG")) return std::nullopt;
  return path;
}

QRect JourneyApp::rectInWindow(const QWidget* widget) const {
  if (!widget || !window_) return {};
  return QRect(widget->mapTo(window_.get(), QPoint(0, 0)), widget->size());
}

// ---- what a person brings ----

bool writeScreenshotPng(const fs::path& path, QColor colour, QColor cards, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QPainter painter(&image);
  // The height is divided into 18 parts. At 1200 by 1800 a part is 100 pixels: the top bar covers
  // 0 to 100, the cards start at 300, 600, 900 and 1200, and the bottom bar covers 1600 to 1800.
  // The cards are 1000 wide and start at 100. The minimum of 1 keeps the bars visible in pictures
  // lower than 18 pixels.
  const int bar = std::max(1, size.height() / 18);
  painter.fillRect(QRect(0, 0, size.width(), bar), Qt::white);
  painter.fillRect(QRect(0, size.height() - 2 * bar, size.width(), 2 * bar), QColor(20, 20, 28));
  // Four cards, as an app's list shows them.
  for (int i = 0; i < 4; ++i) {
    painter.fillRect(QRect(size.width() / 12, bar * (3 + 3 * i), size.width() * 10 / 12, bar), cards);
  }
  // The painter has to let go of the image before it is saved.
  painter.end();
  return image.save(QString::fromStdString(path.string()), "PNG");
}

QImage clipFrame(QSize size, int frame, int frames) {
  QImage image(size, QImage::Format_RGBA8888);
  // The hue runs from 0 to 300 and not round to 360, so the first and last frames differ in
  // colour. With 31 frames, frame 15 has hue 150 and frame 30 has 300.
  const int hue = frames > 0 ? (frame * 300 / std::max(1, frames - 1)) % 360 : 0;
  image.fill(QColor::fromHsv(hue, 230, 230));
  QPainter painter(&image);
  const int bar = std::max(2, size.height() / 10);
  // The white bar travels from the top edge to the bottom edge, so a frame can also be told by its
  // position. At a height of 200 the bar is 20 high, and frame 15 of 31 puts it at 90. A single
  // frame keeps it at 0, which also avoids a division by zero.
  const int y = frames > 1 ? (size.height() - bar) * frame / (frames - 1) : 0;
  painter.fillRect(QRect(0, y, size.width(), bar), Qt::white);
  painter.end();
  return image;
}

std::string writeH264Clip(const fs::path& path, QSize size, int fps, double seconds) {
  // The same count as in the overload below, and the two must stay alike: clipFrame() spreads its
  // colours and its bar over this number. 2.5 s at 30 fps makes 75 frames, and a length that
  // rounds to none still makes one.
  const int frames = std::max(1, static_cast<int>(std::lround(seconds * fps)));
  return writeH264Clip(path, size, fps, seconds, [&](int i) { return clipFrame(size, i, frames); });
}

// Returns an empty string when the clip was written, otherwise a text that says which stage or
// frame failed.
std::string writeH264Clip(const fs::path& path, QSize size, int fps, double seconds,
                          const std::function<QImage(int)>& frameAt) {
  const int frames = std::max(1, static_cast<int>(std::lround(seconds * fps)));
  EncoderSession session;
  EncoderOutcome began = session.Begin(path.string(), size.width(), size.height(), fps);
  if (!began.ok) return "the encoder did not begin: " + began.code + " " + began.message;
  for (int i = 0; i < frames; ++i) {
    const QImage frame = frameAt(i).convertToFormat(QImage::Format_RGBA8888);
    if (frame.size() != size) return "frame " + std::to_string(i) + " is not of the clip's size";
    // RGBA8888 takes four bytes per pixel, so rows need no padding and the copied buffer is
    // exactly width times height times four bytes.
    std::vector<std::uint8_t> rgba(frame.constBits(), frame.constBits() + frame.sizeInBytes());
    EncoderOutcome appended = session.Append(rgba, i);
    if (!appended.ok) return "frame " + std::to_string(i) + " was refused: " + appended.code + " " + appended.message;
  }
  EncoderOutcome finished = session.Finish();
  if (!finished.ok) return "the encoder did not finish: " + finished.code + " " + finished.message;
  return {};
}

QImage liveView(const JourneyApp& app) {
  // Cut out of the window's own picture, so anything the window draws over the 3D view is in it
  // too.
  QWidget* texture = app.find("showcase-texture");
  return texture ? app.grabWindow().copy(app.rectInWindow(texture)) : QImage();
}

// The mean difference of two pictures of the same size (0 to 765 per pixel, summed over the
// channels), on a grid of every third pixel.
double meanDifference(const QImage& a, const QImage& b) {
  // -1 means that the pictures cannot be compared. Callers have to test for it, since it would
  // pass any upper bound.
  if (a.isNull() || a.size() != b.size()) return -1;
  double sum = 0;
  long long n = 0;
  for (int y = 0; y < a.height(); y += 3)
    for (int x = 0; x < a.width(); x += 3) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      // For example, (100, 100, 100) against (110, 100, 95) adds 15.
      sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
      ++n;
    }
  return n ? sum / double(n) : -1;
}


// Whether a shot is still on its way to the renderer: the scene driver's wait for its live
// present ends at once when none is in flight.
bool presenting(const JourneyApp& app) {
  auto* viewport = app.find<kestrune::ShowcaseViewport>("showcase-viewport");
  std::shared_ptr<kestrune::ShowcaseSceneDriver> driver = viewport ? viewport->sceneDriver() : nullptr;
  // Without a driver nothing can have settled, so the caller has to keep waiting.
  if (!driver) return true;
  // The coroutine runs at once up to its first real wait, so the flag is already set on return
  // when no shot is in flight. If one is, the coroutine goes on after this function has returned;
  // it therefore takes the driver and the flag as shared copies by value.
  auto settled = std::make_shared<bool>(false);
  toolkit::detach(
      [](std::shared_ptr<kestrune::ShowcaseSceneDriver> d, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        QCoro::Task<void> waiting = d->presentSettled();
        co_await std::move(waiting);
        *done = true;
      }(driver, settled),
      "journey present check");
  return !*settled;
}

// The live view once the program has stopped drawing it: no shot on its way to the renderer,
// the live loop asleep with no frame in flight, and two such pictures 0.4 s apart that differ
// by less than a trace (the region blur over it has caught up too). On a loaded machine a
// picture also stays the same while the edit's scene is still being applied or a slow frame
// is under way; that is not yet settled.
::testing::AssertionResult settledLiveView(const JourneyApp& app, QImage& out) {
  QImage previous;
  // Set back by a second so that the first look is not held up by the 400 ms spacing.
  auto last = std::chrono::steady_clock::now() - 1s;
  double change = -1;
  bool asleep = false;
  return app.steps().waitFor(
      [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - last < 400ms) return false;
        last = now;
        const kestrune::viewer::FrameScheduler& frames = kestrune::viewer::FrameScheduler::instance();
        asleep = !presenting(app) && frames.isPaused() && !frames.isFrameInFlight();
        if (!liveViewReady(app) || !asleep) {
          // A picture from before the renderer was at work again must not be compared, so the pair
          // starts over. Both pictures of a matching pair were thus taken while the loop was
          // asleep.
          previous = QImage();
          return false;
        }
        const QImage current = liveView(app);
        change = meanDifference(previous, current);
        previous = current;
        // The first picture after a start has no partner and gives -1, so at least two are needed.
        // The bound of 3 is on the scale of 0 to 765.
        if (change < 0 || change > 3) return false;
        out = current;
        return true;
      },
      60s, "the live 3D view settles", [&] {
        return asleep ? "it still changed by " + std::to_string(change) : std::string("the scene is still being applied or drawn");
      });
}

::testing::AssertionResult homeScreenSettled(const JourneyApp& app) {
  kestrune::ShowcaseViewport* viewport = kestrune::ShowcaseLiveSceneRegistry::instance().viewport();
  if (!viewport) return app.steps().failed("a live view is mounted");
  try {
    // The icon comes first: if it landed after the view had been found settled, the picture would
    // change again. An exception from the wait becomes a failed step instead of ending the test.
    toolkit::testing::await(viewport->iconSettled());
  } catch (const std::exception& error) {
    return app.steps().failed(std::string("the live view's icon lands (") + error.what() + ")");
  }
  QImage live;
  return settledLiveView(app, live);
}

// How far the live view is from the still of the same moment: the still scaled down to the
// live view's size, then the mean difference. A live view framed otherwise (closer, further,
// squeezed or stale) is far above the bound; the two differ only in their sampling and blur.
double framingDistance(const QImage& live, const QImage& still) {
  if (live.isNull() || still.isNull()) return -1;
  // Ignoring the aspect ratio gives exactly the live view's size, which meanDifference() requires,
  // and leaves a squeezed view visible as a difference.
  const QImage scaled = still.convertToFormat(QImage::Format_RGB32)
                            .scaled(live.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return meanDifference(live.convertToFormat(QImage::Format_RGB32), scaled);
}

// Returns a share from 0 to 1 of the area that lies within the image, or 0 when none does. The
// colour needs a hue of its own, as Qt reports -1 for greys.
double shareOfHue(const QImage& image, const QRect& area, QColor colour, int hueTolerance) {
  const QRect box = area.intersected(image.rect());
  if (box.isEmpty()) return 0;
  const int want = colour.hsvHue();
  long long near = 0;
  for (int y = box.top(); y <= box.bottom(); ++y) {
    for (int x = box.left(); x <= box.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Pale and dark pixels have no dependable hue, so they never match, but they still count in
      // the total that the share is taken of.
      if (c.hsvSaturation() < 85 || c.value() < 85) continue;
      int d = std::abs(c.hsvHue() - want);
      // Hue is a circle: 350 and 10 are 340 apart by subtraction, but 20 the short way round.
      d = std::min(d, 360 - d);
      if (d <= hueTolerance) ++near;
    }
  }
  return double(near) / (double(box.width()) * box.height());
}

std::optional<QImage> iconForThePhone(JourneyApp& app, int side) {
  const kestrune::ShowcaseIconRender render = app.state().read(kestrune::showcaseIconRenderProvider);
  if (!render) return std::nullopt;
  const kestrune::EditorDocumentState document = app.state().read(kestrune::editorDocumentProvider);
  const kestrune::AppIconVariant variant = app.state().read(kestrune::appIconStudioProvider).activeVariant;
  const toolkit::Image icon = toolkit::testing::await(render(document, variant, side));
  if (icon.isNull()) return std::nullopt;
  const std::vector<std::uint8_t> bytes = icon.straightBytes();
  // A QImage made over a buffer does not own it, and bytes ends with this function, so the picture
  // has to be copied.
  return QImage(bytes.data(), icon.width(), icon.height(), icon.width() * 4, QImage::Format_RGBA8888).copy();
}

std::optional<QImage> mcpStill(JourneyApp& app, const std::string& picture) {
  // Kept in a variable because the render call uses its showcase part until the awaited answer is
  // there.
  kestrune::mcp::McpVellicorHost host = kestrune::vellicorMcpHost(app.state());
  const kestrune::mcp::McpJson answer = toolkit::testing::await(
      kestrune::mcp::mcpShowcaseRender(host.showcase, kestrune::mcp::makeMcpArgs({{"format", "png"}})));
  if (answer.value("isError", false) || !answer.contains("content")) {
    std::cout << "  the render tool answered " << answer.dump().substr(0, 400) << "\n";
    return std::nullopt;
  }
  // The first text part decides. It holds JSON whose "path" names the rendered file; a missing
  // path loads as a null image and so gives no still. A copy goes to the pictures folder under the
  // given name.
  for (const auto& part : answer["content"]) {
    if (part.value("type", "") != "text") continue;
    const auto body = kestrune::mcp::McpJson::parse(part.value("text", "{}"));
    const QImage still(QString::fromStdString(body.value("path", "")));
    if (still.isNull()) return std::nullopt;
    still.save(QString::fromStdString((picturesFolder() / picture).string()));
    return still;
  }
  return std::nullopt;
}

namespace {
// Answers both dialogs with no path, as a cancelled dialog does, so that saving a project without
// a window never waits for a person.
struct CancelledDialogs final : kestrune::VellicorFileDialogs {
  QCoro::Task<std::optional<std::string>> pickSavePath(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::optional<std::string>> pickOpenPath() override { co_return std::nullopt; }
};
}  // namespace

bool saveIconProjectOnGrey(const fs::path& path, kestrune::EditorDocumentState document,
                           kestrune::ShowcaseTimeline showcase, const fs::path& media) {
  // The single key replaces the showcase's own backdrop keys, and the seed backdrop is removed as
  // well, so the grey is the only backdrop set. The showcase came by value, so the caller's stays
  // untouched.
  showcase.backdrop = {{0, kestrune::ShowcaseBackdropKey{0xFF707070}, kestrune::ShowcaseEasing::ease()}};
  showcase.settings.seedBackdrop = std::nullopt;
  // A container of its own keeps this project out of the running program's state. It is declared
  // before the project that uses it and is therefore destroyed after it.
  toolkit::ProviderContainer container;
  kestrune::VellicorProject::Options options;
  options.dialogs = std::make_shared<CancelledDialogs>();
  options.mediaDir = [dir = media]() -> QCoro::Task<fs::path> { co_return fs::path(dir); };
  kestrune::VellicorProject maker(container, std::move(options));
  // The session comes first, because the studio is started with its id.
  const std::string id = container.notifier(kestrune::documentSessionManagerProvider)
                             .openSession(std::move(document), std::nullopt, true);
  auto& studio = container.notifier(kestrune::appIconStudioProvider);
  studio.start(kestrune::AppIconBorder::defaults(), kestrune::AppIconMaskKind::squircle, id);
  studio.setShowcase(showcase);
  return toolkit::testing::await(maker.saveTo(path.string()));
}

// Makes the still of the same showcase without its icon, for comparison. The blank project stays
// open in the program afterwards, so a caller that needs the earlier one has to open it again.
std::optional<QImage> blankIconStill(JourneyApp& app, const kestrune::ShowcaseTimeline& showcase,
                                     const std::string& picture) {
  const fs::path blank = app.workFolder() / "Blank Icon.vellicor";
  if (!saveIconProjectOnGrey(blank, orangeIconDocument(false), showcase, app.workFolder() / "media-blank")) {
    // This function returns a picture and no assertion result, so failures are added to the test
    // directly. Going through failed() also runs the failure hook; the results passed on below
    // have already been through it.
    ADD_FAILURE() << app.steps().failed("the project without an icon is saved").message();
    return std::nullopt;
  }
  if (auto opened = openFromFileMenu(app, blank); !opened) {
    ADD_FAILURE() << opened.message();
    return std::nullopt;
  }
  std::optional<QImage> still = mcpStill(app, picture);
  if (!still) ADD_FAILURE() << app.steps().failed("the render tool makes a still without an icon").message();
  return still;
}

}  // namespace vellicor::journeys

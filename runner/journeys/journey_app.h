#pragma once
// The real program in this process, driven as a person drives it: the main window that the
// process entry opens (start-up, the home page, the showcase screen and the live 3D view)
// under the suite's X server on the X11 platform, with its own home and XDG folders in a
// temporary folder, the MCP server off and nothing asked of the network. A journey finds
// widgets by their object names, sends them real mouse, key and drop events, waits for what
// should follow, takes pictures of the window, and makes the files a person would bring: a
// phone screenshot and a short H.264 screen recording.
//
// A journey is one test made of named steps; the first step that does not hold ends it with
// that step's name and the steps before it. One JourneyApp per process (the program's state
// is process-wide); each CTest test is a process of its own.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_timeline.h"
#include "app/state/editor_document_state.h"
#include "toolkit/plugins/file_dialogs.h"

namespace toolkit {
class ProviderContainer;
}  // namespace toolkit

namespace kestrune {
class VellicorHome;
}

namespace vellicor {
class ViewWindow;
}

namespace vellicor::journeys {

using namespace std::chrono_literals;

// The steps of one journey: each begins with its name; a failure names the step it fell in
// and lists the steps that held before it.
class JourneySteps {
 public:
  explicit JourneySteps(std::string journey);
  // Prints the record.
  ~JourneySteps();

  // Begins the next step.
  void operator()(std::string name);
  const std::string& current() const { return current_; }
  // The steps so far, one line each with its time.
  std::string record() const;

  // A failure of the current step: what did not hold, then the record.
  ::testing::AssertionResult failed(const std::string& what) const;
  // Runs at the first failure (a JourneyApp keeps a picture of the window then).
  void onFailure(std::function<void()> hook) { onFailure_ = std::move(hook); }
  ::testing::AssertionResult holds(bool ok, const std::string& what) const;
  // Runs the event loop until `condition` holds, looking at it every kConditionInterval; a
  // failure after `timeout` says `what` did not happen, with `detail()` when given (what was
  // seen instead).
  static constexpr std::chrono::milliseconds kConditionInterval{20};
  ::testing::AssertionResult waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                                     const std::string& what, const std::function<std::string()>& detail = {}) const;

 private:
  struct Done {
    std::string name;
    long long ms = 0;
  };
  std::string journey_;
  std::string current_;
  std::function<void()> onFailure_;
  std::vector<Done> done_;
  std::chrono::steady_clock::time_point began_;
};

class JourneyApp {
 public:
  // Why a journey cannot run here (no X server, or the tests' platform is not X11); none
  // when it can.
  static std::optional<std::string> unavailable();

  // Makes the private folders and the scripted file dialogs; the program starts with start().
  explicit JourneyApp(JourneySteps& steps);
  ~JourneyApp();
  JourneyApp(const JourneyApp&) = delete;
  JourneyApp& operator=(const JourneyApp&) = delete;

  // Opens the main window as the process entry does and waits until the home page shows
  // with the showcase screen's live viewport.
  ::testing::AssertionResult start();

  JourneySteps& steps() const { return steps_; }
  ViewWindow* window() const { return window_.get(); }
  kestrune::VellicorHome* home() const;
  // The application's state container.
  toolkit::ProviderContainer& state() const;
  // The program's file dialogs: queue the answer before the click that opens one.
  toolkit::ScriptedFileDialogs& dialogs() const { return *dialogs_; }
  // The private home folder, and a folder for the files a journey makes and exports.
  std::filesystem::path homeFolder() const;
  std::filesystem::path workFolder() const;

  // ---- widgets ----
  // The shown widget with this object name in any of the program's windows (the deepest
  // shown one when several are); none when no such widget shows.
  QWidget* find(const QString& objectName) const;
  template <typename T>
  T* find(const QString& objectName) const {
    return dynamic_cast<T*>(find(objectName));
  }
  // Every shown widget of type T in the program's windows.
  template <typename T>
  std::vector<T*> all() const {
    std::vector<T*> found;
    for (QWidget* w : shownWidgets())
      if (auto* t = dynamic_cast<T*>(w)) found.push_back(t);
    return found;
  }
  // Waits until a widget with this object name shows.
  ::testing::AssertionResult waitForWidget(const QString& objectName, QWidget** out,
                                           std::chrono::milliseconds timeout = 10s) const;

  // ---- input ----
  // A left click at `at` (the centre when not given), in the widget's coordinates.
  ::testing::AssertionResult click(QWidget* widget, std::optional<QPoint> at = std::nullopt) const;
  ::testing::AssertionResult click(const QString& objectName, std::optional<QPoint> at = std::nullopt) const;
  ::testing::AssertionResult doubleClick(QWidget* widget, std::optional<QPoint> at = std::nullopt) const;
  // A left-button drag from `from` to `to` in `moves` steps, in the widget's coordinates.
  ::testing::AssertionResult drag(QWidget* widget, QPoint from, QPoint to, int moves = 8) const;
  // A key press and release sent to the widget with the focus (or `widget` when given).
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget* widget = nullptr) const;
  // Types `text` into the widget with the focus (or `widget` when given).
  void type(const QString& text, QWidget* widget = nullptr) const;
  // Opens the title bar's menu `path[0]` and chooses its item `path[1]`, going through
  // submenus for longer paths; labels as shown.
  ::testing::AssertionResult chooseMenu(const QStringList& path) const;
  // Clicks `opener` (a dropdown, a menu button) and chooses `items` in the menu it opens.
  ::testing::AssertionResult choose(QWidget* opener, const QStringList& items) const;
  // Drags `files` over `onto` at `at` (the centre when not given) and drops them, as the
  // system delivers a drop: enter, move and drop on the widget there that takes drops.
  ::testing::AssertionResult dropFiles(QWidget* onto, const std::vector<std::filesystem::path>& files,
                                       std::optional<QPoint> at = std::nullopt) const;

  // ---- pictures ----
  // What the main window shows now, drawn by its widgets (the live 3D view as it paints its
  // latest frame).
  QImage grabWindow() const;
  // That picture in the pictures folder as `name`; its path, none when it could not be saved.
  std::optional<std::filesystem::path> savePicture(const std::string& name) const;
  // The rectangle of `widget` in the pictures of grabWindow().
  QRect rectInWindow(const QWidget* widget) const;

 private:
  std::vector<QWidget*> shownWidgets() const;
  // Where a key or typed text goes: `widget` when given, else the widget with the focus.
  QWidget* keyTarget(QWidget* widget) const;
  // The deepest widget inside `widget` that a press at `point` reaches, `point` turned into
  // its coordinates (the widget itself when the press reaches no child).
  QWidget* under(QWidget* widget, QPoint& point) const;
  // Fails unless a click at `at` reaches the widget (scrolling the lists around it first).
  ::testing::AssertionResult reveal(QWidget* widget, QPoint at) const;

  JourneySteps& steps_;
  QTemporaryDir root_;
  std::shared_ptr<toolkit::ScriptedFileDialogs> dialogs_;
  std::unique_ptr<ViewWindow> window_;
};

// ---- what a person brings ----

// A phone screenshot (390x844 unless told otherwise): `colour` over the screen with four
// cards of `cards`, a white status bar and a dark tab bar.
bool writeScreenshotPng(const std::filesystem::path& path, QColor colour, QColor cards,
                        QSize size = QSize(390, 844));
// A screen recording made by the program's own H.264 encoder: every frame a different hue
// with a white bar moving down, so frames at different times differ everywhere. An error
// text, empty when it was written.
std::string writeH264Clip(const std::filesystem::path& path, QSize size, int fps, double seconds);
// The same encoder with frames of one's own: `frame(i)` is frame i, of the clip's size.
std::string writeH264Clip(const std::filesystem::path& path, QSize size, int fps, double seconds,
                          const std::function<QImage(int)>& frame);
// The frame of that clip at `frame` (what writeH264Clip encodes).
QImage clipFrame(QSize size, int frame, int frames);

// The showcase of the open project, none before the studio has seeded it.
std::optional<kestrune::ShowcaseTimeline> showcaseOf(const JourneyApp& app);

// ---- the program's notices ----

// The number of a notice's card ("kestrune-notice-" and its number); none for other widgets.
std::optional<int> noticeNumber(const QWidget* w);
// The notices shown now, by their number, with the message their cards read out.
std::map<int, std::string> noticesOnScreen(const JourneyApp& app);
// The notices' messages quoted and joined, "none" without any.
std::string listed(const std::map<int, std::string>& notices);

// ---- what the showcase screen shows ----

// The live 3D view is ready and shows the current showcase.
bool liveViewReady(const JourneyApp& app);
// The live 3D view has painted a frame of the renderer. Its first frame can take many seconds
// on a software rasteriser (shaders are made then), long after the view reports ready.
bool liveViewHasDrawn(const JourneyApp& app);
// The device of the showcase; empty before there is one.
std::string deviceOf(const JourneyApp& app);
// Picks the model `label` in the Device tab's Model field and waits until the showcase has
// the device `id` and the live view is ready.
::testing::AssertionResult pickDevice(JourneyApp& app, const QString& label, const std::string& id);
// Opens `project` with File > Open… and waits until it is the open project and the live view is
// ready.
::testing::AssertionResult openFromFileMenu(JourneyApp& app, const std::filesystem::path& project);
// Opens the Export popover from the top bar.
::testing::AssertionResult openExportPopover(JourneyApp& app);

// The live 3D view as the window draws it now.
QImage liveView(const JourneyApp& app);
// The mean difference of two pictures of the same size (0 to 765 per pixel, summed over the
// channels), on a grid of every third pixel; -1 for pictures of different sizes.
double meanDifference(const QImage& a, const QImage& b);
// Whether a shot is still on its way to the renderer.
bool presenting(const JourneyApp& app);
// The live view once the program has stopped drawing it: no shot on its way to the renderer,
// the live loop asleep with no frame in flight, and two such pictures 0.4 s apart that differ
// by less than a trace.
::testing::AssertionResult settledLiveView(const JourneyApp& app, QImage& out);
// The phone's home screen once it shows the open project's icon: the live view's icon render
// (due or running) has landed, and then the live view has settled.
::testing::AssertionResult homeScreenSettled(const JourneyApp& app);
// How far the live view is from the still of the same moment: the still scaled down to the
// live view's size, then the mean difference. A live view framed otherwise (closer, further,
// squeezed or stale) is far above kSameFraming; the two differ only in their sampling and blur.
inline constexpr double kSameFraming = 40;
double framingDistance(const QImage& live, const QImage& still);

// The share of the pixels of `area` in `image` whose hue lies within `hueTolerance` degrees
// of `colour`'s and that are clearly coloured (saturation and value above a third).
double shareOfHue(const QImage& image, const QRect& area, QColor colour, int hueTolerance = 20);

// What the icon renderer gives the phone for the open document, straight RGBA at `side`; none
// when it gives nothing.
std::optional<QImage> iconForThePhone(JourneyApp& app, int side);

// The still the MCP render tool makes of the open project now, kept in the pictures folder as
// `picture`; none when it made none.
std::optional<QImage> mcpStill(JourneyApp& app, const std::string& picture);

// ---- projects made beside the program ----

// Saves `document` as a project at `path` with `showcase` on a plain grey backdrop, made by a
// project of its own beside the program's, its media extracted to `media`; false when it was not
// written.
bool saveIconProjectOnGrey(const std::filesystem::path& path, kestrune::EditorDocumentState document,
                           kestrune::ShowcaseTimeline showcase, const std::filesystem::path& media);

// Saves `showcase` with an icon document without groups (the phone shows no icon of its own) as
// "Blank Icon.vellicor" in the work folder, opens it from the File menu and gives the 1080p still
// the render tool makes of it, kept as `picture`; none (the step failed) when one of them did not
// hold.
std::optional<QImage> blankIconStill(JourneyApp& app, const kestrune::ShowcaseTimeline& showcase,
                                     const std::string& picture);

}  // namespace vellicor::journeys

/*
 * Tests the export texts, the export run and the two widgets that show it. The run tests replace
 * the file dialogs and the exporter with fakes that record their calls; a fake video export stops
 * at a gate until the test completes it, which leaves time to cancel or to look at the state. The
 * view tests use the same fixture plus a window and drive the widgets through providers and
 * clicks. Time is virtual, so after an action a test calls settle before it checks the outcome.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>

#include <memory>
#include <string>
#include <vector>

#include "app/core/localization.h"
#include "app/services/analytics/analytics_service.h"
#include "app/services/showcase/showcase_exporter.h"
#include "app/services/showcase/showcase_renderer.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/canvas/kestrune_context_toolbar.h"
#include "app/ui/showcase/showcase_export_actions.h"
#include "app/ui/showcase/showcase_export_pill.h"
#include "app/ui/showcase/showcase_export_popover.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/ui/widgets/kestrune_switch.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/widgets/property/property_rows.h"
#include "app/ui/widgets/testing/harness.h"
#include "toolkit/async/completer.h"
#include "toolkit/async/detach.h"
#include "toolkit/channels/method_codec.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using namespace toolkit::testing;

// 6000 ms at 30 fps are 180 frame steps, and with both ends counted 181 frames, the total the run
// tests expect. Portrait makes the 1080p size 1080 x 1920.
ShowcaseTimeline sixSeconds() {
  ShowcaseTimeline t;
  t.settings.durationMs = 6000;
  t.settings.fps = 30;
  t.settings.aspect = ShowcaseAspect::portrait9x16;
  return t;
}

// A name of blanks falls back to "App icon", and outer blanks are trimmed. Time suffixes stay in
// seconds beyond a minute, with two decimals: 61234 ms gives "61.23s".
TEST(ShowcaseExportTexts, NamesSuffixesAndSummaries) {
  EXPECT_EQ(showcaseExportBaseName("   "), "App icon showcase");
  EXPECT_EQ(showcaseExportBaseName("  Lumen "), "Lumen showcase");
  // A name never suggests a folder: runs of the characters no file name takes become one "-".
  EXPECT_EQ(showcaseExportBaseName("Notes/Daily"), "Notes-Daily showcase");
  // Two runs are replaced here: the three characters between a and b, and the six between b and c,
  // give one dash each.
  EXPECT_EQ(showcaseExportBaseName("a\\/:b*?\"<>|c"), "a-b-c showcase");
  EXPECT_EQ(showcaseTimeSuffix(1500), "1.50s");
  EXPECT_EQ(showcaseTimeSuffix(0), "0.00s");
  EXPECT_EQ(showcaseTimeSuffix(61234), "61.23s");
  EXPECT_EQ(showcaseExportSummary(6000, 30, toolkit::Size{1080, 1920}), "6.0 s \u00B7 30 fps \u00B7 1080 x 1920");
  EXPECT_EQ(showcaseExportSummary(2500, 24, toolkit::Size{3840, 2160}), "2.5 s \u00B7 24 fps \u00B7 3840 x 2160");
}

TEST(ShowcaseExportTexts, ErrorMessages) {
  // Wraps a value of any type, so that the function is also tried with something that is not a
  // std::exception, such as the 42 below.
  const auto of = [](auto e) { return showcaseExportErrorMessage(std::make_exception_ptr(e)); };
  EXPECT_EQ(of(ShowcaseExportSceneError(ShowcaseSceneStatus::offline)),
            "The 3D scene could not be downloaded. Check your connection.");
  EXPECT_EQ(of(ShowcaseExportSceneError(ShowcaseSceneStatus::failed)),
            "The 3D scene could not be drawn - please try again.");
  // The platform's error code appears in the message, whereas the text of a plain runtime_error
  // below does not.
  EXPECT_EQ(of(toolkit::PlatformException("ENCODER_BUSY")), "Video export failed (ENCODER_BUSY) - please try again.");
  EXPECT_EQ(of(std::runtime_error("x")), "Export failed - please try again.");
  EXPECT_EQ(of(42), "Export failed - please try again.");
}

TEST(ShowcaseExportTexts, PillMessages) {
  using S = ShowcaseExportState;
  using P = ShowcaseExportPhase;
  using K = ShowcaseExportKind;
  // The state's values are given in the order phase, kind, done, total, cancelling.
  struct Case {
    S state;
    const char* message;
  };
  // The cases cover the first frame, the last one, a count beyond the total, and cancelling during
  // both finishing and a still, where "Stopping..." has to win.
  for (const auto& c : std::vector<Case>{
           {S{P::rendering, K::video, 0, 181, false}, "Rendering frame 1 of 181"},
           {S{P::rendering, K::video, 180, 181, false}, "Rendering frame 181 of 181"},
           {S{P::rendering, K::video, 400, 181, false}, "Rendering frame 181 of 181"},
           {S{P::finishing, K::video, 181, 181, false}, "Finishing video..."},
           {S{P::finishing, K::video, 181, 181, true}, "Stopping..."},
           {S{P::rendering, K::frame, 0, 1, false}, "Rendering frame..."},
           {S{P::rendering, K::frame, 0, 1, true}, "Stopping..."},
       }) {
    EXPECT_EQ(ShowcaseExportPill::messageFor(c.state), c.message);
  }
}

// A fake exporter and file steps over a container of the test's own.
class ShowcaseExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The controller is shared by the whole process, so it is reset before and after each test to
    // keep notices from leaking into the next.
    KestruneNoticeController::instance().resetForTesting();
    // The lambda reads the member when the provider is built, so a test can change or clear the
    // timeline before the first read.
    container.overrideWith(showcaseTimelineProvider, [this](toolkit::Ref&) { return timeline; });
    container.overrideWith(showcaseStageProvider, [](toolkit::Ref&) { return std::optional<ShowcaseStage>(ShowcaseStage{}); });
    // The notifiers work on the in-memory preferences, which lets a test check what was stored
    // without touching real settings.
    container.overrideWith(showcaseExportResolutionProvider, [this](toolkit::Ref&) {
      return std::make_unique<ShowcaseExportResolutionNotifier>(prefs);
    });
    container.overrideWith(showcaseExportAntialiasingProvider, [this](toolkit::Ref&) {
      return std::make_unique<ShowcaseExportAntialiasingNotifier>(prefs);
    });
    // An empty pointer: the export has to work without an analytics service.
    container.overrideWith(analyticsServiceProvider, [](toolkit::Ref&) { return std::shared_ptr<AnalyticsService>(); });
    container.overrideWith(showcaseExportSeamsProvider, [this](toolkit::Ref&) {
      ShowcaseExportSeams s;
      // The coroutine takes its argument by value, so the string lives in the coroutine's own
      // frame. The captured this belongs to the lambda object instead, which therefore has to stay
      // alive while the coroutine runs.
      s.pickVideoPath = [this](std::string base) -> QCoro::Task<std::optional<std::string>> {
        asked.push_back("video " + base);
        // A copy: what co_return is given is moved from.
        co_return std::optional<std::string>(pickedPath);
      };
      s.pickPngPath = [this](std::string name) -> QCoro::Task<std::optional<std::string>> {
        asked.push_back("png " + name);
        co_return std::optional<std::string>(pickedPath);
      };
      // Remembers the driver it was given, so that a test can check that it is the viewport's.
      s.makeExporter = [this](std::shared_ptr<ShowcaseSceneDriver> d) {
        madeWith = d;
        ShowcaseExportJobs jobs;
        // Finishes without waiting at the gate, so one settle is enough for a still. The entry in
        // ran holds whole milliseconds and, if asked for, " aa".
        jobs.exportFrame = [this](ShowcaseTimeline, ShowcaseStage, double ms, std::string path,
                                  ShowcaseExportResolution, bool aa) -> QCoro::Task<std::string> {
          ran.push_back("frame " + std::to_string(int(ms)) + (aa ? " aa" : ""));
          if (failure) std::rethrow_exception(failure);
          co_return path;
        };
        // Reports one frame, waits at the gate, and then ends in one of three ways: it throws the
        // failure a test has set, returns nullopt if the token was cancelled, or goes through
        // finishing and returns the path.
        jobs.exportVideo = [this](ShowcaseTimeline, ShowcaseStage, VideoExportCancelTokenPtr token,
                                  std::function<void()> onFinishing, std::function<void(int, int)> onProgress,
                                  std::string path, ShowcaseExportResolution r,
                                  bool) -> QCoro::Task<std::optional<std::string>> {
          ran.push_back(std::string("video ") + r.wireName());
          onProgress(1, 181);
          // The state is idle again after the export, so the running state has to be copied here
          // for later checks.
          stateDuring = container.read(showcaseExportProvider);
          QCoro::Task<void> wait = gate.future();  // the test lets the export go on
          co_await std::move(wait);
          if (failure) std::rethrow_exception(failure);
          // An empty result is how the exporter says that it was cancelled; it is not an error.
          if (token->cancelled()) co_return std::nullopt;
          onFinishing();
          co_return path;
        };
        return jobs;
      };
      return s;
    });
    // The viewport asks for the driver through a function, so a test that resets the member takes
    // it away from the next run too.
    viewport.sceneDriver = [this] { return driver; };
    viewport.presentCurrent = [this] { ++presents; };
  }
  void TearDown() override { KestruneNoticeController::instance().resetForTesting(); }

  // Starts the export without waiting for it. A video is then still at its gate when the test goes
  // on.
  void run(ShowcaseExportKind kind) { toolkit::detach(runShowcaseExport(container, kind, viewport), "test export"); }
  // Lets work that is due now run, without moving the virtual time forward, and then handles the
  // pending Qt events.
  void settle() {
    clock.advance(0ms);
    QCoreApplication::processEvents();
  }
  std::vector<KestruneNotice> notices() const { return KestruneNoticeController::instance().notices(); }
  ShowcaseExportState exportState() { return container.read(showcaseExportProvider); }

  // Members are destroyed in reverse order, so the clock and the preferences outlive the container
  // whose notifiers use them.
  toolkit::VirtualClock clock;
  toolkit::InMemoryPreferences prefs;
  toolkit::ProviderContainer container;
  std::optional<ShowcaseTimeline> timeline = sixSeconds();
  // A driver that is never started: the fake exporter only passes it on.
  std::shared_ptr<ShowcaseSceneDriver> driver = std::make_shared<ShowcaseSceneDriver>(
      nullptr, ShowcaseAssetCatalog{}, nullptr, nullptr, ShowcaseRenderer::instance());
  std::shared_ptr<ShowcaseSceneDriver> madeWith;
  ShowcaseExportViewport viewport;
  // What the fake dialogs return; nullopt stands for a dialog the user closed.
  std::optional<std::string> pickedPath = std::string("/tmp/out/Lumen showcase.mp4");
  std::vector<std::string> asked;
  std::vector<std::string> ran;
  // Set before a run to make the fake exporter throw; empty means success.
  std::exception_ptr failure;
  toolkit::Completer<void> gate;
  ShowcaseExportState stateDuring;
  // Counts how often the viewport was asked to present its current frame again. It is 0 if no
  // export ran and 1 after a video, however that video ended.
  int presents = 0;
};

// Playback is started first to show that the export pauses it. With no path chosen the exporter is
// never called, and there is nothing to present again.
TEST_F(ShowcaseExportTest, ACancelledDialogLeavesIdleWithoutANotice) {
  pickedPath = std::nullopt;
  container.notifier(showcaseWorkspaceProvider).togglePlay();
  ASSERT_TRUE(container.read(showcaseWorkspaceProvider).playing);
  run(ShowcaseExportKind::video);
  settle();
  EXPECT_EQ(asked, std::vector<std::string>{"video App icon showcase"});
  EXPECT_FALSE(container.read(showcaseWorkspaceProvider).playing);  // paused before asking
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(exportState(), ShowcaseExportState::idle);
  EXPECT_TRUE(notices().empty());
  EXPECT_EQ(presents, 0);
}

TEST_F(ShowcaseExportTest, AVideoRunsWithItsTotalAndSaysSaved) {
  run(ShowcaseExportKind::video);
  settle();
  // The exporter gets the very driver the viewport holds, not another one.
  EXPECT_EQ(madeWith, driver);
  EXPECT_EQ(ran, std::vector<std::string>{"video 1080p"});
  EXPECT_EQ(stateDuring.phase, ShowcaseExportPhase::rendering);
  EXPECT_EQ(stateDuring.total, 181);  // 6000 ms at 30 fps
  EXPECT_EQ(stateDuring.done, 1);
  // A second start while it runs does nothing.
  run(ShowcaseExportKind::frame);
  settle();
  // One entry means that the second start did not even open a dialog.
  EXPECT_EQ(asked.size(), 1u);
  gate.complete();
  settle();
  EXPECT_EQ(exportState(), ShowcaseExportState::idle);
  EXPECT_EQ(presents, 1);
  ASSERT_EQ(notices().size(), 1u);
  // The notice names the file alone, without the folder of the picked path.
  EXPECT_EQ(notices()[0].text, "Saved \"Lumen showcase.mp4\"");
  EXPECT_EQ(notices()[0].kind, NoticeKind::success);
  ASSERT_TRUE(notices()[0].action);
  EXPECT_EQ(notices()[0].action->label, "Show");
}

// Cancelling just marks the state at first. The export counts as running until the fake passes the
// gate, sees the token and returns nullopt.
TEST_F(ShowcaseExportTest, ACancelledVideoShowsOnlyTheCancelledNotice) {
  run(ShowcaseExportKind::video);
  settle();
  container.notifier(showcaseExportProvider).cancel();
  EXPECT_TRUE(exportState().cancelling);
  gate.complete();
  settle();
  EXPECT_EQ(exportState(), ShowcaseExportState::idle);
  // Exactly one notice, so neither a saved nor an error message comes with it.
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0].text, "Export cancelled");
  EXPECT_EQ(notices()[0].kind, NoticeKind::info);
  EXPECT_EQ(presents, 1);
}

TEST_F(ShowcaseExportTest, AnOfflineSceneShowsItsOwnTextAndEndsTheExport) {
  // The failure is thrown after the gate, from an export already under way, so this also checks
  // that the state returns to idle.
  failure = std::make_exception_ptr(ShowcaseExportSceneError(ShowcaseSceneStatus::offline));
  run(ShowcaseExportKind::video);
  settle();
  gate.complete();
  settle();
  EXPECT_EQ(exportState(), ShowcaseExportState::idle);
  EXPECT_EQ(presents, 1);
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0].text, "The 3D scene could not be downloaded. Check your connection.");
  EXPECT_EQ(notices()[0].kind, NoticeKind::error);
}

TEST_F(ShowcaseExportTest, AFrameAtThePlayheadWithTheDefaultName) {
  // A path with backslashes, to check that the file name is cut out of it as well as out of one
  // with slashes.
  pickedPath = std::string("C:\\exports\\still.png");
  // The playhead position shows up twice below: as the suffix "1.50s" of the suggested name and as
  // the 1500 ms passed to the exporter.
  container.notifier(showcaseWorkspaceProvider).advanceTo(1500);
  container.notifier(showcaseExportAntialiasingProvider).set(true);
  run(ShowcaseExportKind::frame);
  settle();
  EXPECT_EQ(asked, std::vector<std::string>{"png App icon showcase 1.50s"});
  EXPECT_EQ(ran, std::vector<std::string>{"frame 1500 aa"});
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0].text, "Saved \"still.png\"");  // the name after the last backslash
  EXPECT_EQ(exportState(), ShowcaseExportState::idle);
}

// Both runs start without a driver, the second one also after the timeline member is cleared.
// Neither may open a dialog or show a notice.
TEST_F(ShowcaseExportTest, NothingToExportStopsSilently) {
  driver.reset();  // the viewport made no driver yet
  run(ShowcaseExportKind::video);
  settle();
  timeline.reset();
  run(ShowcaseExportKind::frame);
  settle();
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(notices().empty());
}

// Uses a container of its own, because the fixture's already has working file steps.
TEST_F(ShowcaseExportTest, AThrowingFileStepLeavesNothingRunning) {
  toolkit::ProviderContainer other;
  other.overrideWith(showcaseTimelineProvider, [](toolkit::Ref&) { return std::optional(sixSeconds()); });
  other.overrideWith(showcaseStageProvider, [](toolkit::Ref&) { return std::optional<ShowcaseStage>(ShowcaseStage{}); });
  other.overrideWith(showcaseExportResolutionProvider,
                     [this](toolkit::Ref&) { return std::make_unique<ShowcaseExportResolutionNotifier>(prefs); });
  other.overrideWith(showcaseExportAntialiasingProvider,
                     [this](toolkit::Ref&) { return std::make_unique<ShowcaseExportAntialiasingNotifier>(prefs); });
  other.overrideWith(showcaseExportSeamsProvider, [](toolkit::Ref&) {
    ShowcaseExportSeams s;  // a picker that fails: empty functions throw when called
    return s;
  });
  toolkit::detach(runShowcaseExport(other, ShowcaseExportKind::video, viewport), "failing export");
  settle();
  // A state left running would block later exports, since a start is ignored while one runs.
  EXPECT_EQ(other.read(showcaseExportProvider), ShowcaseExportState::idle);
  EXPECT_TRUE(notices().empty());
}

// ---- views ----

class ShowcaseExportViews : public ShowcaseExportTest {
 protected:
  // A member of the derived class is destroyed before those of its base, so the window goes before
  // the container that its widgets listen to.
  testing::TestWindow window{QSize(600, 600)};
};

TEST_F(ShowcaseExportViews, PanelShowsOptionsSummaryAndFrameTime) {
  // The callbacks count the clicks, as the panel starts no export itself.
  int videos = 0, frames = 0;
  auto* panel = window.placeAt(new ShowcaseExportPanel([&] { ++videos; }, [&] { ++frames; }, nullptr, container),
                               QPoint(10, 10));
  settle();
  EXPECT_EQ(panel->content()->width(), 320);
  EXPECT_EQ(panel->summaryText(), "6.0 s \u00B7 30 fps \u00B7 1080 x 1920");
  EXPECT_EQ(panel->frameText(), "Frame at 0.00 s");
  // Switching to 4K updates the summary at once and stores the choice.
  click(panel->resolutionRow()->control()->segment(1), {10, 10});
  settle();
  EXPECT_EQ(container.read(showcaseExportResolutionProvider), ShowcaseExportResolution::p4k);
  // Both sides double from 1080 x 1920.
  EXPECT_EQ(panel->summaryText(), "6.0 s \u00B7 30 fps \u00B7 2160 x 3840");
  // The stored value is the short name of the resolution, not an index.
  EXPECT_EQ(prefs.getString(ShowcaseExportResolutionNotifier::kPreferenceKey).value_or(""), "4k");
  click(panel->antialiasingSwitch(), {18, 10});
  settle();
  // Compares the provider with the switch, so the check does not depend on which value the option
  // starts with.
  EXPECT_EQ(container.read(showcaseExportAntialiasingProvider), panel->antialiasingSwitch()->value());
  container.notifier(showcaseWorkspaceProvider).advanceTo(2345);
  settle();
  // 2345 ms are 2.345 s, shown with two decimals.
  EXPECT_EQ(panel->frameText(), "Frame at 2.35 s");
  auto* video = findByKey(panel, "showcase-export-video");
  auto* still = findByKey(panel, "showcase-export-frame");
  ASSERT_TRUE(video && still);
  click(video, {20, 10});
  click(still, {20, 10});
  EXPECT_EQ(videos, 1);
  EXPECT_EQ(frames, 1);
  ASSERT_TRUE(findByKey(panel, "showcase-export-summary"));
  ASSERT_TRUE(findByKey(panel, "showcase-export-antialiasing"));
}

TEST_F(ShowcaseExportViews, PanelIsEmptyWithoutATimeline) {
  timeline.reset();
  auto* panel = window.placeAt(new ShowcaseExportPanel([] {}, [] {}, nullptr, container), QPoint(10, 10));
  settle();
  // The hidden content and the zero margins leave the fixed-size layout with nothing to show.
  EXPECT_EQ(panel->size(), QSize(0, 0));
}

// Drives the state directly through the notifier, with no exporter behind it, so each phase lasts
// until the test moves on.
TEST_F(ShowcaseExportViews, PillFollowsTheExportState) {
  auto* pill = window.placeAt(new ShowcaseExportPill(nullptr, container), QPoint(100, 10));
  settle();
  EXPECT_EQ(pill->size(), QSize(0, 0));
  // Hides the fixture's exportState() within this test; the state is read from the container below
  // instead.
  auto& exportState = container.notifier(showcaseExportProvider);
  exportState.begin(ShowcaseExportKind::video, 4);
  settle();
  EXPECT_EQ(pill->message(), "Rendering frame 1 of 4");
  ASSERT_TRUE(pill->barFraction());
  EXPECT_DOUBLE_EQ(*pill->barFraction(), 0.0);
  EXPECT_TRUE(pill->cancelButton()->actionEnabled());
  EXPECT_EQ(pill->cancelButton()->tooltip()->message(), "Cancel");
  exportState.progress(9, 4);  // more done than in all: a full bar
  settle();
  // 9 of 4 would be 2.25; the pill clamps it to a full bar.
  EXPECT_DOUBLE_EQ(*pill->barFraction(), 1.0);
  EXPECT_EQ(pill->bar()->width(), pill->toolbar()->width());
  // Cancel: disabled and "Stopping..." until the exporter returns.
  click(pill->cancelButton(), {16, 16});
  settle();
  EXPECT_TRUE(container.read(showcaseExportProvider).cancelling);
  EXPECT_FALSE(pill->cancelButton()->actionEnabled());
  EXPECT_EQ(pill->cancelButton()->tooltip()->message(), "Stopping...");
  EXPECT_EQ(pill->message(), "Stopping...");
  exportState.end();
  settle();
  EXPECT_EQ(pill->size(), QSize(0, 0));

  exportState.begin(ShowcaseExportKind::video, 4);
  exportState.finishing();
  settle();
  // Nothing is left to count while the video is being finished, so the bar goes although the total
  // is still 4.
  EXPECT_FALSE(pill->barFraction());
  EXPECT_FALSE(pill->cancelButton()->actionEnabled());
  exportState.end();
  // A still: no bar, and no cancel (a still cannot be stopped once it renders).
  exportState.begin(ShowcaseExportKind::frame, 1);
  settle();
  EXPECT_EQ(pill->message(), "Rendering frame...");
  EXPECT_FALSE(pill->barFraction());
  EXPECT_FALSE(pill->cancelButton()->actionEnabled());
  exportState.end();
}

// Counts the paints of a widget.
struct PaintCounter : QObject {
  int paints = 0;
  // Returning false passes the event on, so the watched widget still paints as usual.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The spinner of a video's pill turns many times a second over the toolbar's frosted glass,
// which renders and blurs the window behind it: the turns repaint the spinner alone, with the
// toolbar's glass beneath it as the toolbar paints it.
TEST_F(ShowcaseExportViews, TheSpinnerTurnsOverTheGlassWithoutRepaintingIt) {
  // A backdrop of stripes, so that the glass's blur shows.
  struct Stripes : QWidget {
    // Stripes 4 px wide at every 8 px; a plain colour would look the same blurred or not.
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      for (int x = 0; x < width(); x += 8) p.fillRect(x, 0, 4, height(), QColor(200, 40, 160));
    }
  };
  window.place(new Stripes, QRect(0, 0, 600, 200));
  auto* pill = window.placeAt(new ShowcaseExportPill(nullptr, container), QPoint(100, 10));
  window.show();
  container.notifier(showcaseExportProvider).begin(ShowcaseExportKind::video, 4);
  settle();
  // Puts the pill above the stripes, whichever was placed first.
  pill->raise();
  ASSERT_GT(pill->toolbar()->items().size(), 1u);
  // The spinner is the first item of the toolbar's first group.
  QWidget* spinner = pill->toolbar()->items().front();
  // Qt sends no paint events to a widget that is hidden or fully covered, so the counts below
  // would mean nothing without this.
  ASSERT_TRUE(spinner->isVisible() && !spinner->visibleRegion().isEmpty());
  // The first paint of the pill is over.
  ASSERT_TRUE(pumpPastTimersDueWithin(50ms));

  // The counters are installed after the first paints are over, so they see just what the
  // animation causes.
  PaintCounter toolbarPaints, spinnerPaints;
  pill->toolbar()->installEventFilter(&toolbarPaints);
  spinner->installEventFilter(&spinnerPaints);
  // Half a turn of the spinner's animation.
  for (int frame = 0; frame < 30; ++frame) {
    // 30 steps of 16 ms make 480 ms of virtual time.
    clock.advance(16ms);
    QCoreApplication::processEvents();
  }
  // Without this check a spinner that stands still would pass the test, as it would not repaint
  // the toolbar either.
  ASSERT_GE(spinnerPaints.paints, 5) << "the spinner turns";
  EXPECT_EQ(toolbarPaints.paints, 0) << "the spinner's turns repainted the toolbar's glass";

  // Beneath the spinner's arc, in its padding, the glass as the toolbar alone paints it.
  const QImage whole = pill->toolbar()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  QImage alone(whole.size(), QImage::Format_ARGB32_Premultiplied);
  // The same pixel ratio as the grabbed image, so that one position means the same pixel in both.
  alone.setDevicePixelRatio(whole.devicePixelRatio());
  alone.fill(Qt::transparent);
  // Leaving out the DrawChildren flag renders the toolbar's own surface without the spinner, text
  // and button.
  pill->toolbar()->render(&alone, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  alone = alone.convertToFormat(QImage::Format_ARGB32);
  const qreal ratio = whole.devicePixelRatio();
  const QPoint at = spinner->mapTo(pill->toolbar(), QPoint(0, 0));
  for (int y = 0; y < spinner->height(); y += 3) {
    // Columns 0 to 4 lie in the 6 px padding left of the arc, with one column spared for its soft
    // edge.
    for (int x = 0; x < 5; ++x) {
      // Turns the widget's logical position into a device pixel: at a ratio of 2, x = 3 becomes 6.
      const QPoint px((QPointF(at + QPoint(x, y)) * ratio).toPoint());
      const QColor a = whole.pixelColor(px), b = alone.pixelColor(px);
      // The differences of the four channels are added up, and a sum of up to 8 is accepted as
      // rounding.
      EXPECT_LE(std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) +
                    std::abs(a.alpha() - b.alpha()),
                8)
          << "at " << x << "," << y << " of the spinner: " << a.name(QColor::HexArgb).toStdString() << " instead of "
          << b.name(QColor::HexArgb).toStdString();
    }
  }
  // And it is the glass over the stripes, not a bare hole.
  EXPECT_EQ(whole.pixelColor((QPointF(at + QPoint(2, 8)) * ratio).toPoint()).alpha(), 255);
}

}  // namespace
}  // namespace kestrune

// A person with a screenshot, in the real program under the suite's X server: a new showcase
// from the home page, the screenshot dropped onto the viewport and shown on the phone's
// screen, a template from the inspector, playing and scrubbing, the laptop and back, a still
// and a video through the export popover, the project saved, closed and opened again from
// the recent list. The files are then read by their peers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <variant>

#include "app/services/showcase/showcase_export_pixels.h"
#include "app/services/showcase/showcase_scene_driver.h"
#include "app/services/showcase/showcase_templates.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_export_state.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/home/vellicor_home.h"
#include "app/ui/showcase/showcase_export_pill.h"
#include "app/ui/showcase/showcase_templates_grid.h"
#include "app/ui/showcase/showcase_timeline_view.h"
#include "app/ui/showcase/showcase_viewport.h"
#include "app/ui/widgets/kestrune_segmented_control.h"
#include "app/ui/widgets/scrub_input.h"
#include "app/ui/widgets/property/property_rows.h"
#include "app/viewer_client/platform/frame_scheduler.h"
#include "runner/journeys/journey_app.h"
#include "runner/journeys/journey_tools.h"
#include "toolkit/async/detach.h"
#include "toolkit/state/provider_container.h"

namespace {

namespace fs = std::filesystem;
using namespace vellicor::journeys;
using kestrune::ShowcaseTimeline;

// The screenshot: magenta with thin lime cards. Its strongest colour, the magenta, seeds the
// studio's backdrop, so the lime cards are what only the phone's screen shows.
const QColor kScreenshotColour(230, 30, 200);
const QColor kCardColour(120, 230, 40);

std::string screenshotJourneyScreenPicture(const JourneyApp& app) {
  const auto showcase = showcaseOf(app);
  if (!showcase) return {};
  const auto* picture = std::get_if<kestrune::PictureScreen>(&showcase->settings.screen);
  return picture ? picture->path : std::string();
}

kestrune::ShowcaseWorkspaceState workspace(const JourneyApp& app) {
  return app.state().read(kestrune::showcaseWorkspaceProvider);
}

kestrune::ShowcaseExportState exportState(const JourneyApp& app) {
  return app.state().read(kestrune::showcaseExportProvider);
}

// The timeline as a file keeps it, the screen's picture left out (a project keeps its own copy).
std::string withoutScreenFile(ShowcaseTimeline timeline) {
  if (std::holds_alternative<kestrune::PictureScreen>(timeline.settings.screen))
    timeline.settings.screen = kestrune::PictureScreen{};
  return timeline.toJson().dump();
}

// Every showcase viewport not yet destroyed, shown or not.
std::size_t liveViewportCount() {
  std::size_t count = 0;
  for (QWidget* w : QApplication::allWidgets())
    if (dynamic_cast<kestrune::ShowcaseViewport*>(w)) ++count;
  return count;
}

// The middle half of `rect`, where the device stands.
QRect screenshotJourneyMiddleOf(const QRect& rect) {
  return QRect(rect.x() + rect.width() / 4, rect.y() + rect.height() / 4, rect.width() / 2, rect.height() / 2);
}

// How much of the middle of the live view shows the screenshot's cards, and how much of its
// corners (the backdrop there).
struct CardShares {
  double middle = 0, corners = 0;
};
CardShares screenshotShareOfLiveView(const JourneyApp& app) {
  QWidget* texture = app.find("showcase-texture");
  if (!texture) return {};
  const QImage window = app.grabWindow();
  const QRect frame = app.rectInWindow(texture);
  const QSize corner(frame.width() / 10, frame.height() / 10);
  double corners = 0;
  for (const QPoint at : {frame.topLeft(), frame.topRight() - QPoint(corner.width(), 0),
                          frame.bottomLeft() - QPoint(0, corner.height()),
                          frame.bottomRight() - QPoint(corner.width(), corner.height())}) {
    corners += shareOfHue(window, QRect(at, corner), kCardColour) / 4;
  }
  return {shareOfHue(window, screenshotJourneyMiddleOf(frame), kCardColour), corners};
}

// Waits until the live view is ready and its middle shows the screenshot's cards, which the
// backdrop around the device does not.
::testing::AssertionResult showsScreenshotLive(const JourneyApp& app, std::chrono::milliseconds timeout = 60s) {
  CardShares shares;
  auto shown = app.steps().waitFor(
      [&] {
        if (!liveViewReady(app)) return false;
        shares = screenshotShareOfLiveView(app);
        return shares.middle >= 0.02 && shares.corners < 0.2;
      },
      timeout, "the middle of the live 3D view shows the screenshot's lime cards and its corners do not", [&] {
        return "they covered " + QString::number(shares.middle * 100, 'f', 2).toStdString() + " % of the middle and " +
               QString::number(shares.corners * 100, 'f', 2).toStdString() + " % of the corners";
      });
  if (shown) std::cout << "  the screenshot's cards cover " << shares.middle * 100 << " % of the live view's middle\n";
  return shown;
}

// Waits until the live view shows a scene: more than a tenth of its pixels differ from its
// corner's colour.
::testing::AssertionResult showsASceneLive(const JourneyApp& app) {
  double varied = 0;
  return app.steps().waitFor(
      [&] {
        QWidget* texture = app.find("showcase-texture");
        if (!liveViewReady(app) || !texture) return false;
        const QImage view = app.grabWindow().copy(app.rectInWindow(texture));
        if (view.isNull()) return false;
        const QColor corner = view.pixelColor(2, 2);
        long long differ = 0;
        for (int y = 0; y < view.height(); y += 2)
          for (int x = 0; x < view.width(); x += 2) {
            const QColor c = view.pixelColor(x, y);
            if (std::abs(c.red() - corner.red()) + std::abs(c.green() - corner.green()) +
                    std::abs(c.blue() - corner.blue()) > 40)
              ++differ;
          }
        varied = double(differ) / (double((view.width() + 1) / 2) * ((view.height() + 1) / 2));
        return varied > 0.1;
      },
      60s, "the live 3D view shows a scene",
      [&] { return QString::number(varied * 100, 'f', 1).toStdString() + " % of it differs from its corner"; });
}

// Clicks the segment labelled `label` of a segmented control inside `within`.
::testing::AssertionResult clickSegment(JourneyApp& app, QWidget* within, const std::string& label) {
  if (!within) return app.steps().failed("there is nothing to find the segment \"" + label + "\" in");
  for (auto* cell : app.all<kestrune::SegmentCell>())
    if (cell->label() == label && within->isAncestorOf(cell)) return app.click(cell);
  return app.steps().failed("there is no segment \"" + label + "\"");
}

TEST(Journeys, APersonShowcasesAScreenshotExportsItAndOpensTheProjectAgain) {
  if (auto why = JourneyApp::unavailable()) GTEST_SKIP() << *why;
  JourneySteps step("a person with a screenshot");
  JourneyApp app(step);

  step("start Vellicor into its home page");
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(step.waitFor([&] { return showcaseOf(app).has_value() && liveViewReady(app); }, 60s,
                           "the starter showcase shows in the live view"));
  ASSERT_TRUE(showsASceneLive(app));
  step("a picture of the home page");
  ASSERT_TRUE(app.savePicture("person_journey_home.png"));

  step("start a new showcase from the File menu");
  ASSERT_TRUE(app.chooseMenu({"File", "New"}));
  ASSERT_TRUE(step.waitFor([&] { return showcaseOf(app).has_value() && liveViewReady(app); }, 60s,
                           "the new showcase shows in the live view"));

  step("drop the screenshot onto the viewport");
  const fs::path screenshot = app.workFolder() / "Checkout Screen.png";
  ASSERT_TRUE(writeScreenshotPng(screenshot, kScreenshotColour, kCardColour));
  ASSERT_TRUE(app.dropFiles(app.find("showcase-viewport-drop"), {screenshot}));
  ASSERT_TRUE(step.waitFor([&] { return !screenshotJourneyScreenPicture(app).empty(); }, 20s,
                           "the phone's screen shows a picture in the showcase"));
  EXPECT_EQ(fileText(screenshotJourneyScreenPicture(app)), fileText(screenshot)) << "the screen shows the dropped file's picture";

  step("the screenshot shows on the phone in the live view");
  ASSERT_TRUE(showsScreenshotLive(app));

  step("pick a template from the inspector");
  ASSERT_TRUE(app.click("showcase-inspector-tab-style"));
  auto* grid = app.find<kestrune::ShowcaseTemplatesGrid>("showcase-templates-grid");
  ASSERT_TRUE(step.holds(grid && !grid->listed().empty(), "the Templates card lists templates"));
  // One that shows the whole device rather than its screen alone.
  std::optional<kestrune::ShowcaseTemplate> found;
  for (const kestrune::ShowcaseTemplate& t : grid->listed())
    if (!found && !t.focusesScreen() && t.id != showcaseOf(app)->settings.templateId) found = t;
  ASSERT_TRUE(step.holds(found.has_value(), "a template shows the whole device"));
  const kestrune::ShowcaseTemplate chosen = *found;
  ASSERT_TRUE(app.click(QString::fromStdString(kestrune::ShowcaseTemplatesGrid::tileKey(chosen.id))));
  ASSERT_TRUE(step.waitFor(
      [&] {
        const auto s = showcaseOf(app);
        return s && s->settings.templateId == chosen.id && s->settings.durationMs == chosen.timeline.settings.durationMs;
      },
      10s, "the showcase takes the template \"" + chosen.id + "\" and its length"));
  EXPECT_EQ(screenshotJourneyScreenPicture(app).empty(), false) << "the template keeps the screenshot on the screen";
  // The playhead is at the start, whose keys are the only ones the 1 s cut below keeps.
  ASSERT_TRUE(step.holds(workspace(app).playheadMs == 0, "the template starts at the playhead 0"));
  ASSERT_TRUE(showsScreenshotLive(app));
  // The still exported after the cut shows this same moment.
  QImage liveAtStart;
  ASSERT_TRUE(settledLiveView(app, liveAtStart));

  step("play and pause with the Play button");
  if (workspace(app).playing) {
    ASSERT_TRUE(app.click("showcase-play"));
  }
  ASSERT_TRUE(step.waitFor([&] { return !workspace(app).playing; }, 5s, "playback is paused"));
  const std::int64_t before = workspace(app).playheadMs;
  ASSERT_TRUE(app.click("showcase-play"));
  ASSERT_TRUE(step.waitFor([&] { return workspace(app).playing && workspace(app).playheadMs > before + 300; }, 20s,
                           "the playhead moves while playing",
                           [&] { return "it is at " + std::to_string(workspace(app).playheadMs) + " ms"; }));
  ASSERT_TRUE(app.click("showcase-play"));
  ASSERT_TRUE(step.waitFor([&] { return !workspace(app).playing; }, 5s, "the Play button pauses"));

  step("scrub on the timeline's ruler");
  auto* timeline = app.find<kestrune::ShowcaseTimelineView>("showcase-timeline");
  ASSERT_TRUE(step.holds(timeline != nullptr, "the timeline shows"));
  const std::optional<QRect> ruler = timeline->rectForKey("showcase-ruler");
  ASSERT_TRUE(step.holds(ruler.has_value(), "the timeline has a ruler"));
  const QPoint from = ruler->topLeft() + QPoint(ruler->width() / 10, ruler->height() / 2);
  const QPoint to = ruler->topLeft() + QPoint(ruler->width() / 2, ruler->height() / 2);
  ASSERT_TRUE(app.drag(timeline, from, from + QPoint(1, 0), 1));
  const std::int64_t early = workspace(app).playheadMs;
  ASSERT_TRUE(showsASceneLive(app));
  const QImage earlyView = liveView(app);
  ASSERT_TRUE(app.drag(timeline, from, to));
  ASSERT_TRUE(step.waitFor([&] { return workspace(app).playheadMs > early + 500; }, 5s,
                           "dragging along the ruler moves the playhead later", [&] {
                             return "it went from " + std::to_string(early) + " to " +
                                    std::to_string(workspace(app).playheadMs) + " ms";
                           }));
  // The camera moves between the two times, so the live view follows.
  double moved = 0;
  ASSERT_TRUE(step.waitFor([&] { return (moved = meanDifference(earlyView, liveView(app))) > 30; }, 10s,
                           "the live view shows the later moment",
                           [&] { return "its pixels differ by " + std::to_string(moved) + " on average"; }));

  step("change the device to the laptop and back to the phone");
  ASSERT_TRUE(pickDevice(app, "Laptop", "macbook_pro"));
  ASSERT_TRUE(pickDevice(app, "Phone", "phone_island"));
  ASSERT_TRUE(showsScreenshotLive(app));
  step("a picture of the showcase screen with the screenshot on the phone");
  ASSERT_TRUE(app.savePicture("person_journey_showcase.png"));

  // One second, the shortest a showcase lasts (the video export then writes the journeys' first
  // frames of it).
  step("cut the video to 1 second in the Video tab");
  ASSERT_TRUE(app.click("showcase-inspector-tab-video"));
  auto* duration = app.find<kestrune::PropertyScrub>("showcase-video-duration");
  ASSERT_TRUE(step.holds(duration != nullptr, "the Video tab has its Duration field"));
  ASSERT_TRUE(app.doubleClick(duration->scrub()));
  ASSERT_TRUE(step.waitFor([&] { return duration->scrub()->editor() != nullptr; }, 5s,
                           "a double click turns the Duration into a text field"));
  duration->scrub()->editor()->selectAll();
  app.type("1", duration->scrub()->editor());
  app.key(Qt::Key_Return, Qt::NoModifier, duration->scrub()->editor());
  // Shortening drops the keys past the new end once the person says so.
  if (QWidget* shorten = nullptr; step.waitFor([&] { return (shorten = app.find("kestrune-dialog-action-1")); }, 3s,
                                               "the question about the keys past the end")) {
    ASSERT_TRUE(app.click(shorten));
  }
  ASSERT_TRUE(step.waitFor([&] { return showcaseOf(app) && showcaseOf(app)->settings.durationMs == 1000; }, 10s,
                           "the showcase lasts 1 s", [&] {
                             return "it lasts " + std::to_string(showcaseOf(app) ? showcaseOf(app)->settings.durationMs : -1) +
                                    " ms";
                           }));
  EXPECT_EQ(showcaseOf(app)->settings.fps, 30);

  step("save the frame as a PNG at 1080p from the Export popover");
  ASSERT_TRUE(openExportPopover(app));
  ASSERT_TRUE(step.waitFor([&] { return app.find("showcase-export-frame"); }, 5s, "the popover has Save PNG"));
  ASSERT_TRUE(app.savePicture("person_journey_export_popover.png"));
  ASSERT_TRUE(clickSegment(app, app.find("showcase-export-panel"), "1080p"));
  ASSERT_TRUE(step.waitFor(
      [&] { return app.state().read(kestrune::showcaseExportResolutionProvider) == kestrune::ShowcaseExportResolution::p1080; },
      5s, "the export resolution is 1080p"));
  const fs::path still = app.workFolder() / "Checkout still.png";
  app.dialogs().enqueuePath(still);
  ASSERT_TRUE(app.click("showcase-export-frame"));
  ASSERT_TRUE(step.waitFor(
      [&] { return fs::exists(still) && exportState(app).phase == kestrune::ShowcaseExportPhase::idle; }, 120s,
      "the still is written and the export ends"));
  const QImage stillImage(QString::fromStdString(still.string()));
  const toolkit::Size stillSize =
      kestrune::showcaseExportSize(showcaseOf(app)->settings.aspect, kestrune::ShowcaseExportResolution::p1080);
  EXPECT_EQ(stillImage.size(), QSize(int(stillSize.width), int(stillSize.height))) << "a still at the 1080p setting";
  EXPECT_EQ(pngPeerProblem(still), "") << "exiftool accepts the still";
  std::error_code copyError;
  fs::copy_file(still, picturesFolder() / "person_journey_still.png", fs::copy_options::overwrite_existing, copyError);
  EXPECT_GT(shareOfHue(stillImage, screenshotJourneyMiddleOf(stillImage.rect()), kCardColour), 0.02) << "the still shows the screenshot";
  EXPECT_LT(shareOfHue(stillImage, QRect(0, 0, stillImage.width() / 10, stillImage.height() / 10), kCardColour), 0.2)
      << "the still's backdrop is not the cards' colour";
  // The live view shows what the export shows: once the template had settled, and again once
  // the cut's moment is in the live view.
  const double atStart = framingDistance(liveAtStart, stillImage);
  std::cout << "  the settled live view after the template differs from the still by " << atStart << "\n";
  EXPECT_TRUE(atStart >= 0 && atStart < kSameFraming)
      << "the settled live view after the template is framed like the still of the same moment (" << atStart << ")";
  QImage(liveAtStart).save(QString::fromStdString((picturesFolder() / "person_journey_live_after_template.png").string()));
  double afterCut = -1;
  EXPECT_TRUE(step.waitFor(
      [&] { return liveViewReady(app) && (afterCut = framingDistance(liveView(app), stillImage)) >= 0 && afterCut < kSameFraming; },
      30s, "the live view after the cut is framed like the still of the same moment",
      [&] { return "they differ by " + std::to_string(afterCut); }));
  std::cout << "  the live view after the cut differs from the still by " << afterCut << "\n";

  step("export the video from the Export popover, the pill's progress moving");
  ASSERT_TRUE(openExportPopover(app));
  const fs::path video = app.workFolder() / "Checkout showcase.mp4";
  app.dialogs().enqueuePath(video);
  ASSERT_TRUE(app.click("showcase-export-video"));
  std::set<int> progress;
  ASSERT_TRUE(step.waitFor(
      [&] {
        for (auto* pill : app.all<kestrune::ShowcaseExportPill>())
          if (auto f = pill->barFraction()) progress.insert(int(*f * 1000));
        return fs::exists(video) && exportState(app).phase == kestrune::ShowcaseExportPhase::idle;
      },
      600s, "the video is written and the export ends"));
  EXPECT_GE(progress.size(), 3u) << "the pill's bar moved through several fractions";

  const ProbedVideo probed = probeVideo(video);
  ASSERT_TRUE(step.holds(probed.read, "ffprobe reads the video: " + probed.output));
  EXPECT_EQ(probed.codec, "h264");
  EXPECT_EQ(probed.width, int(stillSize.width)) << "the video at the 1080p setting";
  EXPECT_EQ(probed.height, int(stillSize.height));
  EXPECT_EQ(probed.rate, "30/1");
  // The journeys' first frames of the 1 s, one for each frame time from 0 ms on, 33 ms apart.
  EXPECT_EQ(probed.frames, kJourneyVideoFrames);
  EXPECT_NEAR(probed.seconds, kJourneyVideoFrames / 30.0, 0.001) << "the video lasts as long as its frames";

  step("save the project as a .vellicor file");
  const fs::path project = app.workFolder() / "Checkout Board.vellicor";
  app.dialogs().enqueuePath(project);
  const ShowcaseTimeline saved = *showcaseOf(app);
  ASSERT_TRUE(app.chooseMenu({"File", "Save As…"}));
  ASSERT_TRUE(step.waitFor(
      [&] { return fs::exists(project) && !app.home()->project().isDirty() && app.home()->idle(); }, 30s,
      "the project is written and clean"));
  EXPECT_EQ(archivePeerProblem(project), "");

  step("close the project with File > New");
  ASSERT_TRUE(app.chooseMenu({"File", "New"}));
  ASSERT_TRUE(step.waitFor([&] { return app.home()->idle() && screenshotJourneyScreenPicture(app).empty() && liveViewReady(app); }, 60s,
                           "a fresh showcase without the screenshot replaces it"));

  step("open it again from File > Open Recent");
  ASSERT_TRUE(app.chooseMenu({"File", "Open Recent", "Checkout Board"}));
  ASSERT_TRUE(step.waitFor(
      [&] { return app.home()->idle() && app.home()->project().filePath() == project.string(); }, 30s,
      "the project opens from its file"));
  ASSERT_TRUE(step.holds(showcaseOf(app).has_value(), "the reopened project has its showcase"));
  EXPECT_EQ(withoutScreenFile(*showcaseOf(app)), withoutScreenFile(saved)) << "the same timeline";
  EXPECT_EQ(fileText(screenshotJourneyScreenPicture(app)), fileText(screenshot)) << "the same screenshot on the screen";
  ASSERT_TRUE(showsScreenshotLive(app));
  ASSERT_TRUE(app.savePicture("person_journey_reopened.png"));
  // Under the name the person gave the picture, not the media folder's hash, also after the
  // next save: the project file names it so.
  EXPECT_EQ(fs::path(screenshotJourneyScreenPicture(app)).filename(), screenshot.filename());

  step("save the reopened project in place, keeping the picture's name");
  ASSERT_TRUE(app.chooseMenu({"File", "Save"}));
  ASSERT_TRUE(step.waitFor([&] { return !app.home()->project().isDirty() && app.home()->idle(); }, 30s,
                           "the project is written again"));
  const Ran manifest = runTool("unzip", {"-p", QString::fromStdString(project.string()), "vellicor.json"});
  ASSERT_TRUE(step.holds(manifest.code == 0, "unzip reads the manifest: " + manifest.out.toStdString()));
  EXPECT_NE(manifest.out.indexOf("\"Checkout Screen.png\""), -1) << manifest.out.toStdString();
  // Each replaced project took its screen with it: one viewport (and scene driver) is left.
  ASSERT_TRUE(step.waitFor([] { return liveViewportCount() == 1; }, 5s, "only the open project's viewport is alive"))
      << liveViewportCount() << " viewports are alive";
}

}  // namespace

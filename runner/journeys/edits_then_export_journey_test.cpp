// A person who edits a little before exporting, in the real program under the suite's X
// server: from a fresh start, a large phone screenshot dropped on the Picture well of the
// Style tab, the "Screen orbit" template, Play and Space, the Android phone from the Device
// tab, then the Export popover. Run under the sanitizers too (scripts/setup with
// VELLICOR_SANITIZE=1), where any damage to the heap on the way is reported where it happens.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <variant>

#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/showcase_source_tiles.h"
#include "app/ui/showcase/showcase_templates_grid.h"
#include "runner/journeys/journey_app.h"
#include "runner/journeys/journey_tools.h"
#include "toolkit/state/provider_container.h"

namespace {

namespace fs = std::filesystem;
using namespace vellicor::journeys;

std::string screenPicture(const JourneyApp& app) {
  const auto showcase = showcaseOf(app);
  if (!showcase) return {};
  const auto* picture = std::get_if<kestrune::PictureScreen>(&showcase->settings.screen);
  return picture ? picture->path : std::string();
}

bool playing(const JourneyApp& app) { return app.state().read(kestrune::showcaseWorkspaceProvider).playing; }

TEST(Journeys, APersonEditsTheStarterThenOpensTheExportPopover) {
  if (auto why = JourneyApp::unavailable()) GTEST_SKIP() << *why;
  JourneySteps step("a person who edits, then exports");
  JourneyApp app(step);

  step("start Vellicor into its home page");
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(step.waitFor([&] { return showcaseOf(app).has_value() && liveViewReady(app); }, 60s,
                           "the starter showcase shows in the live view"));

  step("choose Picture for the screen in the Style tab");
  ASSERT_TRUE(app.click("showcase-inspector-tab-style"));
  QWidget* mode = nullptr;
  ASSERT_TRUE(app.waitForWidget("showcase-screen-mode", &mode));
  kestrune::ShowcaseSourceTileView* pictureTile = nullptr;
  for (auto* tile : app.all<kestrune::ShowcaseSourceTileView>())
    if (tile->label() == "Picture" && mode->isAncestorOf(tile)) pictureTile = tile;
  ASSERT_TRUE(step.holds(pictureTile != nullptr, "the screen card offers Picture"));
  ASSERT_TRUE(app.click(pictureTile));

  step("drop a full-size phone screenshot on the Picture well");
  const fs::path screenshot = app.workFolder() / "Home Screen.png";
  ASSERT_TRUE(writeScreenshotPng(screenshot, QColor(40, 110, 220), QColor(250, 200, 40), QSize(1179, 2556)));
  QWidget* well = nullptr;
  ASSERT_TRUE(app.waitForWidget("showcase-screen-file", &well));
  ASSERT_TRUE(app.dropFiles(well, {screenshot}));
  ASSERT_TRUE(step.waitFor([&] { return !screenPicture(app).empty(); }, 20s, "the screen shows the picture"));
  EXPECT_EQ(fileText(screenPicture(app)), fileText(screenshot));

  step("apply the Screen orbit template");
  ASSERT_TRUE(app.click(QString::fromStdString(kestrune::ShowcaseTemplatesGrid::tileKey("screen_orbit"))));
  ASSERT_TRUE(step.waitFor([&] { return showcaseOf(app) && showcaseOf(app)->settings.templateId == "screen_orbit"; }, 10s,
                           "the showcase takes the template"));

  step("play, then pause with Space");
  if (!playing(app)) {
    ASSERT_TRUE(app.click("showcase-play"));
  }
  ASSERT_TRUE(step.waitFor([&] { return playing(app); }, 5s, "playback runs"));
  app.key(Qt::Key_Space);
  ASSERT_TRUE(step.waitFor([&] { return !playing(app); }, 5s, "Space pauses"));

  step("pick the Android phone in the Device tab");
  ASSERT_TRUE(pickDevice(app, "Android phone", "phone_punch"));

  step("open the Export popover");
  ASSERT_TRUE(openExportPopover(app));
  ASSERT_TRUE(step.waitFor([&] { return app.find("showcase-export-frame") && app.find("showcase-export-video"); }, 5s,
                           "the popover offers the frame and the video"));
  ASSERT_TRUE(app.savePicture("edits_then_export_popover.png"));
  // The program goes on: the live view behind the popover is still ready.
  ASSERT_TRUE(step.holds(liveViewReady(app), "the live view is ready behind the popover"));
}

}  // namespace

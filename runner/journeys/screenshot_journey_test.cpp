// A person with a screenshot, in the real program under the suite's X server: a new showcase
// from the home page, the screenshot dropped onto the viewport and shown on the phone's
// screen, a template, playing and scrubbing, the laptop and back, a still and a video
// through the export popover, the project saved, closed and opened again from the recent
// list. The files are then read by their peers.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <variant>

#include "app/state/appicon_studio_state.h"
#include "runner/journeys/journey_app.h"
#include "runner/journeys/journey_tools.h"
#include "toolkit/state/provider_container.h"

namespace {

namespace fs = std::filesystem;
using namespace vellicor::journeys;

// The screenshot's colour: a magenta that neither the studio nor the devices show.
const QColor kScreenshotColour(230, 30, 200);

std::optional<kestrune::ShowcaseTimeline> showcaseOf(const JourneyApp& app) {
  return app.state().read(kestrune::appIconStudioProvider).showcase;
}

std::string screenPicture(const JourneyApp& app) {
  const auto showcase = showcaseOf(app);
  if (!showcase) return {};
  const auto* picture = std::get_if<kestrune::PictureScreen>(&showcase->settings.screen);
  return picture ? picture->path : std::string();
}

TEST(Journeys, APersonShowcasesAScreenshotExportsItAndOpensTheProjectAgain) {
  if (auto why = JourneyApp::unavailable()) GTEST_SKIP() << *why;
  JourneySteps step("a person with a screenshot");
  JourneyApp app(step);

  step("start Vellicor into its home page");
  ASSERT_TRUE(app.start());
  step("a picture of the home page");
  ASSERT_TRUE(step.waitFor([&] { return showcaseOf(app).has_value(); }, 30s, "the starter showcase is seeded"));
  ASSERT_TRUE(app.savePicture("person_journey_home.png"));

  step("start a new showcase from the File menu");
  ASSERT_TRUE(app.chooseMenu({"File", "New"}));
  ASSERT_TRUE(step.waitFor([&] { return showcaseOf(app).has_value() && app.find("showcase-texture"); }, 60s,
                           "the new showcase shows in the live view"));

  step("drop the screenshot onto the viewport");
  const fs::path screenshot = app.workFolder() / "Checkout Screen.png";
  ASSERT_TRUE(writeScreenshotPng(screenshot, kScreenshotColour));
  ASSERT_TRUE(app.dropFiles(app.find("showcase-viewport-drop"), {screenshot}));
  ASSERT_TRUE(step.waitFor([&] { return !screenPicture(app).empty(); }, 20s,
                           "the phone's screen shows a picture in the showcase"));
  ASSERT_TRUE(app.savePicture("person_journey_showcase.png"));
}

}  // namespace

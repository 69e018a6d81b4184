// A person whose build is configured with an update feed, in the real program under the
// suite's X server: the feed (a loopback stand-in) lists the installed build + 1, so the
// title bar shows the "Update" pill and "Check for Updates…" says what it found. Without a
// feed the item is disabled and nothing reads the stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/ui/widgets/kestrune_menu.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/window/kestrune_window_title_bar.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "runner/journeys/journey_app.h"
#include "toolkit/plugins/package_info.h"
#include "toolkit/testing/loopback_http_server.h"

namespace {

namespace fs = std::filesystem;
using namespace vellicor::journeys;
using toolkit::testing::LoopbackHttpServer;
using toolkit::testing::ScriptedResponse;

// The served route, the address written to backend.json and the request count in the wait all use
// this path, so they must stay the same text.
constexpr const char* kFeedPath = "/appcast-win.xml";

// A feed whose one release is the installed build + 1, shown as 1.3.0.
void serveNextBuild(LoopbackHttpServer& server) {
  // std::stoll throws when the build number is not numeric, which fails the test here instead of
  // serving a feed with a wrong version. An installed build 41 gives the version "1.3.0+42".
  const std::string build = std::to_string(std::stoll(toolkit::packageInfo().buildNumber) + 1);
  server.route("GET", kFeedPath,
               ScriptedResponse{.body = "<rss><channel><item><sparkle:version>1.3.0+" + build +
                                        "</sparkle:version><enclosure url=\"https://downloads.example/Setup.exe\" "
                                        "sparkle:edSignature=\"c2ln\"/></item></channel></rss>",
                                .contentType = "application/rss+xml"});
}

bool noticeShows(const std::string& text) {
  // The whole text must match, and only notices the controller holds at this moment count, so
  // callers poll this.
  for (const auto& notice : kestrune::KestruneNoticeController::instance().notices())
    if (notice.text == text) return true;
  return false;
}

// The product menu's "Check for Updates…" item as the menu shows it now (the menu opened and
// closed again); none when it could not be read.
std::optional<bool> checkForUpdatesEnabled(JourneyApp& app) {
  kestrune::KestruneMenuButton* product = nullptr;
  for (auto* b : app.all<kestrune::KestruneMenuButton>())
    if (b->accessibleName() == "Vellicor") product = b;
  // No button of that name, or a click that did not succeed, gives an empty optional. It equals
  // neither true nor false, so both tests fail on an unreadable menu instead of passing by
  // accident.
  if (!product || !app.click(product)) return std::nullopt;
  std::optional<bool> enabled;
  // The outcome of this wait is not used: if no overlay appears, the loop below has nothing to
  // visit and the result stays empty.
  app.steps().waitFor([&] { return !app.all<kestrune::KestruneMenuOverlay>().empty(); }, 5s, "the menu opens");
  for (auto* overlay : app.all<kestrune::KestruneMenuOverlay>()) {
    // A menu can hold entries of other kinds, so the cast passes over whatever is not a
    // KestruneMenuItem.
    for (const auto& entry : overlay->entries())
      if (auto* item = dynamic_cast<const kestrune::KestruneMenuItem*>(entry.get());
          item && item->label == "Check for Updates…")
        enabled = item->enabled;
  }
  // The menu was opened only to be read. Closing it and waiting for the overlay to go leaves the
  // window clear for the next click of the test.
  app.key(Qt::Key_Escape);
  app.steps().waitFor([&] { return app.all<kestrune::KestruneMenuOverlay>().empty(); }, 5s, "the menu closes");
  return enabled;
}

TEST(Journeys, AFeedWithANewerBuildShowsTheUpdatePillAndTheMenuCheckFindsIt) {
  if (auto why = JourneyApp::unavailable()) GTEST_SKIP() << *why;
  JourneySteps step("a build with an update feed");
  JourneyApp app(step);
  LoopbackHttpServer feed;
  // The route is in place before the program starts, so even its first read finds the newer build.
  serveNextBuild(feed);

  step("configure the update feed in the user's backend.json");
  fs::create_directories(app.homeFolder() / "config");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the program starts.
  std::ofstream(app.homeFolder() / "config" / "backend.json")
      << "{\"updateFeedUrl\": \"" << feed.url(kFeedPath) << "\"}";

  step("start Vellicor into its home page");
  ASSERT_TRUE(app.start());

  step("the title bar offers the update");
  kestrune::UpdateTitleButton* pill = nullptr;
  // The button is looked up again on each poll, and a width of 0 counts as not showing. The last
  // function adds the number of feed reads, which tells a feed that was never read from one that
  // was read without an offer appearing.
  ASSERT_TRUE(step.waitFor(
      [&] {
        pill = app.find<kestrune::UpdateTitleButton>("title-update-button");
        return pill && pill->width() > 0;
      },
      30s, "the \"Update\" pill shows", [&] { return std::to_string(feed.requestCount(kFeedPath)) + " feed reads"; }));
  ASSERT_TRUE(step.holds(pill->tooltip() && pill->tooltip()->message() == "Update to 1.3.0",
                         "the pill's tooltip is \"Update to 1.3.0\""));
  const auto picture = app.savePicture("update_offer.png");
  ASSERT_TRUE(step.holds(picture.has_value(), "the window's picture is saved"));
  const QImage window = app.grabWindow();
  const QRect where = app.rectInWindow(pill);
  const QColor accent = kestrune::toQColor(kestrune::KestruneColors::accent());
  // Takes one pixel, 3 in from the pill's left edge at half its height. Each colour part may be
  // off by at most 11: an accent red of 200 accepts 189 to 211.
  const QColor seen = window.pixelColor(where.left() + 3, where.center().y());
  ASSERT_TRUE(step.holds(std::abs(seen.red() - accent.red()) < 12 && std::abs(seen.green() - accent.green()) < 12 &&
                             std::abs(seen.blue() - accent.blue()) < 12,
                         "the picture shows the accent pill at its place (saw " + seen.name().toStdString() + ")"));

  step("Check for Updates… is enabled and says what the feed offers");
  ASSERT_TRUE(step.holds(checkForUpdatesEnabled(app) == true, "the item is enabled"));
  ASSERT_TRUE(app.chooseMenu({"Vellicor", "Check for Updates…"}));
  ASSERT_TRUE(step.waitFor([] { return noticeShows("Update available: 1.3.0"); }, 20s,
                           "the notice says \"Update available: 1.3.0\""));
}

TEST(Journeys, WithoutAFeedCheckForUpdatesIsDisabledAndNothingIsFetched) {
  if (auto why = JourneyApp::unavailable()) GTEST_SKIP() << *why;
  JourneySteps step("a build without an update feed");
  JourneyApp app(step);
  LoopbackHttpServer feed;
  serveNextBuild(feed);

  step("start Vellicor into its home page");
  ASSERT_TRUE(app.start());

  step("no pill, a disabled item and no feed read");
  ASSERT_TRUE(step.holds(checkForUpdatesEnabled(app) == false, "the item is disabled"));
  // Both a missing button and one of width 0 mean that no update is offered.
  auto* pill = app.find<kestrune::UpdateTitleButton>("title-update-button");
  ASSERT_TRUE(step.holds(!pill || pill->width() == 0, "no update pill shows"));
  // Counted last, so that reads caused by the start or by opening the menu would be included.
  ASSERT_TRUE(step.holds(feed.requestCount() == 0, "the stand-in feed got no request"));
}

}  // namespace

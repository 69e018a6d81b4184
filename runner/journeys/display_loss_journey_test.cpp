// A person whose display goes away while the program runs, in the real program on an X server
// of the test's own: an edit is autosaved, then the X server is killed under the program. The
// program ends as a Qt program ends when its display goes (the X11 platform's message, exit
// status 1), not with a segmentation fault, and the autosave copy it had written is whole and
// holds the edit. The program runs in a process of its own, a death test's child; the test
// checks its end and its files from outside.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/state/project_notifier.h"
#include "app/ui/showcase/showcase_templates_grid.h"
#include "runner/journeys/journey_app.h"
#include "runner/journeys/journey_tools.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/state/provider_container.h"

namespace {

namespace fs = std::filesystem;
using namespace vellicor::journeys;

constexpr const char* kServerPid = "VELLICOR_TEST_LOST_DISPLAY_SERVER";
constexpr const char* kReport = "VELLICOR_TEST_LOST_DISPLAY_REPORT";
constexpr const char* kTemplate = "hero_orbit";

std::optional<fs::path> autosaveUnder(const fs::path& folder) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().filename() == "autosave.kestrune" && it->is_regular_file(ec)) return it->path();
  }
  return std::nullopt;
}

[[noreturn]] void childFails(const std::string& why) {
  std::fprintf(stderr, "the child did not get to lose its display: %s\n", why.c_str());
  std::fflush(nullptr);
  std::_Exit(3);
}

// The death test's child: the program on the test's X server, an edit, its autosave, then the
// server killed. Returns only when the program outlived its display.
void runUntilTheDisplayGoes() {
  JourneySteps step("a person whose display goes away");
  JourneyApp app(step);
  // The autosave every second, as a person may set it.
  toolkit::preferences().setInt("kestrune_settings_autosave_interval", 1);
  toolkit::preferences().setBool("kestrune_settings_autosave_enabled", true);
  if (auto started = app.start(); !started) childFails(started.message());
  if (auto ready = step.waitFor([&] { return showcaseOf(app).has_value() && liveViewReady(app); }, 90s,
                                "the starter showcase shows in the live view");
      !ready) {
    childFails(ready.message());
  }
  step("an edit, autosaved");
  if (auto clicked = app.click(QString::fromStdString(kestrune::ShowcaseTemplatesGrid::tileKey(kTemplate))); !clicked) {
    childFails(clicked.message());
  }
  std::optional<fs::path> autosave;
  if (auto saved = step.waitFor(
          [&] {
            if (!app.state().read(kestrune::projectProvider).isDirty) return false;
            autosave = autosaveUnder(app.homeFolder());
            return autosave && runTool("unzip", {"-p", QString::fromStdString(autosave->string())})
                                   .out.contains(kTemplate);
          },
          90s, "the autosave copy holds the edit");
      !saved) {
    childFails(saved.message());
  }
  std::ofstream(std::getenv(kReport)) << autosave->string() << "\n" << app.homeFolder().string() << "\n";

  step("the X server goes away");
  // As a server that is stopped goes: it cleans its lock file away.
  ::kill(static_cast<pid_t>(std::atoll(std::getenv(kServerPid))), SIGTERM);
  // The program ends the process; waiting here for events, it should not come back.
  step.waitFor([] { return false; }, 120s, "the program ends");
  childFails("the program was still running two minutes after its display went");
}

TEST(Journeys, APersonWhoseDisplayGoesAwayKeepsTheAutosave) {
  if (auto why = JourneyApp::unavailable()) GTEST_SKIP() << *why;
  const bool child = std::getenv(kServerPid) != nullptr;
  QProcess server;
  QTemporaryDir reports;
  const fs::path report = fs::path(reports.path().toStdString()) / "report.txt";
  const std::string suiteDisplay = std::getenv("DISPLAY");
  if (!child) {
    // An X server of its own, on a free display number it picks and reports.
    server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"});
    ASSERT_TRUE(server.waitForStarted(10000)) << "Xvfb does not start";
    QString number;
    for (int i = 0; i < 300 && !number.contains('\n'); ++i) {
      server.waitForReadyRead(100);
      number += QString::fromUtf8(server.readAllStandardOutput());
    }
    bool read = false;
    number.trimmed().toInt(&read);
    ASSERT_TRUE(read) << "Xvfb reports no display: " << number.toStdString();
    setenv("DISPLAY", (":" + number.trimmed().toStdString()).c_str(), 1);
    setenv(kServerPid, std::to_string(server.processId()).c_str(), 1);
    setenv(kReport, report.c_str(), 1);
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runUntilTheDisplayGoes(), ::testing::ExitedWithCode(1),
              "The X11 connection broke(.|\n)*the display has gone - the program ends");
  setenv("DISPLAY", suiteDisplay.c_str(), 1);
  unsetenv(kServerPid);
  unsetenv(kReport);
  server.kill();
  server.waitForFinished(10000);

  std::ifstream in(report);
  std::string autosave, home;
  std::getline(in, autosave);
  std::getline(in, home);
  ASSERT_FALSE(autosave.empty()) << "the child wrote no report";
  // The autosave copy is whole: both peers read the archive, and it holds the edit.
  EXPECT_EQ(archivePeerProblem(autosave), "");
  EXPECT_TRUE(runTool("unzip", {"-p", QString::fromStdString(autosave)}).out.contains(kTemplate));
  std::error_code ec;
  fs::remove_all(fs::path(home).parent_path(), ec);
}

}  // namespace

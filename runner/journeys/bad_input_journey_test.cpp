// A person who brings the wrong files, in the real program under the suite's X server: a
// text file, a screenshot cut in half, a recording of sound alone and a project cut in half
// are dropped onto the viewport (the project also opened from the File menu). Each is met by
// the program's own notice, and none of them changes the showcase, its history, the open
// project or any file on disk.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/state/appicon_studio_state.h"
#include "app/state/project_notifier.h"
#include "app/state/showcase/showcase_histories.h"
#include "runner/journeys/journey_app.h"
#include "runner/journeys/journey_tools.h"
#include "toolkit/plugins/file_dialogs.h"
#include "toolkit/state/provider_container.h"
#include "toolkit/testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace vellicor::journeys;

std::vector<std::string> historyOf(const JourneyApp& app) {
  return app.state().read(kestrune::showcaseHistoryStateProvider).entryLabels;
}

// Every file under `root` with a digest of its bytes; the graphics driver's shader cache,
// which is not the program's, is left out.
std::map<std::string, std::string> filesUnder(const fs::path& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().filename() == "mesa_shader_cache") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    QFile f(QString::fromStdString(it->path().string()));
    if (!f.open(QIODevice::ReadOnly)) continue;
    files[fs::relative(it->path(), root).string()] =
        QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex().toStdString();
  }
  return files;
}

// What differs between two readings of a folder, for a failure.
std::string changes(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
  std::string out;
  for (const auto& [path, digest] : after) {
    auto was = before.find(path);
    if (was == before.end()) out += "\n  new: " + path;
    else if (was->second != digest) out += "\n  changed: " + path;
  }
  for (const auto& [path, digest] : before)
    if (!after.count(path)) out += "\n  gone: " + path;
  return out;
}

TEST(Journeys, APersonBringsTheWrongFilesAndTheProgramSaysSoChangingNothing) {
  if (auto why = JourneyApp::unavailable()) GTEST_SKIP() << *why;
  JourneySteps step("a person with the wrong files");
  JourneyApp app(step);

  step("start Vellicor into its home page");
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(step.waitFor([&] { return showcaseOf(app).has_value(); }, 30s, "the starter showcase is seeded"));

  step("save the project from the File menu");
  const fs::path project = app.workFolder() / "Launch Board.vellicor";
  app.dialogs().enqueuePath(project);
  ASSERT_TRUE(app.chooseMenu({"File", "Save As…"}));
  ASSERT_TRUE(step.waitFor(
      [&] {
        const auto& p = app.state().read(kestrune::projectProvider);
        return fs::exists(project) && p.filePath == project.string() && !p.isDirty;
      },
      30s, "the project is saved at " + project.string()));

  step("the wrong files: a text, a picture cut in half, sound alone and a project cut in half");
  const fs::path text = app.workFolder() / "Release Notes.txt";
  {
    std::ofstream(text) << "Version 2.1: faster sync, a new onboarding.\n";
  }
  const fs::path cutPicture = app.workFolder() / "Checkout Screen.png";
  {
    ASSERT_TRUE(writeScreenshotPng(cutPicture, QColor(230, 30, 200), QColor(250, 170, 235)));
    const std::string bytes = fileText(cutPicture);
    std::ofstream(cutPicture, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
  }
  const fs::path sound = app.workFolder() / "Voice Over.mp4";
  {
    const Ran made = runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                                        "-c:a", "aac", QString::fromStdString(sound.string())});
    ASSERT_TRUE(step.holds(made.code == 0, "ffmpeg makes an MP4 of a tone: " + made.out.toStdString()));
    const Ran probed = runTool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                                           QString::fromStdString(sound.string())});
    ASSERT_TRUE(step.holds(probed.code == 0 && probed.out.trimmed() == "audio",
                           "the MP4 holds one audio stream and no video: " + probed.out.toStdString()));
  }
  const fs::path cutProject = app.workFolder() / "Launch Board (copy).vellicor";
  {
    const std::string bytes = fileText(project);
    std::ofstream(cutProject, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }

  // What must stay as it is, once the start-up's own work is done: the live view's first frame
  // comes after the environment is baked, and the bake's cache file is written then, which on
  // a slow machine falls inside the first drop's check.
  ASSERT_TRUE(step.waitFor([&] { return liveViewReady(app) && liveViewHasDrawn(app); }, 90s,
                           "the live view paints its first frame"));
  ASSERT_TRUE(step.holds(toolkit::testing::pumpUntilSettledAfter(1500ms), "the program settles after its start"));
  const kestrune::ShowcaseTimeline showcase = *showcaseOf(app);
  const std::vector<std::string> history = historyOf(app);
  const auto projectState = app.state().read(kestrune::projectProvider);
  const auto work = filesUnder(app.workFolder());
  const auto home = filesUnder(app.homeFolder());
  // The person closes the notices on the screen with their close buttons, so the next one
  // is told apart (a notice of the same text shown again would keep its card).
  const auto closeNotices = [&]() -> ::testing::AssertionResult {
    std::vector<QWidget*> cards;
    for (QWidget* w : app.all<QWidget>())
      if (noticeNumber(w)) cards.push_back(w);
    for (QWidget* card : cards) {
      // A card on its way out no longer takes the pointer.
      if (card->parentWidget() && card->parentWidget()->testAttribute(Qt::WA_TransparentForMouseEvents)) continue;
      for (QWidget* button : card->findChildren<QWidget*>())
        if (button->accessibleName() == "Close" && button->isVisible()) {
          if (auto clicked = app.click(button); !clicked) return clicked;
        }
    }
    return step.waitFor([&] { return noticesOnScreen(app).empty(); }, 10s, "the notices close",
                        [&] { return "still shown: " + listed(noticesOnScreen(app)); });
  };
  // Gives the file to the program, waits for a notice and finds it saying `expected`; then
  // nothing of the above has changed.
  const auto refused = [&](const std::function<::testing::AssertionResult()>& give,
                           const std::string& expected) -> ::testing::AssertionResult {
    if (auto closed = closeNotices(); !closed) return closed;
    if (auto given = give(); !given) return given;
    if (auto noticed = step.waitFor([&] { return !noticesOnScreen(app).empty(); }, 15s, "a notice shows"); !noticed) {
      return noticed;
    }
    // Its own message shows, among what else the program may say at the moment.
    if (auto said = step.waitFor(
            [&] {
              for (const auto& [number, text] : noticesOnScreen(app))
                if (text == expected) return true;
              return false;
            },
            3s, "the notice says \"" + expected + "\"", [&] { return "the notices say " + listed(noticesOnScreen(app)); });
        !said) {
      return said;
    }
    // Whatever the program would still do with the file has happened: its work has ended,
    // and every timer due within 1.5 s has fired.
    if (!toolkit::testing::pumpUntilSettledAfter(1500ms)) return step.failed("the program did not settle");
    if (!(*showcaseOf(app) == showcase)) return step.failed("the showcase changed");
    if (historyOf(app) != history) {
      std::string labels;
      for (const auto& l : historyOf(app)) labels += " \"" + l + "\"";
      return step.failed("the showcase's history changed: it holds" + labels);
    }
    const auto& nowProject = app.state().read(kestrune::projectProvider);
    if (nowProject.filePath != projectState.filePath || nowProject.isDirty != projectState.isDirty) {
      return step.failed("the open project changed: " + nowProject.filePath.value_or("no file") +
                         (nowProject.isDirty ? ", unsaved changes" : ", saved"));
    }
    if (auto w = changes(work, filesUnder(app.workFolder())); !w.empty()) {
      return step.failed("files of the work folder changed:" + w);
    }
    if (auto h = changes(home, filesUnder(app.homeFolder())); !h.empty()) {
      return step.failed("files of the home folder changed:" + h);
    }
    return ::testing::AssertionSuccess();
  };
  const auto drop = [&](const fs::path& file) {
    return [&app, file] { return app.dropFiles(app.find("showcase-viewport-drop"), {file}); };
  };

  step("drop the text file onto the viewport");
  ASSERT_TRUE(refused(drop(text), "Drop a picture or a video to put it on the screen."));

  step("drop the picture cut in half onto the viewport");
  ASSERT_TRUE(refused(drop(cutPicture), "That file is not a picture Kestrune can read."));

  step("drop the recording of sound alone onto the viewport");
  ASSERT_TRUE(refused(drop(sound), "That file is not a video Kestrune can play - use MP4 or MOV."));

  step("open the project cut in half from the File menu");
  ASSERT_TRUE(refused(
      [&] {
        app.dialogs().enqueuePath(cutProject);
        return app.chooseMenu({"File", "Open…"});
      },
      "This file is damaged or is not a project."));
  ASSERT_TRUE(app.savePicture("bad_input_journey_damaged_project.png"));

  step("drop the project cut in half onto the viewport");
  ASSERT_TRUE(refused(drop(cutProject), "This file is damaged or is not a project."));
}

}  // namespace

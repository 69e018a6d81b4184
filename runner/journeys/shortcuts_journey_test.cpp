// A person who works from the keyboard, in the real program under the suite's X server: each
// shortcut that the menus show beside an item does what the item does. Ctrl+S saves a new
// project under the name the dialog gives and then in place (the unsaved dot goes, the file
// on the disk changes), Ctrl+Shift+S saves under a new name, Ctrl+O opens, Ctrl+N starts a
// new project, Ctrl+, opens the settings, Ctrl+Alt+Shift+W starts the video export (the
// person cancels its dialog) and Ctrl+Q asks about the unsaved changes before quitting.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <optional>
#include <string>

#include "app/state/document_session_manager.h"
#include "app/state/project_notifier.h"
#include "app/state/showcase/showcase_export_state.h"
#include "app/ui/showcase/showcase_templates_grid.h"
#include "app/ui/widgets/kestrune_brand_text.h"
#include "runner/journeys/journey_app.h"
#include "runner/journeys/journey_tools.h"
#include "runner/view_window.h"
#include "toolkit/plugins/file_dialogs.h"
#include "toolkit/state/provider_container.h"

namespace {

namespace fs = std::filesystem;
using namespace vellicor::journeys;

// Runs one program through a single chain of shortcuts, each step starting from the project, files
// and sessions the earlier ones left, so the order of the steps matters. The helpers read the
// provider state and find widgets by key; the test presses a key, then waits until state, screen
// or disk shows the result. File dialogs are scripted: an answer is queued before the key press,
// and the recorded calls tell whether a dialog was asked for and of which kind. ASSERT ends the
// chain where later steps build on a result, while EXPECT lets it go on.
kestrune::ProjectState project(const JourneyApp& app) { return app.state().read(kestrune::projectProvider); }

// Looks for the widget itself, so the screen is checked apart from the isDirty flag in the state.
bool dotShows(const JourneyApp& app) { return app.find("vellicor-dirty-dot") != nullptr; }

// An edit the project keeps: the showcase takes a template.
::testing::AssertionResult applyTemplate(JourneyApp& app, const std::string& id) {
  // A failed click is returned as it is, so the caller reports the click and not a 20 s timeout.
  if (auto clicked = app.click(QString::fromStdString(kestrune::ShowcaseTemplatesGrid::tileKey(id))); !clicked) {
    return clicked;
  }
  return app.steps().waitFor(
      [&] {
        // The optional is tested before it is read; id, flag and dot must then all hold at once,
        // so a caller can save straight away.
        const auto showcase = showcaseOf(app);
        return showcase && showcase->settings.templateId == id && project(app).isDirty && dotShows(app);
      },
      20s, "the showcase takes the template \"" + id + "\" and the title shows the unsaved dot");
}

TEST(Journeys, APersonUsesTheShortcutsTheMenusShow) {
  if (auto why = JourneyApp::unavailable()) GTEST_SKIP() << *why;
  // Declared before the app that is given it, so it is destroyed after the app.
  JourneySteps step("a person at the keyboard");
  JourneyApp app(step);

  step("start Vellicor into its home page");
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(step.waitFor([&] { return showcaseOf(app).has_value() && liveViewReady(app); }, 60s,
                           "the starter showcase shows in the live view"));
  // Without this starting point, the dot after the first edit would not prove that the edit caused
  // it.
  ASSERT_TRUE(step.holds(!project(app).isDirty && !dotShows(app), "a fresh start has nothing unsaved"));

  step("an edit leaves the project unsaved");
  ASSERT_TRUE(applyTemplate(app, "hero_orbit"));

  step("Ctrl+S saves the new project under the name the dialog gives");
  const fs::path board = app.workFolder() / "Keyboard Board.vellicor";
  // Queued before the key press, so the answer is there whenever the dialog opens.
  app.dialogs().enqueuePath(board);
  app.key(Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(step.waitFor(
      [&] { return fs::exists(board) && project(app).filePath == board.string() && !project(app).isDirty; }, 30s,
      "the project is saved at " + board.string()));
  ASSERT_TRUE(step.waitFor([&] { return !dotShows(app); }, 5s, "the unsaved dot goes"));
  EXPECT_TRUE(archivePeerProblem(board).empty()) << archivePeerProblem(board);

  step("Ctrl+S on a saved project writes it in place, asking nothing");
  ASSERT_TRUE(applyTemplate(app, "slow_drift"));
  // Read after the edit and before the key press. The disk still holds "hero_orbit" while the
  // project has "slow_drift", so a real save has to change these bytes.
  const std::string before = fileText(board);
  // No answer is queued for this save; an unchanged count afterwards proves that no dialog was
  // asked for.
  const size_t dialogsBefore = app.dialogs().calls().size();
  app.key(Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(step.waitFor([&] { return !project(app).isDirty && !dotShows(app) && fileText(board) != before; }, 30s,
                           "the file on the disk changes and the unsaved dot goes"));
  EXPECT_EQ(app.dialogs().calls().size(), dialogsBefore) << "no dialog for a project that has its file";
  EXPECT_EQ(project(app).filePath, board.string());

  step("Ctrl+Shift+S saves under a new name");
  const fs::path copy = app.workFolder() / "Keyboard Board Copy.vellicor";
  app.dialogs().enqueuePath(copy);
  app.key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  // The path must move from the first file to the copy. The first file stays on the disk, and the
  // Ctrl+O step opens it again.
  ASSERT_TRUE(step.waitFor([&] { return fs::exists(copy) && project(app).filePath == copy.string(); }, 30s,
                           "the project is saved again at " + copy.string()));
  EXPECT_EQ(app.dialogs().calls().back().kind, toolkit::ScriptedFileDialogs::Kind::saveFile);

  step("Ctrl+N starts a new project");
  // Copied before the key press, to tell the new session from the saved one.
  const std::optional<std::string> savedSession = app.state().read(kestrune::documentSessionManagerProvider).activeId;
  app.key(Qt::Key_N, Qt::ControlModifier);
  ASSERT_TRUE(step.waitFor(
      [&] {
        const auto active = app.state().read(kestrune::documentSessionManagerProvider).activeId;
        // The test for a value comes first because an empty id also differs from the saved one and
        // would pass as a new session.
        return active && active != savedSession && !project(app).filePath && liveViewReady(app);
      },
      60s, "a new untitled project is open in the live view"));

  step("Ctrl+O opens the project the dialog gives");
  app.dialogs().enqueuePath(board);
  app.key(Qt::Key_O, Qt::ControlModifier);
  ASSERT_TRUE(step.waitFor([&] { return project(app).filePath == board.string() && liveViewReady(app); }, 60s,
                           board.filename().string() + " is open and the live view is ready"));
  const auto reopened = showcaseOf(app);
  // The first save held "hero_orbit" and the second "slow_drift", so this id shows that the second
  // one reached the file.
  ASSERT_TRUE(step.holds(reopened && reopened->settings.templateId == "slow_drift",
                         "the project opens as it was saved in place"));

  step("Ctrl+, opens the settings");
  app.key(Qt::Key_Comma, Qt::ControlModifier);
  QWidget* settings = nullptr;
  ASSERT_TRUE(app.waitForWidget("settings-body", &settings));
  ASSERT_TRUE(app.click("kestrune-dialog-close"));
  // Waits until the settings are gone, so the next shortcut is not pressed while they are still
  // open.
  ASSERT_TRUE(step.waitFor([&] { return app.find("settings-body") == nullptr; }, 10s, "the settings close"));

  step("Ctrl+Alt+Shift+W starts the video export, whose dialog the person cancels");
  app.dialogs().enqueueCancel();
  // Counted just before the key press, so one more call can only come from the export.
  const size_t asked = app.dialogs().calls().size();
  app.key(Qt::Key_W, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
  ASSERT_TRUE(step.waitFor([&] { return app.dialogs().calls().size() > asked; }, 30s,
                           "the export asks where the video goes"));
  const auto& call = app.dialogs().calls().back();
  EXPECT_EQ(call.kind, toolkit::ScriptedFileDialogs::Kind::saveFile);
  // The extension includes its dot: "clip.mp4" gives ".mp4", and a name with no extension gives an
  // empty path.
  EXPECT_EQ(fs::path(call.suggestedName).extension(), ".mp4") << call.suggestedName;
  ASSERT_TRUE(step.waitFor(
      [&] { return app.state().read(kestrune::showcaseExportProvider).phase == kestrune::ShowcaseExportPhase::idle; },
      30s, "the cancelled export ends"));

  step("Ctrl+Q asks about the unsaved changes, and Cancel keeps the window");
  // The reopened project has "slow_drift", so going back to "hero_orbit" is a real change and
  // leaves something unsaved to ask about.
  ASSERT_TRUE(applyTemplate(app, "hero_orbit"));
  app.key(Qt::Key_Q, Qt::ControlModifier);
  ASSERT_TRUE(step.waitFor(
      [&] {
        auto* title = app.find<kestrune::KestruneBrandText>("kestrune-dialog-title");
        // The text is compared as well, since finding a dialog title alone would not tell which
        // dialog is open.
        return title && title->text() == "Unsaved Changes";
      },
      10s, "the unsaved-changes prompt shows"));
  ASSERT_TRUE(app.click("kestrune-dialog-action-1"));
  ASSERT_TRUE(step.waitFor([&] { return app.find("kestrune-dialog-title") == nullptr; }, 10s, "the prompt closes"));
  // All three are needed: quitting would take the window away, and saving first would clear the
  // flag and the dot.
  ASSERT_TRUE(step.holds(app.window()->isVisible() && project(app).isDirty && dotShows(app),
                         "the window stays with its unsaved changes"));
  ASSERT_TRUE(app.savePicture("shortcuts_after_quit_cancelled.png"));
}

}  // namespace

// The edition's MCP tools over the real project, sessions, studio and showcase history.
#include "app/vellicor_app/vellicor_mcp_tools.h"

#include <gtest/gtest.h>

#include "app/services/project/zip_peers_test.h"
#include "app/core/json_file_store.h"
#include "app/core/storage_test_support.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/editor_command_bridge.h"
#include "app/state/editor_document_state.h"
#include "app/state/project_notifier.h"
#include "app/services/showcase/showcase_template_library.h"
#include "app/state/showcase/showcase_export_state.h"
#include "app/state/showcase/showcase_templates_provider.h"
#include "app/core/app_data_directory.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing::await;

// Runs the tools on a real container, project, session and studio, with the project's files under
// the test's root. SetUp registers the project and installs the tools, then opens a document and
// starts the studio on that document's id, because the showcase tools work only on a document the
// studio is active on. Each use of call builds a new host and tool registry, so what one call
// leaves for the next lives in the container and the project, not in the tools.
class VellicorMcpToolsTest : public testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    VellicorProject::Options options;
    options.recents = VellicorRecents(recentStore_);
    options.mediaDir = [this]() -> QCoro::Task<fs::path> { co_return fs::path(root_ / "media"); };
    project_ = std::make_shared<VellicorProject>(container_, std::move(options));
    VellicorProjectRegistry::instance().project = project_;
    installVellicorMcpTools(container_);
    const std::string id = container_.notifier(documentSessionManagerProvider)
                               .openSession(EditorDocumentState{}.copyWith({.name = "Launch"}), std::nullopt, true);
    container_.notifier(appIconStudioProvider).start(AppIconBorder::defaults(), AppIconMaskKind::circle, id);
    fs::create_directories(folder());
  }
  void TearDown() override {
    // The registry belongs to the whole process. Without the reset, its shared pointer would keep
    // this project alive after the fixture and its container are gone, and the next test could
    // reach it.
    VellicorProjectRegistry::instance().project.reset();
    // The JSON stores settle before the base class takes down the storage they write to.
    await(JsonFileStore::settle());
    StorageTest::TearDown();
  }
  fs::path folder() const { return root_ / "projects"; }
  mcp::McpJson call(const std::string& tool, const mcp::McpJson& args = mcp::McpJson::object()) {
    const mcp::McpToolRegistry tools = mcp::buildVellicorMcpTools(vellicorMcpHost(container_));
    // A new registry for each call works because the host's functions read the container when they
    // run; undo history and project state therefore carry over from call to call.
    return await(tools.call(tool, mcp::makeMcpArgs(args), Localizer::english()));
  }

  // Declared before project_, which is built over it: members are destroyed in reverse order, so
  // the fixture gives up its project before the container goes.
  toolkit::ProviderContainer container_;
  JsonFileStore recentStore_{"vellicor", "recents.json"};
  std::shared_ptr<VellicorProject> project_;
};

TEST_F(VellicorMcpToolsTest, SaveThenOpenThroughTheTools) {
  mcp::McpJson r = call("get_project");
  EXPECT_EQ(r["structuredContent"].dump(), R"({"name":"Untitled","path":null,"unsaved":true})");
  const std::string poster = (folder() / "Poster.vellicor").string();
  // The path has no extension here. The project is written to Poster.vellicor, and the answer must
  // name that full path, with the title "Poster" taken from it.
  r = call("save_project", {{"path", (folder() / "Poster").string()}});
  ASSERT_FALSE(r.contains("isError")) << r.dump();
  EXPECT_EQ(r["structuredContent"].dump(),
            mcp::McpJson({{"name", "Poster"}, {"path", poster}, {"unsaved", false}}).dump());
  EXPECT_EQ(project::testing::unzipTest(poster).exitCode, 0);

  // A second file, then back to the first one.
  const std::string copy = (folder() / "Copy.vellicor").string();
  r = call("save_project", {{"path", copy}});
  EXPECT_EQ(r["structuredContent"]["path"], copy);
  // The same target was accepted above while no such file existed. Now it exists and the open
  // project is Copy.vellicor, so the save is refused as bad_path.
  EXPECT_EQ(call("save_project", {{"path", poster}})["structuredContent"]["code"], "bad_path");
  r = call("open_project", {{"path", poster}});
  ASSERT_FALSE(r.contains("isError")) << r.dump();
  EXPECT_EQ(r["structuredContent"].dump(),
            mcp::McpJson({{"name", "Poster"}, {"path", poster}, {"unsaved", false}}).dump());
  EXPECT_EQ(project_->filePath(), poster);
}

TEST_F(VellicorMcpToolsTest, TheTemplatesAreThoseOfTheInspectorsLibrary) {
  // The library the inspector reads, changed: the tools list and apply what it holds.
  ShowcaseTemplate only;
  // Takes the hero_orbit entry that is bound to no device. If the library had none, the assert
  // below would end the test instead of letting an empty template go on.
  for (const ShowcaseTemplate& t : showcaseTemplateLibrary())
    if (!t.deviceId && t.id == "hero_orbit") only = t;
  ASSERT_EQ(only.id, "hero_orbit");
  only.id = "studio_sweep";
  only.name = "Studio sweep";
  // The factory captures the template by copy and returns a library with this single entry, so
  // anything else the tools list or accept would have to come from another source.
  container_.overrideWith(showcaseTemplatesProvider, [only](toolkit::Ref&) {
    return std::make_shared<const ShowcaseTemplateCatalog>(ShowcaseTemplateCatalog{{only}});
  });
  const mcp::McpJson listed = call("list_showcase_templates");
  ASSERT_EQ(listed["structuredContent"]["templates"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["structuredContent"]["templates"][0]["id"], "studio_sweep");
  EXPECT_EQ(listed["structuredContent"]["templates"][0]["name"], "Studio sweep");
  // This id is not in the one-entry library, so it must be unknown to the tool.
  const mcp::McpJson refused = call("apply_showcase_template", {{"templateId", "screen_orbit"}});
  EXPECT_EQ(refused["structuredContent"]["code"], "unknown_template") << refused.dump();
  const mcp::McpJson applied = call("apply_showcase_template", {{"templateId", "studio_sweep"}});
  EXPECT_EQ(applied["structuredContent"]["applied"], "studio_sweep") << applied.dump();
}

TEST_F(VellicorMcpToolsTest, ShowcaseEditsAreStepsThatUndoAndRedoTakeBackAndPutBack) {
  const mcp::McpVellicorHost host = vellicorMcpHost(container_);
  ShowcaseTimeline longer;
  longer.settings.durationMs = 12000;
  // Commits through the host's bridge directly, without a tool; an empty optional means that there
  // was no error.
  EXPECT_EQ(mcp::mcpShowcaseCommit(host.showcase, longer, "Showcase timeline"), std::nullopt);
  EXPECT_EQ(container_.read(appIconStudioProvider).showcase, longer);
  EXPECT_EQ(call("undo")["content"][0]["text"], "undid \"Showcase timeline\"");
  // The studio had no showcase before the commit, so undo leads back to none at all and not to a
  // default timeline.
  EXPECT_EQ(container_.read(appIconStudioProvider).showcase, std::nullopt);
  EXPECT_EQ(call("redo")["content"][0]["text"], "redid \"Showcase timeline\"");
  EXPECT_EQ(container_.read(appIconStudioProvider).showcase, longer);
  // The only step has already been put back, so this redo finds nothing; it answers with a text
  // and does not throw.
  EXPECT_EQ(call("redo")["content"][0]["text"], "nothing to redo");
}

TEST_F(VellicorMcpToolsTest, ASetAndAnApplyAreOneStepEach) {
  const mcp::McpJson submitted =
      toolkit::parseJsonText<mcp::McpJson>(R"({"v": 1, "settings": {"duration": 5000, "device":
    "phone_island", "environment": "env_daylight"}, "tracks": {"orbit": [{"t": 0, "v": {"yaw": 20}}]}})");
  mcp::McpJson r = call("set_showcase_timeline", {{"timeline", submitted}});
  ASSERT_FALSE(r.contains("isError")) << r.dump();
  // The expected timeline is read from the same JSON that was submitted, so the comparison shows
  // that the tool stored exactly what was sent.
  const ShowcaseTimeline written = ShowcaseTimeline::fromJson(submitted);
  EXPECT_EQ(container_.read(appIconStudioProvider).showcase, written);
  r = call("apply_showcase_template", {{"templateId", "hero_orbit"}});
  ASSERT_FALSE(r.contains("isError")) << r.dump();
  const std::optional<ShowcaseTimeline> applied = container_.read(appIconStudioProvider).showcase;
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->settings.templateId, "hero_orbit");
  EXPECT_EQ(r["structuredContent"]["timeline"], applied->toJson());

  // Two edits made two steps: the first undo returns to the submitted timeline and the second to
  // no showcase. If the apply had left more than one step, the first undo would stop somewhere in
  // between.
  EXPECT_EQ(call("undo")["content"][0]["text"], "undid \"Apply template\"");
  EXPECT_EQ(container_.read(appIconStudioProvider).showcase, written);
  EXPECT_EQ(call("undo")["content"][0]["text"], "undid \"Showcase timeline\"");
  EXPECT_EQ(container_.read(appIconStudioProvider).showcase, std::nullopt);
  // Redo goes forward in the original order, so the timeline comes back before the template that
  // was applied over it.
  EXPECT_EQ(call("redo")["content"][0]["text"], "redid \"Showcase timeline\"");
  EXPECT_EQ(call("redo")["content"][0]["text"], "redid \"Apply template\"");
  EXPECT_EQ(container_.read(appIconStudioProvider).showcase, applied);
}

TEST_F(VellicorMcpToolsTest, WithoutABridgeTheEditsCheckThenAnswerNotReady) {
  // With a null bridge the host's editorCommands returns null, which stands for an editor that has
  // not mounted.
  container_.notifier(editorCommandBridgeProvider).setState(nullptr);
  mcp::McpJson bad = toolkit::parseJsonText<mcp::McpJson>(R"({"settings": {"device": "tablet"}})");
  // The unknown device is reported although there is no bridge either, so the timeline is checked
  // before the bridge is asked for.
  EXPECT_EQ(call("set_showcase_timeline", {{"timeline", bad}})["structuredContent"]["code"], "unknown_asset");
  const mcp::McpJson good = toolkit::parseJsonText<mcp::McpJson>(R"({"tracks": {"orbit": [{"t": 0, "v": {}}]}})");
  EXPECT_EQ(call("set_showcase_timeline", {{"timeline", good}})["content"][0]["text"], "the editor is not ready");
  // The same order holds for templates: an unknown id is reported ahead of the missing bridge.
  EXPECT_EQ(call("apply_showcase_template", {{"templateId", "nope"}})["structuredContent"]["code"],
            "unknown_template");
  EXPECT_EQ(call("apply_showcase_template", {{"templateId", "hero_orbit"}})["content"][0]["text"],
            "the editor is not ready");
  // Only the starter the apply made is stored.
  ASSERT_TRUE(container_.read(appIconStudioProvider).showcase);
  // The studio had no showcase, so the apply first stored a starter, whose template is
  // dock_push_in. It then stopped at the missing bridge, and hero_orbit never reached the studio.
  EXPECT_EQ(container_.read(appIconStudioProvider).showcase->settings.templateId, "dock_push_in");
}

// The render tool in the window's one export slot, with a scene and exporter of the test's.
class VellicorMcpRenderTest : public VellicorMcpToolsTest {
 protected:
  void SetUp() override {
    VellicorMcpToolsTest::SetUp();
    VellicorMcpSceneSeams seams;
    seams.sceneLease = [this](toolkit::ProviderContainer&) -> QCoro::Task<std::optional<ShowcaseSceneLease>> {
      // The lease carries no driver, which is enough because the exporter below ignores it. Its
      // release function counts, so the tests can check that scenes are given back.
      co_return ShowcaseSceneLease{nullptr, [this] { ++releases_; }};
    };
    seams.makeExporter = [this](toolkit::ProviderContainer&, std::shared_ptr<ShowcaseSceneDriver>) {
      ShowcaseExportJobs jobs;
      // Plays the exporter without rendering: it notes the anti-aliasing flag, reports 3 frames
      // done out of the slot's own total, and copies the export state while the slot is still
      // taken. It then returns the path without writing a file.
      jobs.exportVideo = [this](ShowcaseTimeline, ShowcaseStage, VideoExportCancelTokenPtr token, std::function<void()>,
                                std::function<void(int, int)> onProgress, std::string path, ShowcaseExportResolution,
                                bool enhanced) -> QCoro::Task<std::optional<std::string>> {
        enhancedSeen_.push_back(enhanced);
        onProgress(3, container_.read(showcaseExportProvider).total);
        during_ = container_.read(showcaseExportProvider);
        // The window's cancel control, pressed while the video renders.
        if (cancel_) container_.notifier(showcaseExportProvider).cancel();
        // The cancel goes through the notifier, so this token sees it only if the tool passed on
        // the one that the slot's begin gave out. The empty result reports a cancelled export.
        if (token->cancelled()) co_return std::nullopt;
        co_return path;
      };
      return jobs;
    };
    container_.notifier(vellicorMcpSceneSeamsProvider).setState(std::move(seams));
  }
  mcp::McpJson render(const mcp::McpJson& args) {
    mcp::McpVellicorHost host = vellicorMcpHost(container_);
    // Replaces the real probe, so the render tests do not depend on the graphics of the machine.
    // It has to be set before the host is moved into the tools.
    host.showcase.rendererAvailability = []() -> QCoro::Task<ShowcaseRendererAvailability> {
      co_return ShowcaseAvailable{};
    };
    const mcp::McpToolRegistry tools = mcp::buildVellicorMcpTools(std::move(host));
    return await(tools.call("render_appicon_showcase", mcp::makeMcpArgs(args), Localizer::english()));
  }

  // Counts the scenes given back. A render that ends must add one, whether it finished or was
  // cancelled.
  int releases_ = 0;
  bool cancel_ = false;
  // The export state in the middle of a render; once the tool has answered, the slot is idle again
  // and no longer shows it.
  ShowcaseExportState during_;
  std::vector<bool> enhancedSeen_;
};

TEST_F(VellicorMcpRenderTest, AWindowExportBegunFirstRunsOnUntouched) {
  // The window takes the slot first, with 90 frames, so the tool's render has to be turned away.
  VideoExportCancelTokenPtr window = container_.notifier(showcaseExportProvider).begin(ShowcaseExportKind::video, 90);
  ASSERT_TRUE(window);
  const mcp::McpJson r = render({{"format", "mp4"}});
  EXPECT_EQ(r["structuredContent"]["code"], "export_running");
  EXPECT_EQ(container_.read(showcaseExportProvider).phase, ShowcaseExportPhase::rendering);
  EXPECT_EQ(container_.read(showcaseExportProvider).total, 90);
  // The same token must still be in place, neither replaced nor cancelled, or the window's export
  // would lose its cancel control or stop.
  EXPECT_EQ(container_.notifier(showcaseExportProvider).token(), window);
  EXPECT_FALSE(window->cancelled());
  // A scene that was leased and given back on the way to the refusal would show up in this count.
  EXPECT_EQ(releases_, 0);
}

TEST_F(VellicorMcpRenderTest, AVideoRendersWithTheWindowsAntiAliasingChoice) {
  // The same work as the window's export: its "Enhanced anti-aliasing" choice, either way.
  for (bool enhanced : {false, true}) {
    container_.notifier(showcaseExportAntialiasingProvider).set(enhanced);
    const mcp::McpJson r = render({{"format", "mp4"}});
    ASSERT_FALSE(r.contains("isError")) << r.dump();
  }
  // One entry for each render, in the order of the loop: the flag reaches the exporter both
  // switched off and switched on.
  EXPECT_EQ(enhancedSeen_, (std::vector<bool>{false, true}));
}

TEST_F(VellicorMcpRenderTest, AVideoRendersInTheExportStateAndTheWindowsCancelStopsIt) {
  mcp::McpJson r = render({{"format", "mp4"}});
  ASSERT_FALSE(r.contains("isError")) << r.dump();
  EXPECT_EQ(during_.phase, ShowcaseExportPhase::rendering);
  EXPECT_EQ(during_.kind, ShowcaseExportKind::video);
  EXPECT_EQ(during_.done, 3);
  // The total is read from the slot during the render and the frame count from the tool's answer,
  // so both must come from the same calculation.
  EXPECT_EQ(during_.total, int(r["structuredContent"]["frames"]));
  // No path was passed, so the tool chooses one itself, in a folder under the application's data
  // directory.
  EXPECT_EQ(fs::path(std::string(r["structuredContent"]["path"])).parent_path(),
            await(AppDataDirectory::resolve()) / "mcp_exports" / "Showcase");
  EXPECT_EQ(container_.read(showcaseExportProvider).phase, ShowcaseExportPhase::idle);

  cancel_ = true;
  r = render({{"format", "mp4"}});
  EXPECT_EQ(r["structuredContent"]["code"], "cancelled");
  // A cancelled render must free the slot as a finished one does: back to the idle state and
  // without a token. Otherwise later exports would be refused as already running.
  EXPECT_EQ(container_.read(showcaseExportProvider), ShowcaseExportState::idle);
  EXPECT_EQ(container_.notifier(showcaseExportProvider).token(), nullptr);
  // One release for the finished video and one for the cancelled one.
  EXPECT_EQ(releases_, 2);
}

TEST_F(VellicorMcpToolsTest, WithNoDocumentOpenTheGuardRefusesUndo) {
  // Empties the session list although the studio was started in SetUp, so there is no active
  // document left for the studio to match.
  container_.notifier(documentSessionManagerProvider).setState(DocumentSessionList{});
  // The guard's refusal is an exception with a protocol code and not a result with an error text,
  // so it comes out of call itself.
  try {
    call("undo");
    FAIL() << "undo ran with no document open";
  } catch (const mcp::McpError& e) {
    EXPECT_EQ(e.code(), -32001);
    EXPECT_EQ(e.message(), "no document is open");
  }
  // Reading the showcase does not throw in the same state: it returns an ordinary result with the
  // code not_appicon.
  EXPECT_EQ(call("get_showcase")["structuredContent"]["code"], "not_appicon");
}

}  // namespace
}  // namespace kestrune

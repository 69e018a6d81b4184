// The MCP showcase tools end to end: the official SDK client (run by Node.js) applies a
// template, writes a timeline and renders a PNG frame and a short MP4 through the server the
// application builds, on the real engine (under the test X server), the real exporter at a
// small frame size and the executable's real H.264 encoder; ffprobe reads the video.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/app_data_directory.h"
#include "app/core/asset_bundle.h"
#include "app/mcp/mcp_fixtures_test.h"
#include "app/mcp/mcp_server_provider.h"
#include "app/online/account/parse_client.h"
#include "app/services/export/native_video_encoder.h"
#include "app/services/showcase/corvane_showcase_backend.h"
#include "app/services/showcase/showcase_asset_store.h"
#include "app/services/showcase/showcase_exporter.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/services/showcase/showcase_templates.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/editor_document_state.h"
#include "app/state/showcase/showcase_editor_bridge.h"
#include "app/state/showcase/showcase_export_state.h"
#include "app/ui/showcase/showcase_export_actions.h"
#include "app/ui/showcase/showcase_mcp_seams.h"
#include "app/vellicor_app/vellicor_mcp_tools.h"
#include "app/viewer_client/bindings/engine_library.h"
#include "app/viewer_client/platform/corvane_view_plugin.h"
#include "app/viewer_client/platform/in_process_view_plugin_test.h"
#include "corvane_view_plugin/corvane_view_plugin_c_api.h"
#include "runner/media/video_encoder.h"
#include "runner/native_channel.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/core/json_text.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/plugins/plugin_registrar.h"
#include "toolkit/raster/image_header.h"
#include "toolkit/testing/test_support.h"
#include "toolkit/textures/texture_registrar.h"

namespace vellicor {
namespace {

using namespace kestrune;
using mcp::McpJson;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;
namespace fs = std::filesystem;

// Both export jobs use this size in place of the requested resolution, which keeps rendering
// quick. File names still carry the resolution label, so a 64 by 36 picture is named 1080p.
const toolkit::Size kFrame(64, 36);

// Returns ffprobe's description of the first video stream. The -count_frames option makes ffprobe
// read the stream and report nb_read_frames, so the count does not rest on the container's header.
// Output that is not the expected JSON gives an empty object, and the caller's comparisons then
// fail. Blocking is fine here because ffprobe needs nothing from this process.
QJsonObject showcaseMcpRenderProbeStream(const std::string& path) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_streams", "-of", "json",
                          QString::fromStdString(path)});
  EXPECT_TRUE(probe.waitForFinished(60000));
  return QJsonDocument::fromJson(probe.readAllStandardOutput()).object()["streams"].toArray().at(0).toObject();
}

// Identifies the file behind a path, so a test can tell a file that was left in place from one
// replaced under the same name. Gives 0 when the path cannot be read.
ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Hosts the application side in the test process: the renderer, the exporter, the encoder channel
// and the MCP server. Only the SDK client and ffprobe run as separate processes. Much of the setup
// goes into process-wide state, which TearDown has to put back for the tests that follow.
class ShowcaseMcpRender : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Shared with the other engine tests of the process.
    viewer::testing::inProcessViewPlugin(CORVANE_ENGINE_PATH);
  }

  void SetUp() override {
    // A failed assertion ends SetUp here, yet TearDown still runs. That is why TearDown checks the
    // server and the driver for null.
    ASSERT_TRUE(fs::exists(std::string(MCP_NODE_DIR) + "/node_modules/@modelcontextprotocol/sdk"))
        << "the MCP SDK client is missing: scripts/setup installs it into " << MCP_NODE_DIR;
    ASSERT_TRUE(dir.isValid());
    // The folders are redirected before the data directory is reset, so that the next resolve
    // finds the temporary home and exports do not land in the user's own data.
    toolkit::setPlatformFoldersForTesting(
        std::make_shared<toolkit::RootedPlatformFolders>(fs::path(dir.path().toStdString()) / "home"));
    AppDataDirectory::resetForTesting();
    auto pair = toolkit::InProcessMessenger::createPair();
    encoderApp = std::move(pair.first);
    encoderPlatform = std::move(pair.second);
    // The handler listens on the platform end, and the encoder client below is given the app end
    // of the same pair.
    channel = std::make_unique<NativeChannel>(*encoderPlatform, NativeVideoEncoder::kChannelName,
                                              &handleVideoEncoderCall);
    NativeVideoEncoder::setMessenger(encoderApp.get());
    // Encoder replies are handed over by this timer, on this thread, every 2 ms while the event
    // loop runs. Without it nothing here would call DeliverReplies, and an export waiting for the
    // encoder would not go on.
    QObject::connect(&delivery, &QTimer::timeout, [] { videoEncoderMediaWorker().DeliverReplies(); });
    delivery.start(2);

    // The process's renderer on the real engine.
    ShowcaseRenderer::resetForTesting();
    // The factory is set after the reset and before the driver below asks for the renderer
    // instance.
    ShowcaseRenderer::setBackendFactoryForTesting([] { return std::make_unique<CorvaneShowcaseBackend>(); });
    catalog = await(ShowcaseAssetCatalog::bundled(rootAssetBundle()));
    auto client = std::make_shared<ParseClient>();  // no backend is configured: nothing is asked
    store = std::make_shared<ShowcaseAssetStore>(catalog, std::make_shared<ParseShowcaseRemoteRows>(client));
    // The driver gets a screen source that returns no images, so no icon artwork is drawn for the
    // device's screen. Its asset callback holds its own reference to the store.
    driver = std::make_shared<ShowcaseSceneDriver>(
        [](ShowcaseCatalogEntry, toolkit::Image, ShowcaseScreenLook,
           toolkit::CancellationToken) -> QCoro::Task<ShowcaseScreenImages> {
          co_return ShowcaseScreenImages{};
        },
        catalog, [s = store](std::string id) { return s->ensure(std::move(id)); }, nullptr,
        ShowcaseRenderer::instance());

    // An app-icon document, the editor's bridge, and the real exporter at a small frame size.
    const std::string id = container.notifier(documentSessionManagerProvider)
                               .openSession(EditorDocumentState{}.copyWith({.name = "Launch"}), std::nullopt, true);
    // The studio is started with the id of the session just opened, which ties it to the document
    // named "Launch".
    container.notifier(appIconStudioProvider).start(AppIconBorder::defaults(), AppIconMaskKind::circle, id);
    registerShowcaseEditorCommandBridge(container);
    container.overrideWith(showcaseExportSeamsProvider, [](toolkit::Ref&) {
      ShowcaseExportSeams seams;
      seams.makeExporter = [](std::shared_ptr<ShowcaseSceneDriver> d) {
        // Both job functions share this exporter through their captures, so it lives as long as
        // either of them does.
        auto exporter = std::make_shared<ShowcaseExporter>(std::move(d), ShowcaseRenderer::instance());
        ShowcaseExportJobs jobs;
        jobs.exportFrame = [exporter](ShowcaseTimeline t, ShowcaseStage s, double ms, std::string path,
                                      ShowcaseExportResolution, bool) {
          return exporter->exportFrameAtSize(std::move(t), std::move(s), ms, std::move(path), kFrame, false);
        };
        jobs.exportVideo = [exporter](ShowcaseTimeline t, ShowcaseStage s, VideoExportCancelTokenPtr token,
                                      std::function<void()> onFinishing, std::function<void(int, int)> onProgress,
                                      std::string path, ShowcaseExportResolution, bool) {
          // As for the single frame, the requested resolution is dropped and kFrame is passed,
          // while cancelling and progress are forwarded unchanged.
          return exporter->exportVideoAtSize(std::move(t), std::move(s), std::move(token), std::move(onFinishing),
                                             std::move(onProgress), std::move(path), kFrame, false);
        };
        return jobs;
      };
      return seams;
    });
    // The window's seams, with this test's scene in place of the viewport's.
    installShowcaseMcpSceneSeams(container);
    // The seams are read back after the install and changed in place, so that everything but the
    // scene lease stays as the application sets it up.
    VellicorMcpSceneSeams seams = container.read(vellicorMcpSceneSeamsProvider);
    seams.sceneLease = [this](toolkit::ProviderContainer&) -> QCoro::Task<std::optional<ShowcaseSceneLease>> {
      // The lease hands out the test's driver, and its second member counts releases, so the test
      // can check that each render gives the scene back.
      co_return ShowcaseSceneLease{driver, [this] { ++releases; }};
    };
    container.notifier(vellicorMcpSceneSeamsProvider).setState(std::move(seams));

    mcp::McpServerSetup setup;
    // Port 0 by convention lets the system choose a free port, which is why runClient takes the
    // address from the server's state.
    setup.port = 0;
    setup.buildTools = [](toolkit::ProviderContainer& c) { return mcp::buildVellicorMcpTools(vellicorMcpHost(c)); };
    server = std::make_unique<mcp::McpServerNotifier>(container, std::move(setup));
    await(server->start());
    ASSERT_TRUE(server->state().running);
  }

  void TearDown() override {
    // The server stops first, so that no tool call can still reach the driver or the renderer
    // while they are being disposed.
    if (server) await(server->stop());
    server.reset();
    if (driver) driver->dispose();
    if (ShowcaseRenderer* renderer = ShowcaseRenderer::existing()) await(renderer->disposeNow());
    ShowcaseRenderer::resetForTesting();
    ShowcaseRenderer::setBackendFactoryForTesting({});
    // The encoder was given a plain pointer to a messenger this fixture owns. It is cleared here
    // because the messenger is destroyed soon after TearDown.
    NativeVideoEncoder::setMessenger(nullptr);
    videoEncoderMediaWorker().Shutdown();
    AppDataDirectory::resetForTesting();
    toolkit::setPlatformFoldersForTesting(nullptr);
  }

  // Runs the SDK client with the calls; its JSON report.
  McpJson runClient(const QStringList& calls) {
    QProcess node;
    // The script receives the server's url and token first, then one argument for each call.
    node.start("node", QStringList{QString(MCP_NODE_DIR) + "/mcp_test_client.mjs",
                                   QString::fromStdString(*server->state().url),
                                   QString::fromStdString(*server->state().token)} +
                           calls);
    EXPECT_TRUE(node.waitForStarted(5000));
    // The server answers from this thread's event loop, so the wait has to keep that loop running.
    // A blocking waitForFinished would leave the client without answers until it timed out.
    EXPECT_TRUE(pumpUntil([&] { return node.state() == QProcess::NotRunning; }, std::chrono::seconds(100)));
    const QByteArray err = node.readAllStandardError();
    EXPECT_EQ(node.exitCode(), 0) << err.toStdString();
    // Output that is not JSON yields a discarded value instead of an exception, so the failure
    // below can show what the client wrote to its error stream.
    const McpJson report = toolkit::parseJsonTextOrDiscarded<McpJson>(node.readAllStandardOutput().toStdString());
    EXPECT_FALSE(report.is_discarded()) << err.toStdString();
    return report;
  }
  // Builds one client argument, such as render_appicon_showcase#png@{"timeMs":500}. The label is
  // also the key of the outcome in the report, so the suffix after '#' keeps two calls of one tool
  // apart.
  static QString callOf(const std::string& label, const McpJson& args) {
    return QString::fromStdString(label + "@" + args.dump());
  }
  // The tool result of a call that must have succeeded.
  static McpJson resultOf(const McpJson& report, const std::string& label) {
    const McpJson& call = report["calls"][label];
    EXPECT_TRUE(call.contains("result")) << label << ": " << call.dump();
    // The empty object stands in for a missing result, so a failed call is recorded as a test
    // failure and the checks that follow still have an object to look at.
    const McpJson result = call.value("result", McpJson::object());
    EXPECT_FALSE(result.contains("isError")) << label << ": " << result.dump();
    return result;
  }
  fs::path exportFolder() { return await(AppDataDirectory::resolve()) / "mcp_exports" / "Showcase"; }
  std::vector<std::string> filesInFolder() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(exportFolder())) names.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  }


  mcp::testing::TemporaryHome home;
  QTemporaryDir dir;
  // Members are destroyed in reverse order, so the channel goes before the messenger it was built
  // on, and the server before the container it works with.
  std::unique_ptr<toolkit::InProcessMessenger> encoderApp, encoderPlatform;
  std::unique_ptr<NativeChannel> channel;
  QTimer delivery;
  ShowcaseAssetCatalog catalog;
  std::shared_ptr<ShowcaseAssetStore> store;
  std::shared_ptr<ShowcaseSceneDriver> driver;
  toolkit::ProviderContainer container;
  std::unique_ptr<mcp::McpServerNotifier> server;
  int releases = 0;
};

TEST_F(ShowcaseMcpRender, TheSdkClientWritesTheShowcaseAndRendersAFrameAndAVideo) {
  // One second at 30 fps on the phone, the starter's move.
  ShowcaseTimeline timeline = showcaseStarterTimeline(0xFF8899AA, "phone_island", ShowcasePoseKey{},
                                                      showcaseTemplateDeviceScale(catalog, "phone_island"));
  ShowcaseSettings settings = timeline.settings;
  settings.durationMs = 1000;
  timeline = timeline.withSettings(settings);
  // With an empty orbit the later comparison of the stored timeline would cover no camera
  // movement.
  ASSERT_FALSE(timeline.orbit.empty());

  // The order matters: the timeline replaces what the template applied, and both renders then use
  // that timeline. The still is taken at 500 ms, halfway through the 1000 ms.
  McpJson report = runClient({callOf("apply_showcase_template", {{"templateId", "hero_orbit"}}),
                              callOf("set_showcase_timeline", {{"timeline", timeline.toJson()}}),
                              callOf("render_appicon_showcase#png", {{"timeMs", 500}}),
                              callOf("render_appicon_showcase#mp4", {{"format", "mp4"}})});
  ASSERT_EQ(report.value("connected", false), true) << report.dump();

  EXPECT_EQ(resultOf(report, "apply_showcase_template")["structuredContent"]["applied"], "hero_orbit");
  const McpJson set = resultOf(report, "set_showcase_timeline");
  EXPECT_EQ(set["structuredContent"]["applied"], true);
  EXPECT_EQ(set["structuredContent"]["durationMs"], 1000);
  // The expected value goes through JSON as well, so a change made by the conversion itself does
  // not count as a difference.
  EXPECT_EQ(container.read(appIconStudioProvider).showcase, ShowcaseTimeline::fromJson(timeline.toJson()));

  // The frame: an image item that decodes as PNG, then the text item; the file in the folder.
  const McpJson png = resultOf(report, "render_appicon_showcase#png");
  ASSERT_EQ(png["content"].size(), 2u) << png.dump();
  EXPECT_FALSE(png.contains("structuredContent"));
  EXPECT_EQ(png["content"][0]["type"], "image");
  EXPECT_EQ(png["content"][0]["mimeType"], "image/png");
  // With this option a bad character gives an empty array instead of being skipped, and the header
  // check then fails.
  const QByteArray image = QByteArray::fromBase64(QByteArray::fromStdString(png["content"][0]["data"]),
                                                  QByteArray::AbortOnBase64DecodingErrors);
  const std::vector<std::uint8_t> bytes(image.begin(), image.end());
  EXPECT_EQ(toolkit::readImageHeaderSize(bytes),
            (toolkit::ImageHeaderSize{64, 36, toolkit::ImageFormat::png}));
  // The still has no structured content, so its path and time are read from the text item, which
  // itself holds JSON.
  const McpJson frame = toolkit::parseJsonText<McpJson>(std::string(png["content"][1]["text"]));
  const std::string still = frame["path"];
  EXPECT_EQ(fs::path(still).parent_path(), exportFolder());
  EXPECT_EQ(fs::path(still).filename(), "App icon showcase 0.50s 1080p.png");
  EXPECT_EQ(frame["timeMs"], 500);

  // The video: the reported frames are the frames ffprobe counts.
  const McpJson mp4 = resultOf(report, "render_appicon_showcase#mp4");
  const std::string video = mp4["structuredContent"]["path"];
  EXPECT_EQ(fs::path(video).parent_path(), exportFolder());
  // One second at 30 frames per second has 30 steps, and the count is one more than that, 31.
  EXPECT_EQ(mp4["structuredContent"]["frames"], 31);
  const QJsonObject stream = showcaseMcpRenderProbeStream(video);
  EXPECT_EQ(stream["codec_name"].toString(), "h264");
  EXPECT_EQ(stream["width"].toInt(), 64);
  // ffprobe writes this count as a JSON string, unlike the width, so it is compared as text.
  EXPECT_EQ(stream["nb_read_frames"].toString(), "31");
  EXPECT_EQ(filesInFolder(),
            (std::vector<std::string>{"App icon showcase 0.50s 1080p.png", "App icon showcase 1080p.mp4"}));

  // The same moment again gets a file of its own; the first is left as it was.
  const ino_t before = inodeOf(still);
  // 499.5 ms is 0.4995 s, which rounds to 0.50 and so asks for a file name that is already taken.
  // The server is still the same one; only the client process is new.
  report = runClient({callOf("render_appicon_showcase#again", {{"timeMs", 499.5}})});
  const McpJson again = resultOf(report, "render_appicon_showcase#again");
  const std::string second = toolkit::parseJsonText<McpJson>(std::string(again["content"][1]["text"]))["path"];
  EXPECT_EQ(fs::path(second).filename(), "App icon showcase 0.50s 1080p (2).png");
  // The same inode shows that the first still was not replaced by a new file under its name.
  EXPECT_EQ(inodeOf(still), before);
  EXPECT_EQ(filesInFolder().size(), 3u);

  // Three renders ran, png, mp4 and again, and each released its lease once. A lease that was kept
  // or released twice would change the count.
  EXPECT_EQ(releases, 3);
  EXPECT_EQ(container.read(showcaseExportProvider).phase, ShowcaseExportPhase::idle);
}

}  // namespace
}  // namespace vellicor

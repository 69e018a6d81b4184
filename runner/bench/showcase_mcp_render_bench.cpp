// An MCP video render beside the live view, against the same export with no live view (the
// export bench's case): a 3-second 1080p 30 fps MP4 of the starter phone, in one process on
// the real engine (under an X server, software rendering where there is no GPU) and the real
// H.264 encoder. The live side mounts the showcase viewport in a 1280 x 800 window, lets it
// draw its first frames, then asks render_appicon_showcase for the video over HTTP through
// the application's own MCP server and tools, as a client does; the viewport's scene is
// borrowed for the render as the program does it. The bare side renders the same timeline
// with the viewport gone, through the scene the render tool builds when no viewport is
// mounted and the exporter the window exports with. The two take turns, the order flipped
// every other round, after one warm-up round of each.
//
// A side's time per frame is measured from the first frame's progress to the last one's, so
// the scene loads, the encoder's start and its finish count on neither side; the whole call
// per frame is printed beside it. The summary prints each round's ratio (live / bare), their
// minimum and median, and the live view's frames drawn during each render; beside the time,
// the CPU time the whole process spent between the same two frames (on a shared machine the
// clock also counts other programs' turns). Both videos are read back: every frame at
// 1920 x 1080, and the same picture on both sides.
//
// Options: --rounds N (default 3). Needs a display (run it under xvfb-run).
#include <QApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/asset_bundle.h"
#include "app/online/account/parse_client.h"
#include "app/mcp/mcp_server_provider.h"
#include "app/mcp/mcp_vellicor_tools.h"
#include "app/services/showcase/corvane_showcase_backend.h"
#include "app/services/showcase/showcase_asset_store.h"
#include "app/services/showcase/showcase_exporter.h"
#include "app/services/showcase/showcase_renderer.h"
#include "app/services/showcase/showcase_export_pixels.h"
#include "app/services/showcase/showcase_scene_records.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/services/showcase/showcase_templates.h"
#include "app/core/app_data_directory.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/editor_document_state.h"
#include "app/state/showcase/showcase_editor_bridge.h"
#include "app/state/showcase/showcase_export_state.h"
#include "app/ui/showcase/showcase_export_actions.h"
#include "app/ui/showcase/showcase_mcp_seams.h"
#include "app/ui/showcase/showcase_scene_access.h"
#include "app/ui/showcase/showcase_viewport.h"
#include "app/vellicor_app/vellicor_mcp_tools.h"
#include "app/viewer_client/bindings/engine_library.h"
#include "app/viewer_client/platform/corvane_view_plugin.h"
#include "app/viewer_client/platform/frame_scheduler.h"
#include "corvane_view_plugin/corvane_view_plugin_c_api.h"
#include "runner/bench/bench_media.h"
#include "runner/bench/bench_showcase.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/core/json_text.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/plugins/plugin_registrar.h"
#include "toolkit/testing/test_support.h"
#include "toolkit/textures/texture_registrar.h"

namespace {

using namespace kestrune;
using namespace std::chrono_literals;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vellicor::bench::median;
using vellicor::bench::minimum;

constexpr const char* kDevice = "phone_island";
const QSize kWindow(1280, 800);

double secondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// One render: its time per frame between the first and the last frame, the whole call per
// frame, its file and the live frames drawn meanwhile.
struct Render {
  bool ok = false;
  std::string error;
  double perFrame = 0;
  double cpuPerFrame = 0;  // CPU seconds of the process, between the same two frames
  double callPerFrame = 0;
  int frames = 0;
  int liveFrames = 0;
  std::string path;
};

// The CPU time of the whole process (every thread: the UI loop, the engine's, the software
// rasteriser's, the encoder's), in seconds.
double processCpuSeconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The times at which the export state heard of each frame, and the process's CPU time then.
class ProgressClock {
 public:
  explicit ProgressClock(toolkit::ProviderContainer& c) {
    subscription_ = c.listen(showcaseExportProvider, [this](const ShowcaseExportState& s) {
      if (s.phase == ShowcaseExportPhase::rendering && s.done > 0 && s.done != last_) {
        last_ = s.done;
        times_.push_back(Clock::now());
        cpu_.push_back(processCpuSeconds());
      }
    });
  }
  void reset() {
    times_.clear();
    cpu_.clear();
    last_ = 0;
  }
  // From the first frame's progress to the last one's, per frame between them.
  double perFrame() const {
    return times_.size() < 2 ? 0 : secondsBetween(times_.front(), times_.back()) / double(times_.size() - 1);
  }
  double cpuPerFrame() const { return cpu_.size() < 2 ? 0 : (cpu_.back() - cpu_.front()) / double(cpu_.size() - 1); }
  std::size_t count() const { return times_.size(); }

 private:
  toolkit::Subscription subscription_;
  std::vector<Clock::time_point> times_;
  std::vector<double> cpu_;
  int last_ = 0;
};

struct Bench {
  QTemporaryDir dir;
  std::unique_ptr<vellicor::bench::InProcessVideoEncoder> encoder;
  toolkit::TextureRegistrar* textures = nullptr;
  ShowcaseAssetCatalog catalog;
  std::shared_ptr<ParseClient> client = std::make_shared<ParseClient>();  // nothing configured: nothing asked
  std::shared_ptr<ShowcaseAssetStore> store;
  toolkit::ProviderContainer c;
  std::unique_ptr<mcp::McpServerNotifier> server;
  ShowcaseTimeline timeline;
  std::unique_ptr<QWidget> window;
  ShowcaseViewport* viewport = nullptr;

  bool setUp(std::string& error) {
    const fs::path root(dir.path().toStdString());
    ::setenv("HOME", (root / "home").c_str(), 1);  // the endpoint file goes there
    toolkit::setPlatformFoldersForTesting(std::make_shared<toolkit::RootedPlatformFolders>(root / "home"));
    AppDataDirectory::resetForTesting();

    viewer::EngineLibrary::setSharedLocation(CORVANE_ENGINE_PATH);
    auto [appSide, platformSide] = toolkit::InProcessMessenger::createPair();
    static toolkit::BinaryMessenger* appMessenger = appSide.release();
    static toolkit::BinaryMessenger* platformMessenger = platformSide.release();
    textures = new toolkit::TextureRegistrar();
    static auto* registrar = new toolkit::PluginRegistrar("corvane_view_plugin", *platformMessenger, *textures);
    CorvaneViewPluginCApiRegisterWithRegistrar(registrar->ref());
    viewer::CorvaneViewPlugin::setMessenger(appMessenger);

    encoder = std::make_unique<vellicor::bench::InProcessVideoEncoder>();

    if (!std::holds_alternative<ShowcaseAvailable>(await(ShowcaseRenderer::instance().probe()))) {
      error = "the 3D renderer is not available";
      return false;
    }
    catalog = await(ShowcaseAssetCatalog::bundled(rootAssetBundle()));
    if (!catalog[kDevice]) {
      error = "no phone in the catalog";
      return false;
    }
    store = std::make_shared<ShowcaseAssetStore>(catalog, std::make_shared<ParseShowcaseRemoteRows>(client));
    vellicor::bench::overrideShowcaseScene(c, catalog, store);

    // An app-icon document whose showcase is the export bench's: three seconds at 30 fps of
    // the starter's move on the phone.
    const std::string id = c.notifier(documentSessionManagerProvider)
                               .openSession(EditorDocumentState{}.copyWith({.name = "Launch"}), std::nullopt, true);
    c.notifier(appIconStudioProvider).start(AppIconBorder::defaults(), AppIconMaskKind::circle, id);
    registerShowcaseEditorCommandBridge(c);
    timeline = showcaseStarterTimeline(0xFF8899AA, kDevice, ShowcasePoseKey{},
                                       showcaseTemplateDeviceScale(catalog, kDevice));
    ShowcaseSettings settings = timeline.settings;
    settings.durationMs = 3000;
    settings.fps = 30;
    timeline = timeline.withSettings(settings);
    c.notifier(appIconStudioProvider).setShowcase(timeline);
    // The export the window makes, at the window's own anti-aliasing choice (fast by default,
    // as the export bench renders).
    c.notifier(showcaseExportAntialiasingProvider).set(false);
    installShowcaseMcpSceneSeams(c);

    mcp::McpServerSetup setup;
    setup.port = 0;
    setup.buildTools = [](toolkit::ProviderContainer& container) {
      return mcp::buildVellicorMcpTools(vellicorMcpHost(container));
    };
    server = std::make_unique<mcp::McpServerNotifier>(c, std::move(setup));
    await(server->start());
    if (!server->state().running) {
      error = "the MCP server did not start";
      return false;
    }
    return true;
  }

  // The viewport in its window, once it has drawn its first frames and its icon is in.
  bool mount() {
    window = std::make_unique<QWidget>();
    window->resize(kWindow);
    viewport = new ShowcaseViewport(textures, c, window.get());
    viewport->setGeometry(QRect(QPoint(0, 0), kWindow));
    window->show();
    return pumpUntil(
        [&] {
          const std::optional<std::int64_t> texture = viewport->textureId();
          return viewport->shownStatus() == ShowcaseSceneStatus::ready && texture && textures->framesShown(*texture) >= 2;
        },
        120s);
  }

  void unmount() {
    if (!viewport) return;
    std::weak_ptr<ShowcaseSceneDriver> driver = viewport->sceneDriver();
    window.reset();  // deletes the viewport
    viewport = nullptr;
    pumpUntil([&] { return driver.expired(); }, 10s);
    pumpUntil([] { return ShowcaseRenderer::instance().inFlightCount() == 0; }, 10s);
  }

  // render_appicon_showcase for the 1080p video over HTTP, as a client asks for it.
  Render mcpRender(ProgressClock& progress) {
    Render out;
    const std::string body =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"render_appicon_showcase",)"
        R"("arguments":{"format":"mp4","resolution":"1080p"}}})";
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(server->server()->port()));
    if (!socket.waitForConnected(5000)) {
      out.error = "no connection to the MCP server";
      return out;
    }
    const int frames0 = viewer::FrameScheduler::instance().frameCount();
    progress.reset();
    const Clock::time_point start = Clock::now();
    socket.write(QByteArray::fromStdString("POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + *server->state().token +
                                           "\r\nContent-Type: application/json\r\nContent-Length: " +
                                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body));
    QByteArray answer;
    pumpUntil(
        [&] {
          answer += socket.readAll();
          return socket.state() == QAbstractSocket::UnconnectedState;
        },
        1800s);
    answer += socket.readAll();
    const double seconds = secondsBetween(start, Clock::now());
    out.liveFrames = viewer::FrameScheduler::instance().frameCount() - frames0;
    const qsizetype at = answer.indexOf("\r\n\r\n");
    const mcp::McpJson reply =
        toolkit::parseJsonTextOrDiscarded<mcp::McpJson>(at < 0 ? std::string() : answer.mid(at + 4).toStdString());
    const mcp::McpJson result = reply.is_object() ? reply.value("result", mcp::McpJson()) : mcp::McpJson();
    if (!result.is_object() || result.contains("isError") || !result.contains("structuredContent")) {
      out.error = "the render failed: " + answer.left(400).toStdString();
      return out;
    }
    out.frames = result["structuredContent"]["frames"];
    out.path = result["structuredContent"]["path"];
    out.perFrame = progress.perFrame();
    out.cpuPerFrame = progress.cpuPerFrame();
    out.callPerFrame = seconds / std::max(out.frames, 1);
    out.ok = progress.count() == std::size_t(out.frames);
    if (!out.ok) out.error = "the render told " + std::to_string(progress.count()) + " frames of " + std::to_string(out.frames);
    return out;
  }

  // The same video with no viewport: the scene the render tool builds then, the window's
  // exporter, the export state's progress.
  Render bareExport(ProgressClock& progress, const std::string& path) {
    Render out;
    std::optional<ShowcaseSceneLease> lease = await(showcaseSceneLease(c));
    if (!lease) {
      out.error = "no headless scene";
      return out;
    }
    ShowcaseExportJobs jobs = c.read(showcaseExportSeamsProvider).makeExporter(lease->driver);
    const ShowcaseStage stage =
        showcaseStageInCatalog(catalog, *catalog[timeline.settings.deviceId], timeline.settings.iconPlacement);
    const int frames = int(showcaseFrameTimes(timeline.settings.durationMs, timeline.settings.fps).size());
    auto& state = c.notifier(showcaseExportProvider);
    VideoExportCancelTokenPtr token = state.begin(ShowcaseExportKind::video, frames);
    const int frames0 = viewer::FrameScheduler::instance().frameCount();
    progress.reset();
    const Clock::time_point start = Clock::now();
    std::optional<std::string> written;
    try {
      written = await(jobs.exportVideo(
          timeline, stage, token, [&state] { state.finishing(); }, [&state](int d, int t) { state.progress(d, t); },
          path, ShowcaseExportResolution::p1080, c.read(showcaseExportAntialiasingProvider)));
    } catch (const std::exception& e) {
      out.error = e.what();
    }
    const double seconds = secondsBetween(start, Clock::now());
    state.end();
    if (lease->release) lease->release();
    out.liveFrames = viewer::FrameScheduler::instance().frameCount() - frames0;
    if (!written) {
      if (out.error.empty()) out.error = "the export was cancelled";
      return out;
    }
    out.frames = frames;
    out.path = *written;
    out.perFrame = progress.perFrame();
    out.cpuPerFrame = progress.cpuPerFrame();
    out.callPerFrame = seconds / frames;
    out.ok = progress.count() == std::size_t(frames);
    return out;
  }

  void tearDown() {
    unmount();
    if (server) await(server->stop());
    server.reset();
    if (ShowcaseRenderer* renderer = ShowcaseRenderer::existing()) await(renderer->disposeNow());
    encoder.reset();
    client->close();
  }
};

int run(int rounds) {
  Bench b;
  std::string error;
  if (!b.setUp(error)) {
    std::printf("%s\n", error.c_str());
    return 1;
  }
  ProgressClock progress(b.c);
  int bareCount = 0;
  const auto live = [&]() -> Render {
    if (!b.mount()) {
      Render failed;
      failed.error = "the viewport showed no live frame";
      return failed;
    }
    Render r = b.mcpRender(progress);
    b.unmount();
    return r;
  };
  const auto bare = [&]() -> Render {
    return b.bareExport(progress, b.dir.filePath(QString("bare-%1.mp4").arg(bareCount++)).toStdString());
  };

  // A warm-up of each side, then the rounds, the order flipped every other round.
  std::vector<double> livePerFrame, barePerFrame, liveCall, bareCall, ratios, liveCpu, bareCpu, cpuRatios;
  std::vector<int> liveFrames;
  Render lastLive, lastBare;
  for (int round = -1; round < rounds; ++round) {
    const bool liveFirst = round % 2 != 0;
    Render first = liveFirst ? live() : bare();
    Render second = liveFirst ? bare() : live();
    Render& l = liveFirst ? first : second;
    Render& e = liveFirst ? second : first;
    if (!l.ok || !e.ok) {
      std::printf("round %d failed: %s\n", round, (!l.ok ? l.error : e.error).c_str());
      b.tearDown();
      return 1;
    }
    if (round < 0) {
      std::printf("warm-up: live %.3f s/frame (CPU %.3f, %d live frames), bare %.3f s/frame (CPU %.3f)\n", l.perFrame,
                  l.cpuPerFrame, l.liveFrames, e.perFrame, e.cpuPerFrame);
      std::fflush(stdout);
      continue;
    }
    livePerFrame.push_back(l.perFrame);
    barePerFrame.push_back(e.perFrame);
    liveCall.push_back(l.callPerFrame);
    bareCall.push_back(e.callPerFrame);
    ratios.push_back(l.perFrame / e.perFrame);
    liveCpu.push_back(l.cpuPerFrame);
    bareCpu.push_back(e.cpuPerFrame);
    cpuRatios.push_back(l.cpuPerFrame / e.cpuPerFrame);
    liveFrames.push_back(l.liveFrames);
    std::printf("round %d (%s first): MCP render beside the live view %.3f s/frame (CPU %.3f, call %.3f, %d live "
                "frames drawn), export without a live view %.3f s/frame (CPU %.3f, call %.3f, %d live frames): ratio "
                "%.3f (CPU %.3f)\n",
                round, liveFirst ? "live" : "bare", l.perFrame, l.cpuPerFrame, l.callPerFrame, l.liveFrames,
                e.perFrame, e.cpuPerFrame, e.callPerFrame, e.liveFrames, ratios.back(), cpuRatios.back());
    std::fflush(stdout);
    lastLive = l;
    lastBare = e;
  }

  // Both videos hold every frame at 1080p and show the same picture.
  const int probe = lastLive.frames / 2;
  const vellicor::bench::VideoReadBack a = vellicor::bench::readVideoBack(lastLive.path, probe);
  const vellicor::bench::VideoReadBack e = vellicor::bench::readVideoBack(lastBare.path, probe);
  const double difference = vellicor::bench::lumaRowsDifference(a, e);
  const bool outputsOk = a.count == lastLive.frames && e.count == lastLive.frames && a.width == 1920 &&
                         a.height == 1080 && e.width == 1920 && e.height == 1080 && difference <= 2.0;
  std::printf("\n%-40s %8s %9s\n", "seconds a frame", "min", "median");
  std::printf("%-40s %8.3f %9.3f\n", "MCP render beside the live view", minimum(livePerFrame), median(livePerFrame));
  std::printf("%-40s %8.3f %9.3f\n", "  (whole call)", minimum(liveCall), median(liveCall));
  std::printf("%-40s %8.3f %9.3f\n", "export without a live view", minimum(barePerFrame), median(barePerFrame));
  std::printf("%-40s %8.3f %9.3f\n", "  (whole call)", minimum(bareCall), median(bareCall));
  std::printf("%-40s %8.3f %9.3f\n", "CPU seconds a frame, MCP render", minimum(liveCpu), median(liveCpu));
  std::printf("%-40s %8.3f %9.3f\n", "CPU seconds a frame, export", minimum(bareCpu), median(bareCpu));
  std::printf("CPU time of the process, MCP render / export: min %.3f, median %.3f\n", minimum(cpuRatios),
              median(cpuRatios));
  std::printf("MCP render / export, round by round: min %.3f, median %.3f (goal <= 1.10); live frames drawn during "
              "the renders: median %.0f; outputs %s (%d frames each, rows %.2f apart)\n",
              minimum(ratios), median(ratios),
              median(std::vector<double>(liveFrames.begin(), liveFrames.end())),
              outputsOk ? "checked" : "DIFFER", a.count, difference);
  b.tearDown();
  return outputsOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[++i]));
  }
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "showcase MCP render bench: needs a display (run it under xvfb-run)\n");
    return 0;  // not a failure of the benchmark run
  }
  QApplication application(argc, argv);
  return run(rounds);
}

// The showcase export's speed on the real engine (run under an X server, software rendering
// where there is no GPU): a 3-second 1080p 30 fps MP4 of the starter phone through the real
// export path, beside its two parts alone on the same frames: the engine rendering and
// reading back the same shots, and the executable's encoder writing the same frames. Then a
// 4K still beside its render plus the PNG encode. Each prints its time; the summary prints
// export / (render + encode), which should stay at or under 1.25.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/core/asset_bundle.h"
#include "app/services/account/parse_client.h"
#include "app/services/export/export_service.h"
#include "app/services/export/native_video_encoder.h"
#include "app/services/export/video_export_service.h"
#include "app/services/showcase/corvane_showcase_backend.h"
#include "app/services/showcase/showcase_asset_store.h"
#include "app/services/showcase/showcase_evaluator.h"
#include "app/services/showcase/showcase_export_pixels.h"
#include "app/services/showcase/showcase_exporter.h"
#include "app/services/showcase/showcase_scene_records.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/services/showcase/showcase_templates.h"
#include "app/viewer_client/bindings/engine_library.h"
#include "app/viewer_client/platform/corvane_view_plugin.h"
#include "corvane_view_plugin/corvane_view_plugin_c_api.h"
#include "runner/media/video_encoder.h"
#include "runner/native_channel.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/plugins/plugin_registrar.h"
#include "toolkit/textures/texture_registrar.h"

namespace {

using namespace kestrune;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The engine, the renderer, the scene driver and the encoder channel of one process.
struct Rig {
  std::unique_ptr<toolkit::BinaryMessenger> viewApp, viewPlatform;
  std::unique_ptr<toolkit::TextureRegistrar> textures;
  std::unique_ptr<toolkit::PluginRegistrar> registrar;
  std::unique_ptr<toolkit::InProcessMessenger> encoderApp, encoderPlatform;
  std::unique_ptr<vellicor::NativeChannel> channel;
  QTimer delivery;
  QTemporaryDir dir;
  std::unique_ptr<ShowcaseRenderer> renderer;
  ShowcaseAssetCatalog catalog;
  std::shared_ptr<ShowcaseAssetStore> store;
  std::shared_ptr<ShowcaseSceneDriver> driver;
  std::unique_ptr<ShowcaseExporter> exporter;
  ShowcaseTimeline timeline;
  ShowcaseStage stage;

  Rig() {
    viewer::EngineLibrary::setSharedLocation(CORVANE_ENGINE_PATH);
    auto [appSide, platformSide] = toolkit::InProcessMessenger::createPair();
    viewApp = std::move(appSide);
    viewPlatform = std::move(platformSide);
    textures = std::make_unique<toolkit::TextureRegistrar>();
    registrar = std::make_unique<toolkit::PluginRegistrar>("corvane_view_plugin", *viewPlatform, *textures);
    CorvaneViewPluginCApiRegisterWithRegistrar(registrar->ref());
    viewer::CorvaneViewPlugin::setMessenger(viewApp.get());

    auto pair = toolkit::InProcessMessenger::createPair();
    encoderApp = std::move(pair.first);
    encoderPlatform = std::move(pair.second);
    channel = std::make_unique<vellicor::NativeChannel>(*encoderPlatform, NativeVideoEncoder::kChannelName,
                                                        &vellicor::handleVideoEncoderCall);
    NativeVideoEncoder::setMessenger(encoderApp.get());
    QObject::connect(&delivery, &QTimer::timeout, [] { vellicor::videoEncoderMediaWorker().DeliverReplies(); });
    delivery.start(1);

    toolkit::setPlatformFoldersForTesting(
        std::make_shared<toolkit::RootedPlatformFolders>(std::filesystem::path(dir.path().toStdString()) / "home"));
    renderer = std::make_unique<ShowcaseRenderer>(std::make_unique<CorvaneShowcaseBackend>());
    if (!std::holds_alternative<ShowcaseAvailable>(toolkit::blockingWait(renderer->probe()))) {
      std::fprintf(stderr, "the showcase renderer is not available here\n");
      std::exit(1);
    }
    catalog = toolkit::blockingWait(ShowcaseAssetCatalog::bundled(rootAssetBundle()));
    store = std::make_shared<ShowcaseAssetStore>(catalog,
                                                 std::make_shared<ParseShowcaseRemoteRows>(std::make_shared<ParseClient>()));
    driver = std::make_shared<ShowcaseSceneDriver>(
        [](ShowcaseCatalogEntry, toolkit::Image, ShowcaseScreenLook) -> QCoro::Task<ShowcaseScreenImages> {
          co_return ShowcaseScreenImages{};
        },
        catalog, [s = store](std::string id) { return s->ensure(std::move(id)); }, nullptr, *renderer);
    exporter = std::make_unique<ShowcaseExporter>(driver, *renderer);

    // Three seconds at 30 fps of the starter's move on the phone.
    timeline = showcaseStarterTimeline(0xFF8899AA, "phone_island", ShowcasePoseKey{},
                                       showcaseTemplateDeviceScale(catalog, "phone_island"));
    ShowcaseSettings settings = timeline.settings;
    settings.durationMs = 3000;
    settings.fps = 30;
    timeline = timeline.withSettings(settings);
    stage = showcaseStageInCatalog(catalog, *catalog[settings.deviceId], settings.iconPlacement);
  }

  ~Rig() {
    driver->dispose();
    toolkit::blockingWait(renderer->disposeNow());
    NativeVideoEncoder::setMessenger(nullptr);
    vellicor::videoEncoderMediaWorker().Shutdown();
  }

  std::vector<std::int64_t> times() const {
    return showcaseFrameTimes(timeline.settings.durationMs, timeline.settings.fps);
  }
  std::string file(const char* name) const { return dir.filePath(name).toStdString(); }
};

Rig& rig() {
  static Rig* r = new Rig();
  return *r;
}

const toolkit::Size k1080(1920, 1080);
const toolkit::Size k4k(3840, 2160);

struct Figures {
  double exportSeconds = 0, renderSeconds = 0, encodeSeconds = 0;
};
Figures video, still;

void report(benchmark::State& state, const Figures& f) {
  state.counters["export_s"] = f.exportSeconds;
  state.counters["render_s"] = f.renderSeconds;
  state.counters["encode_s"] = f.encodeSeconds;
  const double parts = f.renderSeconds + f.encodeSeconds;
  state.counters["ratio"] = parts > 0 ? f.exportSeconds / parts : 0;
}

// The export as the export popover runs it, at 1080p.
void BM_Video1080pExport(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    std::optional<std::string> path = toolkit::blockingWait(r.exporter->_video(
        r.timeline, r.stage, std::make_shared<VideoExportCancelToken>(), {}, {}, r.file("export.mp4"), k1080, false));
    video.exportSeconds = secondsSince(start);
    if (!path) state.SkipWithError("the export was cancelled");
  }
}

// The same shots rendered and read back, kept for the encoder's run.
std::vector<std::vector<std::uint8_t>>& renderedFrames() {
  static std::vector<std::vector<std::uint8_t>> frames;
  return frames;
}

void BM_Video1080pRenderOnly(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    renderedFrames().clear();
    const Clock::time_point start = Clock::now();
    toolkit::blockingWait(r.driver->presentSettled());
    for (std::int64_t t : r.times()) {
      renderedFrames().push_back(toolkit::blockingWait(r.exporter->_frame(r.timeline, r.stage, double(t), k1080, false)));
    }
    video.renderSeconds = secondsSince(start);
  }
}

void BM_Video1080pEncodeOnly(benchmark::State& state) {
  Rig& r = rig();
  if (renderedFrames().empty()) {
    state.SkipWithError("no rendered frames: run with the render benchmark first");
    return;
  }
  for (auto _ : state) {
    VideoExportRequest request;
    request.fps = r.timeline.settings.fps;
    request.frameCount = int(renderedFrames().size());
    request.width = int(k1080.width);
    request.height = int(k1080.height);
    request.outputPath = r.file("encode.mp4");
    request.cancelToken = std::make_shared<VideoExportCancelToken>();
    request.frameAt = [](int i) -> QCoro::Task<std::vector<std::uint8_t>> { co_return renderedFrames()[i]; };
    const Clock::time_point start = Clock::now();
    std::optional<std::string> path = toolkit::blockingWait(VideoExportService().exportMp4Rgba(std::move(request)));
    video.encodeSeconds = secondsSince(start);
    if (!path) state.SkipWithError("the encode was cancelled");
  }
  renderedFrames().clear();
  report(state, video);
  std::printf("MP4 3 s 1080p 30 fps: export %.2f s, render %.2f s, encode %.2f s, export / (render + encode) = %.2f\n",
              video.exportSeconds, video.renderSeconds, video.encodeSeconds,
              video.exportSeconds / (video.renderSeconds + video.encodeSeconds));
}

void BM_Still4kExport(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    toolkit::blockingWait(r.exporter->_still(r.timeline, r.stage, 1500, r.file("still.png"), k4k, false));
    still.exportSeconds = secondsSince(start);
  }
}

void BM_Still4kRenderThenPng(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    toolkit::blockingWait(r.driver->presentSettled());
    std::vector<std::uint8_t> pixels = toolkit::blockingWait(r.exporter->_frame(r.timeline, r.stage, 1500, k4k, false));
    still.renderSeconds = secondsSince(start);
    start = Clock::now();
    toolkit::Image image =
        toolkit::blockingWait(VideoExportService::_imageFromRgba(std::move(pixels), int(k4k.width), int(k4k.height)));
    const ShowcaseShot shot = evaluateShowcase(r.timeline, 1500, r.stage);
    const std::vector<std::uint8_t> png =
        toolkit::blockingWait(ExportService().encode(image, Color::fromArgb(shot.backdropColor)));
    still.encodeSeconds = secondsSince(start);
    benchmark::DoNotOptimize(png.data());
  }
  report(state, still);
  std::printf("PNG 4K still: export %.2f s, render %.2f s, PNG encode %.2f s, export / (render + encode) = %.2f\n",
              still.exportSeconds, still.renderSeconds, still.encodeSeconds,
              still.exportSeconds / (still.renderSeconds + still.encodeSeconds));
}

// In this order: the encoder's run takes the frames the render run kept.
BENCHMARK(BM_Video1080pExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Video1080pRenderOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Video1080pEncodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Still4kExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Still4kRenderThenPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

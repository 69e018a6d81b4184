// The showcase export's speed on the real engine (run under an X server, software rendering
// where there is no GPU): a 3-second 1080p 30 fps MP4 of the starter phone through the real
// export path, beside its two parts alone on the same frames: the engine rendering and
// reading back the same shots (each frame let go once read, as the export lets go of a frame
// once it is encoded), and the executable's encoder writing frames rendered once beforehand
// (a fresh copy of them made before its clock starts, each frame taken out of it, handed over
// and let go as the export's rendered frames are).
// Then a 4K still beside its render plus the PNG encode. Every phase runs three times, the
// phases in turn and in the opposite order every other round; the summary prints each
// phase's minimum and median and export / (render + encode) from both, which should stay at
// or under 1.25. Every output is read back: the videos must hold every frame at the export's
// size and show the same frame alike, the stills must decode to the same picture.
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/core/asset_bundle.h"
#include "app/online/account/parse_client.h"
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
#include "runner/bench/bench_media.h"
#include "runner/bench/bench_showcase.h"
#include "runner/media/video_encoder.h"
#include "runner/native_channel.h"
#include "toolkit/raster/image_codec.h"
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
  vellicor::bench::InProcessVideoEncoder encoder;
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
        [](ShowcaseCatalogEntry, toolkit::Image, ShowcaseScreenLook,
           toolkit::CancellationToken) -> QCoro::Task<ShowcaseScreenImages> {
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
constexpr int kRounds = 3;

using vellicor::bench::median;
using vellicor::bench::minimum;

struct Phase {
  const char* name;
  std::function<bool()> run;  // false when the phase failed
  std::vector<double> seconds;
  std::function<void()> prepare = [] {};  // before the clock starts
};

using Frames = std::vector<std::vector<std::uint8_t>>;

// The shots of the video rendered once, untimed, for the encoder's phase.
Frames& renderedFrames() {
  static Frames frames;
  return frames;
}

// The copy of them that one run of the encoder's phase takes its frames out of.
Frames& framesToEncode() {
  static Frames frames;
  return frames;
}

QCoro::Task<std::vector<std::uint8_t>> takeFrameToEncode(int index) {
  co_return std::move(framesToEncode()[std::size_t(index)]);
}

int run() {
  Rig& r = rig();
  const std::string exportPath = r.file("export.mp4"), encodePath = r.file("encode.mp4");
  const std::string stillPath = r.file("still.png");
  std::vector<std::uint8_t> stillPng;
  std::size_t renderedBytes = 0;

  toolkit::blockingWait(r.driver->presentSettled());
  for (std::int64_t t : r.times()) {
    renderedFrames().push_back(toolkit::blockingWait(r.exporter->_frame(r.timeline, r.stage, double(t), k1080, false)));
  }

  std::vector<Phase> phases;
  phases.push_back({"video export", [&] {
                      return toolkit::blockingWait(r.exporter->exportVideoAtSize(r.timeline, r.stage,
                                                                                 std::make_shared<VideoExportCancelToken>(), {},
                                                                                 {}, exportPath, k1080, false))
                          .has_value();
                    }});
  phases.push_back({"video render only", [&] {
                      toolkit::blockingWait(r.driver->presentSettled());
                      renderedBytes = 0;
                      for (std::int64_t t : r.times()) {
                        std::vector<std::uint8_t> frame =
                            toolkit::blockingWait(r.exporter->_frame(r.timeline, r.stage, double(t), k1080, false));
                        renderedBytes += frame.size();
                      }
                      return renderedBytes == r.times().size() * std::size_t(k1080.width * k1080.height * 4);
                    }});
  phases.push_back({"video encode only", [&] {
                      VideoExportRequest request;
                      request.fps = r.timeline.settings.fps;
                      request.frameCount = int(renderedFrames().size());
                      request.width = int(k1080.width);
                      request.height = int(k1080.height);
                      request.outputPath = encodePath;
                      request.cancelToken = std::make_shared<VideoExportCancelToken>();
                      request.frameAt = &takeFrameToEncode;
                      return toolkit::blockingWait(VideoExportService().exportMp4Rgba(std::move(request))).has_value();
                    },
                    {},
                    [] { framesToEncode() = renderedFrames(); }});
  phases.push_back({"still export", [&] {
                      toolkit::blockingWait(r.exporter->exportFrameAtSize(r.timeline, r.stage, 1500, stillPath, k4k, false));
                      return std::filesystem::exists(stillPath);
                    }});
  phases.push_back({"still render", [&] {
                      toolkit::blockingWait(r.driver->presentSettled());
                      std::vector<std::uint8_t> pixels =
                          toolkit::blockingWait(r.exporter->_frame(r.timeline, r.stage, 1500, k4k, false));
                      renderedFrames().emplace_back(std::move(pixels));  // handed to the next phase
                      return true;
                    }});
  phases.push_back({"still PNG encode", [&] {
                      std::vector<std::uint8_t> pixels = std::move(renderedFrames().back());
                      renderedFrames().pop_back();
                      toolkit::Image image = toolkit::blockingWait(
                          VideoExportService::imageFromRgba(std::move(pixels), int(k4k.width), int(k4k.height)));
                      const ShowcaseShot shot = evaluateShowcase(r.timeline, 1500, r.stage);
                      stillPng = toolkit::blockingWait(ExportService().encode(image, Color::fromArgb(shot.backdropColor)));
                      return !stillPng.empty();
                    }});
  // The still's render hands its frame to the encode, so those two stay in that order.
  const std::vector<std::vector<int>> orders = {{0, 1, 2, 3, 4, 5}, {3, 4, 5, 2, 1, 0}};
  for (int round = 0; round < kRounds; ++round) {
    for (int i : orders[std::size_t(round % 2)]) {
      Phase& phase = phases[std::size_t(i)];
      phase.prepare();
      const Clock::time_point start = Clock::now();
      const bool ok = phase.run();
      phase.seconds.push_back(secondsSince(start));
      framesToEncode().clear();
      if (!ok) {
        std::printf("%s failed\n", phase.name);
        return 1;
      }
    }
  }
  renderedFrames().clear();

  // The outputs: every frame at the export's size, the two videos alike, the two stills equal.
  const int probe = int(r.times().size() / 2);
  const vellicor::bench::VideoReadBack exported = vellicor::bench::readVideoBack(exportPath, probe);
  const vellicor::bench::VideoReadBack encoded = vellicor::bench::readVideoBack(encodePath, probe);
  const int frames = int(r.times().size());
  const bool videosOk = exported.count == frames && encoded.count == frames && exported.width == 1920 &&
                        exported.height == 1080 && vellicor::bench::lumaRowsDifference(exported, encoded) <= 2.0;
  bool stillsOk = false;
  try {
    std::ifstream in(stillPath, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    const toolkit::RgbaImage a = toolkit::decodeImage(file).image, b = toolkit::decodeImage(stillPng).image;
    stillsOk = a.width() == 3840 && a.height() == 2160 && a == b;
  } catch (const std::exception& e) {
    std::printf("a still does not decode: %s\n", e.what());
  }

  std::printf("\n%-18s %8s %9s\n", "seconds", "min", "median");
  for (const Phase& p : phases) std::printf("%-18s %8.2f %9.2f\n", p.name, minimum(p.seconds), median(p.seconds));
  auto ratio = [&](int whole, int a, int b, auto pick) {
    return pick(phases[std::size_t(whole)].seconds) / (pick(phases[std::size_t(a)].seconds) + pick(phases[std::size_t(b)].seconds));
  };
  std::printf("MP4 3 s 1080p 30 fps: export / (render + encode) = %.2f (min), %.2f (median); %d frames each, %s\n",
              ratio(0, 1, 2, minimum), ratio(0, 1, 2, median), exported.count,
              videosOk ? "outputs checked" : "OUTPUTS DIFFER");
  std::printf("PNG 4K still: export / (render + encode) = %.2f (min), %.2f (median); %s\n", ratio(3, 4, 5, minimum),
              ratio(3, 4, 5, median), stillsOk ? "the two stills are equal" : "THE STILLS DIFFER");
  return videosOk && stillsOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return run();
}

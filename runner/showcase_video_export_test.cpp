// Showcase video export end to end: a phone of the shipped catalog rendered by the real
// engine (under the test X server) through the scene driver, renderer and backend, frame
// by frame into the executable's real H.264 encoder; ffprobe reads the file. A cancel
// part-way leaves no file.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/asset_bundle.h"
#include "app/services/account/parse_client.h"
#include "app/services/export/native_video_encoder.h"
#include "app/services/showcase/corvane_showcase_backend.h"
#include "app/services/showcase/showcase_asset_store.h"
#include "app/services/showcase/showcase_exporter.h"
#include "app/services/showcase/showcase_export_pixels.h"
#include "app/services/showcase/showcase_scene_records.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/services/showcase/showcase_templates.h"
#include "app/services/storage/app_data_directory.h"
#include "app/viewer_client/bindings/engine_library.h"
#include "app/viewer_client/platform/corvane_view_plugin.h"
#include "corvane_view_plugin/corvane_view_plugin_c_api.h"
#include "runner/media/video_encoder.h"
#include "runner/native_channel.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/plugins/plugin_registrar.h"
#include "toolkit/testing/test_support.h"
#include "toolkit/textures/texture_registrar.h"

namespace vellicor {
namespace {

using namespace kestrune;
using toolkit::testing::await;
namespace fs = std::filesystem;

QJsonObject probeStream(const std::string& path) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_streams", "-of", "json",
                          QString::fromStdString(path)});
  EXPECT_TRUE(probe.waitForFinished(60000));
  return QJsonDocument::fromJson(probe.readAllStandardOutput()).object()["streams"].toArray().at(0).toObject();
}

class ShowcaseVideoExport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (registrar) return;
    viewer::EngineLibrary::setSharedLocation(CORVANE_ENGINE_PATH);
    auto [appSide, platformSide] = toolkit::InProcessMessenger::createPair();
    viewMessenger = appSide.release();
    pluginMessenger = platformSide.release();
    textures = new toolkit::TextureRegistrar();
    registrar = new toolkit::PluginRegistrar("corvane_view_plugin", *pluginMessenger, *textures);
    CorvaneViewPluginCApiRegisterWithRegistrar(registrar->ref());
    viewer::CorvaneViewPlugin::setMessenger(viewMessenger);
  }

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    toolkit::setPlatformFoldersForTesting(
        std::make_shared<toolkit::RootedPlatformFolders>(fs::path(dir.path().toStdString()) / "home"));
    AppDataDirectory::resetForTesting();
    auto pair = toolkit::InProcessMessenger::createPair();
    encoderApp = std::move(pair.first);
    encoderPlatform = std::move(pair.second);
    channel = std::make_unique<NativeChannel>(*encoderPlatform, NativeVideoEncoder::kChannelName,
                                              &handleVideoEncoderCall);
    NativeVideoEncoder::setMessenger(encoderApp.get());
    // Without a main window the encoder's replies are delivered by a timer on this thread.
    QObject::connect(&delivery, &QTimer::timeout, [] { videoEncoderMediaWorker().DeliverReplies(); });
    delivery.start(2);

    renderer = std::make_unique<ShowcaseRenderer>(std::make_unique<CorvaneShowcaseBackend>());
    ASSERT_EQ(await(renderer->probe()), ShowcaseRendererAvailability(ShowcaseAvailable{}));
    catalog = await(ShowcaseAssetCatalog::bundled(rootAssetBundle()));
    auto client = std::make_shared<ParseClient>();  // no backend is configured: nothing is asked
    store = std::make_shared<ShowcaseAssetStore>(catalog, std::make_shared<ParseShowcaseRemoteRows>(client));
    driver = std::make_shared<ShowcaseSceneDriver>(
        [](ShowcaseCatalogEntry, toolkit::Image, ShowcaseScreenLook) -> QCoro::Task<ShowcaseScreenImages> {
          co_return ShowcaseScreenImages{};
        },
        catalog, [s = store](std::string id) { return s->ensure(std::move(id)); }, nullptr, *renderer);
    timeline = showcaseStarterTimeline(1, "phone_island", ShowcasePoseKey{},
                                       showcaseTemplateDeviceScale(catalog, "phone_island"));
    timeline.settings.aspect = ShowcaseAspect::landscape16x9;
    timeline.settings.durationMs = 1000;
    timeline.settings.fps = 30;
    stage = showcaseStageInCatalog(catalog, *catalog["phone_island"], timeline.settings.iconPlacement);
  }

  void TearDown() override {
    if (driver) driver->dispose();
    if (renderer) await(renderer->disposeNow());
    NativeVideoEncoder::setMessenger(nullptr);
    videoEncoderMediaWorker().Shutdown();
    AppDataDirectory::resetForTesting();
    toolkit::setPlatformFoldersForTesting(nullptr);
  }

  static inline toolkit::BinaryMessenger* viewMessenger = nullptr;
  static inline toolkit::BinaryMessenger* pluginMessenger = nullptr;
  static inline toolkit::TextureRegistrar* textures = nullptr;
  static inline toolkit::PluginRegistrar* registrar = nullptr;

  QTemporaryDir dir;
  std::unique_ptr<toolkit::InProcessMessenger> encoderApp, encoderPlatform;
  std::unique_ptr<NativeChannel> channel;
  QTimer delivery;
  std::unique_ptr<ShowcaseRenderer> renderer;
  ShowcaseAssetCatalog catalog;
  std::shared_ptr<ShowcaseAssetStore> store;
  std::shared_ptr<ShowcaseSceneDriver> driver;
  ShowcaseTimeline timeline;
  ShowcaseStage stage;
};

TEST_F(ShowcaseVideoExport, OneSecondAtThirtyFramesIsAnH264FileWithAFramePerFrameTime) {
  ShowcaseExporter exporter(driver, *renderer);
  const std::string path = dir.filePath("showcase.mp4").toStdString();
  std::vector<int> progress;
  int finishing = 0;
  const auto written = await(exporter._video(
      timeline, stage, std::make_shared<VideoExportCancelToken>(), [&] { ++finishing; },
      [&](int done, int total) {
        progress.push_back(done);
        EXPECT_EQ(total, 31);
      },
      path, toolkit::Size(64, 36), true));
  ASSERT_EQ(written, path);
  EXPECT_EQ(finishing, 1);
  ASSERT_EQ(progress.size(), 31u);
  EXPECT_EQ(progress.back(), 31);

  const QJsonObject stream = probeStream(path);
  EXPECT_EQ(stream["codec_name"].toString(), "h264");
  EXPECT_EQ(stream["width"].toInt(), 64);
  EXPECT_EQ(stream["height"].toInt(), 36);
  EXPECT_EQ(stream["avg_frame_rate"].toString(), "30/1");
  EXPECT_EQ(stream["nb_read_frames"].toString().toStdString(),
            std::to_string(showcaseFrameTimes(1000, 30).size()));
}

TEST_F(ShowcaseVideoExport, ACancelPartWayLeavesNoFile) {
  ShowcaseExporter exporter(driver, *renderer);
  const std::string path = dir.filePath("cancelled.mp4").toStdString();
  auto token = std::make_shared<VideoExportCancelToken>();
  int done = 0;
  const auto written = await(exporter._video(
      timeline, stage, token, [] {},
      [&](int d, int) {
        done = d;
        if (d == 5) token->cancel();
      },
      path, toolkit::Size(64, 36), false));
  EXPECT_EQ(written, std::nullopt);
  EXPECT_EQ(done, 5);
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace vellicor

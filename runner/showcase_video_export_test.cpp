// Showcase video export end to end: a phone of the shipped catalog rendered by the real
// engine (under the test X server) through the scene driver, renderer and backend, frame
// by frame into the executable's real H.264 encoder; ffprobe reads the file. A cancel
// part-way leaves no file. The export action runs the same way from the user's side: a
// 1 s showcase at 30 fps to MP4 and a PNG at the export size, and a cancel mid-video.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/asset_bundle.h"
#include "app/online/account/parse_client.h"
#include "app/online/analytics/analytics_service.h"
#include "app/services/export/native_video_encoder.h"
#include "app/services/showcase/corvane_showcase_backend.h"
#include "app/services/showcase/showcase_asset_store.h"
#include "app/services/showcase/showcase_exporter.h"
#include "app/services/showcase/showcase_export_pixels.h"
#include "app/services/showcase/showcase_scene_records.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/services/showcase/showcase_templates.h"
#include "app/core/app_data_directory.h"
#include "app/state/showcase/showcase_export_state.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/ui/showcase/showcase_export_actions.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/viewer_client/bindings/engine_library.h"
#include "app/viewer_client/platform/corvane_view_plugin.h"
#include "app/viewer_client/platform/in_process_view_plugin_test.h"
#include "corvane_view_plugin/corvane_view_plugin_c_api.h"
#include "runner/media/video_encoder.h"
#include "runner/native_channel.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/plugins/plugin_registrar.h"
#include "toolkit/testing/test_support.h"
#include "toolkit/textures/texture_registrar.h"

namespace vellicor {
namespace {

using namespace kestrune;
using toolkit::testing::await;
namespace fs = std::filesystem;

// Asks ffprobe about the first video stream and returns its JSON object. With -count_frames
// ffprobe decodes the stream and reports nb_read_frames, so the tests compare frames that can be
// decoded, not a number from the file's header. When there is no output or no stream, the Qt JSON
// accessors fall through to an empty object, and callers then see empty strings and zeros, not a
// crash.
QJsonObject showcaseVideoExportProbeStream(const std::string& path) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_streams", "-of", "json",
                          QString::fromStdString(path)});
  // False on a time-out and also when ffprobe cannot be started. A fatal ASSERT would not compile
  // here, since it needs a function that returns void.
  EXPECT_TRUE(probe.waitForFinished(60000));
  return QJsonDocument::fromJson(probe.readAllStandardOutput()).object()["streams"].toArray().at(0).toObject();
}

// Builds the whole export chain for each test: encoder channel, renderer, driver, timeline and
// stage. Tests change only the members they need before exporting.
class ShowcaseVideoExport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Shared with the other engine tests of the process.
    viewer::testing::inProcessViewPlugin(CORVANE_ENGINE_PATH);
  }

  // A fatal failure at any step here skips the test body, but TearDown still runs, so it has to
  // cope with members that were not set yet.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    toolkit::setPlatformFoldersForTesting(
        std::make_shared<toolkit::RootedPlatformFolders>(fs::path(dir.path().toStdString()) / "home"));
    AppDataDirectory::resetForTesting();
    // Both ends of the channel live in this process: the app side of the encoder sends through
    // encoderApp, and NativeChannel answers on encoderPlatform with the runner's real handler.
    auto pair = toolkit::InProcessMessenger::createPair();
    encoderApp = std::move(pair.first);
    encoderPlatform = std::move(pair.second);
    channel = std::make_unique<NativeChannel>(*encoderPlatform, NativeVideoEncoder::kChannelName,
                                              &handleVideoEncoderCall);
    NativeVideoEncoder::setMessenger(encoderApp.get());
    // Without a main window the encoder's replies are delivered by a timer on this thread.
    QObject::connect(&delivery, &QTimer::timeout, [] { videoEncoderMediaWorker().DeliverReplies(); });
    // The timer fires only while this thread's event loop turns, so a test that blocks the thread
    // instead of awaiting gets no encoder replies.
    delivery.start(2);

    renderer = std::make_unique<ShowcaseRenderer>(std::make_unique<CorvaneShowcaseBackend>());
    ASSERT_EQ(await(renderer->probe()), ShowcaseRendererAvailability(ShowcaseAvailable{}));
    catalog = await(ShowcaseAssetCatalog::bundled(rootAssetBundle()));
    auto client = std::make_shared<ParseClient>();  // no backend is configured: nothing is asked
    store = std::make_shared<ShowcaseAssetStore>(catalog, std::make_shared<ParseShowcaseRemoteRows>(client));
    // Empty screen images are answered at once, so no test depends on what the phone's screen
    // shows. The asset callback keeps its own shared reference to the store.
    driver = std::make_shared<ShowcaseSceneDriver>(
        [](ShowcaseCatalogEntry, toolkit::Image, ShowcaseScreenLook,
           toolkit::CancellationToken) -> QCoro::Task<ShowcaseScreenImages> {
          co_return ShowcaseScreenImages{};
        },
        catalog, [s = store](std::string id) { return s->ensure(std::move(id)); }, nullptr, *renderer);
    // At 30 fps, 1000 ms hold 30 intervals, and with a frame at both ends that makes 31 frames, at
    // 0, 1/30 and so on up to 1 s. The tests' expected counts come from this duration and rate.
    timeline = showcaseStarterTimeline(1, "phone_island", ShowcasePoseKey{},
                                       showcaseTemplateDeviceScale(catalog, "phone_island"));
    timeline.settings.aspect = ShowcaseAspect::landscape16x9;
    timeline.settings.durationMs = 1000;
    timeline.settings.fps = 30;
    // Computed after the settings are in place, since it takes the icon placement from them. The
    // aspect is not an input, so a test may change that later and keep this stage.
    stage = showcaseStageInCatalog(catalog, *catalog["phone_island"], timeline.settings.iconPlacement);
  }

  // The order matters: the driver was built on the renderer and goes first, and the renderer's
  // disposal is awaited. The encoder's messenger is a raw pointer to encoderApp, so it is cleared
  // before the members are destroyed.
  void TearDown() override {
    if (driver) driver->dispose();
    if (renderer) await(renderer->disposeNow());
    NativeVideoEncoder::setMessenger(nullptr);
    videoEncoderMediaWorker().Shutdown();
    AppDataDirectory::resetForTesting();
    toolkit::setPlatformFoldersForTesting(nullptr);
  }


  // Declared first and so destroyed last: the folder is removed only after the objects below,
  // which may still have files in it, are gone.
  QTemporaryDir dir;
  std::unique_ptr<toolkit::InProcessMessenger> encoderApp, encoderPlatform;
  // Built on *encoderPlatform, so it has to stay declared after the messengers to be destroyed
  // before them. The driver stands after the renderer for the same reason.
  std::unique_ptr<NativeChannel> channel;
  QTimer delivery;
  std::unique_ptr<ShowcaseRenderer> renderer;
  ShowcaseAssetCatalog catalog;
  std::shared_ptr<ShowcaseAssetStore> store;
  std::shared_ptr<ShowcaseSceneDriver> driver;
  ShowcaseTimeline timeline;
  ShowcaseStage stage;
};

// The size of 64 by 36 keeps the timeline's 16:9 shape while software rendering stays quick. The
// last argument turns antialiasing on; the other tests at this size leave it off.
TEST_F(ShowcaseVideoExport, OneSecondAtThirtyFramesIsAnH264FileWithAFramePerFrameTime) {
  ShowcaseExporter exporter(driver, *renderer);
  const std::string path = dir.filePath("showcase.mp4").toStdString();
  std::vector<int> progress;
  int finishing = 0;
  const auto written = await(exporter.exportVideoAtSize(
      timeline, stage, std::make_shared<VideoExportCancelToken>(), [&] { ++finishing; },
      [&](int done, int total) {
        progress.push_back(done);
        EXPECT_EQ(total, 31);
      },
      path, toolkit::Size(64, 36), true));
  ASSERT_EQ(written, path);
  EXPECT_EQ(finishing, 1);
  // Progress comes once per frame and counts finished frames from 1, so the last call says 31 of
  // 31.
  ASSERT_EQ(progress.size(), 31u);
  EXPECT_EQ(progress.back(), 31);

  const QJsonObject stream = showcaseVideoExportProbeStream(path);
  EXPECT_EQ(stream["codec_name"].toString(), "h264");
  EXPECT_EQ(stream["width"].toInt(), 64);
  EXPECT_EQ(stream["height"].toInt(), 36);
  // ffprobe gives the rate as a fraction in a string, and the frame count as a string too, hence
  // the text comparisons.
  EXPECT_EQ(stream["avg_frame_rate"].toString(), "30/1");
  EXPECT_EQ(stream["nb_read_frames"].toString().toStdString(),
            std::to_string(showcaseFrameTimes(1000, 30).size()));
}

// The end-to-end tests' hold on videos: the first frames of the showcase, each written at its
// own time, and the file as long as those frames; without it, every frame of the showcase.
TEST_F(ShowcaseVideoExport, TheEndToEndTestsHoldWritesTheFirstFramesAtTheirTimesAndNoHoldWritesThemAll) {
  // The limit lives outside the fixture, so it is lifted by a destructor: a failing ASSERT returns
  // early from the test, and a limit left behind would shorten the videos of later tests.
  struct Reset {
    ~Reset() { setShowcaseVideoFrameLimitForTests(std::nullopt); }
  } reset;
  struct Case {
    std::optional<int> limit;
    int frames;
  };
  // The limited case runs first, so the second one also shows that nullopt lifts a limit that was
  // set before.
  for (const Case& c : {Case{10, 10}, Case{std::nullopt, 31}}) {
    const std::string name = c.limit ? "first " + std::to_string(*c.limit) + " frames" : std::string("every frame");
    setShowcaseVideoFrameLimitForTests(c.limit);
    ShowcaseExporter exporter(driver, *renderer);
    const std::string path = dir.filePath(QString::fromStdString(name + ".mp4")).toStdString();
    std::vector<int> totals;
    int done = 0;
    const auto written = await(exporter.exportVideoAtSize(
        timeline, stage, std::make_shared<VideoExportCancelToken>(), [] {},
        [&](int d, int total) {
          done = d;
          totals.push_back(total);
        },
        path, toolkit::Size(64, 36), false));
    ASSERT_EQ(written, path) << name;
    EXPECT_EQ(done, c.frames) << name;
    // The total reported is the limited one from the first call on: with a limit of 10, ten calls
    // each say 10, never 31.
    EXPECT_EQ(totals, std::vector<int>(std::size_t(c.frames), c.frames)) << name;

    const QJsonObject stream = showcaseVideoExportProbeStream(path);
    EXPECT_EQ(stream["codec_name"].toString(), "h264") << name;
    EXPECT_EQ(stream["nb_read_frames"].toString().toInt(), c.frames) << name;
    // The last frame is shown for its own 1/30 s as well, so 10 frames last 0.333 s and 31 frames
    // last 1.033 s, not 1 s.
    EXPECT_NEAR(stream["duration"].toString().toDouble(), c.frames / 30.0, 0.001) << name << ": the duration written";
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of", "json",
                            QString::fromStdString(path)});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QJsonArray frames = QJsonDocument::fromJson(probe.readAllStandardOutput()).object()["frames"].toArray();
    ASSERT_EQ(frames.size(), c.frames) << name;
    // Frame 9 belongs at 0.3 s in both cases. If the ten frames were spread over the whole second,
    // frame 1 would come at 0.111 s instead of 0.033 s, far outside the half millisecond allowed.
    for (int i = 0; i < c.frames; ++i)
      EXPECT_NEAR(frames.at(i).toObject()["pts_time"].toString().toDouble(), i / 30.0, 0.0005) << name << ", frame " << i;
  }
}

TEST_F(ShowcaseVideoExport, ACancelPartWayLeavesNoFile) {
  ShowcaseExporter exporter(driver, *renderer);
  const std::string path = dir.filePath("cancelled.mp4").toStdString();
  auto token = std::make_shared<VideoExportCancelToken>();
  int done = 0;
  const auto written = await(exporter.exportVideoAtSize(
      timeline, stage, token, [] {},
      [&](int d, int) {
        done = d;
        // Cancels from inside the progress call, with five frames done and 26 to go. That done is
        // still 5 afterwards shows that no further frame was reported.
        if (d == 5) token->cancel();
      },
      path, toolkit::Size(64, 36), false));
  EXPECT_EQ(written, std::nullopt);
  EXPECT_EQ(done, 5);
  EXPECT_FALSE(fs::exists(path));
}


// The export action from the user's side over the real exporter, renderer and encoder: the
// file steps answer paths in the test's folder, the exporter is the real one on the
// fixture's renderer (stills at the export size, videos smaller), and the live viewport is
// the driver and a count of presentations.
class ShowcaseExportAction : public ShowcaseVideoExport {
 protected:
  // Used by the exporter seam and by the video test's expectation, so that both follow the same
  // scale.
  static toolkit::Size smallVideoSize(toolkit::Size exportSize) {
    return toolkit::Size(exportSize.width / 15, exportSize.height / 15);
  }

  void SetUp() override {
    ShowcaseVideoExport::SetUp();
    // The notice controller is one instance for the process, and notices left by an earlier test
    // would break the exact comparisons of noticeTexts().
    KestruneNoticeController::instance().resetForTesting();
    // Square after the base chose 16:9: the export sizes expected below are those of a square
    // picture.
    timeline.settings.aspect = ShowcaseAspect::square;
    // The overrides capture the fixture and copy the timeline and the stage when the provider is
    // built, not here.
    container.overrideWith(showcaseTimelineProvider, [this](toolkit::Ref&) { return std::optional(timeline); });
    container.overrideWith(showcaseStageProvider, [this](toolkit::Ref&) { return std::optional(stage); });
    // The preferences start empty, so the action runs at the notifier's default resolution, which
    // the tests expect to be p1080.
    container.overrideWith(showcaseExportResolutionProvider,
                           [this](toolkit::Ref&) { return std::make_unique<ShowcaseExportResolutionNotifier>(prefs); });
    container.overrideWith(showcaseExportAntialiasingProvider, [this](toolkit::Ref&) {
      return std::make_unique<ShowcaseExportAntialiasingNotifier>(prefs);
    });
    // The action has to run with a null analytics service.
    container.overrideWith(analyticsServiceProvider, [](toolkit::Ref&) { return std::shared_ptr<AnalyticsService>(); });
    container.overrideWith(showcaseExportSeamsProvider, [this](toolkit::Ref&) {
      ShowcaseExportSeams seams;
      // Stands in for the file dialog and accepts the suggested name at once. The action supplies
      // the base name, so the paths the tests look for also check that name.
      seams.pickVideoPath = [this](std::string base) -> QCoro::Task<std::optional<std::string>> {
        co_return dir.filePath(QString::fromStdString(base + ".mp4")).toStdString();
      };
      seams.pickPngPath = [this](std::string name) -> QCoro::Task<std::optional<std::string>> {
        co_return dir.filePath(QString::fromStdString(name + ".png")).toStdString();
      };
      // Both jobs hold the exporter by shared pointer, so it lives as long as either of them is
      // kept, even after this function has returned.
      seams.makeExporter = [this](std::shared_ptr<ShowcaseSceneDriver> d) {
        auto exporter = std::make_shared<ShowcaseExporter>(std::move(d), *renderer);
        ShowcaseExportJobs jobs;
        // The resolution is passed on unchanged, so a still has the full export size, unlike the
        // videos below.
        jobs.exportFrame = [exporter](ShowcaseTimeline t, ShowcaseStage s, double ms, std::string path,
                                      ShowcaseExportResolution r, bool aa) {
          return exporter->exportFrame(std::move(t), std::move(s), ms, std::move(path), r, aa);
        };
        // Video frames at a fifteenth of the export size in each direction, so that 31 of
        // them render in a moment in software.
        jobs.exportVideo = [exporter](ShowcaseTimeline t, ShowcaseStage s, VideoExportCancelTokenPtr token,
                                      std::function<void()> onFinishing, std::function<void(int, int)> onProgress,
                                      std::string path, ShowcaseExportResolution r, bool aa) {
          // Taken before the call because the call moves t: argument evaluation order is not
          // fixed, so working out the size among the arguments could read an emptied timeline.
          const toolkit::Size size = smallVideoSize(ShowcaseExporter::sizeOf(t, r));
          return exporter->exportVideoAtSize(std::move(t), std::move(s), std::move(token), std::move(onFinishing),
                                             std::move(onProgress), std::move(path), size, aa);
        };
        return jobs;
      };
      return seams;
    });
    viewport.sceneDriver = [this] { return driver; };
    // The tests expect exactly one presentation per export, whether it is saved or cancelled.
    viewport.presentCurrent = [this] { ++presents; };
  }
  void TearDown() override {
    KestruneNoticeController::instance().resetForTesting();
    ShowcaseVideoExport::TearDown();
  }

  // The tests compare the whole list, so an extra notice fails them just as a missing one does.
  std::vector<std::string> noticeTexts() const {
    std::vector<std::string> out;
    for (const auto& n : KestruneNoticeController::instance().notices()) out.push_back(n.text);
    return out;
  }

  // Declared before the container, whose notifiers were given these preferences, so the container
  // is destroyed first.
  toolkit::InMemoryPreferences prefs;
  toolkit::ProviderContainer container;
  ShowcaseExportViewport viewport;
  int presents = 0;
};

TEST_F(ShowcaseExportAction, AOneSecondVideoIsAnH264FileWithAFramePerFrameTime) {
  await(runShowcaseExport(container, ShowcaseExportKind::video, viewport));
  const std::string path = dir.filePath("App icon showcase.mp4").toStdString();
  EXPECT_EQ(noticeTexts(), std::vector<std::string>{"Saved \"App icon showcase.mp4\""});
  EXPECT_EQ(container.read(showcaseExportProvider), ShowcaseExportState::idle);
  EXPECT_EQ(presents, 1);
  ASSERT_TRUE(fs::exists(path));

  const toolkit::Size size =
      smallVideoSize(showcaseExportSize(ShowcaseAspect::square, ShowcaseExportResolution::p1080));
  // Pins the scale itself: 1080 / 15 = 72 in each direction. Without it a wrong smallVideoSize
  // would shift the expectation along with the video.
  ASSERT_EQ(size, toolkit::Size(72, 72));
  const QJsonObject stream = showcaseVideoExportProbeStream(path);
  EXPECT_EQ(stream["codec_name"].toString(), "h264");
  EXPECT_EQ(stream["width"].toInt(), int(size.width));
  EXPECT_EQ(stream["height"].toInt(), int(size.height));
  EXPECT_EQ(stream["avg_frame_rate"].toString(), "30/1");
  EXPECT_EQ(stream["nb_read_frames"].toString().toStdString(), std::to_string(showcaseFrameTimes(1000, 30).size()));
}

TEST_F(ShowcaseExportAction, AFrameIsAPngOfTheExportSizeWithThePhoneInIt) {
  await(runShowcaseExport(container, ShowcaseExportKind::frame, viewport));
  // A still's name carries its time in the showcase; nothing here moves the playhead, so that is
  // 0.00 s.
  const std::string path = dir.filePath("App icon showcase 0.00s.png").toStdString();
  EXPECT_EQ(noticeTexts(), std::vector<std::string>{"Saved \"App icon showcase 0.00s.png\""});
  EXPECT_EQ(container.read(showcaseExportProvider), ShowcaseExportState::idle);
  EXPECT_EQ(presents, 1);

  QImage image(QString::fromStdString(path));
  // A null image means a missing file as well as one that cannot be decoded, so no separate check
  // for the file is needed.
  ASSERT_FALSE(image.isNull());
  const toolkit::Size size = showcaseExportSize(ShowcaseAspect::square, ShowcaseExportResolution::p1080);
  EXPECT_EQ(image.width(), int(size.width));
  EXPECT_EQ(image.height(), int(size.height));
  EXPECT_FALSE(image.hasAlphaChannel());
  // The phone stands in the middle and differs from the backdrop at the sides.
  auto distance = [](QRgb a, QRgb b) {
    // The sum over three channels runs from 0 to 765. Against the limit of 60 below, a difference
    // of 21 in each channel (63) counts, and 20 in each (60) does not.
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
  };
  const int mid = image.height() / 2;
  // The reference for the backdrop: a point eight pixels in from the left edge, at the height of
  // the samples.
  const QRgb side = image.pixel(8, mid);
  int differing = 0;
  // Samples the middle fifth of the row: at a width of 1080, x runs from 432 to 644 in steps of 4,
  // which gives 54 points. Ten that differ are enough, so parts of the phone may resemble the
  // backdrop.
  for (int x = image.width() * 2 / 5; x < image.width() * 3 / 5; x += 4) differing += distance(image.pixel(x, mid), side) > 60;
  EXPECT_GE(differing, 10) << "no device in the middle of the picture";
}

TEST_F(ShowcaseExportAction, ACancelMidVideoSaysCancelledAndLeavesNoFile) {
  auto sub = container.listen(showcaseExportProvider, [this](const ShowcaseExportState& s) {
    // Cancelling can change the state while done is still 3 and call this listener again; the
    // check of cancelling keeps it from cancelling twice.
    if (s.done == 3 && !s.cancelling) container.notifier(showcaseExportProvider).cancel();
  });
  await(runShowcaseExport(container, ShowcaseExportKind::video, viewport));
  // The single notice also shows that no "Saved" notice was given for the abandoned file.
  EXPECT_EQ(noticeTexts(), std::vector<std::string>{"Export cancelled"});
  EXPECT_EQ(container.read(showcaseExportProvider), ShowcaseExportState::idle);
  EXPECT_EQ(presents, 1);
  EXPECT_FALSE(fs::exists(dir.filePath("App icon showcase.mp4").toStdString()));
}

}  // namespace
}  // namespace vellicor

// Still export end to end on the real engine under the test X server: a phone of the
// shipped catalog through the real asset store, scene driver, renderer and backend into a
// PNG that exiftool reads as RGB without alpha with an sRGB profile, the phone in the
// picture; a scene that cannot be applied and a file that cannot be written.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/core/app_data_directory.h"
#include "app/core/asset_bundle.h"
#include "app/online/account/parse_client.h"
#include "app/services/showcase/showcase_asset_store.h"
#include "app/services/showcase/showcase_backend_fixture_test.h"
#include "app/services/showcase/showcase_evaluator.h"
#include "app/services/showcase/showcase_exporter.h"
#include "app/services/showcase/showcase_scene_records.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/services/showcase/showcase_templates.h"
#include "toolkit/plugins/platform_folders.h"

namespace kestrune {
namespace {

using namespace backend_testing;
namespace fs = std::filesystem;

std::string exif(const fs::path& file, const std::string& tag) {
  QProcess p;
  p.start("exiftool", {"-s", "-s", "-s", QString::fromStdString("-" + tag), QString::fromStdString(file.string())});
  EXPECT_TRUE(p.waitForFinished(30000));
  return p.readAllStandardOutput().trimmed().toStdString();
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class ShowcaseExporterOnViewer : public ShowcaseBackendOnViewer {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    toolkit::setPlatformFoldersForTesting(
        std::make_shared<toolkit::RootedPlatformFolders>(fs::path(tmp.path().toStdString()) / "home"));
    AppDataDirectory::resetForTesting();
    out = fs::path(tmp.path().toStdString()) / "out";
    fs::create_directories(out);
    renderer = std::make_unique<ShowcaseRenderer>(std::make_unique<BorrowedBackend>(*backend));
    ASSERT_EQ(await(renderer->probe()), ShowcaseRendererAvailability(ShowcaseAvailable{}));
    // The live view runs beside the export, as in the application.
    await(renderer->attachTexture(toolkit::Size(64, 36), 1));
    catalog = await(ShowcaseAssetCatalog::bundled(rootAssetBundle()));
    auto client = std::make_shared<ParseClient>();  // no backend is configured: nothing is asked
    store = std::make_shared<ShowcaseAssetStore>(catalog, std::make_shared<ParseShowcaseRemoteRows>(client));
    driver = std::make_shared<ShowcaseSceneDriver>(
        [](ShowcaseCatalogEntry, toolkit::Image, ShowcaseScreenLook,
           toolkit::CancellationToken) -> QCoro::Task<ShowcaseScreenImages> {
          co_return ShowcaseScreenImages{};
        },
        catalog, [s = store](std::string id) { return s->ensure(std::move(id)); }, nullptr, *renderer);
    timeline = showcaseStarterTimeline(1, "phone_island", ShowcasePoseKey{},
                                       showcaseTemplateDeviceScale(catalog, "phone_island"));
    timeline.settings.aspect = ShowcaseAspect::landscape16x9;
    stage = showcaseStageInCatalog(catalog, *catalog["phone_island"], timeline.settings.iconPlacement);
  }
  void TearDown() override {
    if (driver) driver->dispose();
    AppDataDirectory::resetForTesting();
    toolkit::setPlatformFoldersForTesting(nullptr);
  }

  QTemporaryDir tmp;
  fs::path out;
  std::unique_ptr<ShowcaseRenderer> renderer;
  ShowcaseAssetCatalog catalog;
  std::shared_ptr<ShowcaseAssetStore> store;
  std::shared_ptr<ShowcaseSceneDriver> driver;
  ShowcaseTimeline timeline;
  ShowcaseStage stage;
};

TEST_F(ShowcaseExporterOnViewer, AStillIsAnOpaqueSrgbPngWithThePhoneInIt) {
  ShowcaseExporter exporter(driver, *renderer);
  const fs::path file = out / "still.png";
  std::ofstream(file) << "an older file";
  const std::string written = await(exporter.exportFrameAtSize(timeline, stage, 1000, file.string(), toolkit::Size(128, 72), true));
  EXPECT_EQ(written, file.string());
  EXPECT_EQ(namesIn(out), std::vector<std::string>{"still.png"}) << "a temporary file was left";
  EXPECT_EQ(exif(file, "ImageSize"), "128x72");
  EXPECT_EQ(exif(file, "ColorType"), "RGB");
  EXPECT_NE(exif(file, "ProfileDescription").find("sRGB"), std::string::npos);

  QImage image(QString::fromStdString(file.string()));
  ASSERT_FALSE(image.isNull());
  EXPECT_FALSE(image.hasAlphaChannel());
  // The phone stands in the middle and differs from the backdrop at the sides.
  auto distance = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
  };
  const QRgb side = image.pixel(4, 36);
  int differing = 0;
  for (int x = 56; x < 72; ++x) differing += distance(image.pixel(x, 36), side) > 60 ? 1 : 0;
  EXPECT_GE(differing, 8) << "no device in the middle of the picture";
}

// Under the built-in daylight the studio wall beside the phone shows the starter's warm
// grey channel by channel, while the floor, which faces the sun, is lit brighter: the
// backdrop model stands there, not the clear colour, which is the backdrop colour itself.
TEST_F(ShowcaseExporterOnViewer, TheStudioWallBesideThePhoneShowsTheBackdropColour) {
  ShowcaseExporter exporter(driver, *renderer);
  const std::uint32_t colour = ShowcaseBackdropKey::kDefaultColor;
  const ShowcaseTimeline starter = showcaseStarterTimeline(colour, "phone_island", ShowcasePoseKey{},
                                                           showcaseTemplateDeviceScale(catalog, "phone_island"));
  const fs::path file = out / "backdrop.png";
  await(exporter.exportFrameAtSize(starter, stage, 0, file.string(), toolkit::Size(320, 180), true));
  const QImage image(QString::fromStdString(file.string()));
  ASSERT_EQ(image.size(), QSize(320, 180));
  // The wall left of the phone, well above the floor.
  double sum[3] = {0, 0, 0};
  int n = 0;
  for (int y = 18; y < 72; y += 2) {
    for (int x = 16; x < 64; x += 2, ++n) {
      const QRgb p = image.pixel(x, y);
      sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p);
    }
  }
  const int want[3] = {int(colour >> 16 & 0xFF), int(colour >> 8 & 0xFF), int(colour & 0xFF)};
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(sum[c] / n, want[c], 4) << "channel " << c;
  const QRgb floor = image.pixel(300, 172);
  EXPECT_GT(qRed(floor) + qGreen(floor) + qBlue(floor), want[0] + want[1] + want[2] + 24) << "no lit floor";
}

// The starter at 0 s is the first key of the dock push-in: 0.32 m from the icon's dock slot
// at yaw 38 and pitch -26 through a 50 mm lens, brought nearer by the 16:9 framing factor
// 0.5625. The frame then spans 8.6 cm at the anchor, so the dock icon sits in the middle
// and the phone reaches past the top of the frame, its bottom edge well inside it. The
// rendered still agrees with that projection.
TEST_F(ShowcaseExporterOnViewer, TheStarterAtZeroFramesTheDockIconAsItsKeysSay) {
  ShowcaseExporter exporter(driver, *renderer);
  const ShowcaseTimeline starter = showcaseStarterTimeline(ShowcaseBackdropKey::kDefaultColor, "phone_island",
                                                           ShowcasePoseKey{},
                                                           showcaseTemplateDeviceScale(catalog, "phone_island"));
  const ShowcaseShot shot = evaluateShowcase(starter, 0, stage);
  const ShowcaseCamera& camera = shot.renderState.camera;
  const ShowcaseVector3 aim = stage.anchorWorld(ShowcaseAnchor::iconDock, ShowcasePoseKey{});
  const double dx = camera.position.x - aim.x, dy = camera.position.y - aim.y, dz = camera.position.z - aim.z;
  EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 0.32 * 0.5625, 1e-9);
  EXPECT_EQ(camera.target, aim);
  EXPECT_EQ(camera.focalLengthMm, 50);
  EXPECT_EQ(shot.renderState.lens.dofScale, 0);  // region blur: no depth of field
  ASSERT_TRUE(shot.regionBlur.has_value());
  EXPECT_EQ(*shot.regionBlur, ShowcaseBlurKey{});

  const double ratio = 16.0 / 9.0;
  const ShowcaseBounds& b = stage.bounds;
  const auto top = showcaseProject(camera, {0, b.max.y, b.max.z}, ratio);
  const auto bottom = showcaseProject(camera, {0, b.min.y, b.max.z}, ratio);
  ASSERT_TRUE(top && bottom);
  EXPECT_GT(top->y, 1.0) << "the phone's top is inside the frame";
  EXPECT_GT(bottom->y, -1.0);
  EXPECT_LT(bottom->y, 0.0);

  const QSize size(320, 180);
  const fs::path file = out / "starter.png";
  await(exporter.exportFrameAtSize(starter, stage, 0, file.string(), toolkit::Size(size.width(), size.height()), true));
  const QImage image(QString::fromStdString(file.string()));
  ASSERT_EQ(image.size(), size);
  auto dark = [&](int x, int y) {
    const QRgb p = image.pixel(std::clamp(x, 0, size.width() - 1), std::clamp(y, 0, size.height() - 1));
    return qRed(p) + qGreen(p) + qBlue(p) < 3 * 90;
  };
  auto column = [&](double x) { return int(std::lround((x + 1) / 2 * size.width())); };
  auto row = [&](double y) { return int(std::lround((1 - y) / 2 * size.height())); };
  EXPECT_TRUE(dark(size.width() / 2, size.height() / 2)) << "the screen is not at the anchor";
  EXPECT_TRUE(dark(column(top->x), 1)) << "the phone does not reach the top edge";
  const int edgeX = column(bottom->x), edgeY = row(bottom->y);
  EXPECT_TRUE(dark(edgeX, edgeY - 6)) << "above the phone's bottom edge at " << edgeX << ", " << edgeY;
  EXPECT_FALSE(dark(edgeX, edgeY + 12)) << "below the phone's bottom edge at " << edgeX << ", " << edgeY;
  EXPECT_FALSE(dark(edgeX, size.height() - 2));
}

TEST_F(ShowcaseExporterOnViewer, ASceneThatCannotBeAppliedFailsWithTheDriversStatusAndWritesNothing) {
  ShowcaseExporter exporter(driver, *renderer);
  ShowcaseTimeline missing = timeline;
  missing.settings.deviceId = "no_such_device";
  const fs::path file = out / "missing.png";
  try {
    await(exporter.exportFrameAtSize(missing, stage, 0, file.string(), toolkit::Size(64, 36), false));
    ADD_FAILURE() << "exported without a device";
  } catch (const ShowcaseExportSceneError& e) {
    EXPECT_EQ(e.status(), driver->status());
    EXPECT_EQ(std::string(e.what()), "ShowcaseExportSceneError(" +
                                         std::string(e.status() == ShowcaseSceneStatus::missing ? "missing" : "?") + ")");
  }
  EXPECT_TRUE(namesIn(out).empty());
  EXPECT_EQ(std::string(ShowcaseExportSceneError(ShowcaseSceneStatus::offline).what()),
            "ShowcaseExportSceneError(offline)");
}

TEST_F(ShowcaseExporterOnViewer, AFileThatCannotBeWrittenLeavesWhatWasThere) {
  ShowcaseExporter exporter(driver, *renderer);
  // The path names a folder: the finished file cannot replace it.
  const fs::path folder = out / "taken.png";
  fs::create_directories(folder);
  std::ofstream(folder / "inside.txt") << "kept";
  EXPECT_THROW(await(exporter.exportFrameAtSize(timeline, stage, 0, folder.string(), toolkit::Size(64, 36), false)),
               std::runtime_error);
  EXPECT_EQ(namesIn(out), std::vector<std::string>{"taken.png"}) << "the temporary file was left";
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"inside.txt"});
  // A folder that does not exist.
  EXPECT_THROW(await(exporter.exportFrameAtSize(timeline, stage, 0, (out / "none" / "x.png").string(), toolkit::Size(64, 36), false)),
               std::runtime_error);
}

}  // namespace
}  // namespace kestrune

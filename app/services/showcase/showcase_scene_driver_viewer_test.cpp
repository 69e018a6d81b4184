// The scene driver end to end on the real engine under the test X server: a shot of a
// phone from the shipped catalog goes through the real asset store (built-in copies in a
// temporary data folder), the renderer facade and the backend at 64 x 36, and the phone
// is in the frame.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/core/app_data_directory.h"
#include "app/core/asset_bundle.h"
#include "app/core/sha256.h"
#include "app/online/account/parse_client.h"
#include "app/services/showcase/showcase_asset_store.h"
#include "app/services/showcase/showcase_backend_fixture_test.h"
#include "app/services/showcase/showcase_scene_driver.h"
#include "toolkit/plugins/platform_folders.h"

namespace kestrune {
namespace {

using namespace backend_testing;
namespace fs = std::filesystem;

class ShowcaseSceneDriverOnViewer : public ShowcaseBackendOnViewer {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    toolkit::setPlatformFoldersForTesting(
        std::make_shared<toolkit::RootedPlatformFolders>(fs::path(tmp.path().toStdString())));
    AppDataDirectory::resetForTesting();
  }
  void TearDown() override {
    AppDataDirectory::resetForTesting();
    toolkit::setPlatformFoldersForTesting(nullptr);
  }
  QTemporaryDir tmp;
};

TEST_F(ShowcaseSceneDriverOnViewer, APhoneShotFromTheShippedCatalogReachesReadyWithThePhoneInTheFrame) {
  ShowcaseRenderer renderer(std::make_unique<BorrowedBackend>(*backend));
  ASSERT_EQ(await(renderer.probe()), ShowcaseRendererAvailability(ShowcaseAvailable{}));
  const int64_t texture = await(renderer.attachTexture(toolkit::Size(64, 36), 1));

  const ShowcaseAssetCatalog catalog = await(ShowcaseAssetCatalog::bundled(rootAssetBundle()));
  ASSERT_TRUE(catalog["phone_island"]);
  auto client = std::make_shared<ParseClient>();  // no backend is configured: nothing is asked
  auto store = std::make_shared<ShowcaseAssetStore>(catalog, std::make_shared<ParseShowcaseRemoteRows>(client));
  auto driver = std::make_shared<ShowcaseSceneDriver>(
      [](ShowcaseCatalogEntry, toolkit::Image, ShowcaseScreenLook,
         toolkit::CancellationToken) -> QCoro::Task<ShowcaseScreenImages> {
        co_return ShowcaseScreenImages{};
      },
      catalog, [store](std::string id) { return store->ensure(std::move(id)); }, nullptr, renderer);
  std::vector<ShowcaseSceneStatus> statuses;
  driver->addListener([&] { statuses.push_back(driver->status()); });

  ShowcaseShot shot;
  shot.deviceId = "phone_island";
  shot.environmentId = "env_daylight";
  shot.backdropColor = 0xFF0000FF;
  shot.renderState.camera.position = {0, 0, 0.4};
  shot.renderState.camera.target = {0, 0, 0};
  shot.renderState.camera.focalLengthMm = 50;
  shot.renderState.lens.fStop = 4;
  shot.renderState.lens.focusDistanceM = 0.4;
  shot.renderState.icon.opacity = 0;
  await(driver->present(shot));
  EXPECT_EQ(driver->status(), ShowcaseSceneStatus::ready);
  EXPECT_EQ(statuses, (std::vector<ShowcaseSceneStatus>{ShowcaseSceneStatus::loading, ShowcaseSceneStatus::ready}));
  EXPECT_EQ(driver->loadedDeviceId(), "phone_island");
  // The models came from the built-in copies in the data folder.
  const fs::path models = AppDataDirectory::primary() / "showcase" / "models";
  EXPECT_TRUE(fs::exists(models / ShowcaseAssetStore::fileNameOf(
                                      "phone_island",
                                      Sha256::hexOf(rootAssetBundle()->loadString("assets/appicon_showcase/phone_island.glb")),
                                      "glb")));

  const int from = backend->framesRendered();
  const std::uint64_t shown = textures->framesShown(texture);
  // The engine's first frames compile its shaders: on a loaded machine they wait long for a
  // core, so a hang is judged by the CPU the process spends, with a wide margin.
  ASSERT_TRUE(pumpUntilCpuSpent(
      [&] { return backend->framesRendered() >= from + 3 && textures->framesShown(texture) >= shown + 2; }, 180s));
  const toolkit::Image frame = textures->currentFrame(texture);
  ASSERT_EQ(frame.width(), 64);
  ASSERT_EQ(frame.height(), 36);
  // The phone stands in the middle of the frame, 0.4 m from the camera (its glass a few mm nearer).
  const auto hit = await(renderer.pick(toolkit::Offset(32, 18)));
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->distance, 0.4 - 0.0041, 0.003);
  // The same shot again sends nothing new and stays ready.
  await(driver->present(shot));
  EXPECT_EQ(statuses.size(), 2u);
  driver->dispose();
  client->close();
}

}  // namespace
}  // namespace kestrune

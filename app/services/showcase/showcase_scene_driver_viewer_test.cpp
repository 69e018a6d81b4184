// The scene driver end to end on the real engine under the test X server: a shot of a
// phone from the shipped catalog goes through the real asset store (built-in copies in a
// temporary data folder), the renderer facade and the backend at 64 x 36, and the phone
// is in the frame.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/core/asset_bundle.h"
#include "app/core/sha256.h"
#include "app/services/account/parse_client.h"
#include "app/services/showcase/showcase_asset_store.h"
#include "app/services/showcase/showcase_backend_fixture_test.h"
#include "app/services/showcase/showcase_scene_driver.h"
#include "app/services/storage/app_data_directory.h"
#include "toolkit/plugins/platform_folders.h"

namespace kestrune {
namespace {

using namespace backend_testing;
namespace fs = std::filesystem;

// Hands the fixture's backend to a renderer without giving it away: the fixture tears the
// backend down itself.
class Borrowed final : public ShowcaseBackend {
 public:
  explicit Borrowed(ShowcaseBackend& b) : b_(b) {}
  QCoro::Task<ShowcaseRendererAvailability> probe() override { return b_.probe(); }
  QCoro::Task<void> apply(ShowcaseRenderState s) override { return b_.apply(std::move(s)); }
  QCoro::Task<void> renderLive() override { return b_.renderLive(); }
  QCoro::Task<std::vector<std::uint8_t>> renderFrame(ShowcaseRenderState s, toolkit::Size size,
                                                     ShowcaseQuality q) override {
    return b_.renderFrame(std::move(s), size, q);
  }
  QCoro::Task<void> setLivePaused(bool p) override { return b_.setLivePaused(p); }
  QCoro::Task<void> setLiveMaxCoc(int c) override { return b_.setLiveMaxCoc(c); }
  QCoro::Task<void> setIconTexture(toolkit::Image i) override { return b_.setIconTexture(std::move(i)); }
  QCoro::Task<void> setScreenTexture(toolkit::Image i, std::optional<ShowcaseIconSlots> s, ShowcaseScreenSlot slot,
                                     std::optional<toolkit::Image> w) override {
    return b_.setScreenTexture(std::move(i), s, slot, std::move(w));
  }
  QCoro::Task<void> setScreenPixels(std::shared_ptr<const std::vector<std::uint8_t>> px, int w, int h,
                                    ShowcaseScreenSlot slot) override {
    return b_.setScreenPixels(std::move(px), w, h, slot);
  }
  QCoro::Task<void> setBackdropFill(std::optional<toolkit::Image> i) override { return b_.setBackdropFill(std::move(i)); }
  QCoro::Task<void> setBackdrop(Color c) override { return b_.setBackdrop(c); }
  QCoro::Task<void> setEnvironmentBackground(std::shared_ptr<const std::vector<std::uint8_t>> k) override {
    return b_.setEnvironmentBackground(std::move(k));
  }
  QCoro::Task<void> setEnvironment(ShowcaseEnvironment e) override { return b_.setEnvironment(std::move(e)); }
  QCoro::Task<void> setFinish(ShowcaseFinish f) override { return b_.setFinish(std::move(f)); }
  QCoro::Task<void> setColorGrade(ShowcaseGrade g) override { return b_.setColorGrade(g); }
  QCoro::Task<void> setAccentLights(std::vector<ShowcaseAccentLight> l) override {
    return b_.setAccentLights(std::move(l));
  }
  QCoro::Task<void> setKeyLight(ShowcaseKeyLight l) override { return b_.setKeyLight(l); }
  QCoro::Task<void> setProps(std::vector<ShowcasePropModel> p) override { return b_.setProps(std::move(p)); }
  QCoro::Task<void> loadDevice(ShowcaseDeviceAsset a) override { return b_.loadDevice(std::move(a)); }
  QCoro::Task<void> loadBackdrop(ShowcaseBackdropAsset a) override { return b_.loadBackdrop(std::move(a)); }
  QCoro::Task<int64_t> attachTexture(toolkit::Size s) override { return b_.attachTexture(s); }
  QCoro::Task<int64_t> resizeTexture(toolkit::Size s) override { return b_.resizeTexture(s); }
  QCoro::Task<void> detachTexture() override { return b_.detachTexture(); }
  QCoro::Task<std::optional<ShowcasePick>> pick(toolkit::Offset p) override { return b_.pick(p); }
  QCoro::Task<void> releaseDocumentResources() override { return b_.releaseDocumentResources(); }
  QCoro::Task<void> dispose() override { return b_.dispose(); }

 private:
  ShowcaseBackend& b_;
};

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
  ShowcaseRenderer renderer(std::make_unique<Borrowed>(*backend));
  ASSERT_EQ(await(renderer.probe()), ShowcaseRendererAvailability(ShowcaseAvailable{}));
  const int64_t texture = await(renderer.attachTexture(toolkit::Size(64, 36), 1));

  const ShowcaseAssetCatalog catalog = await(ShowcaseAssetCatalog::bundled(rootAssetBundle()));
  ASSERT_TRUE(catalog["phone_island"]);
  auto client = std::make_shared<ParseClient>();  // no backend is configured: nothing is asked
  auto store = std::make_shared<ShowcaseAssetStore>(catalog, std::make_shared<ParseShowcaseRemoteRows>(client));
  auto driver = std::make_shared<ShowcaseSceneDriver>(
      [](ShowcaseCatalogEntry, toolkit::Image, ShowcaseScreenLook) -> QCoro::Task<ShowcaseScreenImages> {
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
  ASSERT_TRUE(pumpUntil([&] { return backend->framesRendered() >= from + 3 && textures->framesShown(texture) >= shown + 2; },
                        20s));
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

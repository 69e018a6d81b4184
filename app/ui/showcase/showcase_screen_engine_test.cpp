// The showcase screen on the real engine under the test X server: the host seeds the starter
// showcase into a fresh session and the screen shows the phone in its viewport; playback on
// the virtual clock moves the playhead; "Save PNG" in the export popover writes the frame.
// With VELLICOR_SCREENSHOT_DIR set the window is saved there for a human look.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/core/app_data_directory.h"
#include "app/core/asset_bundle.h"
#include "app/online/account/parse_client.h"
#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_asset_store.h"
#include "app/services/showcase/showcase_backend_fixture_test.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/showcase/showcase_asset_fetch_providers.h"
#include "app/state/showcase/showcase_export_state.h"
#include "app/state/showcase/showcase_icon_render_provider.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/showcase_export_actions.h"
#include "app/ui/showcase/showcase_screen.h"
#include "app/ui/showcase/showcase_viewport.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/ui/widgets/kestrune_popover.h"
#include "app/ui/widgets/testing/harness.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "toolkit/async/clock.h"
#include "toolkit/plugins/platform_folders.h"

namespace kestrune {
namespace {

using namespace backend_testing;
namespace fs = std::filesystem;

// Pixels of strong colour: the home screen's tiles on the phone.
int strongColourPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      const int hi = std::max({c.red(), c.green(), c.blue()}), lo = std::min({c.red(), c.green(), c.blue()});
      if (hi - lo > 60) ++count;
    }
  }
  return count;
}

class ShowcaseScreenOnEngine : public ShowcaseBackendOnViewer {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    toolkit::setPlatformFoldersForTesting(
        std::make_shared<toolkit::RootedPlatformFolders>(fs::path(tmp_.path().toStdString()) / "home"));
    AppDataDirectory::resetForTesting();
    KestruneNoticeController::instance().resetForTesting();
    ShowcaseRenderer::resetForTesting();
    ShowcaseRenderer::setBackendFactoryForTesting([this] { return std::make_unique<BorrowedBackend>(*backend); });
    catalog_ = await(ShowcaseAssetCatalog::bundled(rootAssetBundle()));
    client_ = std::make_shared<ParseClient>();  // no backend is configured: nothing is asked
    store_ = std::make_shared<ShowcaseAssetStore>(catalog_, std::make_shared<ParseShowcaseRemoteRows>(client_));

    c_.overrideWith(appThemeProvider, [](toolkit::Ref&) { return AppThemeNotifier::fixed(AppThemeId::dark); });
    c_.overrideWith(showcaseSceneCatalogProvider,
                    [this](toolkit::Ref&) { return toolkit::AsyncValue<ShowcaseAssetCatalog>::data(catalog_); });
    c_.overrideWith(showcaseAssetFetchProvider, [this](toolkit::Ref&) {
      ShowcaseAssetFetcher fetcher;
      fetcher.store = store_;
      fetcher.fetch = [this](std::string id) { return store_->ensure(std::move(id)); };
      return fetcher;
    });
    // The app icon: a plain orange square (the studio's own renderer is not part of this test).
    c_.overrideWith(showcaseIconRenderProvider, [](toolkit::Ref&) -> ShowcaseIconRender {
      return [](EditorDocumentState, AppIconVariant, int side) -> QCoro::Task<toolkit::Image> {
        std::vector<std::uint8_t> px(std::size_t(side) * side * 4);
        for (std::size_t i = 0; i < px.size(); i += 4) px[i] = 0xF0, px[i + 1] = 0x80, px[i + 2] = 0x20, px[i + 3] = 0xFF;
        co_return toolkit::Image::fromStraight(side, side, px);
      };
    });
    c_.overrideWith(showcaseExportSeamsProvider, [this](toolkit::Ref& ref) {
      ShowcaseExportSeams seams = showcaseExportSeamsProvider.create()(ref);
      seams.pickPngPath = [this](std::string name) -> QCoro::Task<std::optional<std::string>> {
        co_return tmp_.filePath(QString::fromStdString(name + ".png")).toStdString();
      };
      return seams;
    });
    context_.appIconStudio = &c_.notifier(appIconStudioProvider);
  }

  void TearDown() override {
    std::weak_ptr<ShowcaseSceneDriver> driver;
    if (host_ && host_->screen() && host_->screen()->viewport()) driver = host_->screen()->viewport()->sceneDriver();
    delete window_;
    window_ = nullptr;
    host_ = nullptr;
    pumpUntil([&] { return driver.expired(); }, 5s);
    if (ShowcaseRenderer* renderer = ShowcaseRenderer::existing())
      pumpUntil([renderer] { return renderer->inFlightCount() == 0; }, 5s);
    ShowcaseRenderer::resetForTesting();
    ShowcaseRenderer::setBackendFactoryForTesting({});
    client_->close();
    KestruneNoticeController::instance().resetForTesting();
    AppDataDirectory::resetForTesting();
    toolkit::setPlatformFoldersForTesting(nullptr);
  }

  QTemporaryDir tmp_;
  toolkit::ProviderContainer c_;
  ShowcaseAssetCatalog catalog_;
  std::shared_ptr<ParseClient> client_;
  std::shared_ptr<ShowcaseAssetStore> store_;
  CommandContext context_;
  testing::TestWindow* window_ = nullptr;
  ShowcaseStandaloneHost* host_ = nullptr;
};

TEST_F(ShowcaseScreenOnEngine, TheSeededScreenShowsThePhonePlaysAndSavesAPng) {
  window_ = new testing::TestWindow(QSize(1200, 860));
  host_ = window_->place(new ShowcaseStandaloneHost(context_, [] { return new QWidget; }, textures, c_),
                         QRect(0, 0, 1200, 860));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  const std::string id =
      c_.notifier(documentSessionManagerProvider).openSession(EditorDocumentState{}, std::nullopt, false, false);
  c_.notifier(showcaseWorkspaceProvider).open(id);

  // The starter is seeded into the session and its phone shows in the viewport's frame.
  ASSERT_TRUE(pumpUntil([&] { return c_.read(appIconStudioProvider).showcase.has_value(); }, 30s));
  EXPECT_EQ(c_.read(appIconStudioProvider).showcase->settings.deviceId, "phone_island");
  ShowcaseScreen* screen = host_->screen();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return screen->viewport() != nullptr; }, 10s));
  ShowcaseViewport* viewport = screen->viewport();
  // The engine's first frames compile its shaders: on a loaded machine they wait long for a
  // core, so a hang is judged by the CPU the process spends, with a wide margin.
  ASSERT_TRUE(pumpUntilCpuSpent(
      [&] { return viewport->shownStatus() == ShowcaseSceneStatus::ready && viewport->textureId().has_value(); }, 180s));
  QWidget* frame = viewport->findChild<QWidget*>("showcase-frame");
  ASSERT_NE(frame, nullptr);
  QImage shot;
  EXPECT_TRUE(pumpUntilCpuSpent(
      [&] {
        shot = frame->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return strongColourPixels(shot) > shot.width() * shot.height() / 100;
      },
      180s))
      << "the phone's home screen shows in the frame";
  if (const char* dir = std::getenv("VELLICOR_SCREENSHOT_DIR"))
    window_->grab().save(QString::fromUtf8(dir) + "/showcase_screen.png");

  // Playback on the virtual clock: half a second moves the playhead half a second.
  {
    toolkit::VirtualClock clock;
    c_.notifier(showcaseWorkspaceProvider).togglePlay();
    ASSERT_TRUE(screen->tickerRunning());
    clock.advance(std::chrono::milliseconds(500));
    const std::int64_t at = c_.read(showcaseWorkspaceProvider).playheadMs;
    EXPECT_GE(at, 480);
    EXPECT_LE(at, 500);
    c_.notifier(showcaseWorkspaceProvider).pause();
    EXPECT_FALSE(screen->tickerRunning());
  }

  // "Save PNG" in the export popover writes the frame at the playhead.
  screen->openExport();
  QApplication::processEvents();
  ASSERT_TRUE(screen->exportPopover() && screen->exportPopover()->isOpen());
  QWidget* still = toolkit::testing::findByKey(screen->exportPopover()->entry(), "showcase-export-frame");
  ASSERT_NE(still, nullptr);
  toolkit::testing::click(still, QPoint(still->width() / 2, still->height() / 2));
  ASSERT_TRUE(pumpUntil(
      [&] {
        return c_.read(showcaseExportProvider).phase == ShowcaseExportPhase::idle &&
               !KestruneNoticeController::instance().notices().empty();
      },
      60s));
  const auto notices = KestruneNoticeController::instance().notices();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front().kind, NoticeKind::success) << notices.front().text;
  bool found = false;
  for (const auto& entry : fs::directory_iterator(tmp_.path().toStdString())) {
    if (entry.path().extension() != ".png") continue;
    const QImage png(QString::fromStdString(entry.path().string()));
    EXPECT_FALSE(png.isNull());
    EXPECT_GT(png.width(), 500);
    if (const char* dir = std::getenv("VELLICOR_SCREENSHOT_DIR")) png.save(QString::fromUtf8(dir) + "/showcase_still.png");
    found = true;
  }
  EXPECT_TRUE(found) << "no PNG was written";
}

}  // namespace
}  // namespace kestrune

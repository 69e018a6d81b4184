// The showcase viewport on the real engine under the test X server: a starter timeline in
// the studio state, the shipped catalog through the real asset store (built-in copies in a
// temporary data folder), the renderer and the backend on the real view plug-in. The device
// shows in "showcase-frame" at the frame's size times the pixel ratio, and after a device
// model the engine cannot load, "Retry" presents again and the device shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/core/asset_bundle.h"
#include "app/services/account/parse_client.h"
#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_asset_store.h"
#include "app/services/showcase/showcase_backend_fixture_test.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/services/storage/app_data_directory.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_asset_fetch_providers.h"
#include "app/state/showcase/showcase_icon_render_provider.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/ui/showcase/showcase_scene_access.h"
#include "app/ui/showcase/showcase_viewport.h"
#include "app/ui/widgets/kestrune_dialog.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/ui/widgets/testing/harness.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "app/vellicor_app/theme/kestrune_palette.h"
#include "toolkit/plugins/platform_folders.h"

namespace kestrune {
namespace {

using namespace backend_testing;
namespace fs = std::filesystem;

constexpr const char* kDevice = "phone_island";

// Pixels whose colour is more than `tolerance` away from `colour` in some channel.
int pixelsAwayFrom(const QImage& image, QColor colour, int tolerance) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) > tolerance || std::abs(c.green() - colour.green()) > tolerance ||
          std::abs(c.blue() - colour.blue()) > tolerance) {
        ++count;
      }
    }
  }
  return count;
}

// Pixels of strong colour: the home screen's tiles (the backdrop is grey, the phone dark).
int colourfulPixels(const QImage& image) {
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

// The mean colour of a rectangle of the image.
QColor meanOf(const QImage& image, QRect r) {
  double red = 0, green = 0, blue = 0;
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      red += c.red();
      green += c.green();
      blue += c.blue();
      ++n;
    }
  }
  return QColor(int(red / n), int(green / n), int(blue / n));
}

int distance(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

class ShowcaseViewportOnEngine : public ShowcaseBackendOnViewer {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    toolkit::setPlatformFoldersForTesting(
        std::make_shared<toolkit::RootedPlatformFolders>(fs::path(tmp_.path().toStdString()) / "home"));
    AppDataDirectory::resetForTesting();
    KestruneNoticeController::instance().resetForTesting();
    ShowcaseRenderer::resetForTesting();
    ShowcaseRenderer::setBackendFactoryForTesting([this] { return std::make_unique<BorrowedBackend>(*backend); });
    // The screen shows the viewport once the 3D probe succeeded.
    ASSERT_EQ(await(ShowcaseRenderer::instance().probe()), ShowcaseRendererAvailability(ShowcaseAvailable{}));

    catalog_ = await(ShowcaseAssetCatalog::bundled(rootAssetBundle()));
    ASSERT_TRUE(catalog_[kDevice]);
    client_ = std::make_shared<ParseClient>();  // no backend is configured: nothing is asked
    store_ = std::make_shared<ShowcaseAssetStore>(catalog_, std::make_shared<ParseShowcaseRemoteRows>(client_));
    // A model file the engine cannot read, served in place of the device while `broken_`.
    brokenModel_ = fs::path(tmp_.path().toStdString()) / "broken.glb";
    std::ofstream(brokenModel_) << "glTF? not a model at all";

    c_.overrideWith(appThemeProvider, [](toolkit::Ref&) { return AppThemeNotifier::fixed(AppThemeId::dark); });
    c_.overrideWith(showcaseSceneCatalogProvider,
                    [this](toolkit::Ref&) { return toolkit::AsyncValue<ShowcaseAssetCatalog>::data(catalog_); });
    c_.overrideWith(showcaseAssetFetchProvider, [this](toolkit::Ref&) {
      ShowcaseAssetFetcher fetcher;
      fetcher.store = store_;
      fetcher.fetch = [this](std::string id) -> QCoro::Task<ShowcaseAssetResult> {
        if (broken_ && id == kDevice) co_return ShowcaseAssetReady{brokenModel_, *catalog_[kDevice]};
        QCoro::Task<ShowcaseAssetResult> ensuring = store_->ensure(std::move(id));
        ShowcaseAssetResult result = co_await std::move(ensuring);
        co_return result;
      };
      return fetcher;
    });
    // The app icon: a plain orange square (the studio's own renderer is not part of this test).
    c_.overrideWith(showcaseIconRenderProvider, [](toolkit::Ref&) -> ShowcaseIconRender {
      return [](EditorDocumentState, AppIconVariant, int side) -> QCoro::Task<toolkit::Image> {
        std::vector<std::uint8_t> px(std::size_t(side) * side * 4);
        for (std::size_t i = 0; i < px.size(); i += 4) {
          px[i] = 0xF0, px[i + 1] = 0x80, px[i + 2] = 0x20, px[i + 3] = 0xFF;
        }
        co_return toolkit::Image::fromStraight(side, side, px);
      };
    });
    const ShowcaseCatalogEntry* entry = catalog_[kDevice];
    c_.notifier(appIconStudioProvider)
        .setShowcase(showcaseStarterTimeline(7, kDevice, showcaseRestPose(entry, std::nullopt), 1));
  }

  void TearDown() override {
    std::weak_ptr<ShowcaseSceneDriver> driver;
    if (viewport_) driver = viewport_->sceneDriver();
    delete window_;
    window_ = nullptr;
    viewport_ = nullptr;
    pumpUntil([&] { return driver.expired(); }, 5s);
    if (ShowcaseRenderer* renderer = ShowcaseRenderer::existing()) {
      pumpUntil([renderer] { return renderer->inFlightCount() == 0; }, 5s);
    }
    ShowcaseRenderer::resetForTesting();
    ShowcaseRenderer::setBackendFactoryForTesting({});
    client_->close();
    KestruneNoticeController::instance().resetForTesting();
    AppDataDirectory::resetForTesting();
    toolkit::setPlatformFoldersForTesting(nullptr);
  }

  void mount(QSize size) {
    window_ = new testing::TestWindow(size);
    viewport_ = window_->place(new ShowcaseViewport(textures, c_), QRect(QPoint(0, 0), size));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  }

  QWidget* frame() const { return viewport_->findChild<QWidget*>("showcase-frame"); }
  bool statusShown() const {
    QWidget* status = viewport_->findChild<QWidget*>("showcase-status");
    return status && status->isVisible();
  }
  QString statusText() const {
    auto* label = viewport_->findChild<QLabel*>("showcase-status-text");
    return label ? label->text() : QString();
  }

  // Waits until the scene is ready and the texture view has shown frames rendered after it.
  bool waitForLiveFrames() {
    if (!pumpUntil([&] { return viewport_->shownStatus() == ShowcaseSceneStatus::ready && viewport_->textureId(); },
                   30s)) {
      return false;
    }
    const std::int64_t id = *viewport_->textureId();
    const int from = backend->framesRendered();
    const std::uint64_t shown = textures->framesShown(id);
    return pumpUntil(
        [&] {
          return backend->framesRendered() >= from + 3 && textures->framesShown(id) >= shown + 2 && !statusShown();
        },
        30s);
  }

  QImage grabFrame() const { return frame()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // The frame as the window shows it, checked to show the device: the home screen on its
  // screen (which comes once the icon is rendered), far from the frame's plain fill, and a
  // centre (the phone) unlike its corners (the backdrop).
  void expectDeviceInFrame(const char* name) {
    QImage shot;
    EXPECT_TRUE(pumpUntil(
        [&] {
          shot = grabFrame();
          return colourfulPixels(shot) > shot.width() * shot.height() / 100;
        },
        20s))
        << "the home screen shows on the phone";
    if (const char* dir = std::getenv("VELLICOR_SCREENSHOT_DIR")) {
      window_->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
    }
    ASSERT_GT(shot.width(), 8);
    ASSERT_GT(shot.height(), 8);
    const QColor fill = toQColor(c_.read(kestrunePaletteProvider).sunken);
    EXPECT_GT(pixelsAwayFrom(shot, fill, 24), shot.width() * shot.height() / 2) << "the frame shows more than its fill";
    const int w = shot.width(), h = shot.height();
    const QColor centre = meanOf(shot, QRect(w * 2 / 5, h * 2 / 5, w / 5, h / 5));
    const QColor corner = meanOf(shot, QRect(0, 0, w / 8, h / 8));
    EXPECT_GT(distance(centre, corner), 30) << "the device stands out from the backdrop";
  }

  QTemporaryDir tmp_;
  toolkit::ProviderContainer c_;
  ShowcaseAssetCatalog catalog_;
  std::shared_ptr<ParseClient> client_;
  std::shared_ptr<ShowcaseAssetStore> store_;
  fs::path brokenModel_;
  bool broken_ = false;
  testing::TestWindow* window_ = nullptr;
  ShowcaseViewport* viewport_ = nullptr;
};

// Also run by CTest with QT_SCALE_FACTOR=2: the engine's texture is then twice the frame.
TEST_F(ShowcaseViewportOnEngine, AStarterTimelineShowsTheDeviceInTheFrame) {
  mount(QSize(180, 140));
  ASSERT_TRUE(waitForLiveFrames()) << "status " << int(viewport_->shownStatus()) << ": " << statusText().toStdString();
  EXPECT_EQ(ShowcaseLiveSceneRegistry::instance().viewport(), viewport_);

  const double ratio = viewport_->devicePixelRatioF();
  const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
  EXPECT_DOUBLE_EQ(ratio, scale);
  const toolkit::Image live = textures->currentFrame(*viewport_->textureId());
  EXPECT_EQ(live.width(), int(std::ceil(viewport_->frameSize().width * ratio)));
  EXPECT_EQ(live.height(), int(std::ceil(viewport_->frameSize().height * ratio)));
  expectDeviceInFrame(scale == 1 ? "viewport_engine" : "viewport_engine_x2");
}

TEST_F(ShowcaseViewportOnEngine, RetryAfterAModelTheEngineCannotLoadPresentsAgain) {
  broken_ = true;
  mount(QSize(180, 140));
  ASSERT_TRUE(pumpUntil([&] { return viewport_->shownStatus() == ShowcaseSceneStatus::failed; }, 30s))
      << "status " << int(viewport_->shownStatus());
  EXPECT_TRUE(statusShown());
  EXPECT_EQ(statusText(), "The 3D renderer stopped.");
  QWidget* retry = viewport_->findChild<QWidget*>("showcase-retry");
  ASSERT_TRUE(retry);
  ASSERT_TRUE(retry->isVisible());

  broken_ = false;
  auto* button = dynamic_cast<KestruneDialogButton*>(retry);
  ASSERT_TRUE(button);
  toolkit::testing::click(button->button(), button->button()->rect().center());
  ASSERT_TRUE(waitForLiveFrames()) << "status " << int(viewport_->shownStatus()) << ": " << statusText().toStdString();
  EXPECT_EQ(viewport_->sceneDriver()->loadedDeviceId(), kDevice);
  expectDeviceInFrame("viewport_engine_retried");
}

}  // namespace
}  // namespace kestrune

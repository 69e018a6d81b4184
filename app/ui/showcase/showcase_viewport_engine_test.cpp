// The showcase viewport on the real engine under the test X server: a starter timeline in
// the studio state, the shipped catalog through the real asset store (built-in copies in a
// temporary data folder), the renderer and the backend on the real view plug-in. The device
// shows in "showcase-frame" at the frame's size times the pixel ratio, and after a device
// model the engine cannot load, "Retry" presents again and the device shows. A double click
// on the device puts the focus point at the depth the engine picks there; beside it, where
// nothing is hit, the focus point keeps its depth.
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

#include "app/core/app_data_directory.h"
#include "app/core/asset_bundle.h"
#include "app/online/account/parse_client.h"
#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_asset_store.h"
#include "app/services/showcase/showcase_backend_fixture_test.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_asset_fetch_providers.h"
#include "app/state/showcase/showcase_histories.h"
#include "app/state/showcase/showcase_icon_render_provider.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/ui/showcase/showcase_edit_scope.h"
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

// A binary glTF whose one scene holds no node.
void writeEmptyModel(const fs::path& path) {
  std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[]}]})";
  while (json.size() % 4 != 0) json += ' ';
  const auto u32 = [](std::ofstream& out, std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  std::ofstream out(path, std::ios::binary);
  out.write("glTF", 4);
  u32(out, 2);
  u32(out, std::uint32_t(12 + 8 + json.size()));
  u32(out, std::uint32_t(json.size()));
  out.write("JSON", 4);
  out.write(json.data(), std::streamsize(json.size()));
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
    // A model with nothing in it, served in place of the backdrop while `emptyBackdrop_`.
    emptyModel_ = fs::path(tmp_.path().toStdString()) / "empty.glb";
    writeEmptyModel(emptyModel_);

    c_.overrideWith(appThemeProvider, [](toolkit::Ref&) { return AppThemeNotifier::fixed(AppThemeId::dark); });
    c_.overrideWith(showcaseSceneCatalogProvider,
                    [this](toolkit::Ref&) { return toolkit::AsyncValue<ShowcaseAssetCatalog>::data(catalog_); });
    c_.overrideWith(showcaseAssetFetchProvider, [this](toolkit::Ref&) {
      ShowcaseAssetFetcher fetcher;
      fetcher.store = store_;
      fetcher.fetch = [this](std::string id) -> QCoro::Task<ShowcaseAssetResult> {
        if (broken_ && id == kDevice) co_return ShowcaseAssetReady{brokenModel_, *catalog_[kDevice]};
        const ShowcaseCatalogEntry* entry = catalog_[id];
        if (emptyBackdrop_ && entry && entry->kind == ShowcaseAssetKind::backdrop) {
          co_return ShowcaseAssetReady{emptyModel_, *entry};
        }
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

  // Waits until the scene is ready and the texture view has shown frames rendered after it. The
  // engine's first frames compile its shaders: on a loaded machine they wait long for a core,
  // so a hang is judged by the CPU the process spends, with a wide margin.
  bool waitForLiveFrames() {
    if (!pumpUntilCpuSpent(
            [&] { return viewport_->shownStatus() == ShowcaseSceneStatus::ready && viewport_->textureId(); }, 180s)) {
      return false;
    }
    const std::int64_t id = *viewport_->textureId();
    const int from = backend->framesRendered();
    const std::uint64_t shown = textures->framesShown(id);
    return pumpUntilCpuSpent(
        [&] {
          return backend->framesRendered() >= from + 3 && textures->framesShown(id) >= shown + 2 && !statusShown();
        },
        180s);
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
  fs::path emptyModel_;
  bool emptyBackdrop_ = false;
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

TEST_F(ShowcaseViewportOnEngine, ADoubleClickOnTheDeviceFocusesAtThePickedDepthAndBesideItKeepsTheDepth) {
  // Nothing but the device in the scene, in focus mode.
  emptyBackdrop_ = true;
  ShowcaseTimeline timeline = *c_.read(appIconStudioProvider).showcase;
  timeline.settings.blurMode = ShowcaseBlurMode::focus;
  auto& studio = c_.notifier(appIconStudioProvider);
  studio.setShowcase(timeline);
  CommandContext context;
  context.appIconStudio = &studio;
  HistoryManager& history = c_.read(showcaseHistoriesProvider)->forSession("s");
  window_ = new testing::TestWindow(QSize(240, 180));
  viewport_ = new ShowcaseViewport(textures, c_);
  window_->place(new ShowcaseEditScope(history, context, viewport_), QRect(0, 0, 240, 180));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  ASSERT_TRUE(waitForLiveFrames()) << "status " << int(viewport_->shownStatus()) << ": " << statusText().toStdString();

  const toolkit::Rect frame = viewport_->frameRect();
  const double ratio = viewport_->devicePixelRatioF();
  const auto pixelOf = [&](QPoint p) { return toolkit::Offset((p.x() - frame.left) * ratio, (p.y() - frame.top) * ratio); };
  const auto focusDepth = [&] {
    const ShowcaseFocusMark mark = *c_.read(showcaseFocusMarkProvider);
    const ShowcaseVector3 eye = mark.camera.position;
    return std::hypot(mark.worldPoint.x - eye.x, mark.worldPoint.y - eye.y, mark.worldPoint.z - eye.z);
  };
  const auto steps = [&] { return c_.read(showcaseHistoryStateProvider).entryLabels.size(); };

  // The point in focus at first lies 5 cm behind the device, on the ray through its aim.
  const ShowcaseFocusMark aimed = *c_.read(showcaseFocusMarkProvider);
  const std::optional<toolkit::Offset> centre = showcaseFrameOffset(aimed.camera, frame, aimed.worldPoint);
  ASSERT_TRUE(centre);
  const ShowcaseVector3 eye = aimed.camera.position;
  const ShowcaseVector3 aim = aimed.worldPoint;
  const double aimDepth = std::hypot(aim.x - eye.x, aim.y - eye.y, aim.z - eye.z);
  const double k = (aimDepth + 0.05) / aimDepth;
  const ShowcaseVector3 behind{eye.x + (aim.x - eye.x) * k, eye.y + (aim.y - eye.y) * k, eye.z + (aim.z - eye.z) * k};
  timeline = *c_.read(appIconStudioProvider).showcase;
  timeline.lens = {{0, ShowcaseLensKey{4, 0, showcaseFocusLocal(aimed.pose, behind)}, ShowcaseEasing::ease()}};
  studio.setShowcase(timeline);
  const double oldDepth = focusDepth();
  ASSERT_NEAR(oldDepth, aimDepth + 0.05, 1e-9);

  // On the device.
  const QPoint onDevice(int(std::lround(centre->dx)), int(std::lround(centre->dy)));
  toolkit::testing::doubleClick(viewport_->inputLayer(), onDevice);
  ASSERT_TRUE(pumpUntil([&] { return steps() == 1; }, 20s)) << "no focus step";
  EXPECT_EQ(c_.read(showcaseHistoryStateProvider).entryLabels.back(), "Set focus");
  ASSERT_TRUE(c_.read(appIconStudioProvider).showcase->lens.at(0).value.focusPoint);
  const std::optional<ShowcasePick> hit = await(ShowcaseRenderer::instance().pick(pixelOf(onDevice)));
  ASSERT_TRUE(hit) << "the engine sees the device there";
  const double picked = focusDepth();
  EXPECT_NEAR(picked, hit->distance, 1e-6) << "the focus point lies at the picked depth";
  EXPECT_LT(picked, oldDepth - 0.03) << "on the device, well in front of the old point";

  // Beside the device nothing is hit: the new point keeps the depth of the old one.
  const QPoint beside(int(std::ceil(frame.left)) + 4, int(std::ceil(frame.top)) + 4);
  ASSERT_FALSE(await(ShowcaseRenderer::instance().pick(pixelOf(beside)))) << "nothing is there";
  toolkit::testing::doubleClick(viewport_->inputLayer(), beside);
  ASSERT_TRUE(pumpUntil([&] { return steps() == 2; }, 20s)) << "no focus step beside the device";
  EXPECT_NEAR(focusDepth(), picked, 1e-6);
  const ShowcaseFocusMark after = *c_.read(showcaseFocusMarkProvider);
  const std::optional<toolkit::Offset> shown = showcaseFrameOffset(after.camera, frame, after.worldPoint);
  ASSERT_TRUE(shown);
  EXPECT_NEAR(shown->dx, beside.x(), 1e-6) << "under the pointer";
  EXPECT_NEAR(shown->dy, beside.y(), 1e-6);
}

}  // namespace
}  // namespace kestrune

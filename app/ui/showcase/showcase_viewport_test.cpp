// The showcase viewport on a recording backend under the virtual clock: the frame, the status
// panel, texture sizing with its debounce, icon renders, export quiet, retry, notices and the
// live lease.
#include "app/ui/showcase/showcase_viewport.h"
#include "app/ui/showcase/showcase_viewport_fixture_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <set>

#include "app/core/asset_bundle.h"
#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_backend.h"
#include "app/services/showcase/showcase_export_pixels.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/showcase/showcase_export_state.h"
#include "app/state/showcase/showcase_asset_fetch_providers.h"
#include "app/state/showcase/showcase_icon_render_provider.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/mcp/mcp_vellicor_tools.h"
#include "app/core/app_data_directory.h"
#include "app/state/document_session_manager.h"
#include "app/state/editor_document_state.h"
#include "app/ui/showcase/showcase_export_actions.h"
#include "app/ui/showcase/showcase_mcp_seams.h"
#include "app/ui/showcase/showcase_scene_access.h"
#include "app/vellicor_app/vellicor_mcp_tools.h"
#include "toolkit/plugins/platform_folders.h"
#include "app/ui/widgets/kestrune_dialog.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/ui/widgets/testing/harness.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "toolkit/async/completer.h"
#include "toolkit/async/detach.h"
#include "toolkit/testing/test_support.h"
#include "toolkit/textures/texture_registrar.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using toolkit::testing::await;

TEST(ShowcaseFrameRect, MarginsAspectAndCentre) {
  struct Case {
    toolkit::Size viewport;
    double aspect;
    toolkit::Rect frame;
  };
  const Case cases[] = {
      {{1000, 800}, 0.5625, toolkit::Rect::fromCenter({500, 400}, 423, 752)},
      {{1000, 800}, 16.0 / 9, toolkit::Rect::fromCenter({500, 400}, 952, 535.5)},
      {{30, 500}, 0.5625, toolkit::Rect::fromCenter({15, 250}, 1, 1 / 0.5625)},  // narrower than the margins
      {{20, 20}, 1, toolkit::Rect::fromCenter({10, 10}, 1, 1)},
  };
  for (const Case& c : cases) {
    const toolkit::Rect r = showcaseFrameRect(c.viewport, c.aspect);
    EXPECT_NEAR(r.left, c.frame.left, 1e-9);
    EXPECT_NEAR(r.top, c.frame.top, 1e-9);
    EXPECT_NEAR(r.width(), c.frame.width(), 1e-9);
    EXPECT_NEAR(r.height(), c.frame.height(), 1e-9);
  }
}

using viewport_testing::bundledCatalog;
using viewport_testing::RecordingBackend;

class ShowcaseViewportTest : public ::testing::Test {
 protected:
  ShowcaseViewportTest() {
    ShowcaseRenderer::resetForTesting();
    ShowcaseRenderer::setBackendFactoryForTesting([log = log_] { return std::make_unique<RecordingBackend>(log); });
    KestruneNoticeController::instance().resetForTesting();
    c_.overrideWith(appThemeProvider, [](toolkit::Ref&) { return AppThemeNotifier::fixed(AppThemeId::dark); });
    c_.overrideWith(showcaseSceneCatalogProvider, [this](toolkit::Ref& ref) { return ref.watch(catalog_); });
    c_.overrideWith(showcaseAssetFetchProvider, [this](toolkit::Ref&) { return fetcher_; });
    c_.overrideWith(showcaseIconRenderProvider, [this](toolkit::Ref&) -> ShowcaseIconRender {
      return [this](EditorDocumentState, AppIconVariant, int side) -> QCoro::Task<toolkit::Image> {
        ++renders_;
        if (holdRenders_) {
          toolkit::Completer<toolkit::Image> pending("icon render");
          pendingRenders_.push_back(pending);
          co_return co_await pending.future();
        }
        std::vector<std::uint8_t> px(std::size_t(side) * side * 4, 255);
        co_return toolkit::Image::fromStraight(side, side, px);
      };
    });
  }
  ~ShowcaseViewportTest() override {
    std::weak_ptr<ShowcaseSceneDriver> driver;
    if (window_ && viewport_) driver = viewport_->sceneDriver();
    delete window_;
    // A presentation that was running holds the disposed driver (and calls this fixture's
    // fetch) until it ends.
    toolkit::testing::pumpUntil([&] { return driver.expired(); }, 2s);
    // Work the viewport left running (presentations, the texture's removal) ends first.
    if (ShowcaseRenderer* renderer = ShowcaseRenderer::existing()) {
      toolkit::testing::pumpUntil([renderer] { return renderer->inFlightCount() == 0; }, 2s);
    }
    ShowcaseRenderer::resetForTesting();
    ShowcaseRenderer::setBackendFactoryForTesting({});
  }

  // The scene's assets: the catalog and a fetch that answers `answer`.
  void provideScene(ShowcaseAssetResult answer = ShowcaseAssetNotFound{}) {
    answer_ = std::move(answer);
    c_.notifier(catalog_).setState(toolkit::AsyncValue<ShowcaseAssetCatalog>::data(bundledCatalog()));
    ShowcaseAssetFetcher fetch;
    fetch.fetch = [this](std::string) -> QCoro::Task<ShowcaseAssetResult> {
      ++fetches_;
      // A copy: what co_return is given is moved from.
      co_return ShowcaseAssetResult(answer_);
    };
    fetcher_ = fetch;
  }
  ShowcaseTimeline giveTimeline() {
    ShowcaseTimeline t = showcaseStarterTimeline(7, "phone_island", ShowcasePoseKey{}, 1);
    c_.notifier(appIconStudioProvider).setShowcase(t);
    return t;
  }
  ShowcaseViewport* mount(QSize size = QSize(400, 600)) {
    window_ = new testing::TestWindow(size);
    viewport_ = window_->place(new ShowcaseViewport(&textures_, c_), QRect(QPoint(0, 0), size));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_));
    return viewport_;
  }
  void frames() {
    for (int i = 0; i < 4; ++i) {
      QApplication::processEvents();
      clock_.advance(1ms);
    }
  }
  QString statusText() const {
    auto* label = viewport_->findChild<QLabel*>("showcase-status-text");
    return label ? label->text() : QString();
  }
  bool statusShown() const {
    QWidget* status = viewport_->findChild<QWidget*>("showcase-status");
    return status && status->isVisible();
  }

  toolkit::VirtualClock clock_;
  std::shared_ptr<RecordingBackend::Log> log_ = std::make_shared<RecordingBackend::Log>();
  toolkit::ProviderContainer c_;
  const toolkit::StateProvider<toolkit::AsyncValue<ShowcaseAssetCatalog>> catalog_{
      toolkit::AsyncValue<ShowcaseAssetCatalog>::loading(), "testCatalog"};
  ShowcaseAssetFetcher fetcher_;  // read once, when the first reader asks
  ShowcaseAssetResult answer_ = ShowcaseAssetNotFound{};
  int fetches_ = 0;
  int renders_ = 0;
  bool holdRenders_ = false;
  std::vector<toolkit::Completer<toolkit::Image>> pendingRenders_;
  toolkit::TextureRegistrar textures_;
  testing::TestWindow* window_ = nullptr;
  ShowcaseViewport* viewport_ = nullptr;
};

TEST_F(ShowcaseViewportTest, WithoutATimelineOrDriverItLoadsInAPortraitFrame) {
  mount(QSize(400, 600));
  frames();
  EXPECT_FALSE(viewport_->sceneDriver());
  EXPECT_EQ(viewport_->shownStatus(), ShowcaseSceneStatus::loading);
  EXPECT_TRUE(statusShown());
  EXPECT_EQ(statusText(), "Loading the 3D scene...");
  EXPECT_FALSE(viewport_->exportHeight());
  const toolkit::Rect frame = viewport_->frameRect();
  EXPECT_NEAR(frame.width() / frame.height(), 0.5625, 1e-9);
  const QRectF shown = window_->findChild<QWidget*>("showcase-frame")->geometry();
  EXPECT_NEAR(shown.center().x(), 200, 1);
  EXPECT_NEAR(shown.center().y(), 300, 1);
  EXPECT_EQ(ShowcaseLiveSceneRegistry::instance().viewport(), viewport_);
}

TEST_F(ShowcaseViewportTest, TheFirstTextureRightAfterTheFirstFrameAndOneResizeForABurst) {
  provideScene();
  const double aspect = showcaseAspectRatio(giveTimeline().settings.aspect);
  mount(QSize(400, 600));
  EXPECT_TRUE(log_->attached.empty()) << "nothing before the first frame";
  frames();
  ASSERT_EQ(log_->attached.size(), 1u);
  EXPECT_EQ(log_->attached[0], viewport_->frameSize());
  ASSERT_TRUE(viewport_->textureId());
  EXPECT_EQ(*viewport_->textureId(), 7);

  // Three sizes within 180 ms of each other: one resize, for the last.
  for (int w : {420, 440, 460}) {  // the landscape frame is limited by the width
    viewport_->resize(w, 600);
    frames();
    clock_.advance(100ms);
  }
  EXPECT_TRUE(log_->resized.empty());
  clock_.advance(200ms);
  frames();
  ASSERT_EQ(log_->resized.size(), 1u);
  EXPECT_EQ(log_->resized[0], viewport_->frameSize());
  EXPECT_NEAR(log_->resized[0].width, showcaseFrameRect({460, 600}, aspect).width(), 1e-9);

  // The same size again asks nothing.
  viewport_->resize(460, 600);
  clock_.advance(300ms);
  frames();
  EXPECT_EQ(log_->resized.size(), 1u);
}

// A start or a new project shows its screen before the seeded showcase is in: the frame has
// only the default portrait aspect then, and the screen's own layout moves the viewport again
// when the timeline arrives (its track list grows). The texture is made once, at the frame the
// layout has after the frame that follows the timeline.
TEST_F(ShowcaseViewportTest, TheFirstTextureWaitsForTheTimelineAndTakesTheSettledFrame) {
  provideScene();
  mount(QSize(800, 500));
  frames();
  clock_.advance(300ms);
  frames();
  EXPECT_TRUE(log_->attached.empty()) << "a texture for the default aspect, before any timeline";
  EXPECT_TRUE(statusShown());
  giveTimeline();
  viewport_->resize(800, 460);  // the screen's relayout in the same turn, before any frame
  frames();
  const double ratio = viewport_->devicePixelRatioF();
  const toolkit::Size wanted(viewport_->frameSize().width * ratio, viewport_->frameSize().height * ratio);
  ASSERT_EQ(log_->attached.size(), 1u);
  EXPECT_EQ(log_->attached[0], wanted) << "made at " << log_->attached[0].width << " x " << log_->attached[0].height;
  EXPECT_NEAR(viewport_->frameSize().height, showcaseFrameRect({800, 460}, 16.0 / 9).height(), 1e-9);
  clock_.advance(300ms);
  frames();
  EXPECT_TRUE(log_->resized.empty()) << "the first texture already had the lasting size";
}

// Run again by CTest with QT_SCALE_FACTOR=2: the texture has twice the frame's logical size.
TEST_F(ShowcaseViewportTest, TheTextureIsTheFrameTimesThePixelRatio) {
  provideScene();
  giveTimeline();
  mount(QSize(400, 600));
  frames();
  ASSERT_EQ(log_->attached.size(), 1u);
  const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
  EXPECT_DOUBLE_EQ(viewport_->devicePixelRatioF(), scale);
  EXPECT_NEAR(log_->attached[0].width, viewport_->frameSize().width * scale, 1e-9);
  EXPECT_NEAR(log_->attached[0].height, viewport_->frameSize().height * scale, 1e-9);
}

TEST_F(ShowcaseViewportTest, AFailedAttachKeepsTheStatusPanelAndTheNextSizeAsksAgain) {
  provideScene();
  giveTimeline();
  log_->failAttach = true;
  mount();
  frames();
  EXPECT_FALSE(viewport_->textureId());
  EXPECT_TRUE(statusShown());
  log_->failAttach = false;
  viewport_->resize(380, 600);
  clock_.advance(200ms);
  frames();
  ASSERT_EQ(log_->attached.size(), 1u);
  EXPECT_TRUE(viewport_->textureId());
}

TEST_F(ShowcaseViewportTest, AResizeThatEndsAfterDisposalChangesNothing) {
  provideScene();
  giveTimeline();
  mount();
  frames();
  viewport_->resize(300, 500);
  delete window_;
  window_ = nullptr;
  clock_.advance(300ms);
  frames();
  EXPECT_TRUE(log_->resized.empty());
  EXPECT_EQ(log_->detached, 1) << "the live texture goes with the viewport";
  EXPECT_EQ(ShowcaseLiveSceneRegistry::instance().viewport(), nullptr);
}

// A new project brings a new viewport while the old one is still about; the old one's
// last relayout (a portrait frame without a timeline) must not size the texture that the
// new one shows, or the live view draws a squeezed frame stretched to the new frame.
TEST_F(ShowcaseViewportTest, AReplacedViewportNoLongerSizesTheSharedTexture) {
  provideScene();
  giveTimeline();
  mount(QSize(800, 500));
  frames();
  ASSERT_EQ(log_->attached.size(), 1u);
  const double ratio = viewport_->devicePixelRatioF();
  viewport_->resize(400, 600);  // its resize waits for the quiet time
  frames();
  auto* newer = window_->place(new ShowcaseViewport(&textures_, c_), QRect(0, 0, 800, 500));
  ASSERT_EQ(ShowcaseLiveSceneRegistry::instance().viewport(), newer);
  frames();
  clock_.advance(300ms);
  frames();
  clock_.advance(300ms);
  frames();
  const toolkit::Size wanted(newer->frameSize().width * ratio, newer->frameSize().height * ratio);
  ASSERT_FALSE(log_->resized.empty()) << "the newer viewport sizes the texture";
  for (const toolkit::Size& size : log_->resized) {
    EXPECT_EQ(size, wanted) << "the texture was sized " << size.width << " x " << size.height << ", not "
                            << wanted.width << " x " << wanted.height << " for the newer viewport";
  }
}

// The old viewport of a replaced project goes after the new one registered: the texture the
// new one shows stays attached, and goes only with the last viewport.
TEST_F(ShowcaseViewportTest, AReplacedViewportGoingLeavesTheNewerOnesTextureAttached) {
  provideScene();
  giveTimeline();
  mount();
  frames();
  ASSERT_TRUE(viewport_->textureId());
  auto* newer = window_->place(new ShowcaseViewport(&textures_, c_), QRect(0, 0, 400, 600));
  frames();
  delete viewport_;
  viewport_ = newer;
  frames();
  EXPECT_EQ(log_->detached, 0) << "the newer viewport's texture was detached";
  EXPECT_EQ(ShowcaseLiveSceneRegistry::instance().viewport(), newer);
  delete newer;
  viewport_ = nullptr;
  frames();
  EXPECT_EQ(log_->detached, 1) << "the last viewport takes the live texture with it";
}

TEST_F(ShowcaseViewportTest, AnOlderIconRenderThatEndsLastIsDropped) {
  holdRenders_ = true;
  provideScene();
  mount();
  frames();
  ASSERT_TRUE(viewport_->sceneDriver());
  ASSERT_EQ(pendingRenders_.size(), 1u) << "the driver's first icon";
  // The icon picture path changes: a new render at once.
  ShowcaseTimeline t;
  t.settings.iconImage = "/nowhere/icon.png";
  c_.notifier(appIconStudioProvider).setShowcase(t);
  frames();
  ASSERT_EQ(pendingRenders_.size(), 2u);
  std::vector<std::uint8_t> px(16 * 16 * 4, 255);
  pendingRenders_[0].complete(toolkit::Image::fromStraight(16, 16, px));
  frames();
  EXPECT_FALSE(viewport_->sceneDriver()->hasIcon()) << "an overtaken render lands nowhere";
  pendingRenders_[1].complete(toolkit::Image::fromStraight(16, 16, px));
  frames();
  EXPECT_TRUE(viewport_->sceneDriver()->hasIcon());
  // The missing own icon was reported once.
  const auto notices = KestruneNoticeController::instance().notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].text, "Your icon icon.png could not be found.");
}

TEST_F(ShowcaseViewportTest, DocumentEditsRenderTheIconOnceAfterQuiet) {
  provideScene();
  mount();
  frames();
  const int before = renders_;
  for (int i = 0; i < 3; ++i) {
    c_.notifier(editorDocumentProvider).setName("Edit " + std::to_string(i));
    clock_.advance(100ms);
  }
  EXPECT_EQ(renders_, before);
  clock_.advance(320ms);
  frames();
  EXPECT_EQ(renders_, before + 1);
}

TEST_F(ShowcaseViewportTest, NothingIsPresentedWhileAnExportRuns) {
  provideScene();
  giveTimeline();
  mount();
  frames();
  ASSERT_TRUE(viewport_->sceneDriver());
  const int presented = fetches_;
  ASSERT_GT(presented, 0);
  auto& exports = c_.notifier(showcaseExportProvider);
  ASSERT_TRUE(exports.begin(ShowcaseExportKind::video, 10));
  auto& ws = c_.notifier(showcaseWorkspaceProvider);
  ws.advanceTo(1500);
  c_.notifier(editorDocumentProvider).setName("During");
  clock_.advance(400ms);
  frames();
  EXPECT_EQ(fetches_, presented) << "shots, icon renders and the rest wait for the export";
  exports.end();
  viewport_->presentCurrent();  // the export's last step
  frames();
  EXPECT_GT(fetches_, presented);
}

// The pill shows over the live view while an export runs, and the view draws at the reduced
// rate then: from its begin to its end, however it ends (done, cancelled or failed, each of
// which ends the export state). A viewport mounted during an export starts at the reduced
// rate; the last one going hands the renderer back at the full rate.
TEST_F(ShowcaseViewportTest, TheLiveViewDrawsAtTheReducedRateWhileAnExportRuns) {
  provideScene();
  giveTimeline();
  mount();
  frames();
  ShowcaseRenderer& renderer = ShowcaseRenderer::instance();
  EXPECT_FALSE(renderer.isLiveRateReduced());
  EXPECT_TRUE(log_->liveRateReduced.empty()) << "the full rate is no change";
  auto& exports = c_.notifier(showcaseExportProvider);

  ASSERT_TRUE(exports.begin(ShowcaseExportKind::video, 10));
  frames();
  EXPECT_TRUE(renderer.isLiveRateReduced());
  exports.progress(4, 10);
  exports.finishing();
  frames();
  EXPECT_TRUE(renderer.isLiveRateReduced());
  exports.end();
  frames();
  EXPECT_FALSE(renderer.isLiveRateReduced());
  EXPECT_EQ(log_->liveRateReduced, (std::vector<bool>{true, false}));

  // A cancelled still: reduced until the export state ends.
  ASSERT_TRUE(exports.begin(ShowcaseExportKind::frame, 1));
  exports.cancel();
  frames();
  EXPECT_TRUE(renderer.isLiveRateReduced());
  exports.end();
  frames();
  EXPECT_FALSE(renderer.isLiveRateReduced());

  // Mounted while an export runs, and going before it ends.
  delete viewport_;
  viewport_ = nullptr;
  frames();
  ASSERT_TRUE(exports.begin(ShowcaseExportKind::video, 10));
  frames();
  EXPECT_FALSE(renderer.isLiveRateReduced()) << "no live view, nothing to slow down";
  viewport_ = window_->place(new ShowcaseViewport(&textures_, c_), QRect(0, 0, 400, 600));
  frames();
  EXPECT_TRUE(renderer.isLiveRateReduced());
  delete viewport_;
  viewport_ = nullptr;
  frames();
  EXPECT_FALSE(renderer.isLiveRateReduced());
  exports.end();
  frames();
  EXPECT_EQ(log_->liveRateReduced, (std::vector<bool>{true, false, true, false, true, false}));
}

// An MCP video render beside the viewport, through the edition's tool in the window's export
// state: the live view is at the reduced rate while the video renders, and back at the full
// rate once the render has answered, whether it was done, failed or was cancelled.
TEST_F(ShowcaseViewportTest, AnMcpRenderSlowsTheLiveViewUntilItIsDoneFailsOrIsCancelled) {
  QTemporaryDir folders;
  toolkit::setPlatformFoldersForTesting(
      std::make_shared<toolkit::RootedPlatformFolders>(std::filesystem::path(folders.path().toStdString())));
  AppDataDirectory::resetForTesting();
  provideScene();
  giveTimeline();
  const std::string id = c_.notifier(documentSessionManagerProvider)
                             .openSession(EditorDocumentState{}.copyWith({.name = "Launch"}), std::nullopt, true);
  c_.notifier(appIconStudioProvider).start(AppIconBorder::defaults(), AppIconMaskKind::circle, id);
  giveTimeline();
  mount();
  frames();
  ASSERT_TRUE(viewport_->sceneDriver());
  installShowcaseMcpSceneSeams(c_);
  enum class Outcome { done, failed, cancelled };
  Outcome outcome = Outcome::done;
  std::vector<bool> reducedDuring;
  c_.overrideWith(showcaseExportSeamsProvider, [&](toolkit::Ref&) {
    ShowcaseExportSeams seams;
    seams.makeExporter = [&](std::shared_ptr<ShowcaseSceneDriver>) {
      ShowcaseExportJobs jobs;
      jobs.exportVideo = [&](ShowcaseTimeline, ShowcaseStage, VideoExportCancelTokenPtr token, std::function<void()>,
                             std::function<void(int, int)>, std::string path, ShowcaseExportResolution,
                             bool) -> QCoro::Task<std::optional<std::string>> {
        reducedDuring.push_back(ShowcaseRenderer::instance().isLiveRateReduced());
        if (outcome == Outcome::failed) throw std::runtime_error("the encoder broke");
        if (outcome == Outcome::cancelled) c_.notifier(showcaseExportProvider).cancel();
        if (token->cancelled()) co_return std::nullopt;
        co_return path;
      };
      return jobs;
    };
    return seams;
  });
  const mcp::McpToolRegistry tools = mcp::buildVellicorMcpTools(vellicorMcpHost(c_));
  struct Case {
    Outcome outcome;
    std::string code;  // of the answer; empty when it rendered
  };
  for (const Case& k : {Case{Outcome::done, ""}, Case{Outcome::failed, "render_failed"},
                        Case{Outcome::cancelled, "cancelled"}}) {
    outcome = k.outcome;
    const mcp::McpJson r =
        await(tools.call("render_appicon_showcase", mcp::makeMcpArgs({{"format", "mp4"}}), Localizer::english()));
    EXPECT_EQ(r.contains("structuredContent") && r["structuredContent"].contains("code")
                  ? r["structuredContent"]["code"].get<std::string>()
                  : "",
              k.code)
        << r.dump();
    frames();
    EXPECT_FALSE(ShowcaseRenderer::instance().isLiveRateReduced()) << k.code;
  }
  EXPECT_EQ(reducedDuring, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(log_->liveRateReduced, (std::vector<bool>{true, false, true, false, true, false}));
  toolkit::setPlatformFoldersForTesting(nullptr);
  AppDataDirectory::resetForTesting();
}

TEST_F(ShowcaseViewportTest, OfflineShowsRetryWhichPresentsAgain) {
  provideScene(ShowcaseAssetUnreachable{});
  giveTimeline();
  mount();
  frames();
  ASSERT_EQ(viewport_->shownStatus(), ShowcaseSceneStatus::offline);
  EXPECT_TRUE(statusShown());
  EXPECT_EQ(statusText(), "The 3D scene could not be downloaded. Check your connection.");
  QWidget* retry = viewport_->findChild<QWidget*>("showcase-retry");
  ASSERT_TRUE(retry);
  EXPECT_TRUE(retry->isVisible());
  const int before = fetches_;
  auto* button = dynamic_cast<KestruneDialogButton*>(retry);
  ASSERT_TRUE(button);
  toolkit::testing::click(button->button(), button->button()->rect().center());
  frames();
  EXPECT_GT(fetches_, before);

  // Missing: the text, no retry.
  answer_ = ShowcaseAssetNotFound{};
  toolkit::testing::click(button->button(), button->button()->rect().center());
  frames();
  ASSERT_EQ(viewport_->shownStatus(), ShowcaseSceneStatus::missing);
  EXPECT_EQ(statusText(), "This 3D scene is not available yet.");
  EXPECT_FALSE(retry->isVisible());
}

TEST_F(ShowcaseViewportTest, TheExportHeightOfTheTimelinesAspectGoesToTheRenderer) {
  provideScene();
  giveTimeline();
  mount();
  frames();
  const std::optional<ShowcaseTimeline> timeline = c_.read(showcaseTimelineProvider);
  ASSERT_TRUE(timeline);
  const int expected = int(std::lround(
      showcaseExportSize(timeline->settings.aspect, c_.read(showcaseExportResolutionProvider)).height));
  EXPECT_EQ(viewport_->exportHeight(), expected);
  ASSERT_TRUE(ShowcaseRenderer::existing());
  // The live depth-of-field limit follows the live height against that export height.
  ASSERT_TRUE(toolkit::testing::pumpUntil([] { return ShowcaseRenderer::existing()->liveMaxCoc().has_value(); }, 2s));
  EXPECT_EQ(*ShowcaseRenderer::existing()->liveMaxCoc(),
            showcaseLiveMaxCoc(expected, viewport_->frameSize().height));
}

TEST_F(ShowcaseViewportTest, OneNoticePerMissingScreenFile) {
  provideScene();
  mount();
  frames();
  auto driver = viewport_->sceneDriver();
  ASSERT_TRUE(driver);
  for (int i = 0; i < 3; ++i) {
    driver->missingScreenFile.set(std::string("/media/clip.mp4"));
    driver->missingScreenFile.set(std::nullopt);
  }
  driver->missingScreenFile.set(std::string("C:\\media\\other.png"));
  auto texts = [] {
    std::multiset<std::string> out;
    for (const auto& n : KestruneNoticeController::instance().notices()) out.insert(n.text);
    return out;
  };
  EXPECT_EQ(texts(), (std::multiset<std::string>{"clip.mp4 could not be found. The App icon screen is shown instead.",
                                                 "other.png could not be found. The App icon screen is shown instead."}));
  driver->preparingScreenVideo.set(std::string("/media/big.mp4"));
  EXPECT_EQ(texts().count("Preparing video"), 1u);
}

TEST_F(ShowcaseViewportTest, ALiveLeaseBorrowsTheDriverAndReleasesByPresentingAgain) {
  provideScene();
  giveTimeline();
  mount();
  frames();
  auto lease = await(showcaseSceneLease(c_));
  ASSERT_TRUE(lease);
  EXPECT_EQ(lease->driver, viewport_->sceneDriver());
  const int before = fetches_;
  lease->release();
  frames();
  EXPECT_GT(fetches_, before);
  EXPECT_FALSE(viewport_->sceneDriver()->isDisposed());
}

// A lease asked for without waiting: `out` holds it once it is given.
QCoro::Task<void> leaseInto(toolkit::ProviderContainer* container, std::optional<std::optional<ShowcaseSceneLease>>* out) {
  QCoro::Task<std::optional<ShowcaseSceneLease>> leasing = showcaseSceneLease(*container);
  std::optional<ShowcaseSceneLease> lease = co_await std::move(leasing);
  *out = std::move(lease);
}

TEST_F(ShowcaseViewportTest, ALiveLeaseWaitsForTheIconThatIsDueOrRendering) {
  holdRenders_ = true;
  provideScene();
  giveTimeline();
  mount();
  frames();
  ASSERT_EQ(pendingRenders_.size(), 1u) << "the new driver's first icon renders";
  std::vector<std::uint8_t> px(16 * 16 * 4, 255);

  // While the first icon renders, the driver has none: the lease waits for it.
  std::optional<std::optional<ShowcaseSceneLease>> lease;
  toolkit::detach(leaseInto(&c_, &lease), "lease");
  frames();
  EXPECT_FALSE(lease) << "no lease before the icon lands";
  pendingRenders_[0].complete(toolkit::Image::fromStraight(16, 16, px));
  frames();
  ASSERT_TRUE(lease && *lease);
  EXPECT_EQ((*lease)->driver, viewport_->sceneDriver());
  EXPECT_TRUE((*lease)->driver->hasIcon());
  (*lease)->release();

  // After an edit of the document the new icon is due after the quiet, then renders: the lease
  // waits through both.
  c_.notifier(editorDocumentProvider).setName("Edited");
  std::optional<std::optional<ShowcaseSceneLease>> afterEdit;
  toolkit::detach(leaseInto(&c_, &afterEdit), "lease after an edit");
  frames();
  EXPECT_FALSE(afterEdit) << "the icon is due";
  clock_.advance(320ms);
  frames();
  ASSERT_EQ(pendingRenders_.size(), 2u);
  EXPECT_FALSE(afterEdit) << "the icon renders";
  pendingRenders_[1].completeError(std::make_exception_ptr(std::runtime_error("no icon today")));
  frames();
  ASSERT_TRUE(afterEdit && *afterEdit) << "a failed render ends the wait too";
  (*afterEdit)->release();

  // With nothing due the lease is given at once.
  std::optional<std::optional<ShowcaseSceneLease>> atOnce;
  toolkit::detach(leaseInto(&c_, &atOnce), "lease at once");
  frames();
  ASSERT_TRUE(atOnce && *atOnce);
  (*atOnce)->release();
}

TEST_F(ShowcaseViewportTest, AViewportThatGoesWhileItsIconRendersLeavesTheLeaseAHeadlessDriver) {
  holdRenders_ = true;
  provideScene();
  giveTimeline();
  mount();
  frames();
  ASSERT_EQ(pendingRenders_.size(), 1u);
  const std::weak_ptr<ShowcaseSceneDriver> liveDriver = viewport_->sceneDriver();
  std::optional<std::optional<ShowcaseSceneLease>> lease;
  toolkit::detach(leaseInto(&c_, &lease), "lease");
  frames();
  ASSERT_FALSE(lease);
  delete window_;
  window_ = nullptr;
  viewport_ = nullptr;
  frames();
  // The headless driver renders an icon of its own.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return pendingRenders_.size() == 2u; }, 2s));
  std::vector<std::uint8_t> px(16 * 16 * 4, 255);
  pendingRenders_[1].complete(toolkit::Image::fromStraight(16, 16, px));
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return lease.has_value(); }, 2s));
  ASSERT_TRUE(*lease);
  EXPECT_TRUE((*lease)->driver->hasIcon());
  EXPECT_NE((*lease)->driver, liveDriver.lock());
  (*lease)->release();
  EXPECT_TRUE((*lease)->driver->isDisposed());
}

}  // namespace
}  // namespace kestrune

// The showcase screen and its host, offscreen on a recording renderer backend under the
// virtual clock: the body by availability, the work area's heights, playback ticks, the
// export guard, Escape's question, undo, deleting keys, the export popover and seeding.
#include "app/ui/showcase/showcase_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/asset_bundle.h"
#include "app/online/analytics/analytics_service.h"
#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_backend.h"
#include "app/services/showcase/showcase_preferences.h"
#include "app/services/showcase/showcase_renderer.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/showcase/showcase_asset_fetch_providers.h"
#include "app/state/showcase/showcase_export_state.h"
#include "app/state/showcase/showcase_histories.h"
#include "app/state/showcase/showcase_icon_render_provider.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/showcase/showcase_key_bindings.h"
#include "app/ui/showcase/showcase_unavailable_card.h"
#include "app/ui/showcase/showcase_viewport.h"
#include "app/ui/showcase/showcase_viewport_fixture_test.h"
#include "app/ui/widgets/kestrune_brand_text.h"
#include "app/ui/widgets/kestrune_cta_button.h"
#include "app/ui/widgets/kestrune_dialog.h"
#include "app/ui/widgets/kestrune_menu.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/ui/widgets/kestrune_popover.h"
#include "app/ui/widgets/testing/harness.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "toolkit/async/clock.h"
#include "toolkit/testing/test_support.h"
#include "toolkit/textures/texture_registrar.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using toolkit::testing::click;
using toolkit::testing::findByKey;
using Availability = toolkit::AsyncValue<ShowcaseRendererAvailability>;

using viewport_testing::bundledCatalog;
using viewport_testing::RecordingBackend;

// Stands in for the analytics service and counts export openings; feature events are dropped, so
// they cannot disturb the count.
class CountingAnalytics : public AnalyticsService {
 public:
  void trackExportOpened() override { ++opened; }
  void trackFeatureUsed(const std::string&, const std::optional<std::string>&) override {}
  int opened = 0;
};

// A pane that counts the presses that reach it.
class PressProbe : public QWidget {
 public:
  int presses = 0;

 protected:
  // Accepting the press stops Qt from passing it on to the parent widget, so the count stands for
  // presses that ended here.
  void mousePressEvent(QMouseEvent* e) override {
    ++presses;
    e->accept();
  }
};

// Builds a screen on a container whose outside services are replaced. The constructor sets the
// overrides, SetUp the screen's parts, and a test then calls giveTimeline and mount. Overrides
// have to be in place before the screen reads the providers.
class ShowcaseScreenTest : public ::testing::Test {
 protected:
  ShowcaseScreenTest() {
    // The renderer, its backend factory and the notice controller are reached through statics and
    // so outlive a test. They are reset here to keep an earlier test's state out of this one.
    ShowcaseRenderer::resetForTesting();
    // The lambda holds its own share of the log, so a backend can still write to it whatever the
    // fixture's members are doing.
    ShowcaseRenderer::setBackendFactoryForTesting([log = log_] { return std::make_unique<RecordingBackend>(log); });
    KestruneNoticeController::instance().resetForTesting();
    c_.overrideWith(appThemeProvider, [](toolkit::Ref&) { return AppThemeNotifier::fixed(AppThemeId::dark); });
    // Starts as available. TheBodyFollowsTheRenderersAvailability later fetches this notifier and
    // sets the other states on it.
    c_.overrideWith(showcaseAvailabilityProvider, [](toolkit::Ref&) {
      return std::make_unique<ShowcaseAvailabilityNotifier>(Availability::data(ShowcaseAvailable{}));
    });
    c_.overrideWith(showcaseSceneCatalogProvider,
                    [](toolkit::Ref&) { return toolkit::AsyncValue<ShowcaseAssetCatalog>::data(bundledCatalog()); });
    c_.overrideWith(showcaseAssetFetchProvider, [](toolkit::Ref&) { return ShowcaseAssetFetcher{}; });
    c_.overrideWith(showcaseIconRenderProvider, [](toolkit::Ref&) -> ShowcaseIconRender {
      return [](EditorDocumentState, AppIconVariant, int side) -> QCoro::Task<toolkit::Image> {
        // Four bytes per pixel, all 255, give an opaque white square: side 2 makes 16 bytes. The
        // cast comes first so that the whole product is computed as size_t and not as int.
        std::vector<std::uint8_t> px(std::size_t(side) * side * 4, 255);
        co_return toolkit::Image::fromStraight(side, side, px);
      };
    });
    c_.overrideWith(analyticsServiceProvider,
                    [a = analytics_](toolkit::Ref&) -> std::shared_ptr<AnalyticsService> { return a; });
    studio_ = &c_.notifier(appIconStudioProvider);
    context_.appIconStudio = studio_;
  }
  // The order matters. The widgets go first because they use the container, the textures and the
  // clock, which are members and die after this body. Renders still in flight then get up to two
  // seconds to finish before the renderer is reset. Deleting a null window is fine for tests that
  // mount nothing.
  ~ShowcaseScreenTest() override {
    delete window_;
    QApplication::processEvents();
    // Asks for a renderer that already exists, so a test that made none has nothing to wait for.
    if (ShowcaseRenderer* renderer = ShowcaseRenderer::existing())
      toolkit::testing::pumpUntil([renderer] { return renderer->inFlightCount() == 0; }, 2s);
    ShowcaseRenderer::resetForTesting();
    // An empty factory drops the one that holds this test's log.
    ShowcaseRenderer::setBackendFactoryForTesting({});
  }

  // This is in SetUp and not in the constructor because useInstalledParts is virtual: during the
  // base constructor the call would not reach a derived class's override.
  void SetUp() override {
    if (useInstalledParts()) return;
    c_.overrideWith(showcaseScreenPartsProvider, [this](toolkit::Ref&) {
      ShowcaseScreenParts parts;
      // Puts a press counter where the timeline panel would be. The parent owns it, and
      // timelineProbe_ points to the latest one built.
      parts.timeline = [this](QWidget* parent, toolkit::ProviderContainer&) {
        timelineProbe_ = new PressProbe;
        timelineProbe_->setParent(parent);
        return timelineProbe_;
      };
      // Returns the viewport itself, so no drop layer lies around it in these tests.
      parts.viewportDrop = [](QWidget* viewport, toolkit::ProviderContainer&) { return viewport; };
      // Records the calls in order, so back() is the current state and the length tells how often
      // the screen reported.
      parts.setDropsEnabled = [this](QWidget*, bool enabled) { dropsEnabled_.push_back(enabled); };
      return parts;
    });
  }
  // A derived fixture returns true to leave the parts provider alone, so that the globally
  // installed parts are used.
  virtual bool useInstalledParts() const { return false; }
  HistoryManager& history() { return c_.read(showcaseHistoriesProvider)->forSession("s"); }
  // The length is fixed at 6000 ms because the playback and seeking tests calculate with it.
  ShowcaseTimeline starter() {
    ShowcaseTimeline t = showcaseStarterTimeline(0xFF336699, "phone_island", ShowcasePoseKey{}, 1);
    t.settings.durationMs = 6000;
    return t;
  }
  // No argument means the starter, not an empty studio. To remove the showcase a test calls
  // studio_->setShowcase(std::nullopt) directly.
  void giveTimeline(std::optional<ShowcaseTimeline> t = std::nullopt) { studio_->setShowcase(t ? *t : starter()); }
  ShowcaseWorkspaceNotifier& workspace() { return c_.notifier(showcaseWorkspaceProvider); }
  ShowcaseWorkspaceState ws() { return c_.read(showcaseWorkspaceProvider); }

  // Nests the screen in an edit scope in a window, as undo and redo need the scope's history. The
  // screen is handed the address of textures_ and a reference to c_, so the window must be deleted
  // before those members go.
  ShowcaseScreen* mount(QSize size = QSize(1000, 800)) {
    window_ = new testing::TestWindow(size);
    scope_ = window_->place(new ShowcaseEditScope(history(), context_), QRect(QPoint(0, 0), size));
    screen_ = new ShowcaseScreen([] { return new QWidget; }, &textures_, c_);
    scope_->setChild(screen_);
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns a pointer.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_));
    settle();
    return screen_;
  }
  // Runs three rounds because handling one event can post another. Deferred deletes are sent
  // explicitly, since processEvents called outside an event loop leaves them waiting. Advancing by
  // 0 ms moves no time, so a running playhead stays where it is.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      clock_.advance(0ms);
    }
  }
  // The shown widget of that key (one being replaced may linger hidden).
  QWidget* key(const char* k) {
    if (!window_) return nullptr;
    // Matches the object name exactly. isVisible is also false when an ancestor is hidden, so a
    // widget on a hidden page counts as missing.
    for (QWidget* w : window_->findChildren<QWidget*>(QString(k)))
      if (w->isVisible()) return w;
    return nullptr;
  }
  // A failed ASSERT leaves just this helper; the test that called it goes on.
  void clickKey(const char* k) {
    QWidget* w = key(k);
    ASSERT_TRUE(w) << k;
    // A dialog action is a wrapper around its real button, so the click has to be aimed at the
    // inner one.
    if (auto* action = dynamic_cast<KestruneDialogButton*>(w)) w = action->button();
    click(w, QPoint(w->width() / 2, w->height() / 2));
    settle();
  }

  // The member order is a rule here: the clock is built first and destroyed last, and the log and
  // analytics exist before the constructor body captures them.
  toolkit::VirtualClock clock_;
  std::shared_ptr<RecordingBackend::Log> log_ = std::make_shared<RecordingBackend::Log>();
  std::shared_ptr<CountingAnalytics> analytics_ = std::make_shared<CountingAnalytics>();
  toolkit::TextureRegistrar textures_;
  // Declared after the textures, so the container is destroyed before them.
  toolkit::ProviderContainer c_;
  AppIconStudioController* studio_ = nullptr;
  CommandContext context_;
  testing::TestWindow* window_ = nullptr;
  ShowcaseEditScope* scope_ = nullptr;
  ShowcaseScreen* screen_ = nullptr;
  PressProbe* timelineProbe_ = nullptr;
  std::vector<bool> dropsEnabled_;
};

// One mounted screen goes through all the states in turn, so the switch from one body to the next
// is tested too, not just a fresh build.
TEST_F(ShowcaseScreenTest, TheBodyFollowsTheRenderersAvailability) {
  giveTimeline();
  mount();
  auto& availability = c_.notifier(showcaseAvailabilityProvider);
  struct Case {
    const char* name;
    Availability value;
    const char* present;
    // No value means that the unavailable title must be missing or hidden in this state.
    std::optional<std::string> title;
    bool exportShown;
  };
  // The available case has to stay last: the width and height checks after the loop read the body
  // that it leaves on screen.
  const Case cases[] = {
      {"probing", Availability::loading(), "showcase-probing", std::nullopt, false},
      {"browser", Availability::data(ShowcaseUnavailable{ShowcaseUnavailableReason::web}), "showcase-download-app",
       "Showcase needs the desktop app", false},
      {"no graphics", Availability::data(ShowcaseUnavailable{ShowcaseUnavailableReason::gpu}),
       "showcase-unavailable-text", "Showcase cannot run here", false},
      {"failed probe", Availability::failure("probe crashed"), "showcase-unavailable-text", "Showcase cannot run here",
       false},
      {"available", Availability::data(ShowcaseAvailable{}), "showcase-viewport-area", std::nullopt, true},
  };
  for (const auto& c : cases) {
    availability.set(c.value);
    settle();
    ASSERT_NE(key(c.present), nullptr) << c.name;
    EXPECT_TRUE(key(c.present)->isVisible()) << c.name;
    // A dynamic_cast of null gives null, so a state without the title simply leaves this pointer
    // empty.
    auto* title = dynamic_cast<KestruneBrandText*>(key("showcase-unavailable-title"));
    if (c.title) {
      ASSERT_NE(title, nullptr) << c.name;
      EXPECT_EQ(title->text(), *c.title) << c.name;
      // The card has a maximum width of 440 px, even in a window 1000 px wide.
      EXPECT_LE(key("showcase-unavailable")->width(), 440) << c.name;
    } else {
      EXPECT_TRUE(!title || !title->isVisible()) << c.name;
    }
    EXPECT_EQ(screen_->exportButton()->isVisible(), c.exportShown) << c.name;
    // The top bar and its Preset menu stay usable in every state.
    EXPECT_TRUE(screen_->presetMenu()->isVisible()) << c.name;
  }
  // Available: the inspector column is 320 px beside the work area.
  EXPECT_EQ(key("showcase-inspector-area")->width(), 320);
  EXPECT_EQ(key("showcase-topbar")->height(), 48);
}

TEST_F(ShowcaseScreenTest, TheTimelinePanelHeightRule) {
  // The first flag adds 36 px to the base of 264, and the second adds another 36 on top: 264, 300,
  // 336.
  EXPECT_EQ(showcaseTimelineMinimumHeight(false, false), 264);
  EXPECT_EQ(showcaseTimelineMinimumHeight(true, false), 300);
  EXPECT_EQ(showcaseTimelineMinimumHeight(true, true), 336);
  struct Case {
    const char* name;
    std::optional<double> saved;
    bool region;
    int windowHeight;  // the work area is 48 px less
    double expected;
  };
  // The cap comes first and the floor of 120 after it. A window of 848 leaves 800, so a saved 700
  // is cut to 596. A window of 348 leaves 300, whose cap of 96 lies below the floor, so 120 wins.
  // A saved height may be less than the 264 minimum, which applies when nothing is saved: 50
  // becomes 120, not 264.
  const Case cases[] = {
      {"nothing saved: the minimum", std::nullopt, false, 848, 264},
      {"region blur adds its lane", std::nullopt, true, 848, 300},
      {"a saved height", 400, false, 848, 400},
      {"never above the area minus 204", 700, false, 848, 800 - 204},
      {"never below 120", 50, false, 848, 120},
      {"a small area still gets 120", std::nullopt, false, 348, 120},
  };
  giveTimeline();
  mount(QSize(1000, 848));
  for (const auto& c : cases) {
    ShowcaseTimeline t = starter();
    t.settings = t.settings.copyWith({.blurMode = c.region ? ShowcaseBlurMode::region : ShowcaseBlurMode::focus});
    giveTimeline(t);
    // Set for each case, including to no value, so the height saved by the case before does not
    // carry over.
    c_.notifier(showcaseTimelineHeightProvider).setState(c.saved);
    window_->resize(1000, c.windowHeight);
    // The scope was placed with a fixed rectangle, so it is resized along with the window.
    scope_->resize(1000, c.windowHeight);
    settle();
    EXPECT_EQ(screen_->timelineHeight(), c.expected) << c.name;
    EXPECT_EQ(key("showcase-timeline-area")->height(), int(c.expected)) << c.name;
    // QRect::bottom() is y + height - 1, so adding 1 gives the true lower edge. The divider must
    // touch the timeline area with no gap or overlap.
    EXPECT_EQ(key("showcase-timeline-resize")->geometry().bottom() + 1, key("showcase-timeline-area")->y()) << c.name;
  }
}

TEST_F(ShowcaseScreenTest, DraggingTheDividerUpMakesTheTimelineTallerAndTheEndStoresIt) {
  giveTimeline();
  mount(QSize(1000, 848));
  // A known starting height makes the result of the drag predictable.
  c_.notifier(showcaseTimelineHeightProvider).setState(264);
  settle();
  auto* divider = key("showcase-timeline-resize");
  ASSERT_NE(divider, nullptr);
  toolkit::testing::press(divider, {100, 2});
  // From y 2 to y -58 is 60 px upwards, so 264 becomes 324. That is well below the cap of 596 for
  // this window.
  toolkit::testing::move(divider, {100, -58}, Qt::LeftButton);
  settle();
  // Read before the button is released, so the move itself must already have written the new
  // height.
  EXPECT_EQ(c_.read(showcaseTimelineHeightProvider), std::optional<double>(324));
  EXPECT_EQ(key("showcase-timeline-area")->height(), 324);
  toolkit::testing::release(divider, {100, -58});
}

TEST_F(ShowcaseScreenTest, PlaybackTicks) {
  struct Case {
    const char* name;
    std::int64_t playhead;
    bool loop;
    std::chrono::milliseconds elapsed;
    std::int64_t expected;
    bool stillPlaying;
  };
  // The starter is 6000 ms long.
  const Case cases[] = {
      {"from the middle", 1000, true, 500ms, 1500, true},
      {"wraps with loop", 5900, true, 350ms, 250, true},
      {"stops on the end without loop", 5900, false, 350ms, 6000, false},
      {"from the end starts over", 6000, false, 400ms, 400, true},
  };
  giveTimeline();
  mount();
  for (const auto& c : cases) {
    // togglePlay flips the state, and a case before may have left playback running. Pausing first
    // makes sure that the toggle below starts it.
    workspace().pause();
    workspace().setLoop(c.loop);
    workspace().advanceTo(c.playhead);
    workspace().togglePlay();
    EXPECT_TRUE(screen_->tickerRunning()) << c.name;
    // The tick is called by hand while the virtual clock stands still, so the elapsed time given
    // here is the whole movement.
    screen_->onTick(c.elapsed);
    EXPECT_EQ(ws().playheadMs, c.expected) << c.name;
    EXPECT_EQ(ws().playing, c.stillPlaying) << c.name;
    EXPECT_EQ(screen_->tickerRunning(), c.stillPlaying) << c.name;
  }
  // On the clock: the ticker moves the playhead by the elapsed time, unsnapped.
  workspace().pause();
  workspace().setLoop(true);
  workspace().advanceTo(0);
  workspace().togglePlay();
  clock_.advance(100ms);
  // The range allows for the last tick falling a little before 100 ms, but the playhead may not
  // run ahead of the clock.
  EXPECT_GE(ws().playheadMs, 90);
  EXPECT_LE(ws().playheadMs, 100);
  // Without a timeline a tick pauses.
  studio_->setShowcase(std::nullopt);
  screen_->onTick(200ms);
  EXPECT_FALSE(ws().playing);
  EXPECT_FALSE(screen_->tickerRunning());
}

TEST_F(ShowcaseScreenTest, SeekingAndStepping) {
  giveTimeline();
  mount();
  // A target past the end is held to the timeline's length, 6000.
  screen_->pauseAndSeek(30000);  // End
  EXPECT_EQ(ws().playheadMs, 6000);
  screen_->pauseAndSeek(0);
  screen_->stepFrames(1);
  EXPECT_EQ(ws().playheadMs, 33);  // one frame at 30 fps
  screen_->onArrowKey(true, true);     // Shift makes no difference
  // Two frames are 66.67 ms, rounded to 67. Adding a rounded 33 twice would give 66, so this also
  // checks that rounding errors do not build up.
  EXPECT_EQ(ws().playheadMs, 67);
  screen_->onArrowKey(false, false);
  EXPECT_EQ(ws().playheadMs, 33);
  // Stepping during playback must pause it, or the ticker would carry the playhead off the chosen
  // frame.
  workspace().togglePlay();
  screen_->stepFrames(1);
  EXPECT_FALSE(ws().playing);
}

TEST_F(ShowcaseScreenTest, WhileExportingThePointerAndKeysAreHeldBack) {
  giveTimeline();
  mount();
  ASSERT_NE(timelineProbe_, nullptr);
  // A press before the export proves that the probe can be reached, which gives the unchanged
  // count during the export its meaning.
  click(timelineProbe_, {10, 10});
  EXPECT_EQ(timelineProbe_->presses, 1);
  EXPECT_TRUE(screen_->exportButton()->actionEnabled());
  EXPECT_GT(screen_->keyBindings()->bindings().size(), 1u);

  auto token = c_.notifier(showcaseExportProvider).begin(ShowcaseExportKind::video, 10);
  ASSERT_TRUE(token);
  // The screen reacts to the export state through events, so it must settle before the guard is
  // tested.
  settle();
  click(timelineProbe_, {10, 10});
  EXPECT_EQ(timelineProbe_->presses, 1);
  EXPECT_FALSE(screen_->exportButton()->actionEnabled());
  auto* dim = dynamic_cast<QGraphicsOpacityEffect*>(screen_->presetMenu()->graphicsEffect());
  ASSERT_NE(dim, nullptr);
  EXPECT_DOUBLE_EQ(dim->opacity(), 0.4);
  // One binding stays active during an export, against more than one before it.
  EXPECT_EQ(screen_->keyBindings()->bindings().size(), 1u);
  EXPECT_EQ(dropsEnabled_.back(), false);
  // The pill shows centred over the viewport, 12 px below its top, whatever it says.
  c_.notifier(showcaseExportProvider).progress(3, 10);
  settle();
  QWidget* pill = key("showcase-export-pill");
  QWidget* area = key("showcase-viewport-area");
  ASSERT_TRUE(pill && area);
  EXPECT_GT(pill->width(), 40);
  // The pill's width depends on its text, so the centre is compared, not the left edge. One pixel
  // of tolerance covers odd widths.
  EXPECT_NEAR(pill->x() + pill->width() / 2.0, area->width() / 2.0, 1);
  EXPECT_EQ(pill->y(), 12);
  // Opening the popover directly, past the disabled button, must be refused as well.
  screen_->openExport();
  EXPECT_FALSE(screen_->exportPopover());

  c_.notifier(showcaseExportProvider).end();
  settle();
  click(timelineProbe_, {10, 10});
  EXPECT_EQ(timelineProbe_->presses, 2);
  // The dimming effect is removed altogether, not just set back to full opacity.
  EXPECT_EQ(screen_->presetMenu()->graphicsEffect(), nullptr);
  EXPECT_EQ(dropsEnabled_.back(), true);
}

TEST_F(ShowcaseScreenTest, EscapeAsksBeforeStoppingAVideoAndNothingForAStill) {
  giveTimeline();
  mount();
  auto& exports = c_.notifier(showcaseExportProvider);
  auto token = exports.begin(ShowcaseExportKind::video, 10);
  settle();
  screen_->close();
  settle();
  auto* title = dynamic_cast<KestruneBrandText*>(key("kestrune-dialog-title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "Stop the export?");
  // Declining leaves the export as it was: still rendering and not cancelling.
  clickKey("kestrune-dialog-action-0");  // Keep exporting
  EXPECT_FALSE(c_.read(showcaseExportProvider).cancelling);
  EXPECT_EQ(c_.read(showcaseExportProvider).phase, ShowcaseExportPhase::rendering);
  screen_->close();
  settle();
  clickKey("kestrune-dialog-action-1");  // Stop
  // Confirming just marks the export as cancelling. The test has to call end() itself before it
  // can begin the next one.
  EXPECT_TRUE(c_.read(showcaseExportProvider).cancelling);
  exports.end();

  // A single frame is one step of work, so closing the screen must not raise the question.
  exports.begin(ShowcaseExportKind::frame, 1);
  settle();
  screen_->close();
  settle();
  EXPECT_EQ(key("kestrune-dialog-title"), nullptr);
  exports.end();
}

TEST_F(ShowcaseScreenTest, DeletingTheSelectionIsOneStepThatUndoes) {
  giveTimeline();
  mount();
  // A copy, taken because the deletion changes the stored showcase and the undo is compared with
  // this state.
  const ShowcaseTimeline before = *c_.read(appIconStudioProvider).showcase;
  // With an empty selection there must be no history entry, or undo would have a step that does
  // nothing.
  screen_->deleteSelectedKeyframes();  // nothing selected
  EXPECT_TRUE(history().undoStack().empty());
  ASSERT_GE(before.orbit.size(), 2u);
  workspace().select({ShowcaseTrackId::camera, before.orbit[0].tMs});
  // The third argument adds to the selection and keeps the first keyframe in it. Both then go in a
  // single step, so the track is two shorter and the history holds one label.
  workspace().select({ShowcaseTrackId::camera, before.orbit[1].tMs}, true);
  screen_->deleteSelectedKeyframes();
  EXPECT_EQ(c_.read(showcaseHistoryStateProvider).entryLabels, std::vector<std::string>{"Delete keyframes"});
  EXPECT_EQ(c_.read(appIconStudioProvider).showcase->orbit.size(), before.orbit.size() - 2);
  EXPECT_TRUE(ws().selection.empty());
  screen_->undoEdit();
  settle();
  // Compares the whole timeline, so undo must restore everything and not just the number of
  // keyframes.
  EXPECT_EQ(*c_.read(appIconStudioProvider).showcase, before);
  screen_->redoEdit();
  settle();
  EXPECT_EQ(c_.read(appIconStudioProvider).showcase->orbit.size(), before.orbit.size() - 2);
  // Nothing to redo now: a redo changes nothing.
  screen_->redoEdit();
  settle();
  EXPECT_EQ(c_.read(appIconStudioProvider).showcase->orbit.size(), before.orbit.size() - 2);
}

TEST_F(ShowcaseScreenTest, TheExportPopoverIsReportedReplacesAnOpenOneAndFollowsTheButton) {
  giveTimeline();
  mount();
  screen_->openExport();
  settle();
  auto first = screen_->exportPopover();
  ASSERT_TRUE(first && first->isOpen());
  // Opening again does not toggle the popover shut: the first closes, a new one takes its place,
  // and analytics counts both openings.
  screen_->openExport();
  settle();
  EXPECT_FALSE(first->isOpen());
  auto second = screen_->exportPopover();
  ASSERT_TRUE(second && second->isOpen());
  EXPECT_EQ(analytics_->opened, 2);
  const QWidget* button = screen_->exportButton();
  // Mapped to window coordinates so that it can be compared with the popover's rectangle. The
  // popover lines up with the button's right edge and hangs 6 px below it.
  const QPoint buttonBottomRight = button->mapTo(window_, QPoint(button->width(), button->height()));
  const QRect pop = second->entry()->geometry();
  // QRect::right() is x + width - 1, hence the added 1.
  EXPECT_NEAR(pop.right() + 1, buttonBottomRight.x(), 1);
  EXPECT_NEAR(pop.top(), buttonBottomRight.y() + 6, 1);
  // Exporting from it closes it; without a mounted viewport nothing more happens.
  screen_->startExport(ShowcaseExportKind::frame);
  EXPECT_FALSE(second->isOpen());
  EXPECT_FALSE(screen_->exportPopover());
}

TEST_F(ShowcaseScreenTest, ThePresetMenuOffersSaveAndOpen) {
  giveTimeline();
  mount();
  auto* menu = screen_->presetMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->objectName(), "showcase-preset-menu");
  // The task is detached instead of awaited, so the test can go on and inspect the menu while it
  // is open.
  toolkit::detach(menu->open(), "preset menu");
  settle();
  KestruneMenuOverlay* overlay = nullptr;
  for (QWidget* w : window_->findChildren<QWidget*>())
    if (auto* o = dynamic_cast<KestruneMenuOverlay*>(w); o && o->isVisible()) overlay = o;
  ASSERT_NE(overlay, nullptr);
  std::vector<std::string> labels;
  // Entries that are not menu items are skipped, so the comparison covers the labels and their
  // order.
  for (const auto& entry : overlay->entries())
    if (auto item = std::dynamic_pointer_cast<const KestruneMenuItem>(entry)) labels.push_back(item->label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Save preset...", "Open preset..."}));
}

// The parts the page installs reach every screen built after.
class ShowcaseInstalledPartsTest : public ShowcaseScreenTest {
 protected:
  // Installs the parts outside the container, before any screen is built. They are shared by the
  // whole process, so the destructor clears them for the tests that follow.
  ShowcaseInstalledPartsTest() {
    ShowcaseScreenParts parts;
    parts.inspector = [](QWidget* parent, toolkit::ProviderContainer&) {
      auto* w = new QWidget(parent);
      w->setObjectName("installed-inspector");
      return w;
    };
    parts.viewportDrop = [](QWidget* viewport, toolkit::ProviderContainer&) {
      auto* layer = new QWidget;
      layer->setObjectName("installed-drop");
      // The layer takes the viewport as its child and is returned without a parent of its own; the
      // screen then places it in the viewport area.
      viewport->setParent(layer);
      return layer;
    };
    parts.setDropsEnabled = [this](QWidget* layer, bool enabled) {
      // Checking the name proves that the screen passes back the layer that viewportDrop returned,
      // not the viewport inside it.
      if (layer->objectName() == "installed-drop") dropsEnabled_.push_back(enabled);
    };
    installShowcaseScreenParts(std::move(parts));
  }
  ~ShowcaseInstalledPartsTest() override { installShowcaseScreenParts({}); }
  bool useInstalledParts() const override { return true; }
};

TEST_F(ShowcaseInstalledPartsTest, TheInspectorAndTheDropLayerComeFromTheInstalledParts) {
  giveTimeline();
  mount();
  QWidget* inspector = key("installed-inspector");
  ASSERT_NE(inspector, nullptr);
  EXPECT_EQ(inspector->parentWidget(), key("showcase-inspector-area"));
  // The inspector is created without a size, so this checks that the screen stretches it over the
  // full column.
  EXPECT_EQ(inspector->size(), QSize(320, key("showcase-inspector-area")->height()));
  QWidget* drop = key("installed-drop");
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(drop->parentWidget(), key("showcase-viewport-area"));
  EXPECT_EQ(screen_->viewport()->parentWidget(), drop);
  // Exactly one report after mounting: settling must not repeat an unchanged value.
  EXPECT_EQ(dropsEnabled_, std::vector<bool>{true});
  auto token = c_.notifier(showcaseExportProvider).begin(ShowcaseExportKind::video, 3);
  settle();
  EXPECT_EQ(dropsEnabled_.back(), false);
  c_.notifier(showcaseExportProvider).end();
}

class ShowcaseHostTest : public ShowcaseScreenTest {
 protected:
  // Mounts the host in place of a bare screen. The host makes its own scope and screen, so scope_
  // and screen_ stay null and tests go through host_.
  ShowcaseStandaloneHost* mountHost() {
    window_ = new testing::TestWindow(QSize(1000, 800));
    host_ = window_->place(new ShowcaseStandaloneHost(context_, [] { return new QWidget; }, &textures_, c_),
                           QRect(0, 0, 1000, 800));
    settle();
    return host_;
  }
  std::string openSession() {
    auto& sessions = c_.notifier(documentSessionManagerProvider);
    return sessions.openSession(EditorDocumentState{}, std::nullopt, false, false);
  }
  ShowcaseStandaloneHost* host_ = nullptr;
};

TEST_F(ShowcaseHostTest, ShowsNothingUntilTheWorkspaceIsOpenOnAListedSession) {
  mountHost();
  EXPECT_EQ(host_->screen(), nullptr);
  // An open workspace is not enough: its id must also belong to a session in the manager.
  workspace().open("not-a-session");
  settle();
  EXPECT_EQ(host_->screen(), nullptr);
  const std::string id = openSession();
  workspace().open(id);
  settle();
  ASSERT_NE(host_->screen(), nullptr);
  // Compares addresses: the scope must use the very history kept for this session, not an equal
  // copy.
  EXPECT_EQ(&host_->scope()->history(), &c_.read(showcaseHistoriesProvider)->forSession(id));
  EXPECT_EQ(host_->scope()->geometry(), QRect(0, 0, 1000, 800));
}

TEST_F(ShowcaseHostTest, SeedsTheStarterOncePerSessionWithoutAnUndoStep) {
  mountHost();
  const std::string id = openSession();
  workspace().open(id);
  // Seeding runs asynchronously, so the test pumps events for up to five seconds until the
  // showcase appears.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return c_.read(appIconStudioProvider).showcase.has_value(); }, 5s));
  const ShowcaseTimeline seeded = *c_.read(appIconStudioProvider).showcase;
  EXPECT_EQ(seeded.settings.deviceId, "phone_island");
  EXPECT_TRUE(c_.read(showcaseHistoriesProvider)->forSession(id).undoStack().empty());
  EXPECT_EQ(host_->lastSeeded(), std::optional<std::string>(id));
  // A later rebuild of the same session seeds nothing again, even without a showcase.
  studio_->setShowcase(std::nullopt);
  // Marking the session dirty changes the session state and gives the host a reason to rebuild
  // with the same id.
  c_.notifier(documentSessionManagerProvider).markSessionDirty(id);
  settle();
  // Waits for pending work to finish. Without this, a second seeding that was merely late would
  // slip past the check below.
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_FALSE(c_.read(appIconStudioProvider).showcase);
  // A new session builds a new screen and seeds it.
  QPointer<ShowcaseScreen> firstScreen = host_->screen();
  const std::string other = openSession();
  workspace().open(other);
  settle();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(firstScreen.isNull());
  ASSERT_NE(host_->screen(), nullptr);
  // The showcase was cleared above, so its return here can come just from seeding the new session.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return c_.read(appIconStudioProvider).showcase.has_value(); }, 5s));
}

// Calls the seeding function directly, without a host. The callback stands for whether the caller
// is still there.
TEST_F(ShowcaseHostTest, AShowcaseAlreadyThereOrALeftHostIsNotSeeded) {
  const ShowcaseTimeline own = starter();
  giveTimeline(own);
  ShowcaseWorkspaceNotifier& w = workspace();
  w.open("s");
  toolkit::testing::await(seedShowcaseIfNeeded(c_, context_, [] { return true; }));
  EXPECT_EQ(*c_.read(appIconStudioProvider).showcase, own);
  studio_->setShowcase(std::nullopt);
  toolkit::testing::await(seedShowcaseIfNeeded(c_, context_, [] { return false; }));
  EXPECT_FALSE(c_.read(appIconStudioProvider).showcase);
  // The same empty state as the call before, with only the callback's answer changed, so that
  // answer alone decided against seeding there.
  toolkit::testing::await(seedShowcaseIfNeeded(c_, context_, [] { return true; }));
  EXPECT_TRUE(c_.read(appIconStudioProvider).showcase);
}

}  // namespace
}  // namespace kestrune

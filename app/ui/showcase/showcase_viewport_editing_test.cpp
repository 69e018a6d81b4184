// The viewport's input layer over the real timeline, workspace and showcase history, under
// the virtual clock: camera drags, wheel notches, trackpad pans and pinches keyed as camera
// keyframes; the focus crosshair, aperture ring, focus ruler and blur region as pending
// edits committed on release; the focus pick; double taps; hover and cursors; the toggle;
// the overlays' depth-of-field limits and pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QNativeGestureEvent>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "app/online/analytics/analytics_service.h"
#include "app/services/showcase/showcase_gestures.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/showcase/showcase_asset_fetch_providers.h"
#include "app/state/showcase/showcase_histories.h"
#include "app/state/showcase/showcase_icon_render_provider.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/canvas/kestrune_context_toolbar.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/showcase/showcase_focus_overlay.h"
#include "app/ui/showcase/showcase_viewport.h"
#include "app/ui/showcase/showcase_viewport_fixture_test.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/widgets/testing/harness.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "toolkit/testing/test_support.h"
#include "toolkit/textures/texture_registrar.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using toolkit::Offset;
using viewport_testing::bundledCatalog;
using viewport_testing::RecordingBackend;
namespace ui = toolkit::testing;

// Feature uses, as analytics would queue them.
class RecordingAnalytics final : public AnalyticsService {
 public:
  // Each use is stored as "feature/source", so a test can compare a whole list of strings. A use
  // without a source keeps the slash and ends there, while a keyframe made in the viewport reads
  // "showcase_keyframe/viewport".
  void trackFeatureUsed(const std::string& feature, const std::optional<std::string>& source) override {
    used.push_back(feature + "/" + source.value_or(""));
  }
  std::vector<std::string> used;
};

// Sets just yaw, distance and focal length and leaves the rest of the key at its defaults. Tests
// call it without arguments to get the exact key that `timeline()` stores at 0 ms, and compare
// with it after an undo.
ShowcaseOrbitKey orbitKey(double yaw = 0, double distance = 0.5) {
  ShowcaseOrbitKey k;
  k.yawDeg = yaw;
  k.distanceM = distance;
  k.focalMm = 50;
  return k;
}

// A portrait showcase of the phone looked at from the front, one camera key at 0 ms.
ShowcaseTimeline timeline(ShowcaseBlurMode blur = ShowcaseBlurMode::focus) {
  // The lens and blur tracks stay empty here. Tests that need a lens or region key add one before
  // mounting, and a lens track that is still empty afterwards proves that nothing was keyed.
  ShowcaseTimeline t;
  t.settings.durationMs = 6000;
  t.settings.fps = 30;
  t.settings.aspect = ShowcaseAspect::portrait9x16;
  t.settings.deviceId = "phone_island";
  t.settings.cameraMode = ShowcaseCameraMode::orbit;
  t.settings.blurMode = blur;
  t.orbit = {{0, orbitKey(), ShowcaseEasing::ease()}};
  return t;
}

// Mouse events take whole pixels, so positions are rounded here. Two positive points a whole
// number of pixels apart round the same way: 100.4 and 120.4 become 100 and 120, still 20 apart.
// The tests with tolerances of 1e-9 and below rely on this.
QPoint pt(Offset o) { return QPoint(int(std::lround(o.dx)), int(std::lround(o.dy))); }

class ShowcaseViewportEditingTest : public ::testing::Test {
 protected:
  // The renderer is reset before the recording backend is installed, and the container's overrides
  // are set before the first notifier is taken from it, so what the tests build runs on the fakes
  // from the start.
  ShowcaseViewportEditingTest() {
    ShowcaseRenderer::resetForTesting();
    // The factory captures its own shared pointer to the log, so any backend it makes writes to
    // the same log the tests read and steer through `log_`.
    ShowcaseRenderer::setBackendFactoryForTesting([log = log_] { return std::make_unique<RecordingBackend>(log); });
    KestruneNoticeController::instance().resetForTesting();
    c_.overrideWith(appThemeProvider, [](toolkit::Ref&) { return AppThemeNotifier::fixed(AppThemeId::dark); });
    c_.overrideWith(showcaseSceneCatalogProvider, [](toolkit::Ref&) {
      return toolkit::AsyncValue<ShowcaseAssetCatalog>::data(bundledCatalog());
    });
    c_.overrideWith(showcaseAssetFetchProvider, [](toolkit::Ref&) {
      ShowcaseAssetFetcher fetch;
      // Answers that the asset was not found, without touching the network. The lambda captures
      // nothing, so the coroutine depends on no closure that might be gone when it runs.
      fetch.fetch = [](std::string) -> QCoro::Task<ShowcaseAssetResult> { co_return ShowcaseAssetNotFound{}; };
      return fetch;
    });
    c_.overrideWith(showcaseIconRenderProvider, [](toolkit::Ref&) -> ShowcaseIconRender {
      return [](EditorDocumentState, AppIconVariant, int side) -> QCoro::Task<toolkit::Image> {
        // An opaque white square stands in for the rendered icon. The cast makes the product a
        // `size_t` from the first factor on, so a large side does not overflow `int`.
        std::vector<std::uint8_t> px(std::size_t(side) * side * 4, 255);
        co_return toolkit::Image::fromStraight(side, side, px);
      };
    });
    c_.overrideWith(analyticsServiceProvider, [this](toolkit::Ref&) -> std::shared_ptr<AnalyticsService> {
      return analytics_;
    });
    studio_ = &c_.notifier(appIconStudioProvider);
    context_.appIconStudio = studio_;
  }
  // Teardown is ordered. The weak pointer to the scene driver is taken while the viewport still
  // exists, then the window is deleted, then the driver's end and the renderer's last frames in
  // flight are awaited, for up to two seconds each. Only then is the renderer reset. If a test has
  // already deleted the viewport, the empty weak pointer counts as expired and the first wait ends
  // at once.
  ~ShowcaseViewportEditingTest() override {
    std::weak_ptr<ShowcaseSceneDriver> driver;
    if (viewport_) driver = viewport_->sceneDriver();
    delete window_;
    toolkit::testing::pumpUntil([&] { return driver.expired(); }, 2s);
    if (ShowcaseRenderer* renderer = ShowcaseRenderer::existing()) {
      toolkit::testing::pumpUntil([renderer] { return renderer->inFlightCount() == 0; }, 2s);
    }
    ShowcaseRenderer::resetForTesting();
    ShowcaseRenderer::setBackendFactoryForTesting({});
  }

  // Stores the timeline before the viewport is built, then fills a 400 by 600 window with it, so
  // input coordinates equal window coordinates and (200, 300) is the centre. A failed ASSERT
  // leaves only this helper; the calling test runs on.
  void mount(const ShowcaseTimeline& t = timeline()) {
    studio_->setShowcase(t);
    window_ = new testing::TestWindow(QSize(400, 600));
    viewport_ = new ShowcaseViewport(&textures_, c_);
    window_->place(new ShowcaseEditScope(history(), context_, viewport_), QRect(0, 0, 400, 600));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    frames();
    input_ = viewport_->inputLayer();
    ASSERT_TRUE(input_);
    ASSERT_EQ(input_->objectName(), "showcase-input");
    ASSERT_EQ(input_->geometry(), viewport_->rect()) << "the layer spans the whole viewport";
  }
  // Lets queued events and asynchronous work settle. The four rounds add up to 4 ms of virtual
  // time, far below the 250 ms after which wheel steps are keyed, so calling this does not fire
  // that timer early.
  void frames() {
    for (int i = 0; i < 4; ++i) {
      QApplication::processEvents();
      clock_.advance(1ms);
    }
  }

  // The same manager is handed to the edit scope in `mount`, which is why `undo` on it takes back
  // what a gesture in the viewport recorded.
  HistoryManager& history() { return c_.read(showcaseHistoriesProvider)->forSession("s"); }
  std::vector<std::string> labels() { return c_.read(showcaseHistoryStateProvider).entryLabels; }
  // Returns a copy of the timeline in the studio state. It needs one to be set, so it must not be
  // called after `setShowcase(std::nullopt)`.
  ShowcaseTimeline stored() { return *c_.read(appIconStudioProvider).showcase; }
  ShowcaseWorkspaceNotifier& workspace() { return c_.notifier(showcaseWorkspaceProvider); }
  ShowcaseWorkspaceState ws() { return c_.read(showcaseWorkspaceProvider); }
  // Empty when no camera edit is pending. `std::get` throws if the pending key is a free-camera
  // one, so the free-camera test reads the variant itself.
  std::optional<ShowcaseOrbitKey> pendingOrbit() {
    if (!ws().pendingCamera) return std::nullopt;
    return std::get<ShowcaseOrbitKey>(*ws().pendingCamera);
  }
  // Matches the time exactly. Without a key there it records a failure and returns a default key,
  // so the test goes on and its later comparisons may fail as well.
  ShowcaseOrbitKey orbitAt(std::int64_t t) {
    for (const auto& k : stored().orbit)
      if (k.tMs == t) return k.value;
    ADD_FAILURE() << "no orbit key at " << t;
    return {};
  }

  // A drag of the input layer from `from` by `by` in `steps` moves.
  void drag(Offset from, Offset by, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {},
            int steps = 1, bool releaseIt = true) {
    // Each move is computed from the start and not from the previous move, so rounding does not
    // add up: 20 px in 4 steps visits 5, 10, 15 and 20. With `releaseIt` false the button stays
    // down, so the pending edit can be inspected, and the caller has to end the drag.
    ui::press(input_, pt(from), button, mods);
    for (int i = 1; i <= steps; ++i) ui::move(input_, pt(from + by * (double(i) / steps)), button, mods);
    if (releaseIt) ui::release(input_, pt(from + by), button, mods);
  }
  // Sends a two-finger gesture event straight to the input layer, at the centre of the window. For
  // a zoom, `value` is the change since the previous event and not the total scale.
  void gesture(Qt::NativeGestureType type, double value = 0) {
    QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(200, 300), QPointF(200, 300),
                          QPointF(200, 300), value, QPointF(), 0);
    QApplication::sendEvent(input_, &e);
  }

  // Where the focus point and its ring are on screen now.
  Offset focusPoint() {
    // Projects the mark's world point through the mark's own camera into the frame on screen. A
    // point that cannot be projected fails the check and gives the origin.
    const std::optional<ShowcaseFocusMark> mark = c_.read(showcaseFocusMarkProvider);
    EXPECT_TRUE(mark);
    const auto p = showcaseFrameOffset(mark->camera, viewport_->frameRect(), mark->worldPoint);
    EXPECT_TRUE(p);
    return p.value_or(Offset());
  }
  // Depends on the f-stop in effect, so the result changes during a ring drag. Tests that aim at
  // the ring keep the radius from before the press.
  double ringRadius() { return showcaseApertureRingRadius(c_.read(showcaseFocusMarkProvider)->lens.fStop); }
  // A spot on the ruler, 24 px below the lowest point of the ring. With a radius of 40 px it lies
  // 64 px under the focus point.
  Offset rulerPoint() { return focusPoint() + Offset(0, ringRadius() + 24); }
  QImage grabbed() { return ui::grabImage(viewport_); }
  // With VELLICOR_SCREENSHOT_DIR set, the window is saved there under `name`.
  void screenshot(const char* name) {
    if (const char* dir = std::getenv("VELLICOR_SCREENSHOT_DIR")) {
      window_->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
    }
  }

  // Members are destroyed in reverse order, so the clock, the log and the analytics outlive the
  // container, whose overrides use them. The textures go before the container, but the
  // destructor's body has deleted the window and its viewport by then.
  toolkit::VirtualClock clock_;
  std::shared_ptr<RecordingBackend::Log> log_ = std::make_shared<RecordingBackend::Log>();
  std::shared_ptr<RecordingAnalytics> analytics_ = std::make_shared<RecordingAnalytics>();
  toolkit::ProviderContainer c_;
  AppIconStudioController* studio_ = nullptr;
  CommandContext context_;
  toolkit::TextureRegistrar textures_;
  // Owned by the fixture and deleted in its destructor. `viewport_` and `input_` point into its
  // widget tree and own nothing, so a test that deletes the widgets early must clear `viewport_`
  // and stop using `input_`.
  testing::TestWindow* window_ = nullptr;
  ShowcaseViewport* viewport_ = nullptr;
  QWidget* input_ = nullptr;
};

// ---- camera gestures ----

TEST_F(ShowcaseViewportEditingTest, DragsOrbitOrPanByButtonAndShiftAndKeyOnRelease) {
  mount();
  const double halfWidth = viewport_->frameSize().width / 2;
  const double halfHeight = viewport_->frameSize().height / 2;
  struct Case {
    const char* what;
    Qt::MouseButton button;
    Qt::KeyboardModifiers mods;
    double yaw, pitch, panX, panY;
  };
  // Orbiting turns 0.4 degrees per pixel: 10 px to the right give a yaw of -4 and 5 px down a
  // pitch of 2. Panning is measured in half frames, so the same drag gives -10 over half the width
  // and 5 over half the height.
  const Case cases[] = {
      {"left orbits", Qt::LeftButton, {}, -4, 2, 0, 0},
      {"middle orbits", Qt::MiddleButton, {}, -4, 2, 0, 0},
      {"shift at the press pans", Qt::LeftButton, Qt::ShiftModifier, 0, 0, -10 / halfWidth, 5 / halfHeight},
      {"right pans", Qt::RightButton, {}, 0, 0, -10 / halfWidth, 5 / halfHeight},
  };
  // Goes up with the recorded step and down again with the undo, so each case expects exactly one
  // entry on the stack.
  int steps = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drag({100, 100}, {10, 5}, c.button, c.mods, 1, false);
    ASSERT_TRUE(pendingOrbit());
    EXPECT_NEAR(pendingOrbit()->yawDeg, c.yaw, 1e-9);
    EXPECT_NEAR(pendingOrbit()->pitchDeg, c.pitch, 1e-9);
    EXPECT_NEAR(pendingOrbit()->panX, c.panX, 1e-9);
    EXPECT_NEAR(pendingOrbit()->panY, c.panY, 1e-9);
    // The release carries no modifier, not even in the Shift case, and the drag is still keyed as
    // the pan it began as.
    ui::release(input_, QPoint(110, 105), c.button);
    EXPECT_FALSE(ws().pendingCamera) << "keyed and cleared";
    ASSERT_EQ(int(labels().size()), ++steps);
    EXPECT_EQ(labels().back(), "Set camera keyframe");
    EXPECT_NEAR(orbitAt(0).yawDeg, c.yaw, 1e-9);
    EXPECT_NEAR(orbitAt(0).panX, c.panX, 1e-9);
    history().undo(context_);
    --steps;
    EXPECT_EQ(orbitAt(0), orbitKey()) << "one undo brings the old camera back";
  }
  // One use per case remains, since undoing a key does not take back the recorded feature use.
  EXPECT_EQ(analytics_->used, std::vector<std::string>(4, "showcase_keyframe/viewport"));
}

TEST_F(ShowcaseViewportEditingTest, StepsAccumulateAndAreKeyedAtThePlayheadReplacingAKeyThere) {
  ShowcaseTimeline t = timeline();
  t.orbit.push_back({2000, orbitKey(30), ShowcaseEasing::linear()});
  mount(t);
  // Puts the playhead exactly on the second key, so the release replaces that key and the track
  // still has two.
  workspace().advanceTo(2000);
  // At 0.4 degrees per pixel, 20 px take 8 degrees off the 30 and leave 22. Each move has to build
  // on the pending camera: if it started from the stored key every time, only the last 5 px would
  // count and the yaw would end at 28.
  drag({100, 100}, {20, 0}, Qt::LeftButton, {}, 4, false);
  EXPECT_NEAR(pendingOrbit()->yawDeg, 30 - 8, 1e-9) << "four moves of 5 px on the key in effect";
  ui::release(input_, QPoint(120, 100));
  ASSERT_EQ(stored().orbit.size(), 2u);
  EXPECT_EQ(stored().orbit[1].tMs, 2000);
  EXPECT_NEAR(stored().orbit[1].value.yawDeg, 22, 1e-9);
  EXPECT_EQ(stored().orbit[1].easing, ShowcaseEasing::linear()) << "the replaced key keeps its easing";
  EXPECT_EQ(orbitAt(0), orbitKey());
}

TEST_F(ShowcaseViewportEditingTest, AClickWithoutAMoveAndACancelledDrag) {
  mount();
  ui::click(input_, QPoint(100, 100));
  EXPECT_TRUE(labels().empty()) << "nothing pending, nothing keyed";
  EXPECT_TRUE(analytics_->used.empty());

  // The window loses the mouse during a drag: the drag is keyed all the same.
  drag({100, 100}, {10, 0}, Qt::LeftButton, {}, 1, false);
  // Sent directly to the input layer, with the button still down as far as the test is concerned.
  QEvent deactivate(QEvent::WindowDeactivate);
  QApplication::sendEvent(input_, &deactivate);
  EXPECT_FALSE(viewport_->cameraDragging());
  EXPECT_EQ(labels(), std::vector<std::string>{"Set camera keyframe"});
  ui::release(input_, QPoint(110, 100));
  EXPECT_EQ(labels().size(), 1u) << "the late release is not a second key";

  // Hidden during a drag (the release goes elsewhere): keyed, and the next press drags anew.
  drag({100, 100}, {10, 0}, Qt::LeftButton, {}, 1, false);
  // Hiding has to end the drag by itself, because the release that follows goes to the window and
  // not to the hidden layer. The third drag then shows that no stale drag state blocks a new
  // press.
  viewport_->hide();
  EXPECT_EQ(labels().size(), 2u);
  ui::release(window_, QPoint(110, 100));
  viewport_->show();
  drag({100, 100}, {10, 0});
  EXPECT_EQ(labels().size(), 3u);
}

TEST_F(ShowcaseViewportEditingTest, ThreeWheelNotchesAreOneKeyAQuarterSecondAfterTheLast) {
  mount();
  // Each notch multiplies the distance by exp(0.0015 * 60), about 1.094, so three take 0.5 m to
  // about 0.655 m. The notches fall at 0, 100 and 200 ms and the loop ends at 300 ms. A timer that
  // was not restarted by each notch would have keyed at 250 ms, before the checks below.
  for (int i = 0; i < 3; ++i) {
    ui::wheel(input_, QPoint(200, 300), QPoint(0, -120));  // one notch down: 60 px
    clock_.advance(100ms);
  }
  EXPECT_NEAR(pendingOrbit()->distanceM, 0.5 * std::exp(0.0015 * 180), 1e-9) << "scrolling down moves away";
  EXPECT_TRUE(labels().empty());
  // The loop already waited 100 ms after the third notch, so this makes 240 ms, and the 10 ms
  // after it reach the 250 ms limit exactly.
  clock_.advance(140ms);
  EXPECT_TRUE(labels().empty()) << "240 ms after the third";
  clock_.advance(10ms);
  EXPECT_EQ(labels(), std::vector<std::string>{"Set camera keyframe"});
  EXPECT_NEAR(orbitAt(0).distanceM, 0.5 * std::exp(0.27), 1e-9);
  EXPECT_FALSE(viewport_->wheelKeyPending());

  // A press and release in between keys at once and the timer with it.
  ui::wheel(input_, QPoint(200, 300), QPoint(0, 120));
  drag({100, 100}, {10, 0});
  EXPECT_EQ(labels().size(), 2u);
  EXPECT_NEAR(orbitAt(0).distanceM, 0.5 * std::exp(0.27) * std::exp(-0.09), 1e-9) << "wheel and drag in one key";
  // Longer than the 250 ms delay: a timer that survived the release would add a third entry here.
  clock_.advance(300ms);
  EXPECT_EQ(labels().size(), 2u);
}

TEST_F(ShowcaseViewportEditingTest, AWheelStepAndADragPendingAtDisposalStayPending) {
  mount();
  ui::wheel(input_, QPoint(200, 300), QPoint(0, -120));
  ASSERT_TRUE(viewport_->wheelKeyPending());
  // Now two edits are open at once, a wheel step waiting for its timer and a drag waiting for its
  // release. Deleting the viewport must let go of both without keying either.
  ui::press(input_, QPoint(100, 100));
  ui::move(input_, QPoint(110, 100), Qt::LeftButton);
  delete viewport_->parentWidget();  // the scope and the viewport in it
  // Cleared so that the fixture's destructor does not ask a deleted viewport for its driver. The
  // input layer is gone too, which is why the last release goes to the window.
  viewport_ = nullptr;
  // Twice the wheel delay, so a timer that outlived the viewport would have fired by now.
  clock_.advance(500ms);
  EXPECT_TRUE(labels().empty());
  EXPECT_TRUE(ws().pendingCamera) << "the pending camera waits for whatever keys or drops it";
  ui::release(window_, QPoint(110, 100));
}

TEST_F(ShowcaseViewportEditingTest, TrackpadPansDolliesWithAZoomKeyAndKeysAtTheEnd) {
  mount();
  const double halfWidth = viewport_->frameSize().width / 2;
  const double halfHeight = viewport_->frameSize().height / 2;
  ui::wheel(input_, QPoint(200, 300), {}, {}, Qt::ScrollBegin);
  // The expected pan comes from the pixel delta of (-5, -3) and not from the angle delta of (-12,
  // -6). Its signs match a mouse drag: moving right makes `panX` negative and moving down makes
  // `panY` positive.
  ui::wheel(input_, QPoint(200, 300), QPoint(-12, -6), QPoint(-5, -3), Qt::ScrollUpdate);  // fingers by (5, 3)
  EXPECT_NEAR(pendingOrbit()->panX, -5 / halfWidth, 1e-9);
  EXPECT_NEAR(pendingOrbit()->panY, 3 / halfHeight, 1e-9);
  EXPECT_DOUBLE_EQ(pendingOrbit()->distanceM, 0.5);

  // The wheel helper is given no modifiers here, so Control is pressed as a key on the window
  // around this one update. It is released before the checks, so that it does not leak into later
  // events.
  QTest::keyPress(window_->windowHandle(), Qt::Key_Control, Qt::ControlModifier);
  ui::wheel(input_, QPoint(200, 300), QPoint(-12, -6), QPoint(-5, -3), Qt::ScrollUpdate);
  QTest::keyRelease(window_->windowHandle(), Qt::Key_Control);
  EXPECT_NEAR(pendingOrbit()->panX, -5 / halfWidth, 1e-9) << "no pan with the zoom key";
  EXPECT_NEAR(pendingOrbit()->distanceM, 0.5 * std::exp(0.0015 * -3), 1e-9) << "two fingers down come closer";
  EXPECT_TRUE(labels().empty()) << "no timer for the trackpad";

  // No virtual time has passed since the gesture began, so the key can only come from the end of
  // the scroll and not from a timer.
  ui::wheel(input_, QPoint(200, 300), {}, {}, Qt::ScrollEnd);
  EXPECT_EQ(labels(), std::vector<std::string>{"Set camera keyframe"});
  EXPECT_FALSE(ws().pendingCamera);

  // A gesture that changed nothing keys nothing.
  ui::wheel(input_, QPoint(200, 300), {}, {}, Qt::ScrollBegin);
  ui::wheel(input_, QPoint(200, 300), {}, {}, Qt::ScrollEnd);
  EXPECT_EQ(labels().size(), 1u);
}

TEST_F(ShowcaseViewportEditingTest, PinchesAboveTheThresholdDivideTheDistance) {
  mount();
  gesture(Qt::BeginNativeGesture);
  // Far too small a change of scale to count. Since no camera becomes pending, the end of the
  // gesture has nothing to key.
  gesture(Qt::ZoomNativeGesture, 0.00005);
  EXPECT_FALSE(ws().pendingCamera) << "1.00005 after 1.0 does nothing";
  gesture(Qt::EndNativeGesture);
  EXPECT_TRUE(labels().empty());

  gesture(Qt::BeginNativeGesture);
  gesture(Qt::ZoomNativeGesture, 0.1);
  ASSERT_TRUE(pendingOrbit());
  EXPECT_NEAR(pendingOrbit()->distanceM, 0.5 / 1.1, 1e-9) << "1.1 after 1.0";
  // The increments multiply: 1.1 * 1.1 = 1.21, which brings the distance to 0.5 / 1.21, about
  // 0.413 m. Dividing by the whole 1.21 at this update would count the first 1.1 twice.
  gesture(Qt::ZoomNativeGesture, 0.1);  // 1.21 since the start: 1.1 after the last update
  EXPECT_NEAR(pendingOrbit()->distanceM, 0.5 / 1.21, 1e-9);
  gesture(Qt::EndNativeGesture);
  EXPECT_EQ(labels(), std::vector<std::string>{"Set camera keyframe"});
  EXPECT_NEAR(orbitAt(0).distanceM, 0.5 / 1.21, 1e-9);

  // The next pinch starts from 1 again.
  gesture(Qt::BeginNativeGesture);
  // An increment of -0.5 is a scale of 0.5, and dividing by it doubles the distance to about 0.826
  // m. The gesture is left open, so the value is read from the pending camera.
  gesture(Qt::ZoomNativeGesture, -0.5);
  EXPECT_NEAR(pendingOrbit()->distanceM, 0.5 / 1.21 / 0.5, 1e-9);
}

TEST_F(ShowcaseViewportEditingTest, AFreeCameraFollowsTheSameGestures) {
  ShowcaseTimeline t = timeline();
  t.settings.cameraMode = ShowcaseCameraMode::free;
  ShowcaseFreeKey free;
  // The camera sits 0.5 m from its target along z, so a wheel step shows in `position.z` alone:
  // one notch down gives 0.5 * exp(0.09), about 0.547 m.
  free.position = {0, 0, 0.5};
  free.target = {0, 0, 0};
  t.free = {{0, free, ShowcaseEasing::ease()}};
  mount(t);
  ui::wheel(input_, QPoint(200, 300), QPoint(0, -120));
  ASSERT_TRUE(ws().pendingCamera);
  const ShowcaseFreeKey moved = std::get<ShowcaseFreeKey>(*ws().pendingCamera);
  EXPECT_NEAR(moved.position.z, 0.5 * std::exp(0.09), 1e-9);
  // Exactly the wheel delay. The stored key must then equal the pending one, with nothing
  // recomputed when it is keyed.
  clock_.advance(250ms);
  ASSERT_EQ(stored().free.size(), 1u);
  EXPECT_EQ(stored().free[0].value, moved);
  EXPECT_EQ(stored().orbit, timeline().orbit) << "the orbit track is not the camera lane in free mode";
}

TEST_F(ShowcaseViewportEditingTest, AGesturePausesPlaybackAtTheFirstStep) {
  mount();
  workspace().play();
  ui::press(input_, QPoint(100, 100));
  EXPECT_TRUE(ws().playing) << "a press alone is no step";
  ui::move(input_, QPoint(104, 100), Qt::LeftButton);
  EXPECT_FALSE(ws().playing);
  ui::release(input_, QPoint(104, 100));

  // Without a timeline nothing moves, but playback still pauses.
  studio_->setShowcase(std::nullopt);
  frames();
  workspace().play();
  ui::wheel(input_, QPoint(200, 300), QPoint(0, -120));
  EXPECT_FALSE(ws().playing);
  EXPECT_FALSE(ws().pendingCamera);
}

// ---- focus editing ----

TEST_F(ShowcaseViewportEditingTest, TheToggleByBlurModeSwitchesFocusEditing) {
  mount(timeline(ShowcaseBlurMode::off));
  auto* button = dynamic_cast<KestruneToolbarIconButton*>(ui::findByKey(viewport_, "showcase-focus-toggle"));
  ASSERT_TRUE(button);
  EXPECT_FALSE(button->isVisibleTo(viewport_)) << "hidden while nothing is blurred";

  // The state changes at once, but the button's visibility, icon and position follow only after
  // `frames()`, which is why it comes before each group of checks.
  studio_->setShowcase(timeline(ShowcaseBlurMode::region));
  frames();
  EXPECT_TRUE(button->isVisibleTo(viewport_));
  EXPECT_EQ(button->tooltip()->message(), "Blur region");
  EXPECT_EQ(button->icon(), glyphs::kKestruneFontBlurRegion);
  // Placed 8 inside the frame's top-right corner.
  const QRect chip = button->parentWidget()->geometry();
  EXPECT_NEAR(chip.top(), viewport_->frameRect().top + 8, 1);
  // Left plus width is the true right edge. `QRect::right()` is one pixel less for historical
  // reasons, which would use up the tolerance of 1 that is meant for rounding.
  EXPECT_NEAR(chip.left() + chip.width(), viewport_->frameRect().right - 8, 1);

  studio_->setShowcase(timeline(ShowcaseBlurMode::focus));
  frames();
  EXPECT_EQ(button->tooltip()->message(), "Focus");
  EXPECT_EQ(button->icon(), glyphs::kKestruneFontFocus);
  EXPECT_FALSE(button->active());
  ui::click(button, button->rect().center());
  EXPECT_TRUE(ws().focusEditing);
  EXPECT_TRUE(button->active());
  // Planted by hand so that the second click has a pending edit to drop.
  workspace().setPendingLens(ShowcaseLensKey{8, 0, std::nullopt});
  ui::click(button, button->rect().center());
  EXPECT_FALSE(ws().focusEditing);
  EXPECT_FALSE(ws().pendingLens) << "switching it off drops the pending lens";
}

TEST_F(ShowcaseViewportEditingTest, DraggingTheRingKnobOutwardsRaisesTheFStopAndKeysItAtTheRelease) {
  ShowcaseTimeline t = timeline();
  t.lens = {{0, ShowcaseLensKey{4, 0.002, std::nullopt}, ShowcaseEasing::ease()}};
  mount(t);
  workspace().setFocusEditing(true);
  // The only lens key is at 0 ms, so with the playhead at 1000 ms the release has to add a second
  // key and leave the first alone.
  workspace().advanceTo(1000);
  frames();
  const Offset p = focusPoint();
  const double r = ringRadius();
  // Scaled so that `out * r` leads from the focus point to the knob. Larger factors lie further
  // out on the same line.
  const Offset out = (showcaseFocusKnob(p, r) - p) / r;  // up and to the right
  ui::press(input_, pt(showcaseFocusKnob(p, r)));
  EXPECT_EQ(viewport_->focusDrag(), ShowcaseFocusHandle::ring);
  EXPECT_FALSE(viewport_->cameraDragging());
  double last = 4;
  for (int px = 4; px <= 24; px += 4) {
    ui::move(input_, pt(p + out * (r + px)), Qt::LeftButton);
    ASSERT_TRUE(ws().pendingLens);
    const double f = ws().pendingLens->fStop;
    // Equal values are allowed, because the f-stop moves in steps of 0.1 and two neighbouring
    // moves may round to the same one.
    EXPECT_GE(f, last);
    EXPECT_NEAR(f * 10, std::round(f * 10), 1e-9) << "steps of 0.1";
    last = f;
  }
  EXPECT_GT(last, 5);
  EXPECT_TRUE(labels().empty()) << "a pending edit until the release";
  ui::release(input_, pt(p + out * (r + 24)));
  EXPECT_FALSE(ws().pendingLens);
  EXPECT_FALSE(ws().pendingCamera);
  EXPECT_EQ(labels(), std::vector<std::string>{"Set aperture"}) << "and no camera key";
  ASSERT_EQ(stored().lens.size(), 2u);
  EXPECT_EQ(stored().lens[1].tMs, 1000);
  EXPECT_DOUBLE_EQ(stored().lens[1].value.fStop, last);
  EXPECT_DOUBLE_EQ(stored().lens[1].value.focusOffsetM, 0.002) << "only the f-stop changes";
}

TEST_F(ShowcaseViewportEditingTest, RulerDragsStepTheFocusOffsetWithinHalfAMetre) {
  struct Case {
    const char* what;
    double startOffset;
    Qt::KeyboardModifiers mods;
    double dx;
    double expected;
  };
  // The ruler moves the focus by 1 mm per 6 px, and ten times finer with Shift: 60 px give 10 mm
  // or 1 mm. The last two rows would reach 0.505 and -0.599 without the limits.
  const Case cases[] = {
      {"60 px to the right", 0, {}, 60, 0.01},
      {"60 px with Shift held", 0, Qt::ShiftModifier, 60, 0.001},
      {"30 px to the left", 0, {}, -30, -0.005},
      {"never past half a metre", 0.495, {}, 60, 0.5},
      {"never below minus half a metre", -0.499, {}, -600, -0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShowcaseTimeline t = timeline();
    t.lens = {{0, ShowcaseLensKey{4, c.startOffset, std::nullopt}, ShowcaseEasing::ease()}};
    mount(t);
    workspace().setFocusEditing(true);
    frames();
    const Offset from = rulerPoint();
    // The whole-pixel distance survives the rounding of the start point, which is what allows the
    // tolerance of 1e-12. In the last row the pointer ends far outside the window and the drag
    // must still follow it.
    drag(from, {c.dx, 0}, Qt::LeftButton, c.mods, 6, false);
    EXPECT_EQ(viewport_->focusDrag(), ShowcaseFocusHandle::ruler);
    ASSERT_TRUE(ws().pendingLens);
    EXPECT_NEAR(ws().pendingLens->focusOffsetM, c.expected, 1e-12);
    ui::release(input_, pt(from + Offset(c.dx, 0)), Qt::LeftButton, c.mods);
    EXPECT_EQ(labels(), std::vector<std::string>{"Focus"});
    EXPECT_NEAR(stored().lens[0].value.focusOffsetM, c.expected, 1e-12);
    // Each case mounts a new window, so the old one is deleted here and its pointers are cleared.
    // Emptying the stacks is not enough for `labels()`, which reads a provider; `syncState` brings
    // that up to date, so the next case can expect a single entry.
    history().undo(context_);
    delete window_;
    window_ = nullptr;
    viewport_ = nullptr;
    history().clearStacks();
    history().syncState();
  }
}

TEST_F(ShowcaseViewportEditingTest, ACancelledRingDragAndAnUnchangedOneRecordNothing) {
  mount();
  workspace().setFocusEditing(true);
  frames();
  const Offset p = focusPoint();
  const double r = ringRadius();
  const Offset knob = showcaseFocusKnob(p, r);
  ui::press(input_, pt(knob));
  ui::move(input_, pt(knob + Offset(20, -20)), Qt::LeftButton);
  ASSERT_TRUE(ws().pendingLens);
  // The same event that keys a camera drag drops a focus drag, together with its pending lens.
  QEvent deactivate(QEvent::WindowDeactivate);
  QApplication::sendEvent(input_, &deactivate);
  EXPECT_FALSE(viewport_->focusDrag());
  EXPECT_FALSE(ws().pendingLens);
  ui::release(input_, pt(knob + Offset(20, -20)));
  // A press and release on the knob without a move leaves the f-stop as it was, so no key may
  // appear, not even one with the same value.
  ui::click(input_, pt(knob));
  EXPECT_TRUE(labels().empty());
  EXPECT_TRUE(stored().lens.empty());
}

TEST_F(ShowcaseViewportEditingTest, TheDroppedCrosshairPicksTheDepthAtThePhysicalPixel) {
  ShowcaseTimeline t = timeline();
  t.lens = {{0, ShowcaseLensKey{4, 0.01, std::nullopt}, ShowcaseEasing::ease()}};
  mount(t);
  workspace().setFocusEditing(true);
  frames();
  const Offset p = focusPoint();
  // The depth the fake backend reports for the next pick, in metres from the eye.
  log_->pickAnswer = ShowcasePick{0.3};
  ui::press(input_, pt(p + Offset(3, 2)));  // inside the ring: the crosshair, grabbed off-centre
  EXPECT_EQ(viewport_->focusDrag(), ShowcaseFocusHandle::crosshair);
  ASSERT_TRUE(viewport_->crosshairAt());
  EXPECT_EQ(*viewport_->crosshairAt(), p) << "no jump to the pointer";
  // The grab was (3, 2) off the centre, and that offset is kept: a pointer at (23, 12) from the
  // old point puts the crosshair at (20, 10) from it.
  ui::move(input_, pt(p + Offset(23, 12)), Qt::LeftButton);
  EXPECT_EQ(*viewport_->crosshairAt(), p + Offset(20, 10));
  EXPECT_TRUE(labels().empty());
  // Taken before the release, because the commit moves the mark. The checks below need the pose
  // and camera that the pick was made with.
  const std::optional<ShowcaseFocusMark> before = c_.read(showcaseFocusMarkProvider);
  ui::release(input_, pt(p + Offset(23, 12)));
  // The pick answers asynchronously, so the key is there only after events have run.
  frames();
  ASSERT_EQ(log_->picked.size(), 1u);
  const toolkit::Rect frame = viewport_->frameRect();
  const double ratio = viewport_->devicePixelRatioF();
  // The backend is asked in pixels of the frame's own image: the frame's origin is subtracted
  // first and the result scaled by the device pixel ratio. At a ratio of 2, a point 100 px into
  // the frame is pixel 200.
  EXPECT_NEAR(log_->picked[0].dx, (p.dx + 20 - frame.left) * ratio, 1e-9);
  EXPECT_NEAR(log_->picked[0].dy, (p.dy + 10 - frame.top) * ratio, 1e-9);
  EXPECT_EQ(labels(), std::vector<std::string>{"Set focus"});
  const ShowcaseLensKey lens = stored().lens[0].value;
  ASSERT_TRUE(lens.focusPoint);
  EXPECT_DOUBLE_EQ(lens.focusOffsetM, 0) << "a new point starts without an offset";
  // The stored point is relative to the pose, so it is brought into the world before measuring.
  // The picked depth is the straight distance from the eye along the ray through the pixel, hence
  // `hypot` over all three axes.
  const ShowcaseVector3 world = showcaseFocusWorld(before->pose, *lens.focusPoint);
  const ShowcaseVector3 eye = before->camera.position;
  EXPECT_NEAR(std::hypot(world.x - eye.x, world.y - eye.y, world.z - eye.z), 0.3, 1e-9) << "at the picked depth";
  EXPECT_FALSE(viewport_->crosshairAt()) << "cleared once the new point landed";
  // The depth alone would not show that the right ray was used. Projecting the new point back has
  // to land where the crosshair was dropped.
  const auto shown = showcaseFrameOffset(before->camera, frame, world);
  ASSERT_TRUE(shown);
  EXPECT_NEAR(shown->dx, p.dx + 20, 1e-6);
  EXPECT_NEAR(shown->dy, p.dy + 10, 1e-6);
}

TEST_F(ShowcaseViewportEditingTest, DoubleTapsResetTheOffsetOnTheRulerAndPickElsewhereInFocusModeOnly) {
  ShowcaseTimeline t = timeline();
  t.lens = {{0, ShowcaseLensKey{4, 0.01, std::nullopt}, ShowcaseEasing::ease()}};
  mount(t);
  workspace().setFocusEditing(true);
  frames();
  ui::doubleClick(input_, pt(rulerPoint()));
  EXPECT_EQ(labels(), std::vector<std::string>{"Focus"});
  EXPECT_DOUBLE_EQ(stored().lens[0].value.focusOffsetM, 0);
  EXPECT_TRUE(log_->picked.empty());

  // Off the ruler (and with focus editing off too) the double click picks: a miss keeps the
  // old depth along the new ray.
  workspace().setFocusEditing(false);
  const std::optional<ShowcaseFocusMark> before = c_.read(showcaseFocusMarkProvider);
  const ShowcaseVector3 eye = before->camera.position;
  // The straight distance from the eye to the current focus point. No pick answer is set in this
  // test, so the picks below have only this depth to fall back on.
  const double oldDepth = std::hypot(before->worldPoint.x - eye.x, before->worldPoint.y - eye.y,
                                     before->worldPoint.z - eye.z);
  ui::doubleClick(input_, QPoint(120, 200));
  frames();
  ASSERT_EQ(log_->picked.size(), 1u);
  ASSERT_EQ(labels().size(), 2u);
  EXPECT_EQ(labels().back(), "Set focus");
  const ShowcaseVector3 world = showcaseFocusWorld(before->pose, *stored().lens[0].value.focusPoint);
  EXPECT_NEAR(std::hypot(world.x - eye.x, world.y - eye.y, world.z - eye.z), oldDepth, 1e-9);

  // A pick that fails to answer keeps the depth as well.
  log_->failPick = true;
  ui::doubleClick(input_, QPoint(260, 420));
  frames();
  ASSERT_EQ(labels().size(), 3u);
  const ShowcaseVector3 again = showcaseFocusWorld(before->pose, *stored().lens[0].value.focusPoint);
  EXPECT_NEAR(std::hypot(again.x - eye.x, again.y - eye.y, again.z - eye.z), oldDepth, 1e-9);
  // Guards against a false pass: a focus point that had not moved at all would also keep the old
  // depth.
  EXPECT_GT(std::hypot(again.x - world.x, again.y - world.y, again.z - world.z), 0.01) << "along the new ray";
  log_->failPick = false;

  // In region or off mode a double tap does nothing.
  for (ShowcaseBlurMode mode : {ShowcaseBlurMode::region, ShowcaseBlurMode::off}) {
    // Copies the stored timeline and changes only the blur mode, so the lens key and the history
    // entries stay comparable with those before the loop.
    ShowcaseTimeline other = stored();
    other.settings.blurMode = mode;
    studio_->setShowcase(other);
    frames();
    ui::doubleClick(input_, QPoint(120, 200));
    frames();
  }
  // One pick from the miss and one from the failed answer, which is logged too. The double clicks
  // in this loop add none.
  EXPECT_EQ(log_->picked.size(), 2u);
  EXPECT_EQ(labels().size(), 3u);
}

TEST_F(ShowcaseViewportEditingTest, HoverSetsTheRulerFlagAndTheCursorsLeavingClearsThem) {
  mount();
  workspace().setFocusEditing(true);
  frames();
  const Offset p = focusPoint();
  ui::hover(input_, pt(rulerPoint()));
  EXPECT_EQ(viewport_->hoverFocus(), ShowcaseFocusHandle::ruler);
  EXPECT_TRUE(ws().focusRulerHovered);
  EXPECT_EQ(input_->cursor().shape(), Qt::SizeHorCursor);
  ui::move(input_, pt(p));
  EXPECT_EQ(viewport_->hoverFocus(), ShowcaseFocusHandle::crosshair);
  EXPECT_FALSE(ws().focusRulerHovered);
  EXPECT_EQ(input_->cursor().shape(), Qt::OpenHandCursor);
  ui::press(input_, pt(p));
  EXPECT_EQ(input_->cursor().shape(), Qt::ClosedHandCursor);
  ui::release(input_, pt(p));
  frames();
  ui::move(input_, pt(rulerPoint()));
  ui::leave(input_);
  EXPECT_FALSE(ws().focusRulerHovered);
  EXPECT_FALSE(viewport_->hoverFocus());
  // Checks the attribute and not the shape, because a widget without a cursor of its own reports
  // the one it inherits from its parent.
  EXPECT_FALSE(input_->testAttribute(Qt::WA_SetCursor)) << "the cursor is left to what lies beneath";
}

// ---- region editing ----

class ShowcaseRegionEditingTest : public ShowcaseViewportEditingTest {
 protected:
  // The key holds centre x, centre y, radius, feather and strength. The region starts in the
  // middle of the frame with a radius of 0.2 of the frame's shorter side.
  void mountRegion() {
    ShowcaseTimeline t = timeline(ShowcaseBlurMode::region);
    t.blur = {{0, ShowcaseBlurKey(0.5, 0.5, 0.2, 0.5, 0.012), ShowcaseEasing::ease()}};
    mount(t);
    workspace().setFocusEditing(true);
    frames();
  }
  // Worked out anew from the provider on each call, so tests that compare before and after a drag
  // keep the first result in a local.
  ShowcaseRegionGeometry region() { return showcaseRegionOnFrame(viewport_->frameRect(), *c_.read(showcaseRegionBlurProvider)); }
};

TEST_F(ShowcaseRegionEditingTest, MoveResizeAndDrawCommitOneBlurRegionStep) {
  mountRegion();
  const toolkit::Rect frame = viewport_->frameRect();
  // Radii are stored as fractions of the shorter side, while the centre is stored as fractions of
  // width and height separately.
  const double side = std::min(frame.width(), frame.height());
  const ShowcaseRegionGeometry g = region();
  // Whole pixels, as the pointer gives them.
  const auto whole = [](Offset o) { return Offset(std::lround(o.dx), std::lround(o.dy)); };
  const Offset knob = whole(showcaseRegionKnob(g.center, g.outer));
  const Offset corner = whole({frame.left + 40, frame.top + 40});
  struct Case {
    const char* what;
    Offset from, by;
    ShowcaseRegionHandle handle;
    double cx, cy, radius;
  };
  // Moving shifts the centre by the drag. Resizing sets the radius to the pointer's distance from
  // the centre. Drawing takes the press as the new centre and the drag's length as the radius: 40
  // px on a shorter side of 320 px would give 0.125.
  const Case cases[] = {
      {"the disc moves", g.center + Offset(10, 0), {20, 10}, ShowcaseRegionHandle::move, 0.5 + 20 / frame.width(),
       0.5 + 10 / frame.height(), 0.2},
      {"the knob resizes", knob, {0, -30}, ShowcaseRegionHandle::resize, 0.5, 0.5,
       (knob + Offset(0, -30) - g.center).distance() / side},
      {"outside the disc draws anew", corner, {0, 40}, ShowcaseRegionHandle::draw, (corner.dx - frame.left) / frame.width(),
       (corner.dy - frame.top) / frame.height(), 40 / side},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drag(c.from, c.by, Qt::LeftButton, {}, 4, false);
    EXPECT_EQ(viewport_->regionDrag(), c.handle);
    ASSERT_TRUE(ws().pendingBlur);
    ui::release(input_, pt(c.from + c.by));
    EXPECT_FALSE(ws().pendingBlur);
    EXPECT_FALSE(viewport_->regionDrag());
    ASSERT_EQ(labels(), std::vector<std::string>{"Blur region"});
    const ShowcaseBlurKey k = stored().blur[0].value;
    EXPECT_NEAR(k.cx(), c.cx, 1e-9);
    EXPECT_NEAR(k.cy(), c.cy, 1e-9);
    EXPECT_NEAR(k.radius(), c.radius, 1e-9);
    EXPECT_DOUBLE_EQ(k.feather(), 0.5) << "feather and strength stay";
    EXPECT_DOUBLE_EQ(k.strength(), 0.012);
    EXPECT_FALSE(ws().pendingCamera);
    // Puts the first region back, since all three rows are worked out from the geometry read
    // before the loop, and empties the history so that each row expects one entry.
    history().undo(context_);
    history().clearStacks();
    history().syncState();
  }
}

TEST_F(ShowcaseRegionEditingTest, AShortDrawACancelAndHoverCursors) {
  mountRegion();
  const toolkit::Rect frame = viewport_->frameRect();
  const Offset outside{frame.left + 30, frame.top + 30};
  drag(outside, {4, 4}, Qt::LeftButton, {}, 2);  // 5.7 px: not yet a region
  EXPECT_TRUE(labels().empty());
  EXPECT_EQ(stored().blur.size(), 1u);

  drag(region().center, {30, 0}, Qt::LeftButton, {}, 2, false);
  ASSERT_TRUE(ws().pendingBlur);
  // As with the focus handles, losing the window drops a region drag, where a camera drag would be
  // keyed.
  QEvent deactivate(QEvent::WindowDeactivate);
  QApplication::sendEvent(input_, &deactivate);
  EXPECT_FALSE(ws().pendingBlur);
  EXPECT_TRUE(labels().empty()) << "a cancel records nothing";
  ui::release(input_, pt(region().center + Offset(30, 0)));

  ui::hover(input_, pt(outside));
  EXPECT_EQ(viewport_->hoverRegion(), ShowcaseRegionHandle::draw);
  EXPECT_EQ(input_->cursor().shape(), Qt::CrossCursor);
  ui::move(input_, pt(region().center));
  EXPECT_EQ(input_->cursor().shape(), Qt::OpenHandCursor);
  ui::press(input_, pt(region().center));
  EXPECT_EQ(input_->cursor().shape(), Qt::ClosedHandCursor);
  ui::release(input_, pt(region().center));
  ui::move(input_, QPoint(5, 5));  // outside the frame
  EXPECT_FALSE(viewport_->hoverRegion());
  EXPECT_FALSE(input_->testAttribute(Qt::WA_SetCursor));

  // With focus editing off there are no handles: a press drives the camera.
  workspace().setFocusEditing(false);
  // The same press that moved the disc further up now reaches the camera, and the blur region is
  // left alone.
  drag(region().center, {10, 0});
  EXPECT_EQ(labels(), std::vector<std::string>{"Set camera keyframe"});
}

TEST_F(ShowcaseRegionEditingTest, TheKnobIsDrawnWhereTheResizeLeftIt) {
  mountRegion();
  const ShowcaseRegionGeometry g = region();
  const Offset knob = showcaseRegionKnob(g.center, g.outer);
  QImage shown = grabbed();
  EXPECT_GE(qGray(shown.pixel(pt(knob))), 240) << "the white knob on the outer circle";
  drag(knob, {25, -25}, Qt::LeftButton, {}, 3);
  frames();
  const ShowcaseRegionGeometry after = region();
  const Offset moved = showcaseRegionKnob(after.center, after.outer);
  // The two knob positions must be well apart, or the new knob could cover the old place and the
  // last check would mean nothing.
  ASSERT_GT((moved - knob).distance(), 20);
  shown = grabbed();
  screenshot("viewport_region_overlay");
  EXPECT_GE(qGray(shown.pixel(pt(moved))), 240) << "the knob follows the new radius";
  EXPECT_LT(qGray(shown.pixel(pt(knob))), 200) << "and is gone from the old place";
}

// ---- the focus overlay ----

TEST_F(ShowcaseViewportEditingTest, TheRingIsDrawnAroundTheProjectedFocusPoint) {
  mount();
  const Offset p = focusPoint();
  const double r = ringRadius();
  // The leftmost point of the ring, away from the knob at the upper right, so a bright pixel here
  // comes from the ring itself.
  const Offset onRing = p + Offset(-r, 0);
  // Shows that the picture behind is darker than the ring, so the bright pixel found later is not
  // just the background.
  EXPECT_LT(qGray(grabbed().pixel(pt(onRing))), 200) << "nothing while focus editing is off";
  workspace().setFocusEditing(true);
  frames();
  const QImage shown = grabbed();
  screenshot("viewport_focus_overlay");
  EXPECT_GE(qGray(shown.pixel(pt(onRing))), 220) << "the white ring";
  EXPECT_GE(qGray(shown.pixel(pt(showcaseFocusKnob(p, r)))), 240) << "the knob";
  // This point is about 0.71 of the radius from the centre, which keeps it clear of both the ring
  // and the crosshair in the middle.
  EXPECT_LT(qGray(shown.pixel(pt(p + Offset(-r / 2, -r / 2)))), 200) << "inside the ring";
}

TEST(ShowcaseDepthOfField, NearAndFarLimitsOfTheLens) {
  // f/4 at 1 m, scale 1, 50 mm and an export 1920 px high: c = 0.0000125, x = 0.019.
  auto [near, far] = showcaseDepthOfFieldOffsets(ShowcaseLens{1, 4, 1}, 50, 1920);
  EXPECT_NEAR(near, 1 / 1.019 - 1, 1e-12);
  EXPECT_NEAR(far, 1 / 0.981 - 1, 1e-12);
  EXPECT_NEAR(near, -0.0186, 1e-4);
  EXPECT_NEAR(far, 0.0194, 1e-4);

  // Past the hyperfocal distance the far limit is infinite.
  std::tie(near, far) = showcaseDepthOfFieldOffsets(ShowcaseLens{60, 16, 1}, 50, 1080);
  EXPECT_EQ(far, std::numeric_limits<double>::infinity());
  EXPECT_LT(near, 0);
  // No scale counts as almost no depth of field at all: everything is sharp.
  std::tie(near, far) = showcaseDepthOfFieldOffsets(ShowcaseLens{1, 4, 0}, 50, 1080);
  EXPECT_EQ(far, std::numeric_limits<double>::infinity());
  EXPECT_NEAR(near, 1 / (1 + 0.024 / 1080 * 4 * 0.95 / (1e-9 * 0.0025)) - 1, 1e-12);
  // A focus closer than the focal length is measured from just past it.
  std::tie(near, far) = showcaseDepthOfFieldOffsets(ShowcaseLens{0.01, 4, 1}, 50, 1080);
  // With the focus at 10 mm and a focal length of 50 mm, s - 0.05 would be negative, so the
  // distance is raised to 1.0001 focal lengths. The offsets are still taken from the real 0.01 m,
  // so here both are positive, about 40 mm.
  const double s = 1.0001 * 0.05;
  const double x = 0.024 / 1080 * 4 * (s - 0.05) / 0.0025;
  EXPECT_NEAR(near, s / (1 + x) - 0.01, 1e-12);
  EXPECT_NEAR(far, s / (1 - x) - 0.01, 1e-12);
}

}  // namespace
}  // namespace kestrune

// The timeline panel over the real studio state, workspace, key clipboard and showcase
// history, driven with synthetic pointer input on the virtual clock: its layout and
// identity keys, painting, scrubbing, selection, key, span and end-edge drags, the menus,
// paste notices and the toolbar.
#include "app/ui/showcase/showcase_timeline_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_preferences.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_histories.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/inspector/showcase_video_length.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/widgets/kestrune_cta_button.h"
#include "app/ui/widgets/kestrune_dialog.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/widgets/testing/harness.h"
#include "app/ui/canvas/kestrune_context_toolbar.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using namespace toolkit::testing;

// Builds one keyframe for withKeyframe. A key's easing shapes the stretch that starts at it, so
// the default matters only for a key that has a later one on its lane; the tests pass linear or
// hold where they look at a span.
ShowcaseAnyKeyframe keyAt(std::int64_t t, ShowcaseKeyValue value, ShowcaseEasing easing = ShowcaseEasing::ease()) {
  return {t, std::move(value), easing};
}

// A 6 s showcase at 30 fps: camera keys at 0 and 3000 (a wide span), a lone lens key at 1000,
// device keys at 0 and 200 (a narrow span), icon keys at 2000 (hold) and 4000, a backdrop key
// at 0, a fold key at 1500 and a blur key at 500.
ShowcaseTimeline sampleTimeline() {
  // withKeyframe returns a new timeline and leaves its object alone, so each result has to be
  // assigned back to t.
  ShowcaseTimeline t;
  t.settings.durationMs = 6000;
  t.settings.fps = 30;
  t = t.withKeyframe(ShowcaseTrackId::camera, keyAt(0, ShowcaseOrbitKey{}, ShowcaseEasing::linear()));
  t = t.withKeyframe(ShowcaseTrackId::camera, keyAt(3000, ShowcaseOrbitKey{}));
  t = t.withKeyframe(ShowcaseTrackId::lens, keyAt(1000, ShowcaseLensKey{}));
  // The two device keys are 200 ms apart, which is 24 px at zoom 1. That is below the 40 px an
  // easing glyph needs, while the camera span of 3000 ms is 360 px wide.
  t = t.withKeyframe(ShowcaseTrackId::device, keyAt(0, ShowcasePoseKey{}, ShowcaseEasing::linear()));
  t = t.withKeyframe(ShowcaseTrackId::device, keyAt(200, ShowcasePoseKey{}));
  // The hold key leaves the icon lane without a span: both icon keys are drawn as lone grips, and
  // no block key exists for 2000 ms.
  t = t.withKeyframe(ShowcaseTrackId::icon, keyAt(2000, ShowcaseIconKey{}, ShowcaseEasing::hold()));
  t = t.withKeyframe(ShowcaseTrackId::icon, keyAt(4000, ShowcaseIconKey{}));
  t = t.withKeyframe(ShowcaseTrackId::backdrop, keyAt(0, ShowcaseBackdropKey{}));
  t = t.withKeyframe(ShowcaseTrackId::fold, keyAt(1500, ShowcaseFoldKey(90)));
  t = t.withKeyframe(ShowcaseTrackId::blur, keyAt(500, ShowcaseBlurKey()));
  return t;
}

// The widget as drawn, one pixel per logical pixel (sampled when the pixel ratio is not 1).
QImage logicalGrab(QWidget* w) {
  // On a display with a pixel ratio of 2 the grabbed image has twice the widget's size, so an x
  // taken from the geometry would hit the wrong pixel. Fast scaling picks existing pixels and does
  // not blend neighbours, which keeps the colour comparisons meaningful.
  QImage img = grabImage(w);
  if (img.devicePixelRatio() == 1) return img;
  QImage out = img.scaled(w->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
  out.setDevicePixelRatio(1);
  return out;
}

// Returns the times in the order keysOf gives them. The tests compare whole vectors, so they check
// the order and the absence of extra keys as well as the times.
std::vector<std::int64_t> timesOf(const ShowcaseTimeline& t, ShowcaseTrackId lane) {
  std::vector<std::int64_t> out;
  for (const auto& k : t.keysOf(lane)) out.push_back(k.tMs);
  return out;
}

// Mounts the view in a test window over a provider container of its own and drives it with pointer
// events. State is read back from the container, not from the view, so a test can still check the
// result after the view or its window has been deleted. The usual order is mount, a gesture,
// settle, then the checks.
class ShowcaseTimelineViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The notice controller is one instance for the whole process, so notices raised by an earlier
    // test would otherwise show up in the checks of this one.
    KestruneNoticeController::instance().resetForTesting();
    // Has to exist before the overrides below, because c() dereferences it. When a test calls
    // SetUp a second time, this assignment destroys the earlier container together with its
    // studio, workspace and history.
    container_ = std::make_unique<toolkit::ProviderContainer>();
    c().overrideWith(appThemeProvider, [](toolkit::Ref&) { return AppThemeNotifier::fixed(AppThemeId::dark); });
    // Routes the folding question through folds_, so a test can switch the fold lane on and off
    // while the view is mounted.
    c().overrideWith(showcaseFoldsProvider, [this](toolkit::Ref& ref) { return ref.watch(folds_); });
    // Borrowed from the container. It becomes invalid as soon as the container is replaced, which
    // is why SetUp fetches it again and hands it to the command context.
    studio_ = &c().notifier(appIconStudioProvider);
    context_.appIconStudio = studio_;
  }
  // Closes open dialogs first, then deletes the window while the container the view points to
  // still exists. Some tests call this themselves to restart between table rows. scope_ and view_
  // are not cleared here, so they must not be used again before the next mount.
  void TearDown() override {
    for (auto* l : dialogs()) l->close();
    // A test that deleted the window itself has set the pointer to null, and deleting null does
    // nothing.
    delete window_;
    window_ = nullptr;
    QCoreApplication::processEvents();
    KestruneNoticeController::instance().resetForTesting();
  }

  // The same history object goes to the edit scope in mount and is used for undo in the tests, so
  // an undo here reverts what the view recorded.
  HistoryManager& history() { return c().read(showcaseHistoriesProvider)->forSession("s"); }
  // The names of the recorded undo steps, newest last. An empty list after a gesture is how the
  // tests show that it left no undo step.
  std::vector<std::string> labels() { return c().read(showcaseHistoryStateProvider).entryLabels; }
  ShowcaseWorkspaceNotifier& ws() { return c().notifier(showcaseWorkspaceProvider); }
  const ShowcaseWorkspaceState& wsState() { return ws().state(); }
  // Returns a copy of the studio's present timeline. During an end-edge drag this is the shortened
  // or lengthened preview, not the timeline the drag started from.
  std::optional<ShowcaseTimeline> showcase() { return c().read(appIconStudioProvider).showcase; }

  // Puts the timeline into the studio before the view is built, so the view starts out showing it;
  // nullopt leaves the studio without one. A windowSize larger than size leaves room around the
  // panel, which the tooltip test needs below the play button.
  ShowcaseTimelineView* mount(std::optional<ShowcaseTimeline> timeline = sampleTimeline(), QSize size = QSize(1000, 420),
                              std::optional<QSize> windowSize = std::nullopt) {
    if (timeline) studio_->setShowcase(*timeline);
    window_ = new testing::TestWindow(windowSize.value_or(size));
    view_ = new ShowcaseTimelineView(c());
    // The view is built first and handed to the scope, which joins it to the history and the
    // command context. Deleting the scope deletes the view too.
    scope_ = new ShowcaseEditScope(history(), context_, view_);
    window_->place(scope_, QRect(QPoint(0, 0), size));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_));
    // Lets the first layout and paint finish, so the item rectangles and paint counters are stable
    // when the test begins.
    settle();
    return view_;
  }
  // Moves the virtual clock and then handles events three times over, since handling one event can
  // post another, such as a layout followed by a repaint. With the default of 0 ms no time passes
  // and only the pending work is done.
  void settle(std::chrono::milliseconds ms = 0ms) {
    clock_.advance(ms);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  QWidget* lanes() const { return view_->lanesArea(); }
  // An item of the lanes area, in the lanes area's coordinates.
  QRect item(const std::string& key) const {
    const auto r = rectOfKey(lanes(), QString::fromStdString(key));
    // A missing item fails the test but does not stop it, and the caller carries on with an empty
    // rectangle. Use has() where an item may rightly be absent.
    EXPECT_TRUE(r) << key;
    return r.value_or(QRect());
  }
  // Asks for the item without recording a failure, so it also serves to check that a lane, block
  // or grip is gone.
  bool has(const std::string& key) const { return rectOfKey(lanes(), QString::fromStdString(key)).has_value(); }
  ShowcaseTimelineGeometry geometry() const { return view_->shownGeometry(); }
  // The x of a time in the lanes area, rounded to a pixel.
  int xOf(double ms) const { return int(std::lround(geometry().xOf(ms))); }
  static std::string gripKey(ShowcaseTrackId lane, std::int64_t t) {
    // The time in the key is the one stored in the timeline. While a drag runs the grip is drawn
    // elsewhere but still answers to its stored time.
    return std::string("showcase-key-") + showcaseTrackIdName(lane) + "-" + std::to_string(t);
  }
  QPoint gripPoint(ShowcaseTrackId lane, std::int64_t t) const {
    // The x comes from the time and not from the rectangle's centre. A grip at x 132 covers the
    // pixels 126 to 137, whose integer centre is 131, one pixel to the left of the key.
    return QPoint(xOf(double(t)), item(gripKey(lane, t)).center().y());
  }
  // A left-button drag on the lanes area from `from` by dx, in steps of at most 10 px.
  void drag(QPoint from, int dx, Qt::KeyboardModifiers mods = {}, bool finish = true) {
    press(lanes(), from, Qt::LeftButton, mods);
    // A move of less than 10 px still gets one step. For 160 px there are 16 steps, and since the
    // offset is computed as dx * i / steps the last step lands on dx exactly, without adding up
    // rounding errors.
    const int steps = std::max(1, std::abs(dx) / 10);
    for (int i = 1; i <= steps; ++i) {
      move(lanes(), from + QPoint(dx * i / steps, 0), Qt::LeftButton, mods);
    }
    // With finish false the button stays down, so the test can look at the preview and must then
    // release or interrupt the drag itself.
    if (finish) release(lanes(), from + QPoint(dx, 0), Qt::LeftButton, mods);
    settle();
  }
  std::vector<KestruneDialogLayer*> dialogs() const {
    std::vector<KestruneDialogLayer*> out;
    // TearDown also runs after tests that have already deleted their window, so there may be
    // nothing to search.
    if (!window_) return out;
    for (QObject* o : window_->findChildren<QObject*>()) {
      // Closed layers are left out because such a layer can still be a child of the window for a
      // while after its question was answered.
      if (auto* l = dynamic_cast<KestruneDialogLayer*>(o); l && !l->closed()) out.push_back(l);
    }
    return out;
  }
  void clickDialog(const char* key) {
    QWidget* w = findByKey(window_, key);
    // A failed assertion here leaves only this helper. The calling test goes on and fails at its
    // own checks.
    ASSERT_TRUE(w) << key;
    // The key can sit on the wrapper around a dialog button. The click has to go to the button
    // inside, so the wrapper is swapped for it before the centre is computed.
    if (auto* action = dynamic_cast<KestruneDialogButton*>(w)) w = action->button();
    click(w, QPoint(w->width() / 2, w->height() / 2));
    settle();
  }
  // Null means no menu is open, which the tests use to check that a press was not taken as a tap
  // or that choosing an entry closed the menu.
  KestruneMenuOverlay* shownMenu() const {
    for (auto* w : window_->findChildren<QWidget*>()) {
      if (auto* p = dynamic_cast<KestruneMenuOverlay*>(w); p && p->isVisible()) return p;
    }
    return nullptr;
  }
  // Null is returned for an index past the end and also for a header or separator. These count as
  // entries, so in the key menu Linear is 1, Hold is 6, copy is 8, paste is 9 and delete is 11.
  static const KestruneMenuItem* itemOf(const KestruneMenuEntries& entries, std::size_t i) {
    return i < entries.size() ? dynamic_cast<const KestruneMenuItem*>(entries[i].get()) : nullptr;
  }
  // Writes a header as its label in brackets and an entry that is neither item nor header as a
  // dash, so one vector comparison covers the texts, the order and the separators.
  static std::vector<std::string> labelsOf(const KestruneMenuEntries& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
      if (auto* i = dynamic_cast<const KestruneMenuItem*>(e.get())) {
        out.push_back(i->label);
      } else if (auto* h = dynamic_cast<const KestruneMenuHeader*>(e.get())) {
        out.push_back("[" + h->label + "]");
      } else {
        out.push_back("-");
      }
    }
    return out;
  }
  QColor colorOf(const Color& c) const { return toQColor(c); }
  const KestrunePalette& pal() const { return testing::harnessPalette(); }

  // Declared first, so the clock is in place before the container and outlives it when the members
  // are destroyed in reverse order.
  toolkit::VirtualClock clock_;
  // Many tests name their table row c, which hides this accessor inside the loop. A loop that
  // needs the container has to use another name or one of the helpers above.
  toolkit::ProviderContainer& c() { return *container_; }
  std::unique_ptr<toolkit::ProviderContainer> container_;
  // The provider itself is constant; its current value lives in the container, so a new container
  // starts again with false.
  const toolkit::StateProvider<bool> folds_{false, "testFolds"};
  AppIconStudioController* studio_ = nullptr;
  CommandContext context_;
  testing::TestWindow* window_ = nullptr;
  ShowcaseEditScope* scope_ = nullptr;
  ShowcaseTimelineView* view_ = nullptr;
};

// ---- pure helpers ----

TEST(ShowcaseTimelineLanes, VisibleTracksAndLabels) {
  using T = ShowcaseTrackId;
  // Five lanes are present whatever the flags say. Fold and blur are appended independently of
  // each other, with fold first when both are on.
  EXPECT_EQ(showcaseVisibleTracks(false, false), (std::vector<T>{T::camera, T::lens, T::device, T::icon, T::backdrop}));
  EXPECT_EQ(showcaseVisibleTracks(true, false),
            (std::vector<T>{T::camera, T::lens, T::device, T::icon, T::backdrop, T::fold}));
  EXPECT_EQ(showcaseVisibleTracks(false, true),
            (std::vector<T>{T::camera, T::lens, T::device, T::icon, T::backdrop, T::blur}));
  EXPECT_EQ(showcaseVisibleTracks(true, true),
            (std::vector<T>{T::camera, T::lens, T::device, T::icon, T::backdrop, T::fold, T::blur}));
  EXPECT_EQ(showcaseTrackLabel(T::camera), "Camera");
  EXPECT_EQ(showcaseTrackLabel(T::backdrop), "Backdrop");
  EXPECT_EQ(showcaseTrackLabel(T::blur), "Blur");
  EXPECT_EQ(laneTop(0), 34);
  // Lane tops are 34 + 36 x i: the ruler takes 34 px and lanes repeat every 36, so lane 6 starts
  // at 34 + 216 = 250.
  EXPECT_EQ(laneTop(6), 250);
}

// The upper limit is the available height less 200 but never under 120. For 700 in 800 that gives
// 600; for 300 in 250 it would be 50, so the limit becomes 120 and the panel gets 120.
TEST(ShowcaseTimelineHeight, ClampedToTheBody) {
  struct Case {
    std::optional<double> stored;
    double available, defaultHeight, expected;
  };
  const Case cases[] = {
      {std::nullopt, 800, 264, 264},  // the default when nothing is stored
      {500, 800, 264, 500},
      {50, 800, 264, 120},             // never below 120
      {700, 800, 264, 600},            // leaves 200 to the viewport
      {300, 250, 264, 120},            // too small a body: 120 wins
      {std::nullopt, 536, 336, 336},   // fold and blur lanes in a 540 px work area
  };
  // In the failure message a row without a stored height prints as -1.
  for (const Case& c : cases) {
    EXPECT_EQ(showcaseTimelineHeightOnScreen(c.stored, c.available, c.defaultHeight), c.expected)
        << c.stored.value_or(-1) << " in " << c.available;
  }
}

TEST(ShowcaseTimelineEasing, ChoicesInMenuOrder) {
  // The key menu shows these choices after a header, so choice i is entry i + 1 of the menu.
  // Reordering them would shift the indexes the menu tests use.
  const auto& choices = showcaseEasingChoices();
  ASSERT_EQ(choices.size(), 6u);
  const char* labels[] = {"Linear", "Ease", "Ease in", "Ease out", "Ease in-out", "Hold"};
  const ShowcaseEasingKind kinds[] = {ShowcaseEasingKind::linear, ShowcaseEasingKind::ease,
                                      ShowcaseEasingKind::easeIn, ShowcaseEasingKind::easeOut,
                                      ShowcaseEasingKind::easeInOut, ShowcaseEasingKind::hold};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(choices[i].label, labels[i]);
    EXPECT_EQ(choices[i].easing.kind(), kinds[i]);
  }
  // The control points are those of the CSS timing functions with the same names, where ease
  // begins at (0.25, 0.1) and ease-in-out has its second x at 0.58.
  EXPECT_EQ(choices[1].easing.x1(), 0.25);
  EXPECT_EQ(choices[1].easing.y1(), 0.1);
  EXPECT_EQ(choices[4].easing.x2(), 0.58);
}

// ---- layout ----

TEST_F(ShowcaseTimelineViewTest, WithoutATimelineThePanelIsEmptyAndSeeksNothing) {
  mount(std::nullopt);
  // The view exists but has no content, so neither the ruler item nor a visible play button may be
  // found.
  EXPECT_FALSE(view_->showsTimeline());
  EXPECT_FALSE(has("showcase-ruler"));
  EXPECT_FALSE(findByKey(view_, "showcase-play")->isVisible());
  ws().advanceTo(400);
  // At zoom 1, x 300 would be 2400 ms. Without a timeline there is no duration to clamp to and no
  // frame rate to snap to, so the playhead has to stay at 400.
  view_->seekAt(300);
  EXPECT_EQ(wsState().playheadMs, 400);
  // A timeline arriving later fills it.
  studio_->setShowcase(sampleTimeline());
  settle();
  EXPECT_TRUE(view_->showsTimeline());
  EXPECT_TRUE(has("showcase-ruler"));
}

// Works out the item rectangles from the raw numbers and not from the view's constants, so an
// accidental change of a constant or of the time mapping shows up here.
TEST_F(ShowcaseTimelineViewTest, LayoutTableAtSeveralZoomsAndLaneSets) {
  struct Case {
    double zoom;
    bool folds;
    bool region;
    std::vector<const char*> lanes;
  };
  const Case cases[] = {
      {1.0, false, false, {"camera", "lens", "device", "icon", "backdrop"}},
      {0.25, true, false, {"camera", "lens", "device", "icon", "backdrop", "fold"}},
      {8.0, true, true, {"camera", "lens", "device", "icon", "backdrop", "fold", "blur"}},
      {2.5, false, true, {"camera", "lens", "device", "icon", "backdrop", "blur"}},
  };
  mount();
  // The rows run against one mounted view, so the test also covers lanes that appear and disappear
  // in place. The row is called k because the loop needs the accessor c().
  for (const Case& k : cases) {
    SCOPED_TRACE(k.zoom);
    c().notifier(folds_).setState(k.folds);
    // Starts from a fresh sample for each row, so the blur mode of the row before cannot leak into
    // this one.
    ShowcaseTimeline t = sampleTimeline();
    t.settings.blurMode = k.region ? ShowcaseBlurMode::region : ShowcaseBlurMode::focus;
    studio_->setShowcase(t);
    ws().setZoom(k.zoom);
    settle();
    // Pixels per second. At zoom 0.25 it is 30 and the content is 6 x 30 + 24 = 204 px wide; at
    // zoom 8 it is 960 and the width is 5784. The 24 px are the margins of 12 at both ends.
    const double scale = k.zoom * 120;
    const double width = 6000 * scale / 1000 + 24;
    const double bottom = 34 + 36.0 * double(k.lanes.size());
    // The extra 6 px under the last lane are the strip the horizontal scroll bar is shown over.
    // With five lanes this is 34 + 180 + 6 = 220.
    EXPECT_EQ(lanes()->height(), int(bottom + 6));
    EXPECT_EQ(item("showcase-ruler"), QRectF(0, 0, width, 34).toAlignedRect());
    for (int i = 0; i < int(k.lanes.size()); ++i) {
      EXPECT_EQ(item(std::string("showcase-lane-") + k.lanes[i]), QRectF(0, 34 + 36 * i, width, 30).toAlignedRect())
          << k.lanes[i];
    }
    EXPECT_EQ(has("showcase-lane-fold"), k.folds);
    EXPECT_EQ(has("showcase-lane-blur"), k.region);
    const double end = 6000 * scale / 1000 + 12;
    // The grab area is 8 px wide and centred on the end of the video. At zoom 1 the end is at 732,
    // so it runs from 728, and it starts 6 px above the first lane.
    EXPECT_EQ(item("showcase-duration-edge"), QRectF(end - 4, 28, 8, bottom - 28).toAlignedRect());
    // The camera span from 0 to 3000 ms and its grips; the lone lens key.
    EXPECT_EQ(item(ShowcaseTimelineView::blockKey(ShowcaseTrackId::camera, 0)),
              QRectF(12, 37, 3000 * scale / 1000, 24).toAlignedRect());
    EXPECT_EQ(item(gripKey(ShowcaseTrackId::camera, 3000)),
              QRectF(3000 * scale / 1000 + 12 - 6, 34, 12, 30).toAlignedRect());
    // A grip answers for 12 px around its key over the full lane height, much wider than the bar
    // it paints. Here the 12 px margin less half of the grip leaves + 6.
    EXPECT_EQ(item(gripKey(ShowcaseTrackId::lens, 1000)), QRectF(1000 * scale / 1000 + 6, 70, 12, 30).toAlignedRect());
    // A hold key starts no span: icon keys are lone, and no block starts at 2000 ms.
    EXPECT_FALSE(has(ShowcaseTimelineView::blockKey(ShowcaseTrackId::icon, 2000)));
    EXPECT_TRUE(has(gripKey(ShowcaseTrackId::icon, 4000)));
    if (k.folds) {
      EXPECT_EQ(item(gripKey(ShowcaseTrackId::fold, 1500)).top(), 34 + 36 * 5);
    }
    if (k.region) {
      // Blur comes last when it is shown, so its lane starts one pitch above the bottom whether or
      // not the fold lane is there.
      EXPECT_EQ(item(gripKey(ShowcaseTrackId::blur, 500)).top(), int(bottom - 36));
    }
    // The view answers the same items in its own coordinates.
    const QPoint offset = lanes()->mapTo(view_, QPoint(0, 0));
    // The lanes area sits to the right of the label column inside scroll areas, so both answers
    // agree only after the offset between the two widgets is added.
    EXPECT_EQ(view_->rectForKey("showcase-ruler"), item("showcase-ruler").translated(offset));
  }
}

TEST_F(ShowcaseTimelineViewTest, TheTimePillStaysInsideTheContentAtBothEnds) {
  mount();
  const double width = geometry().width();
  struct Case {
    std::int64_t playhead;
    double left;
  };
  // The pill is centred on the playhead and then clamped. At 0 the centre is 12 and the left edge
  // would be -28, so it is 0; at 6000 it would be 692, but the content is 744 wide and the limit
  // is 664.
  const Case cases[] = {{0, 0}, {3000, 3000 * 0.12 + 12 - 40}, {6000, width - 80}};
  for (const Case& c : cases) {
    ws().advanceTo(c.playhead);
    settle();
    EXPECT_EQ(item("showcase-time-pill"), QRectF(c.left, 1, 80, 24).toAlignedRect()) << c.playhead;
  }
  // Drawn there: the pill's fill covers the content's first pixels with the playhead at 0,
  // and its last ones with the playhead at the end.
  ws().advanceTo(0);
  settle();
  QImage img = logicalGrab(lanes());
  // The point (40, 13) is the middle of an 80 by 24 pill that starts at (0, 1), so it must have
  // the pill's fill colour.
  EXPECT_LT(colorDistance(img.pixelColor(40, 13), colorOf(pal().base)), 12);
  EXPECT_GT(colorDistance(img.pixelColor(1, 13), img.pixelColor(40, 40)), 10) << "the border at the left edge";
  ws().advanceTo(6000);
  settle();
  // A new grab is needed because the earlier image still shows the playhead at 0. The comparison
  // point 6 px past the width lies outside the content.
  img = logicalGrab(lanes());
  EXPECT_GT(colorDistance(img.pixelColor(int(width) - 1, 13), img.pixelColor(int(width) + 6, 13)), 10)
      << "the border at the content's right edge";
}

// ---- painting ----

int pixelsNear(const QImage& img, const QRect& r, QColor c, int tolerance) {
  // Counts the pixels within the tolerance of the colour, both borders of the rectangle included.
  // Thin antialiased strokes match only in part, so the callers ask for more than a few matches,
  // not for an exact number.
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      if (colorDistance(img.pixelColor(x, y), c) <= tolerance) ++n;
    }
  }
  return n;
}

TEST_F(ShowcaseTimelineViewTest, GripsInTheAccentWhenSelectedElseInTheSecondaryText) {
  mount();
  // Only the camera key at 3000 is selected. The unselected span grip and the lone grip compared
  // below show that the accent belongs to the key and does not spread to other lanes.
  ws().select({ShowcaseTrackId::camera, 3000});
  settle();
  const QImage img = logicalGrab(lanes());
  const QPoint selected(xOf(3000), 34 + 15);
  const QPoint other(xOf(200), 106 + 15);  // a span grip of the device lane
  const QPoint lone(xOf(1000), 70 + 15);
  EXPECT_LT(colorDistance(img.pixelColor(selected), colorOf(pal().accent)), 8);
  EXPECT_LT(colorDistance(img.pixelColor(other), colorOf(pal().textSecondary)), 8);
  EXPECT_LT(colorDistance(img.pixelColor(lone), colorOf(pal().textSecondary)), 8);
  // A span grip is a 3.5 px bar, a lone one a 9 px pill.
  EXPECT_GT(colorDistance(img.pixelColor(selected + QPoint(3, 0)), colorOf(pal().accent)), 40);
  // Three pixels from the centre is still inside the 9 px pill, which reaches 4.5 px to each side,
  // but outside the bar, which reaches only 1.75.
  EXPECT_LT(colorDistance(img.pixelColor(lone + QPoint(3, 0)), colorOf(pal().textSecondary)), 8);
}

TEST_F(ShowcaseTimelineViewTest, TheEasingGlyphOnlyOnSpansOfAtLeastFortyPixels) {
  mount();
  // Both spans are linear: the glyph's line crosses its box's centre.
  ShowcaseTimeline t = sampleTimeline().setEasing(ShowcaseTrackId::device, 0, ShowcaseEasing::linear());
  studio_->setShowcase(t);
  settle();
  const QImage img = logicalGrab(lanes());
  const QColor muted = colorOf(pal().textMuted);
  const QRect wide = item(ShowcaseTimelineView::blockKey(ShowcaseTrackId::camera, 0));
  const QRect narrow = item(ShowcaseTimelineView::blockKey(ShowcaseTrackId::device, 0));
  // If the sample or the scale changed so that this span became wide enough for a glyph, the zero
  // count below would no longer test the rule, so the test stops here.
  ASSERT_LT(narrow.width(), 40);
  const QRect wideGlyph(wide.center().x() - 9, wide.center().y() - 5, 18, 11);
  // Inset from the block on all sides, so that its border and the ends with the grips are kept out
  // of the count.
  const QRect narrowMiddle(narrow.left() + 2, narrow.top() + 4, narrow.width() - 4, narrow.height() - 8);
  EXPECT_GT(pixelsNear(img, wideGlyph, muted, 30), 8);
  EXPECT_EQ(pixelsNear(img, narrowMiddle, muted, 30), 0);
  // Selected, the glyph turns to the accent.
  ws().setSelection({{ShowcaseTrackId::camera, 0}, {ShowcaseTrackId::camera, 3000}});
  settle();
  const QImage selected = logicalGrab(lanes());
  EXPECT_GT(pixelsNear(selected, wideGlyph, colorOf(pal().accent), 30), 8);
}

// A label is hidden when the playhead is closer than 70 px. At 500 ms the playhead is at x 72, 60
// px from the start label at 12, so that label goes; at 1000 ms the distance is 120 and it is
// back.
TEST_F(ShowcaseTimelineViewTest, RulerLabelsHideNearThePlayhead) {
  mount();
  // Grabs the lanes area anew on each call, so it reflects the playhead position set just before.
  auto labelInk = [&](QRect r) { return pixelsNear(logicalGrab(lanes()), r, colorOf(pal().textMuted), 40); };
  // The parts of the labels the pill leaves uncovered when the playhead is 60 px from an end.
  const QRect start(12, 4, 18, 12);
  // With the playhead at 5500 ms the pill covers x 632 to 712, and this strip begins at 714.
  // Missing ink therefore means the label was not drawn, not that the pill lies over it.
  const QRect end(xOf(6000) - 18, 4, 18, 12);
  struct Case {
    std::int64_t playhead;
    bool startShown, endShown;
  };
  const Case cases[] = {{3000, true, true}, {500, false, true}, {5500, true, false}, {1000, true, true}};
  for (const Case& c : cases) {
    ws().advanceTo(c.playhead);
    settle();
    EXPECT_EQ(labelInk(start) > 0, c.startShown) << c.playhead;
    EXPECT_EQ(labelInk(end) > 0, c.endShown) << c.playhead;
  }
}

TEST_F(ShowcaseTimelineViewTest, RulerMarksFollowTheTickStep) {
  mount();
  // Zoom 1: a major bar every 500 ms, minor dots every 125 ms, on the line 25 px down.
  const QImage img = logicalGrab(lanes());
  const QColor major = colorOf(pal().textDim);
  // The bar of a major mark reaches up to the row at 23, while a minor dot stays near the row at
  // 25. The checks at 23 tell the two kinds apart.
  EXPECT_LT(colorDistance(img.pixelColor(xOf(500), 25), major), 20);
  EXPECT_LT(colorDistance(img.pixelColor(xOf(1000), 23), major), 20);
  // Minor marks are 15 px apart at zoom 1, so a point 7 px to the right of a dot falls in the gap
  // and gives the background to compare with.
  EXPECT_GT(colorDistance(img.pixelColor(xOf(125), 25), img.pixelColor(xOf(125) + 7, 25)), 8) << "a minor dot";
  EXPECT_GT(colorDistance(img.pixelColor(xOf(250), 23), major), 20) << "250 ms is minor at zoom 1";
  ws().setZoom(8);  // 100 ms step: 100 ms is major now
  settle();
  const QImage zoomed = logicalGrab(lanes());
  EXPECT_LT(colorDistance(zoomed.pixelColor(xOf(100), 23), major), 20);
}

TEST_F(ShowcaseTimelineViewTest, PaintersRepaintOnlyWhenTheirInputsChange) {
  mount();
  // Taken after the first paint, so the images needed for the initial look are already counted and
  // the checks below see only additions.
  const int grips = view_->gripPaints();
  const int glyphs = view_->glyphPaints();
  EXPECT_GT(grips, 0);
  EXPECT_GT(glyphs, 0);
  // Scrubbing repaints the playhead's strips; the grips and glyphs come from their images.
  for (int t = 0; t <= 6000; t += 400) {
    ws().advanceTo(t);
    // Paints at once, so each playhead position is really drawn. Updates left to the event loop
    // could be merged into one paint.
    lanes()->repaint();
  }
  EXPECT_EQ(view_->gripPaints(), grips);
  EXPECT_EQ(view_->glyphPaints(), glyphs);
  // A selected key is a new look: one more grip image (and the accent glyph of its span).
  ws().setSelection({{ShowcaseTrackId::camera, 0}, {ShowcaseTrackId::camera, 3000}});
  lanes()->repaint();
  // Two grips became selected, but they look the same and share one new image, so the counter
  // rises by one and not by two.
  EXPECT_EQ(view_->gripPaints(), grips + 1);
  EXPECT_EQ(view_->glyphPaints(), glyphs + 1);
}

// ---- scrubbing ----

TEST_F(ShowcaseTimelineViewTest, ScrubbingTheRulerSeeksSnappedToFramesAndPauses) {
  mount();
  // Playback runs before the press, so the check below can tell that scrubbing paused it.
  ws().play();
  const QPoint on(xOf(1000) + 1, 20);  // 1008.3 ms
  // The press alone already seeks. At 30 frames a second 1008.3 ms is frame 30.25, which rounds to
  // frame 30 at 1000 ms.
  press(lanes(), on);
  settle();
  EXPECT_FALSE(wsState().playing);
  EXPECT_EQ(wsState().playheadMs, 1000);
  move(lanes(), on + QPoint(1, 0), Qt::LeftButton);  // within the 2 px: no drag yet
  EXPECT_EQ(wsState().playheadMs, 1000);
  // Measured from the press point: 60 px are 500 ms, giving 1508.3 ms, which is frame 45.25 and
  // snaps to 1500.
  move(lanes(), on + QPoint(60, 0), Qt::LeftButton);  // 1508.3 ms
  EXPECT_EQ(wsState().playheadMs, 1500);
  move(lanes(), QPoint(-50, 20), Qt::LeftButton);  // clamped to the start
  EXPECT_EQ(wsState().playheadMs, 0);
  // Far outside the widget, as happens when the pointer is dragged past the panel with the button
  // held. The time stops at the video's length.
  move(lanes(), QPoint(5000, 20), Qt::LeftButton);
  EXPECT_EQ(wsState().playheadMs, 6000);
  release(lanes(), QPoint(5000, 20));
  settle();
  EXPECT_EQ(view_->readout(), "0:06.00 / 0:06.00");
  // Moving the playhead is not an edit and must leave the undo history empty.
  EXPECT_TRUE(labels().empty());
}

TEST_F(ShowcaseTimelineViewTest, ATapOnALaneClearsTheSelectionThenSeeks) {
  mount();
  ws().select({ShowcaseTrackId::lens, 1000});
  // The lens lane has only its key at 1000, so this point hits no grip or span and the tap belongs
  // to the lane. 2500 ms is exactly frame 75, so snapping changes nothing.
  click(lanes(), QPoint(xOf(2500), 70 + 15));
  settle();
  EXPECT_TRUE(wsState().selection.empty());
  EXPECT_EQ(wsState().playheadMs, 2500);
}

TEST_F(ShowcaseTimelineViewTest, CursorsOverGripsEdgeAndSpans) {
  mount();
  // The grip and the end edge are dragged sideways and share the split cursor, a span shows the
  // open hand, and the ruler keeps the arrow.
  hover(lanes(), gripPoint(ShowcaseTrackId::lens, 1000));
  EXPECT_EQ(lanes()->cursor().shape(), Qt::SplitHCursor);
  move(lanes(), item("showcase-duration-edge").center());
  EXPECT_EQ(lanes()->cursor().shape(), Qt::SplitHCursor);
  move(lanes(), item(ShowcaseTimelineView::blockKey(ShowcaseTrackId::camera, 0)).center());
  EXPECT_EQ(lanes()->cursor().shape(), Qt::OpenHandCursor);
  move(lanes(), QPoint(xOf(5000), 20));
  EXPECT_EQ(lanes()->cursor().shape(), Qt::ArrowCursor);
}

// ---- selection ----

TEST_F(ShowcaseTimelineViewTest, SelectionByClickShiftClickAndSpans) {
  mount();
  using T = ShowcaseTrackId;
  // The steps build on each other: each starts from the selection and playhead the previous one
  // left, so they cannot be reordered or run alone.
  struct Step {
    const char* what;
    std::function<void()> act;
    ShowcaseKeySelection expected;
    std::int64_t playhead;
  };
  const std::vector<Step> steps = {
      {"a click selects the key alone and jumps to it",
       [&] { click(lanes(), gripPoint(T::lens, 1000)); }, {{T::lens, 1000}}, 1000},
      {"shift adds another key", [&] { click(lanes(), gripPoint(T::icon, 4000), Qt::LeftButton, Qt::ShiftModifier); },
       {{T::lens, 1000}, {T::icon, 4000}}, 4000},
      {"shift on a selected key removes it",
       [&] { click(lanes(), gripPoint(T::lens, 1000), Qt::LeftButton, Qt::ShiftModifier); }, {{T::icon, 4000}}, 1000},
      {"a plain click on a selected key selects it alone",
       [&] { click(lanes(), gripPoint(T::icon, 4000)); }, {{T::icon, 4000}}, 4000},
      {"a span tap selects its two keys and leaves the playhead",
       [&] { click(lanes(), item(ShowcaseTimelineView::blockKey(T::camera, 0)).center()); },
       {{T::camera, 0}, {T::camera, 3000}}, 4000},
      {"shift on a span adds its keys",
       [&] {
         click(lanes(), item(ShowcaseTimelineView::blockKey(T::device, 0)).center(), Qt::LeftButton,
               Qt::ShiftModifier);
       },
       {{T::camera, 0}, {T::camera, 3000}, {T::device, 0}, {T::device, 200}}, 4000},
  };
  // Clicking a key moves the playhead even when shift takes that key out of the selection, hence
  // 1000 after the third step. Span taps leave it at the 4000 of the click before.
  for (const Step& s : steps) {
    s.act();
    settle();
    EXPECT_EQ(wsState().selection, s.expected) << s.what;
    EXPECT_EQ(wsState().playheadMs, s.playhead) << s.what;
  }
  EXPECT_TRUE(labels().empty());
}

// ---- key and span drags ----

TEST_F(ShowcaseTimelineViewTest, KeyDragsSnapToFramesAndToThePlayhead) {
  using T = ShowcaseTrackId;
  struct Case {
    const char* what;
    std::int64_t keyMs;      // a lens key there (the lens lane holds only it)
    std::int64_t playhead;
    int dx;
    std::optional<std::int64_t> landsAt;  // none: nothing committed
  };
  // A pixel is 8.33 ms and a frame 33.33 ms. From 1010, one pixel gives 1018.3, nearest to frame
  // 31 at 1033; from 1000 it gives 1008.3 and falls back to 1000. A drag of 160 px gives 2333.3,
  // only 1.4 px from the playhead at 2345, so the playhead wins although it is not on a frame.
  const Case cases[] = {
      {"less than half a frame on a whole frame stays", 1000, 0, 1, std::nullopt},
      {"off the frame grid snaps to the nearest frame at the first step", 1010, 0, 1, 1033},
      {"within 6 px of the playhead lands exactly on it", 1000, 2345, 160, 2345},
      {"more than 6 px from the playhead snaps to a frame", 1000, 2345, 100, 1833},
      {"past the end stops at the end", 1000, 0, 1000, 6000},
      {"before the start stops at 0", 1000, 3000, -200, 0},
  };
  mount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the sample's lens key, so the lane holds only the key being dragged and its times
    // can be compared directly.
    ShowcaseTimeline t = sampleTimeline().removeKeyframe(T::lens, 1000);
    t = t.withKeyframe(T::lens, keyAt(c.keyMs, ShowcaseLensKey{}));
    studio_->setShowcase(t);
    // The previous row left its moved key selected. Clearing the selection makes sure the drag
    // concerns the pressed key alone.
    ws().clearSelection();
    ws().advanceTo(c.playhead);
    settle();
    // The history grows from row to row, so the check is on the difference and not on the total.
    const std::size_t before = labels().size();
    drag(gripPoint(T::lens, c.keyMs), c.dx);
    if (!c.landsAt) {
      // A drag that ends where it began must not leave an empty undo step.
      EXPECT_EQ(labels().size(), before);
      EXPECT_EQ(timesOf(*showcase(), T::lens), std::vector<std::int64_t>{c.keyMs});
      continue;
    }
    ASSERT_EQ(labels().size(), before + 1);
    EXPECT_EQ(labels().back(), "Move keyframes");
    EXPECT_EQ(timesOf(*showcase(), T::lens), std::vector<std::int64_t>{*c.landsAt});
    // A selection refers to keys by lane and time. After a move it has to be rewritten to the new
    // times, or it would point at keys that no longer exist.
    EXPECT_EQ(wsState().selection, (ShowcaseKeySelection{{T::lens, *c.landsAt}}));
    EXPECT_EQ(view_->dragDeltaMs(), 0);
    // The drag's base and offset are gone after the release, so later drawing uses the studio's
    // timeline again.
    EXPECT_FALSE(view_->dragBase());
  }
}

TEST_F(ShowcaseTimelineViewTest, ASelectionOnSeveralLanesMovesByTheAnchorsOffsetAndClamps) {
  using T = ShowcaseTrackId;
  mount();
  ws().setSelection({{T::camera, 3000}, {T::lens, 1000}, {T::icon, 4000}});
  settle();
  // The anchor (lens 1000) moves by +2500 (300 px): icon 4000 stops at the end.
  drag(gripPoint(T::lens, 1000), 300);
  ASSERT_EQ(labels(), std::vector<std::string>{"Move keyframes"});
  const ShowcaseTimeline t = *showcase();
  EXPECT_EQ(timesOf(t, T::lens), std::vector<std::int64_t>{3500});
  EXPECT_EQ(timesOf(t, T::camera), (std::vector<std::int64_t>{0, 5500}));
  // Each key is clamped on its own: 4000 + 2500 would be 6500, so this key stops at 6000 while the
  // others move the full distance. The spacing between the keys is not kept.
  EXPECT_EQ(timesOf(t, T::icon), (std::vector<std::int64_t>{2000, 6000}));
  EXPECT_EQ(wsState().selection, (ShowcaseKeySelection{{T::camera, 5500}, {T::lens, 3500}, {T::icon, 6000}}));
  // While a drag runs the moved keys are drawn at their new times.
  press(lanes(), gripPoint(T::lens, 3500));
  move(lanes(), gripPoint(T::lens, 3500) + QPoint(-120, 0), Qt::LeftButton);
  // 120 px to the left are 1000 ms, so the camera key stored at 5500 is shown at 4500 although the
  // button is on the lens key.
  EXPECT_EQ(view_->shownMs(T::camera, 5500), 4500);
  // The item is still asked for by its stored time. Its 12 px rectangle covers 546 to 557, whose
  // integer centre is 551, one less than the x of 552.
  EXPECT_EQ(item(gripKey(T::camera, 5500)).center().x(), xOf(4500) - 1);
  EXPECT_EQ(view_->shownMs(T::camera, 0), 0) << "keys not dragged stay";
  release(lanes(), gripPoint(T::lens, 3500) + QPoint(-120, 0));
  settle();
  EXPECT_EQ(labels().size(), 2u);
}

TEST_F(ShowcaseTimelineViewTest, AltCopiesWithGhostsAndACopyReplacesAKeyItLandsOn) {
  using T = ShowcaseTrackId;
  mount();
  // The camera key at 0 copied by +3000 ms (360 px) lands on the key at 3000.
  const QPoint from = gripPoint(T::camera, 0);
  // The button is kept down so the ghost can be seen. Alt is passed with the press, the moves and
  // the later release.
  drag(from, 360, Qt::AltModifier, false);
  EXPECT_TRUE(view_->dragCopy());
  EXPECT_EQ(view_->shownMs(T::camera, 0), 0) << "copied keys stay in place while dragged";
  // The ghost: an accent outline at the copy's time.
  const QImage img = logicalGrab(lanes());
  EXPECT_GT(pixelsNear(img, QRect(xOf(3000) - 3, 34 + 6, 7, 18), colorOf(pal().accent), 40), 4);
  release(lanes(), from + QPoint(360, 0), Qt::LeftButton, Qt::AltModifier);
  settle();
  ASSERT_EQ(labels(), std::vector<std::string>{"Copy keyframes"});
  const auto keys = showcase()->keysOf(T::camera);
  // Two keys and not three: a lane holds one key per time, so the copy takes the place of the key
  // it lands on.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].tMs, 0);
  EXPECT_EQ(keys[1].tMs, 3000);
  EXPECT_EQ(keys[1].easing, ShowcaseEasing::linear()) << "the copy of the linear key replaced the old one";
  EXPECT_EQ(wsState().selection, (ShowcaseKeySelection{{T::camera, 3000}}));
  // Undo puts the replaced key back.
  history().undo(context_);
  // The replaced key had the ease easing. Getting it back shows that undo restores the whole
  // earlier timeline and does not merely remove the copy.
  EXPECT_EQ(showcase()->keysOf(T::camera)[1].easing, ShowcaseEasing::ease());
}

TEST_F(ShowcaseTimelineViewTest, SpanDragsSelectAnUnselectedSpanOrMoveTheSelection) {
  using T = ShowcaseTrackId;
  mount();
  // Unselected span: exactly its two keys move.
  ws().select({T::lens, 1000});
  settle();
  // The centre of the block is at 1500 ms, far from the grips at both ends, so the press takes
  // hold of the span and not of a key.
  const QPoint span = item(ShowcaseTimelineView::blockKey(T::camera, 0)).center();
  drag(span, 120);  // +1000 ms
  EXPECT_EQ(timesOf(*showcase(), T::camera), (std::vector<std::int64_t>{1000, 4000}));
  // The lens key was selected before the drag. It stays because pressing an unselected span
  // replaces the selection first.
  EXPECT_EQ(timesOf(*showcase(), T::lens), std::vector<std::int64_t>{1000});
  EXPECT_EQ(wsState().selection, (ShowcaseKeySelection{{T::camera, 1000}, {T::camera, 4000}}));
  // A selected span drags the whole selection.
  ws().setSelection({{T::camera, 1000}, {T::camera, 4000}, {T::lens, 1000}});
  settle();
  drag(item(ShowcaseTimelineView::blockKey(T::camera, 1000)).center(), -60);  // -500 ms
  EXPECT_EQ(timesOf(*showcase(), T::camera), (std::vector<std::int64_t>{500, 3500}));
  // The pressed span was part of the selection this time, so the lens key on the other lane moves
  // by the same -500 ms.
  EXPECT_EQ(timesOf(*showcase(), T::lens), std::vector<std::int64_t>{500});
  EXPECT_EQ(labels(), (std::vector<std::string>{"Move keyframes", "Move keyframes"}));
  // A span press that moves less than the 2 px is a tap.
  drag(item(ShowcaseTimelineView::blockKey(T::device, 0)).center(), 2);
  // A grip reacts to a move of one pixel, but a span has to move farther than 2 px to be dragged.
  // Otherwise the release counts as a tap, which selects both keys and records nothing.
  EXPECT_EQ(wsState().selection, (ShowcaseKeySelection{{T::device, 0}, {T::device, 200}}));
  EXPECT_EQ(labels().size(), 2u);
}

// ---- the end edge ----

class ShowcaseTimelineEdgeTest : public ShowcaseTimelineViewTest {
 protected:
  // Camera keys at 0, 4000 and 5500, icon keys at 2000 and 4000: shortening to 3500 ms drops
  // three of them.
  static ShowcaseTimeline edgeTimeline() {
    // Changes only the camera lane of the sample; the keys of the other lanes stay and all but the
    // icon key at 4000 lie before 3500 ms.
    ShowcaseTimeline t = sampleTimeline();
    t = t.withKeyframe(ShowcaseTrackId::camera, keyAt(5500, ShowcaseOrbitKey{}));
    t = t.removeKeyframe(ShowcaseTrackId::camera, 3000).withKeyframe(ShowcaseTrackId::camera,
                                                                      keyAt(4000, ShowcaseOrbitKey{}));
    // A free-camera key past the end is not counted: the camera mode is orbit.
    t.free.push_back({5800, ShowcaseFreeKey{}, ShowcaseEasing::ease()});
    return t;
  }
  // Looked up afresh on each call, since the edge moves with the length of the video.
  QPoint edge() { return item("showcase-duration-edge").center(); }
};

TEST_F(ShowcaseTimelineEdgeTest, ShorteningPreviewsThenAsksWithTheCount) {
  struct Case {
    const char* answer;  // dialog key, or none for a dismissal
    bool shortened;
  };
  const Case cases[] = {{"kestrune-dialog-action-1", true}, {"kestrune-dialog-action-0", false}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer : "dismissed");
    // Restarts with a new container and window for each answer, because an accepted shortening
    // leaves an undo step and a changed timeline that would disturb the next row.
    TearDown();
    SetUp();
    const ShowcaseTimeline base = edgeTimeline();
    mount(base);
    // Beyond the new length of 3500, so the test can see whether the playhead is pulled back or
    // left alone.
    ws().advanceTo(5000);
    settle();
    drag(edge(), -300, {}, false);  // -2500 ms
    // The preview: the base cut to 3500 ms, without an undo step.
    ASSERT_TRUE(showcase());
    // The preview is written straight into the studio: 300 px to the left are 2500 ms, and 6000 -
    // 2500 = 3500.
    EXPECT_EQ(showcase()->settings.durationMs, 3500);
    EXPECT_EQ(timesOf(*showcase(), ShowcaseTrackId::camera), std::vector<std::int64_t>{0});
    EXPECT_TRUE(labels().empty());
    release(lanes(), edge() + QPoint(-300, 0));
    settle();
    // The question appears only after the release, and only because keys would be lost.
    ASSERT_EQ(dialogs().size(), 1u);
    EXPECT_EQ(*showcase(), base) << "the base is back while the question is open";
    ASSERT_TRUE(dialogs()[0]->shell());
    EXPECT_EQ(dialogs()[0]->shell()->spec().title, "Shorten the video?");
    EXPECT_TRUE(findByKey(window_, "kestrune-dialog-message"));
    if (c.answer) {
      clickDialog(c.answer);
    } else {
      // Closing the dialog without an answer has to count as a refusal, just like the first
      // action.
      dialogs()[0]->close();
      settle();
    }
    if (c.shortened) {
      EXPECT_EQ(labels(), std::vector<std::string>{"Video length"});
      EXPECT_EQ(showcase()->settings.durationMs, 3500);
      EXPECT_EQ(timesOf(*showcase(), ShowcaseTrackId::icon), std::vector<std::int64_t>{2000});
      EXPECT_EQ(wsState().playheadMs, 3500) << "the playhead is pulled back";
      // One undo brings back the length and the dropped keys together, since the comparison covers
      // the complete timeline.
      history().undo(context_);
      EXPECT_EQ(*showcase(), base);
    } else {
      EXPECT_TRUE(labels().empty());
      EXPECT_EQ(*showcase(), base);
      // A refused shortening must not move the playhead, even though the preview was shorter than
      // its position.
      EXPECT_EQ(wsState().playheadMs, 5000);
    }
  }
}

TEST_F(ShowcaseTimelineEdgeTest, NothingIsRecordedWhenTheViewWentWhileAsking) {
  const ShowcaseTimeline base = edgeTimeline();
  mount(base);
  drag(edge(), -300);
  ASSERT_EQ(dialogs().size(), 1u);
  // Deleting the scope deletes the view while its end-of-drag task is still waiting for the
  // answer. That task must notice on resuming that the view is gone.
  delete scope_;  // the panel goes; the question stays in the window's overlay
  scope_ = nullptr;
  view_ = nullptr;
  settle();
  // Accepts the shortening after the view has gone. No undo step may result and the base stays in
  // the studio.
  clickDialog("kestrune-dialog-action-1");
  EXPECT_TRUE(labels().empty());
  EXPECT_EQ(*showcase(), base);
}

TEST_F(ShowcaseTimelineEdgeTest, LengthsSnapToTenthsOfASecondWithinOneAndThirtySeconds) {
  struct Case {
    int dx;
    std::int64_t length;
  };
  // Zoom 1: 120 px per second.
  const Case cases[] = {{7, 6100}, {5, 6000}, {-6, 6000}, {-7, 5900}, {-3000, 1000}, {4000, 30000}};
  // Has a single key at 0, so no length can cut off a key and the question never gets in the way.
  ShowcaseTimeline base;
  base.settings.durationMs = 6000;
  base = base.withKeyframe(ShowcaseTrackId::camera, keyAt(0, ShowcaseOrbitKey{}));
  mount(base);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx);
    studio_->setShowcase(base);
    settle();
    const std::size_t before = labels().size();
    drag(edge(), c.dx);
    EXPECT_TRUE(dialogs().empty()) << "no key is past the end: nothing is asked";
    EXPECT_EQ(showcase()->settings.durationMs, c.length);
    // A length that snaps back to 6000 is no change and therefore adds no undo step.
    EXPECT_EQ(labels().size(), before + (c.length == 6000 ? 0 : 1));
  }
}

TEST_F(ShowcaseTimelineEdgeTest, AnEdgeDragWithoutItsEndPutsTheBaseBack) {
  const ShowcaseTimeline base = edgeTimeline();
  struct Case {
    const char* how;
    int interrupt;
  };
  const Case cases[] = {{"the view goes", 0}, {"the view is hidden", 1}, {"the pointer grab is lost", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TearDown();
    SetUp();
    mount(base);
    drag(edge(), -300, {}, false);
    // Confirms that the preview is in the studio before the interruption; otherwise finding the
    // base afterwards would prove nothing.
    ASSERT_EQ(showcase()->settings.durationMs, 3500);
    if (c.interrupt == 0) {
      // The window takes the view with it in the middle of the drag. The pointer is cleared so
      // that neither dialogs() nor TearDown touches the deleted window.
      delete window_;
      window_ = nullptr;
    } else if (c.interrupt == 1) {
      view_->hide();
    } else {
      // Sent directly to the lanes area, as if the mouse had been taken away with the button still
      // down, so no release event ever arrives.
      QEvent ungrab(QEvent::UngrabMouse);
      QApplication::sendEvent(lanes(), &ungrab);
    }
    settle();
    // The preview was never recorded, so the history cannot undo it. The view has to put the base
    // back itself.
    EXPECT_EQ(*showcase(), base);
    EXPECT_TRUE(labels().empty());
  }
}

TEST(ShowcaseKeysPastEnd, CountsTheSevenLanesByCameraModeAndNotAKeyAtTheEnd) {
  ShowcaseTimeline t = sampleTimeline();  // keys at 3000 (camera), 4000 (icon) and others earlier
  t.free.push_back({5000, ShowcaseFreeKey{}, ShowcaseEasing::ease()});
  // Keys are counted only when they lie after the given time, and the latest key of the orbit
  // showcase is at 4000.
  EXPECT_EQ(showcaseKeysPastEnd(t, 6000), 0);
  EXPECT_EQ(showcaseKeysPastEnd(t, 3000), 1) << "the key at exactly the length stays";
  EXPECT_EQ(showcaseKeysPastEnd(t, 2999), 2);
  // The seven are one camera key, the lens key, the device key at 200, two icon keys, the fold key
  // and the blur key. The camera, device and backdrop keys at 0 stay.
  EXPECT_EQ(showcaseKeysPastEnd(t, 100), 7) << "the free key is not counted in orbit mode";
  t.settings.cameraMode = ShowcaseCameraMode::free;
  // The camera mode decides which camera keys count: icon 4000 and free 5000 give two, and the
  // orbit key at 3000 is left out.
  EXPECT_EQ(showcaseKeysPastEnd(t, 2999), 2) << "the free key at 5000, not the orbit key at 3000";
}

// ---- menus ----

TEST_F(ShowcaseTimelineViewTest, TheKeyMenuChecksOnlyAnExactEasingAndLabelsByCount) {
  using T = ShowcaseTrackId;
  mount();
  const std::vector<std::string> single = {"[Easing]", "Linear", "Ease", "Ease in", "Ease out", "Ease in-out", "Hold",
                                           "-", "Copy keyframe", "Paste keyframes", "-", "Delete keyframe"};
  // The easing argument decides which entry is checked. The key stored at 3000 has ease, yet ease
  // in-out is passed here and entry 5 gets the mark.
  const auto entries = view_->easingMenuEntries({T::camera, 3000}, ShowcaseEasing::easeInOut());
  EXPECT_EQ(labelsOf(entries), single);
  for (std::size_t i = 1; i <= 6; ++i) EXPECT_EQ(itemOf(entries, i)->checked, i == 5) << i;
  EXPECT_TRUE(itemOf(entries, 8)->leading.has_value()) << "the copy glyph of the own icon font";
  EXPECT_EQ(itemOf(entries, 9)->icon, char32_t(0xE196));
  EXPECT_FALSE(itemOf(entries, 9)->enabled) << "nothing copied yet";
  EXPECT_EQ(itemOf(entries, 11)->icon, char32_t(0xE4A6));
  // A custom curve with the values of an easing checks none.
  const auto custom = view_->easingMenuEntries({T::camera, 3000}, ShowcaseEasing::bezier(0.42, 0, 0.58, 1));
  // The easings are compared by kind as well as by values, so a custom curve stays custom even
  // with the numbers of ease in-out.
  for (std::size_t i = 1; i <= 6; ++i) EXPECT_FALSE(itemOf(custom, i)->checked) << i;
  // An unselected span copies and deletes both keys; a selection containing the key all.
  const auto span = view_->easingMenuEntries({T::camera, 0}, ShowcaseEasing::linear(),
                                              std::vector<ShowcaseKeyRef>{{T::camera, 0}, {T::camera, 3000}}, 100.0);
  // With the span's keys passed in, the labels follow their number, two, although the menu was
  // opened for one key and nothing is selected.
  EXPECT_EQ(itemOf(span, 8)->label, "Copy keyframes");
  EXPECT_EQ(itemOf(span, 11)->label, "Delete keyframes");
}

TEST_F(ShowcaseTimelineViewTest, ChoosingAnEasingReEasesItsTargets) {
  using T = ShowcaseTrackId;
  mount();
  // On an unselected span only its start key is re-eased: Hold removes the span.
  auto span = view_->easingMenuEntries({T::camera, 0}, ShowcaseEasing::linear(),
                                        std::vector<ShowcaseKeyRef>{{T::camera, 0}, {T::camera, 3000}}, 100.0);
  // Entry 6 is Hold. The entry's action is called directly, without opening a menu on the screen.
  itemOf(span, 6)->onSelected();
  settle();
  EXPECT_EQ(labels(), std::vector<std::string>{"Easing"});
  EXPECT_EQ(showcase()->keysOf(T::camera)[0].easing, ShowcaseEasing::hold());
  // The easing of the end key governs what follows it, not this span, so it must stay as it was.
  EXPECT_EQ(showcase()->keysOf(T::camera)[1].easing, ShowcaseEasing::ease());
  EXPECT_FALSE(has(ShowcaseTimelineView::blockKey(T::camera, 0)));
  EXPECT_TRUE(has(gripKey(T::camera, 0)));
  // With the key in a selection every selected key takes the easing, in one step.
  ws().setSelection({{T::camera, 3000}, {T::lens, 1000}});
  auto sel = view_->easingMenuEntries({T::lens, 1000}, ShowcaseEasing::ease());
  itemOf(sel, 3)->onSelected();  // Ease in
  // The change to two keys on two lanes adds a single step to the one made before, so one undo
  // reverts both.
  EXPECT_EQ(labels().size(), 2u);
  EXPECT_EQ(showcase()->keysOf(T::camera)[1].easing, ShowcaseEasing::easeIn());
  EXPECT_EQ(showcase()->keysOf(T::lens)[0].easing, ShowcaseEasing::easeIn());
}

TEST_F(ShowcaseTimelineViewTest, ASecondaryTapOpensTheMenuAndDeleteRemovesEveryTarget) {
  using T = ShowcaseTrackId;
  mount();
  ws().setSelection({{T::camera, 3000}, {T::icon, 4000}});
  settle();
  // A right press that leaves its item is no tap.
  press(lanes(), gripPoint(T::camera, 3000), Qt::RightButton);
  // The release happens on another key's grip, so press and release do not belong to the same item
  // and no menu may open.
  release(lanes(), gripPoint(T::lens, 1000), Qt::RightButton);
  settle();
  EXPECT_FALSE(shownMenu());
  click(lanes(), gripPoint(T::camera, 3000), Qt::RightButton);
  settle();
  KestruneMenuOverlay* menu = shownMenu();
  ASSERT_TRUE(menu);
  EXPECT_EQ(labelsOf(menu->entries()).back(), "Delete keyframes");
  EXPECT_TRUE(itemOf(menu->entries(), 2)->checked) << "the key's own easing (Ease)";
  // Entry 11 is the delete entry. It removes both selected keys although the menu was opened on
  // only one of them.
  menu->onItemTap(11);
  settle();
  EXPECT_FALSE(shownMenu());
  EXPECT_EQ(labels(), std::vector<std::string>{"Delete keyframes"});
  EXPECT_EQ(timesOf(*showcase(), T::camera), std::vector<std::int64_t>{0});
  EXPECT_EQ(timesOf(*showcase(), T::icon), std::vector<std::int64_t>{2000});
  // The selected keys no longer exist, so the selection must not keep references to them.
  EXPECT_TRUE(wsState().selection.empty());
  // A span's menu for an unselected span deletes both of its keys (still one step, plural).
  click(lanes(), item(ShowcaseTimelineView::blockKey(T::device, 0)).center(), Qt::RightButton);
  settle();
  menu = shownMenu();
  ASSERT_TRUE(menu);
  EXPECT_EQ(itemOf(menu->entries(), 11)->label, "Delete keyframes");
  menu->onItemTap(11);
  settle();
  // Nothing was selected, so the targets are the two ends of the clicked span, and the device lane
  // is left empty.
  EXPECT_TRUE(timesOf(*showcase(), T::device).empty());
  EXPECT_EQ(labels().size(), 2u);
}

TEST_F(ShowcaseTimelineViewTest, TheLaneMenuPastesFromTheSharedClipboard) {
  using T = ShowcaseTrackId;
  mount();
  // Empty clipboard: one disabled "Paste keyframes".
  click(lanes(), QPoint(xOf(2500), 70 + 15), Qt::RightButton);
  settle();
  KestruneMenuOverlay* menu = shownMenu();
  ASSERT_TRUE(menu);
  ASSERT_EQ(labelsOf(menu->entries()), std::vector<std::string>{"Paste keyframes"});
  EXPECT_FALSE(itemOf(menu->entries(), 0)->enabled);
  // A tap on a disabled entry must not run its action, so the history stays empty.
  menu->onItemTap(0);
  settle();
  EXPECT_TRUE(labels().empty());

  // Copy the camera span (both keys, 3000 ms apart) from its menu.
  click(lanes(), item(ShowcaseTimelineView::blockKey(T::camera, 0)).center(), Qt::RightButton);
  settle();
  menu = shownMenu();
  ASSERT_TRUE(menu);
  // Entry 8 copies both ends of the unselected span. The clipboard keeps their distance of 3000
  // ms, on which the paste positions below depend.
  menu->onItemTap(8);
  settle();
  ASSERT_EQ(c().read(showcaseKeyClipboardProvider).size(), 2u);
  EXPECT_TRUE(labels().empty()) << "copying records nothing";

  struct Case {
    std::int64_t atMs;
    std::vector<std::int64_t> camera;  // afterwards
    ShowcaseKeySelection selection;
    std::optional<std::string> notice;
  };
  // The first copied key lands at the clicked time and the other 3000 ms later. At 2000 that gives
  // 2000 and 5000; at 4000 the second would be at 7000, past the end of 6000, so it is dropped and
  // reported. The second row builds on the keys pasted by the first.
  const Case cases[] = {
      {2000, {0, 2000, 3000, 5000}, {{T::camera, 2000}, {T::camera, 5000}}, std::nullopt},
      {4000, {0, 2000, 3000, 4000, 5000}, {{T::camera, 4000}}, "1 copied keyframes did not fit and were left out."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atMs);
    // The click is on the device lane, yet the keys arrive on the camera lane: a copied key goes
    // back to its own lane, and the click supplies only the time.
    click(lanes(), QPoint(xOf(double(c.atMs)), 34 + 36 * 2 + 15), Qt::RightButton);
    settle();
    menu = shownMenu();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(itemOf(menu->entries(), 0)->enabled);
    menu->onItemTap(0);
    settle();
    EXPECT_EQ(labels().back(), "Paste keyframes");
    EXPECT_EQ(timesOf(*showcase(), T::camera), c.camera);
    EXPECT_EQ(wsState().selection, c.selection);
    const auto notices = KestruneNoticeController::instance().notices();
    if (c.notice) {
      ASSERT_FALSE(notices.empty());
      EXPECT_EQ(notices[0].text, *c.notice);
      EXPECT_EQ(notices[0].kind, NoticeKind::info);
    } else {
      // Holds only while this row runs before the one that raises a notice, because the notices
      // are not reset inside the test.
      EXPECT_TRUE(notices.empty());
    }
  }
  EXPECT_EQ(labels().size(), 2u);
}

TEST_F(ShowcaseTimelineViewTest, PastesThatFitNowhereWarnAndChangeNothing) {
  using T = ShowcaseTrackId;
  mount();
  // A free-camera key does not belong on the camera lane of an orbit showcase.
  c().notifier(showcaseKeyClipboardProvider)
      .copy({ShowcaseCopiedKey{T::camera, 0, ShowcaseFreeKey{}, ShowcaseEasing::ease()}});
  // The entry is offered although the copied key will not fit. Whether it fits is found out on
  // pasting, not when the menu is built.
  const auto entries = view_->laneMenuEntries(xOf(1000));
  ASSERT_EQ(labelsOf(entries), std::vector<std::string>{"Paste keyframe"});
  itemOf(entries, 0)->onSelected();
  settle();
  // A paste that places nothing must not add an undo step.
  EXPECT_TRUE(labels().empty());
  const auto notices = KestruneNoticeController::instance().notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].text, "The copied keyframes do not fit here.");
  EXPECT_EQ(notices[0].kind, NoticeKind::warning);
  // The clipboard outlives the panel.
  delete window_;
  window_ = nullptr;
  // The copied keys live in the container and not in the view or window, so another panel could
  // still paste them.
  EXPECT_EQ(c().read(showcaseKeyClipboardProvider).size(), 1u);
}

TEST_F(ShowcaseTimelineViewTest, ThePasteOfASpanMenuGoesToThePointerInTheBlock) {
  using T = ShowcaseTrackId;
  mount();
  view_->copyKeys({{T::lens, 1000}});
  // Puts the playhead away from the paste position, so a key landing at 1500 can only have come
  // from the pointer's x.
  ws().advanceTo(0);
  // Pasting from the camera span's menu, pointer at 1500 ms: the lens key lands there.
  const auto span = view_->easingMenuEntries({T::camera, 0}, ShowcaseEasing::linear(),
                                              std::vector<ShowcaseKeyRef>{{T::camera, 0}, {T::camera, 3000}},
                                              double(xOf(1500)));
  EXPECT_EQ(itemOf(span, 9)->label, "Paste keyframe");
  itemOf(span, 9)->onSelected();
  EXPECT_EQ(timesOf(*showcase(), T::lens), (std::vector<std::int64_t>{1000, 1500}));
  // A key's menu pastes at the key's own time.
  view_->copyKeys({{T::camera, 0}});
  // No x is passed here, so the paste takes the time of the key the menu belongs to, which is
  // 1500. The second copy replaced the lens key on the clipboard, so only the camera key arrives.
  itemOf(view_->easingMenuEntries({T::lens, 1500}, ShowcaseEasing::ease()), 9)->onSelected();
  EXPECT_EQ(timesOf(*showcase(), T::camera), (std::vector<std::int64_t>{0, 1500, 3000}));
}

// ---- toolbar and zoom ----

TEST_F(ShowcaseTimelineViewTest, ToolbarLoopZoomReadoutAndPlay) {
  // The window is 280 px taller than the panel, which gives the tooltip room to open below the
  // button.
  mount(sampleTimeline(), QSize(1000, 420), QSize(1000, 700));
  auto* loop = dynamic_cast<KestruneToolbarIconButton*>(findByKey(view_, "showcase-loop"));
  auto* zoomOut = findByKey(view_, "showcase-zoom-out");
  auto* zoomIn = findByKey(view_, "showcase-zoom-in");
  auto* play = dynamic_cast<KestruneCtaButton*>(findByKey(view_, "showcase-play"));
  ASSERT_TRUE(loop && zoomOut && zoomIn && play);
  EXPECT_TRUE(loop->active());
  click(loop, QPoint(16, 16));
  settle();
  EXPECT_FALSE(wsState().loop);
  EXPECT_FALSE(loop->active());
  click(zoomOut, QPoint(16, 16));
  // A toolbar click changes the zoom by a factor of 1.5, unlike the 1.25 of a wheel step.
  EXPECT_DOUBLE_EQ(wsState().zoom, 1 / 1.5);
  // Ten steps from 1 / 1.5 would reach about 38, so the zoom has to stop at its upper limit of 8.
  for (int i = 0; i < 10; ++i) click(zoomIn, QPoint(16, 16));
  EXPECT_DOUBLE_EQ(wsState().zoom, 8);
  EXPECT_EQ(view_->readout(), "0:00.00 / 0:06.00");
  ws().advanceTo(3250);
  settle();
  // The read-out shows hundredths of a second and the playhead exactly as it stands; 3250 ms lies
  // between two frames and is not rounded here.
  EXPECT_EQ(view_->readout(), "0:03.25 / 0:06.00");
  EXPECT_EQ(play->options().label, "Play");
  EXPECT_EQ(play->options().height, 32);
  click(play, QPoint(play->width() / 2, 16));
  settle();
  EXPECT_TRUE(wsState().playing);
  EXPECT_EQ(play->options().label, "Pause");
  EXPECT_EQ(play->options().icon, char32_t(0xE39E));
  auto* tip = play->findChild<KestruneTooltip*>();
  ASSERT_TRUE(tip);
  // The tooltip follows the playing state along with the button's label.
  EXPECT_EQ(tip->message(), "Pause");
  // The tooltip shows below the button after 400 ms of rest (once the pointer left after
  // the press).
  leave(play);
  hover(play, QPoint(10, 10));
  // One millisecond short of the delay. The 2 ms that follow bring the total to 401, just past it.
  settle(399ms);
  EXPECT_FALSE(tip->isShown());
  settle(2ms);
  ASSERT_TRUE(tip->isShown());
  EXPECT_GT(tip->bubble()->mapToGlobal(tip->bubble()->rect().center()).y(),
            play->mapToGlobal(QPoint(0, play->height())).y());
  leave(play);
}

TEST_F(ShowcaseTimelineViewTest, FiveLanesAndTheToolbarFillTheDefaultPanelHeight) {
  // 264 is the default panel height, so this checks that the default and the lane and toolbar
  // sizes still add up.
  mount(sampleTimeline(), QSize(1000, 264));
  auto* bar = dynamic_cast<QScrollBar*>(findByKey(view_, "showcase-timeline-scrollbar"));
  ASSERT_TRUE(bar);
  EXPECT_FALSE(bar->isVisible()) << "everything in view at zoom 1";
  // 264 = 34 + 5 x 36 + 6 + 44: the toolbar right under the lanes, nothing to scroll.
  QWidget* play = findByKey(view_, "showcase-play");
  // The lanes end at 264 - 44 = 220, exactly where the toolbar starts.
  EXPECT_EQ(lanes()->mapTo(view_, QPoint(0, lanes()->height())).y(), 220);
  EXPECT_LE(play->mapTo(view_, QPoint(0, play->height())).y(), 264);
  // At zoom 8 the content is 5784 px wide and no longer fits beside the 104 px label column, so
  // the scroll bar has to appear.
  ws().setZoom(8);
  settle();
  ASSERT_TRUE(bar->isVisible());
  // The bar lies over the bottom of the lanes area and scrolls it.
  EXPECT_EQ(bar->mapTo(view_, QPoint(0, bar->height())).y(), 220);
  // The lanes area keeps its place when the bar shows up, so the bar takes no height from the
  // layout.
  EXPECT_EQ(lanes()->mapTo(view_, QPoint(0, lanes()->height())).y(), 220);
  // Set through the bar found by its key, then checked on the view's bar and on the position of
  // the lanes, so the visible bar is the one that scrolls.
  bar->setValue(500);
  EXPECT_EQ(view_->horizontalScrollBar()->value(), 500);
  EXPECT_EQ(lanes()->mapTo(lanes()->parentWidget(), QPoint(0, 0)).x(), -500);
}

TEST_F(ShowcaseTimelineViewTest, WheelAndTrackpadZoomOnlyWithTheZoomKey) {
  mount();
  const QPoint at(200, 100);
  view_->horizontalScrollBar()->setValue(0);
  wheel(lanes(), at, QPoint(0, 120));
  EXPECT_DOUBLE_EQ(wsState().zoom, 1) << "no zoom key held";
  // The zoom key is both pressed on the window and passed as a modifier with each wheel event, as
  // it would be with a real keyboard.
  QTest::keyPress(window_, Qt::Key_Control, Qt::ControlModifier);
  wheel(lanes(), at, QPoint(0, 120), {}, Qt::NoScrollPhase, Qt::ControlModifier);  // up: in
  EXPECT_DOUBLE_EQ(wsState().zoom, 1.25);
  wheel(lanes(), at, QPoint(0, -120), {}, Qt::NoScrollPhase, Qt::ControlModifier);  // down: out
  // One step out divides by the same 1.25 that a step in multiplies by, so the zoom returns to 1.
  EXPECT_DOUBLE_EQ(wsState().zoom, 1.0);
  for (int i = 0; i < 20; ++i) wheel(lanes(), at, QPoint(0, 120), {}, Qt::NoScrollPhase, Qt::ControlModifier);
  // Twenty steps from 1 would pass 80, so this is the upper limit. The thirty steps out below end
  // at the lower limit of 0.25 in the same way.
  EXPECT_DOUBLE_EQ(wsState().zoom, 8);
  for (int i = 0; i < 30; ++i) wheel(lanes(), at, QPoint(0, -120), {}, Qt::NoScrollPhase, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(wsState().zoom, 0.25);
  ws().setZoom(1);
  // A trackpad: +50 px of travel zooms in twice and keeps 2 px; a new gesture starts afresh.
  wheel(lanes(), at, {}, {}, Qt::ScrollBegin, Qt::ControlModifier);
  wheel(lanes(), at, {}, QPoint(0, -50), Qt::ScrollUpdate, Qt::ControlModifier);
  // A trackpad step is 24 px of travel: 50 px hold two of them, giving 1.25 x 1.25 = 1.5625, and
  // the remaining 2 px are kept for the next update.
  EXPECT_DOUBLE_EQ(wsState().zoom, 1.5625);
  EXPECT_DOUBLE_EQ(view_->zoomPanAccum(), 2);
  wheel(lanes(), at, {}, {}, Qt::ScrollEnd, Qt::ControlModifier);
  wheel(lanes(), at, {}, {}, Qt::ScrollBegin, Qt::ControlModifier);
  // The start of a gesture drops the remainder. If the 2 px were carried over, the -30 below would
  // leave -4 instead of -6.
  EXPECT_DOUBLE_EQ(view_->zoomPanAccum(), 0);
  wheel(lanes(), at, {}, QPoint(0, 30), Qt::ScrollUpdate, Qt::ControlModifier);  // -30: out once
  EXPECT_DOUBLE_EQ(wsState().zoom, 1.25);
  EXPECT_DOUBLE_EQ(view_->zoomPanAccum(), -6);
  QTest::keyRelease(window_, Qt::Key_Control, Qt::NoModifier);
  wheel(lanes(), at, {}, QPoint(0, -50), Qt::ScrollUpdate);
  EXPECT_DOUBLE_EQ(wsState().zoom, 1.25) << "the key let go";
  // Zooming keeps the horizontal scroll offset.
  ws().setZoom(4);
  // The scroll range grows only when the new zoom has been laid out. Without this the value of 300
  // could be cut to the old, shorter range.
  settle();
  view_->horizontalScrollBar()->setValue(300);
  ws().setZoom(6);
  settle();
  // The offset in pixels is kept, not the time under it, so at a higher zoom the left edge shows
  // an earlier time.
  EXPECT_EQ(view_->horizontalScrollBar()->value(), 300);
}

}  // namespace
}  // namespace kestrune

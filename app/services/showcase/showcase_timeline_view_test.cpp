/*
 * Checks the timeline geometry, the key clipboard, and the notifiers that hold the copied keys,
 * the timeline height and the fold snap setting. The geometry and clipboard tests call plain
 * functions on small inputs built here. The preference tests put an in-memory store behind the
 * notifiers, whose stored value arrives when the Qt event loop runs. They therefore look at the
 * state first, pump the loop until the value is there, and then check changes and writes.
 */
#include "app/services/showcase/showcase_timeline_view.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "app/services/showcase/showcase_preferences.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

// An x of 3 lies inside the left inset and one past the width lies beyond the end, so both clamp
// to an end of the timeline.
TEST(ShowcaseTimelineViewTest, TimeToPixels) {
  ShowcaseTimelineGeometry g{6000, 120};
  EXPECT_EQ(g.width(), 6000 * 0.12 + 24);
  EXPECT_EQ(g.xOf(0), 12);
  EXPECT_EQ(g.xOf(6000), g.width() - 12);
  EXPECT_EQ(g.msAt(3), 0);
  EXPECT_EQ(g.msAt(g.width() + 50), 6000);
  EXPECT_DOUBLE_EQ(g.msAt(g.xOf(1234.5)), 1234.5);
  EXPECT_EQ((ShowcaseTimelineGeometry{6000, 0}).msAt(12), 0);  // no zoom never yields NaN
}

// A zoom of 224 makes 250 ms exactly 56 px, which pins the limit as inclusive. At 4 even 10000 ms
// is just 40 px, and the largest step is used anyway.
TEST(ShowcaseTimelineViewTest, TickStep) {
  struct Case { double pxPerSecond; std::int64_t step; };
  for (auto c : {Case{120, 500}, Case{12, 5000}, Case{4, 10000}, Case{1000, 100}, Case{224, 250}}) {
    EXPECT_EQ((ShowcaseTimelineGeometry{6000, c.pxPerSecond}).tickStepMs(), c.step) << c.pxPerSecond;
  }
}

TEST(ShowcaseTimelineViewTest, Snapping) {
  ShowcaseTimelineGeometry g{6000, 120};
  // At 30 fps 1016 ms is frame 30.48, which rounds to frame 30 at 1000 ms.
  EXPECT_EQ(g.snapKey(30, 3000, 1016), 1000);
  EXPECT_EQ(g.snapKey(30, 2017, 2017 + 5 / 0.12), 2017);  // 5 px from the playhead
  EXPECT_EQ(g.snapKey(60, 0, 9999), 6000);
  EXPECT_EQ(g.snapKey(30, 3000, -400), 0);
  EXPECT_EQ(g.snapKey(30, 3000, std::numeric_limits<double>::infinity()), 6000);
  EXPECT_EQ(g.snapKey(30, 3000, std::numeric_limits<double>::quiet_NaN()), 0);
}

// Builds fold keys that differ only in time and easing, the two things the layout reads.
std::vector<ShowcaseAnyKeyframe> fold(std::initializer_list<std::pair<std::int64_t, ShowcaseEasing>> keys) {
  std::vector<ShowcaseAnyKeyframe> out;
  for (const auto& [t, e] : keys) out.push_back({t, ShowcaseFoldKey(90), e});
  return out;
}

TEST(ShowcaseTimelineViewTest, LaneLayout) {
  auto h = ShowcaseEasing::hold(), e = ShowcaseEasing::ease();
  // The key at 2000 is alone because the key before it holds and so does it. The key at 1000 holds
  // too, but it ends the span from 0. The easing of the last key has no effect, as no key follows
  // it.
  auto mixed = showcaseLaneLayout(fold({{0, e}, {1000, h}, {2000, h}, {3000, e}, {4000, e}}));
  EXPECT_EQ(mixed.segments, (std::vector<ShowcaseSegment>{{0, 1000, e}, {3000, 4000, e}}));
  EXPECT_EQ(mixed.loneKeys, (std::vector<std::int64_t>{2000}));
  auto holds = showcaseLaneLayout(fold({{0, h}, {1000, h}, {2000, h}}));
  EXPECT_TRUE(holds.segments.empty());
  EXPECT_EQ(holds.loneKeys, (std::vector<std::int64_t>{0, 1000, 2000}));
  auto one = showcaseLaneLayout(fold({{500, e}}));
  EXPECT_TRUE(one.segments.empty());
  EXPECT_EQ(one.loneKeys, (std::vector<std::int64_t>{500}));
}

// 5 ms is half a hundredth and rounds away from zero. 59995 ms is 5999.5 hundredths, so it carries
// into the next minute instead of reading 60 seconds.
TEST(ShowcaseTimelineViewTest, Timecode) {
  struct Case { double ms; const char* text; };
  for (auto c : {Case{0, "0:00.00"}, Case{83456, "1:23.46"}, Case{5, "0:00.01"}, Case{754000, "12:34.00"},
                 Case{59995, "1:00.00"}, Case{-20, "0:00.00"}, Case{std::numeric_limits<double>::quiet_NaN(), "0:00.00"}}) {
    EXPECT_EQ(showcaseTimecode(c.ms), c.text) << c.ms;
  }
}

// The orbit key is the one the camera lane yields as long as the camera mode is left alone.
ShowcaseTimeline clipboardTimeline() {
  ShowcaseTimeline t;
  t.lens = {{2000, ShowcaseLensKey{.fStop = 2}, ShowcaseEasing::linear()}};
  t.device = {{3500, ShowcasePoseKey{.x = 1}}};
  t.orbit = {{1000, ShowcaseOrbitKey{}}};
  return t;
}

TEST(ShowcaseClipboardTest, CopyAndPasteKeepSpacing) {
  auto t = clipboardTimeline();
  // The repeated lens entry counts once and the fold entry matches no key, which leaves two. Lens
  // at 2000 is the earliest, so device at 3500 gets the offset 1500.
  auto copied = showcaseCopyKeys(t, {{ShowcaseTrackId::device, 3500}, {ShowcaseTrackId::lens, 2000},
                                     {ShowcaseTrackId::lens, 2000}, {ShowcaseTrackId::fold, 100}});
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_EQ(copied[0].lane, ShowcaseTrackId::lens);
  EXPECT_EQ(copied[0].offsetMs, 0);
  EXPECT_EQ(copied[1].offsetMs, 1500);
  auto early = showcasePasteKeys(t, copied, 500);
  EXPECT_EQ(early.pasted, (std::vector<ShowcaseLaneTime>{{ShowcaseTrackId::lens, 500}, {ShowcaseTrackId::device, 2000}}));
  EXPECT_EQ(early.skipped, 0);
  EXPECT_EQ(early.timeline.lens.size(), 2u);
  EXPECT_EQ(early.timeline.lens[0].easing, ShowcaseEasing::linear());
  // The device key would land at 5000 + 1500 = 6500, past the end, so just the lens key is pasted.
  auto late = showcasePasteKeys(t, copied, 5000);
  EXPECT_EQ(late.pasted, (std::vector<ShowcaseLaneTime>{{ShowcaseTrackId::lens, 5000}}));
  EXPECT_EQ(late.skipped, 1);
  EXPECT_EQ(t, clipboardTimeline());  // the input is unchanged
  EXPECT_TRUE(showcaseCopyKeys(t, {{ShowcaseTrackId::fold, 0}}).empty());
}

TEST(ShowcaseClipboardTest, CameraKeysAfterAModeSwitchAreSkipped) {
  auto t = clipboardTimeline();
  auto copied = showcaseCopyKeys(t, {{ShowcaseTrackId::camera, 1000}});
  ASSERT_EQ(copied.size(), 1u);
  // In free mode the timeline refuses the copied orbit key, and the paste counts it as skipped
  // instead of passing the exception on.
  t.settings.cameraMode = ShowcaseCameraMode::free;
  auto result = showcasePasteKeys(t, copied, 0);
  EXPECT_TRUE(result.pasted.empty());
  EXPECT_EQ(result.skipped, 1);
  EXPECT_EQ(result.timeline, t);
}

TEST(ShowcaseClipboardTest, ExtremePasteTimesDoNotOverflow) {
  auto t = clipboardTimeline();
  std::vector<ShowcaseCopiedKey> keys{{ShowcaseTrackId::lens, std::numeric_limits<std::int64_t>::max(),
                                       ShowcaseLensKey{}, ShowcaseEasing::ease()}};
  // The largest offset plus 10 overflows. With the smallest paste time the sum is -1, which fits
  // the type and is rejected as a negative time instead.
  EXPECT_EQ(showcasePasteKeys(t, keys, 10).skipped, 1);
  EXPECT_EQ(showcasePasteKeys(t, keys, std::numeric_limits<std::int64_t>::min()).skipped, 1);
}

TEST(ShowcaseClipboardTest, NotifierReplacesItsState) {
  toolkit::ProviderContainer container;
  auto& clipboard = container.notifier(showcaseKeyClipboardProvider);
  int calls = 0;
  auto sub = container.listen(showcaseKeyClipboardProvider, [&](const std::vector<ShowcaseCopiedKey>&) { ++calls; });
  clipboard.copy(showcaseCopyKeys(clipboardTimeline(), {{ShowcaseTrackId::lens, 2000}}));
  EXPECT_EQ(clipboard.state().size(), 1u);
  EXPECT_EQ(container.read(showcaseKeyClipboardProvider).size(), 1u);
  clipboard.copy({});
  EXPECT_TRUE(clipboard.state().empty());
  EXPECT_TRUE(container.read(showcaseKeyClipboardProvider).empty());
  // One call for each copy, and none for the value that was there when listening began.
  EXPECT_EQ(calls, 2);
}

TEST(ShowcasePreferencesTest, TimelineHeightLoadsOnceAndUserWins) {
  toolkit::InMemoryPreferences prefs;
  prefs.setDouble(ShowcaseTimelineHeightNotifier::kPreferenceKey, 260);
  {
    ShowcaseTimelineHeightNotifier height(prefs);
    EXPECT_FALSE(height.state());  // read later, on the event loop
    ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return height.state().has_value(); }));
    EXPECT_EQ(height.state(), 260);
    height.setState(300);
    height.save();
    EXPECT_EQ(prefs.getDouble(ShowcaseTimelineHeightNotifier::kPreferenceKey), 300);
  }
  // The store holds 300 by now, and loading it must not replace the 180 set before the event loop
  // runs.
  ShowcaseTimelineHeightNotifier early(prefs);
  early.setState(180);  // the user drags before the stored value arrives
  QCoreApplication::processEvents();
  EXPECT_EQ(early.state(), 180);
  toolkit::InMemoryPreferences blank;
  ShowcaseTimelineHeightNotifier empty(blank);
  empty.save();  // nothing to store: must not write
  EXPECT_FALSE(blank.containsKey(ShowcaseTimelineHeightNotifier::kPreferenceKey));
  // The drag distance is taken off the height: 300 - 50 = 250. 300 - 400 stops at the minimum of
  // 120, and 300 + 900 stops at 796 when the last argument is 1000. With 200 the minimum still
  // holds.
  EXPECT_EQ(ShowcaseTimelineHeightNotifier::dragHeight(300, 50, 1000), 250);
  EXPECT_EQ(ShowcaseTimelineHeightNotifier::dragHeight(300, 400, 1000), 120);
  EXPECT_EQ(ShowcaseTimelineHeightNotifier::dragHeight(300, -900, 1000), 796);
  EXPECT_EQ(ShowcaseTimelineHeightNotifier::dragHeight(300, -900, 200), 120);
}

TEST(ShowcasePreferencesTest, FoldSnapLoadsAndStoresChangesOnly) {
  toolkit::InMemoryPreferences prefs;
  prefs.setBool(ShowcaseFoldSnapNotifier::kPreferenceKey, false);
  ShowcaseFoldSnapNotifier snap(prefs);
  EXPECT_TRUE(snap.state());
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return !snap.state(); }));
  // With the key gone from the store, a write by the next call would show as the key being back.
  prefs.remove(ShowcaseFoldSnapNotifier::kPreferenceKey);
  snap.setValue(false);  // equal: nothing written
  EXPECT_FALSE(prefs.containsKey(ShowcaseFoldSnapNotifier::kPreferenceKey));
  snap.setValue(true);
  EXPECT_EQ(prefs.getBool(ShowcaseFoldSnapNotifier::kPreferenceKey), true);
}

TEST(ShowcasePreferencesTest, ProvidersPublishStoredValuesAndChanges) {
  // Declared before the container so that it outlives the notifiers built on it by the overrides.
  toolkit::InMemoryPreferences prefs;
  prefs.setDouble(ShowcaseTimelineHeightNotifier::kPreferenceKey, 260);
  prefs.setBool(ShowcaseFoldSnapNotifier::kPreferenceKey, false);
  toolkit::ProviderContainer container;
  container.overrideWith(showcaseTimelineHeightProvider,
                         [&](toolkit::Ref&) { return std::make_unique<ShowcaseTimelineHeightNotifier>(prefs); });
  container.overrideWith(showcaseFoldSnapProvider,
                         [&](toolkit::Ref&) { return std::make_unique<ShowcaseFoldSnapNotifier>(prefs); });
  std::vector<std::optional<double>> heights;
  std::vector<bool> snaps;
  auto heightSub =
      container.listen(showcaseTimelineHeightProvider, [&](const std::optional<double>& h) { heights.push_back(h); });
  auto snapSub = container.listen(showcaseFoldSnapProvider, [&](const bool& s) { snaps.push_back(s); });
  EXPECT_FALSE(container.read(showcaseTimelineHeightProvider));
  EXPECT_TRUE(container.read(showcaseFoldSnapProvider));
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return heights.size() == 1 && snaps.size() == 1; }));
  EXPECT_EQ(container.read(showcaseTimelineHeightProvider), 260);
  EXPECT_FALSE(container.read(showcaseFoldSnapProvider));
  container.notifier(showcaseFoldSnapProvider).setValue(true);
  EXPECT_EQ(prefs.getBool(ShowcaseFoldSnapNotifier::kPreferenceKey), true);
  container.notifier(showcaseTimelineHeightProvider).setState(300);
  EXPECT_EQ(heights, (std::vector<std::optional<double>>{260.0, 300.0}));
  EXPECT_EQ(snaps, (std::vector<bool>{false, true}));
}

// Counts bool reads, so a test can tell whether the load of a notifier ran at all. The counter is
// mutable because getBool is const.
class CountingPreferences : public toolkit::InMemoryPreferences {
 public:
  std::optional<bool> getBool(const std::string& key) const override {
    ++reads;
    return InMemoryPreferences::getBool(key);
  }
  mutable int reads = 0;
};

TEST(ShowcasePreferencesTest, DestroyedNotifierSkipsItsPendingLoad) {
  CountingPreferences prefs;
  { ShowcaseFoldSnapNotifier gone(prefs); }
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(prefs.reads, 0);
  // A living notifier does read through the counter, which shows that the zero above comes from
  // the destroyed one skipping its load.
  ShowcaseFoldSnapNotifier alive(prefs);
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return prefs.reads == 1; }));
}

}  // namespace
}  // namespace kestrune

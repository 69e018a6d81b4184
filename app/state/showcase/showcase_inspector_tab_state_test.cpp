/*
 * Checks the tab and card tables directly, and both notifiers against preferences in memory and in
 * a file. Loads and writes are posted to the UI thread, so the tests look at the state once before
 * and once after draining the event queue to tell published values from stored ones. The last test
 * goes through the providers and two containers in turn, which stands for closing and reopening
 * the application.
 */
#include "app/state/showcase/showcase_inspector_tab_state.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using Tab = ShowcaseInspectorTab;
using Card = ShowcaseInspectorCard;

// Repeats the round so that a task posted while another runs gets its turn as well. Without a
// drain neither the loads nor the writes of the notifiers have happened.
void showcaseInspectorTabStateDrainEvents() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

TEST(ShowcaseInspectorTabTables, ShownTabsAndLanes) {
  struct Row {
    Tab tab;
    Tab shown;
    std::vector<ShowcaseTrackId> lanes;
  };
  using L = ShowcaseTrackId;
  // One row for each of the eight tabs. The lanes are compared as vectors, so their order counts
  // too.
  const Row rows[] = {
      {Tab::templates, Tab::style, {}},
      {Tab::content, Tab::style, {L::icon}},
      {Tab::device, Tab::device, {L::device, L::fold}},
      {Tab::camera, Tab::camera, {L::camera, L::lens, L::blur}},
      {Tab::light, Tab::scene, {}},
      {Tab::scene, Tab::scene, {}},
      {Tab::video, Tab::video, {}},
      {Tab::style, Tab::style, {L::icon, L::backdrop}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(showcaseInspectorTabName(r.tab));
    EXPECT_EQ(showcaseSimpleTabOf(r.tab), r.shown);
    EXPECT_EQ(showcaseTabTracks(r.tab), r.lanes);
    // The round trip through name and parse shows that the name table and the enum agree for this
    // tab.
    EXPECT_EQ(showcaseInspectorTabParse(showcaseInspectorTabName(r.tab)), r.tab);
  }
  // A capital letter is enough to make the name unknown.
  EXPECT_EQ(showcaseInspectorTabParse("Light"), std::nullopt);
  EXPECT_EQ(showcaseInspectorCards().size(), 20u);
  EXPECT_STREQ(showcaseInspectorCardName(Card::blurRegion), "blurRegion");
  EXPECT_EQ(showcaseInspectorCardParse("outerScreen"), Card::outerScreen);
  EXPECT_EQ(showcaseInspectorCardParse("podium"), Card::podium);
}

TEST(ShowcaseInspectorTabTables, KeyedAtLooksOnlyAtTheTabsLanesAtTheExactTime) {
  ShowcaseTimeline t;
  t.backdrop = {{1000, ShowcaseBackdropKey{}, showcaseDefaultEasing()}};
  EXPECT_TRUE(showcaseTabKeyedAt(Tab::style, t, 1000));
  EXPECT_FALSE(showcaseTabKeyedAt(Tab::style, t, 999));
  // The backdrop key does sit at 1000 ms, but the scene and video tabs have no lanes to look in.
  EXPECT_FALSE(showcaseTabKeyedAt(Tab::scene, t, 1000));
  EXPECT_FALSE(showcaseTabKeyedAt(Tab::video, t, 1000));

  // The camera lane follows the camera mode.
  t.orbit = {{500, ShowcaseOrbitKey{}, showcaseDefaultEasing()}};
  t.settings.cameraMode = ShowcaseCameraMode::orbit;
  EXPECT_TRUE(showcaseTabKeyedAt(Tab::camera, t, 500));
  // The orbit key at 500 is still in the timeline. Only the mode changed, so the camera lane now
  // reads the free track, which is empty until the next step fills it.
  t.settings.cameraMode = ShowcaseCameraMode::free;
  EXPECT_FALSE(showcaseTabKeyedAt(Tab::camera, t, 500));
  t.free = {{500, ShowcaseFreeKey{}, showcaseDefaultEasing()}};
  EXPECT_TRUE(showcaseTabKeyedAt(Tab::camera, t, 500));
  t.blur = {{2000, ShowcaseBlurKey{}, showcaseDefaultEasing()}};
  // The blur lane belongs to the camera tab as well, so a key there counts even though no camera
  // key sits at 2000 ms.
  EXPECT_TRUE(showcaseTabKeyedAt(Tab::camera, t, 2000));
}

TEST(ShowcaseInspectorTabNotifier, StoredTabArrivesAfterCreation) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    Tab expected;
    Tab shown;
  };
  // The value "lighting" begins with a valid tab name, so the third case also shows that a prefix
  // is not enough and the default stays.
  const Case cases[] = {
      {"first start", std::nullopt, Tab::templates, Tab::style},
      {"light", "light", Tab::light, Tab::scene},
      {"not a tab name", "lighting", Tab::templates, Tab::style},
      {"camera", "camera", Tab::camera, Tab::camera},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    toolkit::InMemoryPreferences prefs;
    if (c.stored) prefs.setString(ShowcaseInspectorTabNotifier::kPreferenceKey, *c.stored);
    ShowcaseInspectorTabNotifier tabs(prefs);
    // The load is only queued by the constructor, so a stored tab is not visible yet.
    EXPECT_EQ(tabs.state(), Tab::templates);
    showcaseInspectorTabStateDrainEvents();
    EXPECT_EQ(tabs.state(), c.expected);
    EXPECT_EQ(showcaseSimpleTabOf(tabs.state()), c.shown);
  }
}

// The load was queued by the constructor, ahead of the write that select queues, so it still finds
// "video" and publishes it over the device tab.
TEST(ShowcaseInspectorTabNotifier, TheStoredTabWinsOverAnEarlySelect) {
  toolkit::InMemoryPreferences prefs;
  prefs.setString(ShowcaseInspectorTabNotifier::kPreferenceKey, "video");
  ShowcaseInspectorTabNotifier tabs(prefs);
  tabs.select(Tab::device);
  EXPECT_EQ(tabs.state(), Tab::device);
  // The stored value is read before the write of the select runs.
  showcaseInspectorTabStateDrainEvents();
  EXPECT_EQ(tabs.state(), Tab::video);
}

TEST(ShowcaseInspectorTabNotifier, SelectStoresOnlyChangesAndOffsetsStayInMemory) {
  toolkit::InMemoryPreferences prefs;
  ShowcaseInspectorTabNotifier tabs(prefs);
  showcaseInspectorTabStateDrainEvents();
  // Templates is already the current tab, so select returns before it posts a write and the key
  // stays absent even after a drain.
  tabs.select(Tab::templates);
  showcaseInspectorTabStateDrainEvents();
  EXPECT_FALSE(prefs.containsKey(ShowcaseInspectorTabNotifier::kPreferenceKey));
  tabs.select(Tab::scene);
  EXPECT_EQ(tabs.state(), Tab::scene);  // published before the write
  EXPECT_FALSE(prefs.containsKey(ShowcaseInspectorTabNotifier::kPreferenceKey));
  showcaseInspectorTabStateDrainEvents();
  EXPECT_EQ(prefs.getString(ShowcaseInspectorTabNotifier::kPreferenceKey), "scene");

  EXPECT_EQ(tabs.offsetOf(Tab::style), 0.0);
  tabs.rememberOffset(Tab::style, 120.5);
  // A second offset for the same tab replaces the first, and the device tab, which has none, still
  // answers 0.
  tabs.rememberOffset(Tab::style, 80);
  EXPECT_EQ(tabs.offsetOf(Tab::style), 80.0);
  EXPECT_EQ(tabs.offsetOf(Tab::device), 0.0);
  // The tab key is the only one in the store, which proves that remembering offsets wrote nothing.
  EXPECT_EQ(prefs.keys(), std::vector<std::string>{ShowcaseInspectorTabNotifier::kPreferenceKey});
}

TEST(ShowcaseAdvancedOpen, StoredListSkipsUnknownNamesAndReplacesEarlySets) {
  toolkit::InMemoryPreferences prefs;
  prefs.setStringList(ShowcaseAdvancedOpen::kPreferenceKey, {"sparkles", "icon"});
  ShowcaseAdvancedOpen open(prefs);
  EXPECT_TRUE(open.state().empty());
  // Publishes a list holding only lens. The queued load then replaces the whole list instead of
  // merging into it, and drops "sparkles" because no card has that name.
  open.set(Card::lens, true);
  showcaseInspectorTabStateDrainEvents();
  EXPECT_EQ(open.state(), std::vector<Card>{Card::icon});
  EXPECT_TRUE(open.isOpen(Card::icon));
  EXPECT_FALSE(open.isOpen(Card::lens));

  toolkit::InMemoryPreferences none;
  ShowcaseAdvancedOpen fresh(none);
  showcaseInspectorTabStateDrainEvents();
  EXPECT_TRUE(fresh.state().empty());
}

// The set is written only on a change, in insertion order; and a new container over the
// same preferences file reads it back, with the selected tab.
TEST(ShowcaseAdvancedOpen, WritesOnChangeAndSurvivesARestartThroughTheFileStore) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "preferences.json";
  {
    auto store = std::make_shared<toolkit::JsonFilePreferences>(file);
    // Must come before the container creates the notifiers, because the providers fetch
    // toolkit::preferences() at that moment and the notifiers keep the reference.
    toolkit::setPreferencesForTesting(store);
    toolkit::ProviderContainer container;
    auto& open = container.notifier(showcaseAdvancedOpenProvider);
    auto& tabs = container.notifier(showcaseInspectorTabProvider);
    showcaseInspectorTabStateDrainEvents();
    open.set(Card::podium, true);
    open.set(Card::lens, true);
    showcaseInspectorTabStateDrainEvents();
    // With the key removed, a needless write by the next call would bring it back and be noticed.
    store->remove(ShowcaseAdvancedOpen::kPreferenceKey);
    open.set(Card::podium, true);  // already open: nothing is written
    showcaseInspectorTabStateDrainEvents();
    EXPECT_FALSE(store->containsKey(ShowcaseAdvancedOpen::kPreferenceKey));
    // The set is podium, lens here. Adding icon gives podium, lens, icon, and removing podium
    // leaves lens, icon, so the others keep their order.
    open.set(Card::icon, true);
    open.set(Card::podium, false);
    tabs.select(Tab::light);
    tabs.rememberOffset(Tab::style, 300);
    showcaseInspectorTabStateDrainEvents();
    EXPECT_EQ(store->getStringList(ShowcaseAdvancedOpen::kPreferenceKey),
              (std::vector<std::string>{"lens", "icon"}));
  }
  // A new store object over the same path, so what the second container finds must have come from
  // the file. The first container is already destroyed, so no notifier still refers to the old
  // store.
  toolkit::setPreferencesForTesting(std::make_shared<toolkit::JsonFilePreferences>(file));
  {
    toolkit::ProviderContainer container;
    auto& open = container.notifier(showcaseAdvancedOpenProvider);
    auto& tabs = container.notifier(showcaseInspectorTabProvider);
    showcaseInspectorTabStateDrainEvents();
    EXPECT_EQ(open.state(), (std::vector<Card>{Card::lens, Card::icon}));
    EXPECT_EQ(tabs.state(), Tab::light);
    EXPECT_EQ(tabs.offsetOf(Tab::style), 0.0);  // offsets are not stored
  }
  toolkit::setPreferencesForTesting(nullptr);
}

}  // namespace
}  // namespace kestrune

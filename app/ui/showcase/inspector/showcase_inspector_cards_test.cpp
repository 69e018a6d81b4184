// The cards of the inspector's tabs on a real studio state, edit scope and history: what each
// row shows and writes, which rows a device, a camera or blur mode, a backdrop or a key light
// shows, the objects and podium switches, and the video length with its question.
#include <QDropEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>

#include "app/services/showcase/showcase_evaluator.h"
#include "app/services/showcase/showcase_props.h"
#include "app/services/showcase/showcase_scene_records.h"
#include "app/services/showcase/showcase_templates.h"
#include "app/ui/canvas/kestrune_context_toolbar.h"
#include "app/ui/showcase/inspector/showcase_inspector_fixture_test.h"
#include "app/ui/showcase/inspector/showcase_inspector_rows.h"
#include "app/ui/showcase/inspector/showcase_video_length.h"
#include "app/ui/widgets/color_swatch_button.h"
#include "app/ui/widgets/kestrune_cta_button.h"
#include "app/ui/widgets/kestrune_dialog.h"
#include "app/ui/widgets/kestrune_dropdown.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/ui/widgets/kestrune_switch.h"
#include "app/ui/showcase/media/showcase_file_drop_well.h"
#include "app/ui/showcase/media/showcase_media_well.h"
#include "app/ui/showcase/showcase_source_tiles.h"
#include "app/ui/widgets/property/property_color.h"
#include "toolkit/async/detach.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using namespace inspector_testing;

// ---- the cards' rows -----------------------------------------------------------------

// The fixture catalog with the starter phone (the devices' size reference), a body colour
// on the round podium's finishes and a second podium.
ShowcaseAssetCatalog cardsCatalog() {
  // Works on a copy of the entries, so the shared fixture catalog keeps its own finishes; a later
  // test compares the two.
  std::vector<ShowcaseCatalogEntry> entries = catalogWithLid(130).entries();
  for (auto& e : entries) {
    if (e.id != "podium_round") continue;
    e.label = "Round";
    // The Body surface goes in front of the surfaces each finish already has, so whichever finish
    // is chosen shows the colour 0xFF8844AA.
    for (auto& finish : e.finishes) finish.surfaces.insert(finish.surfaces.begin(), {"Body", {Color::fromArgb(0xFF8844AAu)}});
  }
  ShowcaseCatalogEntry island = testing_fixture::fixtureEntry("phone");
  island.id = "phone_island";
  island.label = "Starter phone";
  // The copy would otherwise bring the phone's labels along; emptied, they leave `label` as the
  // name that the model list is expected to show.
  island.labels.clear();
  entries.push_back(island);
  ShowcaseCatalogEntry cube = testing_fixture::fixtureEntry("podium_round");
  // This id sorts before `podium_round` although the entry is added later, which lets a test tell
  // "first by id" from "first in the list".
  cube.id = "podium_cube";
  cube.label = "Cube";
  // A single finish with no surfaces and no label of its own, so its shown name has to be derived
  // from the id.
  cube.finishes = {{"brushed_steel", {}}};
  entries.push_back(cube);
  return ShowcaseAssetCatalog(entries);
}

// Drives the inspector through its widgets: a helper finds a row by its object name, acts on it as
// a user would, and drains pending work so that the test reads a settled state. Edits can remake
// rows, so a widget pointer should be looked up again after each edit.
class ShowcaseCardsTest : public ShowcaseInspectorTest {
 protected:
  // The catalog is replaced in the constructor so that it is in place before a test calls `make`.
  ShowcaseCardsTest() { catalog = CatalogValue::data(cardsCatalog()); }
  void show(Tab tab) {
    container->notifier(showcaseInspectorTabProvider).select(tab);
    drain();
    // Rows that were replaced are waiting in `deleteLater`; this deletes them now instead of
    // leaving them for a later turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The shown widget of a key (a remade row set leaves its old rows hidden until they go).
  template <typename W>
  W* shown(const char* key) {
    // Clears out replaced rows first, since an old row and its successor carry the same object
    // name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : inspector->findChildren<QWidget*>(QString::fromUtf8(key)))
      if (auto* found = dynamic_cast<W*>(w); found && found->isVisibleTo(inspector)) return found;
    // Null covers three cases alike: no widget of that name, one of another type, or one that is
    // hidden within the inspector. A wrong template argument therefore reads as a missing row.
    return nullptr;
  }
  bool has(const char* key) { return shown<QWidget>(key) != nullptr; }
  // Enters text in the units the row displays, not the stored ones. A failed ASSERT here leaves
  // this helper but not the calling test, which goes on with its next line.
  void type(PropertyScrub* row, const char* text) {
    ASSERT_NE(row, nullptr);
    // The double click opens the inline editor, which does not exist before it; Return commits the
    // text.
    QTest::mouseDClick(row->scrub(), Qt::LeftButton);
    ASSERT_NE(row->scrub()->editor(), nullptr);
    row->scrub()->editor()->setText(text);
    QTest::keyClick(row->scrub()->editor(), Qt::Key_Return);
    drain();
  }
  double value(const char* key) {
    auto* row = shown<PropertyScrub>(key);
    EXPECT_NE(row, nullptr) << key;
    // A missing row yields NaN, which equals nothing, so the caller's own comparison fails as well
    // instead of passing on a default 0.
    return row ? row->scrub()->displayValue() : std::nan("");
  }
  // Runs the menu item's callback directly, without opening the menu. `T` has to be the dropdown's
  // value type, or the lookup finds nothing.
  template <typename T>
  void pick(const char* key, const std::string& label) {
    auto* dropdown = shown<KestruneDropdown<T>>(key);
    ASSERT_NE(dropdown, nullptr) << key;
    for (const auto& e : dropdown->entries()) {
      auto item = std::dynamic_pointer_cast<const KestruneMenuItem>(e);
      if (item && item->label == label) {
        item->onSelected();
        drain();
        // Leaves at once, because the selection may have replaced the entries this loop walks
        // over.
        return;
      }
    }
    FAIL() << "no option " << label;
  }
  // Lists labels in menu order and skips entries that are not plain items. A missing dropdown
  // gives an empty list, so a comparison with expected labels fails rather than crashes.
  template <typename T>
  std::vector<std::string> optionsOf(const char* key) {
    std::vector<std::string> out;
    auto* dropdown = shown<KestruneDropdown<T>>(key);
    if (!dropdown) return out;
    for (const auto& e : dropdown->entries())
      if (auto item = std::dynamic_pointer_cast<const KestruneMenuItem>(e)) out.push_back(item->label);
    return out;
  }
  // Finds the segment by its visible label, so the test depends neither on the order of the
  // segments nor on their values.
  template <typename T>
  void segment(const char* key, const std::string& label) {
    auto* row = shown<PropertySegmented<T>>(key);
    ASSERT_NE(row, nullptr) << key;
    for (int i = 0; i < row->control()->segmentCount(); ++i) {
      if (row->control()->segment(i)->label() == label) {
        // The tap may remake the row and destroy the segment together with its stored function
        // while that function is still running; the copy outlives it.
        const auto tap = row->control()->segment(i)->onTap;  // what a tap runs: a copy
        tap();
        drain();
        return;
      }
    }
    FAIL() << "no segment " << label;
  }
  // Toggles from whatever state the switch is in, so the caller has to know the state before the
  // click.
  void flip(const char* key) {
    auto* s = shown<KestruneSwitch>(key);
    ASSERT_NE(s, nullptr) << key;
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(s->width() / 2, s->height() / 2));
    drain();
  }
  // Gives the container a stage of the phone; before the inspector is made.
  void useStage() {
    // The stage is the phone's whatever device the timeline names, which is enough for a camera
    // mode change to be converted.
    container->overrideWith(showcaseStageProvider, [](toolkit::Ref&) -> std::optional<ShowcaseStage> {
      return showcaseStageInCatalog(testing_fixture::fixtureCatalog(), testing_fixture::fixtureEntry("phone"), {});
    });
  }
};

// Which optional rows the Device card should have for a device; the model row is expected for each
// of them.
struct DeviceRowsCase {
  const char* device;
  bool fold, backlight, foldView, finish;
};

// The fold angle row and the fold view row are separate: the laptop has an angle for its lid but
// no fold view, while the fold has both. An unknown device keeps just the model row.
TEST_F(ShowcaseCardsTest, TheDeviceCardShowsTheRowsTheDeviceHas) {
  const DeviceRowsCase cases[] = {
      {"phone", false, false, false, true},
      {"fold", true, false, true, false},
      {"macbook_pro", true, true, false, false},
      {"no_such_device", false, false, false, false},
  };
  for (const DeviceRowsCase& c : cases) {
    SCOPED_TRACE(c.device);
    make(showcaseOn(c.device));
    show(Tab::device);
    EXPECT_TRUE(has("showcase-device-model"));
    EXPECT_EQ(has("showcase-fold-angle"), c.fold);
    EXPECT_EQ(has("showcase-keyboard-backlight"), c.backlight);
    EXPECT_EQ(has("showcase-fold-through-glass"), c.foldView);
    EXPECT_EQ(has("showcase-device-finish"), c.finish);
  }
  // The laptop's legacy id is not offered.
  const std::vector<std::string> models = optionsOf<std::string>("showcase-device-model");
  // The last case left an unknown device set, yet the list holds no extra entry for it. The scene
  // list of the environment card behaves differently and does add an unknown id.
  EXPECT_EQ(models, (std::vector<std::string>{"Phone", "droid", "fold", "fold_bare", "macbook_pro", "Starter phone"}));
  // An unknown id shows the first model offered.
  EXPECT_EQ(shown<KestruneDropdown<std::string>>("showcase-device-model")->field()->label(), models.front());
}

// Covers three picks from the same starting timeline: the model already set, a laptop, and another
// phone. The orbit distances should change for the laptop alone.
TEST_F(ShowcaseCardsTest, AModelClearsTheFinishAndTheLaptopRescalesOrbitDistances) {
  ShowcaseTimeline t = showcaseOn("phone");
  t.settings.finishId = "white";
  t.orbit = {{0, ShowcaseOrbitKey{}.copyWith({.distanceM = 0.4}), showcaseDefaultEasing()},
             {1000, ShowcaseOrbitKey{}.copyWith({.distanceM = 0.2}), showcaseDefaultEasing()}};
  make(t);
  show(Tab::device);
  auto* finish = shown<PropertySegmented<std::string>>("showcase-device-finish");
  ASSERT_NE(finish, nullptr);
  EXPECT_EQ(finish->control()->options().selected, "white");
  // Picking the current model is still an edit: it clears the chosen finish and adds a "Device"
  // step, but leaves the orbit keys untouched.
  pick<std::string>("showcase-device-model", "Phone");  // the model that is set
  EXPECT_FALSE(showcase().settings.finishId);
  EXPECT_EQ(showcase().orbit, t.orbit);
  EXPECT_EQ(labels(), std::vector<std::string>{"Device"});
  // The finish falls back to the entry's first one.
  EXPECT_EQ(shown<PropertySegmented<std::string>>("showcase-device-finish")->control()->options().selected, "black");

  const ShowcaseAssetCatalog catalog = cardsCatalog();
  // The expected factor is the laptop's template scale over the phone's, so a key at 0.4 m should
  // end at 0.4 times this ratio.
  const double ratio = showcaseTemplateDeviceScale(catalog, "macbook_pro") / showcaseTemplateDeviceScale(catalog, "phone");
  // With a ratio of 1 the checks below would pass even if nothing were rescaled.
  ASSERT_NE(ratio, 1);
  // Puts the phone, the white finish and the original distances back, so the next pick starts from
  // known values.
  studio->setShowcase(t);
  drain();
  pick<std::string>("showcase-device-model", showcaseEntryLabel(*catalog["macbook_pro"]));
  ASSERT_EQ(showcase().orbit.size(), 2u);
  EXPECT_DOUBLE_EQ(showcase().orbit[0].value.distanceM, 0.4 * ratio);
  EXPECT_DOUBLE_EQ(showcase().orbit[1].value.distanceM, 0.2 * ratio);
  // Rescaling touches distances and leaves key times alone.
  EXPECT_EQ(showcase().orbit[1].tMs, 1000);
  // Between two phones nothing is rescaled.
  studio->setShowcase(t);
  drain();
  pick<std::string>("showcase-device-model", showcaseEntryLabel(*catalog["droid"]));
  EXPECT_EQ(showcase().orbit, t.orbit);
}

TEST_F(ShowcaseCardsTest, PoseRowsShowCentimetresAndDegreesAndKeyAnEmptyLaneAtZero) {
  ShowcaseTimeline t = showcaseOn("phone");
  make(t);
  show(Tab::device);
  // The pose lane is empty here, so the rows show the default pose, which is zero in each field.
  for (const char* key : {"showcase-pose-yaw", "showcase-pose-pitch", "showcase-pose-roll", "showcase-pose-x",
                          "showcase-pose-y", "showcase-pose-z"})
    EXPECT_EQ(value(key), 0) << key;
  // Moves the playhead away from 0, so that the key time checked below shows that the first key of
  // an empty lane goes to 0 and not to the playhead.
  workspace().advanceTo(1500);
  drain();
  type(shown<PropertyScrub>("showcase-pose-x"), "12.3");
  ASSERT_EQ(showcase().device.size(), 1u);
  EXPECT_EQ(showcase().device[0].tMs, 0);
  // The row shows centimetres and the key stores metres: 12.3 typed becomes 0.123.
  EXPECT_DOUBLE_EQ(showcase().device[0].value.x, 0.123);
  EXPECT_EQ(labels(), std::vector<std::string>{"Device pose"});
  t.device = {{0, ShowcasePoseKey{}.copyWith({.yawDeg = 30, .x = 0.005}), showcaseDefaultEasing()}};
  studio->setShowcase(t);
  drain();
  // The same conversion the other way: 0.005 m is shown as 0.5 cm.
  EXPECT_DOUBLE_EQ(value("showcase-pose-x"), 0.5);
  EXPECT_DOUBLE_EQ(value("showcase-pose-yaw"), 30);
  EXPECT_EQ(shown<PropertyScrub>("showcase-pose-x")->scrub()->options().suffix, "cm");
  EXPECT_EQ(shown<PropertyScrub>("showcase-pose-pitch")->scrub()->options().min, -90);
}

// A drag writes live values without adding to the history; the release turns the whole drag into
// one step.
TEST_F(ShowcaseCardsTest, TheBacklightSliderIsOneStepAndTheFoldViewAndFinishAreSettings) {
  make(showcaseOn("macbook_pro"));
  show(Tab::device);
  auto* backlight = shown<PropertySliderRow>("showcase-keyboard-backlight");
  ASSERT_NE(backlight, nullptr);
  EmissiveSlider* track = backlight->slider()->slider();
  ASSERT_GT(track->width(), 40);
  const int y = track->height() / 2;
  // Presses 5 px inside the track; the moves then go on to 15, 25, 35 and 45 px from its left end.
  toolkit::testing::press(track, QPoint(int(track->trackRect().left()) + 5, y));
  for (int x = 10; x <= 40; x += 10)
    toolkit::testing::move(track, QPoint(int(track->trackRect().left()) + 5 + x, y), Qt::LeftButton);
  drain();
  // The value has already changed at this point, but no history step exists while the button is
  // down.
  EXPECT_TRUE(labels().empty());
  const double live = showcase().settings.keyboardBacklight;
  EXPECT_GT(live, 0);
  // Releases where the last move ended, so the final value has to equal the one read during the
  // drag.
  toolkit::testing::release(track, QPoint(int(track->trackRect().left()) + 45, y));
  drain();
  EXPECT_EQ(labels(), std::vector<std::string>{"Keyboard Backlight"});
  EXPECT_DOUBLE_EQ(showcase().settings.keyboardBacklight, live);
  // The setting is a fraction and the slider shows percent, hence the factor of 100.
  EXPECT_DOUBLE_EQ(shown<PropertySliderRow>("showcase-keyboard-backlight")->slider()->options().value, live * 100);

  make(showcaseOn("fold"));
  show(Tab::device);
  auto* view = shown<PropertySegmented<bool>>("showcase-fold-through-glass");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->control()->segment(1)->tooltip()->message(), "A window behind the glass, seen from the camera");
  segment<bool>("showcase-fold-through-glass", "Through");
  EXPECT_TRUE(showcase().settings.foldThroughGlass);
  EXPECT_EQ(labels().back(), "Fold view");
}

// Compares two label helpers that differ in which languages they accept and in what they make of
// an id without a label.
TEST(ShowcaseFinishLabels, DeviceAndPodiumFinishesFallBackInTheirOwnWays) {
  ShowcaseCatalogEntry entry;
  // `rose_gold` is labelled in whatever language the app runs in, so both helpers should find it
  // regardless of the machine's language.
  entry.finishLabels = {{"navy", {{"en", "Deep sea"}}}, {"rose_gold", {{LocalizationService::languageCode(), "Rosé"}}}};
  struct Row {
    const char* id;
    std::string device, podium;
  };
  const Row rows[] = {
      {"navy", "Deep sea", "Deep sea"},  // the "en" label; a podium takes only the app language (English here)
      {"rose_gold", "Rosé", "Rosé"},
      {"graphite", "Graphite", "Graphite"},
      {"brushed_steel", "brushed_steel", "Brushed steel"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(showcaseFinishLabel(r.id, entry), r.device);
    // For `brushed_steel`, which has no label here, the device helper returns the id unchanged,
    // while the podium helper swaps the underscore for a space and capitalises the first letter.
    EXPECT_EQ(finishLabel(entry, r.id), r.podium);
  }
}

TEST_F(ShowcaseCardsTest, OrbitAndFreeCamerasShowTheirOwnRows) {
  ShowcaseTimeline t = showcaseOn("phone");
  // Distances are stored in metres and shown in centimetres: 0.5 gives 50 and a pan of -0.25 gives
  // -25. The focal length is shown as stored.
  t.orbit = {{0, ShowcaseOrbitKey{}.copyWith({.distanceM = 0.5, .panX = -0.25, .focalMm = 85}), showcaseDefaultEasing()}};
  make(t);
  show(Tab::camera);
  EXPECT_DOUBLE_EQ(value("showcase-camera-distance"), 50);
  EXPECT_DOUBLE_EQ(value("showcase-camera-pan-x"), -25);
  EXPECT_DOUBLE_EQ(value("showcase-camera-focal"), 85);
  auto* distance = shown<PropertyScrub>("showcase-camera-distance");
  EXPECT_EQ(distance->scrub()->options().min, 3);
  EXPECT_EQ(distance->scrub()->options().max, 1000);
  EXPECT_EQ(shown<PropertyScrub>("showcase-camera-pitch")->scrub()->options().max, 89);
  // The limit applies in display units: 2000 cm is cut to the maximum of 1000 cm, which is stored
  // as 10 m.
  type(distance, "2000");  // clamped
  EXPECT_DOUBLE_EQ(showcase().orbit.at(0).value.distanceM, 10);
  EXPECT_EQ(showcase().orbit.at(0).value.focalMm, 85);  // the other fields stay
  EXPECT_EQ(labels(), std::vector<std::string>{"Camera"});

  // A free camera hides the orbit rows and writes to its own lane.
  ShowcaseTimeline free = showcaseOn("phone");
  free.settings.cameraMode = ShowcaseCameraMode::free;
  make(free);
  show(Tab::camera);
  for (const char* key : {"showcase-camera-yaw", "showcase-camera-pitch", "showcase-camera-distance",
                          "showcase-camera-pan-x", "showcase-camera-pan-y"})
    EXPECT_FALSE(has(key)) << key;
  EXPECT_TRUE(has("showcase-camera-mode"));
  type(shown<PropertyScrub>("showcase-camera-roll"), "15");
  ASSERT_EQ(showcase().free.size(), 1u);
  EXPECT_EQ(showcase().free[0].value.rollDeg, 15);
  // The roll went to the free lane; a write in free mode must not leave a key in the orbit lane.
  EXPECT_TRUE(showcase().orbit.empty());
}

// Changing the mode needs a stage to convert the camera. Without one the switch is refused as a
// whole: mode, history and pending camera all stay as they were.
TEST_F(ShowcaseCardsTest, WithoutAStageTheModeChangesNothing) {
  // Set before `make`, so the inspector finds no stage from the start.
  container->overrideWith(showcaseStageProvider, [](toolkit::Ref&) -> std::optional<ShowcaseStage> { return std::nullopt; });
  make();
  show(Tab::camera);
  // A pending camera is set so that the test can see that the refused switch does not discard it.
  workspace().setPendingCamera(ShowcaseCameraKey(ShowcaseOrbitKey{}.copyWith({.yawDeg = 10})));
  drain();
  segment<ShowcaseCameraMode>("showcase-camera-mode", "Free");
  EXPECT_EQ(showcase().settings.cameraMode, ShowcaseCameraMode::orbit);
  EXPECT_TRUE(labels().empty());
  EXPECT_TRUE(container->read(showcaseWorkspaceProvider).pendingCamera);
}

// The counterpart with a stage: the single orbit key becomes a single free key, the orbit lane is
// emptied, and all of it is one step.
TEST_F(ShowcaseCardsTest, TheModeConvertsTheCameraAndDropsThePendingOne) {
  // Has to come before `make`; otherwise the mode change would find no stage of the phone to
  // convert with.
  useStage();
  ShowcaseTimeline t = showcaseOn("phone");
  t.orbit = {{0, ShowcaseOrbitKey{}.copyWith({.yawDeg = 20}), showcaseDefaultEasing()}};
  make(t);
  show(Tab::camera);
  workspace().setPendingCamera(ShowcaseCameraKey(ShowcaseOrbitKey{}.copyWith({.yawDeg = 10})));
  drain();
  segment<ShowcaseCameraMode>("showcase-camera-mode", "Free");
  EXPECT_EQ(showcase().settings.cameraMode, ShowcaseCameraMode::free);
  EXPECT_EQ(showcase().free.size(), 1u);
  EXPECT_TRUE(showcase().orbit.empty());
  EXPECT_EQ(labels(), std::vector<std::string>{"Camera mode"});
  // The pending camera was an orbit one and no longer fits the new mode, so the switch drops it.
  EXPECT_FALSE(container->read(showcaseWorkspaceProvider).pendingCamera);
  EXPECT_TRUE(has("showcase-camera-focal"));
  EXPECT_FALSE(has("showcase-camera-yaw"));
}

// What one blur mode should show: the focus rows, the separate region card, and the wording of the
// f-stop tooltip.
struct BlurCase {
  ShowcaseBlurMode mode;
  bool focusRows, regionCard;
  const char* fStopTip;
};

// The f-stop row is there in all three modes, but its tooltip speaks of depth of field in focus
// mode and of exposure in the other two.
TEST_F(ShowcaseCardsTest, TheBlurModeDecidesTheLensRowsAndTheRegionCard) {
  const BlurCase cases[] = {
      {ShowcaseBlurMode::focus, true, false, "Depth of field - a lower f-stop blurs more"},
      {ShowcaseBlurMode::region, false, true, "Exposure - a lower f-stop is brighter"},
      {ShowcaseBlurMode::off, false, false, "Exposure - a lower f-stop is brighter"},
  };
  for (const BlurCase& c : cases) {
    SCOPED_TRACE(showcaseEnumName(c.mode));
    ShowcaseTimeline t = showcaseOn("phone");
    t.settings.blurMode = c.mode;
    make(t);
    show(Tab::camera);
    EXPECT_EQ(has("showcase-lens-focus"), c.focusRows);
    EXPECT_EQ(has("showcase-focus-on"), c.focusRows);
    // `cardFrame` gives null for a card that is not in the current layout, which is how the region
    // card's absence is read.
    EXPECT_EQ(inspector->cardFrame(Card::blurRegion) != nullptr, c.regionCard);
    EXPECT_EQ(shown<PropertyScrub>("showcase-lens-fstop")->tooltip()->message(), c.fStopTip);
    EXPECT_DOUBLE_EQ(value("showcase-lens-fstop"), 4.0);
  }
  // The empty blur lane shows the default key; a strong stored blur shows clamped.
  EXPECT_FALSE(has("showcase-blur-strength"));
  ShowcaseTimeline region = showcaseOn("phone");
  region.settings.blurMode = ShowcaseBlurMode::region;
  make(region);
  show(Tab::camera);
  EXPECT_DOUBLE_EQ(value("showcase-blur-strength"), 24);
  EXPECT_DOUBLE_EQ(value("showcase-blur-size"), 35);
  EXPECT_DOUBLE_EQ(value("showcase-blur-feather"), 50);
  // The last argument is the strength. A strength of 0.05 is shown as 100, so this 0.1 would be
  // 200 and is shown cut to 100.
  region.blur = {{0, ShowcaseBlurKey(0.5, 0.5, 0.35, 0.5, 0.1), showcaseDefaultEasing()}};
  studio->setShowcase(region);
  drain();
  EXPECT_DOUBLE_EQ(value("showcase-blur-strength"), 100);
  type(shown<PropertyScrub>("showcase-blur-strength"), "90");
  // 90 percent of 0.05 is 0.045; the tolerance allows for rounding in the conversion.
  EXPECT_NEAR(showcase().blur.at(0).value.strength(), 0.045, 1e-12);
  EXPECT_EQ(labels(), std::vector<std::string>{"Blur region"});
  segment<ShowcaseBlurMode>("showcase-blur-mode", "Focus");
  EXPECT_EQ(labels().back(), "Blur mode");
  // The blur mode is part of the inspector's shape, so leaving region mode remakes the cards and
  // the region card goes.
  EXPECT_EQ(inspector->cardFrame(Card::blurRegion), nullptr);
}

TEST_F(ShowcaseCardsTest, FocusRowsWriteMillimetresAndTheClearButtonFocusesOnTheSubject) {
  ShowcaseTimeline t = showcaseOn("phone");
  make(t);
  show(Tab::camera);
  EXPECT_DOUBLE_EQ(value("showcase-lens-focus"), 0);
  EXPECT_EQ(shown<QWidget>("showcase-focus-on")->property("text").toString().isNull(), true);
  // The focus offset is shown in millimetres and stored in metres: -12.5 becomes -0.0125. Negative
  // offsets are accepted.
  type(shown<PropertyScrub>("showcase-lens-focus"), "-12.5");
  EXPECT_DOUBLE_EQ(showcase().lens.at(0).value.focusOffsetM, -0.0125);
  EXPECT_EQ(labels(), std::vector<std::string>{"Focus"});
  // An offset alone is not a focus point, so there is nothing to clear and the button stays
  // hidden.
  EXPECT_FALSE(has("showcase-focus-point-clear"));

  // The f-stop of 2.8 differs from the default of 4, so the test can tell whether clearing the
  // point keeps the rest of the key.
  t.lens = {{0, ShowcaseLensKey{}.copyWith({.fStop = 2.8, .focusPoint = ShowcaseVector3{0, 0.01, 0}}), showcaseDefaultEasing()}};
  studio->setShowcase(t);
  drain();
  auto* clear = shown<KestruneToolbarIconButton>("showcase-focus-point-clear");
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->tooltip()->message(), "Focus on the subject again");
  QTest::mouseClick(clear, Qt::LeftButton, {}, QPoint(16, 16));
  drain();
  // Clearing rewrites the existing key: the lane still holds one key, without a focus point and
  // with its f-stop unchanged.
  ASSERT_EQ(showcase().lens.size(), 1u);
  EXPECT_FALSE(showcase().lens[0].value.focusPoint);
  EXPECT_EQ(showcase().lens[0].value.fStop, 2.8);
  EXPECT_EQ(labels().back(), "Focus");
  EXPECT_FALSE(has("showcase-focus-point-clear"));
}

// Each real change is one history step, and choosing the value that is already set adds none.
TEST_F(ShowcaseCardsTest, FrameRateAndAspectAreOneStepEachAndTheSetValueAddsNone) {
  make();
  show(Tab::video);
  EXPECT_DOUBLE_EQ(value("showcase-video-duration"), 3);
  segment<int>("showcase-video-fps", "60");
  EXPECT_EQ(showcase().settings.fps, 60);
  EXPECT_EQ(optionsOf<ShowcaseAspect>("showcase-video-aspect"), (std::vector<std::string>{"9:16", "4:5", "1:1", "16:9"}));
  // 9:16 is already the aspect, so this pick leaves no trace; the labels below hold a single
  // "Aspect", from the pick of the square.
  pick<ShowcaseAspect>("showcase-video-aspect", showcaseAspectLabel(ShowcaseAspect::portrait9x16));
  pick<ShowcaseAspect>("showcase-video-aspect", showcaseAspectLabel(ShowcaseAspect::square));
  EXPECT_EQ(showcase().settings.aspect, ShowcaseAspect::square);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Frame rate", "Aspect"}));
  // Seconds in the row, milliseconds in the settings: 6.5 gives 6500.
  type(shown<PropertyScrub>("showcase-video-duration"), "6.5");
  EXPECT_EQ(showcase().settings.durationMs, 6500);
  // The length is capped at 30 s, so 45 is stored as 30000.
  type(shown<PropertyScrub>("showcase-video-duration"), "45");
  EXPECT_EQ(showcase().settings.durationMs, 30000);
}

// A 10 s showcase with icon keys at 0, 4000 and 9000 ms.
ShowcaseTimeline tenSeconds() {
  ShowcaseTimeline t = showcaseOn("phone", 10000);
  // Picked so that a length decides how many keys are lost: 5 s cuts the one at 9000, 2 s cuts
  // those at 4000 and 9000, and 9.5 s cuts none of them.
  for (std::int64_t at : {0, 4000, 9000}) t.icon.push_back({at, ShowcaseIconKey{}, showcaseDefaultEasing()});
  // A free key that the orbit camera does not use is cut but not counted.
  t.free = {{9800, ShowcaseFreeKey{}, showcaseDefaultEasing()}};
  return t;
}

// Adds what the length question needs: finding the open dialog, answering it, and dragging the
// duration row through its callbacks so that a test can look at the state in the middle of a drag.
class ShowcaseVideoLengthTest : public ShowcaseCardsTest {
 protected:
  // A closed layer can still be a child of the window, so closed ones are left out; the tests
  // count questions that are still open.
  std::vector<KestruneDialogLayer*> dialogs() {
    std::vector<KestruneDialogLayer*> out;
    for (QObject* o : window->findChildren<QObject*>())
      if (auto* l = dynamic_cast<KestruneDialogLayer*>(o); l && !l->closed()) out.push_back(l);
    return out;
  }
  // Requires exactly one open dialog, which also catches a question asked twice.
  void answer(const char* key) {
    ASSERT_EQ(dialogs().size(), 1u);
    QWidget* w = toolkit::testing::findByKey(dialogs()[0]->shell(), key);
    ASSERT_NE(w, nullptr) << key;
    // The key may name the wrapper around a dialog button; the click has to go to the button
    // inside it.
    if (auto* action = dynamic_cast<KestruneDialogButton*>(w)) w = action->button();
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    drain();
  }
  PropertyScrub* duration() { return shown<PropertyScrub>("showcase-video-duration"); }
  // Starts a gesture and leaves it open; call `release` afterwards to end it and let the question
  // appear.
  void dragTo(std::initializer_list<double> seconds) {
    duration()->scrub()->options().onChangeStart();
    for (double s : seconds) {
      // Fetched anew for each value, since a change can refresh the row and replace its options;
      // the copy stays alive while it runs.
      const auto changed = duration()->scrub()->options().onChanged;
      changed(s);
    }
  }
  void release() {
    const auto end = duration()->scrub()->options().onChangeEnd;
    // The argument is ignored for the result: after a drag to 5 s the length is 5000, not 0, so
    // the end works from the last value of the drag.
    end(0);
    drain();
  }
};

// Runs the same drag three times, answered with the confirm button, with the cancel button, and by
// closing the dialog. Cancelling and closing must have the same effect.
TEST_F(ShowcaseVideoLengthTest, ShorteningOverKeysAsksOnceAtTheEndAndAnswersBothWays) {
  // Puts timers under the test's control for the dismissed case, which advances it after closing
  // the dialog.
  toolkit::VirtualClock clock;
  struct Case {
    const char* answer;  // none: dismissed
    bool shortened;
  };
  for (const Case& c : {Case{"kestrune-dialog-action-1", true}, Case{"kestrune-dialog-action-0", false},
                        Case{nullptr, false}}) {
    SCOPED_TRACE(c.answer ? c.answer : "dismissed");
    const ShowcaseTimeline base = tenSeconds();
    make(base);
    show(Tab::video);
    // The base count, so that the checks below measure just the steps this case adds.
    const std::size_t steps = labels().size();
    // The preview follows the drag: the key at 9000 is gone at 7 s already, and at 5 s those at 0
    // and 4000 remain.
    dragTo({7, 5});
    EXPECT_EQ(showcase().settings.durationMs, 5000);
    EXPECT_EQ(showcase().icon.size(), 2u);  // the key at 9000 ms left the preview
    EXPECT_TRUE(dialogs().empty());          // not asked during the drag
    release();
    ASSERT_EQ(dialogs().size(), 1u);
    EXPECT_EQ(dialogs()[0]->shell()->spec().title, "Shorten the video?");
    auto* message = toolkit::testing::findByKey(dialogs()[0]->shell(), "kestrune-dialog-message");
    ASSERT_NE(message, nullptr);
    if (c.answer) {
      answer(c.answer);
    } else {
      dialogs()[0]->close();
      clock.advance(milliseconds(0));
      drain();
    }
    // Whatever the answer, the gesture must be closed; one left open would swallow later edits
    // into the same step.
    EXPECT_FALSE(inspector->inGesture());
    if (c.shortened) {
      ASSERT_EQ(labels().size(), steps + 1);
      EXPECT_EQ(labels().back(), "Video length");
      EXPECT_EQ(showcase().settings.durationMs, 5000);
      // A single undo brings back both the length and the cut keys, because they were written as
      // one step.
      undo();
      EXPECT_EQ(showcase(), base);
    } else {
      EXPECT_EQ(labels().size(), steps);
      // Compares the whole timeline, so the preview's cut keys, the unused free key included, have
      // to be back as well.
      EXPECT_EQ(showcase(), base);
    }
  }
}

TEST_F(ShowcaseVideoLengthTest, KeysComeBackWithinADragAndLengtheningOrAKeyAtTheEndNeverAsks) {
  const ShowcaseTimeline base = tenSeconds();
  make(base);
  show(Tab::video);
  // At 3 s the keys at 4000 and 9000 are cut, and at 9.5 s both return. Each value of a drag is
  // therefore applied to the timeline as it was at the start, not to the previous preview.
  dragTo({3, 9.5});
  EXPECT_EQ(showcase().icon.size(), 3u);
  release();
  // Only the free key at 9800 lies past 9500, and the orbit camera does not use it, so no question
  // is asked.
  EXPECT_TRUE(dialogs().empty());
  EXPECT_EQ(labels(), std::vector<std::string>{"Video length"});
  EXPECT_EQ(showcase().icon.back().tMs, 9000);
  EXPECT_TRUE(showcase().free.empty());  // cut, though not counted

  dragTo({9});  // a key exactly at the new end stays
  release();
  EXPECT_TRUE(dialogs().empty());
  EXPECT_EQ(showcase().icon.size(), 3u);
  // Lengthening loses no key, so it is applied without a question and adds a step like the others.
  dragTo({20});
  release();
  EXPECT_TRUE(dialogs().empty());
  EXPECT_EQ(labels(), (std::vector<std::string>{"Video length", "Video length", "Video length"}));
  // Past 5000 lie the icon key at 9000 and the free key at 9800; just the first counts.
  EXPECT_EQ(showcaseKeysPastEnd(base, 5000), 1);  // the unused free lane is not counted
}

// An entry by keyboard has no drag to wait for, so the question opens as soon as Return commits
// it. At 2 s only the icon key at 0 remains.
TEST_F(ShowcaseVideoLengthTest, ATypedLengthAsksRightAfterTheEntry) {
  make(tenSeconds());
  show(Tab::video);
  type(duration(), "2");
  ASSERT_EQ(dialogs().size(), 1u);
  answer("kestrune-dialog-action-1");
  EXPECT_EQ(showcase().settings.durationMs, 2000);
  EXPECT_EQ(showcase().icon.size(), 1u);
  EXPECT_EQ(labels(), std::vector<std::string>{"Video length"});
}

// The playhead moves when the shorter length is accepted, not when it is merely proposed.
TEST_F(ShowcaseVideoLengthTest, APlayheadPastTheNewEndMovesToItAndStaysOtherwise) {
  struct Case {
    const char* typed;
    const char* answer;  // the question's button, none when nothing is asked
    std::int64_t playhead;
  };
  // At 4 s the key at 9000 would be lost, so the question comes: confirming takes the playhead
  // from 8000 to 4000, cancelling leaves it. At 9.5 s no counted key is lost and 8000 is still
  // inside.
  for (const Case& c : {Case{"4", "kestrune-dialog-action-1", 4000}, Case{"4", "kestrune-dialog-action-0", 8000},
                        Case{"9.5", nullptr, 8000}}) {
    SCOPED_TRACE(std::string(c.typed) + " s, " + (c.answer ? c.answer : "not asked"));
    make(tenSeconds());
    show(Tab::video);
    container->notifier(showcaseWorkspaceProvider).seek(8000, showcase());
    type(duration(), c.typed);
    if (c.answer) answer(c.answer);
    EXPECT_EQ(container->read(showcaseWorkspaceProvider).playheadMs, c.playhead);
    // The rule behind all the cases: the playhead does not lie past the end of the video.
    EXPECT_LE(container->read(showcaseWorkspaceProvider).playheadMs, showcase().settings.durationMs);
  }
}

// Tests the question without the length row, as a task that gives a bool.
TEST_F(ShowcaseVideoLengthTest, TheQuestionAloneAnswersTrueOnlyForShorten) {
  for (const char* key : {"kestrune-dialog-action-1", "kestrune-dialog-action-0"}) {
    // Shared by the test and the task; an empty value means that the question is still open, which
    // differs from an answer of false.
    auto answerOf = std::make_shared<std::optional<bool>>();
    // Takes its inputs as parameters, which are copied into the coroutine. Captures would live in
    // the temporary lambda, which is gone by the time the task resumes after the answer.
    toolkit::detach([](QWidget* w, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
      QCoro::Task<bool> asked = confirmShowcaseDropKeys(w, 3);
      const bool yes = co_await asked;
      *out = yes;
    }(window, answerOf), "ask");
    drain();
    // The inspector is made while the question is open; the question belongs to the window and
    // must still be there afterwards.
    make();
    ASSERT_EQ(dialogs().size(), 1u);
    auto* confirm = dynamic_cast<KestruneDialogButton*>(
        toolkit::testing::findByKey(dialogs()[0]->shell(), "kestrune-dialog-action-1"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(static_cast<KestruneCaptionButton*>(confirm->button())->options().label, "Shorten");
    answer(key);
    // Checks that the task has resumed and finished before its answer is read.
    ASSERT_TRUE(answerOf->has_value());
    EXPECT_EQ(**answerOf, std::string(key) == "kestrune-dialog-action-1");
  }
}

// Follows one timeline from scene light to custom light, then a second one whose environment
// brings no key light. Writes to the light or the ambient fill end the look; the environment's
// intensity does not.
TEST_F(ShowcaseCardsTest, AmbientFollowsTheKeyLightAndLightWritesEndTheLook) {
  ShowcaseTimeline t = showcaseOn("phone");
  t.settings.environmentId = "studio_soft";
  t.settings.lookId = "cool_studio";
  make(t);
  show(Tab::scene);
  EXPECT_DOUBLE_EQ(value("showcase-environment-ambient"), 100);
  // Percent in the row, a factor in the settings: 250 gives 2.5.
  type(shown<PropertyScrub>("showcase-environment-intensity"), "250");
  EXPECT_DOUBLE_EQ(showcase().settings.environmentIntensity, 2.5);
  EXPECT_EQ(showcase().settings.lookId, "cool_studio");  // intensity keeps the look
  EXPECT_EQ(labels(), std::vector<std::string>{"Environment"});

  // Opens the advanced part of the Key light card, so that a missing angle row below is due to the
  // light source and not to a closed section.
  container->notifier(showcaseAdvancedOpenProvider).set(Card::keyLight, true);
  drain();
  EXPECT_FALSE(has("showcase-key-light-angle"));
  segment<bool>("showcase-key-light-source", "Custom");
  const ShowcaseLightSetting fromEnv =
      showcaseLightSettingFrom(*testing_fixture::fixtureEntry("studio_soft").keyLight);
  ASSERT_TRUE(showcase().settings.light);
  EXPECT_EQ(*showcase().settings.light, fromEnv);
  EXPECT_FALSE(showcase().settings.lookId);
  // The fill is still unset, yet the ambient row drops from 100 to 40: the shown value is a
  // default that depends on whether a custom light is set.
  EXPECT_FALSE(showcase().settings.envFill);
  EXPECT_DOUBLE_EQ(value("showcase-environment-ambient"), 40);
  // Stored in lux and shown in thousands of lux, so 60 typed below is stored as 60000.
  EXPECT_DOUBLE_EQ(value("showcase-key-light-strength"), fromEnv.intensity * 0.001);
  EXPECT_EQ(shown<PropertyScrub>("showcase-key-light-strength")->scrub()->options().suffix, "k lx");
  type(shown<PropertyScrub>("showcase-key-light-strength"), "60");
  EXPECT_DOUBLE_EQ(showcase().settings.light->intensity, 60000);
  EXPECT_DOUBLE_EQ(value("showcase-key-light-strength"), 60);
  EXPECT_EQ(labels().back(), "Light");

  // Without an environment key light Custom starts from the fallback light.
  ShowcaseTimeline plain = showcaseOn("phone");
  // No catalog entry has this id, so there is no environment key light to start from.
  plain.settings.environmentId = "nowhere";
  make(plain);
  show(Tab::scene);
  segment<bool>("showcase-key-light-source", "Custom");
  EXPECT_EQ(*showcase().settings.light, showcaseLightSettingFrom(ShowcaseKeyLight::fallback()));
  segment<bool>("showcase-key-light-source", "Scene");
  // Going back to Scene removes the custom light rather than keeping it hidden.
  EXPECT_FALSE(showcase().settings.light);
  // Ambient writes the fill and ends the look.
  ShowcaseTimeline looked = plain;
  // `plain` was copied before the edits above, so this timeline has a look and no custom light.
  looked.settings.lookId = "neutral";
  studio->setShowcase(looked);
  drain();
  // 70 percent is stored as a fill of 0.7, and a set fill replaces the default shown before.
  type(shown<PropertyScrub>("showcase-environment-ambient"), "70");
  EXPECT_DOUBLE_EQ(*showcase().settings.envFill, 0.7);
  EXPECT_FALSE(showcase().settings.lookId);
}

// The list joins catalog environments with prepared library ones and also keeps the current id
// selectable when neither source has it.
TEST_F(ShowcaseCardsTest, TheSceneListHoldsCatalogAndPreparedLibraryEnvironments) {
  QTemporaryDir dir;
  envFolder = dir.path().toStdString();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the inspector is made and reads the folder.
  std::ofstream(envFolder / "snowy_field.json") << R"({"assetId": "snowy_field", "name": "Snowy Field"})";
  ShowcaseTimeline t = showcaseOn("phone");
  t.settings.environmentId = "ph:not_prepared";
  make(t);
  show(Tab::scene);
  const std::string studio = showcaseEntryLabel(testing_fixture::fixtureEntry("studio_soft"));
  // The current id is neither in the catalog nor prepared, so it is listed last under its bare id,
  // without the `ph:` prefix.
  EXPECT_EQ(optionsOf<std::string>("showcase-environment-scene"),
            (std::vector<std::string>{studio, "Snowy Field", "not_prepared"}));
  pick<std::string>("showcase-environment-scene", "Snowy Field");
  EXPECT_EQ(showcase().settings.environmentId, "ph:snowy_field");
  // Once another environment is set, the entry for the unknown id goes, because it was there just
  // to show the current value.
  EXPECT_EQ(optionsOf<std::string>("showcase-environment-scene"), (std::vector<std::string>{studio, "Snowy Field"}));
  EXPECT_EQ(labels(), std::vector<std::string>{"Environment"});
}

// ---- objects and podium ---------------------------------------------------------------

class ShowcasePropsTest : public ShowcaseCardsTest {
 protected:
  ShowcasePropsTest() {
    // Replaces the random seed with a counter that gives 101, 102 and so on, so that arrangements
    // can be compared exactly.
    ShowcaseInspector::debugNextPropSeed = [this] { return ++seeds; };
  }
  ~ShowcasePropsTest() override {
    // The hook is shared by the whole program and the constructor's version captures `this`; it
    // has to be replaced before the object goes.
    ShowcaseInspector::debugNextPropSeed = [] { return std::int64_t(1); };
  }
  // Requires that the settings hold props; call it only after objects or a podium have been
  // switched on.
  ShowcaseProps props() { return *showcase().settings.props; }
  // Requires that the switch is shown, as the lookup is not checked.
  bool on(const char* key) { return shown<KestruneSwitch>(key)->value(); }
  std::int64_t seeds = 100;
};

TEST_F(ShowcasePropsTest, TheHintsOfTheEmptyObjectsAndPodiumCardsWrapAtTheInspectorsWidth) {
  make();
  show(Tab::scene);
  // Has to be the font the hints are drawn in, or the measured width says nothing about wrapping.
  const QFontMetrics metrics(uiFont(12));
  struct Case {
    const char* key;
    const char* text;
  };
  for (const Case& c : {Case{"showcase-props-hint", "Stones, shapes, plinths and leaves round the device, placed at random."},
                        Case{"showcase-podium-hint", "A plinth under the device; the device stands on it"}}) {
    SCOPED_TRACE(c.key);
    QWidget* hint = shown<QWidget>(c.key);
    ASSERT_NE(hint, nullptr);
    // A text longer than the card is wide goes on in a second line instead of an ellipsis.
    const bool longer = metrics.horizontalAdvance(QString::fromUtf8(c.text)) > hint->width();
    if (std::string(c.key) == "showcase-props-hint") {
      // Makes sure that at least this text is too long for one line, so the test cannot pass
      // without a wrapped hint.
      ASSERT_TRUE(longer) << "the wrapped case";
    }
    // The layout has to give the label the height its wrapped text needs at this width; otherwise
    // a line would be cut off.
    EXPECT_EQ(hint->height(), hint->heightForWidth(hint->width()));
    EXPECT_GE(hint->height(), (longer ? 2 : 1) * metrics.height());
    if (!longer) {
      EXPECT_LT(hint->height(), 2 * metrics.height());
    }
  }
  // The hint is for the empty card and goes once objects are on.
  flip("showcase-props-switch");
  EXPECT_FALSE(has("showcase-props-hint"));
}

// Follows objects through a whole cycle, from none over a preset and edits by hand to none, with
// no podium to keep the props alive.
TEST_F(ShowcasePropsTest, ObjectsFromNothingArePastelShapesAndSwitchOffWithoutAPodiumRemovesThem) {
  make();
  show(Tab::scene);
  EXPECT_FALSE(on("showcase-props-switch"));
  EXPECT_FALSE(has("showcase-props-preset"));
  flip("showcase-props-switch");
  // 101 is the first seed the test's counter gives, so the arrangement is the first preset applied
  // with a fresh seed.
  EXPECT_EQ(props(), showcasePropPresets().front().applyTo(101));
  EXPECT_EQ(props().count, 7);
  EXPECT_TRUE(props().floating);
  EXPECT_EQ(optionsOf<std::string>("showcase-props-preset").front(), "Pastel shapes");  // no "Custom"
  EXPECT_EQ(shown<KestruneDropdown<std::string>>("showcase-props-preset")->field()->label(), "Pastel shapes");
  EXPECT_FALSE(on("showcase-podium-switch"));

  // Count makes it a custom arrangement.
  type(shown<PropertyScrub>("showcase-props-count"), "9");
  EXPECT_EQ(props().count, 9);
  EXPECT_FALSE(props().presetId);
  EXPECT_EQ(optionsOf<std::string>("showcase-props-preset").front(), "Custom");
  EXPECT_EQ(shown<KestruneDropdown<std::string>>("showcase-props-preset")->field()->label(), "Custom");

  // The only family left on stays on.
  flip("showcase-props-family-shapes");
  EXPECT_EQ(props().families, std::set<ShowcasePropFamily>{ShowcasePropFamily::shapes});
  // With a second family on, the first one can be switched off.
  flip("showcase-props-family-nature");
  flip("showcase-props-family-shapes");
  EXPECT_EQ(props().families, std::set<ShowcasePropFamily>{ShowcasePropFamily::nature});
  EXPECT_TRUE(on("showcase-props-family-nature"));
  EXPECT_FALSE(on("showcase-props-family-shapes"));

  auto* shuffle = shown<KestruneSecondaryButton>("showcase-props-shuffle");
  ASSERT_NE(shuffle, nullptr);
  QTest::mouseClick(shuffle, Qt::LeftButton, {}, QPoint(10, 10));
  drain();
  // The next value after 101: the edits in between drew no new seed, so just a shuffle moves the
  // objects to another arrangement.
  EXPECT_EQ(props().seed, 102);

  flip("showcase-props-switch");
  // With neither objects nor a podium left, the props are removed as a whole instead of being kept
  // with a count of 0.
  EXPECT_FALSE(showcase().settings.props);
  EXPECT_TRUE(has("showcase-props-switch"));
  // Four edits are labelled "Objects" before the shuffle: switching on, the count, nature on and
  // shapes off.
  EXPECT_EQ(labels(), (std::vector<std::string>{"Objects", "Objects", "Objects", "Objects", "Shuffle objects", "Objects"}));
}

// Objects and podium share one props value. Props with a count of 0 mean "podium alone", so each
// switch has to leave the other's part intact.
TEST_F(ShowcasePropsTest, APodiumFromNothingHoldsNoObjectsAndObjectsOffKeepsIt) {
  make();
  show(Tab::scene);
  EXPECT_TRUE(has("showcase-podium-switch"));
  flip("showcase-podium-switch");
  EXPECT_EQ(props().podium, "podium_cube");  // the first podium by id
  EXPECT_EQ(props().count, 0);
  // The props exist now, but a count of 0 reads as objects off.
  EXPECT_FALSE(on("showcase-props-switch"));
  EXPECT_TRUE(on("showcase-podium-switch"));
  EXPECT_TRUE(has("showcase-props-podium"));
  EXPECT_EQ(labels(), std::vector<std::string>{"Podium"});

  // Beside a podium the switch gives six objects, not the seven of the first preset that it gives
  // when there are no props yet.
  flip("showcase-props-switch");  // objects on: six shapes beside the podium
  EXPECT_EQ(props().count, 6);
  EXPECT_EQ(props().podium, "podium_cube");
  flip("showcase-props-switch");  // off again: only the count goes
  EXPECT_EQ(props().count, 0);
  EXPECT_EQ(props().podium, "podium_cube");
  EXPECT_TRUE(has("showcase-props-podium"));
  EXPECT_FALSE(has("showcase-props-preset"));

  // Shape, surface and colour.
  EXPECT_EQ(optionsOf<std::string>("showcase-props-podium"), (std::vector<std::string>{"Cube", "Round"}));
  // "Auto" stands for no chosen finish; picking it later clears the stored value.
  EXPECT_EQ(optionsOf<std::string>("showcase-props-podium-finish"), (std::vector<std::string>{"Auto", "Brushed steel"}));
  pick<std::string>("showcase-props-podium-finish", "Brushed steel");
  pick<std::string>("showcase-props-podium", "Round");
  EXPECT_EQ(props().podium, "podium_round");
  EXPECT_FALSE(props().podiumFinish);  // a new shape drops the surface
  EXPECT_EQ(optionsOf<std::string>("showcase-props-podium-finish"), (std::vector<std::string>{"Auto", "Marble", "Oak"}));
  pick<std::string>("showcase-props-podium-finish", "Oak");
  EXPECT_EQ(props().podiumFinish, "oak");
  // The button that returns to the surface's colour appears once a tint overrides it, and no tint
  // is set yet.
  EXPECT_FALSE(has("showcase-props-podium-surface-colour"));
  auto* colour = shown<PropertyColor>("showcase-props-podium-colour");
  ASSERT_NE(colour, nullptr);
  const ShowcaseCatalogEntry& podium = testing_fixture::fixtureEntry("podium_round");
  EXPECT_EQ(podiumShownColour(*cardsCatalog()["podium_round"], props()), 0xFF8844AAu);  // the Body of oak
  EXPECT_EQ(podiumShownColour(podium, props()), 0xFFEFEAE2u);  // the fixture's own finishes have no Body
  // Writes a tint inside one edit, the way a colour gesture would, so the reset button has
  // something to undo.
  inspector->beginEdit();
  inspector->changeTimeline(showcase().withSettings(showcase().settings.copyWith({.props = props().copyWith({.podiumTint = 0xFF336699u})})),
                            "Podium");
  inspector->endEdit("Podium");
  drain();
  auto* reset = shown<KestruneSecondaryButton>("showcase-props-podium-surface-colour");
  ASSERT_NE(reset, nullptr);
  QTest::mouseClick(reset, Qt::LeftButton, {}, QPoint(10, 10));
  drain();
  // The reset clears the tint and leaves the chosen finish, so the podium shows the finish's own
  // colour again.
  EXPECT_FALSE(props().podiumTint);
  pick<std::string>("showcase-props-podium-finish", "Auto");
  EXPECT_FALSE(props().podiumFinish);

  flip("showcase-podium-switch");  // no objects scatter: the props go
  EXPECT_FALSE(showcase().settings.props);
}

// Split basalt takes the count, fit and float rows away. The fit note compares the objects in the
// shot with the count that was asked for.
TEST_F(ShowcasePropsTest, SplitBasaltHidesCountFitAndFloatAndTheNoteCountsThePlacedProps) {
  // A shot that places `placed` props (after the podium when one is set), fewer than asked.
  std::size_t placed = 9;
  // Recomputed when the timeline changes. `placed` is captured by reference, so changing it alone
  // has no effect until a later timeline edit causes a new shot.
  container->overrideWith(showcaseShotProvider, [&placed](toolkit::Ref& ref) -> std::optional<ShowcaseShot> {
    const auto timeline = ref.watch(showcaseTimelineProvider);
    if (!timeline) return std::nullopt;
    ShowcaseShot shot;
    const auto& props = timeline->settings.props;
    // The podium goes first in the shot's props, so the list is one longer than the number of
    // placed objects.
    if (props && props->podium) shot.props.push_back({*props->podium});
    for (std::size_t i = 0; i < placed; ++i) shot.props.push_back({"prop_cube"});
    return shot;
  });
  ShowcaseTimeline t = showcaseOn("phone");
  t.settings.props = showcasePropPresets().front().applyTo(5).copyWith({.count = 12, .podium = "podium_round"});
  make(t);
  show(Tab::scene);
  auto* fit = shown<PropertyValue>("showcase-props-fit");
  ASSERT_NE(fit, nullptr);
  // The shot holds ten props, the podium and nine objects; the note leaves the podium out and says
  // 9 of 12.
  EXPECT_EQ(fit->shownValue().toStdString(), "9 of 12 fit round this device");  // the podium is not counted
  placed = 12;
  // The frame rate has no bearing on the objects; it changes just so that the shot is computed
  // again with all 12 placed, which hides the note.
  studio->setShowcase(t.withSettings(t.settings.copyWith({.fps = 60})));  // a new shot
  drain();
  EXPECT_FALSE(has("showcase-props-fit"));
  // Set before the count is typed, because that edit is what computes the next shot.
  placed = 4;
  type(shown<PropertyScrub>("showcase-props-count"), "5");
  EXPECT_EQ(shown<PropertyValue>("showcase-props-fit")->shownValue().toStdString(), "4 of 5 fit round this device");

  pick<std::string>("showcase-props-preset", "Split basalt");
  EXPECT_EQ(props().presetId, "split_basalt");
  EXPECT_TRUE(props().hasSplitBasalt());
  EXPECT_EQ(props().podium, "podium_round");  // a preset keeps the podium
  for (const char* key : {"showcase-props-count", "showcase-props-fit", "showcase-props-float"})
    EXPECT_FALSE(has(key)) << key;
  EXPECT_FALSE(has("showcase-props-tint"));
  // Choosing one colour ends the preset like any other edit by hand, and it brings up the tint
  // row.
  segment<ShowcasePropColour>("showcase-props-colour", "One");
  EXPECT_EQ(props().colour, ShowcasePropColour::single);
  EXPECT_FALSE(props().presetId);
  auto* tint = shown<PropertyColor>("showcase-props-tint");
  ASSERT_NE(tint, nullptr);
  auto solid = std::dynamic_pointer_cast<const SolidFill>(tint->button()->options().fill);
  ASSERT_TRUE(solid);
  EXPECT_EQ(solid->color.toArgb(), 0xFFEDE6DAu);
  // A colour gesture is one step; gradients are not taken.
  const std::size_t steps = labels().size();
  // Two changes without an end are one open gesture: the tint follows them, while the number of
  // steps stays the same until the end callback.
  for (std::uint32_t argb : {0xFF102030u, 0xFF405060u}) {
    const auto changed = shown<PropertyColor>("showcase-props-tint")->button()->options().onChanged;
    changed(std::make_shared<SolidFill>(Color::fromArgb(argb)));
  }
  const auto changed = shown<PropertyColor>("showcase-props-tint")->button()->options().onChanged;
  // A tint is a single colour, so the gradient is dropped and the last solid colour stays.
  changed(std::make_shared<GradientFill>(GradientType::linear, std::vector<GradientStop>{}));
  EXPECT_EQ(labels().size(), steps);
  EXPECT_EQ(props().tint, 0xFF405060u);
  const auto end = shown<PropertyColor>("showcase-props-tint")->button()->options().onChangeEnd;
  // The end is called with no fill and still commits the last colour, as one "Objects" step.
  end(nullptr);
  ASSERT_EQ(labels().size(), steps + 1);
  EXPECT_EQ(labels().back(), "Objects");
}

TEST_F(ShowcasePropsTest, APodiumTheCatalogNoLongerHoldsShowsTheHintAndSwitchesOff) {
  ShowcaseTimeline t = showcaseOn("phone");
  // Seven objects together with a podium id that no catalog entry has.
  t.settings.props = showcasePropPresets().front().applyTo(5).copyWith({.podium = "podium_gone"});
  make(t);
  show(Tab::scene);
  // The switch follows the stored id, while the podium's rows need its catalog entry; so the
  // switch is on and the shape row is missing.
  EXPECT_TRUE(on("showcase-podium-switch"));
  EXPECT_FALSE(has("showcase-props-podium"));
  EXPECT_TRUE(has("showcase-props-preset"));
  // Switching off must work without the entry, or the missing podium could not be removed.
  flip("showcase-podium-switch");
  ASSERT_TRUE(showcase().settings.props);
  EXPECT_FALSE(props().podium);
  EXPECT_EQ(props().count, 7);  // the objects stay
  EXPECT_EQ(labels(), std::vector<std::string>{"Podium"});
}

// Walks through the order in which the colour is chosen, changing one input at a time on the same
// props.
TEST_F(ShowcasePropsTest, ThePodiumColourFollowsTintFinishAndSeed) {
  ShowcaseCatalogEntry entry = *cardsCatalog()["podium_round"];
  ShowcaseProps p;
  p.colour = ShowcasePropColour::single;
  p.tint = 0xFF112233u;
  EXPECT_EQ(podiumShownColour(entry, p), 0xFF112233u);  // one colour, no surface chosen: the tint
  // A chosen finish wins over the objects' single colour, although the tint is still set.
  p.podiumFinish = "oak";
  EXPECT_EQ(podiumShownColour(entry, p), 0xFF8844AAu);
  p.podiumFinish.reset();
  p.colour = ShowcasePropColour::mixed;  // a finish by the seed: each of them has the same body here
  EXPECT_EQ(podiumShownColour(entry, p), 0xFF8844AAu);
  // With no finishes there is no body to take a colour from, so the default podium colour is
  // shown; the leftover tint does not count in mixed mode.
  entry.finishes.clear();
  EXPECT_EQ(podiumShownColour(entry, p), 0xFFEFEAE2u);
}


// ---- the Style tab --------------------------------------------------------------------

TEST_F(ShowcaseCardsTest, TheBackdropColourIsPlainOnAnEmptyTrackAndKeyedOtherwise) {
  ShowcaseTimeline t = showcaseOn("phone");
  // A photo is set so that the test can see the first colour remove it within the same step.
  t.settings.backdropImage = "/photos/beach.jpg";
  make(t);
  show(Tab::style);
  auto* color = shown<PropertyColor>("showcase-backdrop-color");
  ASSERT_NE(color, nullptr);
  auto solid = std::dynamic_pointer_cast<const SolidFill>(color->button()->options().fill);
  ASSERT_TRUE(solid);
  EXPECT_EQ(solid->color.toArgb(), 0xFFE8E4DCu);  // the default backdrop colour
  // Puts the playhead at 2000, so that the key times tell a plain colour, stored at 0, from a
  // keyed one, stored at the playhead.
  workspace().advanceTo(2000);
  drain();
  // One live change; the callback is fetched anew each time because the previous change may have
  // replaced the row's options.
  auto paint = [&](std::uint32_t argb) {
    const auto changed = shown<PropertyColor>("showcase-backdrop-color")->button()->options().onChanged;
    changed(std::make_shared<SolidFill>(Color::fromArgb(argb)));
  };
  auto finish = [&] {
    const auto end = shown<PropertyColor>("showcase-backdrop-color")->button()->options().onChangeEnd;
    end(nullptr);
  };
  paint(0xFF112233u);
  // Whether a colour is plain or keyed is settled when the gesture starts. Deciding per change
  // would turn this second colour into a key at 2000.
  paint(0xFF445566u);  // the lane now has a key, yet the drag stays plain
  finish();
  ASSERT_EQ(showcase().backdrop.size(), 1u);
  EXPECT_EQ(showcase().backdrop[0].tMs, 0);
  EXPECT_EQ(showcase().backdrop[0].value.color, 0xFF445566u);
  EXPECT_FALSE(showcase().settings.backdropImage);  // a colour removes the photo
  EXPECT_EQ(labels(), std::vector<std::string>{"Backdrop"});
  // With keys present the colour is keyed at the playhead.
  paint(0xFF778899u);
  finish();
  // The key at 0 stays and a second one appears at the playhead.
  ASSERT_EQ(showcase().backdrop.size(), 2u);
  EXPECT_EQ(showcase().backdrop[1].tMs, 2000);
  // A gradient becomes the setting and keeps the keys.
  const auto changed = shown<PropertyColor>("showcase-backdrop-color")->button()->options().onChanged;
  changed(std::make_shared<GradientFill>(GradientType::linear,
                                         std::vector<GradientStop>{{Color::fromArgb(0xFF000000u), 0},
                                                                   {Color::fromArgb(0xFFFFFFFFu), 1}}));
  finish();
  EXPECT_TRUE(showcase().settings.backdropGradient);
  EXPECT_EQ(showcase().backdrop.size(), 2u);
  // Three gestures, three steps: the plain colour, the keyed colour and the gradient.
  EXPECT_EQ(labels().size(), 3u);
}

// Changing the source hides the studio rows but must not delete their keys, so switching there and
// back loses nothing.
TEST_F(ShowcaseCardsTest, TheStudioRowsGoWithTheEnvironmentBackdropAndComeBackUnchanged) {
  ShowcaseTimeline t = showcaseOn("phone");
  t.backdrop = {{0, ShowcaseBackdropKey{0xFF204060u}, showcaseDefaultEasing()}};
  make(t);
  show(Tab::style);
  EXPECT_TRUE(has("showcase-backdrop-color"));
  segment<ShowcaseBackdropMode>("showcase-backdrop-source", "Environment");
  EXPECT_EQ(showcase().settings.backdropMode, ShowcaseBackdropMode::environment);
  EXPECT_FALSE(has("showcase-backdrop-color"));
  segment<ShowcaseBackdropMode>("showcase-backdrop-source", "Studio");
  EXPECT_TRUE(has("showcase-backdrop-color"));
  // Compares the full lane, so the key's time, colour and easing all have to survive the round
  // trip.
  EXPECT_EQ(showcase().backdrop, t.backdrop);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Backdrop", "Backdrop"}));
}

TEST_F(ShowcaseCardsTest, IconRowsShowTheDefaultKeyAndWriteFractions) {
  make();
  // Opens the advanced part of the Icon card before the tab is shown, so that the rows in it can
  // be reached.
  container->notifier(showcaseAdvancedOpenProvider).set(Card::icon, true);
  show(Tab::style);
  EXPECT_EQ(shown<PropertySegmented<ShowcaseIconSlot>>("showcase-icon-slot")->control()->options().selected,
            ShowcaseIconSlot::dock);
  EXPECT_DOUBLE_EQ(value("showcase-icon-scale"), 100);
  EXPECT_DOUBLE_EQ(value("showcase-icon-glow"), 0);
  EXPECT_DOUBLE_EQ(value("showcase-icon-opacity"), 100);
  // The scale is capped at 300 percent, so 500 is stored as 3 and the row shows 300.
  type(shown<PropertyScrub>("showcase-icon-scale"), "500");
  EXPECT_DOUBLE_EQ(showcase().icon.at(0).value.scale, 3);
  EXPECT_DOUBLE_EQ(value("showcase-icon-scale"), 300);
  segment<ShowcaseIconSlot>("showcase-icon-slot", "Home");
  EXPECT_EQ(showcase().icon.at(0).value.slot, ShowcaseIconSlot::grid);
  // Changing the slot rewrites the key that is there and keeps the scale set before.
  EXPECT_DOUBLE_EQ(showcase().icon.at(0).value.scale, 3);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Icon", "Icon"}));
}

// Drops go through real drag events on the well, so accepting a file and refusing one are both
// tested. The paths need not exist, as the kind is judged by the name.
TEST_F(ShowcaseCardsTest, APhotoDropSetsTheBackdropAndAFileOfAnotherKindIsRefused) {
  make();
  show(Tab::style);
  auto* well = shown<ShowcaseMediaWell>("showcase-backdrop-photo");
  ASSERT_NE(well, nullptr);
  EXPECT_DOUBLE_EQ(well->options().aspectRatio, 16.0 / 9.0);
  auto dropFile = [&](const std::string& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    // A drop is preceded by an enter event, as in a real drag. `sendEvent` returns after handling,
    // so the data on the stack outlives both events.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(shown<ShowcaseMediaWell>("showcase-backdrop-photo")->dropWell(), &enter);
    QDropEvent drop(QPointF(6, 6), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(shown<ShowcaseMediaWell>("showcase-backdrop-photo")->dropWell(), &drop);
    drain();
  };
  dropFile("/photos/notes.txt");
  EXPECT_FALSE(showcase().settings.backdropImage);
  bool warned = false;
  for (const auto& n : KestruneNoticeController::instance().notices())
    warned = warned || n.text == "That file is not a picture Kestrune can read.";
  EXPECT_TRUE(warned);
  // A refused file adds no history step; the notice is its sole effect.
  EXPECT_TRUE(labels().empty());
  // The upper-case extension checks that the kind of file is recognised whatever its letter case.
  dropFile("/photos/Beach.JPG");
  EXPECT_EQ(showcase().settings.backdropImage, "/photos/Beach.JPG");
  EXPECT_EQ(labels(), std::vector<std::string>{"Backdrop"});
  // The notice list is shared by the whole program, so it is emptied for the tests that follow.
  KestruneNoticeController::instance().resetForTesting();
}

TEST_F(ShowcaseCardsTest, AnAnchorTileWritesTheOrbitKeyAsOneStep) {
  make();
  show(Tab::camera);
  auto* tiles = shown<ShowcaseSourceTiles<ShowcaseAnchor>>("showcase-anchor");
  ASSERT_NE(tiles, nullptr);
  ASSERT_EQ(tiles->tileViews().size(), 4u);
  EXPECT_EQ(tiles->tileViews()[0]->label(), "Dock");
  // The orbit lane is empty, so the tiles show the default key's anchor.
  EXPECT_EQ(tiles->selected(), ShowcaseAnchor::deviceCenter);
  EXPECT_EQ(tiles->height(), 84);
  QWidget* dock = tiles->findChild<QWidget*>("showcase-source-tile-iconDock");
  ASSERT_NE(dock, nullptr);
  QTest::mouseClick(dock, Qt::LeftButton, {}, QPoint(dock->width() / 2, dock->height() / 2));
  drain();
  // The click creates the lane's first key with the new anchor.
  ASSERT_EQ(showcase().orbit.size(), 1u);
  EXPECT_EQ(showcase().orbit[0].value.anchor, ShowcaseAnchor::iconDock);
  EXPECT_EQ(labels(), std::vector<std::string>{"Camera"});
  // Looked up again instead of using `tiles`, since the edit may have remade the row.
  EXPECT_EQ(shown<ShowcaseSourceTiles<ShowcaseAnchor>>("showcase-anchor")->selected(), ShowcaseAnchor::iconDock);
}

}  // namespace
}  // namespace kestrune

/*
 * Checks which templates a device is offered, how they are written as JSON and what applying one
 * does to a timeline. The tests draw on library templates fetched through byId and on small
 * timelines built with motionOf and orbitAt, while styled supplies a current showcase with
 * settings of its own, so that a lost user choice shows up as an inequality. The
 * showcaseApplyTemplate tests cover both replace and append. The last two tests call
 * ShowcaseTimeline::applyTemplate directly, where the backdrop is replaced like the other motion
 * lanes.
 */
#include "app/services/showcase/showcase_templates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/services/showcase/showcase_template_library.h"

using namespace kestrune;

namespace {

using Json = nlohmann::ordered_json;

// The catalog is a local static, so the returned references stay valid across tests. An unknown id
// records a failure and yields an empty template, which lets the calling test run on without
// touching a null pointer.
const ShowcaseTemplate& byId(const std::string& id) {
  static const ShowcaseTemplateCatalog catalog{showcaseTemplateLibrary()};
  const ShowcaseTemplate* t = catalog[id];
  if (!t) {
    ADD_FAILURE() << "no template " << id;
    static const ShowcaseTemplate none;
    return none;
  }
  return *t;
}

// Reduces a lane to its key times, for tests where the point is which keys survive and where they
// land.
template <typename K>
std::vector<std::int64_t> showcaseTemplatesTimesOf(const ShowcaseTrack<K>& track) {
  std::vector<std::int64_t> out;
  for (const auto& k : track) out.push_back(k.tMs);
  return out;
}

std::vector<std::string> idsOf(const std::vector<ShowcaseTemplate>& templates) {
  std::vector<std::string> out;
  for (const auto& t : templates) out.push_back(t.id);
  return out;
}

ShowcaseKeyframe<ShowcaseOrbitKey> orbitAt(std::int64_t t, double distance, ShowcaseAnchor a = ShowcaseAnchor::iconDock) {
  ShowcaseOrbitKey k;
  k.anchor = a;
  k.distanceM = distance;
  // The yaw follows the time, so 2000 ms gives 20 degrees. Keys at different times therefore
  // differ in value too, and a mixed-up pair fails the comparison.
  k.yawDeg = static_cast<double>(t) / 100;
  return {t, k, ShowcaseEasing::easeOut()};
}

// Passing a device id makes the template bound to that device, which also switches off distance
// scaling when it is applied.
ShowcaseTemplate templateOf(ShowcaseTimeline motion, std::optional<std::string> deviceId = std::nullopt) {
  return libraryTemplate("custom", "Custom", motion, std::move(deviceId));
}

// The lanes stay empty, so each test adds just the keys it is about.
ShowcaseTimeline motionOf(std::int64_t ms) {
  ShowcaseTimeline m;
  m.settings = m.settings.copyWith({.durationMs = ms});
  return m;
}

// A showcase the user has styled: every scene choice differs from the defaults.
ShowcaseTimeline styled(std::int64_t ms) {
  ShowcaseTimeline t;
  ShowcaseSettings::Changes c;
  c.durationMs = ms;
  c.aspect = ShowcaseAspect::square;
  c.deviceId = "phone_punch";
  c.finishId = "black";
  c.environmentId = "env_studio";
  c.light = ShowcaseLightSetting{10, 20, 30000, 4, 0xFFFF0000};
  // Differs from the orbit mode that icon_pop brings, so a replace visibly changes it and an
  // append visibly keeps it.
  c.cameraMode = ShowcaseCameraMode::free;
  // A marker that tells the two modes apart: a replace overwrites it, an append must leave it.
  c.templateId = "old";
  c.screen = PictureScreen{"/pictures/a.png"};
  c.decoyIcons = std::vector<std::string>{"/icons/d.png"};
  c.rimLight = ShowcaseSpotLight{};
  c.grade = ShowcaseGrade{ShowcaseToneMapper::aces};
  c.lookId = "teal_orange";
  c.blurMode = ShowcaseBlurMode::region;
  ShowcaseProps props;
  props.families = {ShowcasePropFamily::rocks};
  c.props = props;
  t.settings = t.settings.copyWith(c);
  t.free = {{0, ShowcaseFreeKey{}, ShowcaseEasing::ease()}};
  // The second blur key sits exactly at the end, so any shorter length drops it and leaves only
  // the key at 0 ms.
  t.blur = {{0, ShowcaseBlurKey{}, ShowcaseEasing::ease()}, {ms, ShowcaseBlurKey{}, ShowcaseEasing::ease()}};
  return t;
}

// Equal to a default pose, so a replace adds no rest key and the device lane shows only what the
// template holds.
const ShowcasePoseKey kZeroPose{};

}  // namespace

TEST(ShowcaseTemplate, JsonWritesItsKeysInOrderAndTheFlagsOnlyWhenSet) {
  const Json plain = byId("dock_push_in").toJson();
  std::vector<std::string> keys;
  // ordered_json iterates in insertion order, so comparing the key list checks the order as well
  // as which keys are present.
  for (const auto& [k, v] : plain.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "timeline"}));
  EXPECT_EQ(plain["id"], "dock_push_in");
  EXPECT_EQ(plain["name"], "Dock push-in");
  EXPECT_EQ(plain["timeline"], byId("dock_push_in").timeline.toJson());

  keys.clear();
  const Json fold = byId("unfold_reveal").toJson();
  for (const auto& [k, v] : fold.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "foldable", "timeline"}));
  EXPECT_EQ(fold["foldable"], true);

  keys.clear();
  const Json laptop = byId("macbook_lid_reveal").toJson();
  for (const auto& [k, v] : laptop.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "deviceId", "timeline"}));
  EXPECT_EQ(laptop["deviceId"], "macbook_pro");
  // The record reads back as the same motion.
  EXPECT_EQ(ShowcaseTimeline::fromJson(laptop["timeline"]), byId("macbook_lid_reveal").timeline);
}

TEST(ShowcaseTemplate, SupportsDevice) {
  struct Case {
    const char* templateId;
    const char* device;
    bool folds;
    bool expected;
  };
  // Two rows pin the order of the checks: a laptop template is refused on phone_duo although that
  // device folds, and unfold_reveal is refused on macbook_pro even with folds set to true.
  const Case cases[] = {
      {"macbook_lid_reveal", "macbook_pro", false, true}, {"macbook_lid_reveal", "phone_island", false, false},
      {"macbook_lid_reveal", "phone_duo", true, false},   {"android_profile", "phone_punch", false, true},
      {"android_profile", "phone_island", false, false},  {"dock_push_in", "macbook_pro", false, false},
      {"dock_push_in", "phone_island", false, true},      {"dock_push_in", "phone_duo", true, true},
      {"unfold_reveal", "phone_island", false, false},    {"unfold_reveal", "phone_duo", true, true},
      {"unfold_reveal", "macbook_pro", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(byId(c.templateId).supportsDevice(c.device, c.folds), c.expected)
        << c.templateId << " on " << c.device << (c.folds ? " (folds)" : "");
  }
}

TEST(ShowcaseTemplate, FocusesScreenWhenAnyOrbitKeyLooksAtTheScreen) {
  EXPECT_TRUE(byId("screen_orbit").focusesScreen());
  EXPECT_FALSE(byId("dock_push_in").focusesScreen());
  ShowcaseTimeline m = motionOf(4000);
  // Only the second key looks at the screen, which shows that one key anywhere in the lane is
  // enough.
  m.orbit = {orbitAt(0, 0.3), orbitAt(2000, 0.3, ShowcaseAnchor::deviceScreen)};
  EXPECT_TRUE(templateOf(m).focusesScreen());
}

TEST(ShowcaseTemplateCatalog, IndexFindsTheFirstTemplateWithTheIdOrNone) {
  // Both templates share an id, so the name tells which one the lookup returned.
  ShowcaseTemplateCatalog catalog{
      {libraryTemplate("a", "First", motionOf(2000)), libraryTemplate("a", "Second", motionOf(3000))}};
  ASSERT_NE(catalog["a"], nullptr);
  EXPECT_EQ(catalog["a"]->name, "First");
  EXPECT_EQ(catalog["missing"], nullptr);
  EXPECT_EQ(ShowcaseTemplateCatalog{}[""], nullptr);
}

TEST(ShowcaseTemplates, MotionOnlyKeepsTheMotionLanesLengthAndCameraMode) {
  // styled already fills the free and blur lanes. With the backdrop added below, the two emptiness
  // checks at the end prove that those lanes were dropped, not that they were empty to begin with.
  ShowcaseTimeline t = styled(9000);
  t.orbit = {orbitAt(0, 0.3)};
  t.lens = {{100, ShowcaseLensKey{}, ShowcaseEasing::ease()}};
  t.device = {{200, ShowcasePoseKey{}, ShowcaseEasing::ease()}};
  t.icon = {{300, ShowcaseIconKey{}, ShowcaseEasing::ease()}};
  t.fold = {{400, ShowcaseFoldKey(90), ShowcaseEasing::ease()}};
  t.backdrop = {{0, ShowcaseBackdropKey{0xFF000000}, ShowcaseEasing::ease()}};
  const ShowcaseTimeline m = showcaseMotionOnly(t);
  // Built from default settings plus two fields, so the comparison fails if the aspect, the light
  // or another choice of styled leaks through.
  EXPECT_EQ(m.settings, ShowcaseSettings{}.copyWith({.durationMs = 9000, .cameraMode = ShowcaseCameraMode::free}));
  EXPECT_EQ(m.orbit, t.orbit);
  EXPECT_EQ(m.free, t.free);
  EXPECT_EQ(m.lens, t.lens);
  EXPECT_EQ(m.device, t.device);
  EXPECT_EQ(m.icon, t.icon);
  EXPECT_EQ(m.fold, t.fold);
  EXPECT_TRUE(m.backdrop.empty());
  EXPECT_TRUE(m.blur.empty());
}

TEST(ShowcaseTemplates, OfferedTemplatesPerDevice) {
  const auto library = showcaseTemplateLibrary();
  // The expected lists are worked out from ids and flags, without calling supportsDevice, so the
  // filter is not tested against itself.
  std::vector<std::string> laptop, punch, island, duo;
  for (const auto& t : library) {
    if (t.id.rfind("macbook_", 0) == 0) laptop.push_back(t.id);
    if (!t.deviceId && !t.foldable) island.push_back(t.id);
    // phone_duo folds, so it gets the foldable templates on top of what phone_island gets.
    if (!t.deviceId) duo.push_back(t.id);
    // android_profile is bound to phone_punch and has to be let in by id, at its place in library
    // order.
    if ((!t.deviceId && !t.foldable) || t.id == "android_profile") punch.push_back(t.id);
  }
  // Keeps the comparisons below from passing on two empty lists. The count has to follow when the
  // library gains or loses a laptop template.
  EXPECT_EQ(laptop.size(), 9u);
  EXPECT_EQ(idsOf(showcaseTemplatesFor(library, "macbook_pro", false, false)), laptop);
  // Asking for screen moves first must leave the laptop list in the same order.
  EXPECT_EQ(idsOf(showcaseTemplatesFor(library, "macbook_pro", false, true)), laptop);
  EXPECT_EQ(idsOf(showcaseTemplatesFor(library, "phone_punch", false, false)), punch);
  EXPECT_EQ(idsOf(showcaseTemplatesFor(library, "phone_island", false, false)), island);
  EXPECT_EQ(idsOf(showcaseTemplatesFor(library, "phone_duo", true, false)), duo);
  const auto withFold = idsOf(showcaseTemplatesFor(library, "phone_duo", true, false));
  EXPECT_NE(std::find(withFold.begin(), withFold.end(), "unfold_reveal"), withFold.end());
  EXPECT_EQ(std::find(punch.begin(), punch.end(), "unfold_reveal"), punch.end());
}

TEST(ShowcaseTemplates, ScreenFirstPutsTheScreenMovesAheadInLibraryOrder) {
  const auto library = showcaseTemplateLibrary();
  const auto plain = idsOf(showcaseTemplatesFor(library, "phone_island", false, false));
  const auto ordered = idsOf(showcaseTemplatesFor(library, "phone_island", false, true));
  ASSERT_EQ(ordered.size(), plain.size());
  std::vector<std::string> screen, rest;
  // The id prefix stands in for focusesScreen here. A phone template named with "screen_" must
  // therefore have an orbit key on the screen, and one without that prefix must not, or the
  // expected order breaks.
  for (const auto& id : plain) (id.rfind("screen_", 0) == 0 ? screen : rest).push_back(id);
  EXPECT_EQ(screen.size(), 12u);
  std::vector<std::string> expected = screen;
  // Each group keeps its library order, which is what the stable partition has to deliver.
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(ordered, expected);
}

TEST(ShowcaseTemplates, DeviceScaleIsTheRatioOfBoundsDiagonals) {
  auto device = [](const std::string& id, std::optional<ShowcaseBounds> bounds) {
    ShowcaseCatalogEntry e;
    e.id = id;
    e.scene = "iphone";
    e.bounds = bounds;
    return e;
  };
  // The reference has sides 3, 4 and 0 and so a diagonal of 5. The cube with side 2 has a diagonal
  // of the square root of 12, which gives a factor of about 0.69.
  const ShowcaseAssetCatalog catalog({device("phone_island", ShowcaseBounds{{0, 0, 0}, {3, 4, 0}}),
                                      device("big", ShowcaseBounds{{-1, -1, -1}, {1, 1, 1}}),
                                      device("bare", std::nullopt)});
  EXPECT_DOUBLE_EQ(showcaseTemplateDeviceScale(catalog, "big"), std::sqrt(12.0) / 5);
  EXPECT_EQ(showcaseTemplateDeviceScale(catalog, "phone_island"), 1);
  EXPECT_EQ(showcaseTemplateDeviceScale(catalog, "bare"), 1);
  EXPECT_EQ(showcaseTemplateDeviceScale(catalog, "missing"), 1);

  // A reference that is a single point has diagonal 0 and would cause a division by zero, so the
  // factor falls back to 1.
  const ShowcaseAssetCatalog flatReference({device("phone_island", ShowcaseBounds{{1, 1, 1}, {1, 1, 1}}),
                                            device("big", ShowcaseBounds{{-1, -1, -1}, {1, 1, 1}})});
  EXPECT_EQ(showcaseTemplateDeviceScale(flatReference, "big"), 1);
  // Here the device itself is a point. The plain ratio would be 0 and would put scaled cameras
  // right on their anchors.
  const ShowcaseAssetCatalog pointDevice({device("phone_island", ShowcaseBounds{{0, 0, 0}, {3, 4, 0}}),
                                          device("dot", ShowcaseBounds{{1, 1, 1}, {1, 1, 1}})});
  EXPECT_EQ(showcaseTemplateDeviceScale(pointDevice, "dot"), 1);
  // The device is known but there is nothing to compare it with.
  const ShowcaseAssetCatalog noReference({device("big", ShowcaseBounds{{-1, -1, -1}, {1, 1, 1}})});
  EXPECT_EQ(showcaseTemplateDeviceScale(noReference, "big"), 1);
}

TEST(ShowcaseTemplates, PreviewAssetName) {
  EXPECT_EQ(showcaseTemplatePreviewAsset("whip_settle"), "assets/appicon_showcase/templates/whip_settle.jpg");
}

TEST(ShowcaseApplyTemplate, DistancesScaleWithTheDeviceBlendingInFromCloseUps) {
  ShowcaseTimeline m = motionOf(6000);
  // The distances hit each part of the blend: 0.32 lies beyond it, 0.11 below it, 0.21 halfway,
  // and 0.12 and 0.30 on its two edges.
  m.orbit = {orbitAt(0, 0.32), orbitAt(1000, 0.11), orbitAt(2000, 0.21), orbitAt(3000, 0.12), orbitAt(4000, 0.30)};
  const auto t = showcaseApplyTemplate(ShowcaseTimeline{}, templateOf(m), kZeroPose, 2);
  ASSERT_EQ(t.orbit.size(), 5u);
  EXPECT_DOUBLE_EQ(t.orbit[0].value.distanceM, 0.64);
  EXPECT_EQ(t.orbit[1].value.distanceM, 0.11);
  // Halfway through the blend the weight is 0.5, so a scale of 2 acts as 1.5 and 0.21 becomes
  // 0.315.
  EXPECT_DOUBLE_EQ(t.orbit[2].value.distanceM, 0.315);
  EXPECT_DOUBLE_EQ(t.orbit[3].value.distanceM, 0.12);
  EXPECT_DOUBLE_EQ(t.orbit[4].value.distanceM, 0.60);
  // Only the distance changes.
  for (std::size_t i = 0; i < t.orbit.size(); ++i) {
    EXPECT_EQ(t.orbit[i].tMs, m.orbit[i].tMs);
    EXPECT_EQ(t.orbit[i].easing, m.orbit[i].easing);
    // Setting both distances to 1 takes them out of the comparison and leaves the anchor, the
    // angles and the rest to be matched.
    EXPECT_EQ(t.orbit[i].value.copyWith({.distanceM = 1}), m.orbit[i].value.copyWith({.distanceM = 1}));
  }

  // Made for one device: never scaled. Scale 1: unchanged.
  EXPECT_EQ(showcaseApplyTemplate(ShowcaseTimeline{}, templateOf(m, "macbook_pro"), kZeroPose, 2).orbit, m.orbit);
  EXPECT_EQ(showcaseApplyTemplate(ShowcaseTimeline{}, templateOf(m), kZeroPose, 1).orbit, m.orbit);
  // The same rule on a real library template, which is bound to macbook_pro.
  const auto lid = showcaseApplyTemplate(ShowcaseTimeline{}, byId("macbook_lid_reveal"), kZeroPose, 3);
  EXPECT_EQ(lid.orbit, byId("macbook_lid_reveal").timeline.orbit);
}

TEST(ShowcaseApplyTemplate, ReplaceKeepsTheSceneChoicesAndTakesTheMotion) {
  // Longer than the template's 6500 ms, so the replace has to shorten the showcase.
  const ShowcaseTimeline current = styled(12000);
  const ShowcaseTemplate& tpl = byId("icon_pop");
  const auto t = showcaseApplyTemplate(current, tpl, kZeroPose, 1);
  EXPECT_EQ(t.settings.durationMs, 6500);
  EXPECT_EQ(t.settings.cameraMode, ShowcaseCameraMode::orbit);
  EXPECT_EQ(t.settings.templateId, std::optional<std::string>("icon_pop"));
  // Everything else the user chose stays.
  ShowcaseSettings expected = current.settings.copyWith(
      {.durationMs = 6500, .cameraMode = ShowcaseCameraMode::orbit, .templateId = "icon_pop"});
  EXPECT_EQ(t.settings, expected);
  EXPECT_EQ(t.orbit, tpl.timeline.orbit);
  EXPECT_EQ(t.lens, tpl.timeline.lens);
  EXPECT_EQ(t.icon, tpl.timeline.icon);
  // The current showcase had a free key. A replace also clears lanes for which the template has no
  // keys, so nothing of the old move plays on.
  EXPECT_TRUE(t.free.empty());
  EXPECT_TRUE(t.fold.empty());
  EXPECT_TRUE(t.device.empty());  // zero rest pose: no device key
  // Blur keys are kept up to the new length.
  EXPECT_EQ(showcaseTemplatesTimesOf(t.blur), (std::vector<std::int64_t>{0}));
}

TEST(ShowcaseApplyTemplate, ReplaceKeepsTheBackdropKeysThatStillFit) {
  auto withBackdrop = [](std::vector<std::pair<std::int64_t, std::uint32_t>> keys) {
    ShowcaseTimeline t = styled(12000);
    // easeIn sets these keys apart from the ease used elsewhere, so the comparisons also show that
    // the user's easing is carried over.
    for (auto [ms, c] : keys) t.backdrop.push_back({ms, ShowcaseBackdropKey{c}, ShowcaseEasing::easeIn()});
    return t;
  };
  const ShowcaseTemplate& tpl = byId("dock_push_in");

  auto kept = showcaseApplyTemplate(withBackdrop({{0, 0xFF111111}, {9000, 0xFF222222}}), tpl, kZeroPose, 1);
  EXPECT_EQ(kept.backdrop, (ShowcaseTrack<ShowcaseBackdropKey>{
                               {0, ShowcaseBackdropKey{0xFF111111}, ShowcaseEasing::easeIn()}}));

  // Neither key fits into 6500 ms, so the one at 7000 moves to 0 with its colour and easing, and
  // the one at 9000 is dropped.
  auto moved = showcaseApplyTemplate(withBackdrop({{7000, 0xFF111111}, {9000, 0xFF222222}}), tpl, kZeroPose, 1);
  EXPECT_EQ(moved.backdrop, (ShowcaseTrack<ShowcaseBackdropKey>{
                                {0, ShowcaseBackdropKey{0xFF111111}, ShowcaseEasing::easeIn()}}));

  // A key exactly at the new length still fits.
  auto both = showcaseApplyTemplate(withBackdrop({{0, 0xFF111111}, {6500, 0xFF222222}}), tpl, kZeroPose, 1);
  EXPECT_EQ(showcaseTemplatesTimesOf(both.backdrop), (std::vector<std::int64_t>{0, 6500}));

  // Without any backdrop keys there is nothing to move to the start, and none may be made up.
  auto none = showcaseApplyTemplate(withBackdrop({}), tpl, kZeroPose, 1);
  EXPECT_TRUE(none.backdrop.empty());
}

TEST(ShowcaseApplyTemplate, RestPoseBecomesADeviceKeyOrOffsetsTheTemplatesOwn) {
  // Only y is set, so the pose lifts the device by 0.12 and leaves its angles alone.
  const ShowcasePoseKey rest{0, 0, 0, 0, 0.12, 0};
  const ShowcaseTimeline current = styled(6000);

  // No device keys in the template: replace adds one key at 0 ms, append adds none.
  const auto replaced = showcaseApplyTemplate(current, byId("macbook_desk_orbit"), rest, 1);
  EXPECT_EQ(replaced.device, (ShowcaseTrack<ShowcasePoseKey>{{0, rest, ShowcaseEasing::ease()}}));
  const auto appended = showcaseApplyTemplate(current, byId("macbook_desk_orbit"), rest, 1, true);
  EXPECT_TRUE(appended.device.empty());

  // The template's own device keys carry the rest pose in both modes.
  const ShowcaseTemplate& front = byId("macbook_front_opening");
  for (bool append : {false, true}) {
    const auto t = showcaseApplyTemplate(current, front, rest, 1, append);
    // An append moves the template's keys behind the 6000 ms of the current showcase; a replace
    // leaves their times alone.
    const std::int64_t shift = append ? 6000 : 0;
    // The counts match in append mode only because the current device lane is empty, so no time is
    // taken, and because no shifted key falls past the end. The assertion also guards the indexing
    // in the loop.
    ASSERT_EQ(t.device.size(), front.timeline.device.size()) << append;
    for (std::size_t i = 0; i < t.device.size(); ++i) {
      const auto& own = front.timeline.device[i];
      EXPECT_EQ(t.device[i].tMs, own.tMs + shift);
      EXPECT_EQ(t.device[i].easing, own.easing);
      EXPECT_EQ(t.device[i].value, own.value.copyWith({.y = own.value.y + 0.12}));
    }
  }

  // Every field of the pose is added.
  ShowcaseTimeline m = motionOf(3000);
  // The six fields hold different numbers, so adding the wrong pair of fields would give a wrong
  // sum. The hold easing must survive the addition.
  m.device = {{0, ShowcasePoseKey{1, 2, 3, 0.1, 0.2, 0.3}, ShowcaseEasing::hold()}};
  const auto summed = showcaseApplyTemplate(ShowcaseTimeline{}, templateOf(m), ShowcasePoseKey{10, 20, 30, 1, 2, 3}, 1);
  EXPECT_EQ(summed.device, (ShowcaseTrack<ShowcasePoseKey>{
                               {0, ShowcasePoseKey{11, 22, 33, 1.1, 2.2, 3.3}, ShowcaseEasing::hold()}}));
}

TEST(ShowcaseApplyTemplate, AppendLengthensTheShowcaseAndShiftsTheMoveAfterIt) {
  ShowcaseTimeline current = styled(6000);
  // styled starts in free mode; this showcase is given orbit mode to go with its orbit keys.
  current.settings = current.settings.copyWith({.cameraMode = ShowcaseCameraMode::orbit});
  current.orbit = {orbitAt(0, 0.5), orbitAt(6000, 0.5)};
  current.lens = {{3000, ShowcaseLensKey{}, ShowcaseEasing::ease()}};
  const ShowcaseTemplate& tpl = byId("dock_push_in");
  const auto t = showcaseApplyTemplate(current, tpl, kZeroPose, 1, true);
  // 6000 ms of the current showcase plus 6500 ms of the template.
  EXPECT_EQ(t.settings.durationMs, 12500);
  // After an append the showcase is no longer just one template, and the id it had before stays in
  // place.
  EXPECT_EQ(t.settings.templateId, std::optional<std::string>("old"));
  EXPECT_EQ(t.settings.cameraMode, ShowcaseCameraMode::orbit);
  // The current key at 6000 ms wins over the template's 0 ms key.
  EXPECT_EQ(showcaseTemplatesTimesOf(t.orbit), (std::vector<std::int64_t>{0, 6000, 10000, 12500}));
  EXPECT_EQ(t.orbit[1], current.orbit[1]);
  EXPECT_EQ(t.orbit[2], (ShowcaseKeyframe<ShowcaseOrbitKey>{10000, tpl.timeline.orbit[1].value,
                                                            tpl.timeline.orbit[1].easing}));
  // Unlike the orbit lane, the lens lane has no key at 6000 ms, so the template's first key is
  // kept there. The others follow at 2400, 4000 and 6500 ms after it.
  EXPECT_EQ(showcaseTemplatesTimesOf(t.lens), (std::vector<std::int64_t>{3000, 6000, 8400, 10000, 12500}));
  EXPECT_EQ(t.lens[1].value, tpl.timeline.lens[0].value);
  // The blur lane is not touched by an append.
  EXPECT_EQ(t.blur, current.blur);
  EXPECT_EQ(t.free, current.free);

  // Orbit keys are added to a showcase in free mode, yet the mode itself must not switch.
  const auto freeMode = showcaseApplyTemplate(styled(6000), tpl, kZeroPose, 1, true);
  EXPECT_EQ(freeMode.settings.cameraMode, ShowcaseCameraMode::free);
}

TEST(ShowcaseApplyTemplate, AppendStopsAtThirtySeconds) {
  const ShowcaseTemplate& tpl = byId("dock_push_in");
  // 26000 plus 6500 ms would be 32500, which is capped at 30000. The orbit key at 4000 lands
  // exactly on the end and stays, while the one at 6500 is dropped.
  const auto t = showcaseApplyTemplate(styled(26000), tpl, kZeroPose, 1, true);
  EXPECT_EQ(t.settings.durationMs, 30000);
  EXPECT_EQ(showcaseTemplatesTimesOf(t.orbit), (std::vector<std::int64_t>{26000, 30000}));
  EXPECT_EQ(showcaseTemplatesTimesOf(t.lens), (std::vector<std::int64_t>{26000, 28400, 30000}));

  // With no room left, the offset equals the end. Only the template's key at 0 ms still fits, and
  // it lands on 30000.
  const auto full = showcaseApplyTemplate(styled(30000), tpl, kZeroPose, 1, true);
  EXPECT_EQ(full.settings.durationMs, 30000);
  EXPECT_EQ(showcaseTemplatesTimesOf(full.orbit), (std::vector<std::int64_t>{30000}));
}

TEST(ShowcaseTimelineApplyTemplate, ReplaceTakesEveryMotionLaneIncludingTheBackdrop) {
  ShowcaseTimeline motion = motionOf(2000);
  motion.settings = motion.settings.copyWith({.cameraMode = ShowcaseCameraMode::free});
  // Applied directly, the motion's backdrop wins over the user's. Keeping the user's keys is the
  // extra work of showcaseApplyTemplate.
  motion.backdrop = {{500, ShowcaseBackdropKey{0xFF00FF00}, ShowcaseEasing::ease()}};
  motion.free = {{0, ShowcaseFreeKey{}, ShowcaseEasing::ease()}};
  ShowcaseTimeline current = styled(6000);
  current.backdrop = {{0, ShowcaseBackdropKey{0xFF0000FF}, ShowcaseEasing::ease()}};
  current.orbit = {orbitAt(0, 0.4)};
  const auto t = current.applyTemplate(motion);
  // The expected settings come from the current ones, so the template id stays "old": this level
  // does not record which template was applied.
  EXPECT_EQ(t.settings, current.settings.copyWith({.durationMs = 2000, .cameraMode = ShowcaseCameraMode::free}));
  EXPECT_EQ(t.backdrop, motion.backdrop);
  // The motion has no orbit keys, so the current one is removed and not merged.
  EXPECT_TRUE(t.orbit.empty());
  EXPECT_EQ(t.free, motion.free);
  EXPECT_EQ(showcaseTemplatesTimesOf(t.blur), (std::vector<std::int64_t>{0}));
}

TEST(ShowcaseTimelineApplyTemplate, AppendShiftsByTheCurrentLengthAndRoundTrips) {
  ShowcaseTimeline current;
  current.settings = current.settings.copyWith({.durationMs = 1000});
  ShowcaseTimeline motion = motionOf(1000);
  motion.orbit = {orbitAt(0, 0.3), orbitAt(1000, 0.3)};
  const auto t = current.applyTemplate(motion, true);
  EXPECT_EQ(t.settings.durationMs, 2000);
  // The current orbit lane has no key at 1000 ms, so the motion's first key is not blocked and
  // both keys arrive.
  EXPECT_EQ(showcaseTemplatesTimesOf(t.orbit), (std::vector<std::int64_t>{1000, 2000}));
  // The appended timeline must survive being written and read back, with shifted keys and the new
  // length intact.
  EXPECT_EQ(t.toJson(), ShowcaseTimeline::fromJson(t.toJson()).toJson());
}

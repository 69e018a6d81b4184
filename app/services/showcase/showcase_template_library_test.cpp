/*
 * Pins the built-in template list down with GoogleTest. One table gives the expected order, names,
 * lengths and key times, and a range test then bounds the authored values. Further tests fix the
 * fold angles and compare four of the moves key by key. The rest check that no two moves are
 * alike, that each call hands out an independent list and that the entry maker drops what is not
 * motion. Adding, moving or retiming an entry therefore means editing the table, and sometimes the
 * position or angles written out further down.
 */
#include "app/services/showcase/showcase_template_library.h"

#include <gtest/gtest.h>

#include <set>

#include "toolkit/core/json_text.h"

using namespace kestrune;

namespace {

using A = ShowcaseAnchor;
using Times = std::vector<std::int64_t>;

// What one library entry must look like, apart from the values in its keys. The lists hold key
// times in milliseconds: an empty list demands an empty track, while {0} demands exactly one key
// at the start.
struct Row {
  const char* id;
  const char* name;
  const char* deviceId;  // null when the template is not made for one device
  bool foldable;
  // Full length of the template, which need not equal the last key time: macbook_opening_pullback
  // lasts 7800 while its last orbit and fold keys sit at 6500.
  std::int64_t ms;
  // Shared by all orbit keys of the entry; a move that switched anchors midway could not be
  // described by a row.
  A anchor;
  Times orbit, lens, device, icon, fold;
};

// Matched to the library by index, so the row order is part of what is tested. A row inserted in
// the wrong place makes every entry from there up to its proper place fail.
const Row kRows[] = {
    {"dock_push_in", "Dock push-in", nullptr, false, 6500, A::iconDock, {0, 4000, 6500}, {0, 2400, 4000, 6500}, {}, {}, {}},
    {"steep_hero", "Steep hero", nullptr, false, 8000, A::iconDock, {0, 5000, 8000}, {0}, {0, 5000, 8000}, {}, {}},
    {"macbook_desk_orbit", "Desk orbit", "macbook_pro", false, 7500, A::deviceCenter, {0, 4100, 7500}, {0}, {}, {}, {0}},
    {"macbook_lid_reveal", "Lid reveal", "macbook_pro", false, 8000, A::deviceCenter, {0, 4700, 8000}, {0}, {}, {},
     {0, 3400, 4800, 8000}},
    {"macbook_opening_pullback", "Opening pullback", "macbook_pro", false, 7800, A::deviceCenter, {0, 450, 6500}, {0},
     {}, {}, {0, 450, 6500}},
    {"macbook_front_opening", "Front opening pullback", "macbook_pro", false, 7800, A::deviceCenter, {0, 450, 6500},
     {0}, {0, 6500}, {}, {0, 450, 6500}},
    {"macbook_keyboard_sweep", "Keyboard sweep", "macbook_pro", false, 6800, A::deviceCenter, {0, 3400, 6800}, {0}, {},
     {}, {0}},
    {"macbook_rear_finish", "Lid emblem orbit", "macbook_pro", false, 7300, A::deviceCenter, {0, 3850, 7300}, {0}, {},
     {}, {0}},
    {"macbook_side_profile", "Side profile glide", "macbook_pro", false, 7000, A::deviceCenter, {0, 3900, 7000}, {0},
     {}, {}, {0}},
    {"macbook_overhead_deck", "Overhead deck", "macbook_pro", false, 7200, A::deviceCenter, {0, 3600, 7200}, {0}, {},
     {}, {0}},
    {"macbook_front_screen_push", "Front screen push-in", "macbook_pro", false, 7400, A::deviceCenter,
     {0, 3900, 7400}, {0}, {}, {}, {0}},
    {"android_profile", "Android profile", "phone_punch", false, 7000, A::deviceCenter, {0, 3500, 7000}, {0}, {}, {},
     {}},
    {"grid_reveal", "Grid reveal", nullptr, false, 8000, A::iconGrid, {0, 5000, 8000}, {0}, {}, {0}, {}},
    {"hero_orbit", "Hero orbit", nullptr, false, 9500, A::iconDock, {0, 3000, 6000, 9500}, {0}, {}, {}, {}},
    {"slow_drift", "Slow drift", nullptr, false, 9500, A::iconDock, {0, 6000, 9500}, {0}, {}, {}, {}},
    {"rack_focus", "Rack focus", nullptr, false, 8000, A::iconDock, {0, 5000, 8000}, {0, 1500, 3500, 5000, 8000}, {},
     {}, {}},
    {"icon_pop", "Icon pop", nullptr, false, 6500, A::iconDock, {0, 4000, 6500}, {0}, {},
     {0, 1200, 1800, 2700, 4000, 6500}, {}},
    {"tilt_turn", "Tilt and turn", nullptr, false, 8000, A::iconDock, {0, 5000, 8000}, {0}, {0, 5000, 8000}, {}, {}},
    {"macro_swing", "Macro swing", nullptr, false, 6000, A::iconDock, {0, 2000, 4000, 6000}, {0}, {}, {}, {}},
    {"low_sweep", "Low sweep", nullptr, false, 9500, A::iconDock, {0, 3000, 6000, 9500}, {0}, {}, {}, {}},
    {"crane_down", "Crane down", nullptr, false, 8000, A::iconDock, {0, 5000, 8000}, {0}, {}, {}, {}},
    {"dutch_pullback", "Dutch pull-back", nullptr, false, 8000, A::iconDock, {0, 5000, 8000}, {0}, {}, {}, {}},
    {"whip_settle", "Whip and settle", nullptr, false, 6500, A::iconDock, {0, 900, 4000, 6500}, {0}, {}, {}, {}},
    {"float", "Float", nullptr, false, 6000, A::iconDock, {0}, {0}, {0, 3000, 6000}, {}, {}},
    {"unfold_reveal", "Unfold reveal", nullptr, true, 6000, A::iconDock, {0, 3500, 6000}, {0}, {}, {}, {0, 3500, 6000}},
    {"screen_orbit", "Screen orbit", nullptr, false, 9000, A::deviceScreen, {0, 3000, 6000, 9000}, {0}, {}, {}, {}},
    {"screen_turn", "Screen turn", nullptr, false, 8000, A::deviceScreen, {0}, {0}, {0, 4000, 8000}, {}, {}},
    {"screen_scroll_down", "Scroll down", nullptr, false, 7000, A::deviceScreen, {0, 4500, 7000}, {0}, {}, {}, {}},
    {"screen_rise_up", "Rise up", nullptr, false, 7000, A::deviceScreen, {0, 4500, 7000}, {0}, {}, {}, {}},
    {"screen_macro_pullback", "Macro pull-back", nullptr, false, 8000, A::deviceScreen, {0, 5000, 8000},
     {0, 5000, 8000}, {}, {}, {}},
    {"screen_side_glide", "Side glide", nullptr, false, 8000, A::deviceScreen, {0, 5000, 8000}, {0}, {}, {}, {}},
    {"screen_leanback_glide", "Lean-back glide", nullptr, false, 8000, A::deviceScreen, {0, 4000, 8000}, {0}, {0}, {},
     {}},
    {"screen_overhead_crane", "Overhead crane", nullptr, false, 8000, A::deviceScreen, {0, 5000, 8000}, {0}, {}, {},
     {}},
    {"screen_dutch_close", "Dutch close-up", nullptr, false, 8000, A::deviceScreen, {0, 5000, 8000}, {0}, {}, {}, {}},
    {"screen_angled_drift", "Angled drift", nullptr, false, 9000, A::deviceScreen, {0, 5000, 9000}, {0},
     {0, 5000, 9000}, {}, {}},
    {"screen_angled_turn", "Angled turn", nullptr, false, 9000, A::deviceScreen, {0, 5000, 9000}, {0},
     {0, 5000, 9000}, {}, {}},
    {"screen_low_hero", "Low hero", nullptr, false, 8000, A::deviceScreen, {0, 5000, 8000}, {0}, {}, {}, {}},
};

// Keeps the track's own order and any repeated times, so comparing the result with a row checks
// the number and order of keys as well as their times.
template <typename K>
Times timesOf(const ShowcaseTrack<K>& track) {
  Times out;
  for (const auto& k : track) out.push_back(k.tMs);
  return out;
}

// Returns a reference into the list it was given. Callers that pass a temporary list must copy
// what they need in the same statement, as the key-by-key tests do with "const auto t =
// byId(...).timeline"; a reference kept past that statement would dangle.
const ShowcaseTemplate& byId(const std::vector<ShowcaseTemplate>& all, const std::string& id) {
  for (const auto& t : all) {
    if (t.id == id) return t;
  }
  // Records a failure without stopping the test, so something must still be returned. The static
  // empty template keeps that reference valid after the function ends.
  ADD_FAILURE() << "no template " << id;
  static const ShowcaseTemplate none;
  return none;
}

// Shortens the expected keys below. The values are positional, and all but the anchor are plain
// doubles, so a swapped pair compiles silently. For example 37, 24, 0, 1.02, 0, -0.06, 36 means
// yaw 37, pitch 24, no roll, distance 1.02, pan (0, -0.06) and focal length 36.
ShowcaseOrbitKey orbitKey(A a, double yaw, double pitch, double roll, double d, double panX, double panY, double f) {
  return ShowcaseOrbitKey{a, yaw, pitch, roll, d, panX, panY, f};
}

}  // namespace

TEST(ShowcaseTemplateLibrary, EntriesInOrderWithTheirLanesLengthsAndRestrictions) {
  const auto library = showcaseTemplateLibrary();
  // Must be fatal: the loop runs over the library's size and indexes kRows with it, so a longer
  // library would read past the end of the table.
  ASSERT_EQ(library.size(), std::size(kRows));
  for (std::size_t i = 0; i < library.size(); ++i) {
    const Row& row = kRows[i];
    const ShowcaseTemplate& t = library[i];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(t.id, row.id);
    EXPECT_EQ(t.name, row.name);
    // A null id in the row stands for an empty optional; it has to be turned into one here because
    // a std::string cannot be built from a null pointer.
    EXPECT_EQ(t.deviceId, row.deviceId ? std::optional<std::string>(row.deviceId) : std::nullopt);
    EXPECT_EQ(t.foldable, row.foldable);
    EXPECT_EQ(t.timeline.settings.durationMs, row.ms);
    EXPECT_EQ(t.timeline.settings.cameraMode, ShowcaseCameraMode::orbit);
    EXPECT_EQ(timesOf(t.timeline.orbit), row.orbit);
    EXPECT_EQ(timesOf(t.timeline.lens), row.lens);
    EXPECT_EQ(timesOf(t.timeline.device), row.device);
    EXPECT_EQ(timesOf(t.timeline.icon), row.icon);
    EXPECT_EQ(timesOf(t.timeline.fold), row.fold);
    EXPECT_TRUE(t.timeline.free.empty());
    EXPECT_TRUE(t.timeline.backdrop.empty());
    EXPECT_TRUE(t.timeline.blur.empty());
    // An empty orbit track would slip through this loop, but the time comparison above rules it
    // out, since every row lists at least one orbit key.
    for (const auto& k : t.timeline.orbit) EXPECT_EQ(k.value.anchor, row.anchor) << k.tMs;
    // Stored motion-only: nothing but the length and the camera mode differs from the defaults.
    EXPECT_EQ(t.timeline, showcaseMotionOnly(t.timeline));
    EXPECT_EQ(t.timeline.settings.toJson(),
              ShowcaseSettings{}.copyWith({.durationMs = row.ms, .cameraMode = ShowcaseCameraMode::orbit}).toJson());
  }
}

// Guards the limits that hold across the library, so a new entry is checked without its own test.
// A value outside them fails even when the table row matches, because the table knows only times,
// not poses.
TEST(ShowcaseTemplateLibrary, AuthoredKeysStayInsideTheLibraryRanges) {
  const std::set<ShowcaseEasingKind> allowed{ShowcaseEasingKind::ease, ShowcaseEasingKind::easeInOut,
                                             ShowcaseEasingKind::easeOut, ShowcaseEasingKind::hold};
  for (const auto& t : showcaseTemplateLibrary()) {
    SCOPED_TRACE(t.id);
    const bool laptop = t.deviceId == std::optional<std::string>("macbook_pro");
    // Both the laptop and the phone_punch entry are framed from farther off and get the wider
    // distance range. The lens and fold limits further down depend on the laptop alone.
    const bool wholeDevice = laptop || t.deviceId == std::optional<std::string>("phone_punch");
    for (const auto& k : t.timeline.orbit) {
      if (wholeDevice) {
        EXPECT_GE(k.value.distanceM, 0.4) << k.tMs;
        EXPECT_LE(k.value.distanceM, 1.45) << k.tMs;
      } else {
        EXPECT_GE(k.value.distanceM, 0.08) << k.tMs;
        EXPECT_LE(k.value.distanceM, 0.8) << k.tMs;
      }
      EXPECT_GE(k.value.focalMm, 35) << k.tMs;
      EXPECT_LE(k.value.focalMm, 85) << k.tMs;
      // Strict on both sides, so a pitch of exactly 89 or -89 fails too, unlike the inclusive
      // limits above.
      EXPECT_GT(k.value.pitchDeg, -89);
      EXPECT_LT(k.value.pitchDeg, 89);
      // Only the first key of whip_settle is exempt, as it carries a custom bezier curve. The
      // later keys of that template must still use one of the allowed kinds.
      if (t.id != "whip_settle" || k.tMs != 0) {
        EXPECT_TRUE(allowed.count(k.easing.kind())) << k.tMs;
      }
    }
    for (const auto& k : t.timeline.lens) {
      // The laptop entries need a smaller aperture, f/5.6 or above, where the others may open to
      // f/1.8. The bound is inclusive, and macbook_lid_reveal sits right on it with 5.6.
      EXPECT_GE(k.value.fStop, laptop ? 5.6 : 1.8) << k.tMs;
      EXPECT_LE(k.value.fStop, 8) << k.tMs;
      EXPECT_FALSE(k.value.focusPoint.has_value());
      EXPECT_TRUE(allowed.count(k.easing.kind())) << k.tMs;
    }
    for (const auto& k : t.timeline.device) {
      EXPECT_LE(std::abs(k.value.yawDeg), 29) << k.tMs;
      EXPECT_GE(k.value.pitchDeg, -31) << k.tMs;
      EXPECT_LE(k.value.pitchDeg, 6) << k.tMs;
      EXPECT_LE(std::abs(k.value.rollDeg), 11) << k.tMs;
      // Limits each axis separately, not the length of the combined offset.
      for (double offset : {k.value.x, k.value.y, k.value.z}) EXPECT_LE(std::abs(offset), 0.012) << k.tMs;
      EXPECT_TRUE(allowed.count(k.easing.kind())) << k.tMs;
    }
    for (const auto& k : t.timeline.fold) {
      // The angle limits apply to the laptop hinge only: unfold_reveal runs from 0 to 180 and
      // back, which would break both ends of 3 to 108.
      if (laptop) {
        EXPECT_GE(k.value.angleDeg(), 3) << k.tMs;
        EXPECT_LE(k.value.angleDeg(), 108) << k.tMs;
      }
      EXPECT_TRUE(allowed.count(k.easing.kind())) << k.tMs;
    }
    for (const auto& k : t.timeline.icon) EXPECT_TRUE(allowed.count(k.easing.kind())) << k.tMs;
  }
}

TEST(ShowcaseTemplateLibrary, FixedFoldAnglesOfTheLaptopAndTheFoldable) {
  const auto library = showcaseTemplateLibrary();
  // One angle per fold key, in time order, for each row of kRows that has fold times. Read with
  // the times there, macbook_lid_reveal goes from 4 at 0 ms to 108 at 3400, stays at 108 until
  // 4800 and is back at 4 by 8000. The angles are compared exactly, with no tolerance.
  const std::pair<const char*, std::vector<double>> cases[] = {
      {"macbook_desk_orbit", {105}},          {"macbook_lid_reveal", {4, 108, 108, 4}},
      {"macbook_opening_pullback", {3, 3, 105}}, {"macbook_front_opening", {3, 3, 105}},
      {"macbook_keyboard_sweep", {82}},       {"macbook_rear_finish", {98}},
      {"macbook_side_profile", {48}},         {"macbook_overhead_deck", {108}},
      {"macbook_front_screen_push", {100}},   {"unfold_reveal", {0, 180, 0}},
  };
  for (const auto& [id, angles] : cases) {
    std::vector<double> got;
    for (const auto& k : byId(library, id).timeline.fold) got.push_back(k.value.angleDeg());
    EXPECT_EQ(got, angles) << id;
  }
}

// Compares each pair once, by track contents alone. Name, length and settings are left out on
// purpose of the condition, so a copy of a move under a new id or with another duration still
// fails. Matching times are fine as long as a value or easing differs: screen_angled_drift and
// screen_angled_turn have the same times in every lane.
TEST(ShowcaseTemplateLibrary, EveryMoveIsItsOwn) {
  const auto library = showcaseTemplateLibrary();
  for (std::size_t i = 0; i < library.size(); ++i) {
    for (std::size_t j = i + 1; j < library.size(); ++j) {
      ShowcaseTimeline a = library[i].timeline, b = library[j].timeline;
      EXPECT_FALSE(a.orbit == b.orbit && a.lens == b.lens && a.device == b.device && a.icon == b.icon &&
                   a.fold == b.fold)
          << library[i].id << " and " << library[j].id;
    }
  }
}

// The camera closes in from 0.32 to 0.11 by 4000 ms and then returns to the pose it started from.
// The lens reaches its middle value of 0 earlier, at 2400, and holds it until the camera arrives;
// the repeated key at 4000 is what creates that hold.
TEST(ShowcaseTemplateLibrary, DockPushInKeyByKey) {
  const auto t = byId(showcaseTemplateLibrary(), "dock_push_in").timeline;
  const auto wide = orbitKey(A::iconDock, 38, -26, 0, 0.32, 0, 0, 50);
  EXPECT_EQ(t.orbit, (ShowcaseTrack<ShowcaseOrbitKey>{
                         {0, wide, ShowcaseEasing::ease()},
                         {4000, orbitKey(A::iconDock, 22, -16, 0, 0.11, 0, 0, 70), ShowcaseEasing::easeInOut()},
                         {6500, wide, ShowcaseEasing::ease()}}));
  EXPECT_EQ(t.lens, (ShowcaseTrack<ShowcaseLensKey>{{0, {2.8, 0.12, std::nullopt}, ShowcaseEasing::ease()},
                                                   {2400, {2.8, 0, std::nullopt}, ShowcaseEasing::ease()},
                                                   {4000, {2.8, 0, std::nullopt}, ShowcaseEasing::easeInOut()},
                                                   {6500, {2.8, 0.12, std::nullopt}, ShowcaseEasing::ease()}}));
}

// An easing shapes the stretch that begins at its key, so the bezier on key 0 governs the swing
// from yaw -55 to 18. Its last control value, 1.12, lies above 1 and lets the curve overshoot:
// over that span of 73 degrees, a curve value of 1.01 would give about 18.7. The sample at 800 ms
// checks that this excess is not clamped away.
TEST(ShowcaseTemplateLibrary, WhipSettleKeyByKeyWithItsOvershootingCurve) {
  const auto library = showcaseTemplateLibrary();
  const ShowcaseTemplateCatalog catalog{library};
  const ShowcaseTemplate* whip = catalog["whip_settle"];
  ASSERT_NE(whip, nullptr);
  // The lookup must point into the catalog's own list, not at a copy, so the pointer is good only
  // while the catalog lives. 22 is the zero-based place of whip_settle in kRows and shifts when an
  // entry is added or removed before it.
  EXPECT_EQ(whip, &catalog.templates[22]);
  const auto start = orbitKey(A::iconDock, -55, -14, 0, 0.30, 0, 0, 50);
  EXPECT_EQ(whip->timeline.orbit,
            (ShowcaseTrack<ShowcaseOrbitKey>{
                {0, start, ShowcaseEasing::bezier(0.3, 0, 0.2, 1.12)},
                {900, orbitKey(A::iconDock, 18, -16, 0, 0.22, 0, 0, 50), ShowcaseEasing::easeOut()},
                {4000, orbitKey(A::iconDock, 26, -14, 0, 0.20, 0, 0, 50), ShowcaseEasing::easeInOut()},
                {6500, start, ShowcaseEasing::ease()}}));
  EXPECT_EQ(whip->timeline.lens, (ShowcaseTrack<ShowcaseLensKey>{{0, {2.8, 0, std::nullopt}, ShowcaseEasing::ease()}}));
  // The curve carries the camera past its 900 ms yaw before it settles.
  EXPECT_GT(ShowcaseOrbitKey::sample(whip->timeline.orbit, 800).yawDeg, 18);

  // The custom curve must survive export as its four control values. Comparing parsed JSON keeps
  // spacing and number formatting out of the check.
  const auto json = whip->toJson();
  EXPECT_EQ(json["timeline"]["tracks"]["orbit"][0]["e"],
            toolkit::parseJsonText<nlohmann::ordered_json>(R"({"bezier": [0.3, 0, 0.2, 1.12]})"));
}

TEST(ShowcaseTemplateLibrary, IconPopKeyByKey) {
  const auto t = byId(showcaseTemplateLibrary(), "icon_pop").timeline;
  const auto start = orbitKey(A::iconDock, 18, -12, 0, 0.14, 0, 0, 70);
  EXPECT_EQ(t.orbit, (ShowcaseTrack<ShowcaseOrbitKey>{
                         {0, start, ShowcaseEasing::ease()},
                         {4000, orbitKey(A::iconDock, 14, -10, 0, 0.12, 0, 0, 70), ShowcaseEasing::easeInOut()},
                         {6500, start, ShowcaseEasing::ease()}}));
  EXPECT_EQ(t.lens, (ShowcaseTrack<ShowcaseLensKey>{{0, {2.8, 0, std::nullopt}, ShowcaseEasing::ease()}}));
  // Time, scale, glow and easing of each key. The key at 1200 repeats the one at 0, so the icon
  // rests before it jumps to 1.6 at 1800; it then eases down through 1.15 and 1.1 and ends as it
  // began.
  const std::tuple<std::int64_t, double, double, ShowcaseEasing> icon[] = {
      {0, 1, 0, ShowcaseEasing::ease()},          {1200, 1, 0, ShowcaseEasing::easeOut()},
      {1800, 1.6, 0.8, ShowcaseEasing::easeInOut()}, {2700, 1.15, 0.3, ShowcaseEasing::ease()},
      {4000, 1.1, 0.2, ShowcaseEasing::easeInOut()}, {6500, 1, 0, ShowcaseEasing::ease()}};
  // Fatal because the loop below indexes the expected array by the track's size.
  ASSERT_EQ(t.icon.size(), std::size(icon));
  for (std::size_t i = 0; i < t.icon.size(); ++i) {
    const auto& [ms, scale, glow, easing] = icon[i];
    ShowcaseIconKey k;
    k.slot = ShowcaseIconSlot::dock;
    k.scale = scale;
    k.glow = glow;
    EXPECT_EQ(t.icon[i], (ShowcaseKeyframe<ShowcaseIconKey>{ms, k, easing})) << ms;
  }
}

// The camera reaches its second pose at 4700, while the lid is held at 108 between 3400 and 4800,
// so the two moves turn back almost together. The easing of a last key is compared as well,
// although no later key follows it.
TEST(ShowcaseTemplateLibrary, LidRevealKeyByKey) {
  const auto t = byId(showcaseTemplateLibrary(), "macbook_lid_reveal").timeline;
  const auto start = orbitKey(A::deviceCenter, 37, 24, 0, 1.02, 0, -0.06, 36);
  EXPECT_EQ(t.orbit, (ShowcaseTrack<ShowcaseOrbitKey>{
                         {0, start, ShowcaseEasing::ease()},
                         {4700, orbitKey(A::deviceCenter, 12, 16, 0, 1.16, 0, -0.06, 36), ShowcaseEasing::easeInOut()},
                         {8000, start, ShowcaseEasing::easeInOut()}}));
  EXPECT_EQ(t.lens, (ShowcaseTrack<ShowcaseLensKey>{{0, {5.6, 0, std::nullopt}, ShowcaseEasing::ease()}}));
  EXPECT_EQ(t.fold, (ShowcaseTrack<ShowcaseFoldKey>{{0, ShowcaseFoldKey(4), ShowcaseEasing::ease()},
                                                   {3400, ShowcaseFoldKey(108), ShowcaseEasing::easeInOut()},
                                                   {4800, ShowcaseFoldKey(108), ShowcaseEasing::ease()},
                                                   {8000, ShowcaseFoldKey(4), ShowcaseEasing::easeInOut()}}));
}

// Removes one entry and renames another in the first list, then expects the second to be complete
// and unchanged. A library that handed out shared storage would show up as a short list or a
// changed name.
TEST(ShowcaseTemplateLibrary, EachCallGivesANewList) {
  auto first = showcaseTemplateLibrary();
  first.erase(first.begin());
  first.front().name = "changed";
  const auto second = showcaseTemplateLibrary();
  ASSERT_EQ(second.size(), std::size(kRows));
  EXPECT_EQ(second.front().name, "Dock push-in");
}

// Feeds in a timeline that mixes motion with things to be dropped: a square aspect, a look id and
// a backdrop key. The duration must survive.
TEST(ShowcaseTemplateLibrary, EntryMakerStoresTheMotionOnly) {
  ShowcaseTimeline full;
  full.settings = full.settings.copyWith({.durationMs = 7000, .aspect = ShowcaseAspect::square, .lookId = "x"});
  full.backdrop = {{0, ShowcaseBackdropKey{0xFF112233}, ShowcaseEasing::ease()}};
  full.orbit = {{0, ShowcaseOrbitKey{}, ShowcaseEasing::ease()}};
  const auto t = libraryTemplate("x", "X", full, "phone_punch", true);
  EXPECT_EQ(t.id, "x");
  EXPECT_EQ(t.name, "X");
  EXPECT_EQ(t.deviceId, std::optional<std::string>("phone_punch"));
  EXPECT_TRUE(t.foldable);
  // Ties the entry maker to showcaseMotionOnly. The checks after it name concrete results, so they
  // would still catch a mistake that both sides of this comparison shared.
  EXPECT_EQ(t.timeline, showcaseMotionOnly(full));
  EXPECT_TRUE(t.timeline.backdrop.empty());
  EXPECT_EQ(t.timeline.settings.aspect, ShowcaseSettings{}.aspect);
  EXPECT_EQ(t.timeline.settings.durationMs, 7000);
}

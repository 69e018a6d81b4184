/*
 * Checks how a ShowcaseTimeline is read from JSON, written back, sampled between keys and edited.
 * The reading tests feed raw text or hand-built Json through fromJson and pin which keys are
 * dropped, which fields fall back or are clamped, and the exact output order. The sampling tests
 * call the static sample functions on small tracks whose results can be worked out by hand. The
 * edit tests rely on edits returning a new timeline, so one starting value can serve several
 * independent edits. Key times are compared as plain lists, which checks order and survivors in
 * one step.
 */
#include "app/services/showcase/showcase_timeline.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// The ordered Json type keeps object members in insertion order, so the tests can compare dumped
// text and key order as well as values.
ShowcaseTimeline showcaseTimelineRead(const char* text) {
  return ShowcaseTimeline::fromJson(toolkit::parseJsonText<Json>(text));
}

// Reduces a track of whatever key kind to its times, in stored order, so one comparison shows
// sorting, dropped keys and duplicates together.
template <typename K>
std::vector<std::int64_t> times(const ShowcaseTrack<K>& track) {
  std::vector<std::int64_t> t;
  for (const auto& k : track) t.push_back(k.tMs);
  return t;
}

// Input that parses but is not an object falls back to the default timeline instead of throwing.
TEST(ShowcaseTimelineTest, NonObjectsGiveTheDefaultTimeline) {
  for (const char* text : {"null", "[1, 2]", R"("text")"}) EXPECT_EQ(showcaseTimelineRead(text), ShowcaseTimeline{}) << text;
  Json j = ShowcaseTimeline{}.toJson();
  // Comparing dumps, not Json values, also fixes the order "v", "settings", "tracks", and shows
  // that "tracks" is written as an empty object even when no track has keys.
  EXPECT_EQ(j.dump(), Json({{"v", 1}, {"settings", ShowcaseSettings{}.toJson()}, {"tracks", Json::object()}}).dump());
}

// A key needs a time and an object value, but the fields inside may be missing: the angle falls
// back to 180 and the easing to ease. Writing then spells both out, with the angle as a
// floating-point 180.0.
TEST(ShowcaseTimelineTest, FoldKeyWithEmptyValue) {
  auto t = showcaseTimelineRead(R"({"tracks": {"fold": [{"t": 10, "v": {}}]}})");
  ASSERT_EQ(t.fold.size(), 1u);
  EXPECT_EQ(t.fold[0].tMs, 10);
  EXPECT_EQ(t.fold[0].value.angleDeg(), 180);
  EXPECT_EQ(t.fold[0].easing, ShowcaseEasing::ease());
  Json j = t.toJson();
  EXPECT_EQ(j["tracks"].dump(), R"({"fold":[{"t":10,"e":"ease","v":{"angle":180.0}}]})");
}

// Times are rounded first and range-checked afterwards, against the default duration of 6000 ms.
// So 6000.4 becomes 6000 and stays, while 6000.5 rounds past the end and is dropped; -0.4 becomes
// 0, while -0.6 rounds to -1 and is dropped. Out-of-range keys are discarded, not moved to the
// nearest end.
TEST(ShowcaseTimelineTest, TimesAreRoundedCheckedAndDeduplicated) {
  struct Case { const char* tracks; std::vector<std::int64_t> expected; };
  // The later cases mix good and bad elements to show that a bad one costs only itself: 1e300 and
  // the largest unsigned 64-bit number vanish while 5 stays. 2999.6 rounds to 3000 and collides
  // with the key already there, and the result comes out sorted although 3000 was listed first. A
  // value that is not an object, a bare number and a key without a time are skipped too.
  for (const auto& c : {
           Case{R"([{"t": 6000.4, "v": {}}])", {6000}},
           Case{R"([{"t": 6000.5, "v": {}}])", {}},
           Case{R"([{"t": -0.4, "v": {}}])", {0}},
           Case{R"([{"t": -0.6, "v": {}}])", {}},
           Case{R"([{"t": "100", "v": {}}])", {}},
           Case{R"([{"t": 1e300, "v": {}}, {"t": 18446744073709551615, "v": {}}, {"t": 5, "v": {}}])", {5}},
           Case{R"([{"t": 3000, "v": {"angle": 1}}, {"t": 1000.2, "v": {}}, {"t": 2999.6, "v": {"angle": 2}}])", {1000, 3000}},
           Case{R"([{"t": 10, "v": 3}, 4, {"v": {}}, {"t": 20, "v": {}}])", {20}},
       }) {
    std::string text = std::string(R"({"tracks": {"fold": )") + c.tracks + "}}";
    EXPECT_EQ(times(showcaseTimelineRead(text.c_str()).fold), c.expected) << c.tracks;
  }
  // The key at 1000 sorts to the front, so index 1 holds the survivor of the two keys that land on
  // 3000.
  auto dup = showcaseTimelineRead(R"({"tracks": {"fold": [{"t": 3000, "v": {"angle": 1}}, {"t": 1000, "v": {}}, {"t": 2999.6, "v": {"angle": 2}}]}})");
  EXPECT_EQ(dup.fold[1].value.angleDeg(), 1);  // the first element with that time wins
}

// Built as Json values because JSON text has no spelling for infinity or NaN. The valid key at 7
// shows that reading goes on past the skipped ones.
TEST(ShowcaseTimelineTest, NonFiniteTimesAreSkipped) {
  Json tracks = {{"fold", {{{"t", std::numeric_limits<double>::infinity()}, {"v", Json::object()}},
                           {{"t", std::numeric_limits<double>::quiet_NaN()}, {"v", Json::object()}},
                           {{"t", 7}, {"v", Json::object()}}}}};
  auto t = ShowcaseTimeline::fromJson(Json{{"tracks", tracks}});
  EXPECT_EQ(times(t.fold), (std::vector<std::int64_t>{7}));
}

// A colour needs six hex digits, with or without "#". A malformed colour drops the whole key,
// unlike the fold angle, which falls back to a default when missing.
TEST(ShowcaseTimelineTest, BackdropColours) {
  auto t = showcaseTimelineRead(R"({"tracks": {"backdrop": [{"t": 0, "v": {"color": "#12345"}}, {"t": 10, "v": {"color": "a0b1c2"}},
                                             {"t": 20, "v": {"color": 5}}]}})");
  ASSERT_EQ(t.backdrop.size(), 1u);
  EXPECT_EQ(t.backdrop[0].value.color, 0xFFA0B1C2u);
  // Output is normalised to "#" and upper-case digits. Alpha is not written; reading sets it to
  // FF.
  EXPECT_EQ(t.toJson()["tracks"]["backdrop"][0]["v"]["color"], "#A0B1C2");
}

// Numbers outside their range move to the nearest limit, while values of the wrong shape fall back
// to the field's default. The key itself survives in both cases.
TEST(ShowcaseTimelineTest, ReadClamps) {
  auto t = showcaseTimelineRead(R"({"tracks": {
      "orbit": [{"t": 0, "v": {"pitch": 120, "distance": 0, "focal": 5, "yaw": 725, "anchor": "deviceScreen"}}],
      "lens": [{"t": 0, "v": {"fStop": 0.5, "focusPoint": [1, "x", 2]}}],
      "icon": [{"t": 0, "v": {"scale": 9, "glow": -1, "slot": "grid"}}],
      "free": [{"t": 0, "v": {"position": [1, 2], "target": [1, 2, 3]}}]}})");
  const auto& o = t.orbit[0].value;
  EXPECT_EQ(o.pitchDeg, 89);
  EXPECT_EQ(o.distanceM, 0.03);
  EXPECT_EQ(o.focalMm, 10);
  // Yaw has no range, so two full turns plus 5 degrees stay 725 and are not reduced to 5.
  EXPECT_EQ(o.yawDeg, 725);
  // "deviceScreen" is the enumerator's spelling, not the JSON id "device.screen", so the anchor
  // falls back to its default.
  EXPECT_EQ(o.anchor, ShowcaseAnchor::deviceCenter);
  EXPECT_EQ(t.lens[0].value.fStop, 1);
  // One non-numeric component voids the whole point. The absent point is then left out of the
  // output, not written as null.
  EXPECT_FALSE(t.lens[0].value.focusPoint);
  EXPECT_FALSE(t.lens[0].value.toJson().contains("focusPoint"));
  EXPECT_EQ(t.icon[0].value.scale, 4);
  EXPECT_EQ(t.icon[0].value.glow, 0);
  EXPECT_EQ(t.icon[0].value.slot, ShowcaseIconSlot::grid);
  // Two components are too few for a vector, so the entire default position is used and the 1 and
  // 2 are not kept.
  EXPECT_EQ(t.free[0].value.position, (ShowcaseVector3{0, 0, 0.36}));
  EXPECT_EQ(t.free[0].value.target, (ShowcaseVector3{1, 2, 3}));
}

// Anchors have two spellings: the dotted id used in JSON, and the enum-style name from toString.
// Only the dotted one parses; unknown text and non-strings give an empty result, which leaves the
// fallback to the caller.
TEST(ShowcaseTimelineTest, AnchorIds) {
  EXPECT_EQ(showcaseAnchorParse(Json("device.screen")), ShowcaseAnchor::deviceScreen);
  EXPECT_FALSE(showcaseAnchorParse(Json("deviceScreen")));
  EXPECT_FALSE(showcaseAnchorParse(Json(3)));
  EXPECT_EQ(toString(ShowcaseAnchor::iconDock), "ShowcaseAnchor.iconDock");
  EXPECT_EQ(ShowcaseOrbitKey{ShowcaseAnchor::iconGrid}.toJson()["anchor"], "icon.grid");
  EXPECT_EQ(toString(ShowcaseTrackId::camera), "ShowcaseTrackId.camera");
}

// Fold and blur keys accept out-of-range arguments but expose, write, compare and hash the clamped
// values. Equal keys must hash alike, so the hash has to follow the clamped 180 and not the 200
// passed in.
TEST(ShowcaseTimelineTest, ClampedKindsCompareByReadValues) {
  EXPECT_EQ(ShowcaseFoldKey(200).toJson()["angle"], 180.0);
  EXPECT_EQ(ShowcaseFoldKey(200), ShowcaseFoldKey(180));
  EXPECT_EQ(ShowcaseFoldKey(200).hashCode(), ShowcaseFoldKey(180).hashCode());
  ShowcaseBlurKey wide(0.5, 0.5, 2, 0.5, 0.012), capped(0.5, 0.5, 1.5, 0.5, 0.012);
  EXPECT_EQ(wide.toJson()["radius"], 1.5);
  EXPECT_EQ(wide, capped);
  // A copy is clamped as well: 3 reads back as 1.
  EXPECT_EQ(wide.copyWith({.cx = 3}).cx(), 1.0);
  // Removing the focus point takes a flag of its own in the patch passed to copyWith.
  EXPECT_EQ(ShowcaseLensKey(ShowcaseLensKey{4, 0, ShowcaseVector3{1, 2, 3}}.copyWith({.clearFocusPoint = true})).focusPoint,
            std::nullopt);
}

// The order of tracks in the output is fixed by the writer, not by the order of assignment: orbit
// is filled after fold here, yet comes out first.
TEST(ShowcaseTimelineTest, WritingOnlyNonEmptyTracksInOrder) {
  ShowcaseTimeline t;
  t.fold = {{100, ShowcaseFoldKey(90)}};
  EXPECT_EQ(t.toJson()["tracks"].size(), 1u);
  EXPECT_TRUE(t.toJson()["tracks"].contains("fold"));
  t.orbit = {{0, ShowcaseOrbitKey{}}};
  t.blur = {{0, ShowcaseBlurKey{}}};
  std::vector<std::string> keys;
  // Kept in a local because toJson returns a new object on each call; begin and end taken from two
  // calls would belong to different containers.
  Json tracks = t.toJson()["tracks"];
  for (auto it = tracks.begin(); it != tracks.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"orbit", "fold", "blur"}));
  Json key = tracks["orbit"][0];
  keys.clear();
  for (auto it = key.begin(); it != key.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"t", "e", "v"}));
}

// Fills all eight tracks, including both camera tracks although the mode is free, so a round trip
// shows that the inactive one is kept too. Values stay inside the read limits and times are sorted
// and within the duration; otherwise reading back would change them and the equality checks would
// fail.
ShowcaseTimeline fullTimeline() {
  ShowcaseTimeline t;
  // The 8000 ms duration matters: the last lens key sits exactly at 8000, which is still a valid
  // time, but would be dropped under the 6000 ms default.
  t.settings = ShowcaseSettings::fromJson(
      toolkit::parseJsonText<Json>(R"({"duration": 8000, "camera": "free", "blurMode": "region"})"));
  // The curve's second and fourth numbers lie outside 0 to 1, and must come back from JSON
  // unchanged.
  t.orbit = {{0, ShowcaseOrbitKey{ShowcaseAnchor::iconDock, 10, 20, 30, 0.5, 0.1, 0.2, 35}, ShowcaseEasing::linear()},
             {4000, ShowcaseOrbitKey{}, ShowcaseEasing::bezier(0.1, 1.2, 0.8, -0.1)}};
  t.free = {{500, ShowcaseFreeKey{{1, 2, 3}, {0, 0.5, 0}, 5, 85}, ShowcaseEasing::hold()}};
  t.lens = {{0, ShowcaseLensKey{2.8, 0.01, ShowcaseVector3{0.1, 0.2, 0.3}}}, {8000, ShowcaseLensKey{}}};
  t.device = {{1000, ShowcasePoseKey{10, 20, 30, 0.1, 0.2, 0.3}, ShowcaseEasing::easeInOut()}};
  t.icon = {{0, ShowcaseIconKey{ShowcaseIconSlot::grid, 1.5, 0.1, -0.1, 0.5, 0.8}}};
  // Alpha has to be FF here, because the JSON form carries only the six colour digits.
  t.backdrop = {{0, ShowcaseBackdropKey{0xFF102030}}, {2000, ShowcaseBackdropKey{}}};
  t.fold = {{3000, ShowcaseFoldKey(45), ShowcaseEasing::easeOut()}};
  t.blur = {{0, ShowcaseBlurKey(0.2, 0.3, 0.4, 0.6, 0.02)}};
  return t;
}

// Compares the dumped text as well as the objects, since a change in member order would not show
// up in object equality.
TEST(ShowcaseTimelineTest, FullAndMinimalRoundTrips) {
  for (const auto& t : {fullTimeline(), ShowcaseTimeline{}}) {
    Json j = t.toJson();
    auto back = ShowcaseTimeline::fromJson(toolkit::parseJsonText<Json>(j.dump()));
    EXPECT_EQ(back, t);
    EXPECT_EQ(back.hashCode(), t.hashCode());
    EXPECT_EQ(back.toJson().dump(), j.dump());
  }
}

// The original fold key eases with easeOut, so switching to linear is a real change while time and
// value stay the same. The difference must reach the comparison of whole timelines.
TEST(ShowcaseTimelineTest, EasingTakesPartInEquality) {
  auto a = fullTimeline();
  auto b = a;
  b.fold[0] = b.fold[0].copyWith(ShowcaseEasing::linear());
  EXPECT_NE(a.fold[0], b.fold[0]);
  EXPECT_NE(a, b);
}

// Puts one bad value at a time into many fields at once. Reading must not throw, and what it
// yields must be stable: writing, reading and writing again gives the same text.
TEST(ShowcaseTimelineTest, HostileValuesNeverBreakReadingOrWriting) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The last number is the smallest signed 64-bit integer. It is written as a subtraction because
  // 9223372036854775808 does not fit in a long long, so it cannot simply be negated.
  for (const Json& bad : {Json(nullptr), Json(true), Json(inf), Json(nan), Json(-inf), Json("x"), Json::array(),
                          Json::object(), Json(18446744073709551615ull), Json(-9223372036854775807ll - 1)}) {
    // Mixes fields from several key kinds, so the same object can be put on each track.
    Json key = {{"t", bad}, {"e", bad}, {"v", {{"yaw", bad}, {"angle", bad}, {"color", bad}, {"position", bad},
                                               {"focusPoint", {bad, bad, bad}}, {"radius", bad}}}};
    Json settings = {{"duration", bad}, {"fps", bad}, {"decoyIcons", {bad, "a"}}, {"decoyNames", {{"a", bad}}},
                     {"props", {{"count", bad}, {"seed", bad}, {"families", {"rocks"}}, {"tint", bad}}},
                     {"grade", {{"exposure", bad}}}, {"light", {{"elevation", bad}}}, {"seedBackdrop", bad},
                     {"screen", {{"mode", "video"}, {"path", "v.mp4"}, {"startMs", bad}}}};
    Json tracks = Json::object();
    for (const char* name : {"orbit", "free", "lens", "device", "icon", "backdrop", "fold", "blur"}) {
      // The second key has a valid time of 1, so each track holds something readable even when the
      // bad time gets the first key dropped.
      tracks[name] = {key, {{"t", 1}, {"v", {{"yaw", bad}}}}};
    }
    auto t = ShowcaseTimeline::fromJson(Json{{"v", bad}, {"settings", settings}, {"tracks", tracks}});
    // The library dumps infinity and NaN as null. A non-finite number that slipped through reading
    // would therefore tend to show up as a text difference after the second read.
    std::string text = t.toJson().dump();
    auto again = ShowcaseTimeline::fromJson(toolkit::parseJsonText<Json>(text));
    EXPECT_EQ(again.toJson().dump(), text) << bad.dump();
    // Whatever the bad duration was, the result stays between 1000 and 30000 ms.
    EXPECT_GE(t.settings.durationMs, 1000);
    EXPECT_LE(t.settings.durationMs, 30000);
    EXPECT_TRUE(t.fold.size() == 1 || t.fold.size() == 2) << bad.dump();
  }
}

// ---- sampling ----

TEST(ShowcaseSamplingTest, EmptyTracksGiveDefaults) {
  // With no keys to sample, the result is the default key of that kind, whatever the time.
  EXPECT_EQ(ShowcaseOrbitKey::sample({}, 100), ShowcaseOrbitKey{});
  EXPECT_EQ(ShowcaseBackdropKey::sample({}, 100).color, 0xFFE8E4DCu);
  EXPECT_EQ(ShowcaseFreeKey::sample({}, 0), ShowcaseFreeKey{});
  EXPECT_EQ(ShowcaseLensKey::sample({}, 0), ShowcaseLensKey{});
  EXPECT_EQ(ShowcaseIconKey::sample({}, 0), ShowcaseIconKey{});
  EXPECT_EQ(ShowcaseFoldKey::sample({}, 0).angleDeg(), 180);
  EXPECT_EQ(ShowcaseBlurKey::sample({}, 0).strength(), 0.012);
}

// Before, at and after a lone key the result is that key's value, read through its clamp, so 200
// gives 180.
TEST(ShowcaseSamplingTest, OneKeyHoldsEverywhereWithClamps) {
  ShowcaseTrack<ShowcaseFoldKey> fold{{500, ShowcaseFoldKey(200)}};
  for (double at : {0.0, 500.0, 9000.0}) EXPECT_EQ(ShowcaseFoldKey::sample(fold, at).angleDeg(), 180);
}

// Yaw takes the short way round: from 350 to 10 it climbs 20 degrees towards 370, so halfway is
// 360. Plain interpolation would swing back through 180.
TEST(ShowcaseSamplingTest, OrbitYawUnwrapsAndAnchorSteps) {
  ShowcaseTrack<ShowcaseOrbitKey> orbit{
      {0, ShowcaseOrbitKey{.yawDeg = 350}, ShowcaseEasing::linear()},
      {1000, ShowcaseOrbitKey{.yawDeg = 10}, ShowcaseEasing::linear()}};
  EXPECT_DOUBLE_EQ(ShowcaseOrbitKey::sample(orbit, 500).yawDeg, 360);
  // Anchors cannot be blended, so the earlier key's anchor holds until the exact time of the next
  // key, while the distance between the same two keys moves smoothly.
  ShowcaseTrack<ShowcaseOrbitKey> anchors{
      {500, ShowcaseOrbitKey{.anchor = ShowcaseAnchor::deviceScreen, .distanceM = 1}, ShowcaseEasing::ease()},
      {1500, ShowcaseOrbitKey{.anchor = ShowcaseAnchor::deviceCenter, .distanceM = 2}, ShowcaseEasing::ease()}};
  EXPECT_EQ(ShowcaseOrbitKey::sample(anchors, 0).anchor, ShowcaseAnchor::deviceScreen);
  EXPECT_EQ(ShowcaseOrbitKey::sample(anchors, 1499).anchor, ShowcaseAnchor::deviceScreen);
  EXPECT_EQ(ShowcaseOrbitKey::sample(anchors, 1500).anchor, ShowcaseAnchor::deviceCenter);
  double mid = ShowcaseOrbitKey::sample(anchors, 1000).distanceM;
  EXPECT_GT(mid, 1);
  EXPECT_LT(mid, 2);
}

TEST(ShowcaseSamplingTest, IconGlowIsClampedAfterSampling) {
  auto lin = ShowcaseEasing::linear();
  ShowcaseTrack<ShowcaseIconKey> icon{{0, ShowcaseIconKey{.glow = 0}, lin},
                                      {100, ShowcaseIconKey{.slot = ShowcaseIconSlot::grid, .glow = 0.95}, lin},
                                      {1100, ShowcaseIconKey{.glow = 1}, lin}};
  std::vector<std::int64_t> t{0, 100, 1100};
  // The curve overshoots its keys. The slope at the middle key is (1 - 0) / 1100 per ms, about
  // 0.909 over the 1000 ms segment, and the end slope is 0.05. At 500 the segment is 0.4 done:
  // 0.648 * 0.95 + 0.144 * 0.909 + 0.352 * 1 - 0.096 * 0.05 is about 1.094. The raw sampler
  // returns that; the icon key limits glow to 1 afterwards.
  EXPECT_NEAR(sampleScalar(t, {0, 0.95, 1}, {lin, lin, lin}, 500), 1.094, 1e-3);
  EXPECT_EQ(ShowcaseIconKey::sample(icon, 500).glow, 1);
  EXPECT_EQ(ShowcaseIconKey::sample(icon, 500).slot, ShowcaseIconSlot::grid);
  EXPECT_EQ(ShowcaseIconKey::sample(icon, 50).slot, ShowcaseIconSlot::dock);
}

TEST(ShowcaseSamplingTest, LensFocusPoint) {
  ShowcaseVector3 p{0, 0, 0}, q{1, 2, 4};
  ShowcaseTrack<ShowcaseLensKey> lin{{0, ShowcaseLensKey{.focusPoint = p}, ShowcaseEasing::linear()},
                                     {1000, ShowcaseLensKey{.focusPoint = q}, ShowcaseEasing::linear()}};
  // Two keys with linear easing give a straight line, so a quarter of the time gives a quarter of
  // each component.
  EXPECT_EQ(ShowcaseLensKey::sample(lin, 250).focusPoint, (ShowcaseVector3{0.25, 0.5, 1}));
  auto held = lin;
  held[0].easing = ShowcaseEasing::hold();
  EXPECT_EQ(ShowcaseLensKey::sample(held, 999).focusPoint, p);
  EXPECT_EQ(ShowcaseLensKey::sample(held, 1000).focusPoint, q);
  // A point is blended only when both neighbouring keys have one. Otherwise the earlier key's
  // state holds up to the next key: p until 999, nothing from 1000 to 1999, then q.
  ShowcaseTrack<ShowcaseLensKey> gap{{0, ShowcaseLensKey{.focusPoint = p}},
                                     {1000, ShowcaseLensKey{}},
                                     {2000, ShowcaseLensKey{.focusPoint = q}}};
  EXPECT_EQ(ShowcaseLensKey::sample(gap, 999).focusPoint, p);
  EXPECT_FALSE(ShowcaseLensKey::sample(gap, 1000).focusPoint);
  EXPECT_FALSE(ShowcaseLensKey::sample(gap, 1999).focusPoint);
  EXPECT_EQ(ShowcaseLensKey::sample(gap, 2000).focusPoint, q);
}

TEST(ShowcaseSamplingTest, FreePositionsUseNoExtremumClamp) {
  auto lin = ShowcaseEasing::linear();
  ShowcaseTrack<ShowcaseFreeKey> free{{0, ShowcaseFreeKey{.position = {0, 0, 0}, .focalMm = 0}, lin},
                                      {1000, ShowcaseFreeKey{.position = {1, 0, 0}, .focalMm = 1}, lin},
                                      {2000, ShowcaseFreeKey{.position = {0.5, 0, 0}, .focalMm = 0.5}, lin}};
  auto k = ShowcaseFreeKey::sample(free, 500);
  EXPECT_DOUBLE_EQ(k.position.x, 0.59375);
  EXPECT_DOUBLE_EQ(k.focalMm, 0.625);
}

// The radius of 3 counts as 1.5 before blending, so halfway to 0.5 is 1.0; blending the raw 3
// would give 1.75.
TEST(ShowcaseSamplingTest, BlurSamplesClampedValues) {
  ShowcaseTrack<ShowcaseBlurKey> blur{{0, ShowcaseBlurKey(0.5, 0.5, 3, 0.5, 0.012), ShowcaseEasing::linear()},
                                      {1000, ShowcaseBlurKey(0.5, 0.5, 0.5, 0.5, 0.012), ShowcaseEasing::linear()}};
  EXPECT_DOUBLE_EQ(ShowcaseBlurKey::sample(blur, 500).radius(), 1.0);
}

// The key colours come back exactly at their own times. In between only full opacity is pinned,
// not the blended shade.
TEST(ShowcaseSamplingTest, BackdropBetweenKeys) {
  ShowcaseTrack<ShowcaseBackdropKey> b{{0, ShowcaseBackdropKey{0xFFFF0000}, ShowcaseEasing::linear()},
                                       {1000, ShowcaseBackdropKey{0xFF0000FF}, ShowcaseEasing::linear()}};
  EXPECT_EQ(ShowcaseBackdropKey::sample(b, 0).color, 0xFFFF0000u);
  EXPECT_EQ(ShowcaseBackdropKey::sample(b, 1000).color, 0xFF0000FFu);
  EXPECT_EQ(ShowcaseBackdropKey::sample(b, 500).color >> 24, 0xFFu);
}

// ---- edits ----

ShowcaseTimeline withLens(std::initializer_list<std::int64_t> ts) {
  // Numbers the keys through fStop (1, 2, 3 and so on), so a key can be recognised after its time
  // changes. Times go in as given, so callers list them in ascending order.
  ShowcaseTimeline t;
  double f = 1;
  for (auto ms : ts) t.lens.push_back({ms, ShowcaseLensKey{.fStop = f++}});
  return t;
}

// Unlike reading, which drops keys outside the timeline, this edit moves them to the nearest end:
// -50 to 0 and 9000 to 6000. A key at an occupied time replaces both value and easing.
TEST(ShowcaseEditsTest, WithKeyframeClampsAndReplaces) {
  ShowcaseTimeline t;
  t = t.withKeyframe(ShowcaseTrackId::lens, ShowcaseKeyframe<ShowcaseLensKey>{-50, {}});
  t = t.withKeyframe(ShowcaseTrackId::lens, ShowcaseKeyframe<ShowcaseLensKey>{9000, {}});
  EXPECT_EQ(times(t.lens), (std::vector<std::int64_t>{0, 6000}));
  t = t.withKeyframe(ShowcaseTrackId::lens,
                     ShowcaseKeyframe<ShowcaseLensKey>{0, ShowcaseLensKey{.fStop = 8}, ShowcaseEasing::hold()});
  EXPECT_EQ(t.lens.size(), 2u);
  EXPECT_EQ(t.lens[0].value.fStop, 8);
  EXPECT_EQ(t.lens[0].easing, ShowcaseEasing::hold());
}

// The camera lane stands for the orbit or the free track, depending on the camera mode. A free key
// is refused under the default mode and accepted once the mode is free, when it lands on the free
// track alone.
TEST(ShowcaseEditsTest, WrongKindIsRefusedWithTheMessage) {
  ShowcaseTimeline t;
  try {
    t.withKeyframe(ShowcaseTrackId::camera, ShowcaseKeyframe<ShowcaseFreeKey>{0, {}});
    FAIL() << "expected an invalid argument";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "a ShowcaseFreeKey key does not belong on the ShowcaseTrackId.camera track");
  }
  EXPECT_THROW(t.writeTrackValue(ShowcaseTrackId::lens, 0, ShowcaseFoldKey(3)), std::invalid_argument);
  t.settings.cameraMode = ShowcaseCameraMode::free;
  auto put = t.withKeyframe(ShowcaseTrackId::camera, ShowcaseKeyframe<ShowcaseFreeKey>{100, {}});
  EXPECT_EQ(times(put.free), (std::vector<std::int64_t>{100}));
  EXPECT_TRUE(put.orbit.empty());
}

TEST(ShowcaseEditsTest, WriteTrackValue) {
  ShowcaseTimeline t;
  // The first value on an empty track is stored at 0, not at the requested 2500.
  auto first = t.writeTrackValue(ShowcaseTrackId::fold, 2500, ShowcaseFoldKey(90));
  EXPECT_EQ(times(first.fold), (std::vector<std::int64_t>{0}));
  EXPECT_EQ(first.fold[0].easing, ShowcaseEasing::ease());
  ShowcaseTimeline h;
  h.fold = {{2500, ShowcaseFoldKey(10), ShowcaseEasing::hold()}};
  // Writing at the time of an existing key changes only its value and keeps its easing; a write at
  // an unoccupied time adds a key with the default easing.
  auto kept = h.writeTrackValue(ShowcaseTrackId::fold, 2500, ShowcaseFoldKey(20));
  EXPECT_EQ(kept.fold[0].value.angleDeg(), 20);
  EXPECT_EQ(kept.fold[0].easing, ShowcaseEasing::hold());
  auto added = h.writeTrackValue(ShowcaseTrackId::fold, 100, ShowcaseFoldKey(20));
  EXPECT_EQ(times(added.fold), (std::vector<std::int64_t>{100, 2500}));
  EXPECT_EQ(added.fold[0].easing, ShowcaseEasing::ease());
}

// Times must match exactly. With keys at 1000 and 2000, asking for 1500 does not pick a neighbour
// but returns an equal timeline.
TEST(ShowcaseEditsTest, RemoveAndSetEasingAtMissingTimesChangeNothing) {
  auto t = withLens({1000, 2000});
  EXPECT_EQ(t.removeKeyframe(ShowcaseTrackId::lens, 1500), t);
  EXPECT_EQ(t.setEasing(ShowcaseTrackId::lens, 1500, ShowcaseEasing::hold()), t);
  EXPECT_EQ(times(t.removeKeyframe(ShowcaseTrackId::lens, 1000).lens), (std::vector<std::int64_t>{2000}));
  auto eased = t.setEasing(ShowcaseTrackId::lens, 2000, ShowcaseEasing::hold());
  EXPECT_EQ(eased.lens[1].easing, ShowcaseEasing::hold());
  EXPECT_EQ(eased.lens[1].value, t.lens[1].value);
}

TEST(ShowcaseEditsTest, MoveKeys) {
  struct Case {
    std::vector<std::int64_t> keys;
    std::vector<ShowcaseKeyMove> moves;
    bool duplicate;
    std::vector<std::int64_t> expected;
    // Tells which original key ended up at each time: the keys are numbered 1, 2 and so on in the
    // order of the list above.
    std::vector<double> fStops;
  };
  const auto L = ShowcaseTrackId::lens;
  // Moves look up their sources in the original track, so 1000 to 2000 and 2000 to 3000 together
  // shift both keys rather than one overwriting the other. A moved key replaces a resting one at
  // its target. Targets below 0 clamp to 0, and when both keys land there the one from 1000 stays.
  // Two moves of the same key leave it at the later target, 1400, and a move from an empty time
  // does nothing.
  for (const auto& c : {
           Case{{1000}, {{L, 1000, 1500}}, true, {1000, 1500}, {1, 1}},
           Case{{1000}, {{L, 1000, 1500}}, false, {1500}, {1}},
           Case{{1000, 3000}, {{L, 1000, 3000}}, false, {3000}, {1}},
           Case{{1000, 2000}, {{L, 1000, 2000}, {L, 2000, 3000}}, false, {2000, 3000}, {1, 2}},
           Case{{1000, 2000}, {{L, 1000, -2000}, {L, 2000, -1000}}, false, {0}, {1}},
           Case{{1000}, {{L, 1000, 1200}, {L, 1000, 1400}}, false, {1400}, {1}},
           Case{{1000}, {{L, 5, 1200}}, false, {1000}, {1}},
       }) {
    ShowcaseTimeline t;
    double f = 1;
    for (auto ms : c.keys) t.lens.push_back({ms, ShowcaseLensKey{.fStop = f++}});
    auto moved = t.moveKeys(c.moves, c.duplicate);
    EXPECT_EQ(times(moved.lens), c.expected);
    std::vector<double> fs;
    for (const auto& k : moved.lens) fs.push_back(k.value.fStop);
    EXPECT_EQ(fs, c.fStops);
  }
}

// Both camera tracks have a key at 1000, but in free mode only the free one moves; the orbit key
// stays put.
TEST(ShowcaseEditsTest, MoveOnTheCameraLaneFollowsTheMode) {
  ShowcaseTimeline t;
  t.settings.cameraMode = ShowcaseCameraMode::free;
  t.orbit = {{1000, ShowcaseOrbitKey{}}};
  t.free = {{1000, ShowcaseFreeKey{}}};
  auto moved = t.moveKeys({{ShowcaseTrackId::camera, 1000, 2000}}, false);
  EXPECT_EQ(times(moved.free), (std::vector<std::int64_t>{2000}));
  EXPECT_EQ(times(moved.orbit), (std::vector<std::int64_t>{1000}));
}

// Shortening drops keys past the new end instead of pulling them back to it. The end itself is
// included, so 4000 stays and 4001 goes. Lengthening keeps the keys as they are.
TEST(ShowcaseEditsTest, WithSettingsTrimsEveryTrack) {
  auto t = fullTimeline();
  t.orbit.push_back({4001, ShowcaseOrbitKey{}});
  t.lens = {{4000, ShowcaseLensKey{}}, {4001, ShowcaseLensKey{}}};
  auto shorter = t.withSettings(t.settings.copyWith({.durationMs = 4000}));
  EXPECT_EQ(shorter.settings.durationMs, 4000);
  EXPECT_EQ(times(shorter.lens), (std::vector<std::int64_t>{4000}));
  EXPECT_EQ(times(shorter.orbit), (std::vector<std::int64_t>{0, 4000}));
  EXPECT_TRUE(shorter.backdrop.size() == 2 && shorter.fold.size() == 1);
  auto longer = t.withSettings(t.settings.copyWith({.durationMs = 20000}));
  EXPECT_EQ(longer.lens, t.lens);
}

TEST(ShowcaseEditsTest, EditReplacesTheResolvedTrack) {
  auto t = withLens({1000, 2000});
  // The callback gets the track's keys in a form that can hold different kinds, and the list it
  // returns replaces the track.
  auto edited = t.edit(ShowcaseTrackId::lens, [](std::vector<ShowcaseAnyKeyframe> keys) {
    keys.pop_back();
    return keys;
  });
  EXPECT_EQ(times(edited.lens), (std::vector<std::int64_t>{1000}));
  // Because that form would also accept a fold key, the kinds are checked when the list comes
  // back, and a wrong one throws.
  EXPECT_THROW(t.edit(ShowcaseTrackId::lens,
                       [](std::vector<ShowcaseAnyKeyframe>) {
                         return std::vector<ShowcaseAnyKeyframe>{{0, ShowcaseFoldKey(1)}};
                       }),
               std::invalid_argument);
}

}  // namespace
}  // namespace kestrune

/*
 * Checks how showcase settings are read from JSON, changed through copyWith and written back. Most
 * tests parse a short literal with read() and look at single fields: numbers are clamped or
 * rounded, values of the wrong type fall back, and unknown names are dropped or replaced. Others
 * send the result through toJson and fromJson again and expect an equal object, which shows that
 * cleaned-up values stay as they are. The Json alias is the ordered variant, so the tests can also
 * pin the order in which keys are written.
 */
#include "app/services/showcase/showcase_settings.h"

#include <gtest/gtest.h>

#include <limits>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// Parses the text first and builds the settings from the parsed document, so a case covers both
// steps. Tests that need values JSON text cannot express skip this and call fromJson directly.
ShowcaseSettings read(const char* text) { return ShowcaseSettings::fromJson(toolkit::parseJsonText<Json>(text)); }

// The keys come back in insertion order because ordered_json keeps it, so comparing the list
// checks which keys toJson writes and also their order.
std::vector<std::string> keysOf(const Json& j) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

// A document that is valid JSON but not an object counts as having no settings at all. The second
// half pins what the defaults write: eight keys, with optional parts such as finish, light or
// props left out until they are set.
TEST(ShowcaseSettingsTest, NonObjectsGiveDefaults) {
  for (const char* text : {"null", "[]", R"("x")", "3"}) EXPECT_EQ(read(text), ShowcaseSettings{}) << text;
  Json j = ShowcaseSettings{}.toJson();
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"duration", "fps", "aspect", "device", "environment",
                                                 "environmentRotation", "environmentIntensity", "camera"}));
  EXPECT_EQ(j["duration"], 6000);
  EXPECT_EQ(j["fps"], 30);
  EXPECT_EQ(j["aspect"], "9:16");
  EXPECT_EQ(j["camera"], "orbit");
  EXPECT_EQ(j["environmentIntensity"], 1.0);
}

// Duration is held to 1000..30000 ms, so 500 becomes 1000 and 45000 becomes 30000. Halves round
// up, 2000.5 to 2001, and the string "7000" is not converted but gives the default 6000. In these
// cases the frame rate ends as 30 or 60: 59.6 rounds to 60, while 24 and 1e308 give 30.
TEST(ShowcaseSettingsTest, DurationAndFrameRate) {
  struct Case { const char* json; std::int64_t duration; int fps; };
  // The huge values guard the conversion to an integer. 1e308 does not fit in 64 bits, and
  // 18446744073709551615 is the largest unsigned 64-bit number, which would turn into -1 if it
  // were cast to a signed one. Both must still end at the upper limit of 30000.
  for (const auto& c : {Case{R"({"duration": 500})", 1000, 30}, Case{R"({"duration": 45000})", 30000, 30},
                        Case{R"({"duration": 2000.5})", 2001, 30}, Case{R"({"duration": "7000"})", 6000, 30},
                        Case{R"({"duration": 1e308, "fps": 1e308})", 30000, 30},
                        Case{R"({"duration": -1e308})", 1000, 30},
                        Case{R"({"duration": 18446744073709551615})", 30000, 30},
                        Case{R"({"fps": 24})", 6000, 30}, Case{R"({"fps": 59.6})", 6000, 60},
                        Case{R"({"fps": 60})", 6000, 60}}) {
    auto s = read(c.json);
    EXPECT_EQ(s.durationMs, c.duration) << c.json;
    EXPECT_EQ(s.fps, c.fps) << c.json;
  }
  // 60 must survive writing and reading, or a saved project would drop back to the default 30.
  EXPECT_EQ(ShowcaseSettings::fromJson(read(R"({"fps": 60})").toJson()).fps, 60);
}

// Infinity is treated as no value, not as a very large one: the duration becomes the default 6000,
// whereas the finite 1e308 in the test above is clamped to 30000.
TEST(ShowcaseSettingsTest, NonFiniteNumbersFallBack) {
  // The parser refuses such literals, but documents built in memory (the tools' input)
  // can hold infinities and NaN.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A brace list made up of pairs that start with a string becomes a JSON object, so this builds
  // the same shape as a parsed document, with props nested inside.
  Json j = {{"duration", inf}, {"fps", nan}, {"environmentIntensity", inf},
            {"props", {{"count", inf}, {"seed", -inf}, {"families", {"rocks"}}}}};
  auto s = ShowcaseSettings::fromJson(j);
  EXPECT_EQ(s.durationMs, 6000);
  EXPECT_EQ(s.fps, 30);
  EXPECT_EQ(s.environmentIntensity, 1.0);
  ASSERT_TRUE(s.props);
  EXPECT_EQ(s.props->count, 6);
  EXPECT_EQ(s.props->seed, 1);
  // Seed and count treat finite but huge numbers differently. A seed of 1e300 falls back to 1,
  // since clamping would be no better than another arbitrary seed, while a count of -1e300 is
  // clamped to its lower limit 0.
  auto huge = read(R"({"props": {"seed": 1e300, "count": -1e300}})");
  EXPECT_EQ(huge.props->seed, 1);
  EXPECT_EQ(huge.props->count, 0);
  // A fractional seed is rounded like the duration, 2.5 to 3.
  EXPECT_EQ(read(R"({"props": {"seed": 2.5}})").props->seed, 3);
}

// copyWith applies the same limits as reading, so an edit cannot bring in a value that fromJson
// would have changed. The frame rate is the exception to clamping: 25 is not accepted and the copy
// keeps the 60 it started from.
TEST(ShowcaseSettingsTest, CopyWithClamps) {
  ShowcaseSettings sixty = read(R"({"fps": 60})");
  EXPECT_EQ(sixty.copyWith({.fps = 25}).fps, 60);
  EXPECT_EQ(sixty.copyWith({.fps = 30}).fps, 30);
  EXPECT_EQ(sixty.copyWith({.durationMs = 40000}).durationMs, 30000);
  EXPECT_EQ(sixty.copyWith({.environmentIntensity = 9}).environmentIntensity, 4);
  EXPECT_EQ(sixty.copyWith({.envFill = 1.5}).envFill, 1.0);
  EXPECT_EQ(sixty.copyWith({.keyboardBacklight = -2}).keyboardBacklight, 0);
  // NaN compares false with everything, so a plain clamp would let it through. Here the intensity
  // ends at 1 and envFill stays unset.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(sixty.copyWith({.environmentIntensity = nan}).environmentIntensity, 1);
  EXPECT_FALSE(sixty.copyWith({.envFill = nan}).envFill);
  auto withFinish = sixty.copyWith({.finishId = "black"});
  EXPECT_EQ(withFinish.finishId, "black");
  // When a new finish and the clear flag arrive together, the flag wins and the finish is removed.
  EXPECT_FALSE(withFinish.copyWith({.finishId = "white", .clearFinish = true}).finishId);
  // 4293453020 is 0xFFE8E4DC. It does not fit a signed 32-bit integer, and it must still be there
  // after an unrelated change of device.
  auto seeded = read(R"({"seedBackdrop": 4293453020})");
  EXPECT_EQ(seeded.copyWith({.deviceId = "phone_punch"}).seedBackdrop, 0xFFE8E4DCu);
}

// The JSON uses the ratio as its name. The spelling of the enum constant, "landscape16x9", is not
// understood and gives the default portrait format.
TEST(ShowcaseSettingsTest, AspectAndDeviceMapping) {
  EXPECT_EQ(read(R"({"aspect": "16:9"})").aspect, ShowcaseAspect::landscape16x9);
  EXPECT_EQ(read(R"({"aspect": "landscape16x9"})").aspect, ShowcaseAspect::portrait9x16);
  // "laptop" is an alias that is replaced by another device id, and the finish is translated with
  // it, here from "sand" to "silver". A document that already uses the resulting id keeps "sand",
  // so the finish must be translated only when the alias was read.
  auto laptop = read(R"({"device": "laptop", "finish": "sand"})");
  EXPECT_EQ(laptop.deviceId, "macbook_pro");
  EXPECT_EQ(laptop.finishId, "silver");
  auto mac = read(R"({"device": "macbook_pro", "finish": "sand"})");
  EXPECT_EQ(mac.finishId, "sand");
  // An unknown device id is kept as it is and not replaced by a default.
  EXPECT_EQ(read(R"({"device": "tablet_x"})").deviceId, "tablet_x");
  EXPECT_EQ(showcaseDeviceIdForEdition(""), "");
}

// The icon list drops the empty entry and the number, then keeps the first eight of the ten names
// left. Names are cleaned against that list: "i" is the ninth icon, so its name goes; "a" is
// trimmed; "b" is blank and "d" is not a string, so both go; "c" is cut from 30 characters to 24.
TEST(ShowcaseSettingsTest, DecoysAndNames) {
  auto s = read(R"({"decoyIcons": ["a","b","c","d","e","f","g","h","i","j","",3],
                    "decoyNames": {"i": "ninth", "a": "  Alpha  ", "b": "   ", "c": "abcdefghijklmnopqrstuvwxyz1234",
                                   "d": 5}})");
  EXPECT_EQ(s.decoyIcons, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}));
  EXPECT_EQ(s.decoyNames, (ShowcaseDecoyNames{{"a", "Alpha"}, {"c", "abcdefghijklmnopqrstuvwx"}}));
  // Reading the cleaned settings again must change nothing more, or each save would alter the
  // project.
  EXPECT_EQ(ShowcaseSettings::fromJson(s.toJson()), s);
  // Dropping a picture drops its name.
  auto fewer = s.copyWith({.decoyIcons = std::vector<std::string>{"c"}});
  EXPECT_EQ(fewer.decoyNames, (ShowcaseDecoyNames{{"c", "abcdefghijklmnopqrstuvwx"}}));
}

// The limit of 24 is counted in UTF-16 units although the strings are UTF-8, so neither the byte
// length nor the number of code points gives the right cut.
TEST(ShowcaseSettingsTest, NamesAreCutOnCodePoints) {
  // 23 ASCII letters then an emoji (two UTF-16 units): the emoji does not fit in 24.
  std::string name = std::string(23, 'x') + "\xF0\x9F\x98\x80" + "tail";
  auto names = showcaseDecoyNamesFor({"p"}, {{"p", name}});
  ASSERT_EQ(names.size(), 1u);
  // Cutting stops at the first code point that does not fit. The "t" of "tail" would fit into the
  // one unit left, but taking it would skip the emoji and join text that was never adjacent.
  EXPECT_EQ(names[0].second, std::string(23, 'x'));
  auto accented = showcaseDecoyNamesFor({"p"}, {{"p", std::string(30, 'a') + ""}});
  EXPECT_EQ(accented[0].second.size(), 24u);
  // Two-byte characters count one unit each and are never split.
  std::string e;
  // The two bytes C3 A9 encode one character of one UTF-16 unit. Of the 30 characters 24 are kept,
  // which makes 48 bytes.
  for (int i = 0; i < 30; ++i) e += "\xC3\xA9";
  EXPECT_EQ(showcaseDecoyNamesFor({"p"}, {{"p", e}})[0].second.size(), 48u);
  // dump() throws on invalid UTF-8, so this fails if a cut ever leaves part of a character behind.
  EXPECT_NO_THROW(Json(showcaseDecoyNamesFor({"p"}, {{"p", name}})[0].second).dump());
}

// A backdrop gradient is accepted only as a real gradient: one stop, a solid fill and the unknown
// type "cone" are each refused and leave the field empty. The wallpaper fill does take a solid
// colour, so the two fields must not share one check.
TEST(ShowcaseSettingsTest, Fills) {
  EXPECT_FALSE(read(R"({"backdropGradient": {"type": "gradient", "gradientType": "linear",
                        "stops": [{"color": 4278190080, "position": 0}]}})").backdropGradient);
  EXPECT_FALSE(read(R"({"backdropGradient": {"type": "solid", "color": 4278190080}})").backdropGradient);
  EXPECT_FALSE(read(R"({"backdropGradient": {"type": "gradient", "gradientType": "cone", "stops": []}})").backdropGradient);
  auto wall = read(R"({"wallpaperFill": {"type": "solid", "color": 4278190080}})");
  ASSERT_TRUE(wall.wallpaperFill);
  // Two stops are enough for a gradient. It must also count in the comparison, so the settings
  // differ from the defaults.
  auto two = read(R"({"backdropGradient": {"type": "gradient", "gradientType": "radial",
                      "stops": [{"color": 4278190080, "position": 0}, {"color": 4294967295, "position": 1}]}})");
  ASSERT_TRUE(two.backdropGradient);
  EXPECT_EQ(ShowcaseSettings::fromJson(two.toJson()), two);
  EXPECT_NE(two, ShowcaseSettings{});
}

// Covers the optional look settings. A value that equals the neutral one is not written, which
// keeps the JSON short and makes an empty grade vanish on the next save.
TEST(ShowcaseSettingsTest, GradeLightsAndFlags) {
  auto g = read(R"({"grade": {"exposure": 2.0}})");
  ASSERT_TRUE(g.grade);
  // Exposure is clamped from 2.0 to 1.5, and contrast, which the document does not mention, stays
  // at its neutral 1.0.
  EXPECT_EQ(g.grade->exposureEv, 1.5);
  EXPECT_EQ(g.grade->contrast, 1.0);
  EXPECT_FALSE(read(R"({"grade": {}})").toJson().contains("grade"));
  // Only the field that differs from neutral appears in the JSON.
  EXPECT_EQ(ShowcaseGrade{}.copyWith({.contrast = 1.2}).toJson().dump(), R"({"contrast":1.2})");
  EXPECT_EQ(read(R"({"envFill": 1.7})").envFill, 1.0);
  // Numbers and flags are not taken from strings: "0.5" leaves envFill unset, and "true" below
  // leaves the flag off.
  EXPECT_FALSE(read(R"({"envFill": "0.5"})").envFill);
  EXPECT_FALSE(read(R"({"keyboardBacklight": 0})").toJson().contains("keyboardBacklight"));
  EXPECT_FALSE(read(R"({"foldThroughGlass": "true"})").foldThroughGlass);
  EXPECT_TRUE(read(R"({"foldThroughGlass": true})").toJson()["foldThroughGlass"].get<bool>());
  auto seed = read(R"({"seedBackdrop": 4293453020})");
  EXPECT_EQ(seed.seedBackdrop, 0xFFE8E4DCu);
  // Read back as 64-bit because the value is above 2147483647, the largest signed 32-bit integer.
  EXPECT_EQ(seed.toJson()["seedBackdrop"].get<std::uint64_t>(), 4293453020u);
  // A colour has to be a JSON integer. The same value written with a decimal point is refused, in
  // contrast to durations, which accept fractions.
  EXPECT_FALSE(read(R"({"seedBackdrop": 4293453020.0})").seedBackdrop);
  // Elevation is clamped from 120 to 90 and softness from 0 to 0.25. The colour may be given in
  // lower case but is written in upper case.
  auto light = read(R"({"light": {"elevation": 120, "softness": 0, "color": "#a0b1c2"}})").light;
  ASSERT_TRUE(light);
  EXPECT_EQ(light->elevation, 90);
  EXPECT_EQ(light->softness, 0.25);
  EXPECT_EQ(light->toJson()["color"], "#A0B1C2");
  // Five hex digits do not make a colour, so the light falls back to opaque white and is otherwise
  // kept.
  EXPECT_EQ(read(R"({"light": {"color": "#a0b1c"}})").light->color, 0xFFFFFFFFu);
  // Distance is capped at 5 and the cone is raised to at least 5, so 99 and 1 both end at 5.
  auto rim = read(R"({"rim": {"distance": 99, "cone": 1}})").rimLight;
  EXPECT_EQ(rim->distanceM, 5);
  EXPECT_EQ(rim->coneDeg, 5);
  EXPECT_EQ(ShowcaseKeyLight::fallback().direction, (ShowcaseVector3{-0.4, -1, -0.6}));
}

// The number of props is held to 0..12, both on reading and in copyWith.
TEST(ShowcaseSettingsTest, Props) {
  EXPECT_EQ(read(R"({"props": {"count": 20, "families": ["rocks"]}})").props->count, 12);
  // The unknown family "moons" is dropped without losing "rocks". With a count of 0 and no podium
  // nothing would be shown, so props are left out of the JSON.
  auto none = read(R"({"props": {"count": 0, "families": ["rocks", "moons"]}})");
  EXPECT_FALSE(none.props->scatters());
  EXPECT_EQ(none.props->families, (std::set<ShowcasePropFamily>{ShowcasePropFamily::rocks}));
  EXPECT_FALSE(none.toJson().contains("props"));
  // A podium alone switches props on even when the count is 0, so the block has to be written.
  auto podium = read(R"({"props": {"count": 0, "podium": "prop_plinth"}})");
  EXPECT_TRUE(podium.props->isOn());
  EXPECT_TRUE(podium.toJson().contains("props"));
  // As with the finish, clearing wins over a new podium given in the same call.
  auto cleared = podium.props->copyWith({.podium = "other", .clearPodium = true});
  EXPECT_FALSE(cleared.podium);
  EXPECT_EQ(podium.props->copyWith({.count = 40}).count, 12);
}

// The unknown camera "drone" falls back to orbit and does not disturb the fields next to it.
TEST(ShowcaseSettingsTest, EnumNamesAndUnknownValues) {
  auto s = read(R"({"camera": "drone", "blurMode": "region", "backdropMode": "environment",
                    "decoyStyle": "dark", "grade": {"toneMapper": "agx"}})");
  EXPECT_EQ(s.cameraMode, ShowcaseCameraMode::orbit);
  EXPECT_EQ(s.blurMode, ShowcaseBlurMode::region);
  EXPECT_EQ(s.backdropMode, ShowcaseBackdropMode::environment);
  EXPECT_EQ(s.decoyStyle, ShowcaseDecoyStyle::dark);
  EXPECT_EQ(s.grade->toneMapper, ShowcaseToneMapper::agx);
  // toString puts the type in front of the name, so its result cannot stand in for the JSON
  // spelling, which is plain "region".
  EXPECT_EQ(toString(ShowcaseBlurMode::region), "ShowcaseBlurMode.region");
  EXPECT_EQ(toString(ShowcaseAspect::square), "ShowcaseAspect.square");
}

// A negative start time becomes 0, 250.5 rounds to 251, and 1e300 gives 0 instead of a largest
// value. The unknown end "bounce" becomes loop. In the last case the path is ignored because the
// mode is the app icon.
TEST(ShowcaseSettingsTest, ScreensAndPlacement) {
  struct Case { const char* json; ShowcaseScreenSource expected; };
  for (const auto& c : {Case{R"({"mode": "video", "path": "", "startMs": 500})", AppIconScreen{}},
                        Case{R"({"mode": "video", "path": "a.mp4", "startMs": -3, "end": "bounce"})",
                             VideoScreen{"a.mp4", 0, ShowcaseClipEnd::loop}},
                        Case{R"({"mode": "video", "path": "a.mp4", "startMs": 1e300})", VideoScreen{"a.mp4", 0}},
                        Case{R"({"mode": "video", "path": "a.mp4", "startMs": 250.5, "end": "hold"})",
                             VideoScreen{"a.mp4", 251, ShowcaseClipEnd::hold}},
                        Case{R"({"mode": "picture", "path": "p.png"})", PictureScreen{"p.png"}},
                        Case{R"({"mode": "appIcon", "path": "p.png"})", AppIconScreen{}}}) {
    EXPECT_EQ(showcaseScreenFromJson(toolkit::parseJsonText<Json>(c.json)), c.expected) << c.json;
  }
  // A start of 0 and looping are the defaults, so neither is written.
  EXPECT_EQ(showcaseScreenToJson(VideoScreen{"a.mp4"})->dump(), R"({"mode":"video","path":"a.mp4"})");
  // The app icon is the default screen and has no JSON form; the result is an empty optional.
  EXPECT_FALSE(showcaseScreenToJson(AppIconScreen{}));
  auto s = read(R"({"screen": {"mode": "picture", "path": "p.png"}, "iconPlacement": {"grid": "left", "dock": "up"}})");
  EXPECT_EQ(s.iconPlacement.grid, ShowcaseSide::left);
  // "up" is not a side, so the dock entry alone is dropped and the grid entry stays.
  EXPECT_FALSE(s.iconPlacement.dock);
  EXPECT_EQ(s.toJson()["iconPlacement"].dump(), R"({"grid":"left"})");
  EXPECT_FALSE(ShowcaseSettings{}.toJson().contains("iconPlacement"));
}

// Sets the optional fields together, so a field forgotten in reading, writing, comparing or
// hashing is likely to show up here. A new settings field belongs in this document and in the key
// list below.
TEST(ShowcaseSettingsTest, FullRoundTripWithKeyOrderAndHash) {
  auto full = read(R"({"duration": 9000, "fps": 60, "aspect": "4:5", "device": "phone_duo", "finish": "black",
    "environment": "env_studio", "environmentRotation": 45, "environmentIntensity": 2,
    "light": {"yaw": 10, "elevation": 40, "intensity": 1000, "softness": 2, "color": "#FF0000"},
    "camera": "free",
    "backdropGradient": {"type": "gradient", "gradientType": "linear", "stops": [{"color": 4278190080, "position": 0}, {"color": 4294967295, "position": 1}]},
    "backdropImage": "b.png", "backdropMode": "environment", "template": "", "screen": {"mode": "picture", "path": "s.png"},
    "iconPlacement": {"grid": "right", "dock": "left"}, "decoyStyle": "none", "decoyIcons": ["x.png"],
    "decoyNames": {"x.png": "X"}, "iconImage": "i.png", "rim": {}, "fill": {"yaw": 5}, "grade": {"vignette": 0.5},
    "envFill": 0.3, "look": "look_a", "outerScreen": {"mode": "video", "path": "v.mp4", "startMs": 20, "end": "hold"},
    "foldThroughGlass": true, "keyboardBacklight": 0.5, "blurMode": "off", "seedBackdrop": 4294901760,
    "wallpaperFill": {"type": "solid", "color": 4278255360}, "wallpaperImage": "w.png",
    "props": {"families": ["nature", "shapes"], "count": 3, "seed": 7, "float": true, "colour": "single",
              "tint": 4278190335, "preset": "p1", "assets": ["a1"], "podium": "pod", "podiumFinish": "f", "podiumTint": 4278190080}})");
  Json j = full.toJson();
  // The empty rim object still appears among the written keys: being present is enough to switch
  // that light on, while an empty grade disappears.
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{
                           "duration", "fps", "aspect", "device", "finish", "environment", "environmentRotation",
                           "environmentIntensity", "light", "camera", "backdropGradient", "backdropImage",
                           "backdropMode", "template", "screen", "iconPlacement", "decoyStyle", "decoyIcons",
                           "decoyNames", "iconImage", "rim", "fill", "grade", "envFill", "look", "outerScreen",
                           "foldThroughGlass", "keyboardBacklight", "blurMode", "seedBackdrop", "wallpaperFill",
                           "wallpaperImage", "props"}));
  EXPECT_EQ(keysOf(j["props"]), (std::vector<std::string>{"families", "count", "seed", "float", "colour", "tint",
                                                          "preset", "assets", "podium", "podiumFinish", "podiumTint"}));
  // Families are held in a set, so they are written in enum order and not in the order given,
  // which was nature before shapes.
  EXPECT_EQ(j["props"]["families"].dump(), R"(["shapes","nature"])");
  auto back = ShowcaseSettings::fromJson(j);
  EXPECT_EQ(back, full);
  // Equal settings must have equal hashes, or lookups keyed by them would miss.
  EXPECT_EQ(back.hashCode(), full.hashCode());
  EXPECT_EQ(back.toJson(), j);
  EXPECT_NE(full.copyWith({.lookId = "other"}), full);
}

// The names are stored as a list of pairs but mean a map, so order must not matter to equality.
// The hash has to ignore the order as well, or equal objects would hash differently.
TEST(ShowcaseSettingsTest, DecoyNamesCompareAsAMap) {
  ShowcaseSettings a, b;
  a.decoyIcons = b.decoyIcons = {"x", "y"};
  a.decoyNames = {{"x", "1"}, {"y", "2"}};
  b.decoyNames = {{"y", "2"}, {"x", "1"}};
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
}

}  // namespace
}  // namespace kestrune

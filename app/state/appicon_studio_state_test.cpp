/*
 * Pins how the app-icon studio starts, is edited, and carries its stored settings to JSON and
 * back. The tests drive a controller directly, through start, startFromMeta and the setters, and
 * often compare whole states by value, so a field that changes unasked shows up as a difference.
 * Stored text goes through the JSON parser and then the settings reader, which can also run with
 * no studio started. A failed read has to leave the previous state in place. One test goes through
 * a provider container instead, to count what listeners hear.
 */
#include "app/state/appicon_studio_state.h"

#include <gtest/gtest.h>

#include "app/core/json_read.h"
#include "toolkit/core/json_text.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;
using P = AppIconPlatform;

// A timeline with keys on every track, so a round trip covers every key kind.
ShowcaseTimeline everyTrack() {
  ShowcaseTimeline t;
  t.settings = t.settings.copyWith({.durationMs = 4000});
  t.orbit = {{0, ShowcaseOrbitKey{}, ShowcaseEasing::ease()}, {2000, ShowcaseOrbitKey{.yawDeg = 30}, ShowcaseEasing::ease()}};
  t.free = {{500, ShowcaseFreeKey{.rollDeg = 4}, ShowcaseEasing::ease()}};
  t.lens = {{0, ShowcaseLensKey{.fStop = 2.8}, ShowcaseEasing::ease()}};
  t.device = {{1000, ShowcasePoseKey{.yawDeg = -20, .x = 0.01}, ShowcaseEasing::ease()}};
  t.icon = {{0, ShowcaseIconKey{.scale = 1.5}, ShowcaseEasing::ease()}};
  t.backdrop = {{3000, ShowcaseBackdropKey{.color = 0xFF102030u}, ShowcaseEasing::ease()}};
  t.fold = {{0, ShowcaseFoldKey(90.0), ShowcaseEasing::ease()}};
  t.blur = {{4000, ShowcaseBlurKey{}, ShowcaseEasing::ease()}};
  return t;
}

AppIconStudioMeta read(const char* text) { return appIconStudioMetaFromJson(toolkit::parseJsonText<Json>(text)); }

TEST(AppIconStudioState, InitialStateAndActiveOn) {
  AppIconStudioController c;
  EXPECT_EQ(c.state(), AppIconStudioController::build());
  EXPECT_FALSE(c.state().active);
  EXPECT_FALSE(c.state().isActiveOn("doc"));
  // The state holds no document here, so its id equals the one asked for; the answer is still
  // false because the studio has to be started and on a document.
  EXPECT_FALSE(c.state().isActiveOn(std::nullopt));
  c.start(AppIconBorder{}, AppIconMaskKind::circle, "doc-1");
  EXPECT_TRUE(c.state().isActiveOn("doc-1"));
  EXPECT_FALSE(c.state().isActiveOn("doc-2"));
  EXPECT_FALSE(c.state().isActiveOn(std::nullopt));
  c.start(AppIconBorder{}, AppIconMaskKind::circle, "doc-2");
  EXPECT_FALSE(c.state().isActiveOn("doc-1"));
  EXPECT_TRUE(c.state().isActiveOn("doc-2"));
}

TEST(AppIconStudioState, EmptySettingsStartWithEveryDefault) {
  AppIconStudioController c;
  // Gives the earlier state something to lose; without a held timeline the showcase check below
  // would pass whatever startFromMeta kept.
  c.setShowcase(everyTrack());
  c.startFromMeta(Json::object(), "d");
  const AppIconStudioState& s = c.state();
  EXPECT_TRUE(s.active);
  EXPECT_EQ(s.documentId, "d");
  EXPECT_EQ(s.platforms, (std::vector<P>{P::ios, P::macos, P::android, P::web}));
  EXPECT_EQ(s.exportScales, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(s.badge, AppIconBadge{});
  EXPECT_EQ(s.border, AppIconBorder{});
  EXPECT_EQ(s.backdrop, AppIconBackdrop{});
  EXPECT_TRUE(s.brief.isEmpty());
  EXPECT_FALSE(s.showcase);  // nothing of the earlier state survives
  EXPECT_TRUE(s.androidThemedIcon);
  EXPECT_TRUE(s.androidPlayStoreIcon);
  EXPECT_FALSE(s.androidFitSafeZone);
  EXPECT_EQ(s.activeVariant, AppIconVariant::light);
}

TEST(AppIconStudioState, ReadingTable) {
  struct Case {
    const char* json;
    std::vector<P> platforms;
    std::vector<int> scales;
  };
  // Row by row: a repeated "ios" counts once, while an unknown name and a number among the
  // platforms are skipped. An empty list or null gives the defaults. Scales lose their fraction
  // towards zero before duplicates go, so 2.9 and 2 both become 2 and leave {2}, and -1.5 becomes
  // -1. 1e30 does not fit an int and ends at INT32_MAX.
  const Case cases[] = {
      {R"({"platforms":["ios","ios","windows",3]})", {P::ios}, {1, 2, 3}},
      {R"({"platforms":[]})", {P::ios, P::macos, P::android, P::web}, {1, 2, 3}},
      {R"({"platforms":null,"exportScales":null})", {P::ios, P::macos, P::android, P::web}, {1, 2, 3}},
      {R"({"platforms":["web","android"],"exportScales":[2.9,2]})", {P::web, P::android}, {2}},
      {R"({"exportScales":[]})", {P::ios, P::macos, P::android, P::web}, {1, 2, 3}},
      {R"({"exportScales":[4,-1.5,1e30]})", {P::ios, P::macos, P::android, P::web}, {4, -1, INT32_MAX}},
  };
  for (const Case& c : cases) {
    const AppIconStudioMeta m = read(c.json);
    EXPECT_EQ(m.platforms, c.platforms) << c.json;
    EXPECT_EQ(m.exportScales, c.scales) << c.json;
  }
  // "Circle" with a capital matches no mask kind and "dusk" no variant; both fall back without an
  // error, unlike a value of the wrong type.
  const AppIconStudioMeta names = read(R"({"maskPreview":"Circle","activeVariant":"dusk"})");
  EXPECT_EQ(names.maskPreview, AppIconMaskKind::squircle);
  EXPECT_EQ(names.activeVariant, AppIconVariant::light);
  EXPECT_EQ(read(R"({"maskPreview":"teardrop"})").maskPreview, AppIconMaskKind::teardrop);
  // An image backdrop that names no image reads as the default backdrop.
  EXPECT_EQ(read(R"({"backdrop":{"kind":"image"}})").backdrop, AppIconBackdrop{});
  EXPECT_TRUE(read(R"({"brief":[1,2]})").brief.isEmpty());
}

TEST(AppIconStudioState, WrongTypesEndTheReadAndKeepTheState) {
  // Each row breaks one setting, at the top level, inside a list or inside a nested object.
  // Numbers do not pass for booleans, nor numeric strings for numbers. The last row has a
  // well-formed fill object whose gradient cannot be read.
  const char* bad[] = {
      R"({"platforms":"ios"})",           R"({"exportScales":{"a":1}})",  R"({"exportScales":[1,"2"]})",
      R"({"maskPreview":1})",             R"({"activeVariant":false})",    R"({"emitLegacySizes":"no"})",
      R"({"hasDarkVariant":1})",          R"({"androidThemedIcon":0})",    R"({"androidPlayStoreIcon":"y"})",
      R"({"androidFitSafeZone":[]})",     R"({"badge":[]})",               R"({"border":"x"})",
      R"({"backdrop":1})",                R"({"badge":{"enabled":1}})",    R"({"badge":{"text":1}})",
      R"({"badge":{"colorArgb":1.5}})",   R"({"badge":{"textColorArgb":"1"}})", R"({"badge":{"size":"1"}})",
      R"({"backdrop":{"imagePath":1}})",  R"({"backdrop":{"fill":1}})",    R"({"border":{"thickness":"1"}})",
      R"({"border":{"fill":{"type":"gradient","gradientType":"conic","stops":[]}}})",
  };
  for (const char* text : bad) {
    AppIconStudioController c;
    c.start(AppIconBorder{}, AppIconMaskKind::circle, "kept");
    c.setShowcase(everyTrack());
    // Has to be a copy: a reference would follow the controller's state, and the comparison below
    // would prove nothing.
    const AppIconStudioState before = c.state();
    // Accepts either error type, since a bad fill throws a different one; the two checks after the
    // loop name the types.
    EXPECT_ANY_THROW(c.startFromMeta(toolkit::parseJsonText<Json>(text), "new")) << text;
    EXPECT_EQ(c.state(), before) << text;
  }
  EXPECT_THROW(read(R"({"platforms":"ios"})"), JsonFormatError);
  EXPECT_THROW(read(R"({"backdrop":{"fill":1}})"), FillStyleFormatError);
}

TEST(AppIconStudioState, DarkVariantSurvivesOnlyWithADarkIcon) {
  AppIconStudioController c;
  // The stored variant asks for dark but the icon has no dark variant, so start falls back to
  // light.
  c.startFromMeta(toolkit::parseJsonText<Json>(R"({"activeVariant":"dark"})"), "d");
  EXPECT_EQ(c.state().activeVariant, AppIconVariant::light);
  c.startFromMeta(toolkit::parseJsonText<Json>(R"({"activeVariant":"dark","hasDarkVariant":true})"), "d");
  EXPECT_EQ(c.state().activeVariant, AppIconVariant::dark);
  EXPECT_TRUE(c.state().hasDarkVariant);
}

TEST(AppIconStudioState, WritesKeysInOrderAndLeavesOutEmptyParts) {
  AppIconStudioController c;
  c.start(AppIconBorder{}, AppIconMaskKind::squircle, "d");
  const Json bare = appIconStudioMetaJson(c.state());
  std::vector<std::string> keys;
  for (auto it = bare.begin(); it != bare.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"platforms", "emitLegacySizes", "maskPreview", "hasDarkVariant",
                                            "activeVariant", "exportScales", "badge", "border", "backdrop",
                                            "androidThemedIcon", "androidPlayStoreIcon", "androidFitSafeZone"}));
  const AppIconStudioMeta back = appIconStudioMetaFromJson(bare);
  EXPECT_TRUE(back.brief.isEmpty());
  EXPECT_FALSE(back.showcase);

  // A brief of blanks counts as empty, so its key is left out; a category on its own is enough to
  // write one.
  c.setBrief(AppIconBrief::capped("   "));
  EXPECT_FALSE(appIconStudioMetaJson(c.state()).contains("brief"));
  c.setBrief(AppIconBrief::capped({}, AppIconCategory::games));
  c.setShowcase(everyTrack());
  const Json full = appIconStudioMetaJson(c.state());
  EXPECT_EQ(full["brief"].dump(), R"({"category":"games"})");
  EXPECT_EQ(std::prev(full.end()).key(), "showcase");
}

TEST(AppIconStudioState, SettingsRoundTrip) {
  AppIconStudioController c;
  AppIconStudioController::StartOptions o;
  // Android before ios, and 3 before 1 below: neither follows the default order, so a reader that
  // put the lists back into it would fail the comparison.
  o.platforms = std::vector<P>{P::android, P::ios};
  o.emitLegacySizes = true;
  o.hasDarkVariant = true;
  o.activeVariant = AppIconVariant::dark;
  o.exportScales = std::vector<int>{3, 1};
  o.badge.enabled = true;
  o.badge.text = "ALPHA";
  o.badge.corner = AppIconCorner::bottomRight;
  o.badge.size = 1.25;
  o.backdrop = AppIconBackdrop{AppIconBackdropKind::image, std::make_shared<const SolidFill>(Color::fromArgb(0xFF000000u)),
                               "/media/backdrop.png"};
  o.androidThemedIcon = false;
  o.androidPlayStoreIcon = false;
  o.androidFitSafeZone = true;
  o.brief = AppIconBrief::capped("no red", AppIconCategory::travel, "Wander", {AppIconVibe::calm, AppIconVibe::elegant});
  o.showcase = everyTrack();
  AppIconBorder border;
  border.enabled = true;
  border.finish = AppIconTileFinish::edgeLight;
  c.start(border, AppIconMaskKind::roundedRect, "a", o);
  const AppIconStudioState written = c.state();

  // Passing through text instead of handing over the JSON value also covers how numbers and
  // strings are printed and parsed.
  const Json text = toolkit::parseJsonText<Json>(appIconStudioMetaJson(written).dump());
  AppIconStudioController other;
  // The id is given again since it is not among the stored settings; with a different one the
  // whole-state comparison would fail.
  other.startFromMeta(text, "a");
  EXPECT_EQ(other.state(), written);
  ASSERT_TRUE(other.state().showcase);
  EXPECT_EQ(other.state().showcase->toJson()["tracks"].size(), 8u);
}

TEST(AppIconStudioState, EditsChangeOnlyTheirField) {
  AppIconStudioController c;
  c.start(AppIconBorder{}, AppIconMaskKind::squircle, "d");
  const ShowcaseTimeline t = everyTrack();
  EXPECT_EQ(c.setShowcase(t).showcase, t);
  EXPECT_FALSE(c.setShowcase(std::nullopt).showcase);
  // Both are given on purpose: clearing wins, so the timeline passed alongside is not taken.
  const AppIconStudioState cleared = c.state().copyWith({.clearShowcase = true, .showcase = t});
  EXPECT_FALSE(cleared.showcase);
  AppIconDesignState design;
  design.border.enabled = true;
  design.maskPreview = AppIconMaskKind::fullBleed;
  const AppIconStudioState& s = c.setDesign(design);
  EXPECT_EQ(s.border, design.border);
  EXPECT_EQ(s.maskPreview, AppIconMaskKind::fullBleed);
  EXPECT_TRUE(s.isActiveOn("d"));
  EXPECT_EQ(c.setBrief(AppIconBrief::capped({}, {}, "X")).brief.name(), "X");
}

TEST(AppIconStudioState, ProviderPublishesChanges) {
  toolkit::ProviderContainer container;
  int heard = 0;
  auto sub = container.listen(appIconStudioProvider, [&](const AppIconStudioState&) { ++heard; });
  auto& controller = container.notifier(appIconStudioProvider);
  controller.start(AppIconBorder{}, AppIconMaskKind::squircle, "d");
  controller.setShowcase(everyTrack());
  // The timeline is built anew but equals the held one, so listeners are not called. The count of
  // 2 comes from start and the first setShowcase; subscribing adds nothing to it.
  controller.setShowcase(everyTrack());  // equal: no news
  EXPECT_EQ(heard, 2);
  EXPECT_TRUE(container.read(appIconStudioProvider).isActiveOn("d"));
}

}  // namespace
}  // namespace kestrune

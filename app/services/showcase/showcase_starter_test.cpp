/*
 * Checks the starter's colour search, gradient, rest pose, assembled timeline and seed check
 * against literal values. Small hand-made pixel lists sit on both sides of each threshold, and the
 * timelines are compared with the tracks of the library template they should have received. The
 * seed check is tried with one change at a time, so a failure points at a single condition.
 */
#include "app/services/showcase/showcase_starter.h"

#include <gtest/gtest.h>

#include <array>
#include <numbers>

#include "app/services/showcase/showcase_template_library.h"

using namespace kestrune;

namespace {

using Pixels = std::vector<std::uint8_t>;

// Spelled out instead of read from ShowcaseBackdropKey, so that a changed default colour shows up
// as a failure here.
constexpr std::uint32_t kDefault = 0xFFE8E4DC;

// Channels are given as int so that the tables can use plain numbers; each must lie in 0 to 255,
// as the cast keeps only the low eight bits.
Pixels rgba(std::initializer_list<std::array<int, 4>> pixels) {
  Pixels out;
  for (const auto& p : pixels) {
    for (int c : p) out.push_back(static_cast<std::uint8_t>(c));
  }
  return out;
}

// Returns a copy because the library is a temporary that lives only as long as the loop. An
// unknown id is recorded as a failure and an empty template is returned, so the calling test runs
// on and may report follow-up mismatches.
ShowcaseTemplate templateNamed(const std::string& id) {
  for (auto& t : showcaseTemplateLibrary()) {
    if (t.id == id) return t;
  }
  ADD_FAILURE() << id;
  return {};
}

// The lowest y of -0.62 is chosen against the floor of -0.5 used below, which makes the expected
// lift 0.12.
ShowcaseCatalogEntry laptopEntry() {
  ShowcaseCatalogEntry e;
  e.id = "macbook_pro";
  e.scene = "mac";
  e.bounds = ShowcaseBounds{{-0.16, -0.62, -0.2}, {0.16, 0.1, 0.1}};
  return e;
}

}  // namespace

TEST(ShowcaseBackdropFromIcon, PicksTheBucketOfGreatestChroma) {
  struct Case {
    const char* name;
    Pixels pixels;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"empty", {}, kDefault},
      {"white, black, grey and translucent only",
       rgba({{255, 255, 255, 255}, {0, 0, 0, 255}, {128, 128, 128, 255}, {255, 0, 0, 100}}), kDefault},
      {"alpha 199 is ignored", rgba({{255, 0, 0, 199}}), kDefault},
      {"alpha 200 counts", rgba({{255, 0, 0, 200}}), 0xFFFF0000},
      {"max 40 and min 0 counts", rgba({{40, 0, 0, 255}}), 0xFF280000},
      {"max 39 is too dark", rgba({{39, 0, 0, 255}}), kDefault},
      {"spread of 39 is too grey", rgba({{200, 161, 161, 255}}), kDefault},
      {"spread of 40 counts", rgba({{200, 160, 160, 255}}), 0xFFC8A0A0},
      // The bucket's colours are averaged with the remainder dropped: (255 + 240) / 2 = 247.
      {"average of a bucket", rgba({{255, 0, 0, 255}, {240, 1, 3, 255}}), 0xFFF70001},
      // Three weak pixels outweigh one strong one when their chroma adds up to more.
      {"summed chroma decides",
       rgba({{255, 0, 0, 255}, {0, 100, 0, 255}, {0, 100, 0, 255}, {0, 100, 0, 255}}), 0xFF006400},
      {"the strongest single colour wins over a weaker one",
       rgba({{0, 100, 0, 255}, {255, 0, 0, 255}}), 0xFFFF0000},
      {"at equal weight the first bucket met wins", rgba({{0, 0, 200, 255}, {200, 0, 0, 255}}), 0xFF0000C8},
      {"a later bucket must be strictly heavier", rgba({{200, 0, 0, 255}, {0, 0, 200, 255}, {0, 0, 0, 255}}),
       0xFFC80000},
  };
  // The case name is printed on a mismatch, since the loop gives every case the same source
  // position.
  for (const auto& c : cases) {
    EXPECT_EQ(showcaseBackdropFromIcon(c.pixels), c.expected) << c.name;
  }
}

TEST(ShowcaseBackdropFromIcon, IgnoresAnIncompleteLastPixel) {
  Pixels pixels = rgba({{0, 0, 200, 255}});
  // Seven bytes in all: the second step would need index 7, so the loop stops after the blue
  // pixel. Had the red bytes been read as a pixel, red's chroma of 255 would have beaten blue's
  // 200.
  pixels.insert(pixels.end(), {255, 0, 0});  // three bytes of a red pixel
  EXPECT_EQ(showcaseBackdropFromIcon(pixels), 0xFF0000C8u);
  EXPECT_EQ(showcaseBackdropFromIcon(Pixels{255, 0, 0}), kDefault);
}

TEST(ShowcaseBackdropFromScreen, GradientFromThePictureColourToADarkerShade) {
  // A single pixel is its own average, so the start colour must come back unchanged as C8 64 28.
  const auto g = showcaseBackdropFromScreen(rgba({{200, 100, 40, 255}}));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->type, GradientType::linear);
  ASSERT_EQ(g->stops.size(), 2u);
  EXPECT_EQ(g->stops[0].position, 0);
  EXPECT_EQ(g->stops[0].color.toArgb(), 0xFFC86428u);
  EXPECT_EQ(g->stops[1].position, 1);
  // Compared as doubles, because the darker shade is computed from the unrounded channel values:
  // 200 / 255 * 0.55 is about 0.431.
  EXPECT_DOUBLE_EQ(g->stops[1].color.r, 200 / 255.0 * 0.55);
  EXPECT_DOUBLE_EQ(g->stops[1].color.g, 100 / 255.0 * 0.55);
  EXPECT_DOUBLE_EQ(g->stops[1].color.b, 40 / 255.0 * 0.55);
  EXPECT_EQ(g->stops[1].color.a, 1);
  EXPECT_EQ(g->angle, 0.7853981633974483);
  EXPECT_EQ(g->center, (FillPoint{0.5, 0.5}));
  EXPECT_EQ(g->radius, 0.5);

  // White has no spread between its channels, and 10, 10, 10 is below the brightness limit as
  // well, so neither yields a colour.
  EXPECT_EQ(showcaseBackdropFromScreen(rgba({{255, 255, 255, 255}, {10, 10, 10, 255}})), nullptr);
  EXPECT_EQ(showcaseBackdropFromScreen({}), nullptr);
}

TEST(ShowcaseRestPose, OnlyTheLaptopIsLiftedOntoTheFloor) {
  const ShowcaseCatalogEntry laptop = laptopEntry();
  // The lift sits in the fifth value, y; the angles before it and the other offsets stay zero.
  EXPECT_EQ(showcaseRestPose(&laptop, -0.5), (ShowcasePoseKey{0, 0, 0, 0, 0.12, 0}));
  EXPECT_DOUBLE_EQ(showcaseRestPose(&laptop, -0.5).y, 0.12);
  // From here on one input at a time is taken away, and each loss alone must lead back to the zero
  // pose.
  EXPECT_EQ(showcaseRestPose(&laptop, std::nullopt), ShowcasePoseKey{});
  EXPECT_EQ(showcaseRestPose(nullptr, -0.5), ShowcasePoseKey{});

  ShowcaseCatalogEntry noBounds = laptop;
  noBounds.bounds.reset();
  EXPECT_EQ(showcaseRestPose(&noBounds, -0.5), ShowcasePoseKey{});

  // Keeps the laptop's bounds, so a zero pose here can only come from the scene. The id plays no
  // part in the choice.
  ShowcaseCatalogEntry phone = laptop;
  phone.id = "phone_island";
  phone.scene = "iphone";
  EXPECT_EQ(showcaseRestPose(&phone, -0.5), ShowcasePoseKey{});
  ShowcaseCatalogEntry noScene = laptop;
  noScene.scene.reset();
  EXPECT_EQ(showcaseRestPose(&noScene, -0.5), ShowcasePoseKey{});
}

TEST(ShowcaseStarterTimeline, PhoneStarterIsTheDockPushInOnTheSeededBackdrop) {
  const std::uint32_t seed = 0xFF3366CC;
  const auto t = showcaseStarterTimeline(seed, "phone_island", ShowcasePoseKey{}, 1);
  const ShowcaseTemplate dock = templateNamed("dock_push_in");

  // Starts from default settings and changes just five fields, so the comparison also proves that
  // the other values set by the starter equal the defaults. The duration is the template's 6500,
  // not the base 6000.
  ShowcaseSettings expected;
  expected.aspect = ShowcaseAspect::landscape16x9;
  expected.blurMode = ShowcaseBlurMode::region;
  expected.seedBackdrop = seed;
  expected.durationMs = 6500;
  expected.templateId = "dock_push_in";
  EXPECT_EQ(t.settings, expected);
  EXPECT_EQ(t.settings.deviceId, "phone_island");
  EXPECT_EQ(t.settings.environmentId, "env_daylight");
  EXPECT_EQ(t.settings.fps, 30);
  // None of the optional looks may be switched on by the template or the starter.
  EXPECT_FALSE(t.settings.light || t.settings.rimLight || t.settings.fillLight || t.settings.grade ||
               t.settings.envFill || t.settings.lookId || t.settings.props || t.settings.finishId);

  EXPECT_EQ(t.orbit, dock.timeline.orbit);
  EXPECT_EQ(t.lens, dock.timeline.lens);
  // The zero rest pose leaves the device track without a key, unlike the laptop below, whose lift
  // needs one.
  EXPECT_TRUE(t.device.empty());
  EXPECT_TRUE(t.icon.empty());
  EXPECT_TRUE(t.fold.empty());
  EXPECT_TRUE(t.blur.empty());
  EXPECT_TRUE(t.free.empty());
  EXPECT_EQ(t.backdrop, (ShowcaseTrack<ShowcaseBackdropKey>{{0, ShowcaseBackdropKey{seed}, ShowcaseEasing::ease()}}));
  EXPECT_TRUE(showcaseBackdropIsSeed(t));

  // The seed survives the document's JSON.
  const auto read = ShowcaseTimeline::fromJson(t.toJson());
  EXPECT_EQ(read, t);
  EXPECT_TRUE(showcaseBackdropIsSeed(read));
}

TEST(ShowcaseStarterTimeline, PhoneDistancesFollowTheDeviceScale) {
  // With a scale of 2 the wide framing goes from 0.32 to 0.64, while the close framing on the icon
  // is expected to stay at 0.11.
  const auto t = showcaseStarterTimeline(kDefault, "phone_duo", ShowcasePoseKey{}, 2);
  ASSERT_EQ(t.orbit.size(), 3u);
  EXPECT_DOUBLE_EQ(t.orbit[0].value.distanceM, 0.64);
  EXPECT_EQ(t.orbit[1].value.distanceM, 0.11);
  EXPECT_EQ(t.settings.deviceId, "phone_duo");
}

TEST(ShowcaseStarterTimeline, LaptopStarterIsTheDeskOrbitRestingOnTheFloor) {
  const ShowcaseCatalogEntry laptop = laptopEntry();
  const ShowcasePoseKey rest = showcaseRestPose(&laptop, -0.5);
  // A scale other than 1 is passed on purpose: the orbit must still equal the template's.
  const auto t = showcaseStarterTimeline(kDefault, "macbook_pro", rest, 2.5);
  const ShowcaseTemplate desk = templateNamed("macbook_desk_orbit");
  EXPECT_EQ(t.settings.templateId, std::optional<std::string>("macbook_desk_orbit"));
  EXPECT_EQ(t.settings.durationMs, 7500);
  EXPECT_EQ(t.orbit, desk.timeline.orbit);  // laptop moves are never scaled
  EXPECT_EQ(t.fold, desk.timeline.fold);
  // The desk orbit has no device key of its own, so the single key at 0 can only come from the
  // rest pose.
  EXPECT_EQ(t.device, (ShowcaseTrack<ShowcasePoseKey>{{0, rest, ShowcaseEasing::ease()}}));
}

TEST(ShowcaseBackdropIsSeed, EndsWithAnyBackdropEdit) {
  const std::uint32_t seed = 0xFF3366CC;
  const auto starter = showcaseStarterTimeline(seed, "phone_island", ShowcasePoseKey{}, 1);
  ASSERT_TRUE(showcaseBackdropIsSeed(starter));

  // Starts from the valid starter each time and replaces the backdrop track alone; the settings
  // keep the seed.
  auto withBackdrop = [&](ShowcaseTrack<ShowcaseBackdropKey> keys) {
    return starter.copyWith({.backdrop = std::move(keys)});
  };
  auto withSettings = [&](ShowcaseSettings::Changes c) { return starter.withSettings(starter.settings.copyWith(c)); };
  const auto gradient = showcaseBackdropFromScreen(rgba({{200, 0, 0, 255}}));

  struct Case {
    const char* name;
    ShowcaseTimeline timeline;
  };
  // Every case breaks one condition of the check and leaves the others true, so a condition
  // dropped from the check makes its own case fail.
  const Case cases[] = {
      {"key moved to 100 ms", withBackdrop({{100, ShowcaseBackdropKey{seed}, ShowcaseEasing::ease()}})},
      {"a second key", withBackdrop({{0, ShowcaseBackdropKey{seed}, ShowcaseEasing::ease()},
                                     {3000, ShowcaseBackdropKey{seed}, ShowcaseEasing::ease()}})},
      {"another colour", withBackdrop({{0, ShowcaseBackdropKey{0xFF3366CD}, ShowcaseEasing::ease()}})},
      {"no key", withBackdrop({})},
      {"a gradient", withSettings({.backdropGradient = gradient})},
      {"a photo", withSettings({.backdropImage = "/photos/wall.jpg"})},
      {"the environment as background", withSettings({.backdropMode = ShowcaseBackdropMode::environment})},
  };
  for (const auto& c : cases) EXPECT_FALSE(showcaseBackdropIsSeed(c.timeline)) << c.name;

  // A timeline that was never seeded.
  ShowcaseTimeline plain;
  // Has the same key and colour, but its settings hold no seed to compare with.
  plain.backdrop = starter.backdrop;
  EXPECT_FALSE(showcaseBackdropIsSeed(plain));
  // Other edits keep the seeded state; the easing of the key does not matter.
  EXPECT_TRUE(showcaseBackdropIsSeed(withSettings({.aspect = ShowcaseAspect::square})));
  EXPECT_TRUE(showcaseBackdropIsSeed(withBackdrop({{0, ShowcaseBackdropKey{seed}, ShowcaseEasing::hold()}})));
}

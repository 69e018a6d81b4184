/*
 * Checks the prop generator, pool, podium, layout, motion and presets against a fixture catalog
 * and a phone stage. Expected values are mostly recomputed from the fixture's sizes, so changing a
 * ratio in the layout code or a bound in the fixture breaks them. The fixed generator outputs
 * guard the draws that the seeded layouts rest on.
 */
#include "app/services/showcase/showcase_props.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/services/showcase/showcase_space.h"
#include "app/services/showcase/showcase_stage.h"
#include "app/services/showcase/showcase_test_catalog.h"

using namespace kestrune;
using namespace showcase_space;
using testing_fixture::fixtureCatalog;
using testing_fixture::fixtureEntry;
using toolkit::Matrix4;

namespace {

// Without a floor the floor options stay unset, which is how the tests reach the case where a
// podium cannot be placed.
ShowcaseStage phoneStage(bool floor = true) {
  const auto& c = fixtureCatalog();
  ShowcaseStage::Options o;
  if (floor) {
    o.floorY = showcaseFloorYOf(c);
    o.floorBackZ = showcaseFloorBackZOf(c);
  }
  o.propPool = c.ofKind(ShowcaseAssetKind::prop);
  return ShowcaseStage::forDevice(fixtureEntry("phone"), {}, {}, o);
}

// The fixed seed makes the scatter repeatable, so assertions about how many props were placed do
// not vary between runs.
ShowcaseProps shapes(int count, bool floating) {
  ShowcaseProps p;
  p.families = {ShowcasePropFamily::shapes, ShowcasePropFamily::rocks};
  p.count = count;
  p.seed = 7;
  p.floating = floating;
  return p;
}

TEST(ShowcasePrng, KnownSequences) {
  ShowcasePrng one(1), zero(0);
  // Literal outputs pin the mixing constants; a change here means existing seeds give other
  // layouts.
  EXPECT_EQ(one.next32(), 0x96A0F96Bu);
  EXPECT_EQ(one.next32(), 0x12BC8390u);
  EXPECT_EQ(one.next32(), 0x971E9964u);
  EXPECT_EQ(zero.next32(), 0x92CA2F0Eu);
  EXPECT_EQ(zero.next32(), 0x3CD6E3F3u);
  EXPECT_EQ(zero.next32(), 0x1B147DCCu);
  // Negative seeds keep their low 32 bits; each draw takes exactly one value.
  ShowcasePrng neg(-1), same(std::int64_t(0xFFFFFFFFu));
  EXPECT_EQ(neg.next32(), same.next32());
  ShowcasePrng a(1);
  // The first draw of seed 1 is about 0.588, so the range 2 to 4 gives about 3.177. The second,
  // about 0.073, gives 0 out of 10. Each expectation uses the next literal, which shows that one
  // call takes one value.
  EXPECT_DOUBLE_EQ(a.between(2, 4), 2 + 0x96A0F96Bu / 4294967296.0 * 2);
  EXPECT_EQ(a.nextInt(10), int(std::floor(0x12BC8390u / 4294967296.0 * 10)));
  EXPECT_DOUBLE_EQ(a.next(), 0x971E9964u / 4294967296.0);
  EXPECT_EQ(a.nextInt(0), 0);
}

TEST(ShowcaseProps, SplitBasaltOnlyAlone) {
  ShowcaseProps p;
  p.assetIds = {"prop_split_basalt"};
  EXPECT_TRUE(p.hasSplitBasalt());
  p.assetIds = {"prop_split_basalt", "prop_pebble_a"};
  EXPECT_FALSE(p.hasSplitBasalt());
}

TEST(ShowcasePropPool, FiltersAndSorts) {
  auto pool = fixtureCatalog().ofKind(ShowcaseAssetKind::prop);
  ShowcaseProps p;
  p.families = {ShowcasePropFamily::rocks};
  auto rocks = showcasePropPool(p, pool);
  ASSERT_EQ(rocks.size(), 1u);  // the split basalt is left out of a family choice
  EXPECT_EQ(rocks[0].id, "prop_pebble_a");
  // The rocks family is still set, yet a cube and a podium pass, because named ids override
  // families.
  p.assetIds = {"prop_split_basalt", "prop_cube", "podium_round"};
  auto named = showcasePropPool(p, pool);
  ASSERT_EQ(named.size(), 3u);
  EXPECT_EQ(named[0].id, "podium_round");
  EXPECT_EQ(named[1].id, "prop_cube");
  EXPECT_EQ(named[2].id, "prop_split_basalt");
}

TEST(ShowcasePropLayout, OffOrPodiumOnly) {
  auto stage = phoneStage();
  ShowcaseProps off;
  off.count = 0;
  // With neither scatter nor podium the layout returns early and equals a default one.
  EXPECT_EQ(showcasePropLayout(stage.propPool, 10000, std::nullopt, off, Matrix4{}, stage), ShowcasePropLayout{});
  ShowcaseProps pod = off;
  pod.podium = "podium_round";
  auto podium = showcasePodiumFor(stage.propPool, pod, Matrix4{}, stage);
  ASSERT_TRUE(podium);
  auto layout = showcasePropLayout(stage.propPool, 10000, podium, pod, Matrix4{}, stage);
  EXPECT_TRUE(layout.placements.empty());
  // The podium's placement goes through unchanged, and it becomes the single instance below.
  EXPECT_EQ(layout.podium, podium->placement);
  auto at = showcasePropsAt(layout, 0, 10000);
  ASSERT_EQ(at.size(), 1u);
  EXPECT_EQ(at[0].assetId, "podium_round");
}

TEST(ShowcasePodium, PlacementAndLift) {
  auto stage = phoneStage();
  ShowcaseProps p;
  p.podium = "podium_round";
  p.colour = ShowcasePropColour::single;
  p.tint = 0xFF112233u;
  Matrix4 pose = Matrix4::translationValues(0, -0.1, 0);
  auto podium = showcasePodiumFor(stage.propPool, p, pose, stage);
  ASSERT_TRUE(podium);
  // Device box x ±0.037, y -0.176..-0.022, z -0.004..0.005: size 0.154, wider side 0.074.
  double e = 1.6 * 0.074 / 1.0;
  EXPECT_DOUBLE_EQ(podium->placement.scale, e);
  double top = -0.2 + 0.2 * e;
  // The device's underside at -0.176 is 0.024 above the floor at -0.2, so the hover gap of 0.01848
  // applies. The top is at -0.17632, which makes the lift 0.01816.
  EXPECT_NEAR(podium->lift, top + 0.12 * 0.154 - (-0.176), 1e-12);
  EXPECT_NEAR(podium->placement.position.y, -0.2, 1e-15);
  // The podium is centred under the device's box, whose z range of -0.004 to 0.005 has its middle
  // at 0.0005.
  EXPECT_NEAR(podium->placement.position.z, 0.0005, 1e-15);
  EXPECT_EQ(podium->placement.finishId, "marble");  // single colour: the first finish
  EXPECT_EQ(podium->placement.tint, 0xFF112233u);
  EXPECT_NEAR(podium->boundsMax.y, top, 1e-15);
  EXPECT_NEAR(podium->boundsMin.x, -e / 2, 1e-15);

  // The same settings give no podium once the stage has no floor.
  EXPECT_FALSE(showcasePodiumFor(stage.propPool, p, pose, phoneStage(false)));
  p.podium = "prop_cube";  // not a podium
  EXPECT_FALSE(showcasePodiumFor(stage.propPool, p, pose, stage));
  p.podium = "missing";
  EXPECT_FALSE(showcasePodiumFor(stage.propPool, p, pose, stage));
}

TEST(ShowcasePodium, FinishChoice) {
  const auto& podium = fixtureEntry("podium_round");
  ShowcaseProps p;
  p.seed = 5;
  p.podiumFinish = "oak";
  EXPECT_EQ(showcasePodiumFinishOf(podium, p)->id, "oak");
  // This podium has no such finish, so the choice falls back to the seeded pick, repeated here
  // with the same altered seed.
  p.podiumFinish = "granite";
  ShowcasePrng rng(std::int64_t(5u ^ 0x5BD1E995u));
  EXPECT_EQ(showcasePodiumFinishOf(podium, p)->id, podium.finishes[rng.nextInt(2)].id);
  p.colour = ShowcasePropColour::single;
  // The unknown request is still set; single colour then takes the first finish without a draw.
  EXPECT_EQ(showcasePodiumFinishOf(podium, p)->id, "marble");
  EXPECT_FALSE(showcasePodiumFinishOf(fixtureEntry("prop_ring"), p));
}

TEST(ShowcasePropLayout, ReproducibleAndIndependentOfPoolOrder) {
  auto stage = phoneStage();
  auto props = shapes(6, true);
  auto a = showcasePropLayout(stage.propPool, 12000, std::nullopt, props, Matrix4{}, stage);
  // The reversed pool must give an equal layout, which holds because candidates are sorted by id
  // before the shuffle.
  auto reversed = stage.propPool;
  std::reverse(reversed.begin(), reversed.end());
  auto b = showcasePropLayout(reversed, 12000, std::nullopt, props, Matrix4{}, stage);
  EXPECT_FALSE(a.placements.empty());
  EXPECT_EQ(a, b);
  props.seed = 8;
  EXPECT_NE(showcasePropLayout(stage.propPool, 12000, std::nullopt, props, Matrix4{}, stage), a);
}

TEST(ShowcasePropLayout, PlacementsKeepTheirRules) {
  auto stage = phoneStage();
  // The phone's longest side, its height, which scales the gaps and amplitudes checked below.
  const double floorY = *stage.floorY, S = 0.154;
  auto layout = showcasePropLayout(stage.propPool, 12000, std::nullopt, shapes(12, true), Matrix4{}, stage);
  // At least two props are needed for the spacing check to compare anything.
  ASSERT_GE(layout.placements.size(), 2u);
  std::vector<ShowcaseVector3> centres;
  for (const auto& p : layout.placements) {
    const auto& e = fixtureEntry(p.assetId);
    ShowcaseVector3 mid = scale(add(e.bounds->min, e.bounds->max), 0.5);
    // Rebuilds the centre from the stored origin as the layout does. The yaw and tilt are left out
    // there as well.
    ShowcaseVector3 c{p.position.x, p.position.y + mid.y * p.scale, p.position.z};
    if (e.restsOn == ShowcasePropRest::floor) {
      EXPECT_EQ(p.pitch, 0);
      EXPECT_EQ(p.roll, 0);
      EXPECT_EQ(p.bobAmplitude, 0);
      // The scaled underside of a resting prop must touch the floor.
      EXPECT_NEAR(p.position.y + e.bounds->min.y * p.scale, floorY, 1e-12);
    } else {
      // The small tolerance absorbs rounding where the height was raised to exactly this limit.
      EXPECT_GE(c.y, floorY + p.radius + 0.01 - 1e-12);
      EXPECT_GE(p.bobAmplitude, 0.02 * S - 1e-12);
    }
    EXPECT_GE(p.position.z - p.radius, *stage.floorBackZ);
    EXPECT_GE(p.bobCycles, 1);
    EXPECT_EQ(p.bobCycles, int(std::round(12000 / (12000 / double(p.bobCycles)))));
    // Checks a prop against those accepted before it, so each pair is tested once.
    for (std::size_t k = 0; k < centres.size(); ++k)
      EXPECT_GE(length(sub(centres[k], c)), layout.placements[k].radius + p.radius + 0.03 * S - 1e-12);
    centres.push_back(c);
  }
}

TEST(ShowcasePropLayout, WholeCyclesAndZeroDuration) {
  auto stage = phoneStage();
  auto layout = showcasePropLayout(stage.propPool, 12000, std::nullopt, shapes(6, true), Matrix4{}, stage);
  // Over 12000 ms the bob gets 2 or 3 cycles and the sway 2. At 3000 ms the sway is half a cycle
  // on and has changed sign, which is what the moved check relies on.
  auto start = showcasePropsAt(layout, 0, 12000), end = showcasePropsAt(layout, 12000, 12000),
       mid = showcasePropsAt(layout, 3000, 12000);
  ASSERT_EQ(start.size(), end.size());
  bool moved = false;
  for (std::size_t i = 0; i < start.size(); ++i) {
    // The ends are compared with a tolerance, because the sine of a whole number of turns is not
    // exact in floating point.
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(start[i].transform.m[k], end[i].transform.m[k], 1e-9);
    moved = moved || !(start[i].transform == mid[i].transform);
  }
  EXPECT_TRUE(moved);
  // A zero duration gives a ratio of 0, which is raised to one cycle, and the phase stays at 0 at
  // any time.
  auto still = showcasePropLayout(stage.propPool, 0, std::nullopt, shapes(6, true), Matrix4{}, stage);
  for (const auto& p : still.placements) {
    EXPECT_EQ(p.bobCycles, 1);
    EXPECT_EQ(p.spinCycles, 1);
  }
  auto s0 = showcasePropsAt(still, 0, 0), s1 = showcasePropsAt(still, 5000, 0);
  EXPECT_EQ(s0, s1);
}

TEST(ShowcasePropLayout, HugeCountIsBounded) {
  auto stage = phoneStage();
  auto props = shapes(1, false);
  // Far more slots than could be walked; the cap of 256 lets the test finish, and placements
  // cannot outnumber slots.
  props.count = std::int64_t(1) << 40;
  auto layout = showcasePropLayout(stage.propPool, 1000, std::nullopt, props, Matrix4{}, stage);
  EXPECT_LE(layout.placements.size(), 256u);
  EXPECT_FALSE(layout.placements.empty());
}

TEST(ShowcasePropLayout, SplitBasaltSingleColour) {
  auto stage = phoneStage();
  ShowcaseProps p;
  p.assetIds = {"prop_split_basalt"};
  p.count = 1;
  p.colour = ShowcasePropColour::single;
  p.tint = 0xFF445566u;
  auto layout = showcasePropLayout(stage.propPool, 1000, std::nullopt, p, Matrix4{}, stage);
  ASSERT_EQ(layout.placements.size(), 1u);
  const auto& b = layout.placements[0];
  // The model is 2 high, so the scale is 1.95 * 0.154 / 2 = 0.15015.
  const double S = 0.154, s = 1.95 * S / 2;
  EXPECT_EQ(b.finishId, "dark");
  EXPECT_EQ(b.tint, 0xFF445566u);
  EXPECT_DOUBLE_EQ(b.scale, s);
  // Device centre y 0.001: the rock's centre height beats standing on the floor.
  EXPECT_NEAR(b.position.y, std::max(0.001 - 1 * s, -0.2), 1e-12);
  // The rock's front lies 0.5 before its origin: -0.004 - 0.00924 - 0.075075 = -0.088315.
  EXPECT_NEAR(b.position.z, -0.004 - 0.06 * S - 0.5 * s, 1e-12);
  EXPECT_EQ(b.yaw, 0);
  EXPECT_EQ(b.bobAmplitude, 0);
}

// The amplitudes stay 0, so the result depends on the pose alone and not on the time passed in.
TEST(ShowcasePropsAt, MatrixOrder) {
  ShowcasePropPlacement p;
  p.assetId = "x";
  p.position = {1, 2, 3};
  p.yaw = M_PI / 2;
  p.pitch = M_PI / 2;
  p.scale = 2;
  ShowcasePropLayout layout{{p}, std::nullopt};
  auto m = showcasePropsAt(layout, 0, 1000)[0].transform;
  // Scaled, pitched (+z to -y), then yawed (y unchanged), then moved.
  auto q = applyPoint(m, {0, 0, 1});
  EXPECT_NEAR(q.x, 1, 1e-12);
  EXPECT_NEAR(q.y, 0, 1e-12);
  EXPECT_NEAR(q.z, 3, 1e-12);
}

// Presets are read by position here, so reordering the table breaks these checks.
TEST(ShowcasePropPreset, TableAndApply) {
  const auto& presets = showcasePropPresets();
  ASSERT_EQ(presets.size(), 7u);
  EXPECT_EQ(presets[1].id, "chrome_orbit");
  EXPECT_EQ(presets[1].props.tint, 0xFFD9DADFu);
  EXPECT_EQ(presets[1].props.colour, ShowcasePropColour::single);
  EXPECT_EQ(presets[4].props.assetIds.size(), 5u);
  EXPECT_EQ(presets[4].props.count, 8);
  EXPECT_TRUE(presets[3].props.hasSplitBasalt());
  // Just the podium is overridden, so the finish keeps the preset's unset value.
  auto applied = presets[0].applyTo(42, {.podium = "podium_round"});
  EXPECT_EQ(applied.seed, 42);
  EXPECT_EQ(applied.presetId, "pastel_shapes");
  EXPECT_EQ(applied.podium, "podium_round");
  EXPECT_FALSE(applied.podiumFinish);
  EXPECT_FALSE(presets[6].applyTo(1).podium);
}

}  // namespace

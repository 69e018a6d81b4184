/*
 * Checks the mapping from light angle to shadow offset, the rewriting of followers, and that
 * unchanged effects and lists keep their identity. Pointers are compared with pointers, and lists
 * through sameAs, to tell an untouched result from an equal copy. GlobalLight is built from an
 * angle in degrees and an altitude. Several cases rely on its default being 120 and 30.
 */
#include "app/layers/effects/kinds/global_light_resolution.h"

#include <gtest/gtest.h>

#include <numbers>

#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "app/layers/effects/kinds/glow_effects.h"
#include "app/layers/effects/kinds/shadow_effects.h"

namespace kestrune {
namespace {

// Fields other than the offset and the flag keep their defaults, so a failing case points at one
// of these two.
LayerEffectPtr dropShadow(toolkit::Offset offset, bool follows) {
  return std::make_shared<const DropShadowEffect>(EffectCommon{.id = "d"},
                                                  DropShadowFields{.offset = offset, .useGlobalLight = follows});
}

TEST(GlobalLightResolution, ShadowOffsetPointsAwayFromTheLight) {
  const toolkit::Offset standard = shadowOffsetFor(GlobalLight{120, 30}, 4);
  // -cos(120 degrees) * 4 is 2 and sin(120 degrees) * 4 is 3.4641; the literals carry the rounding
  // of the conversion to radians.
  EXPECT_DOUBLE_EQ(standard.dx, 1.9999999999999991);
  EXPECT_DOUBLE_EQ(standard.dy, 3.464101615137755);
  const toolkit::Offset fromAbove = shadowOffsetFor(GlobalLight{90, 30}, 10);
  // The cosine of a rounded pi / 2 is not exactly 0, so this needs a tolerance.
  EXPECT_NEAR(fromAbove.dx, 0, 1e-12);
  EXPECT_DOUBLE_EQ(fromAbove.dy, 10);
  const toolkit::Offset fromTheRight = shadowOffsetFor(GlobalLight{0, 30}, 3);
  EXPECT_DOUBLE_EQ(fromTheRight.dx, -3);
  EXPECT_NEAR(fromTheRight.dy, 0, 1e-12);
}

TEST(GlobalLightResolution, AFollowingShadowKeepsItsLengthAndTakesTheLightsDirection) {
  const LayerEffectPtr shadow = dropShadow({0, 4}, true);
  const auto resolved = std::dynamic_pointer_cast<const DropShadowEffect>(resolveGlobalLight(shadow, GlobalLight{}));
  ASSERT_TRUE(resolved);
  // The shadow turns from (0, 4) to about (2, 3.46), so a new object is due.
  EXPECT_NE(resolved, shadow);
  EXPECT_DOUBLE_EQ(resolved->offset.dx, 1.9999999999999991);
  EXPECT_DOUBLE_EQ(resolved->offset.dy, 3.464101615137755);
  EXPECT_NEAR(resolved->offset.distance(), 4, 1e-12);
  // The flag has to survive, or a later change of the light would no longer turn this shadow.
  EXPECT_TRUE(resolved->useGlobalLight);
  EXPECT_EQ(resolved->id, "d");
  // A shadow that already points away from the light comes back as itself.
  const LayerEffectPtr matching = dropShadow({-4, 0}, true);
  // For angle 0 the sine is exactly 0 and the cosine exactly 1, so the result equals (-4, 0)
  // without a tolerance.
  EXPECT_EQ(resolveGlobalLight(matching, GlobalLight{0, 30}), matching);
  // No length, nothing to turn.
  const LayerEffectPtr still = dropShadow({0, 0}, true);
  EXPECT_EQ(resolveGlobalLight(still, GlobalLight{45, 10}), still);
  // Shadows that do not follow keep their offset whatever the light.
  const LayerEffectPtr inner = std::make_shared<const InnerShadowEffect>(EffectCommon{.id = "i"},
                                                                         InnerShadowFields{.offset = {3, 0}});
  // The flag was not set above, so this also relies on an inner shadow not following by default.
  EXPECT_EQ(resolveGlobalLight(inner, GlobalLight{-90, 10}), inner);
  const LayerEffectPtr followingInner = std::make_shared<const InnerShadowEffect>(
      EffectCommon{.id = "i"}, InnerShadowFields{.offset = {3, 0}, .useGlobalLight = true});
  const auto turned = std::dynamic_pointer_cast<const InnerShadowEffect>(
      resolveGlobalLight(followingInner, GlobalLight{-90, 10}));
  // A light at -90 shines from below: sin(-90 degrees) * 3 = -3, which moves the shadow up on a
  // y-down screen.
  EXPECT_NEAR(turned->offset.dx, 0, 1e-12);
  EXPECT_DOUBLE_EQ(turned->offset.dy, -3);
}

TEST(GlobalLightResolution, AFollowingBevelTakesTheLightsAngleInRadiansAndItsAltitude) {
  // The angle literal is 120 * pi / 180. It must match the resolver's own result exactly, since
  // the identity check below rests on an == between doubles.
  const LayerEffectPtr bevel = std::make_shared<const BevelEmbossEffect>(
      EffectCommon{.id = "b"}, BevelEmbossFields{.angle = 2.0943951023931953, .altitude = 30});
  EXPECT_EQ(resolveGlobalLight(bevel, GlobalLight{}), bevel);
  const auto moved = std::dynamic_pointer_cast<const BevelEmbossEffect>(resolveGlobalLight(bevel, GlobalLight{90, 45}));
  ASSERT_TRUE(moved);
  EXPECT_NE(moved, bevel);
  EXPECT_DOUBLE_EQ(moved->angle, std::numbers::pi / 2);
  EXPECT_EQ(moved->altitude, 45);
  // No size was given, so 5 is the default; it shows that fields besides angle and altitude carry
  // over.
  EXPECT_EQ(moved->size, 5);
  const LayerEffectPtr own = std::make_shared<const BevelEmbossEffect>(
      EffectCommon{.id = "b"}, BevelEmbossFields{.angle = 1, .altitude = 60, .useGlobalLight = false});
  // With the flag off, the bevel's own angle of 1 radian and altitude of 60 win over the light.
  EXPECT_EQ(resolveGlobalLight(own, GlobalLight{90, 45}), own);
}

TEST(GlobalLightResolution, ListsChangeOnlyWhereAFollowerChanges) {
  const LayerEffectPtr glow = std::make_shared<const OuterGlowEffect>(EffectCommon{.id = "g"}, OuterGlowFields{});
  const LayerEffectPtr fixedShadow = dropShadow({0, 4}, false);
  const EffectList noFollowers{glow, fixedShadow};
  EXPECT_TRUE(resolveGlobalLightAll(noFollowers, GlobalLight{10, 10}).sameAs(noFollowers));
  // This depends on sameAs treating two separately built empty lists as the same.
  EXPECT_TRUE(resolveGlobalLightAll(EffectList(), GlobalLight{}).sameAs(EffectList()));

  const LayerEffectPtr follower = dropShadow({0, 4}, true);
  const EffectList mixed{glow, follower, fixedShadow};
  const EffectList resolved = resolveGlobalLightAll(mixed, GlobalLight{});
  // Fatal on purpose: the entry checks below make sense just for a new list, and indexing needs
  // the size to be right.
  ASSERT_FALSE(resolved.sameAs(mixed));
  ASSERT_EQ(resolved.size(), 3u);
  EXPECT_EQ(resolved[0], glow);
  EXPECT_NE(resolved[1], follower);
  EXPECT_EQ(resolved[2], fixedShadow);
  EXPECT_EQ(mixed[1], follower);  // the given list is untouched
  // Followers that already match leave the very list.
  const EffectList matching{glow, dropShadow({-4, 0}, true), fixedShadow};
  // Unlike noFollowers, this list gets past the early return, so it exercises the loop that ends
  // without having made a copy.
  EXPECT_TRUE(resolveGlobalLightAll(matching, GlobalLight{0, 30}).sameAs(matching));
}

TEST(GlobalLightResolution, OnlyBevelsAndShadowsThatUseTheLightFollowIt) {
  EXPECT_TRUE(followsGlobalLight(*dropShadow({1, 1}, true)));
  EXPECT_FALSE(followsGlobalLight(*dropShadow({1, 1}, false)));
  // Empty fields are enough here because a bevel follows the light by default, whereas the shadows
  // have to opt in.
  EXPECT_TRUE(followsGlobalLight(BevelEmbossEffect({.id = "b"}, {})));
  EXPECT_FALSE(followsGlobalLight(BevelEmbossEffect({.id = "b"}, {.useGlobalLight = false})));
  EXPECT_FALSE(followsGlobalLight(OuterGlowEffect({.id = "g"}, {})));
}

}  // namespace
}  // namespace kestrune

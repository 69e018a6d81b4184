/*
 * Checks the camera gestures on an orbit key and a free key, side by side where both support the
 * same movement. Angles and distances are compared with hand-worked values. Panning is checked
 * through the projection instead: a point is projected before and after, and its shift in pixels
 * must equal the pointer's. Degenerate keys and viewports must come back unchanged.
 */
#include "app/services/showcase/showcase_gestures.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/services/showcase/showcase_evaluator.h"
#include "app/services/showcase/showcase_space.h"

using namespace kestrune;
using toolkit::Offset;
using toolkit::Size;

namespace {

void showcaseGesturesExpectNear(const ShowcaseVector3& a, const ShowcaseVector3& b, double eps = 1e-12) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

double distanceOf(const ShowcaseFreeKey& k) { return showcase_space::length(showcase_space::sub(k.position, k.target)); }

// The key keeps its roll in degrees while the camera gets radians, so 15 becomes about 0.262.
ShowcaseCamera cameraOf(const ShowcaseFreeKey& k) { return {k.position, k.target, k.rollDeg * M_PI / 180, k.focalMm}; }

const ShowcaseOrbitKey kOrbit = ShowcaseOrbitKey{}.copyWith(
    {.anchor = ShowcaseAnchor::iconGrid, .yawDeg = 20, .pitchDeg = 10, .rollDeg = 5, .distanceM = 0.5, .focalMm = 70});
// Off-origin target and non-zero roll expose code that measures from the origin or pans along
// unrolled axes.
const ShowcaseFreeKey kFree{{0.1, 0.2, 0.6}, {0.02, 0.01, 0}, 15, 35};

}  // namespace

TEST(ShowcaseGestures, OrbitByTurnsAndClampsPitch) {
  struct Case {
    Offset delta;
    double yaw, pitch;
  };
  // At 0.4 degrees per pixel, 10 pixels make 4 degrees. A vertical drag of 1000 would reach 410
  // and stops at 89, while a horizontal one of -1000 gives 20 + 400 = 420, since yaw has no limit.
  for (const auto& c : {Case{{10, 0}, 16, 10}, Case{{-10, 0}, 24, 10}, Case{{0, 10}, 20, 14}, Case{{0, 1000}, 20, 89},
                        Case{{0, -1000}, 20, -89}, Case{{-1000, 0}, 420, 10}}) {
    auto k = showcaseOrbitBy(kOrbit, c.delta);
    EXPECT_NEAR(k.yawDeg, c.yaw, 1e-12) << c.delta.dx << "," << c.delta.dy;
    EXPECT_NEAR(k.pitchDeg, c.pitch, 1e-12);
    EXPECT_EQ(k.anchor, kOrbit.anchor);
    EXPECT_EQ(k.rollDeg, kOrbit.rollDeg);
    EXPECT_EQ(k.focalMm, kOrbit.focalMm);
    EXPECT_EQ(k.distanceM, kOrbit.distanceM);
  }
}

TEST(ShowcaseGestures, FreeOrbitByCirclesTheTarget) {
  ShowcaseFreeKey key{{0, 0, 1}, {0, 0, 0}, 7, 42};
  auto quarter = showcaseFreeOrbitBy(key, {-225, 0});  // yaw 0 -> 90
  showcaseGesturesExpectNear(quarter.position, {1, 0, 0});
  EXPECT_EQ(quarter.target, key.target);
  EXPECT_EQ(quarter.rollDeg, 7);
  EXPECT_EQ(quarter.focalMm, 42);

  auto top = showcaseFreeOrbitBy(key, {0, 5000});
  // With the target at the origin and a distance of 1, the height is the sine of the pitch.
  EXPECT_NEAR(std::asin(top.position.y) * 180 / M_PI, 89, 1e-9);
  EXPECT_NEAR(distanceOf(top), 1, 1e-12);

  auto moved = showcaseFreeOrbitBy(kFree, {33, -17});
  EXPECT_NEAR(distanceOf(moved), distanceOf(kFree), 1e-12);

  // Position and target coincide, so there is no direction to turn and the key must come back as
  // it is.
  ShowcaseFreeKey flat{{0.3, 0.3, 0.3}, {0.3, 0.3, 0.3}, 0, 50};
  EXPECT_EQ(showcaseFreeOrbitBy(flat, {50, 50}), flat);
}

// Under a pan, a point at the target depth moves on screen exactly with the pointer.
TEST(ShowcaseGestures, PanPictureFollowsPointer) {
  Size size{1200, 800};
  double r = size.width / size.height;
  struct Case {
    Offset delta;
  };
  for (const auto& c : {Case{{100, 0}}, Case{{0, -60}}, Case{{-35, 48}}}) {
    // Orbit: the anchor is the point at the target depth.
    ShowcaseVector3 anchor{0.01, 0.02, 0};
    auto before = showcaseProject(showcaseOrbitCamera(anchor, kOrbit, r), anchor, r);
    auto after = showcaseProject(showcaseOrbitCamera(anchor, showcaseOrbitPan(kOrbit, c.delta, size), r), anchor, r);
    ASSERT_TRUE(before && after);
    EXPECT_NEAR((after->x - before->x) * size.width / 2, c.delta.dx, 1e-9);
    // Projected y grows upwards and pointer y downwards, hence before minus after. Half the
    // viewport size converts projected units to pixels.
    EXPECT_NEAR((before->y - after->y) * size.height / 2, c.delta.dy, 1e-9);

    // Free, rolled: the old target moves with the pointer.
    auto fBefore = showcaseProject(cameraOf(kFree), kFree.target, r);
    // The old target is projected through the new camera. The new target moves along with the
    // camera, so it would show no shift.
    auto fAfter = showcaseProject(cameraOf(showcaseFreePan(kFree, c.delta, size)), kFree.target, r);
    ASSERT_TRUE(fBefore && fAfter);
    EXPECT_NEAR((fAfter->x - fBefore->x) * size.width / 2, c.delta.dx, 1e-9);
    EXPECT_NEAR((fBefore->y - fAfter->y) * size.height / 2, c.delta.dy, 1e-9);
  }
  // Across the full viewport width panX changes by 2.
  EXPECT_NEAR(showcaseOrbitPan(kOrbit, {size.width, 0}, size).panX, kOrbit.panX - 2, 1e-12);
  EXPECT_NEAR(showcaseOrbitPan(kOrbit, {0, size.height}, size).panY, kOrbit.panY + 2, 1e-12);
}

TEST(ShowcaseGestures, FreePanEdges) {
  // This camera looks straight down, parallel to the vertical used to find the right vector, so no
  // pan direction exists.
  ShowcaseFreeKey down{{0, 2, 0}, {0, 0, 0}, 0, 50};
  EXPECT_EQ(showcaseFreePan(down, {40, 40}, {800, 600}), down);
  auto moved = showcaseFreePan(kFree, {40, 40}, {800, 600});
  EXPECT_EQ(moved.rollDeg, kFree.rollDeg);
  EXPECT_EQ(moved.focalMm, kFree.focalMm);
  // Position and target must shift together, leaving the vector between them as it was.
  showcaseGesturesExpectNear(showcase_space::sub(moved.position, moved.target), showcase_space::sub(kFree.position, kFree.target));
  // A viewport without area leaves the keys alone instead of making them infinite.
  EXPECT_EQ(showcaseFreePan(kFree, {40, 40}, {0, 0}), kFree);
  // A width of 800 with no height still counts as empty; otherwise the vertical pan would divide
  // by zero.
  EXPECT_EQ(showcaseOrbitPan(kOrbit, {40, 40}, {800, 0}), kOrbit);
}

TEST(ShowcaseGestures, PinchAndDollyWithinLimits) {
  struct Case {
    double start;
    double pinch;  // scale ratio
    double dolly;  // pixels
    double pinched, dollied;
  };
  // The first row stays within the limits: 0.5 / 2 = 0.25. The second would reach 20 by pinch and
  // stops at 10. The third would reach 0.04 / 4 = 0.01 and stops at 0.03. The last is a gesture of
  // no movement.
  for (const auto& c : {Case{0.5, 2, 100, 0.25, 0.5 * std::exp(0.15)}, Case{10, 0.5, 300, 10, 10},
                        Case{0.04, 4, -5000, 0.03, 0.03}, Case{1, 1, 0, 1, 1}}) {
    auto orbit = kOrbit.copyWith({.distanceM = c.start});
    EXPECT_NEAR(showcaseOrbitPinch(orbit, c.pinch).distanceM, c.pinched, 1e-12) << c.start;
    EXPECT_NEAR(showcaseOrbitDolly(orbit, c.dolly).distanceM, c.dollied, 1e-12) << c.start;
    EXPECT_EQ(showcaseOrbitDolly(orbit, c.dolly).anchor, orbit.anchor);

    // The camera sits on the z axis with its target at the origin, so position.z is the distance
    // itself.
    ShowcaseFreeKey free{{0, 0, c.start}, {0, 0, 0}, 3, 60};
    auto fp = showcaseFreePinch(free, c.pinch);
    auto fd = showcaseFreeDolly(free, c.dolly);
    EXPECT_NEAR(fp.position.z, c.pinched, 1e-12);
    EXPECT_NEAR(fd.position.z, c.dollied, 1e-12);
    EXPECT_EQ(fp.target, free.target);
    EXPECT_EQ(fd.rollDeg, 3);
    EXPECT_EQ(fd.focalMm, 60);
  }
  // The direction to the target is kept.
  auto fd = showcaseFreeDolly(kFree, 200);
  showcaseGesturesExpectNear(showcase_space::normalise(showcase_space::sub(fd.position, fd.target)),
             showcase_space::normalise(showcase_space::sub(kFree.position, kFree.target)));

  // With no distance to scale, all three entry points must leave the key unchanged, even for a
  // factor of 3.
  ShowcaseFreeKey flat{{0.3, 0.3, 0.3}, {0.3, 0.3, 0.3}, 0, 50};
  EXPECT_EQ(showcaseFreeDolly(flat, 100), flat);
  EXPECT_EQ(showcaseFreePinch(flat, 2), flat);
  EXPECT_EQ(freeDistance(flat, 3), flat);
}

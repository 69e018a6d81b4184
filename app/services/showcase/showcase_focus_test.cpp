// Focus maths: space conversions, focus distance, frame projection and rays, the
// aperture ring mapping, offset snapping and f-stop labels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/services/showcase/showcase_focus.h"
#include "app/services/showcase/showcase_space.h"
#include "app/services/showcase/showcase_stage.h"

namespace kestrune {
namespace {

namespace sp = showcase_space;

ShowcaseCamera cameraAt(ShowcaseVector3 position, ShowcaseVector3 target, double roll = 0, double focal = 50) {
  ShowcaseCamera c;
  c.position = position;
  c.target = target;
  c.roll = roll;
  c.focalLengthMm = focal;
  return c;
}

void showcaseFocusExpectNear(const ShowcaseVector3& a, const ShowcaseVector3& b, double tol = 1e-12) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST(ShowcaseFocus, ApertureRingRadiusFollowsALogScaleWithinItsRange) {
  struct Case {
    // 1.0 and 40 lie outside the range and pin the clamping. For f/5.6 the ratio to the minimum is
    // 5.6 / 1.4 = 4, the whole scale is 22 / 1.4 = 15.714..., and 62 is the radius span 84 - 22.
    double fStop, radius;
  } cases[] = {{1.0, 22}, {1.4, 22}, {22, 84}, {40, 84}, {5.6, 22 + 62 * std::log(4.0) / std::log(15.714285714285715)}};
  for (const auto& c : cases) EXPECT_NEAR(showcaseApertureRingRadius(c.fStop), c.radius, 1e-9) << c.fStop;
  EXPECT_NEAR(showcaseApertureRingRadius(5.6), 53.2, 0.05);
  // Equal f-stop ratios give equal radius steps.
  EXPECT_NEAR(showcaseApertureRingRadius(4) - showcaseApertureRingRadius(2),
              showcaseApertureRingRadius(8) - showcaseApertureRingRadius(4), 1e-9);
}

TEST(ShowcaseFocus, FStopForRingRadiusInvertsTheMappingToATenth) {
  // The radii 10 and 200 lie beyond the ends of the ring and must give the end stops, not
  // extrapolated ones.
  struct Case {
    double radius, fStop;
  } cases[] = {{10, 1.4}, {22, 1.4}, {84, 22.0}, {200, 22.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(showcaseFStopForRingRadius(c.radius), c.fStop) << c.radius;
  // These stops have at most one decimal, so the rounding to a tenth removes the error of the log
  // and exp round trip and the comparison can be strict.
  for (double f : {1.4, 1.8, 2.0, 2.8, 4.0, 5.6, 8.0, 11.0, 16.0, 22.0}) {
    EXPECT_DOUBLE_EQ(showcaseFStopForRingRadius(showcaseApertureRingRadius(f)), f) << f;
  }
  // Between stops the result is rounded to one decimal.
  const double f = showcaseFStopForRingRadius(40);
  // Radius 40 is t = 18 / 62, about 3.115 before rounding, so f is 3.1. Rounding it again must
  // change nothing.
  EXPECT_DOUBLE_EQ(f, std::round(f * 10) / 10);
}

TEST(ShowcaseFocus, FStopLabelShowsWholeStopsWithoutDecimals) {
  // 1.96 and 2.04 both round to 2.0 and lose their decimal. 11.25 pins the tie: std::round takes
  // halves away from zero, giving 11.3.
  struct Case {
    double fStop;
    const char* label;
  } cases[] = {{4, "f/4"}, {5.6, "f/5.6"}, {1.96, "f/2"}, {2.04, "f/2"}, {11.25, "f/11.3"}, {1.4, "f/1.4"}, {22, "f/22"}};
  for (const auto& c : cases) EXPECT_EQ(showcaseFStopLabel(c.fStop), c.label) << c.fStop;
}

TEST(ShowcaseFocus, SnapFocusOffsetRoundsToTheStepAndClamps) {
  // 0.0015 and -0.0015 are one and a half steps and go away from zero, to two steps on either
  // side. 0.73 and -0.9 pin the two limits.
  struct Case {
    double value, step, expected;
  } cases[] = {{0.00149, 0.001, 0.001}, {0.0015, 0.001, 0.002}, {0.73, 0.001, 0.5},   {-0.9, 0.0001, -0.5},
               {-0.0015, 0.001, -0.002}, {0.00012, 0.0001, 0.0001}, {0.5, 0.001, 0.5}, {0, 0.001, 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(showcaseSnapFocusOffset(c.value, c.step), c.expected) << c.value;
  // Steps of 0.1 mm land on clean decimals, not on float residue.
  EXPECT_EQ(showcaseSnapFocusOffset(0.0003, 0.0001), 0.0003);
  // A value far outside the range still clamps instead of overflowing an integer.
  EXPECT_EQ(showcaseSnapFocusOffset(1e300, 0.0001), 0.5);
  // Infinity passes through the division, the rounding and the multiplication unchanged, so the
  // final clamp has to bring it to the limit.
  EXPECT_EQ(showcaseSnapFocusOffset(-std::numeric_limits<double>::infinity(), 0.001), -0.5);
}

TEST(ShowcaseFocus, WorldAndLocalRoundTripThroughAnInvertiblePose) {
  // All three angles and all three shifts are nonzero, so an inverse that ignores one of them
  // cannot pass.
  ShowcasePoseKey pose;
  pose.yawDeg = 30;
  pose.pitchDeg = -12;
  pose.rollDeg = 5;
  pose.x = 0.1;
  pose.y = -0.2;
  pose.z = 0.05;
  const toolkit::Matrix4 m = showcasePoseMatrix(pose);
  const ShowcaseVector3 local{0.01, 0.07, -0.003};
  const ShowcaseVector3 world = showcaseFocusWorld(m, local);
  showcaseFocusExpectNear(world, sp::applyPoint(m, local));
  // Guards the round trip: with a pose that leaves the point where it is, getting the same point
  // back would prove nothing.
  EXPECT_NE(world, local);
  const auto back = showcaseFocusLocal(m, world);
  ASSERT_TRUE(back.has_value());
  showcaseFocusExpectNear(*back, local);

  // A scaled pose inverts too (not only rigid ones).
  toolkit::Matrix4 scaled = m * toolkit::Matrix4::diagonal3Values(2, 0.5, 3);
  const auto backScaled = showcaseFocusLocal(scaled, showcaseFocusWorld(scaled, local));
  ASSERT_TRUE(backScaled.has_value());
  showcaseFocusExpectNear(*backScaled, local);
}

TEST(ShowcaseFocus, LocalIsNoneForASingularPose) {
  // A scale of 0 in y flattens the device, so the point's y cannot be recovered and no inverse
  // exists.
  EXPECT_FALSE(showcaseFocusLocal(toolkit::Matrix4::diagonal3Values(1, 0, 1), {1, 2, 3}).has_value());
  EXPECT_FALSE(showcaseFocusLocal(toolkit::Matrix4::fromColumnMajor({}), {1, 2, 3}).has_value());
}

TEST(ShowcaseFocus, FocusDistanceMeasuresToThePosedPoint) {
  const ShowcaseCamera camera = cameraAt({0, 0, 1}, {0, 0, 0});
  // The pose only shifts, so the world point can be checked by adding coordinates.
  const toolkit::Matrix4 pose = toolkit::Matrix4::translationValues(0, 0.3, 0.6);
  EXPECT_FALSE(showcaseFocusDistance(camera, pose, std::nullopt).has_value());
  const auto d = showcaseFocusDistance(camera, pose, ShowcaseVector3{0.4, 0, 0});
  ASSERT_TRUE(d.has_value());
  // World point (0.4, 0.3, 0.6); from (0, 0, 1): (0.4, 0.3, -0.4).
  EXPECT_NEAR(*d, std::sqrt(0.16 + 0.09 + 0.16), 1e-12);
}

TEST(ShowcaseFocus, FrameOffsetPlacesPointsInTheFrameRectangle) {
  // The camera looks down the z axis from 1 m, so points with z = 0 are at depth 1 and their x and
  // y compare directly with the half-sizes below.
  const ShowcaseCamera camera = cameraAt({0, 0, 1}, {0, 0, 0});
  // The frame does not start at (0, 0), so forgetting its left or top would show. Its centre is
  // 100 + 45 = 145 and 50 + 80 = 130.
  const toolkit::Rect frame = toolkit::Rect::fromLTWH(100, 50, 90, 160);
  // On the axis: the frame's centre.
  const auto centre = showcaseFrameOffset(camera, frame, {0, 0, 0});
  ASSERT_TRUE(centre.has_value());
  EXPECT_NEAR(centre->dx, 145, 1e-9);
  EXPECT_NEAR(centre->dy, 130, 1e-9);

  // At depth 1 the half-height is 12 / 50 = 0.24 m and the half-width 0.24 x 0.5625.
  const double halfH = 0.24, halfW = 0.24 * 90.0 / 160.0;
  const auto corner = showcaseFrameOffset(camera, frame, {halfW, halfH, 0});
  ASSERT_TRUE(corner.has_value());  // exactly on the edge is inside
  // The upper right corner: 100 + 90 = 190 across, and the frame's top, 50, because world y points
  // up while pixel y points down.
  EXPECT_NEAR(corner->dx, 190, 1e-9);
  EXPECT_NEAR(corner->dy, 50, 1e-9);
  // Projects to (-0.5, -0.5): a quarter of the width from the left, 122.5, and three quarters of
  // the height from the top, 170.
  const auto half = showcaseFrameOffset(camera, frame, {-halfW / 2, -halfH / 2, 0});
  ASSERT_TRUE(half.has_value());
  EXPECT_NEAR(half->dx, 100 + 90 * 0.25, 1e-9);
  EXPECT_NEAR(half->dy, 50 + 160 * 0.75, 1e-9);

  EXPECT_FALSE(showcaseFrameOffset(camera, frame, {halfW * 1.001, 0, 0}).has_value());
  EXPECT_FALSE(showcaseFrameOffset(camera, frame, {0, -halfH * 1.001, 0}).has_value());
  EXPECT_FALSE(showcaseFrameOffset(camera, frame, {0, 0, 2}).has_value());  // behind the camera
  EXPECT_FALSE(showcaseFrameOffset(camera, frame, {0, 0, 1}).has_value());  // on the camera plane
}

TEST(ShowcaseFocus, FrameOffsetOfAnEmptyFrameIsNoneRatherThanNaN) {
  const ShowcaseCamera camera = cameraAt({0, 0, 1}, {0, 0, 0});
  // The aspect ratio is 0 / 0, which is NaN. Comparisons with NaN are false, so the negated range
  // test in showcaseFrameOffset rejects the point.
  EXPECT_FALSE(showcaseFrameOffset(camera, toolkit::Rect::fromLTWH(0, 0, 0, 0), {0, 0, 0}).has_value());
  // Here the aspect ratio is 0 / 100 = 0, not NaN, and the point lies off the axis.
  EXPECT_FALSE(showcaseFrameOffset(camera, toolkit::Rect::fromLTWH(0, 0, 0, 100), {0.01, 0, 0}).has_value());
}

TEST(ShowcaseFocus, FrameRayThroughTheCentreIsTheForwardDirection) {
  const ShowcaseCamera camera = cameraAt({0.3, 0.2, 0.5}, {0, 0, 0}, 0.4, 35);
  const toolkit::Rect frame = toolkit::Rect::fromLTWH(10, 20, 300, 200);
  // At the centre both frame coordinates are 0, so the right and up terms vanish and neither the
  // roll nor the 35 mm lens may affect the ray.
  const ShowcaseVector3 ray = showcaseFrameRay(camera, frame, frame.center());
  showcaseFocusExpectNear(ray, showcaseCameraBasis(camera).forward);
  EXPECT_NEAR(sp::length(ray), 1, 1e-12);
}

TEST(ShowcaseFocus, FrameRayAndFrameOffsetAgree) {
  const ShowcaseCamera camera = cameraAt({0.2, 0.15, 0.6}, {0, 0.02, 0}, 0.25, 70);
  const toolkit::Rect frame = toolkit::Rect::fromLTWH(40, 10, 320, 180);
  // Two points near opposite corners and the exact centre, (40 + 160, 10 + 90) = (200, 100).
  for (toolkit::Offset p : {toolkit::Offset(60, 30), toolkit::Offset(300, 170), toolkit::Offset(200, 100)}) {
    const ShowcaseVector3 ray = showcaseFrameRay(camera, frame, p);
    // Any distance in front of the camera would do, since points along one ray share one
    // projection; 0.7 is an example.
    const ShowcaseVector3 point = sp::add(camera.position, sp::scale(ray, 0.7));
    const auto back = showcaseFrameOffset(camera, frame, point);
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(back->dx, p.dx, 1e-9);
    EXPECT_NEAR(back->dy, p.dy, 1e-9);
  }
}

TEST(ShowcaseFocus, FrameRayOfADegenerateCameraIsZeroNotNaN) {
  // Position and target coincide, so there is no view direction, and the empty frame below turns
  // the ray's frame coordinates into 0 / 0. The NaN reaches normalise, which must still return
  // finite components; the check does not ask for exact zeros.
  const ShowcaseCamera camera = cameraAt({0, 0, 0}, {0, 0, 0});
  const ShowcaseVector3 ray = showcaseFrameRay(camera, toolkit::Rect::fromLTWH(0, 0, 0, 0), {0, 0});
  EXPECT_TRUE(std::isfinite(ray.x) && std::isfinite(ray.y) && std::isfinite(ray.z));
}

TEST(ShowcaseFocus, HandleTextForm) {
  EXPECT_EQ(toString(ShowcaseFocusHandle::crosshair), "ShowcaseFocusHandle.crosshair");
  EXPECT_EQ(toString(ShowcaseFocusHandle::ring), "ShowcaseFocusHandle.ring");
  // This name comes from the return after the switch, not from a case of its own.
  EXPECT_EQ(toString(ShowcaseFocusHandle::ruler), "ShowcaseFocusHandle.ruler");
}

}  // namespace
}  // namespace kestrune

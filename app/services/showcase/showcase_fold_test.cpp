/*
 * Exercises the fold geometry with a hand-made hinge, so each expected number can be worked out by
 * hand, and then with stages built from fixture devices. The angle runs from 180 for open flat to
 * 0 for closed. The tests go from the matrices of leaf and spine to the light levels of the two
 * screens, then to the UI planes built on those matrices, and finally to the angle read from a
 * timeline. Results that go through different arithmetic are compared within a tolerance, while
 * those expected from identical steps are compared exactly.
 */
#include "app/services/showcase/showcase_fold.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/services/showcase/showcase_space.h"
#include "app/services/showcase/showcase_stage.h"
#include "app/services/showcase/showcase_test_catalog.h"

using namespace kestrune;
using showcase_space::applyPoint;
using testing_fixture::fixtureEntry;
using toolkit::Matrix4;

namespace {

void showcaseFoldExpectNear(const ShowcaseVector3& a, const ShowcaseVector3& b, double eps = 1e-12) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

void expectMatrixNear(const Matrix4& a, const Matrix4& b) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], 1e-12) << "entry " << i;
}

// The hinge line lies off the origin in both x and z, so a turn about the origin instead of the
// line gives visibly wrong points. The axis is +y and the back direction is -z.
const ShowcaseHinge kHinge{{0.01, 0, -0.001}, {0, 1, 0}, ShowcaseVector3{0, 0, -1}, 0.005, 0.002, 0.004};

TEST(ShowcaseFoldLeaf, EndsAndClamping) {
  // The leaf is modelled in its open position, so 180 needs no movement, and 250 is held at 180.
  expectMatrixNear(showcaseFoldLeafMatrix(kHinge, 180), Matrix4::identity());
  expectMatrixNear(showcaseFoldLeafMatrix(kHinge, 250), Matrix4::identity());
  // Closed: half a turn about the hinge line x 0.01, z -0.001.
  showcaseFoldExpectNear(applyPoint(showcaseFoldLeafMatrix(kHinge, 0), {0.05, 0.02, -0.001}), {-0.03, 0.02, -0.001});
  // Angles below zero are held at 0, so the leaf cannot turn past closed.
  expectMatrixNear(showcaseFoldLeafMatrix(kHinge, -30), showcaseFoldLeafMatrix(kHinge, 0));
  // 90°: a quarter turn, right-handed about +y carries +x to -z.
  showcaseFoldExpectNear(applyPoint(showcaseFoldLeafMatrix(kHinge, 90), {0.02, 0, -0.001}), {0.01, 0, -0.011});
}

TEST(ShowcaseFoldSpine, OpenClosedAndPlain) {
  // Open flat: only the push along back by the inset.
  expectMatrixNear(showcaseFoldSpineMatrix(kHinge, 180), Matrix4::translationValues(0, 0, -0.002));
  // Closed: a quarter turn, squashed to 0.8 along back, not pushed out.
  auto closed = showcaseFoldSpineMatrix(kHinge, 0);
  auto h = showcaseFoldLeafMatrix(kHinge, 90);
  // The point lies 0.010 behind the hinge line. Squashed to 0.8 it lies 0.008 behind, at z -0.009,
  // before the quarter turn h is applied.
  showcaseFoldExpectNear(applyPoint(closed, {0.01, 0, -0.011}), applyPoint(h, {0.01, 0, -0.009}));
  // This point is offset from the hinge along x only, so the squash along back leaves it alone and
  // just the quarter turn remains.
  showcaseFoldExpectNear(applyPoint(closed, {0.02, 0, -0.001}), applyPoint(h, {0.02, 0, -0.001}));
  ShowcaseHinge plain = kHinge;
  plain.spineRadius = 0;
  // Without a radius the spine is a plain rotation by half the leaf's turn: at 40 it stands where
  // a leaf would at (40 + 180) / 2 = 110.
  expectMatrixNear(showcaseFoldSpineMatrix(plain, 40), showcaseFoldLeafMatrix(plain, 110));
  plain = kHinge;
  plain.back.reset();
  // With no back direction there is nothing to push along, so the inset of 0.002 has no effect
  // when open.
  expectMatrixNear(showcaseFoldSpineMatrix(plain, 180), Matrix4::identity());
}

struct ScreensCase {
  double angle;
  ShowcaseFoldScreens levels;
};

class FoldScreenLevels : public ::testing::TestWithParam<ScreensCase> {};

TEST_P(FoldScreenLevels, AtAngle) {
  auto got = showcaseFoldScreens(GetParam().angle);
  const auto& want = GetParam().levels;
  EXPECT_NEAR(got.outerOn, want.outerOn, 1e-12);
  EXPECT_NEAR(got.outerBlur, want.outerBlur, 1e-12);
  EXPECT_NEAR(got.innerOn, want.innerOn, 1e-12);
  EXPECT_NEAR(got.innerBlur, want.innerBlur, 1e-12);
}

// Levels are listed as outerOn, outerBlur, innerOn, innerBlur. The angles 200 and -5 check that
// values past the ends equal those at 180 and 0. The row at 30 tells the curves apart, with 30/60
// raised to 0.6 for the outer blur and 30/90 raised to 1.3 for the inner level. At 150, also 30
// degrees from its end, the inner blur takes the same 0.5 to the power 0.6.
INSTANTIATE_TEST_SUITE_P(Fold, FoldScreenLevels,
                         ::testing::Values(ScreensCase{180, {0, 0, 1, 0}}, ScreensCase{200, {0, 0, 1, 0}},
                                           ScreensCase{90, {0, 0, 1, 1}}, ScreensCase{0, {1, 0, 0, 1}},
                                           ScreensCase{-5, {1, 0, 0, 1}},
                                           ScreensCase{30, {1, std::pow(0.5, 0.6), std::pow(1.0 / 3, 1.3), 1}},
                                           ScreensCase{150, {0, 0, 1, std::pow(0.5, 0.6)}}));

TEST(ShowcaseUiPlane, DefaultScreenPlaneAndEye) {
  const auto& g = ShowcaseStage::defaultScreen();
  // Height comes before width in this call. The origin is the centre moved by half of each: -0.065
  // / 2 = -0.0325 and 0.141 / 2 = 0.0705.
  auto p = showcaseUiPlaneOf(g.center, g.normal, g.up, g.height, g.width);
  showcaseFoldExpectNear(p.origin, {-0.0325, 0.0705, 0});
  showcaseFoldExpectNear(p.u, {0.065, 0, 0});
  showcaseFoldExpectNear(p.v, {0, -0.141, 0});
  showcaseFoldExpectNear(viewerPointOf(p), {0, 0, 0.32});
  // An amount of 0 must return the very same plane, because the fold tests below compare wall and
  // UI plane exactly.
  EXPECT_EQ(sunkPlane(p, 0), p);
  auto wall = sunkPlane(p, 1);
  // Sunk 3% of the width behind the glass, enlarged by 6% about its centre.
  showcaseFoldExpectNear(showcase_space::add(wall.origin, showcase_space::add(showcase_space::scale(wall.u, 0.5), showcase_space::scale(wall.v, 0.5))),
             {0, 0, -0.03 * 0.065});
  showcaseFoldExpectNear(wall.u, {0.065 * 1.06, 0, 0});
  showcaseFoldExpectNear(wall.v, {0, -0.141 * 1.06, 0});
  // The product applies the rotation first and the translation second: origin x -0.0325 turns to
  // 0.0325 and then moves to 1.0325. The edge u is a direction, so it turns but is not moved.
  auto moved = p.transformed(Matrix4::translationValues(1, 2, 3) * showcase_space::rotationY(M_PI));
  showcaseFoldExpectNear(moved.origin, {1.0325, 2.0705, 3});
  showcaseFoldExpectNear(moved.u, {-0.065, 0, 0});
}

TEST(ShowcaseFoldPlanes, AmountsFollowTheAngle) {
  auto inner = showcaseUiPlaneOf({0, 0, 0.003}, {0, 0, 1}, {0, 1, 0}, 0.15, 0.142);
  auto outer = showcaseUiPlaneOf({0.0355, 0, -0.004}, {0, 0, -1}, {0, 1, 0}, 0.15, 0.063);
  Matrix4 pose = Matrix4::translationValues(0, 1, 0);
  auto open = showcaseFoldUiPlanes(pose, kHinge, inner, outer, 180);
  // Open flat, the inner wall coincides with its UI plane while the outer wall is fully sunk; at 0
  // the two swap roles.
  EXPECT_EQ(open.innerWall, open.innerUi);
  EXPECT_EQ(open.innerUi, inner.transformed(pose));
  // The outer plane is placed with the closed leaf's matrix even though the angle passed is 180.
  // Its wall is sunk in local space before the transform, an order the exact comparison relies on.
  auto q = pose * showcaseFoldLeafMatrix(kHinge, 0);
  EXPECT_EQ(open.outerUi, outer.transformed(q));
  EXPECT_EQ(open.outerWall, sunkPlane(outer, 1).transformed(q));
  showcaseFoldExpectNear(open.innerEye, applyPoint(pose, viewerPointOf(inner)));
  auto shut = showcaseFoldUiPlanes(pose, kHinge, inner, outer, 0);
  EXPECT_EQ(shut.outerWall, shut.outerUi);
  EXPECT_EQ(shut.innerWall, sunkPlane(inner, 1).transformed(pose));
  EXPECT_EQ(liftOf(90), 1);
  EXPECT_EQ(liftOf(0), 0);
  EXPECT_EQ(liftOf(120), 1);
}

TEST(ShowcaseFoldGeometry, BadInputStaysFinite) {
  // A NaN angle behaves as open flat instead of spreading NaN into every matrix.
  const double nan = std::nan("");
  EXPECT_EQ(showcaseFoldLeafMatrix(kHinge, nan), showcaseFoldLeafMatrix(kHinge, 180));
  EXPECT_EQ(showcaseFoldSpineMatrix(kHinge, nan), showcaseFoldSpineMatrix(kHinge, 180));
  // These levels compare member by member and NaN never equals itself, so a NaN that leaked
  // through would fail here.
  EXPECT_EQ(showcaseFoldScreens(nan), showcaseFoldScreens(180));
  // A plane with no width cannot be sunk; it stays as it is.
  ShowcaseUiPlane flat{{1, 2, 3}, {0, 0, 0}, {0, -1, 0}};
  // Here u is zero while v is not, which leaves no width to derive a depth from.
  EXPECT_EQ(sunkPlane(flat, 1), flat);
  auto eye = viewerPointOf(flat);
  EXPECT_TRUE(std::isfinite(eye.x) && std::isfinite(eye.y) && std::isfinite(eye.z));
  auto s = ShowcaseStage::forDevice(fixtureEntry("fold"), {}, {}, {});
  auto a = s.anchorLocal(ShowcaseAnchor::iconDock, nan);
  EXPECT_EQ(a, s.anchorLocal(ShowcaseAnchor::iconDock, 180));
}

TEST(ShowcaseFoldAt, PerDeviceKind) {
  ShowcaseTimeline empty;
  ShowcaseTimeline keyed;
  keyed.fold.push_back(ShowcaseKeyframe<ShowcaseFoldKey>{0, ShowcaseFoldKey(170)});
  auto laptop = ShowcaseStage::forDevice(fixtureEntry("macbook_pro"), {}, {}, {});
  auto fold = ShowcaseStage::forDevice(fixtureEntry("fold"), {}, {}, {});
  auto phone = ShowcaseStage::forDevice(fixtureEntry("phone"), {}, {}, {});
  EXPECT_EQ(showcaseFoldAt(empty, 0, laptop), 90);
  // The same key of 170 reads as 135 on the laptop but as 170 on the foldable.
  EXPECT_EQ(showcaseFoldAt(keyed, 500, laptop), 135);
  EXPECT_EQ(showcaseFoldAt(empty, 0, fold), 180);
  EXPECT_EQ(showcaseFoldAt(keyed, 0, fold), 170);
  // A phone has no angle even when the timeline holds a fold key; the result is empty rather than
  // a default.
  EXPECT_FALSE(showcaseFoldAt(keyed, 0, phone));
}

}  // namespace

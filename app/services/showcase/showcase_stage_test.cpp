/*
 * Tests the stage with devices from the fixture catalog: which parts forDevice takes over, where
 * anchors land, and how the pose matrix is composed. Expected points are mostly worked out again
 * from the stage's own screens and from the fold or lid matrix, so they follow the fixture's
 * geometry. Several tests depend on fixed fixture values such as the floor height. The last test
 * feeds in a zero axis and expects finite results.
 */
#include "app/services/showcase/showcase_stage.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/services/showcase/showcase_fold.h"
#include "app/services/showcase/showcase_space.h"
#include "app/services/showcase/showcase_test_catalog.h"

using namespace kestrune;
using testing_fixture::fixtureCatalog;
using testing_fixture::fixtureEntry;

namespace {

// Compares each axis on its own. The default tolerance leaves room for rounding in the
// trigonometry only.
void showcaseStageExpectNear(const ShowcaseVector3& a, const ShowcaseVector3& b, double eps = 1e-12) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// The centres of these boxes return as literals below: the main dock at (0.2, 0.85), the main grid
// at (0.15, 0.15) and the cover's dock at (0.7, 0.85). Changing a box means changing those numbers
// too.
const ShowcaseScreenSlots kMain{toolkit::Rect::fromLTRB(0.1, 0.8, 0.3, 0.9), toolkit::Rect::fromLTRB(0.1, 0.1, 0.2, 0.2)};
const ShowcaseScreenSlots kOuter{toolkit::Rect::fromLTRB(0.6, 0.8, 0.8, 0.9), toolkit::Rect::fromLTRB(0.1, 0.1, 0.3, 0.2)};

ShowcaseStage stageOf(const std::string& id, ShowcaseScreenSlots main = kMain, ShowcaseScreenSlots outer = kOuter) {
  return ShowcaseStage::forDevice(fixtureEntry(id), main, outer, {});
}

// An entry with nothing but an id gets the default screen and bounds. Both are centred on the
// origin, and without slots the icon falls back to the screen centre, so the anchors are exactly
// zero.
TEST(ShowcaseStage, DefaultsForBareEntry) {
  ShowcaseCatalogEntry bare{.id = "bare"};
  auto s = ShowcaseStage::forDevice(bare, {}, {}, {});
  EXPECT_EQ(s.screen, (ShowcaseScreenGeometry{0.065, 0.141, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}}));
  EXPECT_EQ(s.bounds, (ShowcaseBounds{{-0.036, -0.074, -0.005}, {0.036, 0.074, 0.005}}));
  EXPECT_EQ(s.anchorLocal(ShowcaseAnchor::deviceCenter, std::nullopt), (ShowcaseVector3{0, 0, 0}));
  EXPECT_EQ(s.anchorLocal(ShowcaseAnchor::iconDock, std::nullopt), (ShowcaseVector3{0, 0, 0}));
  EXPECT_FALSE(s.folds());
}

// States for one fixture device which moving parts its stage should have.
struct KindCase {
  const char* id;
  bool hinge, outer, lid;
};

class StagePerDevice : public ::testing::TestWithParam<KindCase> {};

TEST_P(StagePerDevice, FoldPartsAndLimits) {
  const auto& c = GetParam();
  const auto& entry = fixtureEntry(c.id);
  // Makes sure the lookup returned the requested device before the rest relies on it.
  ASSERT_EQ(entry.id, c.id);
  auto floorY = showcaseFloorYOf(fixtureCatalog());
  auto backZ = showcaseFloorBackZOf(fixtureCatalog());
  auto s = ShowcaseStage::forDevice(entry, kMain, kOuter, {.floorBackZ = backZ, .floorY = floorY,
                                                           .propPool = fixtureCatalog().ofKind(ShowcaseAssetKind::prop)});
  EXPECT_EQ(s.hinge.has_value(), c.hinge);
  EXPECT_EQ(s.outerScreen.has_value(), c.outer);
  // Cover slots are passed in for each device, yet they may be stored only where there is a cover
  // screen.
  EXPECT_EQ(s.outerDockRect.has_value(), c.outer);
  EXPECT_EQ(s.lid.has_value(), c.lid);
  EXPECT_EQ(s.folds(), c.hinge || c.lid);
  // For a folding device the main screen is the inner one; the entry's own screen would be the
  // cover.
  EXPECT_EQ(s.screen, c.hinge ? *entry.innerScreen : *entry.screen);
  EXPECT_EQ(s.floorY, -0.2);
  EXPECT_DOUBLE_EQ(*s.floorBackZ, -1.5 + 0.35);
  EXPECT_EQ(s.propPool.size(), 6u);
  EXPECT_EQ(s.dockRect, kMain.dock);
}

INSTANTIATE_TEST_SUITE_P(Catalog, StagePerDevice,
                         ::testing::Values(KindCase{"phone", false, false, false}, KindCase{"droid", false, false, false},
                                           KindCase{"fold", true, true, false}, KindCase{"fold_bare", true, false, false},
                                           KindCase{"macbook_pro", false, false, true}),
                         [](const auto& info) { return std::string(info.param.id); });

// Removing the inner screen alone must switch off the hinge and the cover as well, and the entry's
// own screen becomes the main one again.
TEST(ShowcaseStage, HingeWithoutInnerScreenDoesNotFold) {
  ShowcaseCatalogEntry e = fixtureEntry("fold");
  e.innerScreen.reset();
  auto s = ShowcaseStage::forDevice(e, kMain, kOuter, {});
  EXPECT_FALSE(s.hinge);
  EXPECT_FALSE(s.outerScreen);
  EXPECT_EQ(s.screen, *e.screen);
}

// An angle of 30 would choose the cover if there were one. Without it the dock point stays on the
// inner screen as if the device were flat.
TEST(ShowcaseStage, FoldableWithoutCoverUsesPlainInnerScreen) {
  auto s = stageOf("fold_bare");
  auto inner = s.screen.at(0.2, 0.85);
  showcaseStageExpectNear(s.anchorLocal(ShowcaseAnchor::iconDock, 30), inner);
}

// An icon without a dock slot uses the centre of its grid slot, and one with neither uses the
// screen centre.
TEST(ShowcaseStage, SlotFallbacks) {
  auto noDock = stageOf("phone", {std::nullopt, kMain.grid});
  showcaseStageExpectNear(noDock.anchorLocal(ShowcaseAnchor::iconDock, std::nullopt), noDock.screen.at(0.15, 0.15));
  auto none = stageOf("phone", {});
  EXPECT_EQ(none.anchorLocal(ShowcaseAnchor::iconGrid, std::nullopt), none.screen.center);
  auto full = stageOf("phone");
  showcaseStageExpectNear(full.anchorLocal(ShowcaseAnchor::deviceScreen, std::nullopt), full.screen.center);
  // Phone screen: 0.068 wide, 0.146 tall at (0, 0.001, 0.004).
  showcaseStageExpectNear(full.anchorLocal(ShowcaseAnchor::iconDock, std::nullopt),
             {(0.2 - 0.5) * 0.068, 0.001 + (0.5 - 0.85) * 0.146, 0.004});
}

// A screen twice as tall as wide gives a canvas of 1000 by 2000. Left is therefore 100 / 1000 and
// top 200 / 2000, both 0.1, which would not agree if one divisor served both directions.
TEST(ShowcaseStage, SlotsOnVirtualCanvas) {
  ShowcaseScreenGeometry g{0.05, 0.1, {}, {0, 0, 1}, {0, 1, 0}};
  auto fr = showcaseSlotsOn(toolkit::Rect::fromLTRB(100, 200, 300, 400), std::nullopt, g);
  ASSERT_TRUE(fr.dock);
  EXPECT_DOUBLE_EQ(fr.dock->left, 0.1);
  EXPECT_DOUBLE_EQ(fr.dock->top, 0.1);
  EXPECT_DOUBLE_EQ(fr.dock->right, 0.3);
  EXPECT_DOUBLE_EQ(fr.dock->bottom, 0.2);
  EXPECT_FALSE(fr.grid);
}

TEST(ShowcasePoseMatrix, OrderAndValues) {
  ShowcasePoseKey pose;
  pose.yawDeg = 90;
  pose.pitchDeg = 90;
  pose.x = 1;
  pose.y = 2;
  pose.z = 3;
  auto m = showcasePoseMatrix(pose);
  // Column-major: translation in entries 12..14.
  EXPECT_EQ(m.m[12], 1);
  EXPECT_EQ(m.m[13], 2);
  EXPECT_EQ(m.m[14], 3);
  // Pitched first, then yawed: +z tips to -y, which the yaw leaves alone.
  showcaseStageExpectNear(showcase_space::applyPoint(m, {0, 0, 1}), {1, 1, 3});
  // The pitch leaves +x alone and the yaw turns it to -z, so the point ends at 3 - 1 = 2 in z.
  showcaseStageExpectNear(showcase_space::applyPoint(m, {1, 0, 0}), {1, 2, 2});
  ShowcasePoseKey roll;
  roll.rollDeg = 90;
  // A roll of 90 degrees takes +x to +y, which is entry 1 of the first column. The sign of entry 4
  // tells the rotation from its inverse.
  auto r = showcasePoseMatrix(roll);
  EXPECT_NEAR(r.m[0], 0, 1e-15);
  EXPECT_NEAR(r.m[1], 1, 1e-15);
  EXPECT_NEAR(r.m[4], -1, 1e-15);
  EXPECT_TRUE(showcasePoseMatrix({}).isIdentity());
}

// Half a turn about y negates x and z and keeps the height. The shift of 0.5 comes afterwards, so
// it is not mirrored with them.
TEST(ShowcaseStage, AnchorWorldAppliesPose) {
  auto s = stageOf("phone");
  ShowcasePoseKey pose;
  pose.yawDeg = 180;
  pose.x = 0.5;
  auto local = s.anchorLocal(ShowcaseAnchor::iconDock, std::nullopt);
  showcaseStageExpectNear(s.anchorWorld(ShowcaseAnchor::iconDock, pose), {0.5 - local.x, local.y, -local.z});
}

// Follows the dock icon through the fold. Without an angle the device counts as open at 180, where
// only the inner screen matters; at 60 and 20 only the cover point counts, carried along by the
// leaf.
TEST(ShowcaseStage, FoldedAnchorBlendsCoverAndInner) {
  auto s = stageOf("fold");
  const auto& h = *s.hinge;
  auto inner = s.screen.at(0.2, 0.85);  // x < 0: the static half
  showcaseStageExpectNear(s.anchorLocal(ShowcaseAnchor::iconDock, std::nullopt), inner);
  showcaseStageExpectNear(s.anchorLocal(ShowcaseAnchor::iconDock, 180), inner);
  auto carried = [&](double a) {
    return showcase_space::applyPoint(showcaseFoldLeafMatrix(h, a), s.outerScreen->at(0.7, 0.85));
  };
  showcaseStageExpectNear(s.anchorLocal(ShowcaseAnchor::iconDock, 60), carried(60));
  showcaseStageExpectNear(s.anchorLocal(ShowcaseAnchor::iconDock, 20), carried(20));
  auto mid = s.anchorLocal(ShowcaseAnchor::iconDock, 90);
  auto c = carried(90);
  // At 90 degrees both screens weigh the same, so the anchor is the plain average of the two
  // points.
  showcaseStageExpectNear(mid, {(c.x + inner.x) / 2, (c.y + inner.y) / 2, (c.z + inner.z) / 2});
  EXPECT_DOUBLE_EQ(showcaseFoldAnchorMix(90), 0.5);
  EXPECT_EQ(showcaseFoldAnchorMix(10), 0);
  EXPECT_EQ(showcaseFoldAnchorMix(150), 1);
}

TEST(ShowcaseStage, FoldedDeviceCentre) {
  auto s = stageOf("fold");
  // Open flat: the centre of the bounds.
  showcaseStageExpectNear(s.anchorLocal(ShowcaseAnchor::deviceCenter, 180), {0, 0, -0.001});
  // Closed: the leaf (x 0..0.074) turns onto the back of the static half about the hinge
  // at z -0.001; the grown box spans x -0.074..0, z -0.006..0.004.
  showcaseStageExpectNear(s.anchorLocal(ShowcaseAnchor::deviceCenter, 0), {-0.037, 0, -0.001}, 1e-12);
}

// The centre's height is the mean of the bottom of the bounds, which is 0 for this fixture, and
// the top edge of the screen.
TEST(ShowcaseStage, LaptopCentreRisesWithLid) {
  auto s = stageOf("macbook_pro");
  auto topAt = [&](std::optional<double> a) {
    return showcase_space::applyPoint(s.lid->transform(a), s.screen.at(0.5, 0)).y;
  };
  double closed = s.anchorLocal(ShowcaseAnchor::deviceCenter, 0).y;
  double rest = s.anchorLocal(ShowcaseAnchor::deviceCenter, std::nullopt).y;
  EXPECT_LT(closed, rest);
  EXPECT_DOUBLE_EQ(rest, (0 + topAt(std::nullopt)) / 2);
  // The same height from the raw numbers: the screen's centre is at 0.11 and half its height is
  // 0.0975, so the top edge is at 0.2075 and the device centre at 0.10375.
  EXPECT_DOUBLE_EQ(rest, (0 + 0.11 + 0.195 / 2) / 2);
  // Screen anchors are carried by the lid matrix directly and are not averaged with the base.
  showcaseStageExpectNear(s.anchorLocal(ShowcaseAnchor::deviceScreen, 0),
             showcase_space::applyPoint(s.lid->transform(0), s.screen.center));
}

TEST(ShowcaseStage, FloorFromFirstBackdropWithBounds) {
  EXPECT_EQ(showcaseFloorYOf(fixtureCatalog()), -0.2);  // "wall_plain" has no bounds
  // A catalog without a backdrop gives empty results, so a caller can tell a missing floor from
  // one at height 0.
  ShowcaseAssetCatalog noBackdrop({fixtureEntry("phone")});
  EXPECT_FALSE(showcaseFloorYOf(noBackdrop));
  EXPECT_FALSE(showcaseFloorBackZOf(noBackdrop));
}

// A direction without length must not bring NaN into the matrices, where it would spread to
// whatever they are applied to. The zero axis gives no rotation, and the fold matrix of such a
// hinge stays finite.
TEST(ShowcaseSpace, DegenerateDirectionsStayFinite) {
  EXPECT_EQ(showcase_space::normalise({0, 0, 0}), (ShowcaseVector3{0, 0, 0}));
  EXPECT_TRUE(showcase_space::rotationAbout({0, 0, 0}, 1.0).isIdentity());
  ShowcaseHinge zeroAxis{{0, 0, 0}, {0, 0, 0}};
  auto m = showcaseFoldLeafMatrix(zeroAxis, 30);
  for (double v : m.m) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace

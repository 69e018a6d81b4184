/*
 * Checks which scene record each fixture device gets, how a placement moves the icon, and what
 * slots and stage come out of it. The fixture catalog supplies the entries, and the expected
 * numbers are those of the shipped records after the dock step.
 */
#include "app/services/showcase/showcase_scene_records.h"

#include <gtest/gtest.h>

#include "app/services/showcase/showcase_test_catalog.h"

using namespace kestrune;
using testing_fixture::fixtureCatalog;
using testing_fixture::fixtureEntry;

namespace {

struct SceneCase {
  const char* id;
  AppIconDeviceKind device;
  int columns, dockCount, dockSlot;
};

class SceneOfDevice : public ::testing::TestWithParam<SceneCase> {};

TEST_P(SceneOfDevice, RecordAfterDockStep) {
  const auto& c = GetParam();
  auto s = showcaseSceneOf(fixtureEntry(c.id));
  EXPECT_EQ(s.device, c.device);
  EXPECT_EQ(s.columns, c.columns);
  EXPECT_EQ(s.dockCount, c.dockCount);
  EXPECT_EQ(s.dockSlot, c.dockSlot);
}

// The fold shows four dock apps because its record is of the iPhone kind, while the laptop keeps
// the seven of its own record. The last row differs from the laptop by its id alone.
INSTANTIATE_TEST_SUITE_P(Catalog, SceneOfDevice,
                         ::testing::Values(SceneCase{"phone", AppIconDeviceKind::iphone, 4, 4, 0},
                                           SceneCase{"droid", AppIconDeviceKind::android, 4, 4, 0},
                                           SceneCase{"fold", AppIconDeviceKind::iphone, 8, 4, 0},
                                           SceneCase{"laptop", AppIconDeviceKind::mac, 2, 7, 4},
                                           SceneCase{"macbook_pro", AppIconDeviceKind::mac, 2, 22, 19}),
                         [](const auto& info) { return std::string(info.param.id); });

TEST(ShowcaseSceneRecords, OuterScene) {
  auto outer = showcaseOuterSceneOf(fixtureEntry("fold"), {});
  EXPECT_EQ(outer.layout, AppIconSceneLayout::foldOuter);
  EXPECT_EQ(outer.dockCount, 4);
  // Without a hinge the outer scene is the main scene.
  EXPECT_EQ(showcaseOuterSceneOf(fixtureEntry("phone"), {}), showcaseSceneOf(fixtureEntry("phone")));
}

TEST(ShowcaseIconPlacement, SidesAndApply) {
  const auto& phone = showcaseSceneOf(fixtureEntry("phone"));
  EXPECT_EQ(toString(ShowcaseSide::right), "ShowcaseSide.right");
  EXPECT_EQ(showcaseGridSideOf(phone), ShowcaseSide::left);
  EXPECT_EQ(showcaseDockSideOf(phone), ShowcaseSide::left);
  // Slot -1 means no icon in the dock and reads as left.
  EXPECT_EQ(showcaseDockSideOf(phone.copyWith(std::nullopt, -1)), ShowcaseSide::left);
  // The phone has 4 columns and 4 dock apps, so the far right is index 3 in both.
  auto moved = ShowcaseIconPlacement{ShowcaseSide::right, ShowcaseSide::right}.applyTo(phone);
  EXPECT_EQ(moved.slotColumn, 3);
  EXPECT_EQ(moved.dockSlot, 3);
  EXPECT_EQ((ShowcaseIconPlacement{ShowcaseSide::left, ShowcaseSide::left}.applyTo(phone)), phone);
  // No dock slot: the dock side is left alone.
  auto noDock = phone.copyWith(std::nullopt, -1);
  EXPECT_EQ((ShowcaseIconPlacement{std::nullopt, ShowcaseSide::right}.applyTo(noDock).dockSlot), -1);
  // Slot 19 of 22 is on the right (38 is not below 21), so asking for left moves it to slot 0.
  auto mac = showcaseSceneOf(fixtureEntry("macbook_pro"), {std::nullopt, ShowcaseSide::left});
  EXPECT_EQ(mac.dockSlot, 0);
}

TEST(ShowcaseSceneRecords, SlotsAsScreenFractions) {
  const auto& phone = fixtureEntry("phone");
  auto fr = showcaseSceneSlotsOn(showcaseSceneOf(phone), *phone.screen);
  ASSERT_TRUE(fr.dock && fr.grid);
  for (const auto& r : {*fr.dock, *fr.grid}) {
    EXPECT_GT(r.right, r.left);
    EXPECT_GT(r.bottom, r.top);
    EXPECT_GE(r.left, 0);
    EXPECT_LE(r.bottom, 1);
  }
  EXPECT_GT(fr.dock->top, fr.grid->bottom);  // the dock sits below the grid
  // Slot 9 lies past the four dock apps: the dock rectangle is absent and the grid one is
  // unaffected.
  auto outside = showcaseSceneSlotsOn(showcaseSceneOf(phone).copyWith(std::nullopt, 9), *phone.screen);
  EXPECT_FALSE(outside.dock);
  EXPECT_TRUE(outside.grid);
}

TEST(ShowcaseSceneRecords, StageInCatalog) {
  auto stage = showcaseStageInCatalog(fixtureCatalog(), fixtureEntry("fold"), {});
  EXPECT_TRUE(stage.hinge);
  EXPECT_TRUE(stage.outerDockRect && stage.outerGridRect && stage.dockRect && stage.gridRect);
  EXPECT_EQ(stage.floorY, -0.2);
  EXPECT_EQ(stage.propPool.size(), 6u);
  // The first placement field is the grid side. Right moves the icon from column 0 to 3, hence the
  // larger left edge. Built without a catalog, this stage has no floor height.
  auto phone = showcaseStageFor(fixtureEntry("phone"), {ShowcaseSide::right, std::nullopt});
  auto left = showcaseStageFor(fixtureEntry("phone"), {});
  EXPECT_GT(phone.gridRect->left, left.gridRect->left);
  EXPECT_FALSE(phone.floorY);
  EXPECT_FALSE(phone.outerDockRect);
}

}  // namespace

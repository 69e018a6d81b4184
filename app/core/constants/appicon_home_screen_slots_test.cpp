// The slot layout on the reference canvas the showcase stage uses (1000 units
// wide, 1000 / aspect tall), for every scene row, and its edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/core/constants/appicon_home_screen_enums.h"
#include "app/core/constants/appicon_home_screen_slots.h"

using namespace kestrune;

namespace {

// Fixing the width at 1000 turns fractions of the width into thousandths: the iPhone's slot of
// 0.157 of the width is 157 units here. The height follows from the scene's own aspect, so the
// expected values hold for this canvas shape and no other.
toolkit::Rect canvasOf(const AppIconDeviceScene& s) { return toolkit::Rect::fromLTWH(0, 0, 1000, 1000 / s.screenAspect); }

// The ASSERT leaves just this helper when the optional is empty, which keeps the lines below from
// dereferencing nothing; the calling test still runs on.
void expectRect(const std::optional<toolkit::Rect>& r, double l, double t, double rr, double b) {
  ASSERT_TRUE(r.has_value());
  EXPECT_NEAR(r->left, l, 1e-6);
  EXPECT_NEAR(r->top, t, 1e-6);
  EXPECT_NEAR(r->right, rr, 1e-6);
  EXPECT_NEAR(r->bottom, b, 1e-6);
}

// Expected values of one scene. The arrays hold left, top, right and bottom, in that order. `grid`
// and `dock` are artwork boxes, so the scene's artwork inset is already taken off, while `plate`
// is the whole dock plate.
struct Row {
  const char* name;
  AppIconDeviceScene scene;
  double grid[4];
  double dock[4];
  double plate[4];
  int gridBoxes;
};

}  // namespace

// Pins the integer value of each enumerator, so a reordering fails here. The text forms differ by
// direction: toString puts the type name in front, while the FromName lookups take the bare name
// and answer an unknown or empty one with nullopt, not with a default.
TEST(AppIconHomeScreenEnums, DeclarationOrderAndNames) {
  EXPECT_EQ(int(AppIconDeviceKind::iphone), 0);
  EXPECT_EQ(int(AppIconDeviceKind::mac), 1);
  EXPECT_EQ(int(AppIconDeviceKind::android), 2);
  EXPECT_EQ(int(AppIconSceneLayout::standard), 0);
  EXPECT_EQ(int(AppIconSceneLayout::foldInner), 1);
  EXPECT_EQ(int(AppIconSceneLayout::foldOuter), 2);
  EXPECT_EQ(toString(AppIconDeviceKind::android), "AppIconDeviceKind.android");
  EXPECT_EQ(toString(AppIconSceneLayout::foldOuter), "AppIconSceneLayout.foldOuter");
  EXPECT_EQ(appIconDeviceKindFromName("mac"), AppIconDeviceKind::mac);
  EXPECT_EQ(appIconDeviceKindFromName("ipad"), std::nullopt);
  EXPECT_EQ(appIconSceneLayoutFromName("foldInner"), AppIconSceneLayout::foldInner);
  EXPECT_EQ(appIconSceneLayoutFromName(""), std::nullopt);
}

// Values worked out by hand from the slot formulas (dock: the showcase's phone
// dock of four found on iPhone-kind scenes; "macbook_pro": 22 found, the icon in slot 19).
TEST(AppIconHomeScreenSlots, EveryScene) {
  // A row can be checked from its own numbers. On the iPhone four columns give cells of 250, and
  // (250 - 157) / 2 = 46.5 is the first left edge; the dock slot starts 53.5 inside the plate on
  // both axes, which makes the plate 157 + 2 * 53.5 = 264 tall. The Mac's artwork is 41.6 wide, a
  // slot of 52 less 0.1 on each side; with 22 slots the artwork falls to about 24.92, a slot of
  // about 31.15.
  const Row rows[] = {
      {"iphone", appIconIphoneScene().copyWith(4),
       {46.5, 184.27480916, 203.5, 341.27480916}, {93.5, 1917.4389313, 250.5, 2074.4389313},
       {40, 1863.9389313, 960, 2127.9389313}, 8},
      {"android", appIconAndroidScene(),
       {50, 188.888888889, 200, 338.888888889}, {163.7, 1983.3, 306.2, 2125.8}, {129.5, 1949.1, 870.5, 2160}, 8},
      {"mac", appIconMacScene(),
       {909.8, 52.075, 951.4, 93.675}, {539.52, 558.63, 581.12, 600.23}, {284.72, 545.11, 715.28, 613.75}, 4},
      {"macbook", appIconMacScene().copyWith(22, 19),
       {909.8, 52.075, 951.4, 93.675}, {794.704049844, 580.728193146, 819.626168224, 605.650311526},
       {100, 572.628504673, 900, 613.75}, 4},
      {"foldInner", appIconFoldInnerScene().copyWith(4),
       {79.95, 58.5, 144.95, 123.5}, {921.35, 273.175537855, 974.65, 326.475537855},
       {909.091, 260.916537855, 986.909, 535.411537855}, 16},
      {"foldOuter", appIconFoldOuterScene().copyWith(4),
       {60.72, 118.8, 192.72, 250.8}, {840.28, 569.670762232, 948.52, 677.910762232},
       {815.3848, 544.775562232, 973.4152, 1102.21156223}, 8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const toolkit::Rect canvas = canvasOf(r.scene);
    const auto found = appIconHomeScreenSlots(r.scene, canvas);
    // Takes an optional so that the plate, a plain rectangle, converts to it and goes through the
    // same check as the two slots.
    auto near = [](const std::optional<toolkit::Rect>& got, const double (&want)[4]) {
      ASSERT_TRUE(got.has_value());
      EXPECT_NEAR(got->left, want[0], 1e-6);
      EXPECT_NEAR(got->top, want[1], 1e-6);
      EXPECT_NEAR(got->right, want[2], 1e-6);
      EXPECT_NEAR(got->bottom, want[3], 1e-6);
    };
    near(found.grid, r.grid);
    near(found.dock, r.dock);
    near(appIconDockLayout(r.scene, canvas).plate, r.plate);
    EXPECT_EQ(int(appIconGridBoxes(r.scene, canvas).size()), r.gridBoxes);
  }
}

TEST(AppIconHomeScreenSlots, SceneRowsAsListed) {
  // The rows themselves keep the table's dock counts (the phone-dock step is the stage's).
  EXPECT_EQ(appIconIphoneScene().dockCount, 4);
  EXPECT_EQ(appIconFoldInnerScene().dockCount, 3);
  EXPECT_EQ(appIconFoldOuterScene().dockCount, 3);
  // The row is used unchanged, with three dock slots. The artwork width of 0.82 * 65 = 53.3 equals
  // that of the four-slot row above (974.65 - 921.35), so the count moves the slots without
  // resizing them.
  const auto inner = appIconFoldInnerScene();
  const auto found = appIconHomeScreenSlots(inner, canvasOf(inner));
  ASSERT_TRUE(found.dock);
  EXPECT_NEAR(found.dock->width(), 0.82 * 65, 1e-9);
}

TEST(AppIconHomeScreenSlots, HelpersOfTheLayout) {
  // An origin away from zero exposes a helper that measures from 0 instead of from the rectangle's
  // own edges.
  const toolkit::Rect screen = toolkit::Rect::fromLTWH(10, 20, 400, 800);
  const auto& phone = appIconIphoneScene();
  EXPECT_FALSE(appIconSceneIsFold(phone));
  EXPECT_TRUE(appIconSceneIsFold(appIconFoldInnerScene()));
  EXPECT_TRUE(appIconSceneIsFold(appIconFoldOuterScene()));
  EXPECT_NEAR(appIconPhoneUnit(phone, screen), 400, 1e-9);  // s = 62.8, U = s / 0.157
  // The right edge is 10 + 400 = 410 and s = 0.132 * 400 = 52.8, so the column lies at 410 - 42.24
  // = 367.76.
  EXPECT_NEAR(appIconFoldColumnX(appIconFoldOuterScene(), screen), 410 - 0.8 * 400 * 0.132, 1e-9);
  // The same 300 x 100 plate gives 32 here and 30 for Android, so the radius depends on the scene
  // as well as on the plate.
  EXPECT_NEAR(appIconDockPlateRadius(phone, toolkit::Rect::fromLTWH(0, 0, 300, 100)), 32, 1e-9);
  EXPECT_NEAR(appIconDockPlateRadius(appIconAndroidScene(), toolkit::Rect::fromLTWH(0, 0, 300, 100)), 30, 1e-9);
  // An artwork inset of 0 or below leaves the box unchanged; the Mac's 0.1 shrinks each side.
  const toolkit::Rect box = toolkit::Rect::fromLTWH(0, 0, 50, 50);
  EXPECT_EQ(appIconArtworkBox(phone, box), box);
  AppIconDeviceScene negative = phone;
  negative.artworkInset = -0.2;
  EXPECT_EQ(appIconArtworkBox(negative, box), box);
  EXPECT_EQ(appIconArtworkBox(appIconMacScene(), box), toolkit::Rect::fromLTRB(5, 5, 45, 45));
}

// One slot has no neighbour to take a spacing from, so it must land on the plate's centre at full
// size; a spacing divided by count - 1 would break here.
TEST(AppIconHomeScreenSlots, SingleIphoneDockSlotIsCentred) {
  const auto scene = appIconIphoneScene().copyWith(1, 0);
  const toolkit::Rect screen = canvasOf(scene);
  const auto dock = appIconDockLayout(scene, screen);
  ASSERT_EQ(dock.boxes.size(), 1u);
  EXPECT_NEAR(dock.boxes[0].center().dx, dock.plate.center().dx, 1e-9);
  EXPECT_NEAR(dock.boxes[0].width(), 157, 1e-9);
  // The zero-slot dock has no found and no icon.
  const auto none = appIconIphoneScene().copyWith(0, 0);
  // Slot 0 is asked for, but with a count of 0 it is already out of range.
  EXPECT_TRUE(appIconDockLayout(none, screen).boxes.empty());
  EXPECT_FALSE(appIconHomeScreenSlots(none, screen).dock);
}

// A row is kept or dropped as a unit, never cut to a few boxes. Height is not the sole limit: the
// tall reference canvas has room for a third row above 0.84H, yet the iPhone row of the table
// still counts 8 boxes, two rows of four.
TEST(AppIconHomeScreenSlots, ShortScreenDropsRowsWhole) {
  const auto& phone = appIconIphoneScene();
  // s = 157; row 0 spans top 0.085H to 0.085H + 157, row 1 another 270 lower; the limit is 0.84H.
  // H = 600: the first row's bottom 208 < 504, the second 478 < 504: both rows.
  EXPECT_EQ(appIconGridBoxes(phone, toolkit::Rect::fromLTWH(0, 0, 1000, 600)).size(), 8u);
  // H = 500: row 1's bottom 312.5 + 157 = 469.5 > 420: only the first row.
  EXPECT_EQ(appIconGridBoxes(phone, toolkit::Rect::fromLTWH(0, 0, 1000, 500)).size(), 4u);
  // H = 200: even the first row reaches into the lowest 16 %: no boxes, no grid slot.
  const toolkit::Rect tiny = toolkit::Rect::fromLTWH(0, 0, 1000, 200);
  // Row 0 ends at 0.085 * 200 + 157 = 174, below the limit of 0.84 * 200 = 168.
  EXPECT_TRUE(appIconGridBoxes(phone, tiny).empty());
  EXPECT_FALSE(appIconHomeScreenSlots(phone, tiny).grid);
}

// Slots count from zero: the iPhone's 8 grid boxes take 0 to 7 and its 4 dock slots 0 to 3. One
// past the end and -1 both give no rectangle instead of the nearest slot.
TEST(AppIconHomeScreenSlots, SlotsOutOfRangeGiveNone) {
  const auto& phone = appIconIphoneScene();
  const toolkit::Rect screen = canvasOf(phone);
  EXPECT_FALSE(appIconHomeScreenSlots(phone.copyWith(std::nullopt, std::nullopt, 8), screen).grid);
  EXPECT_TRUE(appIconHomeScreenSlots(phone.copyWith(std::nullopt, std::nullopt, 7), screen).grid);
  EXPECT_FALSE(appIconHomeScreenSlots(phone.copyWith(std::nullopt, std::nullopt, -1), screen).grid);
  EXPECT_FALSE(appIconHomeScreenSlots(phone.copyWith(std::nullopt, 4), screen).dock);
  EXPECT_FALSE(appIconHomeScreenSlots(phone.copyWith(std::nullopt, -1), screen).dock);
  EXPECT_TRUE(appIconHomeScreenSlots(phone.copyWith(std::nullopt, 3), screen).dock);
  // Grid slot 4 is the first box of the second row.
  const auto second = appIconHomeScreenSlots(phone.copyWith(std::nullopt, std::nullopt, 4), screen).grid;
  // Index 4 with four columns is row 1, column 0: the x values of slot 0, with both y values one
  // row pitch of 1.72 * 157 = 270.04 lower.
  expectRect(second, 46.5, 184.27480916 + 1.72 * 157, 203.5, 341.27480916 + 1.72 * 157);
}

TEST(AppIconHomeScreenSlots, MacDockNeverWiderThanFourFifths) {
  const toolkit::Rect screen = canvasOf(appIconMacScene());
  // Seven slots fit at full size (the table's plate is 430.56 wide), while 22 slots of 52 would
  // need 1144 before any gaps, so they must shrink to stay within 800.
  for (int n : {1, 7, 22, 60}) {
    SCOPED_TRACE(n);
    const auto dock = appIconDockLayout(appIconMacScene().copyWith(n, 0), screen);
    EXPECT_LE(dock.plate.width(), 800 + 1e-9);
    EXPECT_NEAR(dock.plate.center().dx, 500, 1e-9);
    EXPECT_EQ(int(dock.boxes.size()), n);
  }
}

TEST(AppIconHomeScreenSlots, CountsFromOutsideAreBounded) {
  const toolkit::Rect screen = canvasOf(appIconMacScene());
  const auto huge = appIconMacScene().copyWith(std::numeric_limits<int>::max(), 5);
  const auto dock = appIconDockLayout(huge, screen);
  EXPECT_EQ(int(dock.boxes.size()), kAppIconMaxSlots);
  EXPECT_TRUE(appIconHomeScreenSlots(huge, screen).dock);
  // Slot 259 is below the requested count but past the 256 boxes really laid out, so the slot has
  // to be checked against the bounded count.
  const auto beyond = appIconMacScene().copyWith(std::numeric_limits<int>::max(), kAppIconMaxSlots + 3);
  EXPECT_FALSE(appIconHomeScreenSlots(beyond, screen).dock);

  AppIconDeviceScene wide = appIconIphoneScene();
  wide.columns = 1 << 30;
  // Two rows of at most 256 columns give the ceiling of 512 boxes.
  EXPECT_LE(appIconGridBoxes(wide, canvasOf(wide)).size(), size_t(2 * kAppIconMaxSlots));
  AppIconDeviceScene negative = appIconIphoneScene();
  negative.columns = -3;
  negative.dockCount = -3;
  // A negative count must read as none; converted to an unsigned size, -3 would become an enormous
  // number.
  EXPECT_TRUE(appIconGridBoxes(negative, canvasOf(negative)).empty());
  EXPECT_TRUE(appIconDockLayout(negative, canvasOf(negative)).boxes.empty());
  const auto none = appIconHomeScreenSlots(negative, canvasOf(negative));
  EXPECT_FALSE(none.grid);
  EXPECT_FALSE(none.dock);
}

TEST(AppIconHomeScreenSlots, FoldLayoutsUseTheSideDock) {
  const auto outer = appIconFoldOuterScene().copyWith(4);
  // The offsets of 100 and 50 differ, so a mix-up of x and y would show in the translation checks
  // below.
  const toolkit::Rect screen = toolkit::Rect::fromLTWH(100, 50, 1000, 1000 / outer.screenAspect);
  const auto dock = appIconDockLayout(outer, screen);
  ASSERT_EQ(dock.boxes.size(), 4u);
  for (std::size_t i = 1; i < dock.boxes.size(); ++i) {
    EXPECT_NEAR(dock.boxes[i].left, dock.boxes[0].left, 1e-9);  // one column, top to bottom
    EXPECT_GT(dock.boxes[i].top, dock.boxes[i - 1].bottom);
  }
  // With s = 132 the column lies at 1100 - 0.8 * 132 = 994.4.
  EXPECT_NEAR(dock.plate.center().dx, appIconFoldColumnX(outer, screen), 1e-9);
  // Translating the screen translates every rectangle.
  const auto here = appIconHomeScreenSlots(outer, screen);
  const auto origin = appIconHomeScreenSlots(outer, toolkit::Rect::fromLTWH(0, 0, 1000, 1000 / outer.screenAspect));
  ASSERT_TRUE(here.grid && origin.grid && here.dock && origin.dock);
  EXPECT_NEAR(here.grid->left - origin.grid->left, 100, 1e-9);
  EXPECT_NEAR(here.dock->top - origin.dock->top, 50, 1e-9);
}

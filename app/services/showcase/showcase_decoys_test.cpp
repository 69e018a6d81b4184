#include "app/services/showcase/showcase_decoys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/constants/showcase_decoy_apps.h"
#include "app/services/showcase/showcase_easing.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

std::vector<ShowcaseDecoyImage> images(int n) {
  std::vector<ShowcaseDecoyImage> out;
  for (int i = 0; i < n; ++i) {
    std::vector<std::uint8_t> px(4, 255);
    out.push_back({"pic" + std::to_string(i), toolkit::Image::fromStraight(1, 1, px)});
  }
  return out;
}

std::vector<std::string> names(const std::vector<HomeScreenApp>& apps) {
  std::vector<std::string> out;
  for (const auto& a : apps) out.push_back(a.hidden ? "-" : a.name);
  return out;
}

AppIconDeviceScene scene(int columns, int slotColumn, int dockCount, int dockSlot) {
  AppIconDeviceScene s;
  s.columns = columns;
  s.slotColumn = slotColumn;
  s.dockCount = dockCount;
  s.dockSlot = dockSlot;
  return s;
}

TEST(ShowcaseDecoys, PicturesTakeTheNearestFreeSlotsInScoreOrder) {
  // Grid of 4 with the icon in slot 1; a dock of 4 without the icon (reference place 2).
  const AppIconDeviceScene s = scene(4, 1, 4, -1);
  struct Case {
    int pictures;
    std::vector<std::string> grid;  // free grid slots 0, 2, 3, 4, 5, 6, 7
    std::vector<std::string> dock;  // dock places 0..3
  };
  const std::vector<Case> cases = {
      {6, {"pic0", "pic1", "pic2", "Camera", "Maps", "Music", "Weather"}, {"Health", "pic4", "pic3", "pic5"}},
      {7, {"pic0", "pic1", "pic2", "Camera", "Maps", "Music", "Weather"}, {"pic6", "pic4", "pic3", "pic5"}},
      {8, {"pic0", "pic1", "pic2", "Camera", "pic7", "Maps", "Music"}, {"pic6", "pic4", "pic3", "pic5"}},
      // Beyond the eleven free slots the pictures are dropped.
      {13, {"pic0", "pic1", "pic2", "pic8", "pic7", "pic9", "pic10"}, {"pic6", "pic4", "pic3", "pic5"}},
  };
  for (const auto& c : cases) {
    const HomeScreenAppSet set = showcaseDecoyAppsWith(ShowcaseDecoyStyle::colourful, s, images(c.pictures));
    EXPECT_EQ(names(set.grid), c.grid) << c.pictures;
    EXPECT_EQ(names(set.dock), c.dock) << c.pictures;
  }
  const HomeScreenAppSet set = showcaseDecoyAppsWith(ShowcaseDecoyStyle::colourful, s, images(1));
  ASSERT_TRUE(set.grid[0].image);
  EXPECT_FALSE(set.grid[0].hidden);
}

TEST(ShowcaseDecoys, TiesKeepGridSlotsBeforeDockPlacesAndTheIconInTheDock) {
  // Icon in dock place 1 and not in the grid: every grid slot scores 2000 and more, so the
  // dock comes first; within the dock, equal scores keep the lower place first.
  const AppIconDeviceScene s = scene(3, -1, 4, 1);
  const HomeScreenAppSet set = showcaseDecoyAppsWith(ShowcaseDecoyStyle::none, s, images(5));
  EXPECT_EQ(names(set.dock), (std::vector<std::string>{"pic0", "pic1", "pic2"}));
  EXPECT_EQ(names(set.grid), (std::vector<std::string>{"pic3", "pic4", "-", "-", "-", "-"}));
}

TEST(ShowcaseDecoys, StyleNoneAndGivenApps) {
  const AppIconDeviceScene s = scene(4, 1, 4, 0);
  const HomeScreenAppSet& none = showcaseDecoyAppsWith(ShowcaseDecoyStyle::none, s, {});
  EXPECT_TRUE(none.grid.empty());
  EXPECT_TRUE(none.dock.empty());
  const HomeScreenAppSet two = showcaseDecoyAppsWith(ShowcaseDecoyStyle::none, s, images(2));
  EXPECT_EQ(names(two.grid), (std::vector<std::string>{"pic0", "pic1", "-", "-", "-", "-", "-"}));
  EXPECT_EQ(names(two.dock), (std::vector<std::string>{"-", "-", "-"}));
  // Dock apps named like built-in grid apps: those are not repeated in the grid.
  std::vector<HomeScreenApp> dock = {showcaseDecoyGridApps()[0], showcaseDecoyGridApps()[2]};
  const HomeScreenAppSet given = showcaseDecoyAppsWith(ShowcaseDecoyStyle::colourful, s, {}, dock);
  EXPECT_EQ(names(given.dock), (std::vector<std::string>{"Camera", "Music"}));
  EXPECT_EQ(names(given.grid).size(), 6u);
  for (const auto& n : names(given.grid)) {
    EXPECT_NE(n, "Camera");
    EXPECT_NE(n, "Music");
  }
  // Without pictures or given apps the memoised set itself is answered.
  EXPECT_EQ(&showcaseDecoyAppsFor(ShowcaseDecoyStyle::dark), &showcaseDecoyAppsFor(ShowcaseDecoyStyle::dark));
  EXPECT_EQ(showcaseDecoyAppsWith(ShowcaseDecoyStyle::colourful, s, {}).grid.size(), 8u);
}

TEST(ShowcaseDecoys, StylesRecolourInOklchAndKeepAlpha) {
  const HomeScreenAppSet& mono = showcaseDecoyAppsFor(ShowcaseDecoyStyle::monochrome);
  const HomeScreenAppSet& dark = showcaseDecoyAppsFor(ShowcaseDecoyStyle::dark);
  ASSERT_EQ(mono.grid.size(), 8u);
  ASSERT_EQ(dark.dock.size(), 7u);
  EXPECT_EQ(mono.finish, (PlateFinish{0.2, 0.14, 0.4, 0.25}));
  // "Camera" has a gradient plate: both colours lose their chroma; names and liveness stay.
  const auto* plate = dynamic_cast<const GradientPlate*>(mono.grid[0].plate.get());
  ASSERT_NE(plate, nullptr);
  EXPECT_EQ(mono.grid[0].name, "Camera");
  EXPECT_LT(toOklch(plate->top.value).C, 0.002);
  EXPECT_LT(toOklch(plate->bottom.value).C, 0.002);
  const auto* darkPlate = dynamic_cast<const GradientPlate*>(dark.grid[0].plate.get());
  ASSERT_NE(darkPlate, nullptr);
  EXPECT_NEAR(toOklch(darkPlate->top.value).L, (toOklch(0xFF8B6CF5).L - 0.5) * 0.08 + 0.17, 0.01);
  EXPECT_LE(toOklch(darkPlate->top.value).C, 0.026);
  // Colour functions keep the alpha of their input.
  EXPECT_EQ(greyOf(0x80FF0000) >> 24, 0x80u);
  EXPECT_NEAR(toOklch(lightMarkOf(0xFFFF0000)).L, 0.93, 0.01);
  EXPECT_LE(toOklch(lightMarkOf(0xFFFF0000)).C, 0.051);
  // The marks of the dark style are light.
  const auto* shape = dynamic_cast<const ShapeElement*>(dark.grid[0].art.elements.at(0).get());
  ASSERT_NE(shape, nullptr);
  const auto* fill = dynamic_cast<const SolidFill*>(shape->fill.get());
  ASSERT_NE(fill, nullptr);
  EXPECT_NEAR(toOklch(fill->color.toArgb()).L, 0.93, 0.01);
}

TEST(ShowcaseDecoys, LabelsAndSquares) {
  const std::vector<std::pair<std::string, std::string>> labels = {
      {"/a/b.c/my.photo.png", "my.photo"}, {".hidden", ".hidden"}, {"C:\\pics\\plain", "plain"},
      {"name.", "name"},                   {"/x/y/z.JPG", "z"}};
  for (const auto& [path, label] : labels) EXPECT_EQ(showcaseDecoyLabel(path), label) << path;
  // A 4 x 2 picture whose columns are numbered: its square is columns 1 and 2.
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) px.insert(px.end(), {std::uint8_t(x * 60), 0, 0, 255});
  const toolkit::Image square =
      toolkit::testing::await(showcaseSquareDecoyImage(toolkit::Image::fromStraight(4, 2, px)));
  ASSERT_EQ(square.width(), 2);
  ASSERT_EQ(square.height(), 2);
  const auto bytes = square.straightBytes();
  EXPECT_EQ(bytes[0], 60);
  EXPECT_EQ(bytes[4], 120);
}

}  // namespace
}  // namespace kestrune

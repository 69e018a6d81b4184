/*
 * Checks the value types the showcase reads from its catalog and shots: equality of screen looks,
 * parsing of screen, hinge and lid records, the per-screen view of a foldable, and small text and
 * color helpers. The parsers are fed both good and bad JSON, since a bad record must give an empty
 * result instead of a half-filled one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/services/showcase/showcase_catalog_types.h"
#include "app/services/showcase/showcase_screen_look.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

TEST(ShowcaseScreenLookTest, DecoyImagesTakeNoPartInEquality) {
  ShowcaseScreenLook a;
  a.decoyIcons = {"x.png", "y.png"};
  a.decoyNames = {{"x.png", "X"}, {"y.png", "Y"}};
  a.wallpaperFill = std::make_shared<SolidFill>(Color{1, 0, 0, 1});
  // Loaded images may arrive later than the look itself, so a look with them must still compare
  // and hash as the same look.
  auto b = a.withDecoyImages({{"X", toolkit::Image()}});
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  b.decoyNames = {{"y.png", "Y"}, {"x.png", "X"}};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, a.withLayer(ShowcaseScreenLayer::content));
  EXPECT_NE(a, a.withIconLayerSlot(ShowcaseIconSlot::grid));
  auto other = a;
  other.wallpaperFill = std::make_shared<SolidFill>(Color{1, 0, 1, 0});
  EXPECT_NE(a, other);
  EXPECT_EQ(toString(ShowcaseScreenLayer::wallpaper), "ShowcaseScreenLayer.wallpaper");
}

TEST(ShowcaseCatalogTypesTest, ScreenGeometry) {
  auto g = ShowcaseScreenGeometry::fromJson(toolkit::parseJsonText<Json>(
      R"({"width": 2, "height": 4, "center": [0, 0, 0], "normal": [0, 0, 5], "up": [0, 3, 0]})"));
  ASSERT_TRUE(g);
  // The normal and up vectors come in with lengths 5 and 3 and are brought to length 1.
  EXPECT_EQ(g->normal, (ShowcaseVector3{0, 0, 1}));
  // The fractions run from the top left corner: for a 2 x 4 screen around the origin that corner
  // is (-1, 2), and (1, 1) is the bottom right.
  EXPECT_EQ(g->at(0, 0), (ShowcaseVector3{-1, 2, 0}));
  EXPECT_EQ(g->at(1, 1), (ShowcaseVector3{1, -2, 0}));
  // In turn: zero width, a center of two numbers, a normal without direction, and no object at
  // all.
  for (const char* bad : {R"({"width": 0, "height": 4, "center": [0,0,0], "normal": [0,0,1], "up": [0,1,0]})",
                          R"({"width": 1, "height": 4, "center": [0,0], "normal": [0,0,1], "up": [0,1,0]})",
                          R"({"width": 1, "height": 4, "center": [0,0,0], "normal": [0,0,0], "up": [0,1,0]})",
                          R"([])"}) {
    EXPECT_FALSE(ShowcaseScreenGeometry::fromJson(toolkit::parseJsonText<Json>(bad))) << bad;
  }
}

TEST(ShowcaseCatalogTypesTest, HingeAndLid) {
  // An axis this short gives no usable direction.
  EXPECT_FALSE(ShowcaseHinge::fromJson(toolkit::parseJsonText<Json>(R"({"point": [0,0,0], "axis": [0, 0, 1e-7]})")));
  auto h = ShowcaseHinge::fromJson(
      toolkit::parseJsonText<Json>(R"({"point": [0,0,0], "axis": [0, 2, 0], "spineRadius": 0.01, "spineInset": "x"})"));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->axis, (ShowcaseVector3{0, 1, 0}));
  EXPECT_EQ(h->spineRadius, 0.01);
  // An optional number of the wrong type is dropped without rejecting the hinge.
  EXPECT_FALSE(h->spineInset);
  // In turn: a rest angle of 0, a maximum of 190, and a rest angle above the maximum.
  for (const char* bad : {R"({"pivot": [0,0,0], "restAngle": 0, "maxAngle": 120})",
                          R"({"pivot": [0,0,0], "restAngle": 100, "maxAngle": 190})",
                          R"({"pivot": [0,0,0], "restAngle": 130, "maxAngle": 120})"}) {
    EXPECT_FALSE(ShowcaseLaptopLid::fromJson(toolkit::parseJsonText<Json>(bad))) << bad;
  }
  auto lid = ShowcaseLaptopLid::fromJson(
      toolkit::parseJsonText<Json>(R"({"pivot": [0,0,0], "restAngle": 110, "maxAngle": 135})"));
  ASSERT_TRUE(lid);
  // No angle means the rest angle; others are clamped to 0 through the maximum of 135.
  EXPECT_EQ(lid->angle(std::nullopt), 110);
  EXPECT_EQ(lid->angle(170), 135);
  EXPECT_EQ(lid->angle(-5), 0);
  EXPECT_DOUBLE_EQ(lid->brightness(3), 0.5);
  EXPECT_EQ(lid->brightness(0), 0);
}

TEST(ShowcaseCatalogTypesTest, ForScreenOfAFoldable) {
  ShowcaseCatalogEntry phone;
  phone.id = "phone_island";
  phone.scene = "iphone";
  EXPECT_EQ(phone.forScreen(true), phone);
  ShowcaseCatalogEntry duo = phone;
  duo.id = "phone_duo";
  duo.scene = "duo";
  duo.screen = ShowcaseScreenGeometry{1, 2, {}, {0, 0, 1}, {0, 1, 0}};
  duo.innerScreen = ShowcaseScreenGeometry{3, 2, {}, {0, 0, 1}, {0, 1, 0}};
  duo.hinge = ShowcaseHinge{{}, {0, 1, 0}};
  auto outer = duo.forScreen(true);
  // The outer view loses hinge and inner screen, so later code treats it as a plain one-screen
  // phone.
  EXPECT_EQ(outer.scene, "duo_outer");
  EXPECT_EQ(outer.screen->width, 1);
  EXPECT_FALSE(outer.hinge || outer.innerScreen);
  auto inner = duo.forScreen(false);
  EXPECT_EQ(inner.scene, "duo");
  // The inner geometry takes the place of the main screen.
  EXPECT_EQ(inner.screen->width, 3);
}

TEST(ShowcaseCatalogTypesTest, SmallValues) {
  EXPECT_EQ(showcaseDeviceIdForEdition("laptop"), "macbook_pro");
  EXPECT_EQ(showcaseDeviceIdForEdition("phone_duo"), "phone_duo");
  EXPECT_EQ(toString(ShowcaseAssetKind::environment), "ShowcaseAssetKind.environment");
  EXPECT_EQ(ShowcaseIconPlacement::fromJson(toolkit::parseJsonText<Json>(R"({"dock": "right"})")).dock,
            ShowcaseSide::right);
  // JSON that is not an object gives the empty placement.
  EXPECT_EQ(ShowcaseIconPlacement::fromJson(toolkit::parseJsonText<Json>(R"("left")")), ShowcaseIconPlacement{});
  EXPECT_EQ(_hex(0x00000A0B), "#000A0B");
  EXPECT_EQ(_col(Json("#0a0b0c")), 0xFF0A0B0Cu);
  // One character that is no hex digit rejects the color, while the leading # may be left out.
  EXPECT_FALSE(_col(Json("#0a0b0g")));
  EXPECT_EQ(_col(Json("0a0b0c")), 0xFF0A0B0Cu);
  // Lengths count UTF-16 units: this sign is three bytes but one unit.
  EXPECT_EQ(showcaseCutUtf16("\xE2\x82\xAC\xE2\x82\xAC", 1), "\xE2\x82\xAC");
  // The emoji needs two units and only one is left after "ab", so it is dropped whole.
  EXPECT_EQ(showcaseCutUtf16("ab\xF0\x9F\x98\x80", 3), "ab");
}

}  // namespace
}  // namespace kestrune

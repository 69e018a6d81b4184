/*
 * Checks how catalog JSON becomes entries and how a built catalog behaves. Small inline rows go
 * through the row helper to show which ones are rejected and which defaults fill the gaps, while
 * the shared fixture catalog supplies well-formed entries for the lookups, the bundled file and
 * the folding device. Hand-built entries cover repeated ids and overlays, where order matters as
 * much as content.
 */
#include "app/services/showcase/showcase_asset_catalog.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/core/asset_bundle.h"
#include "app/services/showcase/showcase_space.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/test_support.h"
#include "app/services/showcase/showcase_test_catalog.h"

using namespace kestrune;
using Json = nlohmann::ordered_json;
using testing_fixture::fixtureCatalog;

namespace {

// Reads one row under the fixed id "r", which is also the label expected when the row names none.
std::optional<ShowcaseCatalogEntry> row(const char* json) {
  return ShowcaseCatalogEntry::fromJson("r", toolkit::parseJsonText<Json>(json));
}

// The name becomes part of the GoogleTest test name, so it must be unique in the list and made of
// letters and digits.
struct RowCase {
  const char* name;
  const char* json;
  bool kept;
};

class RowRules : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowRules, KeepsOrRejects) {
  EXPECT_EQ(row(GetParam().json).has_value(), GetParam().kept) << GetParam().json;
}

// Apart from notObject, a rejected row differs from a valid one in a single field, so a failure
// points at one rule: propKtx has a good family and restsOn and fails on its format alone. Among
// the kept rows, two show the limits of the scene check, which passes a scene that is not text and
// does not apply to backdrops.
INSTANTIATE_TEST_SUITE_P(
    Catalog, RowRules,
    ::testing::Values(RowCase{"notObject", R"([1, 2])", false},
                      RowCase{"noKind", R"({"format": "glb"})", false},
                      RowCase{"unknownKind", R"({"kind": "camera", "format": "glb"})", false},
                      RowCase{"noFormat", R"({"kind": "device"})", false},
                      RowCase{"usdz", R"({"kind": "device", "format": "usdz"})", false},
                      RowCase{"propKtx", R"({"kind": "prop", "format": "ktx", "family": "rocks", "restsOn": "any"})", false},
                      RowCase{"propNoFamily", R"({"kind": "prop", "format": "glb", "restsOn": "any"})", false},
                      RowCase{"propBadFamily", R"({"kind": "prop", "format": "glb", "family": "trees", "restsOn": "any"})", false},
                      RowCase{"propNoRest", R"({"kind": "prop", "format": "glb", "family": "rocks"})", false},
                      RowCase{"propFull", R"({"kind": "prop", "format": "glb", "family": "rocks", "restsOn": "floor"})", true},
                      RowCase{"tablet", R"({"kind": "device", "format": "glb", "scene": "tablet"})", false},
                      RowCase{"deviceNoScene", R"({"kind": "device", "format": "glb"})", true},
                      RowCase{"deviceSceneNumber", R"({"kind": "device", "format": "glb", "scene": 3})", true},
                      RowCase{"backdropOddScene", R"({"kind": "backdrop", "format": "glb", "scene": "tablet"})", true},
                      RowCase{"environmentKtx", R"({"kind": "environment", "format": "ktx"})", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Bad optional values must not cost the row. The element id has the right length but uppercase
// digits, the source has capitals and a dash, and the intensity is text, so the first two are
// absent and the last is 30000.
TEST(ShowcaseCatalogRow, DefaultsAndOptionalFields) {
  auto e = row(R"({"kind": "device", "format": "glb", "scene": 3, "elementId": "el_0123456789ABCDEF",
                   "source": "Has-Caps", "intensity": "bright", "family": "rocks"})");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->label, "r");
  EXPECT_FALSE(e->scene);
  EXPECT_FALSE(e->elementId);
  EXPECT_FALSE(e->source);
  EXPECT_EQ(e->intensity, 30000);
  EXPECT_EQ(e->rotation, 0);
  EXPECT_EQ(e->backdropGain, 1);
  EXPECT_FALSE(e->family);  // ignored outside props
  EXPECT_FALSE(e->keyLight);

  const auto* phone = fixtureCatalog()["phone"];
  ASSERT_TRUE(phone);
  EXPECT_EQ(phone->elementId, "el_0123456789abcdef");
  EXPECT_EQ(phone->source, "phone_v2");
  EXPECT_EQ(phone->labels.at("de"), "Telefon");
  ASSERT_TRUE(phone->screen);
  EXPECT_EQ(phone->screen->normal, (ShowcaseVector3{0, 0, 1}));
  EXPECT_EQ(phone->screen->up, (ShowcaseVector3{0, 1, 0}));
}

TEST(ShowcaseCatalogRow, FinishNodes) {
  // OnlyColour is too short, Bad has a digit that is not hexadecimal and Empty has none after the
  // "#", so three of six nodes remain. Loose has no "#" and two unreadable numbers, which become
  // 0.5 and 0, and its opacity of 2 is clamped to 1.
  auto e = row(R"({"kind": "device", "format": "glb", "finishes": {
      "a": {"OnlyColour": ["#ff0000"], "Red": ["#ff0000", 0.2, 1], "Loose": ["ff0000", "x", "y", 2],
            "Half": ["#00ff00", 0.1, 0.2, 0.5], "Bad": ["#zz0000", 0.1, 0.2], "Empty": ["#", 0.1, 0.2]},
      "none": {"X": 3},
      "skipped": 7}})");
  ASSERT_TRUE(e);
  ASSERT_EQ(e->finishes.size(), 2u);
  EXPECT_EQ(e->finishes[1].id, "none");
  EXPECT_TRUE(e->finishes[1].surfaces.empty());
  const auto& s = e->finishes[0].surfaces;
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].first, "Red");
  EXPECT_EQ(s[0].second, (ShowcaseSurface{Color{1, 1, 0, 0}, 0.2, 1}));
  EXPECT_EQ(s[1].first, "Loose");
  EXPECT_EQ(s[1].second, (ShowcaseSurface{Color{1, 1, 0, 0}, 0.5, 0}));
  EXPECT_EQ(s[2].first, "Half");
  // 0.5 * 255 = 127.5 rounds to 128, so the alpha is not exactly 0.5.
  EXPECT_DOUBLE_EQ(s[2].second.color.a, 128 / 255.0);
  EXPECT_DOUBLE_EQ(s[2].second.color.g, 1);

  // Longer texts are still read as hexadecimal; the colour takes the low 24 bits. Texts
  // beyond 32 bits are unparsable rather than wrapping around.
  auto wide = row(R"({"kind": "device", "format": "glb", "finishes": {"a": {
      "Argb": ["#80123456", 0.5, 0], "Short": ["#f", 0.5, 0], "Huge": ["#1234567890", 0.5, 0]}}})");
  ASSERT_TRUE(wide);
  const auto& w = wide->finishes[0].surfaces;
  // Huge has ten digits and is dropped. "#f" is the plain number 15, not a shorthand for white, so
  // it lands in the lowest byte.
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].second.color.toArgb(), 0xFF123456u);
  EXPECT_EQ(w[1].second.color.toArgb(), 0xFF00000Fu);
}

TEST(ShowcaseCatalogRow, KeyLight) {
  const auto* env = fixtureCatalog()["studio_soft"];
  ASSERT_TRUE(env && env->keyLight);
  EXPECT_EQ(env->keyLight->direction, (ShowcaseVector3{0.2, -1, 0}));
  EXPECT_EQ(env->keyLight->color, 0xFFFFEEDDu);
  EXPECT_EQ(env->keyLight->intensity, 50000);
  EXPECT_EQ(env->keyLight->softness, 6);
  EXPECT_EQ(env->intensity, 25000);
  auto two = row(R"({"kind": "environment", "format": "ktx", "keyLight": {"direction": [0, 1], "color": "#fff"}})");
  EXPECT_FALSE(two->keyLight);
  // An unreadable colour falls back to white and the missing intensity to 60000.
  auto white = row(R"({"kind": "environment", "format": "ktx", "keyLight": {"direction": [0, -1, 0], "color": "nope"}})");
  ASSERT_TRUE(white->keyLight);
  EXPECT_EQ(white->keyLight->color, 0xFFFFFFFFu);
  EXPECT_EQ(white->keyLight->intensity, 60000);
}

TEST(ShowcaseCatalogRow, GeometryParts) {
  // The row survives without the four malformed parts: a screen of width 0, bounds with a corner
  // of two numbers, a hinge axis of zero length and a lid with a rest angle of 0.
  auto bad = row(R"({"kind": "device", "format": "glb",
      "screen": {"center": [0, 0, 0], "normal": [0, 0, 1], "up": [0, 1, 0], "width": 0, "height": 1},
      "bounds": {"min": [0, 0, 0], "max": [1, 1]},
      "hinge": {"point": [0, 0, 0], "axis": [0, 0, 0]},
      "lidRig": {"pivot": [0, 0, 0], "restAngle": 0, "maxAngle": 90}})");
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->screen);
  EXPECT_FALSE(bad->bounds);
  EXPECT_FALSE(bad->hinge);
  EXPECT_FALSE(bad->lidRig);
  EXPECT_FALSE(ShowcaseLaptopLid::fromJson(
      toolkit::parseJsonText<Json>(R"({"pivot": [0, 0, 0], "restAngle": 90, "maxAngle": 190})")));

  const auto* fold = fixtureCatalog()["fold"];
  ASSERT_TRUE(fold && fold->hinge);
  EXPECT_EQ(fold->hinge->axis, (ShowcaseVector3{0, 1, 0}));
  EXPECT_EQ(fold->hinge->spineInset, 0.002);
}

TEST(ShowcaseLaptopLid, AngleTransformBrightness) {
  ShowcaseLaptopLid lid{{0, 0.01, -0.1}, 90, 135};
  EXPECT_DOUBLE_EQ(lid.brightness(3), 0.5);
  // Without an angle the lid stays at rest, and 170 is cut to the maximum of 135.
  EXPECT_EQ(lid.angle(std::nullopt), 90);
  EXPECT_EQ(lid.angle(170), 135);
  EXPECT_TRUE(lid.transform(std::nullopt).isIdentity());
  // Closing the lid to 0 turns it a quarter turn about +x at the pivot: a point above the
  // pivot swings forward to +z.
  auto p = showcase_space::applyPoint(lid.transform(0), {0, 0.11, -0.1});
  // The point is 0.1 above the pivot. The turn of +90 degrees makes that offset 0.1 along z, and
  // adding the pivot back gives y = 0.01 and z = -0.1 + 0.1 = 0.
  EXPECT_NEAR(p.x, 0, 1e-12);
  EXPECT_NEAR(p.y, 0.01, 1e-12);
  EXPECT_NEAR(p.z, 0.0, 1e-12);
}

TEST(ShowcaseAssetCatalog, ParseAndLookups) {
  EXPECT_FALSE(ShowcaseAssetCatalog::parse("{not json"));
  EXPECT_TRUE(ShowcaseAssetCatalog::parse("[1]")->entries().empty());
  EXPECT_TRUE(ShowcaseAssetCatalog::parse(R"({"assets": []})")->entries().empty());
  const auto& c = fixtureCatalog();
  ASSERT_EQ(c.entries().front().id, "phone");
  EXPECT_EQ(c.ofKind(ShowcaseAssetKind::backdrop).size(), 2u);
  EXPECT_EQ(c.ofKind(ShowcaseAssetKind::backdrop)[1].id, "sweep");
  EXPECT_EQ(c["nothing"], nullptr);
  EXPECT_STREQ(showcaseAssetKindLeaf(ShowcaseAssetKind::environment), "ibl");
  EXPECT_STREQ(showcaseAssetKindLeaf(ShowcaseAssetKind::prop), "models");
  auto devices = c.devicesForEdition();
  EXPECT_TRUE(std::none_of(devices.begin(), devices.end(), [](const auto& e) { return e.id == "laptop"; }));
  // The difference of one is the fixture's own "laptop" entry, so the fixture must keep exactly
  // one device with that id.
  EXPECT_EQ(devices.size(), c.ofKind(ShowcaseAssetKind::device).size() - 1);
}

TEST(ShowcaseAssetCatalog, BundledReadsTheShippedFile) {
  auto bundle = std::make_shared<FileAssetBundle>(VELLICOR_TESTDATA_DIR);
  auto c = toolkit::testing::await(ShowcaseAssetCatalog::bundled(bundle));
  EXPECT_EQ(c, fixtureCatalog());
  EXPECT_FALSE(c.entries().empty());
  // This root is already inside assets, so the key, which itself starts with "assets/", finds no
  // file and loading throws.
  auto empty = std::make_shared<FileAssetBundle>(std::string(VELLICOR_TESTDATA_DIR) + "/assets");
  EXPECT_THROW(toolkit::testing::await(ShowcaseAssetCatalog::bundled(empty)), std::runtime_error);
}

TEST(ShowcaseAssetCatalog, RepeatedIdReplacesInPlace) {
  ShowcaseCatalogEntry a{.id = "a", .label = "first"}, b{.id = "b"}, a2{.id = "a", .label = "second"};
  // The third entry must take over the first slot instead of being appended, so the order stays a,
  // b.
  ShowcaseAssetCatalog c({a, b, a2});
  ASSERT_EQ(c.entries().size(), 2u);
  EXPECT_EQ(c.entries()[0].label, "second");
  EXPECT_EQ(c.entries()[1].id, "b");
}

TEST(ShowcaseAssetCatalog, OverlayKeepsProtectedRows) {
  ShowcaseCatalogEntry mac{.id = "macbook_pro", .label = "built-in"}, phone{.id = "phone", .label = "old"};
  ShowcaseCatalogEntry servedMac{.id = "macbook_pro", .label = "served"}, servedPhone{.id = "phone", .label = "new"};
  ShowcaseCatalogEntry fresh{.id = "fresh"}, basalt{.id = "prop_split_basalt", .label = "served basalt"};
  ShowcaseAssetCatalog builtIn({mac, phone});
  // Built-in rows keep their positions although the served list starts with fresh; ids new to the
  // catalog follow in served order, which puts fresh third and the basalt prop fourth.
  auto out = builtIn.overlaidWith(ShowcaseAssetCatalog({fresh, servedMac, servedPhone, basalt}));
  ASSERT_EQ(out.entries().size(), 4u);
  EXPECT_EQ(out.entries()[0], mac);
  EXPECT_EQ(out.entries()[1].label, "new");
  EXPECT_EQ(out.entries()[2].id, "fresh");
  EXPECT_EQ(out.entries()[3].label, "served basalt");  // added, since the built-in catalog lacks it
}

TEST(ShowcaseCatalogEntry, ForScreen) {
  const auto& phone = testing_fixture::fixtureEntry("phone");
  EXPECT_EQ(phone.forScreen(true), phone);
  const auto& fold = testing_fixture::fixtureEntry("fold");
  // True selects the outer screen and false the inner one. Both results lose the hinge, and the
  // inner view carries the geometry of innerScreen in its screen field, while its bounds stay
  // those of the whole device.
  auto outer = fold.forScreen(true), inner = fold.forScreen(false);
  EXPECT_EQ(outer.scene, "duo_outer");
  EXPECT_EQ(outer.screen, fold.screen);
  EXPECT_EQ(inner.scene, "duo");
  EXPECT_EQ(inner.screen, fold.innerScreen);
  EXPECT_FALSE(inner.hinge || inner.innerScreen || outer.hinge);
  EXPECT_EQ(inner.bounds, fold.bounds);
}

}  // namespace

/*
 * Checks how brand kits and their library are read from JSON, written back, compared and copied.
 * The cases cover both library forms, ids that must be replaced, wrong types that reject a whole
 * library, and round trips through real JSON text. Generated ids differ from run to run, so tests
 * check their "brand_" prefix or blank the id before comparing.
 */
#include "app/services/catalog/brand_kit.h"

#include <gtest/gtest.h>

#include "app/core/json_read.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using nlohmann::json;

// Searching backwards from position 0 can match only at the very start.
bool startsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

TEST(BrandKitTest, SingleKitFormBecomesOneActiveKitNamedMyBrand) {
  // 4294901760 is 0xFFFF0000. The stored name "Old" gives way to the fixed one.
  auto d = BrandKitLibrary::fromJson(json{{"accent", 4294901760u}, {"name", "Old"}});
  ASSERT_EQ(d.library.kits.size(), 1u);
  const BrandKit& k = d.library.kits[0];
  EXPECT_TRUE(d.migratedFromLegacy);
  EXPECT_EQ(k.name, "My Brand");
  EXPECT_EQ(k.accent, 0xFFFF0000u);
  EXPECT_TRUE(startsWith(k.id, "brand_"));
  EXPECT_EQ(d.library.activeId, k.id);
}

TEST(BrandKitTest, ObjectWithoutKitsOrAccentIsAnEmptyLibrary) {
  // A name alone does not mark the older form, so nothing is migrated.
  auto d = BrandKitLibrary::fromJson(json{{"name", "x"}});
  EXPECT_FALSE(d.library.isNotEmpty());
  EXPECT_FALSE(d.library.activeId);
  EXPECT_FALSE(d.migratedFromLegacy);
}

TEST(BrandKitTest, KitWithoutIdGetsFreshIdAndKeepsEmptyName) {
  auto d = BrandKitLibrary::fromJson(json{{"kits", json::array({json::object()})}, {"activeId", "nope"}});
  ASSERT_EQ(d.library.kits.size(), 1u);
  EXPECT_TRUE(startsWith(d.library.kits[0].id, "brand_"));
  EXPECT_TRUE(d.library.kits[0].name.empty());
  EXPECT_FALSE(d.library.kits[0].toJson().contains("name"));
  EXPECT_EQ(d.library.activeId, "nope");  // need not name a kit
  EXPECT_FALSE(d.migratedFromLegacy);
}

TEST(BrandKitTest, WrongTypesFailTheWholeLibrary) {
  // The bad value sits at different depths: in a palette, in a kit, in the list, beside the list,
  // and in the older form. Each one must reject the library as a whole rather than drop a single
  // kit.
  const json cases[] = {
      json{{"kits", json::array({json{{"palette", json::array({"red"})}}})}},
      json{{"kits", json::array({json{{"accent", "#ff0000"}}})}},
      json{{"kits", json::array({json{{"palette", 5}}})}},
      json{{"kits", json::array({json{{"surface", "x"}}})}},
      json{{"kits", json::array({json{{"id", 3}}})}},
      json{{"kits", json::array({7})}},
      json{{"kits", "all"}},
      json{{"kits", json::array()}, {"activeId", 1}},
      json{{"accent", "#ff0000"}},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(BrandKitLibrary::fromJson(c), JsonFormatError) << c.dump();
  }
}

TEST(BrandKitTest, RoundTripKeepsTheKit) {
  BrandKit k;
  k.id = "brand_1";
  k.name = "Acme";
  k.accent = 0x80112233u;
  k.background = 0xFF000000u;
  // Zero is a real colour here; a truthiness test on the value would lose it.
  k.surface = 0u;
  k.displayFont = "Serif";
  k.bodyFont = "Sans";
  k.palette = {0xFFFFFFFFu, 0x00000001u};
  k.logoAssetId = "logo";
  // Going through text makes the numbers pass the parser again, which comparing JSON objects
  // directly would not exercise.
  EXPECT_EQ(BrandKit::fromJson(toolkit::parseJsonText<json>(k.toJson().dump())), k);
  EXPECT_EQ(std::hash<BrandKit>{}(BrandKit::fromJson(toolkit::parseJsonText<json>(k.toJson().dump()))),
            std::hash<BrandKit>{}(k));

  // The second kit has no id, so none is written and reading assigns a fresh one.
  BrandKitLibrary lib{{k, BrandKit{}}, std::string("brand_1")};
  auto back = BrandKitLibrary::fromJson(toolkit::parseJsonText<json>(lib.toJson().dump())).library;
  ASSERT_EQ(back.kits.size(), 2u);
  EXPECT_EQ(back.kits[0], k);
  EXPECT_TRUE(startsWith(back.kits[1].id, "brand_"));
  // Blanking the generated id leaves a kit equal to the default one, which shows that nothing else
  // changed.
  EXPECT_EQ(back.kits[1].copyWith(""), BrandKit{});
  EXPECT_EQ(back.activeId, "brand_1");
  EXPECT_EQ(lib.toJson()["version"], 2);
}

TEST(BrandKitTest, MinimalKitWritesOnlyTheColours) {
  // The decimals are the defaults 0xFF6D5BFF and 0xFF1B1B26, in the order toJson adds them.
  EXPECT_EQ(BrandKit{}.toJson().dump(), R"({"accent":4285357055,"background":4279966502})");
}

TEST(BrandKitTest, PaletteOrderMatters) {
  BrandKit a, b;
  a.palette = {1, 2};
  b.palette = {2, 1};
  EXPECT_NE(a, b);
}

TEST(BrandKitTest, CopyWithChangesIdAndOptionallyName) {
  BrandKit a;
  a.name = "A";
  EXPECT_EQ(a.copyWith("x").name, "A");
  EXPECT_EQ(a.copyWith("x", std::string("B")).name, "B");
  EXPECT_EQ(a.copyWith("x").id, "x");
}

TEST(BrandKitTest, UnsafeStoredIdsAreReplacedAndTheActiveIdFollows) {
  // Separators and the space fail the character check; "." and ".." are refused by name. The kit
  // survives each time and the active id moves with it.
  for (const char* bad : {"../x", "a/b", "..", ".", "x\\y", "a b"}) {
    auto d = BrandKitLibrary::fromJson(
        json{{"kits", json::array({json{{"id", bad}, {"name", "N"}}})}, {"activeId", bad}});
    ASSERT_EQ(d.library.kits.size(), 1u);
    EXPECT_TRUE(startsWith(d.library.kits[0].id, "brand_")) << bad;
    EXPECT_EQ(d.library.kits[0].name, "N");
    EXPECT_EQ(d.library.activeId, d.library.kits[0].id) << bad;
  }
  auto ok = BrandKitLibrary::fromJson(json{{"kits", json::array({json{{"id", "brand_12_3"}}})}});
  // An acceptable id is kept as it is, so folders named after it still match.
  EXPECT_EQ(ok.library.kits[0].id, "brand_12_3");
}

}  // namespace
}  // namespace kestrune

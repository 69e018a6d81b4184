/*
 * Exercises the catalog from asset bundle to accessors, first with small in-memory files and then
 * with the files that ship. The fixture's use() installs a MemoryAssetBundle and forgets any
 * earlier load, so it has to run before ensureLoaded. Since the catalog is static state shared by
 * the tests, TearDown resets it again. The last two tests compare the shipped font rows with the
 * bundled font files, in both directions.
 */
#include "app/services/catalog/design_catalog.h"

#include <gtest/gtest.h>

#include <set>

#include "app/core/asset_bundle.h"
#include "app/core/fonts/bundled_bearings.h"
#include "app/core/fonts/font_face_key.h"
#include "app/core/fonts/font_ink_extents.h"
#include "app/services/catalog/catalog_assets_test.h"
#include "app/services/catalog/font_registry.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;
using toolkit::testing::CapturedLog;
using toolkit::testing::pumpUntil;

// Two rows share the family Inter under different ids, which the registry test relies on. The rows
// give weights and no faces, so their faces are derived from the weights.
const char* const kFonts = R"({"kind": "fonts", "schemaVersion": 1, "items": [
    {"id": "inter", "family": "Inter", "weights": [400, 700]},
    {"id": "inter-google", "family": "Inter", "provider": "google", "googleFontId": "Inter", "weights": [400],
     "sets": ["shelf"]},
    {"id": "lora", "family": "Lora", "weights": [400]}]})";

// One valid row per section, apart from the three fonts, so a test can replace a single file and
// still know the size of the others. Each call builds a new map that the caller may change.
std::map<std::string, std::string> everyFile() {
  return {
      {"assets/catalog/fonts.json", kFonts},
      {"assets/catalog/typography_recipes.json",
       R"({"kind": "typographyRecipes", "items": [{"id": "t", "name": "T", "lines": [
           {"role": "heading", "fontFamily": "Inter", "sizeRatio": 1, "sampleText": "Hi"}]}]})"},
      {"assets/catalog/palettes.json",
       R"({"kind": "palettes", "items": [{"id": "p", "name": "P", "roles": {"background": "#000000", "primary": "#ffffff"}}]})"},
      {"assets/catalog/text_styles.json", R"({"kind": "textStyles", "items": [{"id": "s", "name": "S"}]})"},
      {"assets/catalog/font_sets.json",
       R"({"kind": "fontSets", "items": [{"id": "f", "name": "F", "heading": {"family": "Lora"}, "body": {"family": "Inter"}}]})"},
      {"assets/catalog/style_combos.json",
       R"({"kind": "styleCombos", "items": [{"id": "c", "name": "C", "swatches": ["#111111", "#222222", "#333333", "#444444"],
           "fonts": {"heading": {"family": "Lora"}, "body": {"family": "Inter"}}}]})"},
  };
}

class DesignCatalogTest : public ::testing::Test {
 protected:
  // The fixture keeps its own pointer so that TearDown can open the gate even after a failed
  // assertion has left a test early.
  void use(std::shared_ptr<MemoryAssetBundle> b) {
    bundle = std::move(b);
    DesignCatalog::resetForTesting(bundle);
  }
  void TearDown() override {
    if (bundle) bundle->open();  // never leave a worker waiting on the gate
    // Leaves the next test an unloaded catalog that would read the application's bundle.
    DesignCatalog::resetForTesting();
  }
  std::shared_ptr<MemoryAssetBundle> bundle;
};

TEST_F(DesignCatalogTest, LoadsTheSixSectionsInFileOrder) {
  use(std::make_shared<MemoryAssetBundle>(everyFile()));
  CapturedLog log;
  await(DesignCatalog::ensureLoaded());
  EXPECT_TRUE(DesignCatalog::isLoaded());
  // No line at all means that no file was refused and no row was dropped.
  EXPECT_EQ(log.count("Design catalog: "), 0) << ::testing::PrintToString(log.lines);
  ASSERT_EQ(DesignCatalog::fonts().size(), 3u);
  EXPECT_EQ(DesignCatalog::fonts()[0].id, "inter");
  EXPECT_EQ(DesignCatalog::fonts()[2].id, "lora");
  EXPECT_EQ(DesignCatalog::typographyRecipes().size(), 1u);
  EXPECT_EQ(DesignCatalog::palettes().size(), 1u);
  EXPECT_EQ(DesignCatalog::textStyles().size(), 1u);
  EXPECT_EQ(DesignCatalog::fontSets().size(), 1u);
  EXPECT_EQ(DesignCatalog::styleCombos().size(), 1u);
}

TEST_F(DesignCatalogTest, WithEveryFileMissingTheLoadCompletesEmpty) {
  use(std::make_shared<MemoryAssetBundle>());
  CapturedLog log;
  await(DesignCatalog::ensureLoaded());
  EXPECT_TRUE(DesignCatalog::isLoaded());
  EXPECT_TRUE(DesignCatalog::fonts().empty());
  EXPECT_TRUE(DesignCatalog::typographyRecipes().empty());
  EXPECT_TRUE(DesignCatalog::palettes().empty());
  EXPECT_TRUE(DesignCatalog::textStyles().empty());
  EXPECT_TRUE(DesignCatalog::fontSets().empty());
  EXPECT_TRUE(DesignCatalog::styleCombos().empty());
  // One line per file shows that a failed read does not stop the later sections from being tried.
  EXPECT_EQ(log.count(" could not be read: Unable to load asset: assets/catalog/"), 6);
  EXPECT_TRUE(log.contains("Design catalog: assets/catalog/style_combos.json could not be read: "
                           "Unable to load asset: assets/catalog/style_combos.json"));
}

TEST_F(DesignCatalogTest, AFileOfTheWrongKindEmptiesOnlyItsSection) {
  auto files = everyFile();
  // One file is valid JSON with the wrong kind and the other is not JSON, so both ways of refusing
  // a file that was read are covered in one load.
  files["assets/catalog/palettes.json"] = R"({"kind": "palette", "items": []})";
  files["assets/catalog/text_styles.json"] = "not json";
  use(std::make_shared<MemoryAssetBundle>(files));
  CapturedLog log;
  await(DesignCatalog::ensureLoaded());
  EXPECT_TRUE(DesignCatalog::palettes().empty());
  EXPECT_TRUE(DesignCatalog::textStyles().empty());
  EXPECT_EQ(DesignCatalog::fonts().size(), 3u);
  EXPECT_EQ(DesignCatalog::typographyRecipes().size(), 1u);
  EXPECT_EQ(DesignCatalog::fontSets().size(), 1u);
  EXPECT_EQ(DesignCatalog::styleCombos().size(), 1u);
  EXPECT_TRUE(log.contains(R"(Design catalog: expected kind "palettes", found "palette")"));
  EXPECT_TRUE(log.contains("Design catalog: textStyles is not valid JSON: "));
  // Exactly two lines: an emptied section adds no dropped-rows summary to its refusal.
  EXPECT_EQ(log.count("Design catalog: "), 2) << ::testing::PrintToString(log.lines);
}

TEST_F(DesignCatalogTest, CallersShareOneLoadAndSeeNothingUntilAllSixArrived) {
  auto files = everyFile();
  // The second argument starts the bundle with its gate closed, so reads wait until open() is
  // called.
  use(std::make_shared<MemoryAssetBundle>(files, true));
  QCoro::Task<void> first = DesignCatalog::ensureLoaded();
  QCoro::Task<void> second = DesignCatalog::ensureLoaded();
  // With the gate closed no read can finish, so a second one shows that the reads overlap. Waiting
  // for two, not six, avoids depending on how many workers run at once.
  ASSERT_TRUE(pumpUntil([&] { return bundle->reads() >= 2; }));
  EXPECT_FALSE(DesignCatalog::isLoaded());
  EXPECT_TRUE(DesignCatalog::fonts().empty());
  bundle->open();
  // The second caller is awaited first, to show that it does not depend on anyone awaiting the
  // first.
  await(std::move(second));
  EXPECT_TRUE(DesignCatalog::isLoaded());
  await(std::move(first));
  // A call made after the load has finished must complete too, without reading again.
  await(DesignCatalog::ensureLoaded());
  EXPECT_EQ(bundle->reads(), 6);  // one load, never a second
  EXPECT_EQ(DesignCatalog::fonts().size(), 3u);
}

TEST_F(DesignCatalogTest, TheFontRegistryFindsRowsByExactFamilyOnceLoaded) {
  use(std::make_shared<MemoryAssetBundle>(everyFile()));
  EXPECT_THROW(FontRegistry::rowsForFamily("Inter"), std::logic_error);
  // Called again to look at the message. This block would pass silently if nothing were thrown,
  // which is why the expectation above is needed.
  try {
    FontRegistry::rowsForFamily("Inter");
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("DesignCatalog::ensureLoaded"), std::string::npos);
  }
  await(DesignCatalog::ensureLoaded());
  const std::vector<FontFamilyMeta> inter = FontRegistry::rowsForFamily("Inter");
  ASSERT_EQ(inter.size(), 2u);
  // The first row names no provider and so gets the vendored default; the second is the google
  // row, so file order is kept.
  EXPECT_EQ(inter[0].provider, FontProvider::vendored);
  EXPECT_EQ(inter[1].googleFontId, "Inter");
  // The lookup is case-sensitive, and "inter" is the id of a row, not its family.
  EXPECT_TRUE(FontRegistry::rowsForFamily("inter").empty());
  EXPECT_TRUE(FontRegistry::rowsForFamily("Nope").empty());
}

// The files that ship with the program.
TEST_F(DesignCatalogTest, TheShippedFilesDecodeWholeAndNameTheBundledFamilies) {
  const std::shared_ptr<const AssetBundle> shipped = rootAssetBundle();
  const char* const files[] = {"fonts.json", "typography_recipes.json", "palettes.json",
                               "text_styles.json", "font_sets.json", "style_combos.json"};
  for (const char* file : files) {
    const CatalogJson json =
        toolkit::parseJsonText<CatalogJson>(shipped->loadString(std::string("assets/catalog/") + file));
    // A lower bound on each file, so that the size comparisons further down cannot pass on empty
    // lists.
    EXPECT_GE(json.at("items").size(), 3u) << file;
  }
  // Called directly instead of through use(), so the fixture's bundle stays null and TearDown has
  // no gate to open.
  DesignCatalog::resetForTesting(shipped);
  CapturedLog log;
  await(DesignCatalog::ensureLoaded());
  EXPECT_EQ(log.count("Design catalog: "), 0) << ::testing::PrintToString(log.lines);
  // Counts the items as written, before decoding. Equal sizes then mean that no shipped row was
  // dropped.
  const auto count = [&](const char* file) {
    return toolkit::parseJsonText<CatalogJson>(shipped->loadString(std::string("assets/catalog/") + file))
        .at("items")
        .size();
  };
  EXPECT_EQ(DesignCatalog::fonts().size(), count("fonts.json"));
  EXPECT_EQ(DesignCatalog::typographyRecipes().size(), count("typography_recipes.json"));
  EXPECT_EQ(DesignCatalog::palettes().size(), count("palettes.json"));
  EXPECT_EQ(DesignCatalog::textStyles().size(), count("text_styles.json"));
  EXPECT_EQ(DesignCatalog::fontSets().size(), count("font_sets.json"));
  EXPECT_EQ(DesignCatalog::styleCombos().size(), count("style_combos.json"));

  // One row per bundled family, under the family's registered name, with its shipped faces.
  std::map<std::string, std::set<std::string>> bundled;
  for (const BundledFontFace& face : bundledFontFaces()) bundled[face.family].insert(face.faceKey);
  std::map<std::string, std::set<std::string>> catalog;
  for (const FontFamilyMeta& row : DesignCatalog::fonts()) {
    EXPECT_EQ(row.provider, FontProvider::vendored) << row.family;
    // Looking up the family creates an empty set the first time. A decoded row has at least one
    // face, so a set that already holds something means an earlier row used the same family.
    EXPECT_TRUE(catalog[row.family].empty()) << row.family << " has two rows";
    for (const FontFaceMeta& face : row.faces) {
      catalog[row.family].insert(fontFaceKey(static_cast<int>(face.weight), face.style == FontStyleAxis::italic));
    }
  }
  // Comparing the whole maps catches a family or face missing from the catalog as well as one
  // listed there but not bundled.
  EXPECT_EQ(catalog, bundled);
}

// Every letter of the Vietnamese alphabet, both cases, with each tone mark.
constexpr std::u32string_view kVietnameseLetters =
    U"ABCDEGHIKLMNOPQRSTUVXYabcdeghiklmnopqrstuvxyÀÁÂÃÈÉÊÌÍÒÓÔÕÙÚÝàáâãèéêìíòóôõùúýĂăĐđĨĩŨũƠơƯưẠạẢảẤấẦầẨẩẪẫẬậẮắẰằ"
    U"ẲẳẴẵẶặẸẹẺẻẼẽẾếỀềỂểỄễỆệỈỉỊịỌọỎỏỐốỒồỔổỖỗỘộỚớỜờỞởỠỡỢợỤụỦủỨứỪừỬửỮữỰựỲỳỴỵỶỷỸỹ";

TEST(ShippedFontRows, AreVietnameseExactlyWhenEveryFaceDrawsEveryVietnameseLetter) {
  const std::shared_ptr<const AssetBundle> shipped = rootAssetBundle();
  std::map<std::string, bool> covers;
  for (const BundledFontFace& face : bundledFontFaces()) {
    const std::string bytes = shipped->loadString(std::string("assets/fonts/") + face.file);
    // FontData gets a pointer into bytes, so bytes has to stay alive and unchanged during this
    // call.
    const std::optional<BearingsTable> drawn = parseGlyphBearings(
        FontData(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        std::span<const char32_t>(kVietnameseLetters.data(), kVietnameseLetters.size()));
    ASSERT_TRUE(drawn) << face.file;
    // The table has fewer entries than the alphabet when the face lacks a letter.
    const bool all = drawn->size() == kVietnameseLetters.size();
    // A family covers the alphabet only if all its faces do, so true followed by false gives
    // false. The contains check is needed because a new map entry starts as false and would stay
    // false. It works inside this assignment because C++17 evaluates the right side before the
    // left side inserts the entry.
    covers[face.family] = covers.contains(face.family) ? covers[face.family] && all : all;
  }
  // Kept by value: at() refers into the temporary document, which is gone after this statement.
  const CatalogJson rows =
      toolkit::parseJsonText<CatalogJson>(shipped->loadString("assets/catalog/fonts.json")).at("items");
  ASSERT_EQ(rows.size(), covers.size());
  for (const CatalogJson& row : rows) {
    const std::string family = row.at("family").get<std::string>();
    // The flag is read from the raw row, and a missing one counts as false. The test fails both
    // for a flag without full coverage and for full coverage without the flag.
    EXPECT_EQ(row.value("vietnamese", false), covers.at(family)) << family;
  }
}

}  // namespace
}  // namespace kestrune

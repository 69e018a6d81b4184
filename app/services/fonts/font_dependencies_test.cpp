/*
 * Checks what a layer tree needs in fonts: the families and faces it uses, the source given to
 * each family, the JSON rows that record this, and how available a family is on this machine. The
 * helpers build small text, chart and group layers, and the expected values are written out by
 * hand. The catalog, the installed-font registry and the data directory are shared by the whole
 * process, so the fixture resets them around each test. A test then calls loadCatalog or
 * installMine at the point where it wants that state, because several results differ before and
 * after.
 */
#include "app/services/fonts/font_dependencies.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/core/app_data_directory.h"
#include "app/core/fill_style.h"
#include "app/generators/chart/chart_kind.h"
#include "app/layers/generator/generator_layer.h"
#include "app/layers/generator/generator_raster_cache.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/text/text_layer.h"
#include "app/services/catalog/catalog_assets_test.h"
#include "app/services/catalog/design_catalog.h"
#include "app/services/fonts/font_availability.h"
#include "app/services/fonts/font_files_test.h"
#include "app/services/fonts/installed_font_registry.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using toolkit::FontStyle;
using toolkit::testing::await;

// The catalog rows of the tests: one font of our own, provider fonts on and off the shelf.
const char* kFontsJson = R"({"kind": "fonts", "schemaVersion": 1, "items": [
  {"id": "lora", "family": "Lora", "weights": [400]},
  {"id": "inter", "family": "Inter", "provider": "google", "googleFontId": "inter-g", "weights": [400], "sets": ["shelf"]},
  {"id": "mine-shelf", "family": "Mine", "provider": "google", "googleFontId": "mine-g", "weights": [400], "sets": ["shelf"]},
  {"id": "brand-only", "family": "Brandy", "provider": "google", "googleFontId": "brandy-g", "weights": [400], "sets": ["brand"]},
  {"id": "no-id", "family": "Nameless", "provider": "fontshare", "weights": [400], "sets": ["shelf"]},
  {"id": "m1", "family": "Multi", "provider": "google", "googleFontId": "m-first", "weights": [400]},
  {"id": "m2", "family": "Multi", "provider": "fontsource", "googleFontId": "m-second", "weights": [400], "sets": ["shelf"]}
]})";

// The family, weight and style given here belong to the whole layer; the runs override them for
// parts of "Hello world". That text has 11 characters, so the runs used in these tests, which end
// at 8 or earlier, lie inside it.
EditorLayerPtr text(const std::string& id, const std::string& family, int weight, FontStyle style = FontStyle::normal,
                    std::vector<TextStyleRun> runs = {}) {
  TextLayerFields fields;
  fields.fontFamily = family;
  fields.fontStyle = style;
  fields.runs = TextRunList(std::move(runs));
  return std::make_shared<const TextLayer>(LayerCommon{.id = id, .name = id, .bounds = Rect{0, 0, 200, 50}},
                                           "Hello world", 24, weight, solidFill(0xFF000000u), toolkit::TextAlign::left,
                                           fields);
}

// A run covers the characters from s up to e. An attribute left as nullopt is not set by the run,
// so the layer's own value holds there. An empty family string is a separate case from nullopt,
// and the tests pass both.
TextStyleRun run(int s, int e, std::optional<std::string> family, std::optional<int> weight = std::nullopt,
                 std::optional<FontStyle> style = std::nullopt) {
  TextStyleRun r;
  r.s = s;
  r.e = e;
  r.fontFamily = std::move(family);
  r.fontWeight = weight;
  r.fontStyle = style;
  return r;
}

// The chart has no data, since only the label font in its style matters here. An empty family
// means that the chart names no font of its own.
EditorLayerPtr chart(const std::string& id, const std::string& family) {
  ChartStyleSpec style;
  style.fontFamily = family;
  return std::make_shared<const GeneratorLayer>(
      LayerCommon{.id = id, .name = id, .bounds = Rect{0, 0, 100, 100}},
      GeneratorFields{.recipe = std::make_shared<const ChartRecipe>(ChartKind::bar, ChartData{}, style)});
}

EditorLayerPtr group(const std::string& id, LayerList children) {
  return std::make_shared<const GroupLayer>(LayerCommon{.id = id, .name = id}, GroupFields{.children = std::move(children)});
}

// The entry is made before its faces are added, so a family listed with no faces would still
// appear in the usage.
FontFaceUsage usageOf(const std::vector<std::pair<std::string, std::vector<std::string>>>& entries) {
  FontFaceUsage usage;
  for (const auto& [family, faces] : entries) {
    usage.entryFor(family);
    for (const auto& face : faces) usage.add(family, face);
  }
  return usage;
}

// Each test starts with an empty home below its own temporary directory, with no catalog loaded
// and no user fonts installed.
class FontDependenciesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    // The platform folders are redirected before the data directory is reset, so that the paths
    // worked out afterwards, such as the one installMine writes to, lie below the temporary
    // directory.
    toolkit::setPlatformFoldersForTesting(
        std::make_shared<toolkit::RootedPlatformFolders>(fs::path(tmp.path().toStdString()) / "home"));
    AppDataDirectory::resetForTesting();
    InstalledFontRegistry::instance().resetForTesting();
    DesignCatalog::resetForTesting();
  }
  // The steps of SetUp are undone in reverse. The temporary directory is a member and is removed
  // only after this has run, so its files outlast the state that was read from them.
  void TearDown() override {
    DesignCatalog::resetForTesting();
    InstalledFontRegistry::instance().resetForTesting();
    AppDataDirectory::resetForTesting();
    toolkit::setPlatformFoldersForTesting(nullptr);
  }
  // The catalog comes from memory and holds just the fonts table above, so the results do not
  // depend on the shipped assets. The load is awaited, because the lookups answer differently
  // while no catalog is loaded.
  static void loadCatalog() {
    DesignCatalog::resetForTesting(
        std::make_shared<MemoryAssetBundle>(std::map<std::string, std::string>{{"assets/catalog/fonts.json", kFontsJson}}));
    await(DesignCatalog::ensureLoaded());
    ASSERT_TRUE(DesignCatalog::isLoaded());
  }
  // The user has installed "Mine" (as "MINE" in its own index) with two faces.
  static void installMine() {
    // The font file and the index are written first and the registry is loaded last, since the
    // load has to find them on disk. Both faces name the same one-byte file: these tests look at
    // families, ids and face keys and not at glyph data.
    const fs::path fonts = AppDataDirectory::primary() / "fonts";
    fs::create_directories(fonts / "files");
    font_files::writeFile(fonts / "files" / "m.ttf", {1});
    // The family is stored in capitals so that lookups of "Mine" and "mine" show that installed
    // families match without regard to case.
    const std::string index = Json::array({Json{{"id", "mine-inst"},
                                                {"family", "MINE"},
                                                {"provider", "google"},
                                                {"faces", Json::array({Json{{"key", "400"}, {"fileName", "m.ttf"}},
                                                                       Json{{"key", "700i"}, {"fileName", "m.ttf"}}})}}})
                                  .dump();
    font_files::writeFile(fonts / "installed.json", font_files::Bytes(index.begin(), index.end()));
    await(InstalledFontRegistry::instance().ensureLoaded());
  }

  // Being a member, it is created anew for each test, so no installed fonts carry over.
  QTemporaryDir tmp;
};

// A run inherits what it does not set. In "t1" (A, 700, italic) the first run changes the family
// alone and gives B "700i", the run with weight 300 gives A "300i", and the last one sets all
// three and gives B "900", without the "i" because it is upright.
TEST_F(FontDependenciesTest, UsageGathersTextRunsChartsAndTheWatermark) {
  const LayerList layers{
      text("t1", "A", 700, FontStyle::italic,
           {run(0, 2, "B"), run(2, 4, std::string()), run(4, 6, std::nullopt, 300), run(6, 8, "B", 900, FontStyle::normal)}),
      group("g", LayerList{text("t2", "", 400, FontStyle::normal, {run(0, 3, "C", 500)}), chart("c", "Chart Sans")}),
      chart("c2", ""),
  };
  // The last three arguments describe the watermark: its family, whether it is italic, and its
  // weight. They give "Mark" the face "600i".
  const FontFaceUsage usage = collectFontFaceUsage(layers, std::string("Mark"), true, 600);
  // "t2" has no family, so it adds nothing except through its run, which gives C "500". It sits in
  // a group with a chart, which shows that groups are searched. A chart with a family needs two
  // faces, 500 and 700, while "c2" names no family and leaves no entry.
  EXPECT_EQ(usage, usageOf({{"A", {"700i", "300i"}},
                            {"B", {"700i", "900"}},
                            {"C", {"500"}},
                            {"Chart Sans", {"500", "700"}},
                            {"Mark", {"600i"}}}));
  // A chart and a watermark that both have an empty family leave the usage empty, without an entry
  // for the empty name.
  EXPECT_TRUE(collectFontFaceUsage(LayerList{chart("c", "")}, std::string(), false, 400).empty());
}

// Each family of the layers meets a different rule of the source lookup. "Zed" is used by a layer
// and by the watermark but gets one row.
TEST_F(FontDependenciesTest, DependenciesAreSortedAndSourcedInOrder) {
  loadCatalog();
  // This stands in for the registry, so the test needs no files on disk. It knows one family,
  // "Mine", which the catalog has on the shelf as well under the id "mine-g".
  const auto installed = [](const std::string& family) -> std::optional<InstalledFontFacts> {
    if (family == "Mine") return InstalledFontFacts{"mine-inst", {"400", "700i"}};
    return std::nullopt;
  };
  const LayerList layers{text("t", "Zed", 400, FontStyle::normal, {run(0, 2, "Lora"), run(2, 4, std::string())}),
                         group("g", LayerList{text("u", "Mine", 400), chart("c", "Inter")}),
                         text("v", "Brandy", 400), text("w", "Nameless", 400), text("x", "Multi", 400)};
  const std::vector<FontDependency> deps = collectFontDependencies(layers, installed, std::string("Zed"));
  // "Lora" has no provider and counts as bundled. "Brandy" is in the catalog but not on the shelf,
  // and "Nameless" is on the shelf but has no font id, so both fall back to "system". "Multi" has
  // two rows, and the one on the shelf supplies the id "m-second", although the other comes first.
  const std::vector<FontDependency> expected = {
      {"Brandy", std::nullopt, "system", {}},
      {"Inter", std::string("inter-g"), "catalog", {}},
      {"Lora", std::nullopt, "bundled", {}},
      {"Mine", std::string("mine-inst"), "catalog", {"400", "700i"}},  // installed wins over the shelf
      {"Multi", std::string("m-second"), "catalog", {}},
      {"Nameless", std::nullopt, "system", {}},
      {"Zed", std::nullopt, "system", {}},
  };
  EXPECT_EQ(deps, expected);
}

// Without the catalog the code cannot tell that "Lora" is bundled or that "Inter" is on the shelf,
// so both are recorded as "system". The installed registry does not depend on the catalog and
// still answers.
TEST_F(FontDependenciesTest, BeforeTheCatalogLoadsOnlyInstalledFamiliesAreCatalogFonts) {
  DesignCatalog::resetForTesting();
  ASSERT_FALSE(DesignCatalog::isLoaded());
  installMine();
  const LayerList layers{text("a", "Lora", 400), text("b", "Inter", 400), text("c", "mine", 700)};
  EXPECT_FALSE(isBundledFamily("Lora"));
  EXPECT_EQ(shelfCatalogIdOf("Inter"), std::nullopt);
  // The row keeps the layer's spelling "mine", while the id and the faces come from the index
  // entry "MINE". It sorts last because lower-case letters come after capitals in code-unit order.
  EXPECT_EQ(collectFontDependencies(layers, installedFontLookup(), std::nullopt),
            (std::vector<FontDependency>{{"Inter", std::nullopt, "system", {}},
                                         {"Lora", std::nullopt, "system", {}},
                                         {"mine", std::string("mine-inst"), "catalog", {"400", "700i"}}}));
}

// Covers one row read and written back, then a whole manifest, where a bad row must not cost the
// others.
TEST_F(FontDependenciesTest, TheJsonFormAndTheManifestReader) {
  loadCatalog();
  struct Case {
    Json json;
    // Holds nullopt when the row is to be passed over without an error.
    std::optional<FontDependency> read;
    // The row as toJson writes it, which may differ from what was read. It is compared as dumped
    // text, and since this JSON type keeps insertion order, the order of the keys is checked too.
    Json written;
  };
  // A missing source reads as "system", and an absent id or an empty face list is left out when
  // writing. In the second case the keys arrive in another order and the faces hold the number 7:
  // the number is dropped, and the keys come out as family, id, source, faces. A "faces" value
  // that is not an array counts as no faces.
  const std::vector<Case> cases = {
      {Json{{"family", "X"}}, FontDependency{"X", std::nullopt, "system", {}}, Json{{"family", "X"}, {"source", "system"}}},
      {Json{{"faces", Json::array({"400", 7, "700i"})}, {"source", "catalog"}, {"id", "x"}, {"family", "X"}},
       FontDependency{"X", std::string("x"), "catalog", {"400", "700i"}},
       Json{{"family", "X"}, {"id", "x"}, {"source", "catalog"}, {"faces", Json::array({"400", "700i"})}}},
      {Json{{"family", ""}}, std::nullopt, {}},
      {Json{{"id", "x"}}, std::nullopt, {}},
      {Json{{"family", "X"}, {"faces", "400"}}, FontDependency{"X", std::nullopt, "system", {}},
       Json{{"family", "X"}, {"source", "system"}}},
  };
  for (const Case& c : cases) {
    const std::optional<FontDependency> read = FontDependency::fromJson(c.json);
    EXPECT_EQ(read, c.read) << c.json.dump();
    if (read) {
      EXPECT_EQ(read->toJson().dump(), c.written.dump());
    }
  }
  // A wrong type for family, id or source is an error, unlike a missing or empty family, which
  // gives nullopt.
  for (const Json& bad : {Json{{"family", 1}}, Json{{"family", "X"}, {"id", 2}}, Json{{"family", "X"}, {"source", false}}}) {
    EXPECT_THROW(FontDependency::fromJson(bad), FontDependencyTypeError) << bad.dump();
  }
  // A "system" row of a family we now ship reads as "bundled"; other rows are kept as they are.
  // A row with a key of the wrong type is dropped alone.
  const Json manifest = Json::array({Json{{"family", "Lora"}, {"id", "old"}, {"faces", Json::array({"400"})}},
                                     "not a row", Json{{"family", ""}}, Json{{"family", "Lora"}, {"source", "catalog"}},
                                     Json{{"family", "Broken"}, {"id", 7}}, Json{{"family", "Other"}}});
  // Of the six rows three remain. The first "Lora" row has no source, so it reads as "system" and
  // then becomes "bundled", keeping its id and faces; the second says "catalog" and stays so. The
  // string, the empty family and the row with a numeric id are dropped.
  EXPECT_EQ(parseFontDependencies(manifest), (std::vector<FontDependency>{{"Lora", std::string("old"), "bundled", {"400"}},
                                                                          {"Lora", std::nullopt, "catalog", {}},
                                                                          {"Other", std::nullopt, "system", {}}}));
  // A manifest that is not an array gives no rows, even if it looks like a single valid row.
  EXPECT_TRUE(parseFontDependencies(Json{{"family", "Lora"}}).empty());
}

// Runs the same lookup before and after the catalog and the installed font are there. The first
// checks must therefore come before loadCatalog.
TEST_F(FontDependenciesTest, AvailabilityFollowsItsOrder) {
  // The system families are given in lower case, and "DejaVu Sans" below still finds its entry.
  const std::set<std::string> system = {"inter", "dejavu sans", "brandy"};
  // Before the catalog loads: nothing is bundled or downloadable.
  EXPECT_EQ(fontAvailabilityOf("Lora", system), FontAvailability::unavailable);
  EXPECT_EQ(fontAvailabilityOf("Inter", system), FontAvailability::system);
  loadCatalog();
  installMine();
  struct Case {
    std::string family;
    std::set<std::string> system;
    FontAvailability expected;
  };
  // "Inter" is both a system font and a catalog font: with the system set it is "system", and with
  // an empty set it becomes "downloadable". "Brandy" is downloadable although it is not on the
  // shelf, so this lookup is wider than the one that gives a dependency its source.
  const std::vector<Case> cases = {
      {"", system, FontAvailability::unavailable},
      {"Lora", system, FontAvailability::bundled},
      {"lora", system, FontAvailability::unavailable},  // catalog rows match exactly
      {"mine", system, FontAvailability::installed},
      {"DejaVu Sans", system, FontAvailability::system},
      {"Inter", system, FontAvailability::system},
      {"Inter", {}, FontAvailability::downloadable},
      {"Brandy", {}, FontAvailability::downloadable},
      {"Nowhere", {}, FontAvailability::unavailable},
      {"DejaVu Sans", {}, FontAvailability::unavailable},
  };
  for (const Case& c : cases) EXPECT_EQ(fontAvailabilityOf(c.family, c.system), c.expected) << c.family;
  EXPECT_EQ(toString(FontAvailability::downloadable), "FontAvailability.downloadable");
}

// A chart's cached picture depends on whether its label font can be drawn yet, so the cache key
// carries a font term that changes once the font is ready.
TEST_F(FontDependenciesTest, TheGeneratorCacheKeyOfAChartFollowsItsLabelFont) {
  loadCatalog();
  installMine();
  installGeneratorFontTerm();
  const auto keyOf = [](const std::string& family) {
    ChartStyleSpec style;
    style.fontFamily = family;
    const ChartRecipe recipe(ChartKind::bar, ChartData{}, style);
    // The size 10 by 10 ends the key as "10x10". The next line keeps the last 13 characters, the
    // length of "|font=0|10x10", so the recipe's own part of the key does not matter here.
    const std::string key = GeneratorRasterCache::keyFor(recipe, 10, 10);
    return key.substr(key.size() - std::string("|font=0|10x10").size());
  };
  // The bundled "Lora" is ready at once, and so is a chart that names no family. "Inter" is only
  // downloadable here, so its term stays 0.
  EXPECT_EQ(keyOf("Lora"), "|font=1|10x10");
  EXPECT_EQ(keyOf("Mine"), "|font=0|10x10");  // installed, not live yet
  EXPECT_EQ(keyOf("Inter"), "|font=0|10x10");
  EXPECT_EQ(keyOf(""), "|font=1|10x10");
  // TearDown does not touch this hook, so the test empties it to keep it from acting in later
  // tests.
  setGeneratorFontReadyHook({});
}

}  // namespace
}  // namespace kestrune

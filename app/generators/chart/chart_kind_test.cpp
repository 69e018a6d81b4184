/*
 * Checks kind names and the stored form of a chart recipe. Most tests read a map through
 * `readChart`, look at the parts and compare what `toJson` or `signature` gives back. Between them
 * they cover a nearly empty map, a full one, one with wrong types, and maps that differ in a
 * single part.
 */
#include "app/generators/chart/chart_kind.h"

#include <gtest/gtest.h>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// The cast gives null when `read` returns null, so tests assert the result before they look into
// it where reading itself is under test. The seed 0 is arbitrary, as charts ignore it.
std::shared_ptr<const ChartRecipe> readChart(const Json& map) {
  return std::dynamic_pointer_cast<const ChartRecipe>(ChartRecipe::read(map, "chart", 0));
}

TEST(ChartKind, NamesInOrderAndExactLookup) {
  const std::vector<std::string> names = {"bar", "barHorizontal", "line", "area", "pie", "donut",
                                          "radialBar", "progressRing", "gauge", "pictograph"};
  // The cast from the index relies on the enumerators counting up from 0 in the order of `names`,
  // so this loop also fixes their order.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto kind = static_cast<ChartKind>(i);
    EXPECT_EQ(chartKindName(kind), names[i]);
    EXPECT_EQ(chartKindByName(names[i]), kind);
  }
  EXPECT_EQ(toString(ChartKind::radialBar), "ChartKind.radialBar");
  // The lookup respects case, and the number 3 below is not taken as an index into the kinds.
  EXPECT_FALSE(chartKindByName("Pie"));
  EXPECT_FALSE(chartKindByName(3));
}

TEST(ChartRecipe, AMapWithOnlyFamilyAndTokenIsAnEmptyBarChart) {
  const auto recipe = readChart({{"family", "chart"}, {"token", "chart"}});
  ASSERT_TRUE(recipe);
  EXPECT_EQ(recipe->kind, ChartKind::bar);
  EXPECT_TRUE(recipe->data.labels().empty());
  EXPECT_TRUE(recipe->data.series().empty());
  // The fallback kind and empty data are written out in full, though the map read had neither; the
  // default style is not.
  EXPECT_EQ(recipe->toJson(), toolkit::parseJsonText<Json>(R"({"family": "chart", "token": "chart", "kind": "bar",
                                              "data": {"labels": [], "series": []}})"));
  EXPECT_EQ(recipe->sizeRule().kind, GeneratorSizeRule::Kind::chart);
  EXPECT_EQ(recipe->labelFontFamily(), "");
  // Another token gives null, even though the map names the chart family.
  EXPECT_FALSE(ChartRecipe::read({{"family", "chart"}}, "qr", 0));
}

TEST(ChartRecipe, ReadsKindDataAndStyleAndWritesThemBack) {
  const Json map = toolkit::parseJsonText<Json>(R"({"family": "chart", "token": "chart", "kind": "donut",
      "data": {"labels": ["a", "b"], "series": [{"name": "S", "values": [1, 2]}], "max": 0},
      "style": {"showAxis": true, "fontFamily": "Josefin Sans"}})");
  const auto recipe = readChart(map);
  ASSERT_TRUE(recipe);
  EXPECT_EQ(recipe->kind, ChartKind::donut);
  EXPECT_EQ(recipe->labelFontFamily(), "Josefin Sans");
  // The maximum of 0 comes back as well, although it is not a usable axis maximum, so a stored map
  // survives reading and writing unchanged.
  EXPECT_EQ(recipe->toJson(), map);
  EXPECT_EQ(recipe->signature(),
            "chart|donut|" + recipe->data.signature() + "|" + recipe->style.signature());

  // Unknown kinds and data or style of the wrong type fall back.
  const auto fallback = readChart({{"kind", "spiral"}, {"data", 3}, {"style", "bold"}});
  // Three unusable members still give a recipe, not null: each falls back on its own.
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->kind, ChartKind::bar);
  EXPECT_TRUE(fallback->data.isEmpty());
  EXPECT_FALSE(fallback->toJson().contains("style"));
}

TEST(ChartRecipe, SignaturesTellEveryPartApart) {
  const Json base =
      toolkit::parseJsonText<Json>(R"({"kind": "line", "data": {"labels": ["a"], "series": [{"values": [1]}]}})");
  const std::string signature = readChart(base)->signature();
  // Three copies of the same map, each then changed in one part. A signature that left out the
  // kind, the data or the style would equal the base's for one of them.
  Json kind = base, data = base, style = base;
  kind["kind"] = "area";
  data["data"]["series"][0]["values"][0] = 2;
  style["style"] = {{"smooth", false}};
  for (const Json& other : {kind, data, style}) EXPECT_NE(readChart(other)->signature(), signature) << other.dump();
  // A second reading makes a new object with the same signature, so it depends on the content and
  // not on the instance.
  EXPECT_EQ(readChart(base)->signature(), signature);
}

}  // namespace
}  // namespace kestrune

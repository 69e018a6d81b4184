/*
 * Checks how font roles, font sets and colour combos are read from catalog JSON and written back.
 * Each test parses JSON text, passes it to a fromJson and inspects the result, where an empty
 * optional means the whole value was refused. Many cases pin the line between dropping one bad
 * entry and refusing the row. Reading the output of toJson again must give an equal value, so
 * nothing that was kept may be lost in writing.
 */
#include "app/services/catalog/style_recipes.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = CatalogJson;

TEST(StyleFontRole, WeightsAreWholeHundredsFrom100To900) {
  struct Case {
    const char* weight;
    std::optional<int> expected;
  };
  // A fraction is cut, not rounded (700.9 gives 700), while 450 is in range but not a whole
  // hundred. 1e300 would not fit an int, so it has to be refused and not converted.
  const Case cases[] = {{"700", 700}, {"700.9", 700}, {"450", std::nullopt}, {"1000", std::nullopt},
                        {"0", std::nullopt}, {"\"700\"", std::nullopt}, {"-100", std::nullopt}, {"1e300", std::nullopt}};
  for (const Case& c : cases) {
    // The weight is spliced in as raw JSON, so the quoted 700 arrives as a string and the bare one
    // as a number.
    const auto role = StyleFontRole::fromJson(
        toolkit::parseJsonText<Json>(std::string(R"({"family": "Inter", "weight": )") + c.weight + "}"));
    // A bad weight costs only the weight; the role itself survives.
    ASSERT_TRUE(role) << c.weight;
    EXPECT_EQ(role->weight, c.expected) << c.weight;
  }
  // A blank family leaves no role at all, and neither does a bare string in place of the object.
  EXPECT_FALSE(StyleFontRole::fromJson(toolkit::parseJsonText<Json>(R"({"family": "  "})")));
  EXPECT_FALSE(StyleFontRole::fromJson(toolkit::parseJsonText<Json>(R"("Inter")")));
}

TEST(StyleFontRole, WritesFalseUppercaseAndRoundTrips) {
  const StyleFontRole role = *StyleFontRole::fromJson(
      toolkit::parseJsonText<Json>(R"({"family": " Inter ", "uppercase": false, "letterSpacing": 0.5})"));
  EXPECT_EQ(role.family, "Inter");
  // An explicit false must be written out, because an absent "uppercase" is a different value.
  EXPECT_EQ(role.toJson(),
            toolkit::parseJsonText<Json>(R"({"family": "Inter", "uppercase": false, "letterSpacing": 0.5})"));
  EXPECT_EQ(StyleFontRole::fromJson(role.toJson()), role);
  // The repeated role collapses into one entry and the role with weight 700 stays apart, which
  // needs hash and equality to agree.
  const std::unordered_set<StyleFontRole> roles{role, role, StyleFontRole{"Inter", 700, std::nullopt, std::nullopt}};
  EXPECT_EQ(roles.size(), 2u);
}

TEST(FontSetRecipe, NeedsTopLevelHeadingAndBody) {
  const auto set = FontSetRecipe::fromJson(toolkit::parseJsonText<Json>(R"({"id": "s", "name": "Editorial",
      "heading": {"family": "Lora", "weight": 700}, "subheading": {"family": " "}, "body": {"family": "Inter"},
      "tags": ["news"], "regions": ["VN", "xx"], "rev": 4})"));
  ASSERT_TRUE(set);
  // The blank subheading is dropped without costing the set, unlike a blank heading in the loop
  // below.
  EXPECT_FALSE(set->subheading);
  EXPECT_EQ(set->regions, (std::vector<std::string>{"vn"}));
  EXPECT_EQ(FontSetRecipe::fromJson(set->toJson()), set);
  // Comparing the dumped text pins the key order as well as the values.
  EXPECT_EQ(set->toJson().dump(),
            R"({"id":"s","name":"Editorial","heading":{"family":"Lora","weight":700},"body":{"family":"Inter"},)"
            R"("tags":["news"],"regions":["vn"],"rev":4})");

  // Refused in turn: fonts nested under "fonts" (the combo's layout), a heading with a blank
  // family, and a missing name.
  for (const char* text : {
           R"({"id": "s", "name": "N", "fonts": {"heading": {"family": "Lora"}, "body": {"family": "Inter"}}})",
           R"({"id": "s", "name": "N", "heading": {"family": ""}, "body": {"family": "Inter"}})",
           R"({"id": "s", "heading": {"family": "Lora"}, "body": {"family": "Inter"}})",
       }) {
    EXPECT_FALSE(FontSetRecipe::fromJson(toolkit::parseJsonText<Json>(text))) << text;
  }
}

// Builds a combo row around raw JSON text. The extra text follows the "fonts" object directly, so
// it must start with a comma.
std::optional<StyleComboRecipe> combo(const std::string& swatches, const std::string& more = "") {
  return StyleComboRecipe::fromJson(toolkit::parseJsonText<Json>(
      R"({"id": "c", "name": "Dawn", "swatches": )" + swatches +
      R"(, "fonts": {"heading": {"family": "Lora"}, "body": {"family": "Inter"}})" + more + "}"));
}

TEST(StyleComboRecipe, SwatchesAreSkippedOneByOneForcedOpaqueAndCutToSix) {
  // Dropping "bad" leaves three colours, which is too few; the next row has four good ones and
  // passes.
  EXPECT_FALSE(combo(R"(["#111111", "bad", "#222222", "#333333"])"));
  EXPECT_EQ(combo(R"(["#111111", "bad", "#222222", "#333333", "#80FF0000"])")->swatches,
            (std::vector<std::uint32_t>{0xFF111111u, 0xFF222222u, 0xFF333333u, 0xFFFF0000u}));
  const auto seven = combo(R"(["#000001", "#000002", "#000003", "#000004", "#000005", "#000006", "#000007"])");
  ASSERT_TRUE(seven);
  EXPECT_EQ(seven->swatches.size(), 6u);
  // The first six are kept in order, so the last is the sixth colour and not the seventh.
  EXPECT_EQ(seven->swatches.back(), 0xFF000006u);
  EXPECT_FALSE(combo(R"("#111111")"));
}

TEST(StyleComboRecipe, FontsAreNestedAndRequired) {
  const std::string four = R"(["#111111", "#222222", "#333333", "#444444"])";
  for (const char* text : {
           R"({"id": "c", "name": "N", "swatches": S, "heading": {"family": "Lora"}, "body": {"family": "Inter"}})",
           R"({"id": "c", "name": "N", "swatches": S, "fonts": {"heading": {"family": "Lora"}}})",
           R"({"id": "c", "name": "N", "swatches": S, "fonts": [{"family": "Lora"}]})",
       }) {
    std::string row = text;
    // The capital S marks the place for the swatches; it is the first one in each text, so find
    // hits it and not a key.
    row.replace(row.find('S'), 1, four);
    EXPECT_FALSE(StyleComboRecipe::fromJson(toolkit::parseJsonText<Json>(row))) << row;
  }
}

TEST(StyleComboRecipe, RoleColoursKeepAlphaAndEverythingRoundTrips) {
  // The roles hold an entry with a number for a colour and one with a capitalised key; both must
  // vanish without harming their neighbours.
  const auto c = combo(R"(["#111111", "#222222", "#333333", "#444444"])",
                       R"(, "roles": {"accent": "#80FF0000", "ink": 5, "Ink": "#000000", "background": "#ffffff"},
                           "sampleText": {"heading": " Hello ", "body": ""}, "moods": ["bright"], "rev": 1)");
  ASSERT_TRUE(c);
  // Alpha 0x80 survives here, whereas the same colour as a swatch becomes 0xFF.
  EXPECT_EQ(c->roles, (PaletteRoleColors{{PaletteRole::background, 0xFFFFFFFFu}, {PaletteRole::accent, 0x80FF0000u}}));
  EXPECT_EQ(c->headingSample, "Hello");
  EXPECT_EQ(c->bodySample, std::nullopt);
  const Json written = c->toJson();
  // An opaque colour is written with six digits, a translucent one with eight, alpha first.
  EXPECT_EQ(written["roles"].dump(), R"({"background":"#ffffff","accent":"#80ff0000"})");
  EXPECT_EQ(written["sampleText"], toolkit::parseJsonText<Json>(R"({"heading": "Hello"})"));
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "swatches", "roles", "fonts", "sampleText", "moods", "rev"}));
  EXPECT_EQ(StyleComboRecipe::fromJson(written), c);
}

}  // namespace
}  // namespace kestrune

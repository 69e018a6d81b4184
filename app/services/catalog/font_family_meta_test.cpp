/*
 * Checks how font rows are decoded, normalised and written back. Each row starts as JSON text;
 * decoded() turns it into a value or records a failure, and expectRoundTrip() reads again what
 * toJson wrote, so whatever reading normalises must survive writing. The cases go from enumeration
 * names and single faces to whole rows, whose faces come either from a face list or from plain
 * weights.
 */
#include "app/services/catalog/font_family_meta.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = CatalogJson;

FontFamilyMeta decoded(const char* text) {
  // GoogleTest's fatal assertions need a void function, so a failed decode is only recorded here
  // and the test goes on with a default row instead of reading an empty optional.
  const std::optional<FontFamilyMeta> meta = FontFamilyMeta::fromJson(toolkit::parseJsonText<Json>(text));
  EXPECT_TRUE(meta) << text;
  return meta.value_or(FontFamilyMeta{});
}

// Writing a row and reading it back gives the same values.
void expectRoundTrip(const FontFamilyMeta& meta) {
  const std::optional<FontFamilyMeta> again = FontFamilyMeta::fromJson(meta.toJson());
  // Stops this helper before the empty optional is read; the calling test still carries on. The
  // comparison below includes explicitFaces, so a row that gained or lost its face list in writing
  // would fail.
  ASSERT_TRUE(again) << meta.toJson().dump();
  EXPECT_EQ(*again, meta) << meta.toJson().dump();
}

TEST(FontEnumerations, TextFormsAreTypeDotMember) {
  EXPECT_EQ(toString(FontProvider::fontsource), "FontProvider.fontsource");
  EXPECT_EQ(toString(FontCategory::handwriting), "FontCategory.handwriting");
  EXPECT_EQ(toString(FontRole::code), "FontRole.code");
  // The enumerator has an underscore because template is a C++ keyword; the text form goes without
  // it.
  EXPECT_EQ(toString(FontSet::template_), "FontSet.template");
  EXPECT_EQ(toString(FontStyleAxis::italic), "FontStyleAxis.italic");
  EXPECT_EQ(toString(FontFaceMeta{700, FontStyleAxis::italic}), "700/italic");
}

TEST(FontFaceMeta, ReadsWeightAtLeastOneAndAKnownStyle) {
  struct Case {
    const char* json;
    std::optional<FontFaceMeta> expected;
  };
  // A fractional weight is rounded, here 399.5 to 400, and a blank style counts as absent. A
  // weight given as text, or a style that is unknown or in the wrong case, voids the whole face
  // rather than falling back to a default.
  const Case cases[] = {
      {R"({"weight": 700, "style": "italic"})", FontFaceMeta{700, FontStyleAxis::italic}},
      {R"({"weight": 399.5})", FontFaceMeta{400, FontStyleAxis::normal}},
      {R"({"weight": 400, "style": "normal"})", FontFaceMeta{400, FontStyleAxis::normal}},
      {R"({"weight": 400, "style": "  "})", FontFaceMeta{400, FontStyleAxis::normal}},
      {R"({"weight": 0})", std::nullopt},
      {R"({"weight": "400"})", std::nullopt},
      {R"({"weight": 400, "style": "oblique"})", std::nullopt},
      {R"({"weight": 400, "style": "Italic"})", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FontFaceMeta::fromJson(toolkit::parseJsonText<Json>(c.json)), c.expected) << c.json;
  // Normal is the default style, so it is left out when written.
  EXPECT_EQ((FontFaceMeta{700, FontStyleAxis::normal}.toJson()), toolkit::parseJsonText<Json>(R"({"weight": 700})"));
  EXPECT_EQ((FontFaceMeta{700, FontStyleAxis::italic}.toJson()),
            toolkit::parseJsonText<Json>(R"({"weight": 700, "style": "italic"})"));
  // The set merges faces only if equal ones also hash alike: three entries with one repeat leave
  // two.
  const std::unordered_set<FontFaceMeta> faces{{400, FontStyleAxis::normal}, {400, FontStyleAxis::italic},
                                               {400, FontStyleAxis::normal}};
  EXPECT_EQ(faces.size(), 2u);
}

TEST(FontFamilyMeta, FacesAreSortedUprightFirstWithoutRepeats) {
  // The 400 without a style and the 400 marked normal are the same face, so four entries become
  // three. Weight is compared before style, which puts 700 italic last.
  const FontFamilyMeta meta = decoded(R"({"id": "a", "family": "Lora", "faces": [
      {"weight": 700, "style": "italic"}, {"weight": 400}, {"weight": 700}, {"weight": 400, "style": "normal"}]})");
  EXPECT_EQ(meta.faces, (std::vector<FontFaceMeta>{{400, FontStyleAxis::normal},
                                                   {700, FontStyleAxis::normal},
                                                   {700, FontStyleAxis::italic}}));
  EXPECT_EQ(meta.weights(), (std::vector<std::int64_t>{400, 700}));
  EXPECT_TRUE(meta.explicitFaces);
  expectRoundTrip(meta);
}

TEST(FontFamilyMeta, UnusableFacesFallBackToTheWeightsAndStayExplicit) {
  // Each entry fails for its own reason: a weight below 1, an unknown style, and a value that is
  // no object. The faces are then built from "weights", sorted and upright.
  const FontFamilyMeta meta = decoded(R"({"id": "a", "family": "Lora",
      "faces": [{"weight": 0}, {"weight": 400, "style": "oblique"}, 7], "weights": [700, 400]})");
  EXPECT_EQ(meta.faces, (std::vector<FontFaceMeta>{{400, FontStyleAxis::normal}, {700, FontStyleAxis::normal}}));
  EXPECT_TRUE(meta.explicitFaces);
  // The substituted faces are written, not the unusable ones, so the next read takes them straight
  // from the list.
  EXPECT_EQ(meta.toJson()["faces"], toolkit::parseJsonText<Json>(R"([{"weight": 400}, {"weight": 700}])"));
  expectRoundTrip(meta);

  // Weights are taken as they are, without the lower bound of a face object.
  const FontFamilyMeta fromWeights = decoded(R"({"id": "b", "family": "Lora", "faces": [], "weights": [0, 400, 400]})");
  // An empty face list counts as none given. The row is therefore written with weights alone,
  // which is what lets the weight 0 survive the round trip.
  EXPECT_EQ(fromWeights.weights(), (std::vector<std::int64_t>{0, 400}));
  EXPECT_FALSE(fromWeights.explicitFaces);
  EXPECT_FALSE(fromWeights.toJson().contains("faces"));
  expectRoundTrip(fromWeights);
}

TEST(FontFamilyMeta, RowsWithoutIdFamilyOrFacesAreUnusable) {
  // In turn: no id, a blank family, neither faces nor weights, and weights holding only text,
  // which yields no face.
  for (const char* text : {R"({"family": "Lora", "weights": [400]})", R"({"id": "a", "family": " ", "weights": [400]})",
                           R"({"id": "a", "family": "Lora"})", R"({"id": "a", "family": "Lora", "weights": ["400"]})"}) {
    EXPECT_FALSE(FontFamilyMeta::fromJson(toolkit::parseJsonText<Json>(text))) << text;
  }
}

TEST(FontFamilyMeta, EnumerationsMatchExactNamesOnly) {
  const FontFamilyMeta meta = decoded(R"({"id": "a", "family": "Lora", "weights": [400],
      "provider": "Google", "category": "Serif", "roles": ["body", "Logo", "body", "code"],
      "sets": ["shelf", "kit", "shelf", "nonsense"], "vietnamese": "true"})");
  // A name in the wrong case is treated as unknown: single values take their default and list
  // entries are dropped, as "Logo" is. The text "true" is not a boolean, so the flag stays false,
  // and a missing label takes the family name.
  EXPECT_EQ(meta.provider, FontProvider::vendored);
  EXPECT_EQ(meta.category, FontCategory::unknown);
  EXPECT_EQ(meta.roles, (std::vector<FontRole>{FontRole::body, FontRole::body, FontRole::code}));
  EXPECT_EQ(meta.sets, (std::vector<FontSet>{FontSet::shelf, FontSet::kit}));
  EXPECT_FALSE(meta.vietnamese);
  EXPECT_EQ(meta.label, "Lora");
  expectRoundTrip(meta);
}

TEST(FontFamilyMeta, EveryFieldRoundTripsInItsKeyOrder) {
  const FontFamilyMeta meta = decoded(R"({"id": " lora ", "family": "Lora", "label": "Lora Serif",
      "provider": "google", "googleFontId": "lora", "category": "serif", "moods": ["warm"],
      "moodLine": "Bookish and warm", "roles": ["body"], "vietnamese": true,
      "faces": [{"weight": 400, "style": "italic"}, {"weight": 400}], "license": "OFL",
      "sets": ["template", "brand"], "pairsWith": ["Inter"], "useCases": ["essays"], "avoidFor": ["code"],
      "stockWeights": [700, 400, 700], "rev": 3, "other": 1})");
  EXPECT_EQ(meta.id, "lora");
  EXPECT_EQ(meta.provider, FontProvider::google);
  EXPECT_EQ(meta.stockWeights, (std::vector<std::int64_t>{400, 700}));
  const Json written = meta.toJson();
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  // The order is fixed by the writer, not by the row that was read. "weights" appears although the
  // input had none, since it is derived from the faces, and the unknown key "other" is gone.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "family", "label", "provider", "googleFontId", "category", "moods",
                                            "moodLine", "roles", "vietnamese", "faces", "weights", "license", "sets",
                                            "pairsWith", "useCases", "avoidFor", "stockWeights", "rev"}));
  EXPECT_EQ(written["faces"], toolkit::parseJsonText<Json>(R"([{"weight": 400}, {"weight": 400, "style": "italic"}])"));
  expectRoundTrip(meta);

  // A bare row writes only what is always written.
  const Json bare = decoded(R"({"id": "x", "family": "X", "weights": [400], "vietnamese": false})").toJson();
  // The label is filled in from the family, while the false flag, the zero revision and the empty
  // lists are left out.
  EXPECT_EQ(bare, toolkit::parseJsonText<Json>(R"({"id": "x", "family": "X", "label": "X", "provider": "vendored",
                                  "category": "unknown", "weights": [400]})"));
}

}  // namespace
}  // namespace kestrune

/*
 * Checks typography lines and the recipes made of them, from raw JSON text to the written result.
 * Helpers wrap a fragment in an otherwise valid line or recipe, so that a failure points at the
 * fragment. The tests separate four outcomes: a value replaced by its default, a line dropped, a
 * row refused, and an exception for a malformed quad. The static helpers for angles, paint order
 * and positions are also called directly with tables of edge cases.
 */
#include "app/services/catalog/typography_recipe.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/core/json_read.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = CatalogJson;

// Holds only the required fields, so it also serves as the exact output expected from toJson for a
// line full of defaults.
const char* const kLine = R"({"role": "heading", "fontFamily": "Lora", "sizeRatio": 1, "sampleText": "Hi"})";

// Takes the lines as a complete JSON array; further fields come after it and must start with a
// comma.
std::string recipeWith(const std::string& lines, const std::string& more = "") {
  return R"({"id": "r", "name": "Poster", "lines": )" + lines + more + "}";
}

std::optional<TypographyRecipe> typographyRecipeRead(const std::string& text) {
  return TypographyRecipe::fromJson(toolkit::parseJsonText<Json>(text));
}

// The base line has no fill, so any test about a plate has to supply one.
std::optional<TypographyLine> line(const std::string& extra) {
  return TypographyLine::fromJson(toolkit::parseJsonText<Json>(
      R"({"role": "body", "fontFamily": "Inter", "sizeRatio": 0.5, "sampleText": "Body")" + extra + "}"));
}

TEST(TypographyLine, NeedsRoleFamilySampleAndAPositiveSize) {
  // In turn: size 0, no sample text, a role with the wrong case, an empty family, and a size given
  // as a string. Each alone is enough to refuse the line.
  for (const char* text : {
           R"({"role": "body", "fontFamily": "Inter", "sizeRatio": 0, "sampleText": "x"})",
           R"({"role": "body", "fontFamily": "Inter", "sizeRatio": 1})",
           R"({"role": "Body", "fontFamily": "Inter", "sizeRatio": 1, "sampleText": "x"})",
           R"({"role": "body", "fontFamily": "", "sizeRatio": 1, "sampleText": "x"})",
           R"({"role": "body", "fontFamily": "Inter", "sizeRatio": "1", "sampleText": "x"})",
       }) {
    EXPECT_FALSE(TypographyLine::fromJson(toolkit::parseJsonText<Json>(text))) << text;
  }
  const TypographyLine plain = *TypographyLine::fromJson(toolkit::parseJsonText<Json>(kLine));
  EXPECT_EQ(plain.weight, 400);
  EXPECT_EQ(plain.textAlign, toolkit::TextAlign::left);
  // Defaults such as weight 400 and left alignment must not appear in the output.
  EXPECT_EQ(plain.toJson(), toolkit::parseJsonText<Json>(kLine));
}

TEST(TypographyLine, APlateNeedsAFilledUnshapedSingleLine) {
  const std::string fillAndPlate = R"(, "fill": {"color": "#ffffff"}, "plate": {"pad": 4})";
  EXPECT_TRUE(line(fillAndPlate)->plate);
  // The same plate is lost once the fill is gone.
  EXPECT_FALSE(line(R"(, "plate": {"pad": 4})")->plate);
  EXPECT_FALSE(line(fillAndPlate + R"(, "arc": 20)")->plate);
  // Skew 0 bends nothing, yet its mere presence counts as shaping.
  EXPECT_FALSE(line(fillAndPlate + R"(, "skew": 0)")->plate);
  EXPECT_FALSE(line(fillAndPlate + R"(, "quad": {"tl": [0, 0]})")->plate);
  // The \n stays an escape in the raw string and becomes a real line break when the JSON is
  // parsed. Fill and plate are empty objects, which count as present, so the break alone removes
  // the plate.
  const auto twoLines = TypographyLine::fromJson(toolkit::parseJsonText<Json>(
      R"({"role": "body", "fontFamily": "Inter", "sizeRatio": 1, "sampleText": "A\nB", "fill": {}, "plate": {}})"));
  ASSERT_TRUE(twoLines);
  EXPECT_FALSE(twoLines->plate);
}

TEST(TypographyLine, AQuadThatIsNotAnObjectThrows) {
  // Even four well-formed corner points throw when given as an array, because an object is
  // required.
  EXPECT_THROW(line(R"(, "quad": [[0, 0], [1, 0], [1, 1], [0, 1]])"), JsonFormatError);
  EXPECT_THROW(line(R"(, "quad": 3)"), JsonFormatError);
  EXPECT_FALSE(line(R"(, "quad": null)")->quad);
}

TEST(TypographyLine, EnumerationsAndClampsReadLeniently) {
  // Nothing here refuses the line: wrong values fall back, and out-of-range ones are clamped or
  // folded.
  const TypographyLine l = *line(R"(, "textAlign": "Center", "case": "upper", "fillOpacity": 1.7, "italic": 1,
                                   "weight": 649.5, "tracking": "wide", "rotation": 190)");
  // Names are matched by exact case, so "Center" isn't recognised and the default applies.
  EXPECT_EQ(l.textAlign, toolkit::TextAlign::left);
  EXPECT_EQ(l.textCase, TextCase::upper);
  EXPECT_EQ(l.fillOpacity, 1.0);
  EXPECT_FALSE(l.italic);
  // Weights here are rounded, 649.5 to 650, and need not be whole hundreds.
  EXPECT_EQ(l.weight, 650);
  EXPECT_EQ(l.tracking, 0);
  // 190 lies past the half turn, so 360 is taken off.
  EXPECT_EQ(l.rotation, -170);
  EXPECT_EQ(l.toJson()["rotation"], -170.0);
  EXPECT_EQ(line(R"(, "fillOpacity": -1, "textAlign": "end")")->fillOpacity, 0.0);
  EXPECT_EQ(line(R"(, "textAlign": "end")")->textAlign, toolkit::TextAlign::end);
  // toString puts the type name in front, unlike the JSON, where the bare "lower" is used.
  EXPECT_EQ(toString(TextCase::lower), "TextCase.lower");
  EXPECT_EQ(toString(TypeRole::kicker), "TypeRole.kicker");
}

TEST(TypographyRecipe, FoldsDegreesIntoTheHalfOpenTurn) {
  const double inf = std::numeric_limits<double>::infinity();
  // 540 leaves 180, which is inside the range, while -180 is the excluded end and turns into 180.
  // -720.5 leaves -0.5 after two full turns. -1e-18 plus 360 rounds to exactly 360 and must still
  // end as 0.
  const std::pair<double, double> cases[] = {{180, 180}, {270, -90}, {-90, -90}, {540, 180}, {-180, 180},
                                             {190, -170}, {360, 0}, {-1e-18, 0}, {inf, 0}, {-720.5, -0.5}};
  for (const auto& [in, out] : cases) EXPECT_DOUBLE_EQ(TypographyRecipe::foldDegrees(in), out) << in;
  EXPECT_EQ(TypographyRecipe::foldDegrees(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(TypographyRecipe, PaintOrderMustBeAPermutationOfTheLines) {
  struct Case {
    const char* json;
    std::vector<int> expected;
  };
  // The orders are read for three lines. Refused are a duplicate, a short list, an index of 3, a
  // fraction, a string, an object, a negative index and a number far too large for an int. 2.0
  // passes because it is whole.
  const Case cases[] = {
      {"[2, 0, 1]", {2, 0, 1}}, {"[2.0, 0, 1]", {2, 0, 1}}, {"[0, 0, 1]", {}},   {"[0, 1]", {}},
      {"[0, 1, 3]", {}},        {"[0, 1.5, 2]", {}},        {"[0, \"1\", 2]", {}}, {"{}", {}},
      {"[-1, 0, 1]", {}},       {"[1e300, 0, 1]", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TypographyRecipe::readPaintOrder(toolkit::parseJsonText<Json>(c.json), 3), c.expected) << c.json;
}

TEST(TypographyRecipe, LinePositionsNeedOnePointPerLine) {
  using Points = std::vector<std::pair<double, double>>;
  EXPECT_EQ(TypographyRecipe::readLinePositions(toolkit::parseJsonText<Json>("[[0, 1], [2.5, -3]]"), 2),
            (Points{{0, 1}, {2.5, -3}}));
  // One fault each for two lines: a point with three numbers, a missing point, a string
  // coordinate, a number in place of a point, and no list at all.
  for (const char* text : {"[[0, 1, 2], [2, 3]]", "[[0, 1]]", "[[0, 1], [2, \"3\"]]", "[[0, 1], 2]", "null"}) {
    EXPECT_TRUE(TypographyRecipe::readLinePositions(toolkit::parseJsonText<Json>(text), 2).empty()) << text;
  }
}

TEST(TypographyRecipe, LinesAndBaseSizeDecideWhetherTheRowIsUsable) {
  // Its quad is absent and only the size is wrong, so this line is dropped and doesn't throw.
  const std::string bad = R"({"role": "body", "fontFamily": "Inter", "sizeRatio": 0, "sampleText": "x"})";
  EXPECT_FALSE(typographyRecipeRead(recipeWith("[" + bad + "]")));
  EXPECT_FALSE(typographyRecipeRead(recipeWith("[]")));
  // A negative base size refuses the row even though its line is good; the row after it omits the
  // size and gets 72.
  EXPECT_FALSE(typographyRecipeRead(recipeWith(std::string("[") + kLine + "]", R"(, "baseSize": -10)")));
  const auto recipe = typographyRecipeRead(recipeWith(std::string("[") + kLine + "]"));
  ASSERT_TRUE(recipe);
  EXPECT_EQ(recipe->baseSize, 72);
  EXPECT_EQ(recipe->gapFactor, 0.35);
  // A recipe that lost a line also loses the order and positions written for three lines.
  const auto shrunk = typographyRecipeRead(recipeWith(std::string("[") + kLine + "," + bad + "," + kLine + "]",
                                      R"(, "paintOrder": [2, 0, 1], "linePositions": [[0, 0], [1, 1], [2, 2]])"));
  ASSERT_TRUE(shrunk);
  // The bad line sat in the middle, so the old index 2 has no line any more, and keeping the order
  // would point past the end.
  EXPECT_EQ(shrunk->lines.size(), 2u);
  EXPECT_TRUE(shrunk->paintOrder.empty());
  EXPECT_TRUE(shrunk->linePositions.empty());
  // The good first line doesn't help: the second is usable apart from its quad, so the exception
  // reaches the caller.
  EXPECT_THROW(typographyRecipeRead(recipeWith(std::string("[") + kLine + R"(, {"role": "body", "fontFamily": "I", "sizeRatio": 1,
                                "sampleText": "x", "quad": [1]}])")),
               JsonFormatError);
}

TEST(TypographyRecipe, EveryFieldRoundTripsInItsKeyOrder) {
  // Two lines are needed to cover each field, because a plate can't survive beside arc, skew or
  // quad. The first carries the plate and the second the shaping.
  const auto recipe = typographyRecipeRead(recipeWith(
      R"([{"role": "kicker", "fontFamily": "Inter", "fontId": "inter", "googleFontId": "Inter", "weight": 700,
           "italic": true, "sizeRatio": 0.3, "tracking": 0.1, "lineHeight": 1.2, "textAlign": "center", "case": "upper",
           "sampleText": "NEW", "fill": {"type": "solid", "color": "#ffffff"}, "fillOpacity": 0.5,
           "stroke": {"width": 2}, "shadow": {"blur": 4}, "effects": [{"type": "glow"}, 3], "rotation": -45,
           "plate": {"pad": 8}},
          {"role": "heading", "fontFamily": "Lora", "sizeRatio": 1, "sampleText": "Sale", "arc": 30, "skew": 5,
           "quad": {"tl": [0, 0]}}])",
      R"(, "tags": ["retail"], "industries": ["shop"], "moods": ["loud"], "gapFactor": 0.5, "baseSize": 96,
          "rev": 2, "regions": ["vn"], "paintOrder": [1, 0], "linePositions": [[0.5, 0.25], [0.5, 0.75]])"));
  ASSERT_TRUE(recipe);
  // The stray 3 in the effects is dropped, leaving the glow.
  EXPECT_EQ(recipe->lines[0].effects.size(), 1u);
  // The first line is rotated by -45 and keeps its plate, as rotation isn't shaping.
  EXPECT_TRUE(recipe->lines[0].plate);
  const Json written = recipe->toJson();
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "tags", "industries", "moods", "gapFactor", "baseSize",
                                            "lines", "rev", "regions", "paintOrder", "linePositions"}));
  std::vector<std::string> lineKeys;
  // Only the first line's key order is checked; arc, skew and quad sit on the second and are
  // covered by the comparison at the end.
  for (auto it = written["lines"][0].begin(); it != written["lines"][0].end(); ++it) lineKeys.push_back(it.key());
  EXPECT_EQ(lineKeys, (std::vector<std::string>{"role", "fontFamily", "fontId", "googleFontId", "weight", "italic",
                                                "sizeRatio", "tracking", "lineHeight", "textAlign", "case",
                                                "sampleText", "fill", "fillOpacity", "stroke", "shadow", "effects",
                                                "rotation", "plate"}));
  EXPECT_EQ(written["linePositions"], toolkit::parseJsonText<Json>("[[0.5, 0.25], [0.5, 0.75]]"));
  // Equality covers the nested lines too, so a field missing from either direction would show up
  // here.
  EXPECT_EQ(TypographyRecipe::fromJson(written), recipe);
}

}  // namespace
}  // namespace kestrune

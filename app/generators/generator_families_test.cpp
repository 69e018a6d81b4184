/*
 * Checks the installed families from stored JSON to finished image. The chart test compares a bake
 * through the registry with a direct call of the rasterizer. The barcode test runs its long inputs
 * in child processes and compares their outcomes, as text, with those of shorter inputs.
 */
#include "app/generators/generator_families.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "app/generators/chart/chart_kind.h"
#include "app/generators/chart/chart_rasterizer.h"
#include "toolkit/async/worker_pool.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/child_campaign.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using json = nlohmann::ordered_json;

// SetUp runs before each test, so the families are installed repeatedly in one process and
// installation has to stand being repeated.
class GeneratorFamiliesTest : public ::testing::Test {
 protected:
  void SetUp() override { installGeneratorFamilies(); }
};

TEST_F(GeneratorFamiliesTest, AChartRecipeReadsThroughTheRegistryAndBakesAsItsRasterizerDraws) {
  const json stored = toolkit::parseJsonText<json>(R"({"family":"chart","token":"chart","kind":"donut",
      "data":{"labels":["a","b"],"series":[{"name":"s","values":[3,1]}]},"style":{"legend":"right"}})");
  const GeneratorRecipePtr recipe = GeneratorRecipe::fromJson(stored);
  ASSERT_TRUE(recipe);
  EXPECT_EQ(recipe->family(), "chart");
  EXPECT_EQ(recipe->toJson(), stored);
  EXPECT_EQ(recipe->sizeRule().kind, GeneratorSizeRule::Kind::chart);
  // What sort of chart it is belongs under "kind", so "pie" as a token gives no recipe.
  EXPECT_FALSE(GeneratorRecipe::fromJson(toolkit::parseJsonText<json>(R"({"family":"chart","token":"pie"})")));
  const auto image = toolkit::testing::await(bakeGeneratorRecipe(recipe, 240, 160));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 240);
  EXPECT_EQ(image->height(), 160);
  const auto chart = std::dynamic_pointer_cast<const ChartRecipe>(recipe);
  ASSERT_TRUE(chart);
  const toolkit::Image direct = toolkit::testing::await(ChartRasterizer::rasterize(chart, {240, 160}));
  EXPECT_EQ(image->premultipliedBytes(), direct.premultipliedBytes());
  bool drawn = false;
  // Two blank images would also compare equal above, so this looks for a pixel that is not fully
  // transparent. Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4.
  for (std::size_t i = 3; i < direct.byteCount() && !drawn; i += 4) drawn = direct.premultipliedData()[i] != 0;
  EXPECT_TRUE(drawn);
}

// The outcome of a bake as text: its size, or the failure's message.
std::string bakeOutcome(const json& stored) {
  const GeneratorRecipePtr recipe = GeneratorRecipe::fromJson(stored);
  if (!recipe) return "no recipe";
  // Reading the recipe happens outside the try, so its exceptions reach the caller; failures while
  // baking become part of the text.
  try {
    const auto image = toolkit::testing::await(bakeGeneratorRecipe(recipe, 300, 160));
    return image ? "image " + std::to_string(image->width()) + "x" + std::to_string(image->height()) : "no image";
  } catch (const std::exception& e) {
    return std::string("failed: ") + e.what();
  }
}

TEST_F(GeneratorFamiliesTest, ABarcodeRecipeOfFiftyThousandDigitsBakesAsOneOfAThousand) {
  // A code recipe whose barcode data is 50,000 digits: its bake once ended the process (the
  // digits check ran out of stack). It is made here as the crafted file was, and baked in a
  // child; a wrong answer, a crash or a run past the bounds is named.
  const auto recipeOf = [](const std::string& data) {
    // The data is put in after parsing, so the JSON text stays short whatever the length of the
    // digits.
    json stored = toolkit::parseJsonText<json>(
        R"({"family":"code","token":"barcode","symbol":{"data":"","symbology":"ean13","showText":true}})");
    stored["symbol"]["data"] = data;
    return stored;
  };
  const std::string thousand = bakeOutcome(recipeOf(std::string(1000, '5')));
  // Without this, the long case could match merely because neither recipe was readable, and
  // nothing would have been baked.
  ASSERT_NE(thousand, "no recipe");
  // The bake above may have started worker threads. A fork copies just the calling thread, so a
  // child could wait forever on workers or locks that no longer have a running owner.
  ASSERT_TRUE(toolkit::endWorkerThreadsBeforeFork(30000));
  EXPECT_EQ(toolkit::testing::faultsOfBoundedCases(
                {{"50,000 digits",
                  [&] {
                    const std::string outcome = bakeOutcome(recipeOf(std::string(50000, '5')));
                    // A case reports a wrong answer by throwing; the comparison with an empty
                    // string passes when no case has a fault to name.
                    if (outcome != thousand) throw std::runtime_error(outcome + " where 1,000 digits gave " + thousand);
                  }},
                 {"50,000 digits and a letter",
                  [&] {
                    // With a letter in it the data is compared with a three-character string that
                    // also ends in a letter, so the outcome may not depend on the length.
                    const std::string outcome = bakeOutcome(recipeOf(std::string(50000, '5') + "x"));
                    const std::string shortOutcome = bakeOutcome(recipeOf("55x"));
                    if (outcome != shortOutcome) throw std::runtime_error(outcome + " where 3 characters gave " + shortOutcome);
                  }}}),
            "");
}

}  // namespace
}  // namespace kestrune

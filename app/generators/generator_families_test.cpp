#include "app/generators/generator_families.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/generators/chart/chart_kind.h"
#include "app/generators/chart/chart_rasterizer.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using json = nlohmann::ordered_json;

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
  for (std::size_t i = 3; i < direct.byteCount() && !drawn; i += 4) drawn = direct.premultipliedData()[i] != 0;
  EXPECT_TRUE(drawn);
}

}  // namespace
}  // namespace kestrune

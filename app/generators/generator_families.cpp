/*
 * Connects four family names to the functions that read a stored recipe and turn it into pixels.
 * The pixel family bakes synchronously into a byte vector, while art, chart and code return a
 * coroutine task that yields an image. Each bake function first casts the general recipe back to
 * its own type, so a recipe paired with the wrong family ends in an exception rather than a wrong
 * picture. The installer hands these functions to the recipe registry, and has to run before
 * recipes are read through it.
 */
#include "app/generators/generator_families.h"

#include <memory>
#include <stdexcept>

#include "app/generators/chart/chart_kind.h"
#include "app/generators/chart/chart_rasterizer.h"
#include "app/generators/code/code_rasterizer.h"
#include "app/generators/code/code_symbol.h"
#include "app/generators/corner_art/corner_art_recipe.h"
#include "app/generators/corner_art/rasterizer.h"
#include "app/generators/generator_registry.h"
#include "app/generators/run_generator.h"
#include "app/layers/generator/generator_recipe.h"

namespace kestrune {

namespace {

// An unknown token gives null instead of an exception. Params that are missing or not an object
// count as an empty object, so a gradient stored with params [1,2] still reads, with the
// gradient's defaults.
GeneratorRecipePtr readPixelRecipe(const nlohmann::ordered_json& map, const std::string& token, std::int64_t seed) {
  const std::optional<GeneratorKind> kind = GeneratorRegistry::kindForToken(token);
  if (!kind) return nullptr;
  const auto params = map.find("params");
  const ParamsJson values = params != map.end() && params->is_object() ? *params : ParamsJson::object();
  return std::make_shared<const PixelGeneratorRecipe>(*kind, GeneratorRegistry::meta(*kind).paramsFromJson(values),
                                                      seed);
}

// The reference cast throws std::bad_cast for a recipe of another class, so the generator is not
// run on foreign data.
std::vector<std::uint8_t> bakePixelRecipe(const GeneratorRecipe& recipe, int width, int height) {
  const auto& pixel = dynamic_cast<const PixelGeneratorRecipe&>(recipe);
  return runGenerator(GenContext{width, height, pixel.seed, pixel.params});
}

// The recipe is taken by value so that the coroutine frame shares its ownership: a reference could
// dangle once the coroutine is suspended. The local pointer to the cast recipe lives in the frame
// too, which keeps the recipe's members alive until the rasterizer finishes. A failed cast reaches
// the caller when it awaits the task.
QCoro::Task<toolkit::Image> bakeArtRecipe(GeneratorRecipePtr recipe, int width, int height) {
  const auto art = std::dynamic_pointer_cast<const CornerArtRecipe>(recipe);
  if (!art) throw std::invalid_argument("the art family was handed a recipe of the family " + recipe->family());
  QCoro::Task<toolkit::Image> rasterizing =
      CornerArtRasterizer::rasterize(art->art, art->style.toArtStyle(), art->seed, toolkit::Size(width, height));
  co_return co_await std::move(rasterizing);
}

QCoro::Task<toolkit::Image> bakeChartRecipe(GeneratorRecipePtr recipe, int width, int height) {
  const auto chart = std::dynamic_pointer_cast<const ChartRecipe>(recipe);
  if (!chart) throw std::invalid_argument("the chart family was handed a recipe of the family " + recipe->family());
  QCoro::Task<toolkit::Image> rasterizing = ChartRasterizer::rasterize(chart, toolkit::Size(width, height));
  co_return co_await std::move(rasterizing);
}

QCoro::Task<toolkit::Image> bakeCodeRecipe(GeneratorRecipePtr recipe, int width, int height) {
  const auto code = std::dynamic_pointer_cast<const CodeRecipe>(recipe);
  if (!code) throw std::invalid_argument("the code family was handed a recipe of the family " + recipe->family());
  QCoro::Task<toolkit::Image> rasterizing =
      CodeRasterizer::rasterize(code->symbol, code->style.toCodeStyle(), toolkit::Size(width, height));
  co_return co_await std::move(rasterizing);
}

}  // namespace

// A family fills in one of two bakers: bakePixels for raw bytes or bakeImage for a task that makes
// the image.
void installGeneratorFamilies() {
  GeneratorFamily pixel;
  pixel.read = readPixelRecipe;
  pixel.bakePixels = bakePixelRecipe;
  // The generator's bytes already have alpha multiplied in: pure red at alpha 64 arrives as 64, 0,
  // 0, 64, not 255, 0, 0, 64.
  pixel.premultipliedPixels = true;
  registerGeneratorFamily("pixel", std::move(pixel));
  GeneratorFamily art;
  art.read = CornerArtRecipe::read;
  art.bakeImage = bakeArtRecipe;
  registerGeneratorFamily("art", std::move(art));
  GeneratorFamily chart;
  chart.read = ChartRecipe::read;
  chart.bakeImage = bakeChartRecipe;
  registerGeneratorFamily("chart", std::move(chart));
  GeneratorFamily code;
  code.read = CodeRecipe::read;
  code.bakeImage = bakeCodeRecipe;
  registerGeneratorFamily("code", std::move(code));
}

}  // namespace kestrune

#include "app/generators/generator_families.h"

#include <memory>

#include "app/generators/generator_registry.h"
#include "app/generators/run_generator.h"
#include "app/layers/generator/generator_recipe.h"

namespace kestrune {

namespace {

GeneratorRecipePtr readPixelRecipe(const nlohmann::ordered_json& map, const std::string& token, std::int64_t seed) {
  const std::optional<GeneratorKind> kind = GeneratorRegistry::kindForToken(token);
  if (!kind) return nullptr;
  const auto params = map.find("params");
  const ParamsJson values = params != map.end() && params->is_object() ? *params : ParamsJson::object();
  return std::make_shared<const PixelGeneratorRecipe>(*kind, GeneratorRegistry::meta(*kind).paramsFromJson(values),
                                                      seed);
}

std::vector<std::uint8_t> bakePixelRecipe(const GeneratorRecipe& recipe, int width, int height) {
  const auto& pixel = dynamic_cast<const PixelGeneratorRecipe&>(recipe);
  return runGenerator(GenContext{width, height, pixel.seed, pixel.params});
}

}  // namespace

void installGeneratorFamilies() {
  GeneratorFamily pixel;
  pixel.read = readPixelRecipe;
  pixel.bakePixels = bakePixelRecipe;
  pixel.premultipliedPixels = true;
  registerGeneratorFamily("pixel", std::move(pixel));
}

}  // namespace kestrune

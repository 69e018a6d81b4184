// Fuzz target: a generator layer's stored recipe (pixel generators, corner art, QR codes and
// barcodes, charts) as a document or a library brings it: read by the families the program
// installs, sized by its rule and baked at a small size; a recipe that reads is written again
// and reads back with the same signature.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "app/core/json_bounded.h"
#include "app/core/json_read.h"
#include "app/generators/generator_families.h"
#include "app/layers/generator/generator_recipe.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/testing/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  toolkit::fuzzing::startGuiApplication();
  kestrune::installGeneratorFamilies();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nlohmann::ordered_json map;
  try {
    map = kestrune::parseBoundedJson<nlohmann::ordered_json>(toolkit::fuzzing::textOf(data, size));
  } catch (const nlohmann::json::exception&) {
    return -1;
  }
  kestrune::GeneratorRecipePtr recipe;
  try {
    recipe = kestrune::GeneratorRecipe::fromJson(map);
  } catch (const kestrune::JsonFormatError&) {
    // A "seed" or "token" of the wrong type: the layer is kept as stored.
    return 0;
  }
  if (!recipe) return 0;
  const kestrune::GeneratorRecipePtr again = kestrune::GeneratorRecipe::fromJson(recipe->toJson());
  if (!again || again->signature() != recipe->signature()) __builtin_trap();
  // A raster of at most 96 x 96, the shape the size rule asks for.
  const kestrune::GeneratorSizeRule rule = recipe->sizeRule();
  int width = 96, height = 96;
  if (rule.kind == kestrune::GeneratorSizeRule::Kind::code && rule.axis == kestrune::CodeSpanAxis::horizontal) height = 48;
  try {
    toolkit::blockingWait(kestrune::bakeGeneratorRecipe(recipe, width, height));
  } catch (const std::exception&) {
    // The raster cache shows the layer without its raster and logs why.
  }
  return 0;
}

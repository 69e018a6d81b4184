/*
 * Turns stored recipes into recipe objects and recipes into images by way of a table of named
 * families. registerGeneratorFamily fills the table, under a mutex; fromJson checks the general
 * fields and passes the map to the family's reader, and bakeGeneratorRecipe looks the family up
 * again by the recipe's own name. Families must therefore be registered before recipes are read or
 * baked.
 */
#include "app/layers/generator/generator_recipe.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

#include "app/core/json_bounded.h"
#include "app/core/json_read.h"
#include "toolkit/async/worker.h"

namespace kestrune {

namespace {

struct FamilyTable {
  std::mutex mutex;
  std::map<std::string, GeneratorFamily, std::less<>> families;
};

// Built on first call, so a family can register during static initialization whatever the order of
// the source files.
FamilyTable& familyTable() {
  static FamilyTable table;
  return table;
}

// Returns a copy, so the mutex is free again before a reader or baker runs, and the caller's
// functions survive a later removal from the table.
std::optional<GeneratorFamily> familyNamed(const std::string& name) {
  FamilyTable& table = familyTable();
  std::lock_guard lock(table.mutex);
  const auto it = table.families.find(name);
  if (it == table.families.end()) return std::nullopt;
  return it->second;
}

// A stored seed: a number with its fraction dropped, saturated to 64 bits; 0 when not finite.
std::int64_t seedOf(const nlohmann::ordered_json& value) {
  // The library counts unsigned numbers as integers too, hence the second test; unsigned values
  // need the range check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const std::uint64_t v = value.get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(v);
  }
  const double d = value.get<double>();
  if (!std::isfinite(d)) return 0;
  // Drops the fraction towards zero: 7.9 gives 7 and -7.9 gives -7. The range is checked before
  // the cast, which is undefined for values that do not fit.
  const double t = std::trunc(d);
  // 2^63 is exactly representable; anything at or above it saturates.
  if (t >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (t <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(t);
}

int clampedSide(int side) { return std::clamp(side, 1, 16384); }

}  // namespace

const std::string& GeneratorRecipe::signature() const {
  // Recipes are shared between threads, so the first caller computes while others wait. If
  // computeSignature throws, the next call tries again.
  std::call_once(signatureOnce_, [this] { signature_ = computeSignature(); });
  return signature_;
}

GeneratorRecipePtr GeneratorRecipe::fromJson(const nlohmann::ordered_json& map) {
  if (!map.is_object()) return nullptr;
  // The families copy and compare what they read, which recurses once per level.
  if (nestsDeeperThan(map)) {
    throw JsonFormatError("the recipe nests deeper than " + std::to_string(kMaxBoundedJsonDepth) + " levels");
  }
  std::int64_t seed = 0;
  // The seed is checked before the token, so a mistyped seed throws even where a missing token
  // would give null.
  if (const auto it = map.find("seed"); it != map.end() && !it->is_null()) {
    if (!it->is_number()) throw JsonFormatError("\"seed\" is not a number");
    seed = seedOf(*it);
  }
  std::optional<std::string> token;
  if (const auto it = map.find("token"); it != map.end() && !it->is_null()) {
    if (!it->is_string()) throw JsonFormatError("\"token\" is not a string");
    token = it->get<std::string>();
  }
  if (!token) return nullptr;
  const auto familyIt = map.find("family");
  if (familyIt == map.end() || !familyIt->is_string()) return nullptr;
  const std::optional<GeneratorFamily> family = familyNamed(familyIt->get<std::string>());
  if (!family || !family->read) return nullptr;
  return family->read(map, *token, seed);
}

GeneratorRecipePtr generatorLayerRecipe(const nlohmann::ordered_json& layer, const std::string& layerId) {
  GeneratorRecipePtr recipe;
  if (layer.is_object()) {
    if (const auto it = layer.find("recipe"); it != layer.end()) recipe = GeneratorRecipe::fromJson(*it);
  }
  if (!recipe) throw JsonFormatError("Unknown generator recipe in layer " + layerId);
  return recipe;
}

void registerGeneratorFamily(const std::string& family, GeneratorFamily definition) {
  FamilyTable& table = familyTable();
  std::lock_guard lock(table.mutex);
  // One function of the three is enough to keep a family; premultipliedPixels alone does not
  // count.
  if (definition.read || definition.bakeImage || definition.bakePixels) {
    table.families[family] = std::move(definition);
  } else {
    table.families.erase(family);
  }
}

QCoro::Task<std::optional<toolkit::Image>> bakeGeneratorRecipe(GeneratorRecipePtr recipe, int width, int height) {
  if (!recipe) co_return std::nullopt;
  const std::optional<GeneratorFamily> family = familyNamed(recipe->family());
  if (!family) co_return std::nullopt;
  const int w = clampedSide(width), h = clampedSide(height);
  if (family->bakeImage) {
    QCoro::Task<toolkit::Image> baking = family->bakeImage(recipe, w, h);
    co_return co_await std::move(baking);
  }
  if (!family->bakePixels) co_return std::nullopt;
  // The closure owns copies of the function and the recipe pointer, so both outlive the caller's
  // interest while the worker runs.
  QCoro::Task<std::vector<std::uint8_t>> running = toolkit::runOnWorker(
      "generator bake", [make = family->bakePixels, recipe, w, h] { return make(*recipe, w, h); });
  std::vector<std::uint8_t> rgba = co_await std::move(running);
  // A 3x2 raster needs exactly 24 bytes; any other count throws before an image is built from the
  // buffer.
  if (rgba.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) {
    throw std::runtime_error("the generator made " + std::to_string(rgba.size()) + " bytes for a " +
                             std::to_string(w) + "x" + std::to_string(h) + " raster");
  }
  if (family->premultipliedPixels) co_return toolkit::Image::fromPremultiplied(w, h, std::move(rgba));
  co_return toolkit::Image::fromStraight(w, h, rgba);
}

}  // namespace kestrune

/*
 * Turns a corner-art recipe into its stored map and signature, and a stored map back into a
 * recipe. Writing leaves out default values and reading fills them in from the schemas, so
 * changing a schema default changes what existing maps mean.
 */
#include "app/generators/corner_art/corner_art_recipe.h"

#include "app/generators/corner_art/corner_art_catalog.h"

namespace kestrune {

nlohmann::ordered_json CornerArtRecipe::toJson() const {
  nlohmann::ordered_json map = nlohmann::ordered_json::object();
  map["family"] = "art";
  map["token"] = token();
  if (seed != 0) map["seed"] = seed;
  ParamsJson values = art->toJson();
  if (!values.empty()) map["art"] = std::move(values);
  ParamsJson colours = style.toJson();
  if (!colours.empty()) map["style"] = std::move(colours);
  return map;
}

std::string CornerArtRecipe::computeSignature() const {
  // Unlike the stored map, this names the seed even when it is 0.
  return "art|" + art->signature() + "|seed=" + std::to_string(seed) + "|" + style.signature();
}

GeneratorRecipePtr CornerArtRecipe::read(const nlohmann::ordered_json& map, const std::string& token,
                                         std::int64_t seed) {
  const auto& defaults = CornerArtCatalog::defaultsByToken();
  const auto entry = defaults.find(token);
  if (entry == defaults.end()) return nullptr;
  auto objectAt = [&map](const char* key) {
    const auto it = map.find(key);
    return it != map.end() && it->is_object() ? *it : ParamsJson::object();
  };
  // The catalog's instance only lends its schema here; the values go into an art of the recipe's
  // own.
  return std::make_shared<const CornerArtRecipe>(entry->second->schema().fromJson(objectAt("art")),
                                                 ArtStyleSpec::fromJson(objectAt("style")), seed);
}

}  // namespace kestrune

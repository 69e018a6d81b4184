#pragma once
// A generator layer's recipe of the "art" family: a corner art, its stored colour style and a
// seed; baked by the corner-art rasterizer on the UI thread.
#include <cstdint>

#include "app/generators/corner_art/corner_art.h"
#include "app/layers/generator/generator_recipe.h"

namespace kestrune {

class CornerArtRecipe final : public GeneratorRecipe {
 public:
  CornerArtRecipe(CornerArtPtr art, ArtStyleSpec style, std::int64_t seed)
      : art(std::move(art)), style(std::move(style)), seed(seed) {}

  std::string family() const override { return "art"; }
  // The art's schema token.
  const std::string& token() const { return art->schema().token(); }
  // "family", "token", then "seed" unless 0, "art" and "style" unless at their defaults.
  nlohmann::ordered_json toJson() const override;

  // The recipe of a stored map whose token and seed were read: none for a token the catalog
  // does not hold. Absent or non-map "art" and "style" count as empty.
  static GeneratorRecipePtr read(const nlohmann::ordered_json& map, const std::string& token, std::int64_t seed);

  const CornerArtPtr art;
  const ArtStyleSpec style;
  const std::int64_t seed;

 protected:
  // "art|" + the art's signature + "|seed=" + the seed + "|" + the style's signature.
  std::string computeSignature() const override;
};

}  // namespace kestrune

#pragma once
// The pixel-generator kinds, their registry entries and the stored recipe of the "pixel"
// generator family.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/generators/generator.h"
#include "app/layers/generator/generator_recipe.h"
#include "toolkit/canvas/blend.h"

namespace kestrune {

// One value per pixel generator, named like its token.
enum class GeneratorKind {
  clouds,
  fibers,
  noise,
  gradient,
  meshGradient,
  blobs,
  paletteBlocks,
  particles,
  pattern,
  pixelDissolve,
  dotField,
  ripples,
  lightRays,
  lensFlare,
};

// "noise"
std::string generatorKindName(GeneratorKind kind);
// "GeneratorKind.noise"
std::string generatorKindText(GeneratorKind kind);

struct GeneratorMeta {
  GeneratorKind kind;
  std::string menuLabel;  // the title and an ellipsis
  std::string title;
  toolkit::BlendMode blendMode;
  bool flag;  // a per-kind mark kept with the entry; nothing reads it
  GeneratorParamsPtr defaultParams;

  // The schema of the kind's parameter record.
  const RecordSchema<GeneratorParams>& schema() const { return defaultParams->schema(); }
  // The schema's defaults with the usable keys of `map`.
  GeneratorParamsPtr paramsFromJson(const ParamsJson& map) const { return schema().fromJson(map); }
};

class GeneratorRegistry {
 public:
  // Every kind's entry, in registry order.
  static const std::vector<GeneratorMeta>& entries();
  static const GeneratorMeta& meta(GeneratorKind kind);
  // The first kind whose parameter schema has exactly this token; none otherwise.
  static std::optional<GeneratorKind> kindForToken(const std::string& token);
};

// A generator layer's recipe of the "pixel" family: a kind, its parameters and a seed.
class PixelGeneratorRecipe final : public GeneratorRecipe {
 public:
  PixelGeneratorRecipe(GeneratorKind kind, GeneratorParamsPtr params, std::int64_t seed)
      : kind(kind), params(std::move(params)), seed(seed) {}

  std::string family() const override { return "pixel"; }
  // "family", "token", then "seed" unless 0 and "params" unless every field is at its default.
  nlohmann::ordered_json toJson() const override;

  const GeneratorKind kind;
  const GeneratorParamsPtr params;
  const std::int64_t seed;

 protected:
  // "px|" + the parameters' signature + "|seed=" + the seed.
  std::string computeSignature() const override;
};

}  // namespace kestrune

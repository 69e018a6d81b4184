#include "app/generators/generator_registry.h"

#include <memory>
#include <stdexcept>

#include "app/generators/generators/gradient_generator.h"
#include "app/generators/generators/noise_generator.h"

namespace kestrune {

std::string generatorKindName(GeneratorKind kind) {
  switch (kind) {
    case GeneratorKind::noise: return "noise";
    case GeneratorKind::gradient: return "gradient";
  }
  return "unknown";
}

std::string generatorKindText(GeneratorKind kind) { return "GeneratorKind." + generatorKindName(kind); }

const std::vector<GeneratorMeta>& GeneratorRegistry::entries() {
  static const std::vector<GeneratorMeta> table = [] {
    auto entry = [](GeneratorKind kind, std::string title, bool flag, GeneratorParamsPtr defaults) {
      return GeneratorMeta{kind, title + "\u2026", title, toolkit::BlendMode::srcOver, flag, std::move(defaults)};
    };
    return std::vector<GeneratorMeta>{
        entry(GeneratorKind::noise, "Noise", true, std::make_shared<const NoiseParams>()),
        entry(GeneratorKind::gradient, "Gradient", false, std::make_shared<const GradientParams>()),
    };
  }();
  return table;
}

const GeneratorMeta& GeneratorRegistry::meta(GeneratorKind kind) {
  for (const GeneratorMeta& m : entries()) {
    if (m.kind == kind) return m;
  }
  throw std::out_of_range("no registry entry for " + generatorKindText(kind));
}

std::optional<GeneratorKind> GeneratorRegistry::kindForToken(const std::string& token) {
  for (const GeneratorMeta& m : entries()) {
    if (m.schema().token() == token) return m.kind;
  }
  return std::nullopt;
}

nlohmann::ordered_json PixelGeneratorRecipe::toJson() const {
  nlohmann::ordered_json map = nlohmann::ordered_json::object();
  map["family"] = "pixel";
  map["token"] = params->schema().token();
  if (seed != 0) map["seed"] = seed;
  ParamsJson values = params->toJson();
  if (!values.empty()) map["params"] = std::move(values);
  return map;
}

std::string PixelGeneratorRecipe::computeSignature() const {
  return "px|" + params->signature() + "|seed=" + std::to_string(seed);
}

}  // namespace kestrune

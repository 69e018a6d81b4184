#pragma once
// The ten chart kinds and the chart recipe a generator layer stores: a kind, its data and its
// style, read from the layer's "recipe" map by the "chart" generator family.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/generators/chart/chart_data.h"
#include "app/generators/chart/chart_style_spec.h"
#include "app/layers/generator/generator_recipe.h"

namespace kestrune {

// In this order: four cartesian kinds, five radial kinds and the pictograph.
enum class ChartKind { bar, barHorizontal, line, area, pie, donut, radialBar, progressRing, gauge, pictograph };

// The bare name ("barHorizontal"), as stored.
std::string chartKindName(ChartKind kind);
// "ChartKind.barHorizontal".
std::string toString(ChartKind kind);
// The kind whose name equals the value exactly; none for a non-text or an unknown name.
std::optional<ChartKind> chartKindByName(const nlohmann::ordered_json& value);

class ChartRecipe final : public GeneratorRecipe {
 public:
  ChartRecipe(ChartKind kind, ChartData data, ChartStyleSpec style)
      : kind(kind), data(std::move(data)), style(std::move(style)) {}

  std::string family() const override { return "chart"; }
  // "family" and "token" ("chart"), "kind", "data", and "style" unless it is all defaults.
  nlohmann::ordered_json toJson() const override;
  GeneratorSizeRule sizeRule() const override { return {GeneratorSizeRule::Kind::chart}; }
  std::optional<std::string> labelFontFamily() const override { return style.fontFamily; }

  // The recipe of a stored map of the chart family: none for a token other than "chart". An
  // unknown kind is a bar chart; "data" and "style" that are not maps count as empty.
  static GeneratorRecipePtr read(const nlohmann::ordered_json& map, const std::string& token, std::int64_t seed);

  const ChartKind kind;
  const ChartData data;
  const ChartStyleSpec style;

 protected:
  // "chart|" + the kind's name + "|" + the data's signature + "|" + the style's signature.
  std::string computeSignature() const override;
};

}  // namespace kestrune

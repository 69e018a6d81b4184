/*
 * Maps chart kinds to their stored names and back, and reads and writes the chart recipe. Reading
 * puts defaults in place of unusable parts, while writing leaves out a style that has nothing to
 * say. The stored name is used in the JSON, in the signature and for the lookup, so changing one
 * affects all three.
 */
#include "app/generators/chart/chart_kind.h"

#include <array>
#include <memory>

#include "app/core/json_lenient.h"

namespace kestrune {

namespace {

// The candidates for the lookup by name. A kind left out here could still be written but would not
// be found when read.
constexpr std::array kKinds{ChartKind::bar,       ChartKind::barHorizontal, ChartKind::line,
                            ChartKind::area,      ChartKind::pie,           ChartKind::donut,
                            ChartKind::radialBar, ChartKind::progressRing,  ChartKind::gauge,
                            ChartKind::pictograph};

}  // namespace

std::string chartKindName(ChartKind kind) {
  switch (kind) {
    case ChartKind::bar: return "bar";
    case ChartKind::barHorizontal: return "barHorizontal";
    case ChartKind::line: return "line";
    case ChartKind::area: return "area";
    case ChartKind::pie: return "pie";
    case ChartKind::donut: return "donut";
    case ChartKind::radialBar: return "radialBar";
    case ChartKind::progressRing: return "progressRing";
    case ChartKind::gauge: return "gauge";
    case ChartKind::pictograph: return "pictograph";
  }
  return "bar";
}

std::string toString(ChartKind kind) { return "ChartKind." + chartKindName(kind); }

std::optional<ChartKind> chartKindByName(const nlohmann::ordered_json& value) {
  // Compares against `chartKindName`, so reading and writing share one set of names.
  return byName(kKinds, value, chartKindName);
}

nlohmann::ordered_json ChartRecipe::toJson() const {
  nlohmann::ordered_json j = {{"family", "chart"}, {"token", "chart"}, {"kind", chartKindName(kind)},
                              {"data", data.toJson()}};
  // An empty style adds no key, which keeps a recipe with default style short.
  if (nlohmann::ordered_json s = style.toJson(); !s.empty()) j["style"] = std::move(s);
  return j;
}

GeneratorRecipePtr ChartRecipe::read(const nlohmann::ordered_json& map, const std::string& token, std::int64_t) {
  // A null pointer means that the token belongs to no chart. The third parameter has no name
  // because the seed has no effect on a chart.
  if (token != "chart") return nullptr;
  // An absent or unknown kind gives no value from the lookup and becomes a bar chart, so reading
  // goes on with the data and style.
  return std::make_shared<const ChartRecipe>(chartKindByName(member(map, "kind")).value_or(ChartKind::bar),
                                             ChartData::fromJson(member(map, "data")),
                                             ChartStyleSpec::fromJson(member(map, "style")));
}

std::string ChartRecipe::computeSignature() const {
  // Joins the kind with the signatures of both parts, so a change in one of the three shows in the
  // result.
  return "chart|" + chartKindName(kind) + "|" + data.signature() + "|" + style.signature();
}

}  // namespace kestrune

#include "app/generators/chart/chart_geometry_builder.h"

#include <algorithm>

namespace kestrune {

std::vector<std::string> chartLegendEntries(ChartKind kind, const ChartData& data) {
  switch (kind) {
    case ChartKind::bar:
    case ChartKind::barHorizontal:
    case ChartKind::line:
    case ChartKind::area: {
      std::vector<std::string> names;
      if (data.series().size() < 2) return names;
      for (const ChartSeries& s : data.series()) names.push_back(s.name);
      return names;
    }
    case ChartKind::pie:
    case ChartKind::donut:
      return data.labels();
    case ChartKind::radialBar:
      return {data.labels().begin(), data.labels().begin() + std::min<std::size_t>(data.labels().size(), 8)};
    case ChartKind::progressRing:
    case ChartKind::gauge:
    case ChartKind::pictograph:
      return {};
  }
  return {};
}

}  // namespace kestrune

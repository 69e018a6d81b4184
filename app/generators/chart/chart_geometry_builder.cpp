/*
 * Builds a chart in two passes: the legend entries of the kind go into the frame layout, which
 * fixes the plot rectangle, and the frame then goes to the cartesian, pictograph or radial
 * builder. The legend's shapes and the builder's are joined into one list whose order is the
 * painting order.
 */
#include "app/generators/chart/chart_geometry_builder.h"

#include <algorithm>
#include <iterator>

#include "app/generators/chart/chart_cartesian.h"
#include "app/generators/chart/chart_layout.h"
#include "app/generators/chart/chart_pictograph.h"
#include "app/generators/chart/chart_radial.h"

namespace kestrune {

std::vector<std::string> chartLegendEntries(ChartKind kind, const ChartData& data) {
  switch (kind) {
    case ChartKind::bar:
    case ChartKind::barHorizontal:
    case ChartKind::line:
    case ChartKind::area: {
      std::vector<std::string> names;
      // With fewer than two series there is nothing to tell apart, so the legend stays empty and
      // takes no room.
      if (data.series().size() < 2) return names;
      for (const ChartSeries& s : data.series()) names.push_back(s.name);
      return names;
    }
    case ChartKind::pie:
    case ChartKind::donut:
      return data.labels();
    case ChartKind::radialBar:
      // The minimum keeps the end iterator within the list: 5 labels give 5 entries, 12 give 8.
      return {data.labels().begin(), data.labels().begin() + std::min<std::size_t>(data.labels().size(), 8)};
    case ChartKind::progressRing:
    case ChartKind::gauge:
    case ChartKind::pictograph:
      return {};
  }
  return {};
}

ChartGeometry buildChartGeometry(ChartKind kind, const ChartData& data, const ChartStyleSpec& style,
                                 toolkit::Size size) {
  // Also refuses a side that is not a number.
  if (!(size.width > 0) || !(size.height > 0)) return {};
  // Must come before the kind's shapes, because the legend decides how much room the plot has.
  ChartFrame frame = layoutChartFrame(chartLegendEntries(kind, data), size, style);
  std::vector<ChartShape> shapes;
  switch (kind) {
    case ChartKind::bar:
    case ChartKind::barHorizontal:
    case ChartKind::line:
    case ChartKind::area:
      shapes = buildCartesian(kind, data, style, frame);
      break;
    case ChartKind::pictograph:
      shapes = buildPictograph(data, style, frame);
      break;
    case ChartKind::pie:
    case ChartKind::donut:
    case ChartKind::radialBar:
    case ChartKind::progressRing:
    case ChartKind::gauge:
      shapes = buildRadial(kind, data, style, frame);
      break;
  }
  // Tested before the legend is taken over, so a kind that draws nothing does not leave a legend
  // standing alone.
  if (shapes.empty()) return {};
  ChartGeometry geometry;
  // The legend goes first and is therefore painted under the chart's shapes. The frame gives up
  // its shapes here and is not used again.
  geometry.shapes = std::move(frame.shapes);
  geometry.shapes.insert(geometry.shapes.end(), std::make_move_iterator(shapes.begin()),
                         std::make_move_iterator(shapes.end()));
  return geometry;
}

}  // namespace kestrune

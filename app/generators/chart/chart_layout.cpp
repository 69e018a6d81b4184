/*
 * Lays out the frame around a chart: it derives margin and text size from the canvas, places the
 * legend and cuts its room from the plot rectangle. A right legend is one column with a capped
 * width; top and bottom legends are centred rows. Both measure each entry first and then add items
 * through one helper, so a swatch is directly followed by its label. Sizes are multiples of the
 * text size `a`, and the spacing constants in the measuring and the drawing must agree.
 */
#include "app/generators/chart/chart_layout.h"

#include <algorithm>
#include <numeric>

#include "app/generators/chart/chart_text.h"

namespace kestrune {

namespace {

// A legend item at its anchor point: the swatch, then the label.
void addLegendItem(std::vector<ChartShape>& shapes, int index, const std::string& text, toolkit::Offset at, double a,
                   double maxWidth) {
  // The swatch side and the gap after it add up to 1.2a, the same amount the layout below counts
  // into entry widths and takes off the label widths. They have to change together.
  const double b = 0.8 * a, c = 0.4 * a;
  ChartRRectShape swatch;
  swatch.ink = ChartInk::series;
  swatch.series = index;
  // `at` is the middle of the swatch's left edge, so swatch and label are centred on the same
  // line.
  swatch.rrect = toolkit::RRect::fromRectAndRadius(toolkit::Rect::fromLTRB(at.dx, at.dy - b / 2, at.dx + b, at.dy + b / 2),
                                                   toolkit::Radius{0.25 * b, 0.25 * b});
  shapes.push_back(swatch);
  ChartTextShape label;
  label.ink = ChartInk::label;
  label.text = text;
  label.position = {at.dx + b + c, at.dy};
  label.anchor = ChartAnchor::centerLeft;
  label.fontSize = a;
  label.weight = 500;
  label.maxWidth = maxWidth;
  shapes.push_back(label);
}

}  // namespace

ChartFrame layoutChartFrame(const std::vector<std::string>& legend, toolkit::Size canvas, const ChartStyleSpec& style) {
  ChartFrame frame;
  frame.size = canvas;
  const double s = std::min(canvas.width, canvas.height);
  // On a 300 by 200 canvas with scale 1 this is 0.042 x 200 = 8.4. A 100 by 100 canvas would give
  // 4.2 and gets the minimum of 8.
  const double a = std::max(0.042 * s * style.textScale, 8.0);
  frame.unit = s;
  frame.textSize = a;
  const double margin = 0.04 * s;
  const toolkit::Rect rect =
      toolkit::Rect::fromLTRB(margin, margin, canvas.width - margin, canvas.height - margin);
  toolkit::Rect plot = rect;

  if (style.legend != ChartLegend::off && !legend.empty()) {
    std::vector<double> widths;
    for (const std::string& entry : legend)
      widths.push_back(0.8 * a + 0.4 * a + measureChartText(entry, style.fontFamily, a));
    // `d` is the height of a legend row, `e` the space between items in a row and between a right
    // legend and the plot.
    const double d = 1.6 * a, e = 1.1 * a;
    if (style.legend == ChartLegend::right) {
      // As wide as the widest entry, but at most 35% of the inner width. The list is not empty
      // here, so the largest element exists.
      const double g = std::min(0.35 * rect.width(), *std::max_element(widths.begin(), widths.end()));
      const double n = static_cast<double>(legend.size());
      // Centres the column vertically: two rows of 13.44 around a middle of 100 start at 86.56,
      // with the first item's centre at 93.28.
      const double top = rect.center().dy - n * d / 2;
      for (std::size_t i = 0; i < legend.size(); ++i) {
        addLegendItem(frame.shapes, static_cast<int>(i), legend[i],
                      {rect.right - g, top + static_cast<double>(i) * d + d / 2}, a, g - 1.2 * a);
      }
      plot = toolkit::Rect::fromLTRB(rect.left, rect.top, rect.right - g - e, rect.bottom);
    } else {
      // Rows filled greedily in entry order, at most three; entries beyond are left out.
      std::vector<std::vector<std::size_t>> rows;
      double rowWidth = 0;
      for (std::size_t i = 0; i < legend.size(); ++i) {
        // The space `e` counts only when an item joins an existing row. An entry wider than the
        // whole rectangle still gets a row of its own.
        if (!rows.empty() && rowWidth + e + widths[i] <= rect.width()) {
          rows.back().push_back(i);
          rowWidth += e + widths[i];
          continue;
        }
        // Stops instead of skipping, so a later, shorter entry cannot slip in and the items shown
        // are the first ones in order.
        if (!rows.empty() && rows.size() >= 3) break;
        rows.push_back({i});
        rowWidth = widths[i];
      }
      const double blockHeight = static_cast<double>(rows.size()) * d;
      const double blockTop = style.legend == ChartLegend::bottom ? rect.bottom - blockHeight : rect.top;
      // A label may use the row's width less swatch and gap; the lower bound of 1 keeps the limit
      // positive on tiny canvases.
      const double maxWidth = std::max(rect.width() - 1.2 * a, 1.0);
      for (std::size_t r = 0; r < rows.size(); ++r) {
        double sum = 0;
        for (std::size_t i : rows[r]) sum += widths[i];
        // A row holds at least one item, so the subtraction cannot wrap around. The cap makes an
        // overlong entry start at the left edge of the rectangle instead of outside it.
        const double m = std::min(sum + static_cast<double>(rows[r].size() - 1) * e, rect.width());
        double x = rect.center().dx - m / 2;
        const double y = blockTop + static_cast<double>(r) * d + d / 2;
        for (std::size_t i : rows[r]) {
          addLegendItem(frame.shapes, static_cast<int>(i), legend[i], {x, y}, a, maxWidth);
          x += widths[i] + e;
        }
      }
      if (style.legend == ChartLegend::bottom) {
        // Besides the rows, 0.6a stays free between the legend and the plot.
        plot = toolkit::Rect::fromLTRB(rect.left, rect.top, rect.right, rect.bottom - blockHeight - 0.6 * a);
      } else {
        plot = toolkit::Rect::fromLTRB(rect.left, rect.top + blockHeight + 0.6 * a, rect.right, rect.bottom);
      }
    }
  }
  // A legend can need more than the canvas has, which turns the rectangle inside out; callers then
  // get the zero rectangle instead of negative sides.
  frame.plot = plot.width() > 0 && plot.height() > 0 ? plot : toolkit::Rect{};
  return frame;
}

}  // namespace kestrune

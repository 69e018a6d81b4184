/*
 * Turns chart data into a flat list of shapes for bars, lines and areas. The values first fix a
 * scale and its ticks; label measurements then shrink the plot, and the remaining rectangle is
 * divided into one equal slot per category. From there every position comes from two mappings, one
 * from value to coordinate and one from category index to slot start, with horizontal bars
 * swapping the axes. Grid and axis labels enter the list first, then category labels, then the
 * series, and all texts are clamped to the canvas at the end.
 */
#include "app/generators/chart/chart_cartesian.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/generators/chart/chart_format.h"
#include "app/generators/chart/chart_text.h"

namespace kestrune {

namespace {

using toolkit::Offset;

// The tick walk of an axis gives up after this many ticks.
constexpr int kMaxTicks = 1000;

// Every text of these charts is built here, so they share one ink and weight. The anchor names the
// point of the text that sits at the given position: centerRight, for example, makes the text end
// there.
ChartTextShape label(std::string text, Offset at, ChartAnchor anchor, double size, double maxWidth) {
  ChartTextShape t;
  t.ink = ChartInk::label;
  t.text = std::move(text);
  t.position = at;
  t.anchor = anchor;
  t.fontSize = size;
  t.weight = 500;
  t.maxWidth = maxWidth;
  return t;
}

ChartPathShape line(Offset from, Offset to, double width) {
  ChartPathShape p;
  p.ink = ChartInk::grid;
  p.path.moveTo(from.dx, from.dy);
  p.path.lineTo(to.dx, to.dy);
  p.stroke = true;
  p.strokeWidth = width;
  return p;
}

}  // namespace

// The smooth branch is a Catmull-Rom spline written as cubic Béziers, one per pair of neighbours.
// Empty input gives an empty path, and a single point gives only a move, which is why callers draw
// lone points differently.
toolkit::Path pathThrough(const std::vector<Offset>& points, bool smooth) {
  toolkit::Path path;
  if (points.empty()) return path;
  path.moveTo(points[0].dx, points[0].dy);
  const std::size_t n = points.size();
  if (smooth && n > 2) {
    for (std::size_t k = 0; k + 1 < n; ++k) {
      // The first and last points have no outer neighbour, so the end point itself is used in its
      // place; this also keeps the indices inside the vector.
      const Offset p0 = points[k == 0 ? 0 : k - 1], p1 = points[k], p2 = points[k + 1];
      const Offset p3 = k + 2 < n ? points[k + 2] : p2;
      // Each control point lies a sixth of the distance between the neighbours on either side away
      // from its point. For p0 (0, 0), p1 (10, 10) and p2 (20, 0), c1 is (10 + 20/6, 10), about
      // (13.3, 10), so the tangent at p1 is flat.
      const Offset c1{p1.dx + (p2.dx - p0.dx) / 6, p1.dy + (p2.dy - p0.dy) / 6};
      const Offset c2{p2.dx - (p3.dx - p1.dx) / 6, p2.dy - (p3.dy - p1.dy) / 6};
      path.cubicTo(c1.dx, c1.dy, c2.dx, c2.dy, p2.dx, p2.dy);
    }
  } else {
    for (std::size_t k = 1; k < n; ++k) path.lineTo(points[k].dx, points[k].dy);
  }
  return path;
}

std::vector<ChartShape> buildCartesian(ChartKind kind, const ChartData& data, const ChartStyleSpec& style,
                                       const ChartFrame& frame) {
  std::vector<ChartShape> shapes;
  const toolkit::Rect plot = frame.plot;
  // The negated comparisons also reject NaN sizes, which a plain <= 0 would let through. Past this
  // line at least one value is present, so the search below replaces both infinities.
  if (data.isEmpty() || !(plot.width() > 0) || !(plot.height() > 0)) return shapes;
  const bool horizontal = kind == ChartKind::barHorizontal;
  // Every kind other than the two bar kinds takes the run branch further down, where only area
  // adds a fill.
  const bool bars = kind == ChartKind::bar || horizontal;
  const double a = frame.textSize;

  double lowest = INFINITY, highest = -INFINITY;
  for (const ChartSeries& s : data.series())
    for (const auto& v : s.values)
      if (v) {
        lowest = std::min(lowest, *v);
        highest = std::max(highest, *v);
      }
  // For 3, 40 and 87 the scale is 0 to 100 in steps of 25, so its limits are usually wider than
  // the data.
  const ChartScale scale = niceScale(lowest, highest);
  // A range beyond the doubles gives no scale to draw on.
  if (!std::isfinite(scale.min) || !std::isfinite(scale.max) || !std::isfinite(scale.step) || !(scale.step > 0) ||
      !(scale.max > scale.min)) {
    return shapes;
  }
  std::vector<double> ticks;
  // Repeated addition gathers rounding error, so a millionth of a step of slack keeps the top tick
  // from being lost. The count limit also ends the walk when the step is too small to change t.
  for (double t = scale.min; t <= scale.max + scale.step * 1e-6 && ticks.size() < kMaxTicks; t += scale.step)
    ticks.push_back(t);

  double axisWidth = 0, categoryWidth = 0;
  // Label widths are measured before the plot is inset, because the left margin depends on them.
  // They stay 0 when the labels are hidden.
  if (style.showAxis)
    for (double t : ticks) axisWidth = std::max(axisWidth, measureChartText(formatChartValue(style, t), style.fontFamily, a));
  if (style.showCategories)
    for (const std::string& l : data.labels()) categoryWidth = std::max(categoryWidth, measureChartText(l, style.fontFamily, a));

  // Room for labels is cut from a copy; the original plot is still needed below to work out how
  // wide a horizontal category label may be.
  toolkit::Rect p = plot;
  if (horizontal) {
    // Long category names take at most 30 percent of the plot's width, so they cannot squeeze out
    // the bars.
    if (style.showCategories) p.left += std::min(0.3 * plot.width(), 0.5 * a + categoryWidth);
    if (style.showValues) p.right -= 3 * a;
    if (style.showAxis) p.bottom -= 1.5 * a;
  } else {
    if (style.showAxis) p.left += 0.5 * a + axisWidth;
    if (style.showValues) p.top += 1.4 * a;
    if (style.showCategories) p.bottom -= 1.6 * a;
  }
  if (!(p.width() > 1) || !(p.height() > 1)) return shapes;

  // Maps a value to x for horizontal bars and to y otherwise. Since y grows downwards, the
  // vertical case subtracts from the bottom: on a scale of 0 to 100, 87 lies 87 percent of the
  // height above it.
  auto along = [&](double v) {
    const double t = (v - scale.min) / (scale.max - scale.min);
    return horizontal ? p.left + t * p.width() : p.bottom - t * p.height();
  };
  // Cannot be zero here: a present value exists, and fitted series have exactly one entry per
  // label, so there is at least one label.
  const double count = static_cast<double>(data.labels().size());
  const double slot = (horizontal ? p.height() : p.width()) / count;
  auto slotStart = [&](std::size_t i) { return (horizontal ? p.top : p.left) + static_cast<double>(i) * slot; };
  // The base line of bars and area fills. Clamping keeps it inside the plot whatever limits the
  // scale has.
  const double zero = along(std::clamp(0.0, scale.min, scale.max));

  for (double t : ticks) {
    const double at = along(t);
    if (style.showGrid) {
      const double width = std::max(0.06 * a, 1.0);
      shapes.push_back(horizontal ? line({at, p.top}, {at, p.bottom}, width) : line({p.left, at}, {p.right, at}, width));
    }
    if (style.showAxis) {
      const std::string text = formatChartValue(style, t);
      shapes.push_back(horizontal ? label(text, {at, p.bottom + 0.3 * a}, ChartAnchor::topCenter, a, 400)
                                  : label(text, {p.left - 0.4 * a, at}, ChartAnchor::centerRight, a, axisWidth + 1));
    }
  }

  if (style.showCategories) {
    const double w = horizontal ? 1.3 * a : 0.6 * a + categoryWidth;
    // Only every k-th label is drawn when a slot is narrower than a label needs. With w = 25 and
    // slot = 10, the ceiling of 2.5 gives k = 3, so labels 0, 3, 6 and so on remain. The lower
    // bound of 1 keeps the loop advancing.
    const std::size_t k = static_cast<std::size_t>(std::max(1.0, std::ceil(w / slot)));
    for (std::size_t i = 0; i < data.labels().size(); i += k) {
      const double centre = slotStart(i) + slot / 2;
      const std::string& text = data.labels()[i];
      shapes.push_back(horizontal ? label(text, {p.left - 0.4 * a, centre}, ChartAnchor::centerRight, a,
                                          std::max(std::min(p.left - plot.left, categoryWidth + 1), 1.0))
                                  : label(text, {centre, p.bottom + 0.35 * a}, ChartAnchor::topCenter, a,
                                          std::max(static_cast<double>(k) * slot - 0.3 * a, 1.0)));
    }
  }

  const double c = a;
  const std::size_t seriesCount = data.series().size();
  if (bars) {
    const double n = static_cast<double>(seriesCount);
    // The bars of one category share g, the slot less barGap. With slot 100, barGap 0.3, groupGap
    // 0.1 and two series, g is 70, the gap 7 and each bar (70 - 7) / 2 = 31.5 wide.
    const double g = (1 - style.barGap) * slot;
    // groupGap is the share of the group given to all gaps together, hence the division by n - 1;
    // a single series has no gap and must not divide by zero.
    const double gap = seriesCount >= 2 ? style.groupGap * g / (n - 1) : 0;
    const double w = (g - (n - 1) * gap) / n;
    // Gap settings that use up the whole slot leave no width, and then neither bars nor their
    // value labels are drawn.
    if (w > 0) {
      for (std::size_t i = 0; i < data.labels().size(); ++i) {
        for (std::size_t j = 0; j < seriesCount; ++j) {
          const auto& value = data.series()[j].values[i];
          if (!value) continue;
          const double v = *value;
          // Half of the slot's unused part goes before the group, which centres it on the category
          // label.
          const double s = slotStart(i) + (slot - g) / 2 + static_cast<double>(j) * (w + gap);
          // Ordering the two ends keeps the rectangle upright for negative values, whose end lies
          // on the other side of zero.
          const double from = std::min(along(v), zero), to = std::max(along(v), zero);
          // The radius is a fraction of half the bar's width but never exceeds its length, so a
          // very short bar does not get corners longer than itself.
          const double r = std::min(style.cornerRadius * w / 2, to - from);
          const toolkit::Radius round{r, r}, square{};
          ChartRRectShape bar;
          bar.ink = ChartInk::series;
          bar.series = static_cast<int>(j);
          const bool positive = v >= 0;
          // Only the two corners at the value end are rounded; those on the zero line stay square.
          // The gradient turns with the bar: 0 for up, pi for down, and plus or minus half of pi
          // for right or left.
          if (horizontal) {
            bar.rrect = toolkit::RRect::fromRectAndCorners(toolkit::Rect::fromLTRB(from, s, to, s + w), positive ? square : round,
                                                           positive ? round : square, positive ? round : square,
                                                           positive ? square : round);
            bar.gradientTurn = positive ? std::numbers::pi / 2 : -std::numbers::pi / 2;
          } else {
            bar.rrect = toolkit::RRect::fromRectAndCorners(toolkit::Rect::fromLTRB(s, from, s + w, to), positive ? round : square,
                                                           positive ? round : square, positive ? square : round,
                                                           positive ? square : round);
            bar.gradientTurn = positive ? 0 : std::numbers::pi;
          }
          shapes.push_back(bar);
          if (!style.showValues) continue;
          const std::string text = formatChartValue(style, v);
          const double end = along(v);
          if (horizontal) {
            const double mid = s + w / 2;
            shapes.push_back(positive ? label(text, {end + 0.3 * c, mid}, ChartAnchor::centerLeft, c, 6 * c)
                                      : label(text, {end - 0.3 * c, mid}, ChartAnchor::centerRight, c, 6 * c));
          } else {
            const double mid = s + w / 2;
            // Narrow bars still give their label four text sizes of width, so neighbouring labels
            // may be allotted overlapping room.
            const double maxWidth = std::max(w, 4 * c);
            shapes.push_back(positive ? label(text, {mid, end - 0.25 * c}, ChartAnchor::bottomCenter, c, maxWidth)
                                      : label(text, {mid, end + 0.25 * c}, ChartAnchor::topCenter, c, maxWidth));
          }
        }
      }
    }
  } else {
    const double d = std::max(frame.unit * style.lineWidth / 100, 1.0);
    for (std::size_t i = 0; i < seriesCount; ++i) {
      const auto& values = data.series()[i].values;
      // A run is a stretch of neighbouring present values. Absent values close the current run,
      // and the check for an empty one stops several gaps in a row from opening more. A trailing
      // gap can leave one empty run, skipped below.
      std::vector<std::vector<Offset>> runs(1);
      for (std::size_t j = 0; j < values.size(); ++j) {
        if (!values[j]) {
          if (!runs.back().empty()) runs.emplace_back();
          continue;
        }
        runs.back().push_back({slotStart(j) + slot / 2, along(*values[j])});
      }
      for (const std::vector<Offset>& run : runs) {
        if (run.empty()) continue;
        const toolkit::Path path = pathThrough(run, style.smooth);
        if (kind == ChartKind::area && run.size() >= 2) {
          ChartPathShape fill;
          fill.ink = ChartInk::series;
          fill.series = static_cast<int>(i);
          fill.opacity = style.areaOpacity;
          fill.path = path;
          // From the last point the outline goes to the zero line, back along it to below or above
          // the first point, and closes. The fill thus always ends at zero, even where the scale
          // reaches below it.
          fill.path.lineTo(run.back().dx, zero);
          fill.path.lineTo(run.front().dx, zero);
          fill.path.close();
          shapes.push_back(fill);
        }
        if (run.size() >= 2) {
          ChartPathShape stroke;
          stroke.ink = ChartInk::series;
          stroke.series = static_cast<int>(i);
          stroke.path = path;
          stroke.stroke = true;
          stroke.strokeWidth = d;
          stroke.roundCap = true;
          shapes.push_back(stroke);
        }
        // A run of one point has no stroke, so it gets a dot even with markers off; otherwise the
        // value would vanish from the chart.
        if (style.markers || run.size() == 1) {
          for (const Offset& point : run) {
            ChartPathShape dot;
            dot.ink = ChartInk::series;
            dot.series = static_cast<int>(i);
            dot.path.addOval(toolkit::Rect::fromCircle(point, 1.6 * d));
            shapes.push_back(dot);
          }
        }
      }
      if (!style.showValues) continue;
      for (std::size_t j = 0; j < values.size(); ++j) {
        if (!values[j]) continue;
        const double v = *values[j];
        bool othersAbove = false, anyOther = false;
        for (std::size_t o = 0; o < seriesCount; ++o) {
          if (o == i) continue;
          const auto& other = data.series()[o].values[j];
          if (!other) continue;
          // The first other value found starts the conjunction at true, and each one then has to
          // be strictly greater. A series without present neighbours at this category keeps false,
          // and a tie counts as not above.
          if (!anyOther) othersAbove = true;
          anyOther = true;
          othersAbove = othersAbove && *other > v;
        }
        const double y = along(v);
        // The label goes below only if all others are higher and there is room for the marker
        // offset plus one and a half text sizes. With 5 and 9 on a roomy plot, 5 is labelled below
        // and 9 above.
        const bool below = anyOther && othersAbove && y + 2 * d + 1.5 * c <= p.bottom;
        const double x = slotStart(j) + slot / 2;
        const double maxWidth = std::max(slot, 4 * c);
        const std::string text = formatChartValue(style, v);
        shapes.push_back(below ? label(text, {x, y + 2 * d + 0.2 * c}, ChartAnchor::topCenter, c, maxWidth)
                               : label(text, {x, y - 2 * d - 0.2 * c}, ChartAnchor::bottomCenter, c, maxWidth));
      }
    }
  }
  return clampChartText(std::move(shapes), frame.size);
}

}  // namespace kestrune

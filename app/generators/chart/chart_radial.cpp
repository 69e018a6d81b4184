/*
 * Lays out round charts as a list of filled bands and slices, stroked track circles and texts.
 * buildRadial turns away an unusable plot or a chart without series, sets up a Builder over the
 * caller's data, style and frame, and runs the one method for the kind. That method appends to the
 * shared shapes list, a track before the value band over it and a text after its slice or band,
 * and the finished list goes through clampChartText. Value bands get their outline from
 * chartArcBand.
 */
#include "app/generators/chart/chart_radial.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/generators/chart/chart_format.h"
#include "app/generators/chart/chart_text.h"

namespace kestrune {

namespace {

using toolkit::Offset;
constexpr double kPi = std::numbers::pi;

Offset at(Offset centre, double radius, double angle) {
  return {centre.dx + radius * std::cos(angle), centre.dy + radius * std::sin(angle)};
}
toolkit::Rect circle(Offset centre, double radius) { return toolkit::Rect::fromCircle(centre, radius); }

// The arc of the circle of radius rho around q from a to b, the short way, joined to the
// current point by a line.
void corner(toolkit::Path& path, Offset q, double rho, Offset a, Offset b) {
  const double from = std::atan2(a.dy - q.dy, a.dx - q.dx);
  // atan2 answers between -pi and pi, so the raw difference can go the long way round: from 3.0 to
  // -3.0 it is -6.0, and adding a turn makes it 0.28.
  double sweep = std::atan2(b.dy - q.dy, b.dx - q.dx) - from;
  while (sweep > kPi) sweep -= 2 * kPi;
  while (sweep <= -kPi) sweep += 2 * kPi;
  path.arcTo(circle(q, rho), from, sweep, false);
}

ChartTextShape text(ChartInk ink, int series, std::string value, Offset position, ChartAnchor anchor, double size,
                    int weight, double maxWidth) {
  ChartTextShape t;
  t.ink = ink;
  t.series = series;
  t.text = std::move(value);
  t.position = position;
  t.anchor = anchor;
  t.fontSize = size;
  t.weight = weight;
  t.maxWidth = maxWidth;
  return t;
}

ChartPathShape filled(ChartInk ink, int series, toolkit::Path path) {
  ChartPathShape p;
  p.ink = ink;
  p.series = series;
  p.path = std::move(path);
  return p;
}

ChartPathShape trackCircle(Offset centre, double radius, double width) {
  ChartPathShape p;
  p.ink = ChartInk::track;
  p.path.addOval(circle(centre, radius));
  p.stroke = true;
  p.strokeWidth = width;
  return p;
}

// The members below the three references are computed from them in declaration order, so the
// references must stay first and what they refer to must outlive the builder. pie and radialBar
// read the front series unchecked, relying on buildRadial to refuse an empty list.
struct Builder {
  const ChartData& data;
  const ChartStyleSpec& style;
  const ChartFrame& frame;
  std::vector<ChartShape> shapes{};
  Offset c = frame.plot.center();
  double s = std::min(frame.plot.width(), frame.plot.height());
  double a = frame.textSize;
  // Degrees from twelve o'clock become radians from three o'clock: 0 gives -pi/2 and 90 gives 0.
  double theta0 = (style.startAngle - 90) * kPi / 180;

  // The number scales with the hole radius q but never falls below the frame's text size: q 65 at
  // text scale 1 gives 29.25.
  void bigNumber(Offset centre, double value, double q) {
    if (!(q > 0)) return;
    if (style.showValues) {
      shapes.push_back(text(ChartInk::label, 0, formatChartValue(style, value), centre, ChartAnchor::center,
                            std::max(a, 0.45 * q * style.textScale), 700, 1.8 * q));
    }
    if (style.showCategories && !data.labels().empty()) {
      shapes.push_back(text(ChartInk::label, 0, data.labels().front(), {centre.dx, centre.dy + 0.42 * q},
                            ChartAnchor::topCenter, a, 500, 1.6 * q));
    }
  }

  void pie(bool donut) {
    const auto& first = data.series().front().values;
    std::vector<double> values;
    double total = 0;
    for (const auto& v : first) {
      const double x = v && *v > 0 ? *v : 0;  // absent, zero, negative and NaN count as nothing
      values.push_back(x);
      total += x;
    }
    // A total beyond the doubles gives no slices.
    if (!(total > 0) || !std::isfinite(total)) return;
    const double R = s / 2;
    const double h = donut ? (1 - std::clamp(style.thickness, 0.05, 0.95)) * R : 0;
    const bool thin = R - h < 1.6 * a;
    double theta = theta0;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const double sweep = values[i] / total * 2 * kPi;
      // A skipped value still uses up its index, so 30, 0, -5, 70 gives slices 0 and 3, each inked
      // by its place in the series.
      if (!(sweep > 0)) continue;
      toolkit::Path path;
      if (sweep >= 2 * kPi - 1e-9) {
        path.setFillType(toolkit::PathFillType::evenOdd);
        path.addOval(circle(c, R));
        if (donut) path.addOval(circle(c, h));
      } else if (donut) {
        path.arcTo(circle(c, R), theta, sweep, true);
        // The inner arc runs backwards so that the outline stays one loop; the joins at both ends
        // are the slice's straight sides.
        path.arcTo(circle(c, h), theta + sweep, -sweep, false);
        path.close();
      } else {
        path.moveTo(c.dx, c.dy);
        path.arcTo(circle(c, R), theta, sweep, false);
        path.close();
      }
      shapes.push_back(filled(ChartInk::series, static_cast<int>(i), std::move(path)));
      if (style.showValues && sweep > 0.25) {
        // A band narrower than 1.6 text sizes cannot hold its number, which then moves into the
        // hole: with R 100, text 10 and thickness 0.05 the hole is 95 and the label sits at 83.
        const double m = donut && thin ? h - 1.2 * a : donut ? (h + R) / 2 : 0.62 * R;
        const bool inHole = donut && thin;
        shapes.push_back(text(inHole ? ChartInk::label : ChartInk::onSeries, inHole ? 0 : static_cast<int>(i),
                              formatChartValue(style, first[i].value_or(0)), at(c, m, theta + sweep / 2),
                              ChartAnchor::center, a, 600, R));
      }
      theta += sweep;
    }
  }

  void radialBar() {
    const auto& first = data.series().front().values;
    const std::size_t n = std::min<std::size_t>(first.size(), 8);
    if (n == 0 || std::none_of(first.begin(), first.begin() + n, [](const auto& v) { return v.has_value(); })) return;
    const double t = std::clamp(style.thickness, 0.1, 1.0);
    // The rings share 0.9 t + 0.1 of the outer radius: for radius 100 and eight rings the pitch is
    // 12.5 at t 1 and 2.375 at t 0.1.
    const double p = (0.9 * t * s / 2 + 0.1 * s / 2) / static_cast<double>(n);
    const double w = 0.72 * p;
    for (std::size_t i = 0; i < n; ++i) {
      const double r = s / 2 - static_cast<double>(i) * p - p / 2;
      if (!(r > w / 2)) break;
      shapes.push_back(trackCircle(c, r, w));
      const auto& v = first[i];
      if (v && *v > 0) {
        const double f = std::clamp(*v / data.effectiveMax(), 0.0, 1.0);
        // The factor 0.999 keeps a full bar just under the whole turn at which chartArcBand
        // switches to a closed ring, so the bar keeps its two ends.
        shapes.push_back(filled(ChartInk::series, static_cast<int>(i),
                                chartArcBand(c, style.cornerRadius, r, theta0, f * 2 * kPi * 0.999, w)));
      }
    }
  }

  void ring() {
    const auto v = data.firstValue();
    if (!v) return;
    const double R = s / 2, t = std::clamp(style.thickness, 0.04, 0.6), T = t * R, r = R - T / 2;
    shapes.push_back(trackCircle(c, r, T));
    const double f = std::clamp(*v / data.effectiveMax(), 0.0, 1.0);
    if (f > 0) shapes.push_back(filled(ChartInk::series, 0, chartArcBand(c, style.cornerRadius, r, theta0, f * 2 * kPi, T)));
    bigNumber(c, *v, R - T);
  }

  void gauge() {
    const auto v = data.firstValue();
    if (!v) return;
    const toolkit::Rect& plot = frame.plot;
    // The gauge takes R above its base line and a quarter of R below it, hence 1.25: a 300 by 150
    // plot gives R 120.
    const double R = std::min(plot.width() / 2, plot.height() / 1.25);
    const Offset g{plot.center().dx, plot.top + (plot.height() - 1.25 * R) / 2 + R};
    const double t = std::clamp(style.thickness, 0.04, 0.6), T = t * R, r = R - T / 2;
    shapes.push_back(filled(ChartInk::track, 0, chartArcBand(g, style.cornerRadius, r, kPi, kPi, T)));
    const double f = std::clamp(*v / data.effectiveMax(), 0.0, 1.0);
    if (f > 0) shapes.push_back(filled(ChartInk::series, 0, chartArcBand(g, style.cornerRadius, r, kPi, f * kPi, T)));
    if (style.showAxis) {
      shapes.push_back(text(ChartInk::label, 0, formatChartValue(style, 0), {g.dx - r, g.dy + 0.4 * a},
                            ChartAnchor::topCenter, a, 500, 400));
      shapes.push_back(text(ChartInk::label, 0, formatChartValue(style, data.effectiveMax()), {g.dx + r, g.dy + 0.4 * a},
                            ChartAnchor::topCenter, a, 500, 400));
    }
    bigNumber({g.dx, g.dy - 0.25 * r}, *v, R - T);
  }
};

}  // namespace

// The outline begins on the start edge and follows the outer arc, the end edge and the inner arc
// back, with a small circle of radius rho touching rim and edge at each corner.
toolkit::Path chartArcBand(Offset c, double cornerFraction, double r, double theta, double s, double T) {
  toolkit::Path path;
  const double ro = r + T / 2, ri = std::max(r - T / 2, 0.0);
  if (s >= 2 * kPi - 1e-6) {
    path.setFillType(toolkit::PathFillType::evenOdd);
    path.addOval(circle(c, ro));
    path.addOval(circle(c, ri));
    return path;
  }
  const double sigma = std::sin(std::min(s, kPi) / 2);
  // Two corners must fit side by side in the sweep, so sin(ao) and sin(ai) may not exceed sigma.
  // Solved for rho, a sweep of 0.1 with radii 60 and 40 allows 2.86 outside and 2.10 inside, and
  // the smaller wins. At sigma 1 the inner side sets no limit and its formula would divide by
  // zero.
  double rho = std::min(std::clamp(cornerFraction, 0.0, 1.0) * T / 2, ro * sigma / (sigma + 1));
  if (sigma < 1) rho = std::min(rho, ri * sigma / (1 - sigma));
  const double theta1 = theta + s;
  if (!(rho >= 1e-6)) {
    const Offset start = at(c, ri, theta);
    path.moveTo(start.dx, start.dy);
    path.arcTo(circle(c, ro), theta, s, false);
    path.arcTo(circle(c, ri), theta1, -s, false);
    path.close();
    return path;
  }
  // ao and ai are the angles from an edge to the corner circles' centres, eo and ei the distances
  // from c at which those circles touch the edge. Radii 60 and 40 with rho 10 give 0.201 for both
  // angles and 48.99 for both distances, so no straight edge is left and the end is a half round.
  const double ao = std::asin(rho / (ro - rho)), ai = std::asin(rho / (ri + rho));
  const double eo = std::sqrt((ro - rho) * (ro - rho) - rho * rho), ei = std::sqrt((ri + rho) * (ri + rho) - rho * rho);
  const Offset begin = at(c, eo, theta);
  path.moveTo(begin.dx, begin.dy);
  corner(path, at(c, ro - rho, theta + ao), rho, begin, at(c, ro, theta + ao));
  path.arcTo(circle(c, ro), theta + ao, s - 2 * ao, false);
  corner(path, at(c, ro - rho, theta1 - ao), rho, at(c, ro, theta1 - ao), at(c, eo, theta1));
  const Offset innerEnd = at(c, ei, theta1);
  path.lineTo(innerEnd.dx, innerEnd.dy);
  corner(path, at(c, ri + rho, theta1 - ai), rho, innerEnd, at(c, ri, theta1 - ai));
  path.arcTo(circle(c, ri), theta1 - ai, -(s - 2 * ai), false);
  corner(path, at(c, ri + rho, theta + ai), rho, at(c, ri, theta + ai), at(c, ei, theta));
  path.close();
  return path;
}

std::vector<ChartShape> buildRadial(ChartKind kind, const ChartData& data, const ChartStyleSpec& style,
                                    const ChartFrame& frame) {
  // The negated comparisons also refuse a side that is NaN.
  if (!(frame.plot.width() > 0) || !(frame.plot.height() > 0) || data.series().empty()) return {};
  Builder b{data, style, frame};
  switch (kind) {
    case ChartKind::pie: b.pie(false); break;
    case ChartKind::donut: b.pie(true); break;
    case ChartKind::radialBar: b.radialBar(); break;
    case ChartKind::progressRing: b.ring(); break;
    case ChartKind::gauge: b.gauge(); break;
    default: return {};
  }
  return clampChartText(std::move(b.shapes), frame.size);
}

}  // namespace kestrune

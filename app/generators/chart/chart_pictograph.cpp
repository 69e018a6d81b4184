/*
 * Lays out one value as a row or grid of equal glyphs and returns the shapes for drawing. The
 * value's share of the maximum becomes a number of filled glyphs, which may end in a fraction.
 * Room for the value text is taken off the plot first, then the grid is fitted to what remains and
 * each glyph gets its ink. The glyph outlines are given as fractions of their box, so they scale
 * with the cell.
 */
#include "app/generators/chart/chart_pictograph.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/generators/chart/chart_format.h"
#include "app/generators/chart/chart_text.h"

namespace kestrune {


toolkit::Path chartGlyphPath(ChartGlyph glyph, const toolkit::Rect& box) {
  const double L = box.left, T = box.top, W = box.width(), H = box.height(), cx = L + 0.5 * W;
  toolkit::Path path;
  switch (glyph) {
    case ChartGlyph::person:
      // The head's radius depends on the width only, so it stays a circle.
      path.addOval(toolkit::Rect::fromCircle({cx, T + 0.2 * H}, 0.17 * W));
      path.addRRect(toolkit::RRect::fromRectAndCorners(toolkit::Rect::fromLTRB(L + 0.2 * W, T + 0.42 * H, L + 0.8 * W, T + 0.98 * H),
                                                       {0.28 * W, 0.28 * W}, {0.28 * W, 0.28 * W}, {0.06 * W, 0.06 * W},
                                                       {0.06 * W, 0.06 * W}));
      break;
    case ChartGlyph::circle:
      path.addOval(toolkit::Rect::fromLTRB(L + 0.05 * W, T + 0.05 * H, L + 0.95 * W, T + 0.95 * H));
      break;
    case ChartGlyph::square:
      path.addRRect(toolkit::RRect::fromRectXY(toolkit::Rect::fromLTRB(L + 0.08 * W, T + 0.08 * H, L + 0.92 * W, T + 0.92 * H),
                                               0.12 * W, 0.12 * W));
      break;
    case ChartGlyph::star:
      for (int k = 0; k < 10; ++k) {
        // Ten points 36 degrees apart, alternating between outer and inner radius. The start at
        // -90 degrees points up, because y grows downwards.
        const double angle = k * std::numbers::pi / 5 - std::numbers::pi / 2;
        const double r = (k % 2 == 0 ? 0.47 : 0.2) * W;
        const double x = cx + r * std::cos(angle), y = T + 0.53 * H + r * std::sin(angle);
        if (k == 0) {
          path.moveTo(x, y);
        } else {
          path.lineTo(x, y);
        }
      }
      path.close();
      break;
    case ChartGlyph::heart:
      // Runs from the bottom tip up the left lobe into the dip at 0.28 of the height, then back
      // over the right lobe. The right curves mirror the left ones about the middle (0.1 and 0.9,
      // 0.26 and 0.74), so change them in pairs.
      path.moveTo(cx, T + 0.9 * H);
      path.cubicTo(L + 0.1 * W, T + 0.62 * H, L + 0.02 * W, T + 0.3 * H, L + 0.26 * W, T + 0.15 * H);
      path.cubicTo(L + 0.4 * W, T + 0.06 * H, cx, T + 0.2 * H, cx, T + 0.28 * H);
      path.cubicTo(cx, T + 0.2 * H, L + 0.6 * W, T + 0.06 * H, L + 0.74 * W, T + 0.15 * H);
      path.cubicTo(L + 0.98 * W, T + 0.3 * H, L + 0.9 * W, T + 0.62 * H, cx, T + 0.9 * H);
      path.close();
      break;
  }
  return path;
}

std::vector<ChartShape> buildPictograph(const ChartData& data, const ChartStyleSpec& style, const ChartFrame& frame) {
  std::vector<ChartShape> shapes;
  const std::optional<double> value = data.firstValue();
  const toolkit::Rect plot = frame.plot;
  // Written as !(x > 0) so that a NaN size is turned away too.
  if (!value || !(plot.width() > 0) || !(plot.height() > 0)) return shapes;
  const double a = frame.textSize;
  // At least one glyph, so the loops below find a column count; at most 100 bounds the work.
  const int n = std::clamp(style.glyphCount, 1, 100);
  const double f = std::clamp(*value / data.effectiveMax(), 0.0, 1.0);
  const double filled = f * n;

  toolkit::Rect area = plot;
  if (style.showValues) {
    ChartTextShape text;
    text.ink = ChartInk::label;
    text.text = formatChartValue(style, *value);
    text.position = {plot.center().dx, plot.bottom};
    text.anchor = ChartAnchor::bottomCenter;
    text.fontSize = 1.8 * a;
    text.weight = 700;
    text.maxWidth = plot.width();
    shapes.push_back(text);
    // Takes more than the font size of 1.8, which leaves a gap between grid and text.
    area.bottom -= 2.4 * a;
  }
  const double h = area.height();
  // With too little height left, the value text stands alone.
  if (h > 1) {
    int columns = 1;
    double cell = 0;
    for (int c = 1; c <= n; ++c) {
      // Rounds up: 10 glyphs in 3 columns need 4 rows.
      const int rows = (n + c - 1) / c;
      const double size = std::min(area.width() / c, h / rows);
      // In a 300 by 300 area with 10 glyphs, 3 columns give min(100, 75) = 75 and 4 columns give
      // min(75, 100) = 75. The strict comparison keeps the 3.
      if (size > cell) {
        cell = size;
        columns = c;
      }
    }
    const int rows = (n + columns - 1) / columns;
    const toolkit::Offset centre = area.center();
    for (int k = 0; k < n; ++k) {
      const int column = k % columns, row = k / columns;
      // The grid is centred as a whole, so an incomplete last row starts at the left.
      const toolkit::Offset at{centre.dx - columns * cell / 2 + column * cell + cell / 2,
                               centre.dy - rows * cell / 2 + row * cell + cell / 2};
      const toolkit::Rect box = toolkit::Rect::fromCenter(at, 0.82 * cell, 0.82 * cell);
      ChartPathShape glyph;
      glyph.path = chartGlyphPath(style.glyph, box);
      // With 3.7 filled, glyphs 0 to 2 take the series ink, glyph 3 is split and the rest take the
      // track.
      if (k + 1 <= filled) {
        glyph.ink = ChartInk::series;
        shapes.push_back(glyph);
      } else if (filled <= k) {
        glyph.ink = ChartInk::track;
        shapes.push_back(glyph);
      } else {
        // The whole glyph goes down in the track ink, then again in the series ink under a clip.
        // The order matters, as the second must lie on top.
        glyph.ink = ChartInk::track;
        shapes.push_back(glyph);
        const toolkit::Rect bounds = glyph.path.getBounds();
        glyph.ink = ChartInk::series;
        // Measured along the glyph's own bounds, not its box. A person spans 0.2 to 0.8 of the
        // box, so 0.7 filled cuts at 0.62 of it.
        glyph.clip = toolkit::Rect::fromLTRB(box.left, box.top, bounds.left + bounds.width() * (filled - k), box.bottom);
        shapes.push_back(glyph);
      }
    }
  }
  return clampChartText(std::move(shapes), frame.size);
}

}  // namespace kestrune

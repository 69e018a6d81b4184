/*
 * Turns a laid-out list of chart shapes into canvas calls. For each shape the ink is first
 * resolved to a concrete fill, then one of three helpers draws it by its variant type. The
 * rectangle and path helpers build their paint the same way, with a gradient laid over the shape's
 * own bounds, while text is reduced to one colour. Nothing is kept between shapes, so the list
 * order alone decides what covers what.
 */
#include "app/generators/chart/chart_painter.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/generators/chart/chart_text.h"
#include "app/layers/line/vector_paint.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paragraph.h"

namespace kestrune {

namespace {

// A solid fill's colour, or a gradient's first stop (transparent without stops).
Color baseColorOf(const FillStyle& fill) {
  if (const auto* solid = dynamic_cast<const SolidFill*>(&fill)) return solid->color;
  if (const auto* gradient = dynamic_cast<const GradientFill*>(&fill)) {
    if (!gradient->stops.empty()) return gradient->stops.front().color;
  }
  return Color{0, 0, 0, 0};
}

// Undoes the sRGB transfer curve for a channel in 0..1, since luminance weights apply to linear
// light: 0.5 becomes about 0.214.
double linearChannel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// The weights add up to 1, so black gives 0 and white 1. Alpha plays no part.
double relativeLuminanceOf(const Color& c) {
  return 0.2126 * linearChannel(c.r) + 0.7152 * linearChannel(c.g) + 0.0722 * linearChannel(c.b);
}

// The fill laid over the box at the opacity: a solid colour with its alpha scaled, or the
// gradient's shader drawn at that alpha.
toolkit::Paint paintOf(const FillStyle& fill, double opacity, const toolkit::Rect& box) {
  toolkit::Paint paint;
  applyFillToPaint(fill, box, paint);
  const double alpha = std::clamp(opacity, 0.0, 1.0);
  // Multiplies into the alpha the fill already has, so a colour at 0.5 drawn at opacity 0.5 ends
  // at 0.25.
  if (alpha < 1) paint.color = paint.color.withOpacity(paint.color.opacity() * alpha);
  return paint;
}

void paintRRect(toolkit::Canvas& canvas, const ChartRRectShape& shape, const FillStylePtr& fill) {
  const auto* gradient = dynamic_cast<const GradientFill*>(fill.get());
  if (shape.gradientTurn != 0 && gradient && gradient->type == GradientType::linear) {
    // The turn goes into a copy because the fill is shared with the style, and other shapes may
    // draw with it unturned.
    const GradientFill turned = gradient->copyWith({.angle = gradient->angle + shape.gradientTurn});
    canvas.drawRRect(shape.rrect, paintOf(turned, shape.opacity, shape.rrect.outerRect()));
    return;
  }
  canvas.drawRRect(shape.rrect, paintOf(*fill, shape.opacity, shape.rrect.outerRect()));
}

void paintPath(toolkit::Canvas& canvas, const ChartPathShape& shape, const FillStyle& fill) {
  // The gradient box is the whole path's bounds even when a clip follows, so a clipped shape shows
  // the same colours as the matching part of an unclipped one.
  toolkit::Paint paint = paintOf(fill, shape.opacity, shape.path.getBounds());
  if (shape.stroke) {
    paint.style = toolkit::PaintingStyle::stroke;
    paint.strokeWidth = shape.strokeWidth;
    paint.strokeCap = shape.roundCap ? toolkit::StrokeCap::round : toolkit::StrokeCap::butt;
    paint.strokeJoin = toolkit::StrokeJoin::round;
  }
  if (!shape.clip) {
    canvas.drawPath(shape.path, paint);
    return;
  }
  // Without the save and restore the clip would stay on the canvas and cut every later shape.
  canvas.save();
  canvas.clipRect(*shape.clip, toolkit::ClipOp::intersect, true);
  canvas.drawPath(shape.path, paint);
  canvas.restore();
}

void paintText(toolkit::Canvas& canvas, const ChartTextShape& shape, const FillStyle& fill,
               const std::string& fontFamily) {
  const Color centre = chartFillCentre(fill);
  const Color color = centre.withAlpha(centre.a * std::clamp(shape.opacity, 0.0, 1.0));
  std::shared_ptr<const toolkit::Paragraph> paragraph =
      buildChartParagraph(shape.text, fontFamily, color, shape.weight, shape.fontSize, shape.maxWidth);
  // The inner max keeps the upper bound from dropping below the lower one, which std::clamp
  // requires.
  const double w = std::clamp(paragraph->maxIntrinsicWidth(), 0.0, std::max(shape.maxWidth, 0.0));
  const double h = paragraph->height();
  // The fraction says which point of the text box sits on the position: at 0.5 a text 40 wide
  // starts 20 to the left of it.
  const toolkit::Offset at = chartAnchorFraction(shape.anchor);
  canvas.drawParagraph(std::move(paragraph),
                       toolkit::Offset(shape.position.dx - at.dx * w, shape.position.dy - at.dy * h));
}

}  // namespace

Color chartFillCentre(const FillStyle& fill) {
  if (const auto* gradient = dynamic_cast<const GradientFill*>(&fill)) return gradient->sampleAt({0.5, 0.5});
  return baseColorOf(fill);
}

Color chartInkOn(Color color) {
  const double l = relativeLuminanceOf(color);
  const double dark = relativeLuminanceOf(Color::fromArgb(kChartDarkInk));
  // WCAG contrast ratio, lighter over darker with 0.05 added to both. For mid grey (luminance
  // about 0.214) the dark ink gives about 4.15 and white about 3.98, so the dark ink wins
  // narrowly.
  const double darkContrast = (l + 0.05) / (dark + 0.05);
  const double whiteContrast = 1.05 / (l + 0.05);
  return darkContrast <= whiteContrast ? Color::fromArgb(0xFFFFFFFF) : Color::fromArgb(kChartDarkInk);
}

FillStylePtr chartInkFill(const ChartShapeInk& shape, const ChartStyleSpec& style) {
  switch (shape.ink) {
    case ChartInk::series:
      return style.paletteAt(shape.series);
    case ChartInk::track:
      return style.track;
    case ChartInk::label:
      return style.labelColor;
    case ChartInk::grid: {
      const Color base = baseColorOf(*style.labelColor);
      return std::make_shared<const SolidFill>(base.withAlpha(base.a * 0.18));
    }
    case ChartInk::onSeries:
      return std::make_shared<const SolidFill>(chartInkOn(chartFillCentre(*style.paletteAt(shape.series))));
  }
  // Reached only by a value outside the enumerators, as each case returns.
  return style.labelColor;
}

void paintChartGeometry(toolkit::Canvas& canvas, const ChartGeometry& geometry, const ChartStyleSpec& style) {
  for (const ChartShape& shape : geometry.shapes) {
    // Holding the pointer here keeps the fills made on the spot for grid and onSeries alive until
    // the shape is drawn.
    const FillStylePtr fill = chartInkFill(chartShapeInk(shape), style);
    if (const auto* rrect = std::get_if<ChartRRectShape>(&shape)) {
      paintRRect(canvas, *rrect, fill);
    } else if (const auto* path = std::get_if<ChartPathShape>(&shape)) {
      paintPath(canvas, *path, *fill);
    } else if (const auto* text = std::get_if<ChartTextShape>(&shape)) {
      paintText(canvas, *text, *fill, style.fontFamily);
    }
  }
}

}  // namespace kestrune

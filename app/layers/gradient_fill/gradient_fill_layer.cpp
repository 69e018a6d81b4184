/*
 * Fills a layer's box with its gradient ramp. render takes the axis from GradientPlacement, offers
 * it with the ramp to the installed shader hook, and falls back to a canvas gradient when the hook
 * is empty or gives no shader. The fallback turns the colour stops into parallel colour and
 * position lists. The hook is one process-wide value shared by the layers, so replacing it changes
 * how they draw from the next render on.
 */
#include "app/layers/gradient_fill/gradient_fill_layer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/layers/base/layer_rects.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {
namespace {

// The static is built on the first call, so the hook can be set or read at any point of start-up.
GradientRampShaderHook& shaderHook() {
  static GradientRampShaderHook hook;
  return hook;
}

// p held to 0..1; a position that is not finite reads as 0.
double unitPosition(double p) { return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0; }

bool isFiniteOffset(toolkit::Offset p) { return std::isfinite(p.dx) && std::isfinite(p.dy); }

}  // namespace

// The absolute values let a flipped rectangle keep its size. NaN fails the comparison and gives 1,
// as zero does.
double GradientPlacement::referenceLengthOf(const toolkit::Rect& rect) {
  const double length = std::max(std::abs(rect.width()), std::abs(rect.height()));
  return length > 0 ? length : 1;
}

// For a 200 x 100 box, origin (0.5, 0.5), 90 degrees and scale 1, the start is (100, 50), the
// length 200 and the end (100, 250).
GradientAxis GradientPlacement::pointsFor(const toolkit::Rect& rect, Point origin, double angleDeg, double scale) {
  const toolkit::Offset start(rect.left + rect.width() * origin.x, rect.top + rect.height() * origin.y);
  const double length = referenceLengthOf(rect) * scale;
  const double theta = angleDeg * std::numbers::pi / 180;
  return {start, start + toolkit::Offset(std::cos(theta) * length, std::sin(theta) * length)};
}

// Passing nullptr empties the hook, which render then skips.
void setGradientRampShaderHook(GradientRampShaderHook hook) { shaderHook() = std::move(hook); }

GradientFillLayer::GradientFillLayer(LayerCommon common, double opacity, GradientRamp ramp, GradientShape shape,
                                     Point origin, double angleDeg, double scale, bool reverse, bool dither,
                                     GradientFillOptions options)
    : EditorLayer(std::move(common)),
      ramp(std::move(ramp)),
      shape(shape),
      origin(origin),
      angleDeg(angleDeg),
      scale(scale),
      aspect(options.aspect),
      reverse(reverse),
      dither(dither),
      layerMask(std::move(options.mask)) {
  // The base was already built from `common`, so this assignment has the last word on opacity.
  this->opacity = opacity;
}

GradientAxis GradientFillLayer::points() const {
  return GradientPlacement::pointsFor(canvasRect(bounds()), origin, angleDeg, scale);
}

void GradientFillLayer::render(toolkit::Canvas& canvas, toolkit::Size) const {
  const toolkit::Rect box = canvasRect(bounds());
  if (box.isEmpty()) return;
  const GradientAxis axis = points();
  // A placement that is not finite has no gradient to draw.
  if (!isFiniteOffset(axis.first) || !isFiniteOffset(axis.second)) return;
  if (const GradientRampShaderHook& hook = shaderHook()) {
    if (std::optional<toolkit::Shader> shader = hook(ramp, shape, axis.first, axis.second, reverse, dither, aspect)) {
      toolkit::Paint paint;
      paint.shader = std::move(*shader);
      canvas.drawRect(box, paint);
      return;
    }
  }
  _paintFallback(canvas, axis);
}

GradientFillLayer::FallbackStops GradientFillLayer::fallbackStops() const {
  FallbackStops out;
  for (const RampColorStop& stop : ramp.colorStops()) {
    const double q = unitPosition(stop.position);
    // The colour is taken at the unreversed position; reversal moves only where it is placed.
    const Rgb rgb = ramp.colorAt(q);
    out.colors.emplace_back(Color{ramp.opacityAt(q), rgb.r, rgb.g, rgb.b}.toArgb());
    out.positions.push_back(unitPosition(reverse ? 1 - stop.position : stop.position));
  }
  // Mirroring leaves the positions descending: stops at 0.2 and 1.0 become 0.8 and 0.0. Turning
  // both lists round restores rising order, 0.0 then 0.8, and keeps each colour with its position.
  if (reverse) {
    std::reverse(out.colors.begin(), out.colors.end());
    std::reverse(out.positions.begin(), out.positions.end());
  }
  return out;
}

void GradientFillLayer::_paintFallback(toolkit::Canvas& canvas, const GradientAxis& axis) const {
  const toolkit::Rect box = canvasRect(bounds());
  FallbackStops stops = fallbackStops();
  if (stops.colors.empty()) return;  // transparent
  toolkit::Paint paint;
  if (stops.colors.size() == 1) {
    paint.color = stops.colors.front();
    canvas.drawRect(box, paint);
    return;
  }
  const auto [start, end] = axis;
  switch (shape) {
    case GradientShape::radial:
    case GradientShape::diamond:
      // Circles stand in for the diamond; the axis gives just the radius, so its angle has no
      // effect here.
      paint.shader = toolkit::Shader::radial(start, (end - start).distance(), std::move(stops.colors),
                                             std::move(stops.positions));
      break;
    case GradientShape::angle:
      paint.shader = toolkit::Shader::sweep(start, std::move(stops.colors), std::move(stops.positions));
      break;
    case GradientShape::linear:
    case GradientShape::reflected:
      paint.shader = toolkit::Shader::linear(start, end, std::move(stops.colors), std::move(stops.positions));
      break;
  }
  canvas.drawRect(box, paint);
}

EditorLayerPtr GradientFillLayer::copyWith(const LayerCommonChanges& changes) const { return copyWith(changes, {}); }

std::shared_ptr<const GradientFillLayer> GradientFillLayer::copyWith(const LayerCommonChanges& changes,
                                                                     const GradientFillChanges& own) const {
  auto copy = copiedWith(*this, changes, MaterialInCopies::ignored);
  if (own.ramp) copy->ramp = *own.ramp;
  // Tested before own.mask, so clearing wins when both are given.
  if (own.clearMask) {
    copy->layerMask.reset();
  } else if (own.mask) {
    copy->layerMask = *own.mask;
  }
  return copy;
}

}  // namespace kestrune

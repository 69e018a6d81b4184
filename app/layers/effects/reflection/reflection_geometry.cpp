/*
 * Reduces reflection settings to plain coordinates, for one reflection or for a whole effect list.
 * The single-reflection functions place the axis or pivot, and the rectangle is then built from an
 * axis and centre passed in by the caller. The list functions first drop null, disabled and
 * other-kind effects, then turn what remains into cut lines or planes. Both routes share one
 * clamped waterline height, while a waterline of 1 or more is tested separately.
 */
#include "app/layers/effects/reflection/reflection_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrune {

namespace {

// The waterline's height inside the layer rectangle.
double waterlineYIn(const ReflectionFields& reflection, const toolkit::Rect& layerRect) {
  return layerRect.top + std::clamp(reflection.waterline, 0.0, 1.0) * layerRect.height();
}

// The result is borrowed from `effect`, so it is valid only while something still owns that
// effect.
const ReflectionEffect* enabledReflection(const LayerEffectPtr& effect) {
  if (!effect || !effect->isEnabled) return nullptr;
  return dynamic_cast<const ReflectionEffect*>(effect.get());
}

}  // namespace

double reflectionRadians(double degrees) { return degrees * std::numbers::pi / 180.0; }

bool hasTiltedReflectionSettings(const ReflectionFields& reflection) {
  return !(reflection.perspective == 0) || !(reflection.stretch == 1) || !(reflection.skew == 0);
}

bool hasTiltedWaterline(const EffectList& effects) {
  for (const LayerEffectPtr& e : effects) {
    const ReflectionEffect* reflection = enabledReflection(e);
    if (reflection != nullptr && reflection->waterlineAngle != 0) return true;
  }
  return false;
}

double reflectionAxisFor(const ReflectionFields& reflection, toolkit::Offset bodyOffset,
                         const toolkit::Rect& layerRect, double bodyImageHeight) {
  // The body image can end below the layer rectangle: offset 18 plus height 90 gives 108 where the
  // layer stops at 100.
  if (reflection.waterline >= 1) return bodyOffset.dy + bodyImageHeight;
  return waterlineYIn(reflection, layerRect);
}

toolkit::Offset reflectionPivotFor(const ReflectionFields& reflection, const toolkit::Rect& layerRect, double bottom) {
  const double x = layerRect.center().dx;
  if (reflection.waterline >= 1) return {x, bottom};
  return {x, waterlineYIn(reflection, layerRect)};
}

std::optional<toolkit::Rect> reflectionRectFor(const ReflectionFields& reflection, toolkit::Offset bodyOffset,
                                                double bodyImageWidth, double axis, double centerX) {
  const double ox = bodyOffset.dx;
  const double d = axis - bodyOffset.dy;
  if (!(d > 0)) return std::nullopt;
  // The argument order matters: with 0.0 first, a NaN stretch becomes 0. A negative stretch also
  // becomes 0, which keeps the upper bound of the clamp below from dropping under its lower one.
  const double st = std::max(0.0, reflection.stretch);
  const double reach = d * st;
  const double reflected = reflection.length * reach;
  const double height = std::clamp(reflected, 0.0, reach);  // a NaN stays NaN and draws nothing
  if (!(height > 0)) return std::nullopt;
  double perspectiveMargin = 0;
  if (reflection.perspective > 0) {
    // The edge farther from `centerX` sets the margin for both sides: width 20 from 0, centre 4
    // and perspective 0.5 give 0.25 x 16 = 4.
    perspectiveMargin =
        reflection.perspective * 0.5 * std::max({0.0, centerX - ox, ox + bodyImageWidth - centerX});
  }
  const double rippleMargin = reflection.style == ReflectionStyle::mirror ? 0 : std::max(0.0, reflection.ripple);
  // The deepest row shifts farthest, and the absolute value widens both sides whichever way the
  // skew leans.
  const double skewMargin =
      reflection.skew != 0 ? std::abs(std::tan(reflectionRadians(reflection.skew))) * height : 0;
  const double m = rippleMargin + skewMargin + perspectiveMargin;
  const double top = axis + reflection.gap;
  return toolkit::Rect::fromLTRB(ox - m, top, ox + bodyImageWidth + m, top + height);
}

std::optional<double> submergeLineFor(const EffectList& effects, const toolkit::Rect& layerRect) {
  std::optional<double> highest;
  for (const LayerEffectPtr& e : effects) {
    const ReflectionEffect* reflection = enabledReflection(e);
    if (reflection == nullptr || !(reflection->waterline < 1)) continue;
    const double y = waterlineYIn(*reflection, layerRect);
    // y grows downwards, so the smallest is the highest: waterlines 0.7 and 0.5 in a layer from
    // 100 to 200 give 150.
    if (!highest || y < *highest) highest = y;
  }
  return highest;
}

std::vector<SubmergePlane> submergePlanesFor(const EffectList& effects, const toolkit::Rect& layerRect,
                                             double bodyBottom) {
  std::vector<SubmergePlane> planes;
  for (const LayerEffectPtr& e : effects) {
    const ReflectionEffect* reflection = enabledReflection(e);
    if (reflection == nullptr) continue;
    // A flat waterline below 1 still yields a plane, with angle 0, so flat and tilted cuts share
    // one list.
    if (reflection->waterline >= 1 && reflection->waterlineAngle == 0) continue;
    planes.push_back({reflectionRadians(reflection->waterlineAngle),
                      reflectionPivotFor(*reflection, layerRect, bodyBottom)});
  }
  return planes;
}

}  // namespace kestrune

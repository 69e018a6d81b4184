/*
 * Computes how far enabled effects paint beyond the body and how a layer's two opacities are split
 * between painter and effect renderer. effectOutwardReach asks reachOf for each enabled effect and
 * keeps the largest answer. Extrude and bevel also need the whole list, because strokes beside
 * them push their outer edge further out. Reflections need the body's size as well, and a tilted
 * waterline is worked out in a turned frame. The alpha functions all rest on separatesFill, so
 * both sides make the same choice.
 */
#include "app/layers/effects/reach/effect_reach.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "app/layers/editor_layer.h"
#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "app/layers/effects/kinds/extrude_effect.h"
#include "app/layers/effects/kinds/glow_effects.h"
#include "app/layers/effects/kinds/reflection_effect.h"
#include "app/layers/effects/kinds/shadow_effects.h"
#include "app/layers/effects/kinds/stroke_effect.h"

namespace kestrune {

namespace effect_reach_detail {

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// The outer edge of the first enabled stroke, unclamped; 0 without one.
double firstStrokeOuterEdge(const EffectList& effects) {
  // The first enabled stroke in list order decides, even when a later one reaches further;
  // outwardStrokeReach takes the largest instead.
  for (const LayerEffectPtr& e : effects) {
    if (!e->isEnabled) continue;
    if (const auto* stroke = dynamic_cast<const StrokeEffect*>(e.get())) return strokeOuterEdge(*stroke);
  }
  return 0;
}

double bevelReach(const BevelEmbossEffect& bevel, const EffectList& effects) {
  const double band = bevelOutwardBand(bevel, firstStrokeOuterEdge(effects));
  // The margin is added even when the band is 0, so an inner bevel with soften 4 still reaches 1.5
  // x 4 + 2 + 1 = 9.
  const double blurMargin = bevel.soften > 0 ? 1.5 * bevel.soften + 2 : 0;
  if (band > 0 || blurMargin != 0) return band + blurMargin + 1;
  return 0;
}

double reflectionReach(const ReflectionEffect& r, double h, double w) {
  const double above = reflectionAboveWaterHeight(r.waterline, h);
  const double ripple = r.style == ReflectionStyle::mirror ? 0 : r.ripple;
  const double skew = r.skew != 0 ? std::abs(std::tan(radians(r.skew))) : 0;
  if (r.waterlineAngle == 0) {
    const double reflected = r.length * above * r.stretch;
    // The first term is the overshoot below the body, the second the overshoot above it when a
    // negative gap lifts the reflection past the top. With height 100, waterline 0.5, gap 20 and
    // stretch 2, the reflection is 100 long and ends 20 + 100 - 50 = 70 below.
    const double vertical = std::max(r.gap + reflected - (h - above), -(r.gap + above)) + ripple;
    // Skew shifts the far end sideways in proportion to the reflected length, so it adds nothing
    // when nothing is reflected.
    const double horizontal = ripple + skew * reflected + (r.perspective > 0 ? 0.25 * r.perspective * w : 0);
    return std::max(vertical, horizontal);
  }
  const double theta = radians(r.waterlineAngle);
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double x0 = w / 2;
  constexpr double inf = std::numeric_limits<double>::infinity();
  double xmin = inf, xmax = -inf, ymin = inf;
  // Turns the body's corners about the waterline's middle by the negative angle, which makes the
  // waterline horizontal. The box around them then gives the reflection's width and the height
  // above the water.
  for (const auto& [x, y] : std::array<std::pair<double, double>, 4>{{{0, 0}, {w, 0}, {0, h}, {w, h}}}) {
    const double X = x - x0;
    const double Y = y - above;
    const double rx = X * c + x0 + Y * s;
    const double ry = above - X * s + Y * c;
    xmin = std::min(xmin, rx);
    xmax = std::max(xmax, rx);
    ymin = std::min(ymin, ry);
  }
  // Only the part above the water is reflected, so the lowest corner is not needed.
  const double depth = std::max(0.0, above - ymin);
  const double perspectiveMargin = r.perspective > 0 ? 0.5 * r.perspective * std::max(x0 - xmin, xmax - x0) : 0;
  const double reflected = r.length * depth * r.stretch;
  const double grow = skew * reflected + ripple + perspectiveMargin;
  const double left = xmin - grow;
  const double right = xmax + grow;
  const double top = r.gap + above - ripple;
  const double bottom = r.gap + above + reflected + ripple;
  double reach = 0;
  for (const auto& [x, y] : std::array<std::pair<double, double>, 4>{{{left, top}, {right, top}, {left, bottom},
                                                                       {right, bottom}}}) {
    const double X = x - x0;
    const double Y = y - above;
    // Turns the grown box back by the positive angle, the inverse of the rotation above. The signs
    // of the s terms must stay opposite in the two loops, or the box lands on the wrong side.
    const double bx = X * c + x0 - Y * s;
    const double by = X * s + above + Y * c;
    // The four terms are the overshoots left, right, above and below; starting from 0 keeps a
    // corner inside the body from counting.
    reach = std::max({reach, -bx, bx - w, -by, by - h});
  }
  return reach;
}

double reachOf(const LayerEffect& effect, const EffectList& effects, double h, double w) {
  if (const auto* stroke = dynamic_cast<const StrokeEffect*>(&effect)) return std::max(0.0, strokeOuterEdge(*stroke));
  if (const auto* shadow = dynamic_cast<const DropShadowEffect*>(&effect)) {
    // Blur counts three times and the offset by its length in every direction, so blur 8 with
    // offset (0, 4) gives 24 + 4 + 4 = 32.
    return 3 * shadow->blur + shadow->spread + std::hypot(shadow->offset.dx, shadow->offset.dy) + 4;
  }
  if (const auto* glow = dynamic_cast<const OuterGlowEffect*>(&effect)) return 3 * glow->blur + glow->spread + 4;
  if (const auto* extrude = dynamic_cast<const ExtrudeEffect*>(&effect)) {
    // The extrusion starts from the outermost enabled stroke: depth 10 with a 4 wide outside
    // stroke reaches 10 + 4 + 2 = 16.
    return extrude->depth + outwardStrokeReach(effects) + 2;
  }
  if (const auto* bevel = dynamic_cast<const BevelEmbossEffect*>(&effect)) return bevelReach(*bevel, effects);
  if (const auto* reflection = dynamic_cast<const ReflectionEffect*>(&effect)) return reflectionReach(*reflection, h, w);
  return 0;  // inner shadow, inner glow, satin, colour overlay
}

}  // namespace effect_reach_detail

double strokeOuterEdge(const StrokeEffect& stroke) {
  switch (stroke.position) {
    case StrokePosition::inside: return stroke.offset;
    case StrokePosition::outside: return stroke.offset + stroke.width;
    case StrokePosition::center: return stroke.offset + stroke.width / 2;
  }
  return stroke.offset;
}

double outwardStrokeReach(const EffectList& effects) {
  double reach = 0;
  for (const LayerEffectPtr& e : effects) {
    if (!e->isEnabled) continue;
    if (const auto* stroke = dynamic_cast<const StrokeEffect*>(e.get())) reach = std::max(reach, strokeOuterEdge(*stroke));
  }
  return reach;
}

double bevelOutwardBand(const BevelEmbossEffect& bevel, double strokeOuterEdge) {
  switch (bevel.style) {
    case BevelStyle::inner: return 0;
    case BevelStyle::outer: return bevel.size;
    case BevelStyle::emboss:
    case BevelStyle::pillow: return bevel.size / 2;
    // The edge is negative for a stroke pulled inside the body, which leaves no outward band.
    case BevelStyle::strokeEmboss: return std::max(0.0, strokeOuterEdge);
  }
  return 0;
}

double reflectionAboveWaterHeight(double waterline, double height) { return std::clamp(waterline, 0.0, 1.0) * height; }

double effectOutwardReach(const EffectList& effects, double height, double width) {
  double reach = 0;
  for (const LayerEffectPtr& e : effects) {
    if (!e->isEnabled) continue;
    const double r = effect_reach_detail::reachOf(*e, effects, height, width);
    if (r > reach) reach = r;  // NaN never wins
  }
  return reach;
}

bool separatesFill(const EditorLayer& layer) { return layer.material != nullptr || layer.hasActiveEffects(); }

double compositeAlphaFor(const EditorLayer& layer) {
  // Together with bodyAlphaFor this yields opacity x fill opacity for the body in both cases. The
  // two must branch on the same test, or the fill opacity is applied twice or not at all.
  return separatesFill(layer) ? layer.opacity : layer.opacity * layer.fillOpacity;
}

double bodyAlphaFor(const EditorLayer& layer) { return separatesFill(layer) ? layer.fillOpacity : 1.0; }

}  // namespace kestrune

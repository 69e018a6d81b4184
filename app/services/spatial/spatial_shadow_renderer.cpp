/*
 * Works out which plane receives another's shadow and where that shadow falls, without drawing
 * anything. placementFor asks receiverFor for the nearest plane behind, then derives offset and
 * blur from the depth gap and the shorter side of the bounds. The hash at the end lets placements
 * serve as keys in unordered containers.
 */
#include "app/services/spatial/spatial_shadow_renderer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace kestrune {

const SpatialPlane* SpatialShadowRenderer::receiverFor(const SpatialPlane& plane,
                                                       const std::vector<SpatialPlane>& planes) {
  const SpatialPlane* best = nullptr;
  for (const SpatialPlane& other : planes) {
    // Written as a negated less-than so that a not-a-number depth is skipped too. Among planes of
    // equal depth the first in the list wins.
    if (other.layerId() == plane.layerId() || !(other.z() < plane.z())) continue;
    if (!best || other.z() > best->z()) best = &other;
  }
  return best;
}

std::optional<SpatialShadowPlacement> SpatialShadowRenderer::placementFor(const SpatialPlane& plane,
                                                                          const std::vector<SpatialPlane>& planes,
                                                                          const Rect& bounds,
                                                                          const SpatialStudioSettings& studio) {
  if (!studio.shadowsEnabled || !plane.castsShadow()) return std::nullopt;
  const SpatialPlane* receiver = receiverFor(plane, planes);
  if (!receiver) return std::nullopt;
  const double gap = std::clamp(std::abs(plane.z() - receiver->z()), 0.0, 2.0);
  const double shortest = std::min(bounds.width(), bounds.height());
  // The half turn throws the shadow away from the light: an angle of 0 gives an offset of (-reach,
  // 0). A gap of 0.5 and a shortest side of 1000 make a reach of 30.
  const double theta = (studio.lightAngleDegrees + 180) * std::numbers::pi / 180;
  const double reach = 0.06 * gap * shortest;
  const toolkit::Offset offset{std::cos(theta) * reach, std::sin(theta) * reach};
  const double softness = std::isnan(studio.shadowSoftness) ? 0 : std::clamp(studio.shadowSoftness, 0.0, 1.0);
  const double opacity = std::isnan(studio.shadowStrength) ? 0 : std::clamp(studio.shadowStrength, 0.0, 1.0);
  // The blur stops growing at a gap of 1, while the offset grows up to 2.
  const double blurSigma = softness * 0.03 * shortest * std::min(gap, 1.0);
  return SpatialShadowPlacement(receiver->layerId(), plane.layerId(), offset, blurSigma, opacity);
}

}  // namespace kestrune

std::size_t std::hash<kestrune::SpatialShadowPlacement>::operator()(
    const kestrune::SpatialShadowPlacement& p) const noexcept {
  std::size_t h = 17;
  // Multiplying before adding makes the order count, so swapping receiver and caster normally
  // changes the hash.
  auto mix = [&h](std::size_t v) { h = h * 31 + v; };
  mix(std::hash<std::string>{}(p.receiverLayerId()));
  mix(std::hash<std::string>{}(p.casterLayerId()));
  mix(std::hash<double>{}(p.offset().dx));
  mix(std::hash<double>{}(p.offset().dy));
  mix(std::hash<double>{}(p.blurSigma()));
  mix(std::hash<double>{}(p.opacity()));
  return h;
}

#pragma once
// Where spatial planes cast their soft contact shadows: each caster onto the nearest plane
// behind it, shifted away from the light and blurred by the gap between them. Stateless.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/core/geometry.h"
#include "app/layers/group/group_scene_specs.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

class SpatialShadowPlacement {
 public:
  SpatialShadowPlacement(std::string receiverLayerId, std::string casterLayerId, toolkit::Offset offset,
                         double blurSigma, double opacity)
      : receiverLayerId_(std::move(receiverLayerId)),
        casterLayerId_(std::move(casterLayerId)),
        offset_(offset),
        blurSigma_(blurSigma),
        opacity_(opacity) {}

  const std::string& receiverLayerId() const { return receiverLayerId_; }
  const std::string& casterLayerId() const { return casterLayerId_; }
  toolkit::Offset offset() const { return offset_; }  // layer units
  double blurSigma() const { return blurSigma_; }      // layer units
  double opacity() const { return opacity_; }          // 0..1

  // The same object, or equal fields (not-a-number is never equal).
  bool operator==(const SpatialShadowPlacement& other) const {
    return this == &other ||
           (receiverLayerId_ == other.receiverLayerId_ && casterLayerId_ == other.casterLayerId_ &&
            offset_.dx == other.offset_.dx && offset_.dy == other.offset_.dy && blurSigma_ == other.blurSigma_ &&
            opacity_ == other.opacity_);
  }

 private:
  std::string receiverLayerId_;
  std::string casterLayerId_;
  toolkit::Offset offset_;
  double blurSigma_;
  double opacity_;
};

class SpatialShadowRenderer {
 public:
  // Among the other planes behind this one (smaller "z"), the nearest; the earlier on equal
  // depth; none when nothing lies behind. The pointer points into `planes`.
  static const SpatialPlane* receiverFor(const SpatialPlane& plane, const std::vector<SpatialPlane>& planes);
  // The plane's shadow onto its receiver with shadows on and the plane casting; else none.
  static std::optional<SpatialShadowPlacement> placementFor(const SpatialPlane& plane,
                                                            const std::vector<SpatialPlane>& planes,
                                                            const Rect& bounds, const SpatialStudioSettings& studio);
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::SpatialShadowPlacement> {
  std::size_t operator()(const kestrune::SpatialShadowPlacement& p) const noexcept;
};

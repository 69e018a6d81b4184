#pragma once
// The contour-map program ("shaders/contour_map.frag"): reshapes an amount image (how far each
// pixel lies inside a glow or satin band) through the range, a contour's lookup strip and an
// inversion into the mask the glow and satin painters tint. One shared load for the process;
// a failed load is logged once and never retried, and render then answers none. Listeners are
// told when the program arrives. UI thread only.
#include <optional>

#include "app/imaging/shader_wrappers.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class ContourMapShader : public ShaderWrapper {
 public:
  static ContourMapShader& instance();

  // Completes when the load has ended, successfully or not (a failure is not passed on).
  QCoro::Task<void> preload();

  // A new mask of the amount image's size, or none while the program is not loaded. Floats:
  // width, height, 0 from the edge / 1 otherwise, range, 1 with a lookup, 1 inverted; samplers:
  // the amount (bilinear), the lookup (bilinear) or else the amount again (nearest).
  std::optional<toolkit::Image> render(bool fromEdge, const std::optional<toolkit::Image>& lookup,
                                       const toolkit::Image& amount, double range, bool invert = false) const;

 private:
  ContourMapShader();
};

}  // namespace kestrune

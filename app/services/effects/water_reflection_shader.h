#pragma once
// The ripple program ("shaders/water_reflection.frag"): the rippled, mirrored reflection of a
// part of the body drawn in one fragment pass. One shared load for the process, started at
// start-up and awaited by the export warm-up; a failed load is final and passed on to the
// callers that await it. Listeners are told when the program arrives. UI thread only.
#include <array>
#include <optional>

#include "app/imaging/shader_wrappers.h"
#include "app/layers/effects/kinds/reflection_effect.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class WaterReflectionShader : public ShaderWrapper {
 public:
  static WaterReflectionShader& instance();

  // A new image of `size` (rounded up) holding the rippled reflection of `source` (in
  // body-image pixels, its bottom edge on the waterline), owned by the caller; none while the
  // program is not loaded or when the size rounds up to nothing. `layerCenterXInOut` is the
  // centre x the rows widen about, from the output's left edge.
  std::optional<toolkit::Image> renderRipple(const toolkit::Rect& source, const toolkit::Image& body,
                                             const ReflectionFields& effect, toolkit::Size size,
                                             double layerCenterXInOut = 0) const;

  // The program's floats, in their order: output width and height, the source rectangle
  // (left, top, width, height), ripple, wavelength, the seed's three phases, the seed, the
  // body image's width and height, perspective, stretch, tan(skew) and the centre x.
  static std::array<double, 18> uniformsFor(const toolkit::Rect& source, const toolkit::Image& body,
                                            const ReflectionFields& effect, toolkit::Size size,
                                            double layerCenterXInOut);

 private:
  WaterReflectionShader();
};

}  // namespace kestrune

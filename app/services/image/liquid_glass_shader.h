#pragma once
// "shaders/liquid_glass.frag" (load once): the liquid glass of magnifier lenses and of liquid
// glass materials, built with its uniforms and samplers in the program's order.
#include <memory>

#include "app/imaging/shader_wrappers.h"
#include "app/layers/magnifier/magnifier_renderer.h"

namespace kestrune {

class LiquidGlassShader : public ShaderWrapper {
 public:
  static LiquidGlassShader& instance();
  // None while the program is not loaded. Floats: origin, size, uvOrigin, uvScale, refraction,
  // surface reach, edge highlight, dispersion, glyph surface (1 or 0), frost pixels (0 without
  // noise), frost grain, surface exponent. Samplers: the backdrop, the body, the noise (the
  // body again without noise, unfiltered).
  std::shared_ptr<toolkit::FragmentShader> buildShader(const LiquidGlassShaderInputs& inputs) const;

 private:
  LiquidGlassShader();
};

// The sampling a filter quality asks for: none reads the nearest texel, the others blend.
toolkit::SamplerFilter samplerFilterFor(toolkit::FilterQuality quality);

// Magnifier lenses draw through this program and the lens body cache.
void installMagnifierGlassHooks();

}  // namespace kestrune

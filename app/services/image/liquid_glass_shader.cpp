/*
 * Turns the inputs of one liquid glass draw into a shader and offers that to the magnifier
 * renderer through global hooks. buildShader takes a new shader from the ShaderWrapper base and
 * fills its float and sampler slots. The hooks look up the shader and lens body singletons at each
 * call, so installing them loads nothing by itself.
 */
#include "app/services/image/liquid_glass_shader.h"

#include "app/services/image/magnifier_lens_body_cache.h"
#include "toolkit/shaders/material_kernels.h"

namespace kestrune {

LiquidGlassShader& LiquidGlassShader::instance() {
  static LiquidGlassShader shader;
  return shader;
}

LiquidGlassShader::LiquidGlassShader()
    : ShaderWrapper("LiquidGlassShader", "shaders/liquid_glass.frag", ShaderLoadRule::loadOnce, false,
                    &toolkit::registerLiquidGlassKernel) {}

toolkit::SamplerFilter samplerFilterFor(toolkit::FilterQuality quality) {
  return quality == toolkit::FilterQuality::none ? toolkit::SamplerFilter::nearest : toolkit::SamplerFilter::linear;
}

std::shared_ptr<toolkit::FragmentShader> LiquidGlassShader::buildShader(const LiquidGlassShaderInputs& in) const {
  auto shader = newShader();
  if (!shader) return nullptr;
  // The position in this array is the uniform slot, so the order must stay that of the program.
  // Without noise the frost is 0, whatever frostPx says.
  const double floats[16] = {in.origin.dx,
                             in.origin.dy,
                             in.size.width,
                             in.size.height,
                             in.uvOrigin.dx,
                             in.uvOrigin.dy,
                             in.uvScale.dx,
                             in.uvScale.dy,
                             in.refraction,
                             in.surfaceReach,
                             in.edgeHighlight,
                             in.dispersion,
                             in.useGlyphSurface ? 1.0 : 0.0,
                             in.noise ? in.frostPx : 0.0,
                             in.frostGrainPx,
                             in.surfaceExponent};
  for (int i = 0; i < 16; ++i) shader->setFloat(i, floats[i]);
  shader->setImageSampler(0, in.backdrop, samplerFilterFor(in.backdropFilterQuality));
  shader->setImageSampler(1, in.body, samplerFilterFor(in.bodyFilterQuality));
  // The third slot is filled even without noise; the body stands in for it while the frost above
  // is 0.
  shader->setImageSampler(2, in.noise ? *in.noise : in.body, toolkit::SamplerFilter::nearest);
  return shader;
}

void installMagnifierGlassHooks() {
  setMagnifierGlassHooks(MagnifierGlassHooks{
      .programLoaded = [] { return LiquidGlassShader::instance().isLoaded(); },
      .lensBody = [](const toolkit::Rect& lens, ShapeType shape,
                     double cornerRadius) -> std::optional<toolkit::Image> {
        return MagnifierLensBodyCache::instance().obtain(lens, shape, cornerRadius);
      },
      .buildShader = [](const LiquidGlassShaderInputs& inputs) -> std::optional<toolkit::Shader> {
        auto shader = LiquidGlassShader::instance().buildShader(inputs);
        // A null shader means the program is not loaded, which the renderer receives as none.
        if (!shader) return std::nullopt;
        return toolkit::Shader::custom(std::move(shader));
      }});
}

}  // namespace kestrune

/*
 * Renders a rippled reflection through a fragment program into an image of its own. renderRipple
 * takes a new shader from the process-wide wrapper, fills its floats from uniformsFor, binds the
 * body as the sampler and draws one rectangle synchronously. Without a loaded program there is no
 * result, so callers have to cope with none.
 */
#include "app/services/effects/water_reflection_shader.h"

#include <cmath>

#include "app/layers/effects/reflection/reflection_geometry.h"
#include "app/layers/effects/reflection/water_wave.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/shaders/water_reflection_kernel.h"

namespace kestrune {

WaterReflectionShader& WaterReflectionShader::instance() {
  static WaterReflectionShader shader;
  return shader;
}

WaterReflectionShader::WaterReflectionShader()
    : ShaderWrapper("WaterReflectionShader", "shaders/water_reflection.frag", ShaderLoadRule::sharedLoad, true,
                    &toolkit::registerWaterReflectionKernel) {}

std::array<double, 18> WaterReflectionShader::uniformsFor(const toolkit::Rect& source, const toolkit::Image& body,
                                                          const ReflectionFields& effect, toolkit::Size size,
                                                          double layerCenterXInOut) {
  const std::array<double, 3> phases = waterSeedPhases(effect.seed);
  // Position is the contract here: renderRipple writes element i to float i, so a value inserted
  // or moved shifts what the program reads in the slots after it. The seed goes in twice, as its
  // three phases in 8 to 10 and as itself in 11.
  return {size.width,
          size.height,
          source.left,
          source.top,
          source.width(),
          source.height(),
          effect.ripple,
          effect.wavelength,
          phases[0],
          phases[1],
          phases[2],
          static_cast<double>(effect.seed),
          static_cast<double>(body.width()),
          static_cast<double>(body.height()),
          effect.perspective,
          effect.stretch,
          effect.skew == 0 ? 0.0 : std::tan(reflectionRadians(effect.skew)),
          layerCenterXInOut};
}

std::optional<toolkit::Image> WaterReflectionShader::renderRipple(const toolkit::Rect& source,
                                                                  const toolkit::Image& body,
                                                                  const ReflectionFields& effect, toolkit::Size size,
                                                                  double layerCenterXInOut) const {
  auto shader = newShader();
  if (!shader) return std::nullopt;
  // A width of 100.2 gives an image 101 px wide, while the fill and the uniforms keep 100.2, so
  // the fill ends within the last column. Zero, negative and NaN sizes fail the check below and
  // give none.
  const double width = std::ceil(size.width);
  const double height = std::ceil(size.height);
  if (!(width > 0) || !(height > 0)) return std::nullopt;
  const std::array<double, 18> floats = uniformsFor(source, body, effect, size, layerCenterXInOut);
  for (int i = 0; i < static_cast<int>(floats.size()); ++i) shader->setFloat(i, floats[i]);
  shader->setImageSampler(0, body, toolkit::SamplerFilter::nearest);
  return toolkit::drawToImageSync(static_cast<int>(width), static_cast<int>(height), [&](toolkit::Canvas& canvas) {
    toolkit::Paint paint;
    paint.color = toolkit::Color(0xFFFFFFFF);
    paint.shader = toolkit::Shader::custom(shader);
    canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, size.width, size.height), paint);
  });
}

}  // namespace kestrune

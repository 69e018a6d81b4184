/*
 * Runs the contour-map program over an amount image and draws the result into a new image of the
 * same size. Painters call render through the single instance, and preload lets them wait for the
 * program.
 */
#include "app/services/effects/contour_map_shader.h"

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/shaders/filter_kernels.h"

namespace kestrune {

ContourMapShader& ContourMapShader::instance() {
  static ContourMapShader shader;
  return shader;
}

ContourMapShader::ContourMapShader()
    : ShaderWrapper("ContourMapShader", "shaders/contour_map.frag", ShaderLoadRule::sharedLoad, true,
                    &toolkit::registerFilterKernels) {}

QCoro::Task<void> ContourMapShader::preload() {
  auto loading = ShaderWrapper::preload();
  // A failed load ends here as a normal completion, so whoever awaits this must ask the loader's
  // state, not catch an exception, to learn the outcome.
  try {
    co_await std::move(loading);
  } catch (...) {
    // Logged by the load; the passes draw without the effect.
  }
}

std::optional<toolkit::Image> ContourMapShader::render(bool fromEdge, const std::optional<toolkit::Image>& lookup,
                                                      const toolkit::Image& amount, double range, bool invert) const {
  auto shader = newShader();
  if (!shader || amount.isNull()) return std::nullopt;
  const int w = amount.width();
  const int h = amount.height();
  // The indices are a contract with the shader's uniform order, so adding or moving one means
  // changing both sides together.
  shader->setFloat(0, w);
  shader->setFloat(1, h);
  shader->setFloat(2, fromEdge ? 0.0 : 1.0);
  shader->setFloat(3, range);
  shader->setFloat(4, lookup ? 1.0 : 0.0);
  shader->setFloat(5, invert ? 1.0 : 0.0);
  shader->setImageSampler(0, amount, toolkit::SamplerFilter::linear);
  if (lookup) {
    shader->setImageSampler(1, *lookup, toolkit::SamplerFilter::linear);
  } else {
    // The second sampler is bound even without a lookup; float 4 is then 0, which tells the
    // program which case it has.
    shader->setImageSampler(1, amount, toolkit::SamplerFilter::nearest);
  }
  return toolkit::drawToImageSync(w, h, [&](toolkit::Canvas& canvas) {
    toolkit::Paint paint;
    paint.color = toolkit::Color(0xFFFFFFFF);
    paint.shader = toolkit::Shader::custom(shader);
    canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, w, h), paint);
  });
}

}  // namespace kestrune

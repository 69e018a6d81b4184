/*
 * Holds one process-wide displacement program and runs it over a layer image on demand. Render
 * gives nothing until a preload has loaded the program; after that it passes the geometry and the
 * strength as numbered floats, binds source and map as two samplers, and shades into a new image
 * of the source's size.
 */
#include "app/services/mockups/mockup_displace_shader.h"

#include <QRect>
#include <QTransform>

#include <cstdint>

#include "toolkit/shaders/mockup_displace_kernel.h"

namespace kestrune {

MockupDisplaceShader& MockupDisplaceShader::instance() {
  static MockupDisplaceShader shader;
  return shader;
}

MockupDisplaceShader::MockupDisplaceShader()
    : ShaderWrapper("MockupDisplaceShader", "shaders/mockup_displace.frag", ShaderLoadRule::loadOnce, true,
                    &toolkit::registerMockupDisplaceKernel) {}

QCoro::Task<void> MockupDisplaceShader::preload() {
  // After a failed load this completes without an error, so a later caller learns of the failure
  // only from render giving none.
  if (isLoaded() || loadFailed()) co_return;
  QCoro::Task<void> loading = ShaderWrapper::preload();
  co_await std::move(loading);
}

std::optional<toolkit::Image> MockupDisplaceShader::render(const toolkit::Image& source, const toolkit::Image& map,
                                                           const Rect& mapRect, double strength) const {
  // The comparison is written as a negated "less than" so that a NaN edge is refused too; a rect
  // with left = right = 10 has no width and gives none.
  if (source.isNull() || !(mapRect.left < mapRect.right && mapRect.top < mapRect.bottom)) return std::nullopt;
  auto shader = newShader();
  if (!shader) return std::nullopt;
  const int w = source.width();
  const int h = source.height();
  // The numbers are positions among the program's floats and have to match the order in which it
  // reads them: source size 0 and 1, map rect 2 to 5, map size 6 and 7, strength 8.
  shader->setFloat(0, w);
  shader->setFloat(1, h);
  shader->setFloat(2, mapRect.left);
  shader->setFloat(3, mapRect.top);
  shader->setFloat(4, mapRect.width());
  shader->setFloat(5, mapRect.height());
  shader->setFloat(6, map.width());
  shader->setFloat(7, map.height());
  shader->setFloat(8, strength);
  shader->setImageSampler(0, source, toolkit::SamplerFilter::linear);
  shader->setImageSampler(1, map, toolkit::SamplerFilter::linear);
  // What filling a transparent w x h picture with the shader gives, shaded straight into the
  // image's pixels: no canvas layer to clear, composite and copy, and no store cleared first.
  return toolkit::Image::fromFreshPixels(
      w, h, [&](std::uint8_t* pixels) { shader->shade(QRect(0, 0, w, h), QTransform(), pixels, w * 4); });
}

}  // namespace kestrune

/*
 * Chooses between the adjustment kernel and the colour matrix and draws an image through the
 * choice. Painting asks adjustmentsUseShader at the moment of drawing, so a kernel that loads
 * later is picked up by the next paint. Callers that need the kernel's result await
 * ensureAdjustmentShaderReady first, since painting itself never waits.
 */
#include "app/layers/image/adjustment_grading.h"

#include "app/layers/image/adjustment_color_matrix.h"
#include "app/layers/image/image_adjustments_shader.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

bool adjustmentsUseShader(const ImageAdjustments& set) {
  if (!set.needsShaderPath()) return false;
  ImageAdjustmentsShader& shader = ImageAdjustmentsShader::instance();
  if (shader.isLoaded()) return true;
  shader.noteMatrixStandIn();
  return false;
}

QCoro::Task<bool> ensureAdjustmentShaderReady() {
  ImageAdjustmentsShader& shader = ImageAdjustmentsShader::instance();
  if (shader.isLoaded()) co_return true;
  if (shader.loadFailed()) co_return false;
  try {
    auto loading = shader.preload();
    co_await std::move(loading);
  } catch (...) {
    // The load logs its own failure; the answer below says it.
  }
  // Asks again after the wait, because a load that threw and one that succeeded both arrive here.
  co_return ImageAdjustmentsShader::instance().isLoaded();
}

void paintGradedImage(const ImageAdjustments& set, toolkit::Canvas& canvas, const toolkit::Image& curveLut,
                      const toolkit::Image& lut, toolkit::Size size, const toolkit::Image& source) {
  const toolkit::Rect dst = toolkit::Rect::fromLTWH(0, 0, size.width, size.height);
  if (adjustmentsUseShader(set)) {
    const double lutIntensity = lut.isNull() ? 0 : set.lutIntensity;
    // A null shader is not an error: control falls through to the matrix below.
    if (auto shader = ImageAdjustmentsShader::instance().buildShader(set, curveLut, size, source, lut, lutIntensity, 64)) {
      toolkit::Paint paint;
      paint.shader = toolkit::Shader::custom(std::move(shader));
      canvas.drawRect(dst, paint);
      return;
    }
  }
  toolkit::Paint paint;
  paint.colorFilter = toolkit::ColorFilter::matrix(composedMatrixFor(set));
  paint.filterQuality = toolkit::FilterQuality::low;
  canvas.drawImageRect(source, toolkit::Rect::fromLTWH(0, 0, source.width(), source.height()), dst, paint);
}

toolkit::Image gradeImageSync(const ImageAdjustments& set, const toolkit::Image& curveLut, const toolkit::Image& lut,
                              const toolkit::Image& source) {
  const int width = source.width(), height = source.height();
  toolkit::PictureRecorder recorder;
  {
    // The inner scope destroys the canvas before the recorder that it draws into is ended.
    toolkit::Canvas canvas(recorder);
    paintGradedImage(set, canvas, curveLut, lut, toolkit::Size(width, height), source);
  }
  const toolkit::Picture picture = recorder.endRecording();
  return picture.toImageSync(width, height);
}

}  // namespace kestrune

/*
 * Gathers what the grade reads, one await after another, then records the painter's own grading
 * call and rasterises the recording at the source's size. Only a kernel that fails to load ends
 * the bake without an image. A missing LUT or curve leaves an empty image in its place, which the
 * grading call accepts.
 */
#include "app/services/adjustment/adjustment_bake.h"

#include "app/layers/image/adjustment_grading.h"
#include "app/services/image/lut_texture_cache.h"
#include "app/services/image/tone_curve_lut_cache.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

QCoro::Task<std::optional<toolkit::Image>> gradeImageForBake(ImageAdjustmentsPtr adjustments, std::string scopeKey,
                                                             toolkit::Image image) {
  // Stays valid across the awaits because the coroutine's frame holds the shared pointer.
  const ImageAdjustments& set = *adjustments;
  if (set.needsShaderPath()) {
    QCoro::Task<bool> ready = ensureAdjustmentShaderReady();
    if (!co_await std::move(ready)) co_return std::nullopt;
  }
  toolkit::Image lut;
  if (set.lutId) {
    // A bake waits for the table: the first bake of a LUT that is not loaded yet is graded too.
    QCoro::Task<std::optional<toolkit::Image>> loading = LutTextureCache::instance().ensure(*set.lutId);
    if (std::optional<toolkit::Image> found = co_await std::move(loading)) lut = std::move(*found);
  }
  toolkit::Image curveTexture;
  // Identity curves change nothing, so no strip is built or cached for them.
  if (set.toneCurves && !set.toneCurves->isIdentity()) {
    QCoro::Task<toolkit::Image> building = ToneCurveLutCache::instance().ensure(scopeKey, *set.toneCurves);
    curveTexture = co_await std::move(building);
  }
  const int width = image.width(), height = image.height();
  toolkit::PictureRecorder recorder;
  {
    // The inner scope destroys the canvas before the recording is ended.
    toolkit::Canvas canvas(recorder);
    paintGradedImage(set, canvas, curveTexture, lut, toolkit::Size(width, height), image);
  }
  const toolkit::Picture picture = recorder.endRecording();
  QCoro::Task<toolkit::Image> rasterising = picture.toImage(width, height);
  co_return co_await std::move(rasterising);
}

void releaseBakeCurveTexture(const std::string& scopeKey) { ToneCurveLutCache::instance().remove(scopeKey); }

}  // namespace kestrune

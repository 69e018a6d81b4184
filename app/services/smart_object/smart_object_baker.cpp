/*
 * Paints a smart object's embedded content into a raster, scaled down when a side would pass the
 * limit. The painter lives in one process-wide slot, which must be filled before content that is
 * not empty is baked. A single bake records the drawing and turns it into an image; the settled
 * variant hands that bake to the settling loop as a repeatable step.
 */
#include "app/services/smart_object/smart_object_baker.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/services/effects/settled_render.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace {

SmartObjectContentPainter& contentPainterSlot() {
  static SmartObjectContentPainter painter;
  return painter;
}

// Written as negated comparisons so that NaN, like zero and negative sizes, gives scale 1. Content
// of 8192 x 2048 gives 0.5.
double rasterScaleFor(toolkit::Size content) {
  if (!(content.width > 0) || !(content.height > 0)) return 1;
  return std::min({kSmartObjectMaxRasterSide / content.width, kSmartObjectMaxRasterSide / content.height, 1.0});
}

}  // namespace

void setSmartObjectContentPainter(SmartObjectContentPainter painter) { contentPainterSlot() = std::move(painter); }

toolkit::Size smartObjectRasterSize(toolkit::Size contentSize) {
  const double a = rasterScaleFor(contentSize);
  const auto side = [a](double units) {
    // A very thin side could round to 0: 10000 x 1 has scale 0.4096, so its height becomes 1
    // instead. A size that is not finite also becomes 1.
    const double px = std::round(units * a);
    return std::isfinite(px) ? std::max(1.0, px) : 1.0;
  };
  return {side(contentSize.width), side(contentSize.height)};
}

QCoro::Task<toolkit::Image> bakeOnce(SmartObjectSourcePtr source) {
  const toolkit::Size content = source->contentSize();
  const double a = rasterScaleFor(content);
  const toolkit::Size pixels = smartObjectRasterSize(content);
  const int width = static_cast<int>(pixels.width), height = static_cast<int>(pixels.height);
  toolkit::PictureRecorder recorder;
  {
    // The canvas lives in its own block, so it is gone before the recording ends.
    toolkit::Canvas canvas(recorder);
    if (!source->isEmpty()) {
      const SmartObjectContentPainter& painter = contentPainterSlot();
      if (!painter) throw std::logic_error("no content painter is installed");
      // Set before the scale, so the clip is in raster pixels.
      canvas.clipRect(toolkit::Rect::fromLTWH(0, 0, width, height));
      if (a != 1) canvas.scale(a, a);
      painter(canvas, source->content(), content);
    }
  }
  const toolkit::Picture picture = recorder.endRecording();
  QCoro::Task<toolkit::Image> rasterising = picture.toImage(width, height);
  co_return co_await std::move(rasterising);
}

QCoro::Task<toolkit::Image> bakeSmartObject(SmartObjectSourcePtr source) {
  // Captures the shared pointer by value, as the render may be called repeatedly and must keep the
  // source alive.
  SettledRender render = [source]() { return bakeOnce(source); };
  DiscardRender discard = [](toolkit::Image& superseded) { superseded = toolkit::Image(); };
  QCoro::Task<toolkit::Image> settling = renderSettled(std::move(render), std::move(discard));
  co_return co_await std::move(settling);
}

}  // namespace kestrune

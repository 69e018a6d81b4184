/*
 * Draws a body's mirror image in rippling water. paintWaterReflection computes the displaced rows
 * once and hands their drawing as a callback to paintDepthBlur, which runs it once or, with blur,
 * twice. The tint comes last so that it covers the sharp and the blurred copy alike.
 */
#include "app/services/effects/water_reflection_painter.h"

#include <algorithm>
#include <vector>

#include "app/core/constants/app_icon_masks.h"
#include "app/layers/effects/reflection/water_wave.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/shader.h"

namespace kestrune {

namespace {

// Destination-in looks only at alpha, so both ends of the ramp are white and differ in opacity
// alone.
constexpr toolkit::Color kWaterOpaqueWhite{0xFFFFFFFF};
constexpr toolkit::Color kWaterClearWhite{0x00FFFFFF};

// A destination-in fill of `rect` with a vertical ramp from `top` to `bottom`.
void fadeVertically(toolkit::Canvas& canvas, const toolkit::Rect& rect, toolkit::Color top, toolkit::Color bottom) {
  toolkit::Paint fade;
  fade.blendMode = toolkit::BlendMode::dstIn;
  fade.shader = toolkit::Shader::linear(rect.topLeft(), {rect.left, rect.bottom}, {top, bottom});
  canvas.drawRect(rect, fade);
}

}  // namespace

void paintWaterReflection(toolkit::Canvas& canvas, const toolkit::Image& body, toolkit::Offset bodyOffset,
                          const ReflectionFields& effect, const toolkit::Rect& rect, double axis) {
  if (body.isNull()) return;
  const double ox = bodyOffset.dx;
  const double oy = bodyOffset.dy;
  const double w = body.width();
  const double h = body.height();
  const WaterWave wave(effect.ripple, effect.wavelength, effect.seed);
  const std::vector<WaterRow> rows = waterRowsFor(wave, axis - oy, body.height(), rect.height());
  if (rows.empty()) return;

  toolkit::Paint rowPaint;
  // The rows are strips one unit high; antialiased edges at fractional positions would let seams
  // show between neighbours.
  rowPaint.isAntiAlias = false;
  rowPaint.shader = toolkit::Shader::image(body, toolkit::TileMode::clamp, toolkit::TileMode::clamp,
                                           toolkit::Matrix4::translationValues(ox, oy), toolkit::FilterQuality::none);
  const auto drawRows = [&](toolkit::Canvas& c) {
    c.save();
    // Maps y to rect.top + axis - y, so the axis lands on the top of `rect`. With rect.top 200,
    // axis 150 and oy 50, a row with k 99 and srcY 97 is filled at 147 to 148, shifted by 2 to 149
    // to 150, and lands on 200 to 201.
    c.translate(0, rect.top + axis);
    c.scale(1, -1);
    for (const WaterRow& row : rows) {
      c.save();
      c.clipRect(toolkit::Rect::fromLTRB(ox + row.dx, oy, ox + row.dx + w, oy + h));
      c.translate(row.dx, row.k - row.srcY);
      c.drawRect(toolkit::Rect::fromLTRB(ox - 1, oy + row.srcY, ox + w + 1, oy + row.srcY + 1), rowPaint);
      c.restore();
    }
    c.restore();
  };
  paintDepthBlur(canvas, rect, drawRows, effect.blur);
  // The shader may go only now: drawRows holds rowPaint by reference and has just run for the last
  // time.
  forgetImageShader(canvas);
  rowPaint.shader.reset();
  paintReflectionTint(canvas, rect, effect);
}

void paintDepthBlur(toolkit::Canvas& canvas, const toolkit::Rect& rect, const ReflectionLayerPainter& painter,
                    double blur) {
  if (!(blur > 0)) {
    painter(canvas);
    return;
  }
  // Within this layer the sharp copy fades out downwards while the blurred one fades in, and the
  // two are added: a quarter of the way down, 0.75 sharp plus 0.25 blurred. The layer also keeps
  // the fades off what the canvas already holds.
  canvas.saveLayer(rect, toolkit::Paint());
  painter(canvas);
  fadeVertically(canvas, rect, kWaterOpaqueWhite, kWaterClearWhite);

  toolkit::Paint plus;
  plus.blendMode = toolkit::BlendMode::plus;
  canvas.saveLayer(rect, plus);
  toolkit::Paint blurred;
  blurred.imageFilter = toolkit::ImageFilter::blur(blur, 0.5 * blur);
  // The blur takes effect when this inner layer is restored, before the fade; in one layer with
  // the ramp, the ramp would be blurred too.
  canvas.saveLayer(rect, blurred);
  painter(canvas);
  canvas.restore();
  fadeVertically(canvas, rect, kWaterClearWhite, kWaterOpaqueWhite);
  canvas.restore();

  canvas.restore();
}

void paintReflectionTint(toolkit::Canvas& canvas, const toolkit::Rect& rect, const ReflectionFields& effect) {
  if (!effect.tint || !(effect.tintAmount > 0)) return;
  const toolkit::Color tint(effect.tint->toArgb());
  toolkit::Paint paint(tint.withOpacity(std::min(effect.tintAmount, 1.0)));
  // Source-atop keeps the coverage it finds, so pixels with nothing drawn on them stay clear.
  paint.blendMode = toolkit::BlendMode::srcATop;
  canvas.drawRect(rect, paint);
}

}  // namespace kestrune

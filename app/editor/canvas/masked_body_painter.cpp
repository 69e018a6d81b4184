/*
 * Multiplies what a layer paints by the alpha of its mask, using nested offscreen layers. Both
 * entry points look up the active mask and its cached alpha, paint unmasked when either is
 * missing, and otherwise open an offscreen layer, paint into it and call clipToMaskAlpha before
 * restoring. The clip acts on whatever the current layer holds, so it has to run between that
 * saveLayer and its restore.
 */
#include "app/editor/canvas/masked_body_painter.h"

#include "app/core/constants/app_icon_masks.h"
#include "app/editor/canvas/canvas_save_guard.h"
#include "app/layers/base/layer_rects.h"
#include "app/layers/mask/mask_projection.h"
#include "app/services/mask/layer_mask_cache.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/shader.h"

namespace kestrune {
namespace {

// An empty renderer means the layer draws itself; the size is used only then.
void paintBody(toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size size, const BodyRenderer& body) {
  if (body) {
    body(canvas);
  } else {
    layer.render(canvas, size);
  }
}

}  // namespace

void paintMaskedBody(toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size size, const BodyRenderer& body,
                     const std::optional<Rect>& bodyBounds) {
  const std::optional<ActiveMask> active = activeMaskOf(layer);
  if (!active) return paintBody(canvas, layer, size, body);
  const std::optional<toolkit::Image> alpha = LayerMaskCache::instance().getEffectiveAlpha(layer.id, active->mask);
  if (!alpha || alpha->isNull()) return paintBody(canvas, layer, size, body);

  const Rect destination = maskDestRectOf(layer, active->mask, active->source);
  const Rect bounds = bodyBounds.value_or(layer.bounds());
  CanvasSaveGuard guard(canvas);
  // The body needs an offscreen layer of its own, because the clip would otherwise also erase what
  // the page already holds beneath it.
  canvas.saveLayer(canvasRect(bounds), toolkit::Paint());
  paintBody(canvas, layer, size, body);
  clipToMaskAlpha(canvas, *alpha, destination, bounds, /*shaderMethod=*/false);
  canvas.restore();
}

void paintWithMaskHidingEffects(toolkit::Canvas& canvas, const EditorLayer& layer, const Rect& rect,
                                const BodyRenderer& composite, bool hasEffectsOrMaterial) {
  std::optional<ActiveMask> active;
  std::optional<toolkit::Image> alpha;
  if (hasEffectsOrMaterial && layer.blending.maskHidesEffects) {
    active = activeMaskOf(layer);
    if (active) alpha = LayerMaskCache::instance().getEffectiveAlpha(layer.id, active->mask);
  }
  // The alpha is only looked up once an active mask was found, so past this check the mask can be
  // dereferenced.
  if (!alpha || alpha->isNull()) {
    if (composite) composite(canvas);
    return;
  }
  CanvasSaveGuard guard(canvas);
  canvas.saveLayer(canvasRect(rect), toolkit::Paint());
  if (composite) composite(canvas);
  clipToMaskAlpha(canvas, *alpha, maskDestRectOf(layer, active->mask, active->source), rect, /*shaderMethod=*/true);
  canvas.restore();
}

void clipToMaskAlpha(toolkit::Canvas& canvas, const toolkit::Image& alpha, const Rect& destination,
                      const Rect& bounds, bool shaderMethod) {
  CanvasSaveGuard guard(canvas);
  toolkit::Paint layerPaint;
  // On restore, dstIn keeps the painting beneath but scales it by this layer's alpha: opaque red
  // under a mask value of 128 ends at about half opacity. Where nothing is drawn into the layer,
  // the painting vanishes.
  layerPaint.blendMode = toolkit::BlendMode::dstIn;
  canvas.saveLayer(canvasRect(bounds), layerPaint);
  if (!alpha.isNull() && destination.width() > 0 && destination.height() > 0) {
    if (!shaderMethod) {
      toolkit::Paint paint;
      paint.filterQuality = toolkit::FilterQuality::medium;
      canvas.drawImageRect(alpha, toolkit::Rect::fromLTWH(0, 0, alpha.width(), alpha.height()),
                           canvasRect(destination), paint);
    } else {
      toolkit::Matrix4 matrix = toolkit::Matrix4::translationValues(destination.left, destination.top);
      // Maps image pixels onto the destination: an alpha 2 pixels wide on a destination 4 wide is
      // scaled by 2, and clamping repeats its last column beyond x = 4.
      matrix.scale(destination.width() / alpha.width(), destination.height() / alpha.height());
      toolkit::Paint paint;
      paint.shader = toolkit::Shader::image(alpha, toolkit::TileMode::clamp, toolkit::TileMode::clamp, matrix,
                                            toolkit::FilterQuality::medium);
      paint.filterQuality = toolkit::FilterQuality::medium;
      canvas.drawRect(canvasRect(bounds), paint);
      forgetImageShader(canvas);
    }
  }
  canvas.restore();
}

}  // namespace kestrune

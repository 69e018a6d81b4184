/*
 * Paints a lens in two stages: the enlarged backdrop clipped to the outline, then the halo and
 * ring on top. paint works out the source region, asks for a glass shader and falls back to the
 * plain picture when there is none. The shader comes through process-wide hooks, which
 * setMagnifierGlassHooks replaces as a set, so they must be installed before a lens can draw as
 * glass.
 */
#include "app/layers/magnifier/magnifier_renderer.h"

#include <utility>

#include "app/layers/base/layer_rects.h"
#include "app/layers/magnifier/magnifier_geometry.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {

namespace {

constexpr toolkit::Color kHaloColor{0x33000000};
constexpr double kHaloSigma = 6;

// A function-local static is built on first use, so the hooks can be set at any point of start-up.
MagnifierGlassHooks& glassHooks() {
  static MagnifierGlassHooks hooks;
  return hooks;
}

bool hasArea(const toolkit::Rect& r) { return r.width() > 0 && r.height() > 0; }

}  // namespace

void setMagnifierGlassHooks(MagnifierGlassHooks hooks) { glassHooks() = std::move(hooks); }

toolkit::Path MagnifierRenderer::lensPathOf(const MagnifierLayer& layer, double inset) {
  return magnifierLensPath(canvasRect(layer.bounds()), layer.shapeType(), layer.cornerRadius(), inset);
}

toolkit::Rect MagnifierRenderer::sourceRect(const MagnifierLayer& layer, toolkit::Size backdropSize,
                                             const Rect& backdropWorldRect, const Rect& bodyWorldRect) {
  // A larger zoom shows a smaller region around the same centre. Body 100..300 at zoom 2 gives w =
  // 100 and cx = 200; with a backdrop of 800 pixels over page 0..400, sx is 2 and the source runs
  // from 300 to 500.
  const double w = bodyWorldRect.width() / layer.zoom(), h = bodyWorldRect.height() / layer.zoom();
  const double cx = (bodyWorldRect.left + bodyWorldRect.right) / 2;
  const double cy = (bodyWorldRect.top + bodyWorldRect.bottom) / 2;
  const double sx = backdropSize.width / backdropWorldRect.width();
  const double sy = backdropSize.height / backdropWorldRect.height();
  return toolkit::Rect::fromLTWH((cx - w / 2 - backdropWorldRect.left) * sx, (cy - h / 2 - backdropWorldRect.top) * sy,
                                 w * sx, h * sy);
}

std::optional<toolkit::Shader> MagnifierRenderer::_buildGlassShader(const MagnifierLayer& layer,
                                                                    const toolkit::Image& backdrop,
                                                                    const toolkit::Rect& source) {
  const MagnifierGlassHooks& hooks = glassHooks();
  // The hooks are tested for presence before programLoaded is called, since calling an empty
  // std::function throws.
  if (!layer.hasGlass() || !hooks.programLoaded || !hooks.lensBody || !hooks.buildShader || !hooks.programLoaded()) {
    return std::nullopt;
  }
  const toolkit::Rect lens = canvasRect(layer.bounds());
  std::optional<toolkit::Image> body = hooks.lensBody(lens, layer.shapeType(), layer.cornerRadius());
  if (!body || body->isNull()) return std::nullopt;
  const MagnifierGlassUv uv =
      magnifierGlassUv(toolkit::Size(backdrop.width(), backdrop.height()), source, lens);
  const std::array<double, 4> glass = magnifierGlassParams(layer.dispersion(), layer.refraction(), layer.surfaceReach());
  return hooks.buildShader(LiquidGlassShaderInputs{
      .backdrop = backdrop,
      .body = std::move(*body),
      .origin = {lens.left, lens.top},
      .size = toolkit::Size(lens.width(), lens.height()),
      .uvOrigin = uv.offset,
      .dispersion = glass[0],
      .refraction = glass[1],
      .edgeHighlight = glass[2],
      .surfaceReach = glass[3],
      .uvScale = uv.scale,
      .backdropFilterQuality = toolkit::FilterQuality::high,
      .bodyFilterQuality = toolkit::FilterQuality::low,
      .surfaceExponent = magnifierSurfaceExponent(lens, layer.shapeType(), layer.cornerRadius())});
}

void MagnifierRenderer::paint(toolkit::Canvas& canvas, const MagnifierLayer& layer,
                              const std::optional<toolkit::Image>& backdrop,
                              const std::optional<Rect>& backdropWorldRect, const std::optional<Rect>& bodyWorldRect) {
  const toolkit::Rect box = canvasRect(layer.bounds());
  if (!hasArea(box)) return;
  if (backdrop && !backdrop->isNull() && backdropWorldRect && bodyWorldRect) {
    const toolkit::Rect source = sourceRect(layer, toolkit::Size(backdrop->width(), backdrop->height()),
                                             *backdropWorldRect, *bodyWorldRect);
    if (hasArea(source)) {
      canvas.save();
      // Clips to the full outline, not the inset one, so the picture reaches under the ring and
      // leaves no gap at its inner edge.
      canvas.clipPath(lensPathOf(layer), true);
      toolkit::Paint image;
      image.filterQuality = toolkit::FilterQuality::high;
      if (std::optional<toolkit::Shader> shader = _buildGlassShader(layer, *backdrop, source)) {
        // The separate layer makes srcATop blend against the magnified picture alone, not against
        // what the canvas already holds.
        canvas.saveLayer(box, toolkit::Paint());
        canvas.drawImageRect(*backdrop, source, box, image);
        toolkit::Paint glass;
        glass.shader = std::move(*shader);
        // srcATop keeps the alpha below it, so the glass shows only where the picture has pixels.
        glass.blendMode = toolkit::BlendMode::srcATop;
        canvas.drawRect(box, glass);
        canvas.restore();
      } else {
        canvas.drawImageRect(*backdrop, source, box, image);
      }
      // Drops the clip before the ring is painted; otherwise the halo, which lies outside the
      // outline, would be cut away.
      canvas.restore();
    }
  }
  paintRing(canvas, layer);
}

void MagnifierRenderer::paintRing(toolkit::Canvas& canvas, const MagnifierLayer& layer) {
  const toolkit::Rect box = canvasRect(layer.bounds());
  const double width = layer.borderWidth();
  if (!hasArea(box) || !(width > 0)) return;
  toolkit::Paint halo(kHaloColor);
  // The outer style paints the blur outside the path only, so the lens content is not darkened.
  halo.maskFilter = toolkit::MaskFilter::blur(toolkit::BlurStyle::outer, kHaloSigma);
  canvas.drawPath(lensPathOf(layer), halo);
  toolkit::Paint ring(layer.borderColor());
  ring.style = toolkit::PaintingStyle::stroke;
  ring.strokeWidth = width;
  // A stroke is centred on its path, so the path moves in by half the width: a width of 4 is inset
  // by 2 and covers 0 to 4 units inside the outline.
  canvas.drawPath(lensPathOf(layer, width / 2), ring);
}

}  // namespace kestrune

/*
 * Draws a layer's body bent by its displacement map, or as it is while something needed is absent.
 * Each paint peeks at the map cache, starts the loads that are lacking without waiting, and goes
 * on only with both map and program at hand. The body is then rasterised, the map's box and
 * strength are converted to raster pixels, and the result is drawn back in layer units.
 */
#include "app/services/mockups/displacement_renderer.h"

#include "app/layers/smart_object/smart_object_layer.h"
#include "app/services/effects/layer_effect_renderer.h"
#include "app/services/mockups/displacement_map_cache.h"
#include "app/services/mockups/mockup_displace_shader.h"
#include "toolkit/async/detach.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {

namespace {

// Swallows the error, since the detached task has no caller to handle it.
QCoro::Task<void> preloadQuietly() {
  try {
    QCoro::Task<void> loading = MockupDisplaceShader::instance().preload();
    co_await std::move(loading);
  } catch (...) {
    // Logged by the load; displaced layers paint undisplaced.
  }
}

QCoro::Task<void> ensureMap(std::string layerId, DisplacementSpec spec) {
  QCoro::Task<std::optional<toolkit::Image>> decoding = DisplacementMapCache::instance().ensure(layerId, spec);
  co_await std::move(decoding);
}

}  // namespace

void DisplacementRenderer::paint(toolkit::Canvas& canvas, const EditorLayer& layer, const BodyPainter& paintBody) {
  const DisplacementSpec* spec = displacementOf(layer);
  if (!spec) {
    paintBody(canvas);
    return;
  }
  const std::optional<toolkit::Image> map = DisplacementMapCache::instance().peek(layer.id, *spec);
  // Asked again on each paint until the map is there; the cache joins a running decode and does
  // not retry failed bytes.
  if (!map) toolkit::detach(ensureMap(layer.id, *spec), "displacement map decode");
  MockupDisplaceShader& program = MockupDisplaceShader::instance();
  if (!program.isLoaded()) toolkit::detach(preloadQuietly(), "displacement program load");
  if (!map || !program.isLoaded()) {
    paintBody(canvas);
    return;
  }

  const Rect P = layer.paintBounds();
  // Written as a negation so that NaN edges take this way out too; the divisions below need a
  // width and height above zero.
  if (!(P.left < P.right && P.top < P.bottom)) {
    paintBody(canvas);
    return;
  }
  std::optional<toolkit::Image> raster = rasterizeDeformationSource(layer, P, paintBody);
  if (!raster) {
    paintBody(canvas);
    return;
  }
  const Rect I = rasterInnerRect(*raster);
  // Raster pixels per layer unit. With bounds 40 wide and an inner raster 80 wide, sx is 2: a map
  // box starting 10 units in starts 20 pixels in.
  const double sx = I.width() / P.width();
  const double sy = I.height() / P.height();
  const Rect& rect = spec->rect();
  const double left = I.left + (rect.left - P.left) * sx;
  const double top = I.top + (rect.top - P.top) * sy;
  const Rect mapRect{left, top, left + rect.width() * sx, top + rect.height() * sy};
  // One strength serves both axes, so it takes the mean scale: 10 units at scales 2 and 2 make 20
  // pixels.
  const double strength = spec->strength() * (sx + sy) / 2;

  // Both images are let go on every path when they go out of scope.
  const std::optional<toolkit::Image> displaced = program.render(*raster, *map, mapRect, strength);
  canvas.save();
  try {
    // The raster has a margin around the body. Shifting back by the margin in layer units puts
    // raster pixel kDeformationRasterMargin on P.left and P.top.
    canvas.translate(P.left - kDeformationRasterMargin / sx, P.top - kDeformationRasterMargin / sy);
    canvas.scale(1 / sx, 1 / sy);
    toolkit::Paint paint;
    paint.filterQuality = toolkit::FilterQuality::medium;
    canvas.drawImage(displaced ? *displaced : *raster, {0, 0}, paint);
  } catch (...) {
    // Leaves the caller's save stack balanced when the drawing throws.
    canvas.restore();
    throw;
  }
  canvas.restore();
}

void installDisplacementReadiness() {
  LayerEffectRenderer::parts().displacementMapReady = [](const std::string& layerId, const DisplacementSpec& spec) {
    return MockupDisplaceShader::instance().isLoaded() && DisplacementMapCache::instance().peek(layerId, spec).has_value();
  };
}

}  // namespace kestrune

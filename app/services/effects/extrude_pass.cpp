/*
 * Paints the solid side of an extruded layer by stamping a silhouette repeatedly along the
 * effect's direction. The silhouette is first widened by the stroke's reach, either along a traced
 * contour or by shifted copies, and returned with the margin added around it. The stamps are greys
 * that darken with distance, and one fill multiplied over them supplies the colour. All of this
 * happens in a separate canvas layer, so the blend mode applies once to the finished result.
 */
#include "app/services/effects/extrude_pass.h"

#include <algorithm>
#include <cmath>

#include "app/layers/effects/kinds/extrude_effect.h"
#include "app/services/effects/layer_effect_renderer.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

// With 10 copies and shade 0.6, the farthest copy gets 0.4 * 255 = 102 and the nearest 0.94 * 255,
// rounded to 240. copies must not be zero.
int ExtrudePass::levelFor(int n, int copies, double shade) {
  const double level = std::round((1 - static_cast<double>(n) / copies * shade) * 255);
  return static_cast<int>(std::clamp(level, 0.0, 255.0));
}

namespace {

int padFor(double radius) { return static_cast<int>(std::ceil(std::max(radius, 0.0))) + 1; }

}  // namespace

std::pair<toolkit::Image, int> ExtrudePass::_dilatedSilhouette(const toolkit::Image& image, double radius) {
  const int pad = padFor(radius);
  toolkit::Image grown = toolkit::drawToImageSync(image.width() + 2 * pad, image.height() + 2 * pad,
                                                  [&](toolkit::Canvas& canvas) {
    toolkit::Paint paint;
    paint.filterQuality = toolkit::FilterQuality::medium;
    for (const auto& shift : LayerEffectRenderer::dilateShifts(radius)) canvas.drawImage(image, toolkit::Offset(pad, pad) + shift, paint);
  });
  return {std::move(grown), pad};
}

std::pair<toolkit::Image, int> ExtrudePass::grownSilhouette(const toolkit::Image& image, const toolkit::Path& path,
                                                             double radius) {
  const int pad = padFor(std::abs(radius));
  toolkit::Image grown = toolkit::drawToImageSync(image.width() + 2 * pad, image.height() + 2 * pad,
                                                  [&](toolkit::Canvas& canvas) {
    canvas.translate(pad, pad);
    canvas.drawImage(image, {0, 0}, toolkit::Paint());
    toolkit::Path shape = path;
    shape.setFillType(toolkit::PathFillType::evenOdd);
    toolkit::Paint paint(toolkit::Color(0xFFFFFFFF));
    paint.isAntiAlias = false;
    paint.blendMode = radius > 0 ? toolkit::BlendMode::srcOver : toolkit::BlendMode::dstOut;
    canvas.drawPath(shape, paint);
    paint.style = toolkit::PaintingStyle::stroke;
    // A stroke is centred on its path, so only half its width lies outside: a reach of 3 needs a
    // width of 6.
    paint.strokeWidth = 2 * std::abs(radius);
    paint.strokeJoin = toolkit::StrokeJoin::round;
    canvas.drawPath(shape, paint);
  });
  return {std::move(grown), pad};
}

void ExtrudePass::paintExtrude(toolkit::Canvas& canvas, const ExtrudeEffect& effect, const toolkit::Image& silhouette,
                                toolkit::Offset bodyOffset, toolkit::BlendMode blendMode,
                                const std::optional<toolkit::Path>& tracedContour, double strokeReach) {
  const double depth = effect.depth;
  // Written as a negation so that a NaN depth is rejected too.
  if (!(depth > 0) || silhouette.isNull()) return;
  const toolkit::Offset u = effect.unitDirection();
  auto [grown, pad] = tracedContour && strokeReach > 0 ? grownSilhouette(silhouette, *tracedContour, strokeReach)
                                                        : _dilatedSilhouette(silhouette, strokeReach);
  // Cancels the margin, so the original pixels inside the grown image still line up with
  // bodyOffset.
  const toolkit::Offset origin = bodyOffset - toolkit::Offset(pad, pad);
  const toolkit::Rect start = toolkit::Rect::fromLTWH(origin.dx, origin.dy, grown.width(), grown.height());
  const toolkit::Rect end = start.shift(u * depth);
  const toolkit::Rect area = toolkit::Rect::fromLTRB(std::min(start.left, end.left), std::min(start.top, end.top),
                                                     std::max(start.right, end.right),
                                                     std::max(start.bottom, end.bottom));
  toolkit::Paint layer;
  layer.blendMode = blendMode;
  canvas.saveLayer(area.inflate(2), layer);
  const int copies = static_cast<int>(std::ceil(depth));
  // Far to near, so that lighter, nearer copies cover the darker ones behind them.
  for (int n = copies; n >= 1; --n) {
    const int level = levelFor(n, copies, effect.shade);
    toolkit::Paint copy;
    copy.filterQuality = toolkit::FilterQuality::medium;
    // srcIn keeps only the silhouette's alpha and replaces its colours with the grey.
    copy.colorFilter = toolkit::ColorFilter::mode(
        toolkit::Color(0xFF000000u | (static_cast<std::uint32_t>(level) * 0x010101u)), toolkit::BlendMode::srcIn);
    // Depth 2.5 gives 3 copies about 0.83 apart, the farthest exactly at 2.5.
    canvas.drawImage(grown, origin + u * (n * depth / copies), copy);
  }
  // Modulate leaves empty pixels empty, so the fill stays within the copies. fillStyle must be set
  // here.
  canvas.drawRect(area.inflate(2),
                  LayerEffectRenderer::tintPaint(*effect.fillStyle, toolkit::BlendMode::modulate, area, effect.opacity));
  canvas.restore();
}

}  // namespace kestrune

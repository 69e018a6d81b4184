/*
 * Blends layers through fragment programs, either mixing a layer with a snapshot of what lies
 * below it or dissolving the layer alone against a noise image. Both paths derive an offscreen
 * raster from the layer's box, render the layer into it, run the program over a second image of
 * the same size and draw that image back in page coordinates. They part when a program cannot run:
 * the custom blend paints the layer plainly itself, while the dissolve returns false with the
 * canvas untouched. The install functions put both into a table of paint steps.
 */
#include "app/editor/canvas/custom_blend_painter.h"

#include <algorithm>
#include <cmath>

#include "app/editor/canvas/backdrop_snapshot.h"
#include "app/editor/canvas/canvas_save_guard.h"
#include "app/editor/canvas/paint_layer_tree.h"
#include "app/editor/canvas/sibling_compositor.h"
#include "app/imaging/shader_wrappers.h"
#include "app/layers/base/layer_rects.h"
#include "app/layers/effects/reach/effect_reach.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/render_context.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace {

// The larger length of the transform's first two columns over their x and y entries.
double planeScaleOf(const toolkit::Matrix4& m) {
  // These are the lengths of the transformed unit x and y vectors, so a rotation leaves the result
  // alone; a scale of 3 by 2 gives 3.
  return std::max(std::hypot(m.m[0], m.m[1]), std::hypot(m.m[4], m.m[5]));
}

// Guards the later conversions of pixel sizes to int, which are undefined for infinite and NaN
// values.
bool isFiniteBox(const Rect& r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

// The layer alone, painted into an image of `pixels` that covers `box` at `scale`.
// `object` is the list's pointer to the layer, when there is one (a flatten keeps its passes).
toolkit::Image renderLayerAlone(const EditorLayer& layer, const Rect& box, double scale, int width, int height,
                                toolkit::Size size, const SiblingPaintOptions& options,
                                const EditorLayerPtr& object = nullptr) {
  LayerTreePaintOptions tree;
  tree.editingLayerId = options.editingLayerId;
  tree.layerObject = object;
  return toolkit::drawToImageSync(width, height, [&](toolkit::Canvas& c) {
    // The scale goes on before the translation, so the translation counts in page units: with
    // box.left 10 and scale 2, page x 13 lands on pixel 6.
    if (scale != 1) c.scale(scale, scale);
    c.translate(-box.left, -box.top);
    paintLayerTree(c, layer, size, options.bypassCache, options.renderContext, tree);
  });
}

void paintPlain(toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size size,
                const SiblingPaintOptions& options, const EditorLayerPtr& object) {
  LayerTreePaintOptions tree;
  tree.editingLayerId = options.editingLayerId;
  tree.layerObject = object;
  paintLayerTree(canvas, layer, size, options.bypassCache, options.renderContext, tree);
}

}  // namespace

// The negated comparisons also send NaN edges to the zero rectangle. Infinite edges pass through,
// so both painters check for finite edges first.
Rect snapOut(const Rect& rect) {
  if (!(rect.left < rect.right) || !(rect.top < rect.bottom)) return Rect{};
  return Rect{std::floor(rect.left), std::floor(rect.top), std::ceil(rect.right), std::ceil(rect.bottom)};
}

Rect _blendFootprint(const EditorLayer& layer) {
  Rect box = transformedAabb(layer);
  if (isEmptyRect(box)) return box;
  bool enabled = false;
  // Null effect entries are skipped, and one enabled effect is enough to have the reach measured.
  for (const auto& e : layer.effects) enabled = enabled || (e && e->isEnabled);
  if (!enabled) return box;
  const Rect live = livePaintBoundsOf(layer);
  const double reach = effectOutwardReach(layer.effects, live.height(), live.width());
  if (reach > 0) {
    // One growth serves all four sides, taken at the larger scale: a reach of 5 under a scale of 3
    // by 2 adds 15 everywhere.
    const double grow = reach * planeScaleOf(layer.transform);
    box = Rect{box.left - grow, box.top - grow, box.right + grow, box.bottom + grow};
  }
  return box;
}

double customBlendScale(const toolkit::Matrix4& canvasTransform, const Rect& region) {
  double b = quantizeOffscreenScale(CanvasRenderContext::instance().deviceScaleOf(canvasTransform));
  const double area = region.width() * region.height();
  if (area * b * b > kCustomBlendMaxPixels) {
    // For 2000 x 1500 at scale 2 the area would be 12 M pixels; sqrt(8e6 / 3e6) = 1.63 goes down
    // to 1.5, or 6.75 M pixels.
    b = std::max(1.0, std::floor(std::sqrt(kCustomBlendMaxPixels / area) / 0.25) * 0.25);
  }
  return b;
}

toolkit::FilterQuality dissolveFilterQuality(const toolkit::Matrix4& canvasTransform, double boxWidth,
                                              int pixelWidth) {
  // Keeps a zero pixel width out of the division below; the negated test catches a NaN box width
  // too.
  if (pixelWidth <= 0 || !(boxWidth > 0)) return toolkit::FilterQuality::none;
  const double s = planeScaleOf(canvasTransform);
  return s * boxWidth / pixelWidth >= 1 ? toolkit::FilterQuality::none : toolkit::FilterQuality::medium;
}

void _paintCustomBlendLayer(toolkit::Canvas& canvas, const LayerList& siblings, std::size_t index, toolkit::Size size,
                            const SiblingPaintOptions& options) {
  const EditorLayer& layer = *siblings[index];
  const Rect footprint = _blendFootprint(layer);
  const Rect world{0, 0, size.width, size.height};
  const Rect clipped{std::max(footprint.left, world.left), std::max(footprint.top, world.top),
                     std::min(footprint.right, world.right), std::min(footprint.bottom, world.bottom)};
  // Checked after the clip, so an infinite edge has already become the page edge. A NaN edge
  // survives std::max and std::min as their first argument and leaves an empty region here.
  const Rect region = isFiniteBox(clipped) ? snapOut(clipped) : Rect{};
  if (isEmptyRect(region)) return;

  const double b = customBlendScale(canvas.getTransform(), region);
  // Only the snapshot uses this changed copy; the layer's own image and the plain fallbacks keep
  // the caller's options.
  SiblingPaintOptions inside = options;
  inside.base.reset();
  inside.enableBackdrop = true;
  std::optional<BackdropSnapshot> snapshot = snapshotOfLayersBelow(siblings, index, size, "blend", inside, region, b);
  if (!snapshot || !ExtendedBlendShader::instance().isLoaded()) return paintPlain(canvas, layer, size, options, siblings[index]);

  // Rounded up so the raster covers the whole region: 5 units at scale 1.25 are 6.25 pixels, so 7
  // are made.
  const int w = static_cast<int>(std::ceil(region.width() * b));
  const int h = static_cast<int>(std::ceil(region.height() * b));
  const toolkit::Image own = renderLayerAlone(layer, region, b, w, h, size, options, siblings[index]);
  // A layer that is here only for its blend-if range or channel switches has no extended mode and
  // passes the number for none.
  const int code = layer.extendedBlend ? extendedBlendShaderNumber(*layer.extendedBlend) : kNoExtendedBlendShaderNumber;
  auto shader = ExtendedBlendShader::instance().buildShader(snapshot->image, layer.blending.blendIf,
                                                            layer.blending.channels, code, toolkit::Size(w, h), own);
  if (!shader) return paintPlain(canvas, layer, size, options, siblings[index]);
  const toolkit::Image result = toolkit::drawToImageSync(w, h, [&](toolkit::Canvas& c) {
    toolkit::Paint paint(toolkit::Color(0xFFFFFFFF));
    paint.shader = toolkit::Shader::custom(std::move(shader));
    c.drawRect(toolkit::Rect::fromLTWH(0, 0, w, h), paint);
  });
  snapshot.reset();

  CanvasSaveGuard guard(canvas);
  canvas.save();
  // The raster may reach past the region after rounding up: 7 pixels at 1.25 are drawn 5.6 units
  // wide, and the clip cuts them back to 5.
  canvas.clipRect(canvasRect(region));
  toolkit::Paint paint;
  if (b != 1) paint.filterQuality = toolkit::FilterQuality::medium;
  canvas.drawImageRect(result, toolkit::Rect::fromLTWH(0, 0, w, h),
                       toolkit::Rect::fromLTWH(region.left, region.top, w / b, h / b), paint);
  canvas.restore();
}

// The square root shares the reduction between both sides, which keeps the proportions. The
// minimum of 1 keeps a very thin box from rounding to no pixels.
DissolveRaster dissolveRasterFor(const Rect& box) {
  const double area = box.width() * box.height();
  const double f = area > kDissolveMaxPixels ? std::sqrt(kDissolveMaxPixels / area) : 1;
  return {f, std::max(1, static_cast<int>(std::lround(box.width() * f))),
          std::max(1, static_cast<int>(std::lround(box.height() * f)))};
}

bool _paintDissolveLayer(toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size size,
                         const SiblingPaintOptions& options) {
  const std::optional<toolkit::Image>& noise = FrostNoiseTexture::instance().image();
  if (!DissolveShader::instance().isLoaded() || !noise) return false;
  // Works from the transformed box alone, neither grown by effects nor clipped to the page as in
  // the custom blend.
  const Rect transformed = transformedAabb(layer);
  if (isEmptyRect(transformed) || !isFiniteBox(transformed)) return false;
  const Rect box = snapOut(transformed);
  // Named copies rather than a structured binding: clang before 16 cannot capture one in a lambda.
  const DissolveRaster raster = dissolveRasterFor(box);
  const double f = raster.scale;
  const int pw = raster.width, ph = raster.height;

  const toolkit::Image own = renderLayerAlone(layer, box, f, pw, ph, size, options);
  // The box's corner is passed in raster pixels, not page units: with f at 0.5, a left edge of 40
  // becomes 20.
  auto shader = DissolveShader::instance().buildShader(*noise, toolkit::Offset(box.left * f, box.top * f),
                                                       layer.blending.dissolveSeed, toolkit::Size(pw, ph), own);
  if (!shader) return false;
  const toolkit::Image result = toolkit::drawToImageSync(pw, ph, [&](toolkit::Canvas& c) {
    toolkit::Paint paint(toolkit::Color(0xFFFFFFFF));
    paint.shader = toolkit::Shader::custom(std::move(shader));
    c.drawRect(toolkit::Rect::fromLTWH(0, 0, pw, ph), paint);
  });
  toolkit::Paint paint;
  // Antialiasing could leave partly covered pixels along the rectangle's edges, where a dissolve
  // should show whole pixels.
  paint.isAntiAlias = false;
  paint.filterQuality = dissolveFilterQuality(canvas.getTransform(), box.width(), pw);
  canvas.drawImageRect(result, toolkit::Rect::fromLTWH(0, 0, pw, ph), canvasRect(box), paint);
  return true;
}

void installCustomBlendPainters(PagePaintSteps& steps) {
  steps.paintCustomBlend = [](toolkit::Canvas& canvas, const LayerList& layers, std::size_t index, toolkit::Size size,
                              const SiblingPaintOptions& options) {
    _paintCustomBlendLayer(canvas, layers, index, size, options);
  };
  // The answer must be passed on, since false is what tells the caller to paint the layer itself.
  steps.paintDissolve = [](toolkit::Canvas& canvas, const LayerList& layers, std::size_t index, toolkit::Size size,
                           const SiblingPaintOptions& options) {
    return _paintDissolveLayer(canvas, *layers[index], size, options);
  };
}

void installCustomBlendPainters() { installCustomBlendPainters(pagePaintSteps()); }

}  // namespace kestrune

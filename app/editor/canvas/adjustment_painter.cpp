#include "app/editor/canvas/adjustment_painter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "app/editor/canvas/backdrop_snapshot.h"
#include "app/editor/canvas/canvas_save_guard.h"
#include "app/editor/canvas/paint_layer_tree.h"
#include "app/editor/canvas/sibling_compositor.h"
#include "app/layers/base/layer_rects.h"
#include "app/layers/effects/reach/effect_reach.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/image/adjustment_color_matrix.h"
#include "app/layers/image/adjustment_grading.h"
#include "app/layers/image/image_adjustments_shader.h"
#include "app/layers/mask/mask_projection.h"
#include "app/services/image/backdrop_snapshot_cache.h"
#include "app/services/image/lut_texture_cache.h"
#include "app/services/image/tone_curve_lut_cache.h"
#include "app/services/mask/layer_mask_cache.h"
#include "toolkit/canvas/filters.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/parallel.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {
namespace {

toolkit::Rect wholeOf(const toolkit::Image& image) { return toolkit::Rect::fromLTWH(0, 0, image.width(), image.height()); }

toolkit::Paint highQuality(toolkit::BlendMode mode = toolkit::BlendMode::srcOver) {
  toolkit::Paint paint(toolkit::Color(0xFFFFFFFF));
  paint.blendMode = mode;
  paint.filterQuality = toolkit::FilterQuality::high;
  return paint;
}

const AdjustmentLayer* asAdjustment(const EditorLayer& layer) { return dynamic_cast<const AdjustmentLayer*>(&layer); }

// The mask alpha of a masked adjustment layer and the page rectangle it covers; `ready` is
// false while the alpha is still being computed (the layer then sits this paint out).
struct AdjustmentMask {
  bool ready = true;
  std::optional<toolkit::Image> alpha;
  std::optional<Rect> rect;
};

AdjustmentMask maskOfAdjustment(const AdjustmentLayer& layer) {
  const std::optional<ActiveMask> active = activeMaskOf(layer);
  if (!active) return {};
  AdjustmentMask mask;
  mask.alpha = LayerMaskCache::instance().getEffectiveAlpha(layer.id, active->mask);
  mask.ready = mask.alpha.has_value();
  mask.rect = maskDestRectOf(layer, active->mask, active->source);
  return mask;
}

// The backdrop through the colour filter of a matrix, row bands on the thread pool; `opaque`
// tells whether every pixel of the result is opaque.
toolkit::Image throughMatrix(const toolkit::Image& backdrop, const toolkit::ColorFilter& filter, bool& opaque) {
  const int width = backdrop.width(), height = backdrop.height();
  const std::size_t rowBytes = std::size_t(width) * 4;
  const std::uint8_t* from = backdrop.premultipliedData();
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(from, from + backdrop.byteCount());
  std::atomic<bool> allOpaque{true};
  toolkit::parallelFor(height, std::max(1, 16384 / std::max(1, width)), [&](int y0, int y1) {
    std::uint8_t* to = pixels->data() + std::size_t(y0) * rowBytes;
    const std::size_t bytes = std::size_t(y1 - y0) * rowBytes;
    filter.apply(to, bytes / 4);
    bool bandOpaque = true;
    for (std::size_t k = 3; k < bytes && bandOpaque; k += 4) bandOpaque = to[k] == 255;
    if (!bandOpaque) allOpaque.store(false, std::memory_order_relaxed);
  });
  opaque = allOpaque.load();
  return toolkit::Image::fromSharedPremultiplied(width, height, std::move(pixels));
}

// Whether a colour matrix leaves alpha as it is (its alpha row 0 0 0 1 0): an opaque pixel
// then stays opaque through it and a translucent one translucent.
bool keepsAlpha(const ColorMatrix& m) { return m[15] == 0 && m[16] == 0 && m[17] == 0 && m[18] == 1 && m[19] == 0; }

// Whether every pixel of the image is opaque, in row bands on the thread pool.
bool allOpaque(const toolkit::Image& image) {
  const std::size_t rowBytes = std::size_t(image.width()) * 4;
  const std::uint8_t* pixels = image.premultipliedData();
  std::atomic<bool> opaque{true};
  toolkit::parallelFor(image.height(), std::max(1, 16384 / std::max(1, image.width())), [&](int y0, int y1) {
    const std::uint8_t* p = pixels + std::size_t(y0) * rowBytes;
    const std::size_t bytes = std::size_t(y1 - y0) * rowBytes;
    bool band = true;
    for (std::size_t k = 3; k < bytes && band; k += 4) band = p[k] == 255;
    if (!band) opaque.store(false, std::memory_order_relaxed);
  });
  return opaque.load();
}

// Whether the image drawn over `dst` lands on the canvas at its own size on whole device
// pixels (a translation by whole pixels at most): each device pixel then shows one image pixel.
bool landsPixelForPixel(const toolkit::Canvas& canvas, const toolkit::Image& image, const toolkit::Rect& dst) {
  const QTransform t = canvas.getTransform().toQt();
  if (t.type() > QTransform::TxTranslate) return false;
  const double left = dst.left + t.dx(), top = dst.top + t.dy();
  return left == std::floor(left) && top == std::floor(top) && dst.width() == image.width() &&
         dst.height() == image.height();
}

// The last graded copies with what each was graded from. The same pixels through the same set,
// textures and program grade alike, so a repaint over a snapshot that did not change takes its
// copy again. A few at a time: each is the size of a whole-world snapshot.
struct GradedCopy {
  toolkit::Image from;
  ImageAdjustmentsPtr set;
  toolkit::Image curves;
  toolkit::Image lut;
  bool program = false;
  toolkit::Image graded;
};
constexpr std::size_t kGradedCopiesKept = 2;
std::mutex gradedCopiesMutex;
std::deque<GradedCopy> gradedCopies;

bool isLiveUnclipped(const EditorLayer& layer) {
  const AdjustmentLayer* adjustment = asAdjustment(layer);
  return adjustment && !layer.clipToBelow && isLiveAdjustment(*adjustment);
}

}  // namespace

bool isLiveAdjustment(const AdjustmentLayer& layer) {
  if (!layer.isVisible || !layer.adjustments() || layer.adjustments()->isIdentity()) return false;
  return !(layer.opacity <= 0);
}

toolkit::Image _renderWorldImage(toolkit::Size size, const std::function<void(toolkit::Canvas&)>& painter,
                                 double scale) {
  const int width = std::max(1, static_cast<int>(std::ceil(size.width * scale)));
  const int height = std::max(1, static_cast<int>(std::ceil(size.height * scale)));
  return toolkit::drawToImageSync(width, height, [&](toolkit::Canvas& canvas) {
    if (scale != 1) canvas.scale(scale, scale);
    painter(canvas);
  });
}

toolkit::Image gradeToImage(const toolkit::Image& image, const AdjustmentLayer& layer) {
  const ImageAdjustments& set = *layer.adjustments();
  toolkit::Image lut;
  if (set.lutId) {
    LutTextureCache& luts = LutTextureCache::instance();
    if (std::optional<toolkit::Image> loaded = luts.get(*set.lutId)) {
      lut = std::move(*loaded);
    } else {
      luts.requestLoad(*set.lutId);
    }
  }
  toolkit::Image curves;
  if (set.toneCurves && !set.toneCurves->isIdentity()) {
    ToneCurveLutCache& strips = ToneCurveLutCache::instance();
    strips.request(layer.id, *set.toneCurves);
    if (std::optional<toolkit::Image> held = strips.get(layer.id)) curves = std::move(*held);
  }
  const GradedCopy wanted{image, layer.adjustments(), curves, lut, ImageAdjustmentsShader::instance().isLoaded(), {}};
  const auto same = [&](const GradedCopy& held) {
    return held.from.sharesPixelsWith(wanted.from) && held.set == wanted.set &&
           held.curves.sharesPixelsWith(wanted.curves) && held.lut.sharesPixelsWith(wanted.lut) &&
           held.program == wanted.program;
  };
  {
    const std::lock_guard lock(gradedCopiesMutex);
    for (const GradedCopy& held : gradedCopies) {
      if (same(held)) return held.graded;
    }
  }
  GradedCopy made = wanted;
  made.graded = gradeImageSync(set, curves, lut, image);
  const toolkit::Image graded = made.graded;
  const std::lock_guard lock(gradedCopiesMutex);
  gradedCopies.push_front(std::move(made));
  if (gradedCopies.size() > kGradedCopiesKept) gradedCopies.pop_back();
  return graded;
}

void paintAdjustmentOverBackdrop(toolkit::Canvas& canvas, const toolkit::Image& backdrop, const AdjustmentLayer& layer,
                                 const Rect& destination, const std::optional<toolkit::Image>& maskAlpha,
                                 const std::optional<Rect>& maskRect, const std::optional<toolkit::Image>& gate) {
  if (!layer.adjustments() || layer.adjustments()->isIdentity() || layer.opacity <= 0) return;
  const ImageAdjustments& set = *layer.adjustments();
  const toolkit::Rect source = wholeOf(backdrop);
  const toolkit::Rect dst = canvasRect(destination);
  const double alpha = compositeAlphaFor(layer);
  const bool full = alpha >= 1 || std::isnan(alpha);
  const bool layered = !(full && layer.blendMode == toolkit::BlendMode::srcOver && !maskAlpha && !gate);

  if (!layered && !adjustmentsUseShader(set)) {
    // The backdrop through the matrix, drawn in place of what the canvas holds; where every
    // pixel is opaque, drawing over it replaces it alike.
    const ColorMatrix matrix = composedMatrixFor(set);
    if (keepsAlpha(matrix) && landsPixelForPixel(canvas, backdrop, dst)) {
      // Each page pixel takes one backdrop pixel: the canvas filters the rows as it draws them,
      // and no filtered copy of the backdrop is made.
      toolkit::Paint paint = highQuality(allOpaque(backdrop) ? toolkit::BlendMode::srcOver : toolkit::BlendMode::src);
      paint.colorFilter = toolkit::ColorFilter::matrix(matrix);
      canvas.drawImageRect(backdrop, source, dst, paint);
      return;
    }
    bool opaque = false;
    const toolkit::Image filtered = throughMatrix(backdrop, toolkit::ColorFilter::matrix(matrix), opaque);
    canvas.drawImageRect(filtered, source, dst,
                         highQuality(opaque ? toolkit::BlendMode::srcOver : toolkit::BlendMode::src));
    return;
  }

  const toolkit::Image graded = gradeToImage(backdrop, layer);
  if (!layered) {
    canvas.drawImageRect(graded, source, dst, highQuality(toolkit::BlendMode::src));
    return;
  }

  CanvasSaveGuard guard(canvas);
  toolkit::Paint sourceLayer;
  sourceLayer.blendMode = toolkit::BlendMode::src;
  canvas.saveLayer(dst, sourceLayer);
  canvas.drawImageRect(backdrop, source, dst, highQuality());

  toolkit::Paint gradedLayer(toolkit::Color(0xFFFFFFFF).withOpacity(full ? 1.0 : alpha));
  gradedLayer.blendMode = layer.blendMode;
  canvas.saveLayer(dst, gradedLayer);
  canvas.drawImageRect(graded, source, dst, highQuality());
  if (maskAlpha || gate) {
    toolkit::Paint keepInside;
    keepInside.blendMode = toolkit::BlendMode::dstIn;
    canvas.saveLayer(dst, keepInside);
    if (gate) canvas.drawImageRect(*gate, wholeOf(*gate), dst, highQuality());
    if (maskAlpha && maskRect) {
      canvas.drawImageRect(*maskAlpha, wholeOf(*maskAlpha), canvasRect(*maskRect),
                           highQuality(gate ? toolkit::BlendMode::dstIn : toolkit::BlendMode::srcOver));
    }
    canvas.restore();
  }
  canvas.restore();
  canvas.restore();
}

namespace {

// What an unclipped adjustment regrades: the snapshot of the siblings below it and its mask.
// None when the layer sits this paint out (not live, its mask still being computed, nothing
// below).
struct AdjustmentSource {
  BackdropSnapshot snapshot;
  AdjustmentMask mask;
};
std::optional<AdjustmentSource> sourceOfAdjustment(const AdjustmentLayer& layer, const LayerList& siblings,
                                                   std::size_t index, toolkit::Size size,
                                                   const SiblingPaintOptions& options) {
  if (!isLiveAdjustment(layer)) return std::nullopt;
  AdjustmentMask mask = maskOfAdjustment(layer);
  if (!mask.ready) return std::nullopt;  // drawn on the repaint after the mask cache tells
  SiblingPaintOptions inside = options;
  inside.enableBackdrop = true;
  std::optional<BackdropSnapshot> snapshot = snapshotOfLayersBelow(siblings, index, size, "adjust", inside);
  if (!snapshot) return std::nullopt;
  return AdjustmentSource{std::move(*snapshot), std::move(mask)};
}

// The scale at which the world lands on whole device pixels, one pixel of its whole-world
// snapshot on each: the canvas scales it evenly by the snapshot's scale at most and moves it by
// whole pixels, and the world's sides are whole pixels at that scale. None otherwise.
std::optional<double> pixelForPixelScale(const toolkit::Canvas& canvas, toolkit::Size size) {
  const double scale = BackdropSnapshotCache::resolveRasterScale(size);
  const QTransform t = canvas.getTransform().toQt();
  if (t.type() > QTransform::TxScale || t.m11() != scale || t.m22() != scale) return std::nullopt;
  const double w = size.width * scale, h = size.height * scale;
  if (std::ceil(w) != w || std::ceil(h) != h || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy())) {
    return std::nullopt;
  }
  return scale;
}

// Whether a whole-world regrade drawn now replaces every pixel the canvas can change: the
// world lands on whole device pixels pixel for pixel (see pixelForPixelScale) and holds the
// clip, a rectangle of whole pixels.
bool regradeCoversTheClip(const toolkit::Canvas& canvas, toolkit::Size size) {
  if (!canvas.clipIsPixelRect()) return false;
  const std::optional<double> scale = pixelForPixelScale(canvas, size);
  if (!scale) return false;
  const QTransform t = canvas.getTransform().toQt();
  const toolkit::Rect clip = canvas.getDestinationClipBounds();
  if (!(clip.width() > 0) || !(clip.height() > 0)) return false;
  return clip.left >= t.dx() && clip.top >= t.dy() && clip.right <= t.dx() + size.width * *scale &&
         clip.bottom <= t.dy() + size.height * *scale;
}

}  // namespace

void _paintAdjustmentLayer(toolkit::Canvas& canvas, const LayerList& siblings, std::size_t index, toolkit::Size size,
                           const SiblingPaintOptions& options) {
  const AdjustmentLayer* layer = asAdjustment(*siblings[index]);
  if (!layer) return;
  const std::optional<AdjustmentSource> source = sourceOfAdjustment(*layer, siblings, index, size, options);
  if (!source) return;
  paintAdjustmentOverBackdrop(canvas, source->snapshot.image, *layer, Rect{0, 0, size.width, size.height},
                              source->mask.alpha, source->mask.rect);
}

bool _paintAdjustmentInsteadOfBelow(toolkit::Canvas& canvas, const LayerList& siblings, std::size_t index,
                                    toolkit::Size size, const SiblingPaintOptions& options) {
  const AdjustmentLayer* layer = asAdjustment(*siblings[index]);
  if (!layer || layer->clipToBelow || index == 0 || !regradeCoversTheClip(canvas, size)) return false;
  const std::optional<AdjustmentSource> source = sourceOfAdjustment(*layer, siblings, index, size, options);
  if (!source) return false;
  // On an output larger than the world (an export at a scale) the snapshot holds as many pixels
  // as the device: it is drawn in device pixels, each pixel onto one, as at scale 1.
  const double scale = *pixelForPixelScale(canvas, size);
  CanvasSaveGuard guard(canvas);
  canvas.save();
  if (scale != 1) canvas.scale(1 / scale, 1 / scale);
  const Rect world{0, 0, size.width * scale, size.height * scale};
  if (!landsPixelForPixel(canvas, source->snapshot.image, canvasRect(world))) return false;
  std::optional<Rect> maskRect = source->mask.rect;
  if (maskRect && scale != 1) {
    maskRect = Rect{maskRect->left * scale, maskRect->top * scale, maskRect->right * scale, maskRect->bottom * scale};
  }
  paintAdjustmentOverBackdrop(canvas, source->snapshot.image, *layer, world, source->mask.alpha, maskRect);
  return true;
}

void _paintClipChainWithAdjustment(toolkit::Canvas& canvas, const LayerList& siblings, std::size_t baseIndex,
                                   std::size_t endIndex, toolkit::Size size, const SiblingPaintOptions& options) {
  const EditorLayer& base = *siblings[baseIndex];
  if (!base.isVisible || isEmptyRect(base.bounds())) return;
  const double scale = BackdropSnapshotCache::resolveRasterScale(size);
  const Rect world{0, 0, size.width, size.height};
  LayerTreePaintOptions tree;
  tree.editingLayerId = options.editingLayerId;

  tree.layerObject = siblings[baseIndex];
  toolkit::Image accumulated = _renderWorldImage(
      size, [&](toolkit::Canvas& c) { paintLayerTree(c, base, size, options.bypassCache, options.renderContext, tree); },
      scale);
  tree.layerObject = nullptr;
  const toolkit::Image gate =
      _renderWorldImage(size, [&](toolkit::Canvas& c) { paintLayerSilhouette(c, base, size, options.renderContext); },
                        scale);
  const toolkit::Rect pixels = wholeOf(accumulated);
  for (std::size_t k = baseIndex + 1; k < endIndex && k < siblings.size(); ++k) {
    const EditorLayer& clipped = *siblings[k];
    if (const AdjustmentLayer* adjustment = asAdjustment(clipped)) {
      if (!isLiveAdjustment(*adjustment)) continue;
      const AdjustmentMask mask = maskOfAdjustment(*adjustment);
      if (!mask.ready) continue;
      accumulated = _renderWorldImage(
          size,
          [&](toolkit::Canvas& c) {
            paintAdjustmentOverBackdrop(c, accumulated, *adjustment, world, mask.alpha, mask.rect, gate);
          },
          scale);
      continue;
    }
    accumulated = _renderWorldImage(
        size,
        [&](toolkit::Canvas& c) {
          const toolkit::Rect whole = canvasRect(world);
          toolkit::Paint plain(toolkit::Color(0xFFFFFFFF));
          c.drawImageRect(accumulated, pixels, whole, plain);
          c.saveLayer(whole, toolkit::Paint());
          c.drawImageRect(gate, pixels, whole, plain);
          toolkit::Paint sourceIn;
          sourceIn.blendMode = toolkit::BlendMode::srcIn;
          c.saveLayer(whole, sourceIn);
          tree.layerObject = siblings[k];
          paintLayerTree(c, clipped, size, options.bypassCache, options.renderContext, tree);
          c.restore();
          c.restore();
        },
        scale);
  }
  canvas.drawImageRect(accumulated, pixels, canvasRect(world), highQuality());
}

bool groupNeedsAdjustmentIsolation(const GroupLayer& group) { return hasDocumentScopeAdjustment(group.children()); }

bool hasDocumentScopeAdjustment(const LayerList& layers) {
  return std::any_of(layers.begin(), layers.end(), [](const EditorLayerPtr& layer) { return isLiveUnclipped(*layer); });
}

void installAdjustmentPainters(PagePaintSteps& steps) {
  steps.paintAdjustment = [](toolkit::Canvas& canvas, const LayerList& layers, std::size_t index, toolkit::Size size,
                             const SiblingPaintOptions& options) {
    _paintAdjustmentLayer(canvas, layers, index, size, options);
  };
  steps.paintAdjustmentInsteadOfBelow = [](toolkit::Canvas& canvas, const LayerList& layers, std::size_t index,
                                           toolkit::Size size, const SiblingPaintOptions& options) {
    return _paintAdjustmentInsteadOfBelow(canvas, layers, index, size, options);
  };
  steps.paintAdjustmentChain = [](toolkit::Canvas& canvas, const LayerList& layers, std::size_t baseIndex,
                                  std::size_t endIndex, toolkit::Size size, const SiblingPaintOptions& options) {
    _paintClipChainWithAdjustment(canvas, layers, baseIndex, endIndex, size, options);
  };
  steps.groupNeedsAdjustmentIsolation = [](const GroupLayer& group) { return groupNeedsAdjustmentIsolation(group); };
}

void installAdjustmentPainters() { installAdjustmentPainters(pagePaintSteps()); }

}  // namespace kestrune

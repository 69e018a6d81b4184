/*
 * Works out how many pixels a generator layer's raster should have, and paints the raster that the
 * cache holds for that size. The three size functions share one scaling step; the code size starts
 * from the generator size and enlarges it for its modules. Painting passes the computed size to
 * the cache as part of the request, so a change of box, recipe or scrubbing state leads to another
 * raster. Until that one is baked, the cache may answer with an older raster or none, and painting
 * copes with both.
 */
#include "app/layers/generator/generator_layer.h"

#include <algorithm>
#include <cmath>

#include "app/layers/base/layer_rects.h"
#include "app/layers/generator/generator_raster_cache.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {

namespace {

// round(v) (halves away from zero), at least 1 and at most 16384; 1 for a value that is not a
// number.
int pixelSide(double v) {
  // The comparison is negated so that NaN, which fails every comparison, also ends up as 1 and
  // never reaches the cast to int.
  if (!(v >= 1)) return 1;
  return static_cast<int>(std::min(std::round(v), static_cast<double>(kMaxRasterSide)));
}

// The smallest of the three factors wins. A 600 x 400 chart draft has 1024/600 = 1.707, 1024/400 =
// 2.56 and 2.0, so it becomes 1024 x 683.
RasterSize scaledSize(const Rect& box, bool draft, double maxScale) {
  const double w = box.width(), h = box.height();
  if (!(w > 0) || !(h > 0)) return {};
  const double cap = draft ? kGeneratorDraftCap : kGeneratorRasterCap;
  const double s = std::min({cap / w, cap / h, maxScale});
  return {pixelSide(w * s), pixelSide(h * s)};
}

}  // namespace

RasterSize generatorRasterSize(const Rect& box, bool draft) { return scaledSize(box, draft, 1.0); }

RasterSize chartRasterSize(const Rect& box, bool draft) { return scaledSize(box, draft, 2.0); }

// Scales both sides by one factor to keep the box's proportions. For 300 x 100 with 115 modules
// across, the span is 300, the target max(900, 1150) = 1150 and the factor 3.83, which gives 1150
// x 383.
RasterSize codeRasterSize(const Rect& box, std::optional<long long> moduleCount, bool draft, CodeSpanAxis axis) {
  const RasterSize base = generatorRasterSize(box, draft);
  if (!moduleCount || *moduleCount <= 0) return base;
  const double W = base.width, H = base.height;
  const double span = axis == CodeSpanAxis::horizontal ? W : std::min(W, H);
  const double longer = std::max(W, H);
  if (!(span > 0) || !(longer > 0)) return base;
  const double limit = draft ? kCodeDraftSpanLimit : kCodeSpanLimit;
  const double target = std::min(std::max(3 * span, static_cast<double>(kCodePixelsPerModule) * *moduleCount), limit);
  // The span limit only stops enlargement. A base span of 1600 has the target 1536 and stays 1600.
  if (span >= target) return base;
  const double cap = draft ? kGeneratorDraftCap : kGeneratorRasterCap;
  const double factor = std::min(target / span, cap / longer);
  if (!(factor > 1)) return base;
  return {pixelSide(W * factor), pixelSide(H * factor)};
}

GeneratorLayer::GeneratorLayer(LayerCommon common, GeneratorFields fields)
    : EditorLayer(std::move(common)), fields_(std::move(fields)) {}

toolkit::RRect GeneratorLayer::roundedBounds() const {
  const Rect box = bounds();
  // The outer max keeps the limit from going negative for an inverted box; std::clamp needs its
  // lower bound not above its upper one.
  const double limit = std::max(0.0, std::min(box.width(), box.height()) / 2);
  auto radius = [limit](double r) {
    // NaN is replaced first because std::clamp would pass it through.
    const double v = std::clamp(std::isnan(r) ? 0.0 : r, 0.0, limit);
    return toolkit::Radius{v, v};
  };
  // The corners are passed clockwise from the top left, so bottom right comes before bottom left,
  // unlike in the fields.
  return toolkit::RRect::fromRectAndCorners(canvasRect(box), radius(fields_.cornerTopLeft),
                                            radius(fields_.cornerTopRight), radius(fields_.cornerBottomRight),
                                            radius(fields_.cornerBottomLeft));
}

RasterSize GeneratorLayer::rasterSize(bool draft) const {
  const Rect box = bounds();
  const GeneratorSizeRule rule = fields_.recipe ? fields_.recipe->sizeRule() : GeneratorSizeRule{};
  switch (rule.kind) {
    case GeneratorSizeRule::Kind::code:
      return codeRasterSize(box, rule.moduleCount, draft, rule.axis);
    case GeneratorSizeRule::Kind::chart:
      return chartRasterSize(box, draft);
    case GeneratorSizeRule::Kind::generator:
      break;
  }
  return generatorRasterSize(box, draft);
}

void GeneratorLayer::render(toolkit::Canvas& canvas, toolkit::Size) const {
  const Rect box = bounds();
  // Returning before the cache is asked means that no request is recorded and no bake starts.
  if (canvasRect(box).isEmpty() || !fields_.recipe) return;
  GeneratorRasterCache& cache = GeneratorRasterCache::instance();
  const RasterSize size = rasterSize(cache.isScrubbing(id));
  const std::optional<toolkit::Image> image = cache.imageFor(id, fields_.recipe, size.width, size.height);
  if (!image || image->isNull()) return;
  const bool rounded = fields_.cornerTopLeft > 0 || fields_.cornerTopRight > 0 || fields_.cornerBottomLeft > 0 ||
                       fields_.cornerBottomRight > 0;
  if (rounded) {
    canvas.save();
    canvas.clipRRect(roundedBounds(), true);
  }
  toolkit::Paint paint;
  paint.isAntiAlias = true;
  paint.filterQuality = toolkit::FilterQuality::high;
  // The source is the whole image at its own size, so a draft or an older raster is stretched to
  // fill the box.
  canvas.drawImageRect(*image, toolkit::Rect::fromLTWH(0, 0, image->width(), image->height()), canvasRect(box), paint);
  if (rounded) canvas.restore();
}

EditorLayerPtr GeneratorLayer::copyWith(const LayerCommonChanges& changes) const {
  GeneratorChanges c;
  c.common = changes;
  return copyWith(c);
}

std::shared_ptr<const GeneratorLayer> GeneratorLayer::copyWith(const GeneratorChanges& c) const {
  auto copy = copiedWith(*this, c.common, MaterialInCopies::ignored);
  GeneratorFields& f = copy->fields_;
  // Null means keep, so a copy can swap the recipe but not drop it.
  if (c.recipe) f.recipe = c.recipe;
  if (c.cornerTopLeft) f.cornerTopLeft = *c.cornerTopLeft;
  if (c.cornerTopRight) f.cornerTopRight = *c.cornerTopRight;
  if (c.cornerBottomLeft) f.cornerBottomLeft = *c.cornerBottomLeft;
  if (c.cornerBottomRight) f.cornerBottomRight = *c.cornerBottomRight;
  if (c.isCornerRadiusLinked) f.isCornerRadiusLinked = *c.isCornerRadiusLinked;
  if (c.mask) f.mask = c.mask;
  if (c.clearDistortQuad) f.distortQuad.reset();
  return copy;
}

}  // namespace kestrune

/*
 * Paints what lies under a layer into one image, so that a step which samples its backdrop can
 * read pixels instead of walking the layers again. A request is first reduced to a pixel size and
 * to a key made of object identities, purpose and scale, and a cached image is returned before
 * anything is painted. On a miss the base goes down first and the layers over it, and the image is
 * then stored or handed over as owned. The installed page step passes no region, so it gets the
 * whole page.
 */
#include "app/editor/canvas/backdrop_snapshot.h"

#include <cmath>

#include "app/core/number_text.h"
#include "app/editor/canvas/sibling_compositor.h"
#include "app/services/image/backdrop_snapshot_cache.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

std::vector<std::shared_ptr<const void>> _snapshotKeyObjects(const LayerList& siblings, std::size_t index,
                                                             const std::optional<BackdropBase>& base) {
  std::vector<std::shared_ptr<const void>> objects;
  // An index past the end is clamped, so it means every sibling.
  const std::size_t below = std::min(index, siblings.size());
  objects.reserve(below + 1);
  for (std::size_t k = 0; k < below; ++k) objects.push_back(siblings[k]);
  if (base) objects.push_back(base->key);
  return objects;
}

std::optional<BackdropSnapshot> snapshotOfLayersBelow(const LayerList& siblings, std::size_t index, toolkit::Size size,
                                                      const std::string& purpose, const SiblingPaintOptions& options,
                                                      const std::optional<Rect>& region, double regionScale) {
  const std::size_t below = std::min(index, siblings.size());
  if (below == 0 && !options.base) return std::nullopt;
  const double scale = region ? regionScale : BackdropSnapshotCache::resolveRasterScale(size);
  const double capturedWidth = region ? region->width() : size.width;
  const double capturedHeight = region ? region->height() : size.height;
  const double pixelWidth = std::ceil(capturedWidth * scale);
  const double pixelHeight = std::ceil(capturedHeight * scale);
  // The negated comparisons also turn away NaN, and the product check turns away infinite sizes. A
  // page of 0 x 100 has a pixel width of 0 and stops here.
  if (!(pixelWidth > 0) || !(pixelHeight > 0) || !std::isfinite(pixelWidth * pixelHeight)) return std::nullopt;

  std::string keyPurpose = purpose;
  if (region) {
    // Two regions of the same page must not share an entry: left 12, top 4, right 20, bottom 12
    // adds "|r=12.0,4.0,8.0,8.0". The region's scale reaches the key separately, through keyFor.
    keyPurpose += "|r=" + doubleText(region->left) + "," + doubleText(region->top) + "," +
                  doubleText(region->width()) + "," + doubleText(region->height());
  }
  // A flatten's snapshot is kept with the light it was lit by; one of an animation frame, or with
  // a layer left out, only serves the paint that took it.
  const SpatialRenderContext& context = options.renderContext;
  FlattenSnapshotKeeping* keeping =
      options.bypassCache && !options.editingLayerId && !context.playbackTimeMs && !context.exportFrames
          ? FlattenSnapshotKeeping::current()
          : nullptr;
  if (keeping) {
    // The light is not among the keyed objects, so without its angle and altitude here an image
    // lit differently would be a hit.
    const GlobalLight light = context.light();
    keyPurpose += "|flatten|light=" + doubleText(light.angle) + "," + doubleText(light.altitude);
  }
  // A live keeping overrides bypassCache: the cache is read and written, and the result is not
  // owned by the caller.
  const bool cached = !options.bypassCache || keeping;
  BackdropSnapshotCache& cache = BackdropSnapshotCache::instance();
  const std::string key =
      BackdropSnapshotCache::keyFor(size, _snapshotKeyObjects(siblings, index, options.base), keyPurpose, scale);
  if (cached) {
    if (std::optional<toolkit::Image> hit = cache.get(key)) return BackdropSnapshot{std::move(*hit), false};
  }

  SiblingPaintOptions inside = options;
  // The base is painted directly in the callback below, so the inner walk must not receive it as
  // well.
  inside.base.reset();
  const LayerList layersBelow(LayerList::Items(siblings.begin(), siblings.begin() + static_cast<std::ptrdiff_t>(below)));
  toolkit::Image image = toolkit::drawToImageSync(
      static_cast<int>(pixelWidth), static_cast<int>(pixelHeight), [&](toolkit::Canvas& canvas) {
        if (scale != 1) canvas.scale(scale, scale);
        // The scale is applied before the shift, so the shift is in world units: with left 12 and
        // scale 2, world x 13 lands on pixel (13 - 12) * 2 = 2.
        if (region) canvas.translate(-region->left, -region->top);
        if (options.base && options.base->paint) options.base->paint(canvas, size);
        paintLayerSiblings(canvas, layersBelow, size, inside);
      });
  if (!cached) return BackdropSnapshot{std::move(image), true};
  cache.put(key, image);
  if (keeping) keeping->noteStored(key);
  return BackdropSnapshot{std::move(image), false};
}

void installBackdropSnapshots(PagePaintSteps& steps) {
  steps.snapshotBelow = [](const LayerList& layers, std::size_t index, toolkit::Size size, const std::string& purpose,
                           const SiblingPaintOptions& options) {
    return snapshotOfLayersBelow(layers, index, size, purpose, options);
  };
}

void installBackdropSnapshots() { installBackdropSnapshots(pagePaintSteps()); }

}  // namespace kestrune

/*
 * Finds the image to draw for a smart object layer and connects that lookup to the layer's drawing
 * hooks. A live replacement preview wins, then the filtered raster, then the plain content raster.
 * The request flag decides whether missing rasters are asked for or only cached ones are read.
 */
#include "app/services/smart_object/smart_object_raster.h"

#include "app/layers/image/image_layer_hooks.h"
#include "app/services/smart_object/linked_page_resolver.h"
#include "app/services/smart_object/smart_filter_outset.h"
#include "app/services/smart_object/smart_filter_raster_cache.h"
#include "app/services/smart_object/smart_object_raster_cache.h"

namespace kestrune {

std::optional<toolkit::Image> smartObjectRasterFor(const SmartObjectLayer& layer, bool request) {
  if (std::optional<toolkit::Image> live = liveImageReplacePreview(layer.id)) return live;
  const std::optional<toolkit::Image> content = smartObjectContentRasterFor(layer, request);
  if (!content) return std::nullopt;
  if (layer.smartFilters().empty()) return content;
  // Without a filtered raster the unfiltered content is shown, so the layer does not vanish in the
  // meantime.
  if (std::optional<toolkit::Image> filtered = SmartFilterRasterCache::instance().resolve(layer, *content, request)) {
    return filtered;
  }
  return content;
}

std::optional<toolkit::Image> smartObjectContentRasterFor(const SmartObjectLayer& layer, bool request) {
  linkedPageOf(layer);
  // Without a request the cache is read as it stands, and even an empty source is not checked.
  if (request) {
    if (!layer.source() || layer.source()->isEmpty()) return std::nullopt;
    SmartObjectRasterCache::instance().ensureBaked(layer);
  }
  return SmartObjectRasterCache::instance().get(layer.id);
}

void installSmartObjectRasterHooks() {
  SmartObjectRasterHooks hooks;
  hooks.rasterFor = [](const SmartObjectLayer& layer, bool request) { return smartObjectRasterFor(layer, request); };
  hooks.drawRects = [](const SmartObjectLayer& layer, const toolkit::Image& raster) {
    return smartObjectDrawRects(layer, raster);
  };
  hooks.filterPaintRect = [](const SmartObjectLayer& layer) { return smartFilterPaintRect(layer); };
  setSmartObjectRasterHooks(std::move(hooks));
}

}  // namespace kestrune

#pragma once
// What a smart object layer paints: the live image-replace preview when there is one, else its
// filtered raster when it has enabled filters and one is held (or the stale one while a new one
// bakes), else its content raster; none before the first content raster lands. Painting asks
// with request = true and so starts the bakes it needs; peeks (request = false) start nothing.
// UI thread only.
#include <optional>

#include "app/layers/smart_object/smart_object_layer.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

std::optional<toolkit::Image> smartObjectRasterFor(const SmartObjectLayer& layer, bool request = true);

// The content raster held for the layer; with `request` a bake of its content starts when
// needed (never for a source without layers).
std::optional<toolkit::Image> smartObjectContentRasterFor(const SmartObjectLayer& layer, bool request);

// Installs the raster hooks of smart object layers: rasters from the caches above, draw
// rectangles and paint rectangles from the filter outsets.
void installSmartObjectRasterHooks();

}  // namespace kestrune

#pragma once
// The rendered previews of style combos, one cache for the process; emptied by the
// document-wide cache clear.
#include "app/services/catalog/raster_preview_cache.h"

namespace kestrune {

class ComboPreviewCache : public RasterPreviewCache {
 public:
  static ComboPreviewCache& instance();
};

}  // namespace kestrune

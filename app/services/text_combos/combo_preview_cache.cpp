/*
 * Builds the shared preview cache on the first call.
 */
#include "app/services/text_combos/combo_preview_cache.h"

namespace kestrune {

ComboPreviewCache& ComboPreviewCache::instance() {
  static ComboPreviewCache cache;
  return cache;
}

}  // namespace kestrune

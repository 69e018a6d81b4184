/*
 * Each accessor builds its cache on the first call and returns that same object on every later
 * one.
 */
#include "app/services/color/layer_color_caches.h"

namespace kestrune {

PaletteCache& PaletteCache::instance() {
  static PaletteCache cache;
  return cache;
}

HueBandProfileCache& HueBandProfileCache::instance() {
  static HueBandProfileCache cache;
  return cache;
}

SelectiveColorProfileCache& SelectiveColorProfileCache::instance() {
  static SelectiveColorProfileCache cache;
  return cache;
}

}  // namespace kestrune

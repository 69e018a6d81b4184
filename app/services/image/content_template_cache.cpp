#include "app/services/image/content_template_cache.h"

#include "app/services/image/image_layer_cache.h"
#include "toolkit/async/detach.h"

namespace kestrune {

void ContentTemplateCache::wire(const ImageLayer& templateLayer) {
  ImageLayerCache& cache = ImageLayerCache::instance();
  if (cache.contains(templateLayer.id)) return;
  toolkit::detach(cache.decodeAndCache(templateLayer.id, templateLayer.sourceBytes()), "content template decode");
}

}  // namespace kestrune

#pragma once
// The template picture of a content-along-path layer read from a document: its decode into the
// image-layer cache is started as the layer is read, so the copies along the path paint as soon
// as it lands.
#include "app/layers/image/image_layer.h"

namespace kestrune {

class ContentTemplateCache {
 public:
  // When the image-layer cache holds no picture for the template's id, starts decoding its
  // source bytes into it (not awaited; a failed decode is logged by the cache). Otherwise
  // nothing. Raises nothing.
  static void wire(const ImageLayer& templateLayer);
};

}  // namespace kestrune

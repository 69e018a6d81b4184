#include "app/services/project/group_layer_codec.h"
#include "app/services/project/image_layer_codec.h"
#include "app/services/project/layer_kind_codecs.h"

namespace kestrune::project {

std::vector<BuiltInLayerKindCodec> pictureAndContainerLayerKindCodecs() {
  // One reader serves the still and the animated image records.
  return {
      {"group", "group", groupLayerCodec()},
      {"image", "image", imageLayerCodec()},
      {"image", "animatedImage", animatedImageLayerCodec()},
  };
}

}  // namespace kestrune::project

#include "app/services/project/collage_layer_codec.h"
#include "app/services/project/content_along_path_codec.h"
#include "app/services/project/device3d_layer_codec.h"
#include "app/services/project/group_layer_codec.h"
#include "app/services/project/image_layer_codec.h"
#include "app/services/project/layer_kind_codecs.h"
#include "app/services/project/smart_object_codec.h"

namespace kestrune::project {

std::vector<BuiltInLayerKindCodec> pictureAndContainerLayerKindCodecs() {
  // One reader serves the still and the animated image records; "device" records are read into
  // 3D device layers, which are written as "device3d".
  return {
      {"group", "group", groupLayerCodec()},
      {"image", "image", imageLayerCodec()},
      {"image", "animatedImage", animatedImageLayerCodec()},
      {"collage", "collage", collageLayerCodec()},
      {"smartObject", "smartObject", smartObjectLayerCodec()},
      {"device", "device3d", legacyDeviceLayerCodec()},
      {"device3d", "device3d", device3dLayerCodec()},
      {"contentAlongPath", "contentAlongPath", contentAlongPathLayerCodec()},
  };
}

}  // namespace kestrune::project

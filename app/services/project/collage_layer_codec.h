#pragma once
// The record of collage layers: the layout, background and borders, and one slot object per
// photo with the photo's bytes under "assets/" + layer id + "_slot_" + index.
#include "app/services/project/layer_serialization.h"

namespace kestrune::project {

// "collage": CollageLayer.
LayerKindCodec collageLayerCodec();

}  // namespace kestrune::project

#pragma once
// The record of content-along-path layers: the path and spacing, the template image layer's
// record, and the records of the source layer and source path it was made from. A source or a
// source path that cannot be read is dropped with a debug line; the template must read.
#include "app/services/project/layer_serialization.h"

namespace kestrune::project {

// "contentAlongPath": ContentAlongPathLayer.
LayerKindCodec contentAlongPathLayerCodec();

}  // namespace kestrune::project

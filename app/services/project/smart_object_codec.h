#pragma once
// The record of smart-object layers: the embedded content's records, the smart filters (entries
// this build cannot read travel unchanged), the filter maps they use (stored once each, named by
// their SHA-1), the displacement map and the surface mesh.
#include "app/services/project/layer_serialization.h"

namespace kestrune::project {

// "smartObject": SmartObjectLayer.
LayerKindCodec smartObjectLayerCodec();

}  // namespace kestrune::project

#pragma once
// The codecs of the built-in layer kinds, one list per group of kinds; the layer JSON dispatch
// installs all of them when it is first used (a later registerLayerKindCodec of the same name
// replaces one).
#include <string>
#include <vector>

#include "app/services/project/layer_serialization.h"

namespace kestrune::project {

struct BuiltInLayerKindCodec {
  std::string type;      // the record's "type"
  std::string kindName;  // the class's kindName()
  LayerKindCodec codec;
};

// Every built-in kind's codec.
std::vector<BuiltInLayerKindCodec> builtInLayerKindCodecs();

// Text layers.
std::vector<BuiltInLayerKindCodec> textLayerKindCodecs();
// Shape, line, path and drawing layers.
std::vector<BuiltInLayerKindCodec> vectorLayerKindCodecs();
// Group, image and animated image, collage, smart-object, 3D device and content-along-path
// layers.
std::vector<BuiltInLayerKindCodec> pictureAndContainerLayerKindCodecs();
// Gradient-fill, vector-icon, spotlight, magnifier, generator and adjustment layers.
std::vector<BuiltInLayerKindCodec> fillIconLensGeneratorAdjustmentLayerKindCodecs();

}  // namespace kestrune::project

/*
 * Joins the four per-group codec lists into one, moving each codec across; groups keep their
 * order, so a later duplicate name wins in the dispatch tables.
 */
#include "app/services/project/layer_kind_codecs.h"

namespace kestrune::project {

std::vector<BuiltInLayerKindCodec> builtInLayerKindCodecs() {
  std::vector<BuiltInLayerKindCodec> all;
  const auto add = [&all](std::vector<BuiltInLayerKindCodec> codecs) {
    for (BuiltInLayerKindCodec& codec : codecs) all.push_back(std::move(codec));
  };
  add(textLayerKindCodecs());
  add(vectorLayerKindCodecs());
  add(fillIconLensGeneratorAdjustmentLayerKindCodecs());
  add(pictureAndContainerLayerKindCodecs());
  return all;
}

}  // namespace kestrune::project

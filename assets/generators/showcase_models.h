#pragma once
// The built-in showcase models, made from their catalog rows: the screens, inner
// screens, hinge, lid rig and bounds of a row decide the geometry, so the model and
// the catalog cannot disagree.
#include <cstdint>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_catalog_types.h"
#include "glb_writer.h"

namespace showcase_models {

// The model of a device, backdrop or prop row. `legendsPng` is the key-legend image
// that a laptop's "Keys" carry. Throws std::runtime_error naming the row when the row
// cannot be built (an unknown prop, a screen the shape cannot hold) or when the built
// meshes do not fill the row's bounds within half a millimetre.
corvane::glb::Document buildModel(const kestrune::ShowcaseCatalogEntry& entry,
                                  const std::vector<uint8_t>& legendsPng);

// Largest distance allowed between a row's bounds and its model's meshes, in metres.
constexpr double kBoundsTolerance = 0.0005;

}  // namespace showcase_models

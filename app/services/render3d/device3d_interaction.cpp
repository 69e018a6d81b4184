/*
 * Holds one set of draft layer ids, built at the first call.
 */
#include "app/services/render3d/device3d_interaction.h"

namespace kestrune::render3d {

std::set<std::string>& Device3DInteraction::draftLayerIds() {
  static std::set<std::string> ids;
  return ids;
}

}  // namespace kestrune::render3d

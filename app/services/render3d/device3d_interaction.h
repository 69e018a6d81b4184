#pragma once
// The 3D device layers being manipulated interactively: their bakes are small drafts. Nothing
// adds ids yet; it is the hook for an interactive manipulation of a layer. UI thread only.
#include <set>
#include <string>

namespace kestrune::render3d {

class Device3DInteraction {
 public:
  static std::set<std::string>& draftLayerIds();
  static bool isDraft(const std::string& layerId) { return draftLayerIds().count(layerId) > 0; }
};

}  // namespace kestrune::render3d

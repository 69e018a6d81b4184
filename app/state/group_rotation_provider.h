#pragma once
// A rotation of several layers around a shared pivot while it is dragged.
#include <optional>
#include <string>
#include <vector>

#include "app/core/geometry.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct GroupRotationState {
  std::vector<std::string> layerIds;
  std::optional<Point> pivot;
  std::optional<double> angleDegrees;

  bool operator==(const GroupRotationState&) const = default;
};

// Reset on page loads and the last close.
class GroupRotationNotifier : public toolkit::StateNotifier<GroupRotationState> {
 public:
  GroupRotationNotifier() : toolkit::StateNotifier<GroupRotationState>(GroupRotationState{}) {}
  void reset() { setState(GroupRotationState{}); }
};

extern const toolkit::StateNotifierProvider<GroupRotationNotifier> groupRotationProvider;

}  // namespace kestrune

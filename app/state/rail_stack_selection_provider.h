#pragma once
// The tool rail's memory: for each stack (slot), the last tool used in it.
#include <map>

#include "app/state/tool_state.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

using RailStackSelection = std::map<ToolType, ToolType>;

class RailStackSelectionNotifier : public toolkit::StateNotifier<RailStackSelection> {
 public:
  RailStackSelectionNotifier() : toolkit::StateNotifier<RailStackSelection>(RailStackSelection{}) {}

  // Maps `slot` to `tool` in a new map, unless it already does.
  void remember(ToolType slot, ToolType tool);
};

extern const toolkit::StateNotifierProvider<RailStackSelectionNotifier> railStackSelectionProvider;

}  // namespace kestrune

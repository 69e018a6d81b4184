/*
 * Records the last tool per slot by publishing a changed copy of the map.
 */
#include "app/state/rail_stack_selection_provider.h"

namespace kestrune {

void RailStackSelectionNotifier::remember(ToolType slot, ToolType tool) {
  auto it = state().find(slot);
  // Repeating a known pair publishes nothing, so listeners are not told needlessly.
  if (it != state().end() && it->second == tool) return;
  RailStackSelection next = state();
  next[slot] = tool;
  setState(std::move(next));
}

const toolkit::StateNotifierProvider<RailStackSelectionNotifier> railStackSelectionProvider(
    [](toolkit::Ref&) { return std::make_unique<RailStackSelectionNotifier>(); }, "railStackSelection");

}  // namespace kestrune

/*
 * Switches the active tool and keeps two related states in step: the rail's memory of the last
 * tool per stack and the crop tool's mode. setToolType checks, stores the new state, then hands
 * over to _noteSlot, so a refused or repeated tool touches neither.
 */
#include "app/state/tool_state.h"

#include "app/core/json_read.h"
#include "app/state/crop_tool_mode_provider.h"
#include "app/state/rail_stack_selection_provider.h"
#include "app/state/studio_canvas_size_lock.h"

namespace kestrune {

std::string toString(ToolType tool) {
  // The starting value is what a number outside the enum would print as.
  const char* name = "select";
  switch (tool) {
    case ToolType::select: name = "select"; break;
    case ToolType::move: name = "move"; break;
    case ToolType::hand: name = "hand"; break;
    case ToolType::zoom: name = "zoom"; break;
    case ToolType::text: name = "text"; break;
    case ToolType::eraser: name = "eraser"; break;
    case ToolType::crop: name = "crop"; break;
    case ToolType::slice: name = "slice"; break;
    case ToolType::sliceSelect: name = "sliceSelect"; break;
    case ToolType::paintBrush: name = "paintBrush"; break;
    case ToolType::pencil: name = "pencil"; break;
    case ToolType::draw: name = "draw"; break;
    case ToolType::aiBrush: name = "aiBrush"; break;
    case ToolType::pathSelect: name = "pathSelect"; break;
    case ToolType::directSelect: name = "directSelect"; break;
  }
  return std::string("ToolType.") + name;
}

// The head tool maps to itself, so choosing it is remembered as well: paintBrush gives paintBrush,
// and so does pencil.
std::optional<ToolType> railSlotOf(ToolType tool) {
  switch (tool) {
    case ToolType::pencil:
    case ToolType::draw:
    case ToolType::aiBrush:
    case ToolType::paintBrush:
      return ToolType::paintBrush;
    case ToolType::slice:
    case ToolType::sliceSelect:
    case ToolType::crop:
      return ToolType::crop;
    case ToolType::directSelect:
    case ToolType::pathSelect:
      return ToolType::pathSelect;
    default:
      return std::nullopt;
  }
}

void ToolNotifier::setToolType(ToolType tool) {
  if (tool == state().tool) return;
  const bool resizesCanvas = tool == ToolType::crop || tool == ToolType::slice || tool == ToolType::sliceSelect;
  // The lock is read at each call and stops only a switch into these tools; one that is already
  // active stays so.
  if (resizesCanvas && container_->read(studioCanvasSizeLockedProvider)) return;
  // The old tool is read before the state is replaced: from select to crop, the state becomes crop
  // with select as previous.
  setState(ToolState{tool, state().tool});
  _noteSlot(tool);
}

void ToolNotifier::_noteSlot(ToolType tool) {
  const std::optional<ToolType> slot = railSlotOf(tool);
  if (!slot) return;
  // For slice this stores slice under the crop slot.
  container_->notifier(railStackSelectionProvider).remember(*slot, tool);
  if (tool == ToolType::slice || tool == ToolType::sliceSelect) {
    container_->notifier(cropToolModeProvider).setMode();
  }
}

// The notifier keeps a plain pointer to the container, which must outlive it.
const toolkit::StateNotifierProvider<ToolNotifier> toolProvider(
    [](toolkit::Ref& ref) { return std::make_unique<ToolNotifier>(ref.container()); }, "tool");

}  // namespace kestrune

std::size_t std::hash<kestrune::ToolState>::operator()(const kestrune::ToolState& s) const noexcept {
  std::size_t seed = 0;
  kestrune::hashCombine(seed, static_cast<int>(s.tool));
  // Enum values start at 0, so -1 keeps "no previous tool" apart from select.
  kestrune::hashCombine(seed, s.previousTool ? static_cast<int>(*s.previousTool) : -1);
  return seed;
}

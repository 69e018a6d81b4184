#pragma once
// The active tool of the editor, the tool before it, and the tool notifier that keeps the
// tool rail's memory of the last tool used in each stack.
#include <cstddef>
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

enum class ToolType {
  select,
  move,
  hand,
  zoom,
  text,
  eraser,
  crop,
  slice,
  sliceSelect,
  paintBrush,
  pencil,
  draw,
  aiBrush,
  pathSelect,
  directSelect,
};

// "ToolType." followed by the value's name ("ToolType.sliceSelect").
std::string toString(ToolType tool);

// The rail stack a tool belongs to, named after its head tool; none for a tool outside
// every stack.
std::optional<ToolType> railSlotOf(ToolType tool);

struct ToolState {
  ToolType tool = ToolType::select;
  std::optional<ToolType> previousTool;

  bool operator==(const ToolState&) const = default;
};

class ToolNotifier : public toolkit::StateNotifier<ToolState> {
 public:
  explicit ToolNotifier(toolkit::ProviderContainer& container)
      : toolkit::StateNotifier<ToolState>(ToolState{}), container_(&container) {}

  // Makes `tool` the active tool, the current one becoming the previous tool, and notes it
  // in the rail memory. The current tool again changes nothing; the crop, slice and
  // slice-select tools are refused, silently, while the studio canvas size is locked.
  void setToolType(ToolType tool);

  // Records `tool` as the last tool of its rail stack; a slice tool also puts the crop tool
  // back into its rectangular mode.
  void _noteSlot(ToolType tool);

 private:
  toolkit::ProviderContainer* container_;
};

extern const toolkit::StateNotifierProvider<ToolNotifier> toolProvider;

}  // namespace kestrune

template <>
struct std::hash<kestrune::ToolState> {
  std::size_t operator()(const kestrune::ToolState& s) const noexcept;
};

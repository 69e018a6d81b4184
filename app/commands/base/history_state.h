#pragma once
// The published summary of an undo history and the notifier that holds it.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/state/state_notifier.h"

namespace kestrune {

struct HistoryState {
  bool canUndo = false;
  bool canRedo = false;
  int undoCount = 0;
  int redoCount = 0;
  // Every step's label in the order the steps were made: the undo steps oldest first, then
  // the redo steps from the next one to redo to the last.
  std::vector<std::string> entryLabels;
  // The page of the step at the same position, or none.
  std::vector<std::optional<std::string>> entryPageIds;
  // Position of the first redo step in entryLabels; always undoCount.
  int currentIndex = 0;
  // The history limits dropped old steps of the active page.
  bool pageStepsDropped = false;

  bool operator==(const HistoryState&) const = default;
};

// Holds a history's summary. It computes nothing: the history that owns the stacks builds
// each new state and hands it over through sync.
class HistoryNotifier : public toolkit::StateNotifier<HistoryState> {
 public:
  HistoryNotifier() : toolkit::StateNotifier<HistoryState>(HistoryState{}) {}

  void sync(bool canUndo, bool canRedo, int undoCount, int redoCount, std::vector<std::string> entryLabels,
            std::vector<std::optional<std::string>> entryPageIds, int currentIndex, bool pageStepsDropped);
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::HistoryState> {
  std::size_t operator()(const kestrune::HistoryState& s) const noexcept;
};

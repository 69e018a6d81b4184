/*
 * Packs the facts of an undo history into one HistoryState, publishes it, and hashes such states.
 * sync fills a fresh state and passes it to setState whole, so no published state mixes old and
 * new fields.
 */
#include "app/commands/base/history_state.h"

#include <functional>
#include <utility>

namespace kestrune {

void HistoryNotifier::sync(bool canUndo, bool canRedo, int undoCount, int redoCount,
                           std::vector<std::string> entryLabels,
                           std::vector<std::optional<std::string>> entryPageIds, int currentIndex,
                           bool pageStepsDropped) {
  HistoryState next;
  next.canUndo = canUndo;
  next.canRedo = canRedo;
  next.undoCount = undoCount;
  next.redoCount = redoCount;
  next.entryLabels = std::move(entryLabels);
  next.entryPageIds = std::move(entryPageIds);
  next.currentIndex = currentIndex;
  next.pageStepsDropped = pageStepsDropped;
  setState(std::move(next));
}

}  // namespace kestrune

namespace {
// Folds one value into the running seed. The old seed takes part in each step, so the same values
// in another order normally give another hash.
void combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }
}  // namespace

// Equal states hash alike, since each value fed in is also compared by operator==. States that
// differ only in pageStepsDropped share a hash, and operator== tells them apart.
std::size_t std::hash<kestrune::HistoryState>::operator()(const kestrune::HistoryState& s) const noexcept {
  std::size_t seed = 0;
  combine(seed, std::hash<bool>{}(s.canUndo));
  combine(seed, std::hash<bool>{}(s.canRedo));
  combine(seed, std::hash<int>{}(s.undoCount));
  combine(seed, std::hash<int>{}(s.redoCount));
  combine(seed, std::hash<int>{}(s.currentIndex));
  for (const auto& label : s.entryLabels) combine(seed, std::hash<std::string>{}(label));
  for (const auto& page : s.entryPageIds) combine(seed, std::hash<std::optional<std::string>>{}(page));
  return seed;
}

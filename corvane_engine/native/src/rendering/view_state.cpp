/*
 * Holds the per-view state table and the one mutex that guards it; a caller of viewStateUnlocked
 * must hold that mutex for as long as it uses the returned reference.
 */
#include "rendering/view_state.h"

#include <unordered_map>

namespace corvane::rendering {
namespace {
std::unordered_map<const TView*, ViewState>& viewStateTable() {
  // Never destroyed: tasks draining at unload may still reach view state.
  static auto* states = new std::unordered_map<const TView*, ViewState>;
  return *states;
}
}  // namespace

std::mutex& viewStateLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// An unknown view gets a default state inserted, so even a read can grow the table.
ViewState& viewStateUnlocked(const TView* view) { return viewStateTable()[view]; }

void createViewState(const TView* view) {
  std::lock_guard lock(viewStateLock());
  viewStateTable()[view] = ViewState{};
}

void destroyViewState(const TView* view) {
  std::lock_guard lock(viewStateLock());
  viewStateTable().erase(view);
}

}  // namespace corvane::rendering

#include "rendering/view_state.h"

#include <unordered_map>

namespace corvane::rendering {
namespace {
std::unordered_map<const TView*, ViewState>& table() {
  // Never destroyed: tasks draining at unload may still reach view state.
  static auto* states = new std::unordered_map<const TView*, ViewState>;
  return *states;
}
}  // namespace

std::mutex& viewStateLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

ViewState& viewStateUnlocked(const TView* view) { return table()[view]; }

void createViewState(const TView* view) {
  std::lock_guard lock(viewStateLock());
  table()[view] = ViewState{};
}

void destroyViewState(const TView* view) {
  std::lock_guard lock(viewStateLock());
  table().erase(view);
}

}  // namespace corvane::rendering

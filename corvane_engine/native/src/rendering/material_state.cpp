/*
 * Keeps a mutex-guarded table from material instance address to its stored render state, handing
 * out and taking in whole copies.
 */
#include "rendering/material_state.h"

#include <mutex>
#include <unordered_map>

namespace corvane::rendering {
namespace {
struct Table {
  std::mutex lock;
  std::unordered_map<const TMaterialInstance*, MaterialInstanceState> states;
};
Table& table() {
  static Table* instance = new Table;  // outlives tasks draining at unload
  return *instance;
}
}  // namespace

MaterialInstanceState materialInstanceState(const TMaterialInstance* instance) {
  std::lock_guard g(table().lock);
  auto it = table().states.find(instance);
  // An instance never written reads as the defaults, and the lookup adds no entry for it.
  return it == table().states.end() ? MaterialInstanceState{} : it->second;
}

void setMaterialInstanceState(const TMaterialInstance* instance, const MaterialInstanceState& state) {
  std::lock_guard g(table().lock);
  table().states[instance] = state;
}

void forgetMaterialInstanceState(const TMaterialInstance* instance) {
  std::lock_guard g(table().lock);
  table().states.erase(instance);
}

}  // namespace corvane::rendering

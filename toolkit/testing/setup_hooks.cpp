/*
 * Collects hooks in a list built on first use, so static objects in other source files can
 * register during their own initialisation.
 */
#include "toolkit/testing/setup_hooks.h"

#include <vector>

namespace toolkit::testing {

namespace {
std::vector<std::function<void()>>& hooks() {
  static std::vector<std::function<void()>> h;
  return h;
}
}  // namespace

bool registerSetUpHook(std::function<void()> hook) {
  hooks().push_back(std::move(hook));
  return true;
}

void runSetUpHooks() {
  for (auto& h : hooks()) h();
}

}  // namespace toolkit::testing

#pragma once
// Set-up hooks of the shared test main: a test library registers a hook (usually from a
// static object in an object library the test links), and the main runs every hook, in
// registration order, after it made the QApplication and before the first test.
#include <functional>

namespace toolkit::testing {

// Returns true, so a registration can initialise a static: `const bool r = registerSetUpHook(...)`.
bool registerSetUpHook(std::function<void()> hook);
void runSetUpHooks();

}  // namespace toolkit::testing
